#pragma once

#include <memory>

#include "ui/core/view/ui_window.h"

class UIDrawContext;
class UIGraphicsContext;

// The gallery's window for a real view manager: screenshots drawn through the gallery's draw
// context into a render target and wrapped by its graphics context; every other slot answers as
// the base window. Main thread; owned by the scene that makes the view manager.
class GalleryWindow : public UIWindow {
 public:
  GalleryWindow(UIDrawContext* draw, UIGraphicsContext* graphics) : draw_(draw), graphics_(graphics) {}

  void createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) override;

 private:
  UIDrawContext* draw_;
  UIGraphicsContext* graphics_;
};
