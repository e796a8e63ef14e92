/*
 * Shows a whole number between an up and a down button and changes it by steps, from presses, held
 * buttons or the wheel. A press steps once in startHolding and registers with the run loop;
 * onRunLoopUpdate then waits the long-press time and repeats the step while a button is held.
 * stepBy is the shared way to change the value within the limits and report it, while setValue
 * only stores and shows. Frames come from framesFor, both when the control is built and when its
 * size changes.
 */
#include "ui/spin_box.h"

#include <algorithm>

#include "foundation/platform/counter.h"
#include "foundation/utils/format_wide.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"

namespace {

constexpr EIcon kUpIcon = static_cast<EIcon>(74);
constexpr EIcon kDownIcon = static_cast<EIcon>(75);

// Frames of the up button, the value label, the unit label and the down button per style, and the
// style's preferred size.
struct SpinBoxFrames {
  UIRect up, value, unit, down;
  UISize preferred;
};

SpinBoxFrames framesFor(uint32_t style, const UISize& s) {
  const float w = s.width;
  // Three rows of 0.3333 stay just inside the height: 75 gives rows of about 25, and the compact
  // style splits the middle one into value and unit.
  const float t = s.height * 0.3333f;
  const float q = s.height * 0.25f;
  switch (style) {
    case UISpinBox::SS_Compact:
      return {{0, 0, w, t}, {0, t, w / 2, 2 * t}, {w / 2, t, w, 2 * t}, {0, 2 * t, w, 3 * t}, {70, 75}};
    case UISpinBox::SS_Tall:
      return {{0, 0, w, q}, {0, q, w, 2 * q}, {0, 2 * q, w, 3 * q}, {0, 3 * q, w, 4 * q}, {35, 100}};
    default:
      return {{0, 0, w, t}, {0, t, w, 2 * t}, UIRect::none(), {0, 2 * t, w, 3 * t}, {35, 75}};
  }
}

void place(UIView* view, const UIRect& r) {
  view->setPosition({r.left, r.top});
  view->setSize(r.size());
}

}  // namespace

UISpinBox::UISpinBox(UIPoint origin, UISize size, uint32_t style, const char16_t* unit)
    : UIView(origin, size), style_(style) {
  const SpinBoxFrames f = framesFor(style, size);
  const auto makeButton = [](EIcon icon, const UIRect& r, uint8_t mask) {
    auto button = std::make_shared<UIButton>(iconGlyph(icon), UIPoint{r.left, r.top}, r.size(), 0);
    UIStyle::styleButton(button.get(), 0, 8);
    button->setTitleAlignment(2);
    button->setTitleVerticalAlignment(2);
    button->setAutoresizingMask(mask);
    return button;
  };
  upButton_ = makeButton(kUpIcon, f.up, 7);
  downButton_ = makeButton(kDownIcon, f.down, 11);
  valueLabel_ = std::make_shared<UILabel>(UIPoint{f.value.left, f.value.top}, f.value.size(), u"");
  if (style != SS_Narrow) valueLabel_->setTextAlignment(2);
  valueLabel_->setVerticalAlignment(2);
  valueLabel_->setAutoresizingMask(13);
  // The narrow style has no unit label, so unitLabel_ stays null and later uses test it; a null
  // unit text counts as empty.
  if (style != SS_Narrow) {
    unitLabel_ = std::make_shared<UILabel>(UIPoint{f.unit.left, f.unit.top}, f.unit.size(), unit ? unit : u"");
    unitLabel_->setTextAlignment(2);
    unitLabel_->setWordWrap(false);
    unitLabel_->setVerticalAlignment(2);
    unitLabel_->setAutoresizingMask(14);
  }
  showValue();
  upButton_->onPress = [this](UIButton*, const UIEvent&) { startHolding(true); };
  downButton_->onPress = [this](UIButton*, const UIEvent&) { startHolding(false); };
  upButton_->onClick = upButton_->onRelease = [this](UIButton*, const UIEvent&) { upHeld_ = false; };
  downButton_->onClick = downButton_->onRelease = [this](UIButton*, const UIEvent&) { downHeld_ = false; };
  addSubview(upButton_);
  addSubview(downButton_);
  addSubview(valueLabel_);
  if (unitLabel_) addSubview(unitLabel_);
}

