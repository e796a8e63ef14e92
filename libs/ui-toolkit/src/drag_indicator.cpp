/*
 * Shows an icon in a bordered label and slides that label sideways to a new indentation.
 */
#include "ui/drag_indicator.h"

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

constexpr EIcon kIndicatorIcon = static_cast<EIcon>(32);
constexpr uint32_t kAnimationOptions = 10;

}  // namespace

DragIndicator::DragIndicator() : UIView({0.0f, 0.0f}, {100.0f, 44.0f}) {
  label_ = std::make_shared<UILabel>(UIPoint{indentation_, 0.0f}, *getSize(), iconGlyph(kIndicatorIcon));
  label_->setFont(7, 0.0f);
  label_->setTextAlignment(2);
  label_->setVerticalAlignment(2);
  UIColor color;
  UIStyle::color(&color, 21);
  label_->setTextColor(color);
  label_->setBorder(1, color, 1.0f);
  label_->setAutoresizingMask(13);
  addSubview(label_);
}

// The running animation holds a raw pointer to the label, so it has to stop before label_ is
// released.
DragIndicator::~DragIndicator() { UIAnimation::manager()->stopAnimationsOf(this); }

void DragIndicator::setIndentation(float x) {
  // indentation_ holds the target and not the current position, so repeating a value during a
  // slide does not start another one.
  if (x == indentation_) return;
  indentation_ = x;
  UILabel* label = label_.get();
  UIAnimation::animate(
      UIAnimation::manager(), kSlideSeconds, [label, x](UIAnimationController*) { label->setPosition({x, 0.0f}); },
      {}, UIEasing::cubicInOut, kAnimationOptions, this);
}
