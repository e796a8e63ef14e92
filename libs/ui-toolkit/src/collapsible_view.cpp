/*
 * Shows a content view under a clickable header and animates its own height between the header
 * alone and header plus content. A release on the header calls toggle, which sets targetExpanded_
 * at once, while expanded_ follows when the animation ends. Hovering is separate: it drives a
 * delayed toggle whose two actions switch the header between its normal and highlighted look. The
 * animations capture this view, so the destructor has to stop them.
 */
#include "ui/collapsible_view.h"

#include <numbers>

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace {

constexpr EIcon kArrowIcon = static_cast<EIcon>(64);
constexpr uint32_t kHideTextId = 438;
constexpr uint32_t kShowTextId = 439;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

UIPoint windowPoint(const UIInputEvent* form) {
  return {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
}

}  // namespace

UICollapsibleView::UICollapsibleView(UIPoint origin, UISize size, std::shared_ptr<UIView> content)
    : UIView(origin, size), content_(content.get()), hoverToggle_(0.2f, UIEasing::cubicInOut), textColor_(palette(35)) {
  const float w = size.width;
  header_ = std::make_shared<UIView>(UIPoint{0, 0}, UISize{w, kHeaderHeight});
  header_->setAutoresizingMask(7);
  iconLabel_ = std::make_shared<UILabel>(UIPoint{8, 0}, UISize{38, kHeaderHeight}, u"");
  iconLabel_->setFont(8, 30.0f);
  iconLabel_->setTextColor(textColor_);
  iconLabel_->setTextAlignment(2);
  // For w = 300 the title covers 48 to 255, the hint 155 to 255 and the arrow 253 to 293, so a
  // long title reaches under the hint.
  titleLabel_ = std::make_shared<UILabel>(UIPoint{48, 0}, UISize{w - 93.0f, kHeaderHeight}, u"");
  titleLabel_->setAutoresizingMask(3);
  titleLabel_->setFont(4, 0.0f);
  titleLabel_->setTextColor(textColor_);
  titleLabel_->setTextAlignment(2);
  arrowLabel_ = std::make_shared<UILabel>(UIPoint{w - 47.0f, 0}, UISize{40, kHeaderHeight}, iconGlyph(kArrowIcon));
  arrowLabel_->setAutoresizingMask(6);
  arrowLabel_->setFont(8, 0.0f);
  arrowLabel_->setTextAlignment(2);
  arrowLabel_->setVerticalAlignment(2);
  arrowLabel_->setTextColor(textColor_);
  arrowLabel_->setAnchorPoint({0.5f, 0.5125f, 0.0f});
  arrowLabel_->setCacheMode(CRM_ResizeKind);
  hintLabel_ = std::make_shared<UILabel>(UIPoint{w - 145.0f, 0}, UISize{100, kHeaderHeight}, u"");
  hintLabel_->setAutoresizingMask(6);
  UIStyle::styleLabel(hintLabel_.get(), 0);
  hintLabel_->setTextAlignment(2);
  hintLabel_->setVerticalAlignment(1);
  hintLabel_->setTextColor(palette(37));
  hintLabel_->setAlpha(0.0f);
  header_->addSubview(iconLabel_);
  header_->addSubview(titleLabel_);
  header_->addSubview(arrowLabel_);
  header_->addSubview(hintLabel_);
  content->setPosition({0, kHeaderHeight});
  content->setSize({w, size.height - kHeaderHeight});
  content->setAutoresizingMask(11);
  addSubview(content);
  addSubview(header_);
  // Cuts off whatever part of the content lies outside the view while the height is animating.
  setClipsToBounds(true);
  hoverToggle_.onHidden = [this] { applyNormalLook(); };
  hoverToggle_.onShown = [this] { applyHoverLook(); };
  // Sets the starting look directly, since the hover toggle runs its actions only on a change.
  applyNormalLook();
}

UICollapsibleView::~UICollapsibleView() {
  // The toggle's completion writes the view: it ends while the view is whole.
  UIAnimation::manager()->stopAnimationsOf(this);
  UIAnimation::manager()->stopAnimationsOf(&hoverToggle_);
  hoverToggle_.onHidden = {};
  hoverToggle_.onShown = {};
}

const char16_t* UICollapsibleView::hintText(bool expanded) const {
  // The hint names what a click will do, so an expanded view gets the hide text.
  return sys::localizedText(sys::currentLanguage(), expanded ? kHideTextId : kShowTextId);
}

void UICollapsibleView::applyNormalLook() {
  hintLabel_->setAlpha(0.0f);
  header_->setBackgroundColor(UIStyle::CLEAR);
  titleLabel_->setTextColor(textColor_);
}

void UICollapsibleView::applyHoverLook() {
  hintLabel_->setAlpha(1.0f);
  header_->setBackgroundColor(hoverColor_);
  titleLabel_->setTextColor(palette(37));
  // Uses the target, so the hint is right even while the view is still moving.
  hintLabel_->setText(hintText(targetExpanded_));
}

void UICollapsibleView::setTitleText(const std::u16string& text) { titleLabel_->setText(text); }

void UICollapsibleView::setIconText(const std::u16string& text) { iconLabel_->setText(text); }

// Spreads the edges over header and content so that they look like one box. Edges 1 and 2 go to
// both parts, 4 to the header and the hint, 8 to the content. For 15 the header gets 7 (1 + 2 + 4)
// and the content 11 (1 + 2 + 8), which leaves no line where they meet. Other combinations, such
// as 3, change nothing.
void UICollapsibleView::setBorder(uint32_t edges, const UIColor& color, float width) {
  switch (edges) {
    case 1:
    case 2:
      header_->setBorder(static_cast<uint8_t>(edges), color, width);
      content_->setBorder(static_cast<uint8_t>(edges), color, width);
      break;
    case 4:
      header_->setBorder(4, color, width);
      hintLabel_->setBorder(4, color, width);
      break;
    case 8:
      content_->setBorder(8, color, width);
      break;
    case 15:
      header_->setBorder(7, color, width);
      hintLabel_->setBorder(4, color, width);
      content_->setBorder(11, color, width);
      break;
    default:
      break;
  }
}

void UICollapsibleView::setContentResizing(uint32_t mode) {
  // Also read by toggle, which moves the view only for CR_KeepBottom.
  contentResizing_ = mode;
  if (mode == CR_KeepTop) content_->setAutoresizingMask(11);
  if (mode == CR_KeepBottom) content_->setAutoresizingMask(7);
}

void UICollapsibleView::setExpanded(bool expanded) {
  // Compares with the target, so asking again for the direction already under way does not reverse
  // it.
  if (expanded != targetExpanded_) toggle();
}

float UICollapsibleView::getContentHeight() const { return content_->getSize()->height; }

void UICollapsibleView::toggle() {
  // The direction comes from where a running toggle goes, so a second click reverses it.
  const bool from = targetExpanded_;
  targetExpanded_ = !from;
  const float w = getSize()->width;
  const UIPoint p = *getPosition();
  const float c = getContentHeight();
  float height = kHeaderHeight;
  // Used for CR_KeepBottom, to hold the lower edge still: with content 200 high, collapsing from y
  // = 100 moves the view to 300 while it loses 200 in height, and expanding takes it back to 100.
  UIPoint position{p.x, p.y + c};
  if (!from) {
    // Shown before the animation so that it is visible while the view opens; when closing, it is
    // hidden only after the end.
    content_->setHidden(false);
    height = c + kHeaderHeight;
    position = {p.x, p.y - c};
  }
  hintLabel_->setText(hintText(!from));
  // Receives the state being left, whereas onDidToggle receives the one reached.
  if (onWillToggle) onWillToggle(this, from);
  const bool target = !from;
  UIAnimation::animate(
      UIAnimation::manager(), UIStyle::metric035(),
      [this, from, position, w, height](UIAnimationController*) {
        // Collapsing turns the arrow by half a turn and expanding brings it back to 0.
        arrowLabel_->setRotation({0.0f, 0.0f, from ? -std::numbers::pi_v<float> : 0.0f});
        if (contentResizing_ == CR_KeepBottom) setPosition(position);
        setSize({w, height});
      },
      [this, target](uint32_t result, UIAnimationController*) {
        expanded_ = target;
        // An interrupted run stops here, so a collapse that was reversed does not hide the content
        // the newer run is showing.
        if (result != EAS_Finished) return;
        if (onDidToggle) onDidToggle(this, expanded_);
        if (!expanded_) content_->setHidden(true);
      },
      UIEasing::cubicInOut, 10, this);
}

// Accepts a press only on the header, so presses on the content do not start a toggle.
bool UICollapsibleView::onPointerDown(const UIInputEvent* form) { return header_->containsWindowPoint(windowPoint(form)); }

void UICollapsibleView::onPointerUp(const UIInputEvent* form) {
  if (header_->containsWindowPoint(windowPoint(form))) toggle();
}

bool UICollapsibleView::onPointerHover(const UIInputEvent* form) {
  hovering_ = header_->containsWindowPoint(windowPoint(form));
  if (hovering_) {
    // No delay and no automatic hiding: the highlight stays until the pointer leaves the header or
    // is cancelled.
    hoverToggle_.show(0.0f, 0.0f);
  } else {
    hoverToggle_.hide(0.0f);
  }
  return hovering_;
}

void UICollapsibleView::onPointerCancel(const UIInputEvent*, uint32_t) {
  hovering_ = false;
  hoverToggle_.hide(0.0f);
}
