#pragma once

#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

namespace video {

class ViewInstance;
class ViewInstanceList;
class VideoViewDrawStyle;
struct ViewShape;

// What the control hands its layers for one draw.
struct LayerDrawContext {
  ViewInstance* activeInstance;
  ViewInstanceList* instanceList;
  UIRect controlRect;
  UISize pictureSize;
  VideoViewDrawStyle* style;
  // The active instance's outline when no instance showed it, else null.
  ViewShape* highlight;
};

}  // namespace video
