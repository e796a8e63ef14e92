#pragma once

#include <memory>

#include "ui/core/view/ui_view.h"

class UIPolygon;

// A triangle pointing left, filled with the view's background colour; the view draws no
// rectangle of its own. Main thread only.
class UISimpleArrowView : public UIView {
 public:
  UISimpleArrowView(UIPoint origin, UISize size);
  ~UISimpleArrowView() override;

  void drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                      const float borderWidths[4]) override;
  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;

 private:
  std::shared_ptr<UIPolygon> polygon_;
  UISize builtFor_{};
};
