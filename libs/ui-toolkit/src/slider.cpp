/*
 * Turns pointer and wheel input into a value snapped to steps and shows it by a knob on a track,
 * horizontal or vertical by the view's proportions. Input ends in setValue, which snaps and
 * clamps, recomputes the knob geometry, moves the knob and then calls onValueChanged.
 * updateKnobGeometry derives the knob, fill and touch rectangles and valuePerPixel_ from the
 * track, so layoutSubviews has to set the track first. A drag runs from pointer down to pointer
 * up, with dragState_ telling whether the knob is held and remainder_ carrying movement too small
 * for a step.
 */
#include "ui/slider.h"

#include <algorithm>
#include <cmath>

#include "foundation/utils/format_wide.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/knob_view.h"
#include "ui/label.h"

namespace {

constexpr float kLimitSpace = 20.0f;
constexpr float kTouchMargin = 10.0f;
constexpr float kLayoutLift = 30.0f;
constexpr float kDragLift = 50.0f;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

std::u16string formatTruncated(float v) {
  char16_t text[16];
  // The clamp keeps the cast inside the range of int; -3.7 becomes -3, and the longest text,
  // -2000000000, fits with room to spare.
  utils::snwprintf(text, 16, u"%d", static_cast<int>(std::clamp(std::trunc(v), -2.0e9f, 2.0e9f)));
  return text;
}

std::shared_ptr<UILabel> limitLabel(float x, const UIColor& color) {
  auto label = std::make_shared<UILabel>(UIPoint{x, 0.0f}, UISize{kLimitSpace, kLimitSpace}, u"");
  label->setFont(2, 0.0f);
  label->setTextColor(color);
  label->setTextAlignment(2);
  label->setVerticalAlignment(2);
  label->setHidden(true);
  return label;
}

}  // namespace

// A step of zero or less, or NaN, becomes 1, because setValue divides by it.
UISlider::UISlider(UIPoint origin, UISize size, float step)
    : UIView(origin, size), step_(step > 0.0f ? step : 1.0f), trackColor_(palette(36)), fillColor_(palette(21)) {
  knob_ = std::make_shared<KnobView>(UIPoint{0.0f, 0.0f}, UISize{100.0f, 44.0f});
  knob_->setBackgroundColor(palette(4));
  knob_->setColor(palette(21));
  addSubview(knob_);
  valueLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, *knob_->getSize(), u"");
  valueLabel_->setAutoresizingMask(15);
  valueLabel_->setTextAlignment(2);
  valueLabel_->setVerticalAlignment(2);
  valueLabel_->setText(formatTruncated(value_));
  valueLabel_->setTextColor(palette(21));
  valueLabel_->setHidden(true);
  // As a child of the knob the label moves along with it, lifts included.
  knob_->addSubview(valueLabel_);
  minimumLabel_ = limitLabel(0.0f, trackColor_);
  minimumLabel_->setText(formatTruncated(minimum_));
  addSubview(minimumLabel_);
  // The maximum's own text, not a fixed one.
  maximumLabel_ = limitLabel(100.0f, trackColor_);
  maximumLabel_->setText(formatTruncated(maximum_));
  addSubview(maximumLabel_);
}

UISlider::~UISlider() = default;

// Snaps to whole multiples of the step counted from zero, rounding toward the current value, so a
// change shows only when a full step is reached. With step 5 and value 10, a request of 13 gives
// floor(2.6) and stays at 10, 7 gives ceil(1.4) and stays too, and 15.2 moves to 15. Clamping
// comes after snapping, so a limit that is no multiple of the step can still be reached.
void UISlider::setValue(float value, bool animated, bool notify) {
  if (!std::isfinite(value)) return;
  float q = value / step_;
  q = value <= value_ ? std::ceil(q) : std::floor(q);
  float v = q * step_;
  if (v < minimum_) v = minimum_;
  if (v > maximum_) v = maximum_;
  if (v == value_) return;
  value_ = v;
  // value_ is set first because the geometry and the label are computed from it, and the callback
  // runs once both are up to date.
  updateKnobGeometry();
  showValue();
  const float lift = dragState_ == DS_Lifted && liftKnob_ ? kDragLift : 0.0f;
  if (animated) {
    UIAnimation::animate(
        UIAnimation::manager(), 0.2f, [this, lift](UIAnimationController*) { placeKnob(lift); }, {},
        UIEasing::cubicInOut, 10, nullptr);
  } else {
    placeKnob(lift);
  }
  if (notify && onValueChanged) onValueChanged(this, value_);
  setNeedsDisplay(false);
}

