#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/view/ui_window.h"

class UIDrawContext;
class UIGraphicsContext;

namespace uitest {

// A window without a screen: it logs caption changes ("caption hidden", "caption shown"), has a
// settable scale and window state, and makes screenshots by drawing the view through the given
// draw context into a render target and wrapping a bitmap of the view's pixel size from the
// graphics context. Main thread; owned by the test.
class FakeWindow : public UIWindow {
 public:
  FakeWindow(UIDrawContext* draw = nullptr, UIGraphicsContext* graphics = nullptr)
      : draw_(draw), graphics_(graphics) {}

  bool setWindowState(uint32_t state) override;
  uint32_t getWindowState() override { return windowState; }
  bool setCaptionVisible(bool visible) override;
  void createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) override;
  float getWindowScale() override { return scale; }

  std::vector<std::string> log;
  float scale = 1.0f;
  uint32_t windowState = 0;
  int screenshots = 0;

 private:
  UIDrawContext* draw_;
  UIGraphicsContext* graphics_;
};

}  // namespace uitest
