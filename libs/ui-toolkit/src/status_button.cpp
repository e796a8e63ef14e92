/*
 * A tappable status panel made of a large faint glyph, a message, an action caption and a busy
 * indicator. The constructor builds the four child views once, and setStatus then switches their
 * texts, sizes and visibility. From SB_Busy upwards the message gets the whole area; the lower
 * states share it between the message in the upper half and the caption below. A recognised tap is
 * passed on to action.
 */
#include "ui/status_button.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/activity_indicator_view.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_controller.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

// Statuses below SB_Busy index this table directly, so its order has to follow the enumeration.
// The constructor starts out with the last entry.
constexpr EIcon kGlyphs[5] = {static_cast<EIcon>(15), static_cast<EIcon>(81), static_cast<EIcon>(56),
                              static_cast<EIcon>(45), static_cast<EIcon>(10)};

// Pauses the current animation controller for the changes of its lifetime, when there is one.
class PausedAnimations {
 public:
  PausedAnimations() : controller_(UIAnimation::manager()->currentController()) {
    if (controller_) controller_->setPaused(true);
  }
  ~PausedAnimations() {
    if (!controller_) return;
    // The pause has to be lifted on the controller it was set on, so the current controller must
    // not change within the scope.
    FATAL_ASSERT_MSG(controller_ == UIAnimation::manager()->currentController(),
                     "ctrl_ == UIAnimation::manager().currentController()");
    controller_->setPaused(false);
  }
  PausedAnimations(const PausedAnimations&) = delete;
  PausedAnimations& operator=(const PausedAnimations&) = delete;

 private:
  UIAnimationController* controller_;
};

}  // namespace

UIStatusButton::UIStatusButton(const UIPoint& origin, const UISize& size) : UIView(origin, size) {
  const float w = size.width;
  const float h = size.height;
  auto glyph = std::make_shared<UILabel>(UIPoint{0, 0}, size, u"");
  glyph->setFont(8, 60.0f);
  glyph->setTextAlignment(2);
  glyph->setVerticalAlignment(2);
  glyph->setAlpha(0.1f);
  glyph->setAutoresizingMask(15);
  glyph->setText(iconGlyph(kGlyphs[4]));
  addSubview(glyph);
  // The raw child pointers own nothing. The view tree keeps the children alive, so they must stay
  // attached for as long as setStatus uses them.
  glyph_ = glyph.get();

  // Taking off half of the 50 by 50 size centres the indicator: in a 200 by 120 button it starts
  // at 75, 35.
  auto indicator = std::make_shared<UIActivityIndicatorView>(UIPoint{w / 2 - 25, h / 2 - 25}, UISize{50, 50},
                                                             UIActivityIndicatorView::AS_Circular);
  indicator->setAutoresizingMask(48);
  indicator->setAlpha(0.6f);
  addSubview(indicator);
  indicator_ = indicator.get();

  auto actionLabel = std::make_shared<UILabel>(UIPoint{(w - 100) / 2, h / 2 + 4}, UISize{100, 27}, u"");
  actionLabel->setFont(2, 0.0f);
  actionLabel->setTextAlignment(2);
  actionLabel->setVerticalAlignment(2);
  actionLabel->setAutoresizingMask(35);
  UIColor frame;
  UIStyle::color(&frame, 23);
  actionLabel->setBorder(15, frame, 1.0f);
  addSubview(actionLabel);
  actionLabel_ = actionLabel.get();

  auto text = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{w, h / 2}, u"");
  text->setFont(1, 0.0f);
  text->setTextAlignment(2);
  text->setVerticalAlignment(1);
  text->setWordWrap(true);
  text->setAutoresizingMask(15);
  addSubview(text);
  text_ = text.get();

  recognizer_ = std::make_shared<UITapGestureRecognizer>(
      [this](UIEventRecognizer*, const UIInputEvent*) { tap(); }, 1);
  addGestureRecognizer(recognizer_);

  for (UILabel* l : {glyph_, actionLabel_, text_}) l->setTextColor(frame);
  indicator_->setColor(frame);
}

UIStatusButton::~UIStatusButton() = default;

void UIStatusButton::tap() {
  // The status is not consulted here, so a handler that should ignore taps while busy has to check
  // that itself.
  if (action) action(this);
}

void UIStatusButton::setStatus(const char16_t* text, int32_t status) {
  // Values out of range are pulled to the nearest end, so -1 acts as 0; this also keeps the glyph
  // lookup below from a negative index.
  status = std::clamp(status, 0, static_cast<int32_t>(SB_Idle));
  const UISize size = *getSize();
  if (status >= SB_Busy) {
    glyph_->setText(u"");
    actionLabel_->setAlpha(0.0f);
    PausedAnimations paused;
    text_->setSize(size);
    text_->setVerticalAlignment(2);
  } else {
    glyph_->setText(iconGlyph(kGlyphs[status]));
    const uint32_t language = sys::currentLanguage();
    if (status == SB_Retry) actionLabel_->setText(sys::localizedText(language, 435));
    if (status == SB_Authenticate) actionLabel_->setText(sys::localizedText(language, 433));
    if (status == SB_NoAction) actionLabel_->setText(u"");
    if (status == SB_MoreInformation) actionLabel_->setText(sys::localizedText(language, 434));
    actionLabel_->setAlpha(status == SB_NoAction ? 0.0f : 1.0f);
    // The pause begins after the alpha change and covers the caption's geometry and the message's
    // size and alignment.
    PausedAnimations paused;
    if (status != SB_NoAction) {
      UIRect r;
      // The caption text must be set by now, since the frame is fitted to it. A measured 80 by 15
      // becomes 92 by 27, unless kMinActionWidth is larger, and is placed at x 54 in a button 200
      // wide; y stays as it was.
      actionLabel_->measureTextBounds(r, true, 200.0f);
      const float width = std::max(r.width() + 12.0f, kMinActionWidth);
      const float height = r.height() + 12.0f;
      actionLabel_->setSize({width, height});
      actionLabel_->setPosition({(size.width - width) / 2.0f, actionLabel_->getPosition()->y});
    }
    text_->setSize({size.width, size.height / 2.0f});
    text_->setVerticalAlignment(1);
  }
  text_->setText(text ? text : u"");
  // A null text hides the message, whereas an empty string leaves the label shown but blank.
  text_->setHidden(text == nullptr);
  // The indicator is started only when the button is visible in its hierarchy; otherwise it is
  // stopped, even for SB_Busy.
  if (isVisibleInHierarchy(true)) {
    if (status == SB_Busy) {
      indicator_->startAnimating();
    } else {
      indicator_->stopAnimating();
    }
    setNeedsDisplay(false);
  } else {
    indicator_->stopAnimating();
  }
}