void UISlider::showValue() {
  valueLabel_->setText(formatTruncated(displayFunction_ ? displayFunction_(value_) : value_));
}

void UISlider::setValueDisplayFunction(const ValueDisplayFunction& function) {
  displayFunction_ = function;
  showValue();
}

void UISlider::placeKnob(float lift) { knob_->setPosition({knobRect_.left, knobRect_.top - lift}); }

void UISlider::setMinimum(float minimum) {
  minimum_ = minimum;
  minimumLabel_->setText(formatTruncated(minimum));
  setNeedsLayout(false);
}

void UISlider::setMaximum(float maximum) {
  maximum_ = maximum;
  maximumLabel_->setText(formatTruncated(maximum));
  setNeedsLayout(false);
}

void UISlider::setShowLimits(bool show) {
  showLimits_ = show;
  minimumLabel_->setHidden(!show);
  maximumLabel_->setHidden(!show);
  setNeedsLayout(false);
}

void UISlider::setValueLabel(bool shown, const UIColor& color) {
  valueLabel_->setTextColor(color);
  valueLabel_->setHidden(!shown);
}

void UISlider::setTrackColor(const UIColor& color) {
  if (color == trackColor_) return;
  trackColor_ = color;
  minimumLabel_->setTextColor(color);
  maximumLabel_->setTextColor(color);
  setNeedsDisplay(false);
}

void UISlider::setKnobInsets(float inset) {
  for (float& i : knobInsets_) i = inset;
}

void UISlider::layoutSubviews(const UILayoutChange&) {
  const float w = getSize()->width;
  const float h = getSize()->height;
  const float t = knobExtent_;
  const float* p = trackMargins_;
  const float* in = knobInsets_;
  const float s = showLimits_ ? kLimitSpace : 0.0f;
  horizontal_ = w >= h;
  if (horizontal_) {
    const float k = in[0] < 0.0f ? -in[0] : 0.0f;
    // The track gives up room at both ends for margins, limit labels and an overhanging knob: with
    // width 200, labels of 20 and neither margins nor overhang it runs from 20 to 180.
    const float left = p[0] + s + k / 2.0f;
    track_ = {left, (h - t) / 2.0f, left + w - (p[0] + p[2] + 2.0f * s + k), (h - t) / 2.0f + t};
  } else {
    const float k = in[1] < 0.0f ? -(in[1] + t) : 0.0f;
    const float top = p[1] + s + k / 2.0f;
    track_ = {(w - t) / 2.0f, top, (w - t) / 2.0f + t, top + h - (p[1] + p[3] + 2.0f * s + k)};
  }
  updateKnobGeometry();
  knob_->setPosition({knobRect_.left, dragState_ == DS_Lifted ? knobRect_.top - kLayoutLift : knobRect_.top});
  knob_->setSize(knobRect_.size());
  if (showLimits_) {
    if (horizontal_) {
      const float y = (track_.top + track_.bottom) / 2.0f - 10.0f;
      minimumLabel_->setPosition({0.0f, y});
      maximumLabel_->setPosition({w - kLimitSpace, y});
    } else {
      const float x = (track_.left + track_.right) / 2.0f - 10.0f;
      maximumLabel_->setPosition({x, 0.0f});
      minimumLabel_->setPosition({x, h - kLimitSpace});
    }
  }
}

void UISlider::updateKnobGeometry() {
  const float t = knobExtent_;
  const float* in = knobInsets_;
  const float length = horizontal_ ? track_.width() : track_.height();
  // For a track of 200, an extent of 20 and a range of 0 to 100 the knob travels 180: value 50
  // gives an offset of 90, and a pixel is worth about 0.56.
  const float travel = length - t;
  const float range = maximum_ - minimum_;
  // Without a range or a track longer than the knob the knob rests at the start.
  valuePerPixel_ = travel > 0.0f ? range / travel : 0.0f;
  const float offset = range > 0.0f && travel > 0.0f ? (value_ - minimum_) * travel / range : 0.0f;
  if (horizontal_) {
    knobRect_.left = track_.left + offset + in[0];
    knobRect_.top = track_.top + in[1];
  } else {
    knobRect_.top = track_.bottom - t - offset + in[1];
    knobRect_.left = track_.left + in[0];
  }
  knobRect_.right = knobRect_.left + t - in[0] - in[2];
  knobRect_.bottom = knobRect_.top + t - in[1] - in[3];
  fill_ = horizontal_ ? UIRect{track_.left, track_.top, knobRect_.left, track_.bottom}
                      : UIRect{track_.left, knobRect_.bottom, track_.right, track_.bottom};
  knobTouch_ = {knobRect_.left - kTouchMargin, knobRect_.top - kTouchMargin, knobRect_.right + kTouchMargin,
                knobRect_.bottom + kTouchMargin};
}