UISpinBox::~UISpinBox() {
  // The run loop was given this object's plain address and must drop it before the memory goes;
  // without a manager or run loop there is nothing to leave.
  if (IUIViewManager* manager = UIViewManager::instance()) {
    if (UIRunLoop* runLoop = manager->getRunLoop()) runLoop->removeItem(this);
  }
}

void UISpinBox::setValue(int32_t value) {
  // Neither clamped nor reported, so an onValueChanged handler can call this without being called
  // again.
  value_ = value;
  showValue();
}

void UISpinBox::showValue() {
  // Sixteen units hold the longest value, -2147483648, and its terminator.
  char16_t text[16];
  utils::snwprintf(text, 16, u"%d", value_);
  valueLabel_->setText(text);
}

void UISpinBox::stepBy(bool up) {
  // Clamped: a step larger than 1 never passes a limit.
  if (up && value_ < maximum_) {
    value_ = std::min(value_ + step_, maximum_);
  } else if (!up && value_ > minimum_) {
    value_ = std::max(value_ - step_, minimum_);
  } else {
    return;
  }
  showValue();
  if (onValueChanged) onValueChanged(this, value_);
}

void UISpinBox::startHolding(bool up) {
  stepBy(up);
  (up ? upHeld_ : downHeld_) = true;
  // Every press waits the whole delay, also one that comes while an earlier press's is running.
  repeatWaiting_ = true;
  repeatElapsed_ = 0;
  if (IUIViewManager* manager = UIViewManager::instance()) {
    if (UIRunLoop* runLoop = manager->getRunLoop()) runLoop->addItem(this);
  }
}

uint32_t UISpinBox::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  repeatElapsed_ += elapsedMs;
  // A press that ended without a release (cancelled, or the focus taken away) holds nothing.
  if (upHeld_ && !upButton_->isTracking()) upHeld_ = false;
  if (downHeld_ && !downButton_->isTracking()) downHeld_ = false;
  if (repeatWaiting_) {
    if (repeatElapsed_ <= sys::counterToMs(UIStyle::longPressDuration())) return 0;
    repeatWaiting_ = false;
    // The count starts over here, so the first repeat comes a whole interval after the delay: with
    // a delay of 500, an interval of 100 and updates of 60, the delay ends at 540 and the first
    // repeat is at 660.
    repeatElapsed_ = 0;
  }
  if (repeatElapsed_ <= repeatInterval_) return 0;
  // Set to zero instead of reduced by the interval: a long update gives one step, not a burst.
  repeatElapsed_ = 0;
  if (upHeld_) {
    stepBy(true);
  } else if (downHeld_) {
    stepBy(false);
  } else {
    // Reached once neither button is held; the one path that returns 1.
    repeatWaiting_ = true;
    return 1;
  }
  return 0;
}

bool UISpinBox::onEvent(const UIInputEvent* form) {
  if (form->type != UET_Wheel) return false;
  const UIPoint p{static_cast<float>(form->wheel.x), static_cast<float>(form->wheel.y)};
  if (!containsWindowPoint(p)) return false;
  // One step whatever the size of the delta, and the event counts as handled at a limit too.
  stepBy(!(form->wheel.verticalDelta < 0.0f));
  return true;
}

void UISpinBox::getContentBounds(UIRect* out) const {
  // The preferred size depends on the style alone, so an empty size will do.
  const UISize preferred = framesFor(style_, {}).preferred;
  *out = {0.0f, 0.0f, preferred.width, preferred.height};
}

void UISpinBox::layoutSubviews(const UILayoutChange& change) {
  if (!(change.flags & UILayoutChange::LC_Size)) return;
  const SpinBoxFrames f = framesFor(style_, *getSize());
  place(upButton_.get(), f.up);
  place(valueLabel_.get(), f.value);
  if (unitLabel_) place(unitLabel_.get(), f.unit);
  place(downButton_.get(), f.down);
}
