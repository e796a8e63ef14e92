#pragma once

#include <cstdint>

#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_size.h"
#include "ui/core/view/ui_view.h"

// Five dots running across (style 0) or around (style 1) the view, moved by the run loop while
// it animates, with a 0.4 s run-up and a 0.4 s tail. Main thread only; made with std::make_shared.
class UIActivityIndicatorView : public UIView, public IUIRunLoopItem {
 public:
  enum : uint32_t { AS_Horizontal = 0, AS_Circular = 1 };
  static constexpr int kDots = 5;
  static constexpr float kRunUp = 0.4f;

  UIActivityIndicatorView(const UIPoint& origin, const UISize& size, uint32_t style);
  ~UIActivityIndicatorView() override;

  void onDraw(UIDrawContext* ctx) override;
  void onHierarchyChanged(int change, UIView* view) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

  void startAnimating();
  void stopAnimating();
  void setColor(const UIColor& color) { color_ = color; }
  bool isAnimating() const { return animating_; }
  float getStopTimer() const { return stopTimer_; }
  float getPosition(int dot) const { return dots_[dot]; }

 private:
  void resetDots();

  UIColor color_;
  bool animating_ = false;
  bool registered_ = false;
  float stopTimer_ = 0.0f;
  float dots_[kDots] = {};
  float delays_[kDots] = {};
  float elapsed_[kDots] = {};
  UISize dotSize_;
  uint32_t style_;
};
