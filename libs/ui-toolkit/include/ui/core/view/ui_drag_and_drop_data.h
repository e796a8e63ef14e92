#pragma once

#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/ui_point.h"

class AnyData;
class UIView;

// One drag-and-drop session: filled by the view that starts it, kept by the view manager while
// it runs. Main thread only; held by shared pointers.
struct UIDragAndDropData {
  UIPoint position;         // last pointer position, window coordinates
  UIPoint dropDestination;  // in the target's coordinates; the zero point removes the image at once
  std::shared_ptr<UIView> sourceView;
  std::shared_ptr<AnyData> payload;
  std::shared_ptr<UIView> dragImage;  // made by the view manager when empty
  UIPoint offset;                     // added to the pointer position to place the image
  UIPoint grabPoint;                  // in the source view's coordinates
  bool dropTargeting = true;
  bool lockX = false;
  bool lockY = false;
  utils::Callback<void()> onCancel;
  utils::Callback<bool()> canDrop;  // absent means yes
  utils::Callback<void(UIView* target)> onDropped;
};
