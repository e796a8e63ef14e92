#pragma once

#include <cstdint>

#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

// A fraction between 0 and 1 as a horizontal bar, a pie or a ring. The owner sets the fraction;
// the view only draws. Main thread only.
class UIProgressBar : public UIView {
 public:
  enum : uint32_t { PS_Bar = 0, PS_Pie = 1, PS_Ring = 2 };

  UIProgressBar(UIPoint origin, UISize size, uint32_t style);
  ~UIProgressBar() override;

  void onDraw(UIDrawContext* ctx) override;

  // Stored as given; the bar clamps when it draws, the pie and the ring do not.
  void setProgress(float progress);
  void setBarColor(const UIColor& color);
  float getProgress() const { return progress_; }

 private:
  float progress_ = 0.0f;
  UIColor barColor_;
  uint32_t style_;
};
