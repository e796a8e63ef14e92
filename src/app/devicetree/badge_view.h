#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

class UILabel;

// The count badge of a group row: a light pill with a number, drawn through a cached surface.
// Main thread only; owned by its cell.
class BadgeView : public UIView {
 public:
  static constexpr uint32_t kCacheMode = 0x30001;
  static constexpr UIColor kTextColor{0.0f, 59 / 255.0f, 106 / 255.0f, 1.0f};

  BadgeView(UIPoint origin, UISize size);
  ~BadgeView() override;

  void onDraw(UIDrawContext* ctx) override;

  void setCount(uint32_t count);
  void setColor(const UIColor& color);

  // The pill of a badge of that size, in the badge's coordinates, and its corner radius.
  static UIRect pillRect(const UISize& size, float* radius);

  const UIColor& getColor() const { return fillColor_; }
  const std::shared_ptr<UILabel>& getLabel() const { return label_; }

 private:
  UIColor fillColor_;
  std::shared_ptr<UILabel> label_;
};