void UISlider::onDraw(UIDrawContext* ctx) {
  if (trackColor_.a > 0.0f) ctx->fillRect(track_, trackColor_, 0.0f);
  if (fillColor_.a > 0.0f) ctx->fillRect(fill_, fillColor_, 0.0f);
}

bool UISlider::onEvent(const UIInputEvent* form) {
  if (form->type != UET_Wheel) return false;
  if (!containsWindowPoint({static_cast<float>(form->wheel.x), static_cast<float>(form->wheel.y)})) return false;
  const float d = form->wheel.verticalDelta;
  // At least one step per wheel event: with step 5 a smaller change, such as 1, would be rounded
  // back to the current value by setValue.
  const float change = d < 0.0f ? std::min(-step_, d) : std::max(step_, d);
  setValue(value_ + change, false, true);
  return true;
}

bool UISlider::onPointerDown(const UIInputEvent* form) {
  dragState_ = DS_None;
  UIPoint local;
  if (!isTouchInside(*form, &local, 0)) return false;
  becomeFirstResponder();
  remainder_[0] = remainder_[1] = 0.0f;
  const auto inTouch = [this](const UIPoint& q) {
    return q.x >= knobTouch_.left && q.x <= knobTouch_.right && q.y >= knobTouch_.top && q.y <= knobTouch_.bottom;
  };
  // A press beside the knob first moves the value toward the pointer. setValue then updates
  // knobTouch_, so the second test asks whether the knob has arrived under the pointer; if
  // snapping left it elsewhere, no drag starts.
  if (!inTouch(local)) {
    const float distance = horizontal_ ? local.x - track_.left : track_.bottom - local.y;
    setValue(minimum_ + distance * valuePerPixel_, false, true);
  }
  if (inTouch(local)) {
    if (form->pointer.deviceKind == UIInputEvent::DK_None) {
      dragState_ = DS_Lifted;
      if (liftKnob_) {
        valueLabel_->setAutoresizingMask(7);
        knob_->setPressed(true);
        knob_->setPosition({knobRect_.left, knobRect_.top - kDragLift});
      }
    } else {
      dragState_ = DS_Dragging;
    }
  }
  return true;
}

void UISlider::onPointerDrag(const UIInputEvent* form) {
  if (dragState_ == DS_None) return;
  const UITouchPoint& touch = form->pointer.touches[0];
  const float v = valuePerPixel_;
  remainder_[0] += static_cast<float>(touch.x - touch.previousX) * v;
  remainder_[1] += static_cast<float>(touch.y - touch.previousY) * v;
  if (horizontal_) {
    const float target = value_ + remainder_[0];
    setValue(target, false, true);
    // What snapping did not use stays for the next movement: at value 10 with step 5, a move worth
    // 3 leaves 10 and a remainder of 3, another 3 makes 16, so the value is 15 and the remainder
    // 1. Movement past a limit collects too, so the pointer has to come back that far before the
    // value changes again.
    remainder_[0] = target - value_;
  } else {
    // Down lowers the value; what snapping left over carries to the next movement.
    const float target = value_ - remainder_[1];
    setValue(target, false, true);
    remainder_[1] = value_ - target;
  }
}

void UISlider::onPointerUp(const UIInputEvent*) {
  dragState_ = DS_None;
  if (!liftKnob_) return;
  knob_->setPressed(false);
  knob_->setPosition({knobRect_.left, knobRect_.top});
}

// A cancelled drag keeps the value reached so far; only the hold and the lift end.
void UISlider::onPointerCancel(const UIInputEvent* form, uint32_t) { onPointerUp(form); }

bool UISlider::onPointerHover(const UIInputEvent* form) { return isTouchInside(*form, nullptr, 0); }
