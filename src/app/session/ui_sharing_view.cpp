/*
 * Draws one row that lights up under a pressed pointer and runs a stored callback when the press
 * is released. A press inside the row starts tracking; drags then switch the highlight as the
 * pointer crosses the edge, and release or cancel ends tracking. All highlighting goes through one
 * toggle, whose two callbacks repaint background and text colours together.
 */
#include "app/session/ui_sharing_view.h"

#include "ui/core/animation/ui_easing.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/utils/ui_delayed_toggle.h"

namespace app {
namespace {

constexpr uint32_t kIconFont = 8;

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

UISharingView::UISharingView(UIPoint origin, UISize size, const char16_t* title, const char16_t* icon)
    : UIView(origin, size), highlight_(std::make_unique<UIDelayedToggle>(kHighlightSeconds, UIEasing::cubicInOut)) {
  const float w = size.width;
  const float h = size.height;
  float titleX = 0.0f;
  // The icon takes a square as wide as the row is high, and the title gets the rest: in a 200 by
  // 40 row the title starts at 40 and is 160 wide.
  if (icon) {
    iconLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{h, h}, icon);
    UIStyle::styleLabel(iconLabel_.get(), 0);
    iconLabel_->setFont(kIconFont, 0.0f);
    iconLabel_->setTextAlignment(2);
    iconLabel_->setVerticalAlignment(2);
    iconLabel_->setUserInteraction(UIView::UI_Ignore);
    addSubview(iconLabel_);
    titleX = h;
  }
  titleLabel_ = std::make_shared<UILabel>(UIPoint{titleX, 0.0f}, UISize{w - titleX, h}, title);
  UIStyle::styleLabel(titleLabel_.get(), 0);
  titleLabel_->setVerticalAlignment(2);
  titleLabel_->setUserInteraction(UIView::UI_Ignore);
  addSubview(titleLabel_);

  highlight_->onShown = [this] { setLook(1, 4); };
  highlight_->onHidden = [this] { setLook(6, 36); };
  // The resting look is painted last because setLook uses titleLabel_ without a null check; only
  // the icon may be missing.
  setLook(6, 36);
}

UISharingView::~UISharingView() {
  // The toggle stops its animation first, so that its callbacks never reach a half-destroyed view.
  highlight_.reset();
}

bool UISharingView::isHighlightPending() const { return highlight_->isPending(); }

void UISharingView::setLook(int32_t background, int32_t text) {
  setBackgroundColor(palette(background));
  const UIColor colour = palette(text);
  if (iconLabel_) iconLabel_->setTextColor(colour);
  titleLabel_->setTextColor(colour);
}

bool UISharingView::onPointerDown(const UIInputEvent* form) {
  if (!isTouchInside(*form, nullptr, 0)) return false;
  tracking_ = true;
  highlight_->show(0.0f, 0.0f);
  return true;
}

void UISharingView::onPointerDrag(const UIInputEvent* form) {
  if (!tracking_) return;
  if (isTouchInside(*form, nullptr, 0)) {
    highlight_->show(0.0f, 0.0f);
  } else {
    highlight_->hide(0.0f);
  }
}

void UISharingView::onPointerCancel(const UIInputEvent*, uint32_t) {
  tracking_ = false;
  highlight_->hide(0.0f);
}

void UISharingView::onPointerUp(const UIInputEvent*) {
  if (!tracking_) return;
  tracking_ = false;
  highlight_->hide(0.0f);
  if (!action_) return;
  // The action may close the popover that holds this row.
  std::shared_ptr<UIView> keep = shared_from_this();
  // Runs a copy, so the callable survives an action that replaces or clears action_.
  utils::Callback<void()> action = action_;
  action();
}

}  // namespace app
