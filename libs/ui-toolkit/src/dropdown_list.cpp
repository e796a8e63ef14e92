/*
 * Shows one chosen option next to a title and a button, and lets the user pick another from a
 * modal flyout. The option is not a copy: showOption takes the item's own view out of the flyout,
 * and restoreCurrentView hands it back before the flyout opens. The selection itself is kept by
 * the flyout, while currentView_ is the view on display, which may be the placeholder. When the
 * flyout closes, closedCallback_ puts the current item on display and then reports a choice.
 */
#include "ui/dropdown_list.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/modal_flyout.h"

namespace {

constexpr EIcon kDropDownIcon = static_cast<EIcon>(77);
constexpr UIColor kOptionText{34 / 255.0f, 34 / 255.0f, 34 / 255.0f, 1.0f};
constexpr float kButtonWidth = 30.0f;

UILabel* asLabel(UIView* view) { return dynamic_cast<UILabel*>(view); }

}  // namespace

UIDropDownList::UIDropDownList(const UIPoint& origin, const UISize& size) : UIView(origin, size) {
  flyout_ = std::make_shared<UIFlyout>(origin, size);
  modalFlyout_ = std::make_shared<UIModalFlyout>(flyout_);
  flyout_->setLayout(UIFlyout::LO_Vertical);
  flyout_->setNeedsLayout(false);
  modalFlyout_->willDismissCallback_ = [this](UIModalFlyout*) {
    if (itemSettledCallback_ && flyout_->getCurrentView()) itemSettledCallback_(this, flyout_->getCurrentView());
  };
  flyout_->closedCallback_ = [this](UIFlyout*, const std::shared_ptr<UIView>& current) {
    // The callbacks below may drop the last outside reference to this list, so keep holds it to
    // the end. For the same reason item is a copy and not the reference passed in.
    std::shared_ptr<UIView> keep = shared_from_this();
    std::shared_ptr<UIView> item = current;
    becomeFirstResponder();
    showOption(item);
    if (!modalFlyout_->wasDismissedWithoutChoice() && selectionChangedCallback_ && item) {
      selectionChangedCallback_(this, item);
    }
    if (flyoutClosedCallback_) flyoutClosedCallback_(this);
  };
  flyout_->itemChosenCallback_ = [this](UIFlyout*, const std::shared_ptr<UIView>& item) {
    if (itemSettledCallback_) itemSettledCallback_(this, item);
    IUIViewManager* manager = UIViewManager::instance();
    if (manager && manager->isTopModal(modalFlyout_.get())) manager->dismissModal(1);
    return false;
  };

  titleLabel_ = std::make_shared<UILabel>(UIPoint{}, size, u"Options:");
  titleLabel_->setVerticalAlignment(2);
  titleLabel_->setAutoresizingMask(15);
  addSubview(titleLabel_);

  placeholder_ = std::make_shared<UILabel>(UIPoint{}, size, u"");
  placeholder_->setAutoresizingMask(15);
  placeholder_->setVerticalAlignment(2);
  UIColor grey;
  UIStyle::color(&grey, 38);
  placeholder_->setTextColor(grey);

  button_ = std::make_shared<UIButton>(iconGlyph(kDropDownIcon), UIPoint{size.width - kButtonWidth, 0.0f},
                                       UISize{kButtonWidth, size.height}, 0);
  button_->setAutoresizingMask(30);
  button_->setBackgroundColor({0.0f, 0.0f, 0.0f, 0.0f}, UBS_All);
  button_->setDrawFlags(DRF_Opaque, false, DFM_Self);
  button_->setBackgroundColor({225 / 255.0f, 225 / 255.0f, 226 / 255.0f, 1.0f}, UBS_Highlighted);
  button_->setTitleStyle({64 / 255.0f, 66 / 255.0f, 69 / 255.0f, 1.0f}, 8, 0.0f, UBS_All);
  button_->onClick = [this](UIButton*, const UIEvent&) { openFlyout(); };
  addSubview(button_);

  // The shown option in the accent blue, readable on the white a list stands on; the flyout marks
  // the chosen row in the light blue.
  UIColor highlight;
  UIStyle::color(&highlight, 21);
  flyout_->setHighlightColor(highlight);
  UIStyle::color(&textColor_, 1);
  // This comes last because showOption uses the title, placeholder, button and flyout, and puts
  // the placeholder in place.
  showOption(nullptr);
}

// The callbacks hold a raw pointer to this list, and the flyouts are shared objects that could
// outlive it.
UIDropDownList::~UIDropDownList() {
  flyout_->closedCallback_ = {};
  flyout_->itemChosenCallback_ = {};
  modalFlyout_->willDismissCallback_ = {};
}

void UIDropDownList::insertItem(std::shared_ptr<UIView> item, uint32_t index) {
  if (!item) return;
  const bool hadOptions = flyout_->getItemCount() > 0;
  if (UILabel* label = asLabel(item.get())) {
    label->setTextColor(kOptionText);
    label->setVerticalAlignment(2);
    label->setSize({label->getSize()->width, getSize()->height});
    label->setAutoresizingMask(3);
  }
  flyout_->insertItem(item, index);
  // The first option selects itself, unless the flyout is up, the item is disabled or there is a
  // placeholder text. As this goes through setSelectedItem, inserting can call
  // itemSettledCallback_.
  if (!hadOptions && !modalFlyout_->isPresented() && item->isUserInteractionEnabled() &&
      placeholder_->getText().empty()) {
    setSelectedItem(item, false);
  }
}

uint32_t UIDropDownList::addSection() { return flyout_->addSection(); }

void UIDropDownList::removeSection(uint32_t number) { flyout_->removeSection(number); }

std::shared_ptr<UIView> UIDropDownList::removeItem(uint32_t index) {
  std::shared_ptr<UIView> removed = flyout_->removeItemAt(index);
  if (removed && removed == currentView_) {
    // With currentView_ empty, restoreCurrentView returns at once and does not hand the removed
    // view back to its old parent.
    currentView_.reset();
    currentViewParent_.reset();
    showOption(nullptr);
  }
  return removed;
}

void UIDropDownList::removeItemView(const std::shared_ptr<UIView>& item) {
  const int32_t idx = indexOfItem(item.get());
  FATAL_ASSERT(idx != -1);
  removeItem(static_cast<uint32_t>(idx));
}

void UIDropDownList::removeAllItems() {
  flyout_->clear();
  if (currentView_ != placeholder_) {
    currentView_.reset();
    currentViewParent_.reset();
  }
  showOption(nullptr);
}

uint32_t UIDropDownList::getItemCount() const { return flyout_->getItemCount(); }

UIView* UIDropDownList::getItem(uint32_t index) const { return flyout_->getItem(index).get(); }

int32_t UIDropDownList::indexOfItem(const UIView* item) const {
  for (uint32_t i = 0; i < flyout_->getItemCount(); ++i) {
    if (flyout_->getItem(i).get() == item) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t UIDropDownList::getSelectedIndex() const {
  const std::shared_ptr<UIView>& current = flyout_->getCurrentView();
  return current ? indexOfItem(current.get()) : -1;
}

std::shared_ptr<UIView> UIDropDownList::getSelectedItem() const { return flyout_->getCurrentView(); }

// While the flyout is closed the shown option changes at once. While it is open only the flyout's
// current item changes, and closedCallback_ shows it later; dismiss asks for that closing, if the
// flyout is the topmost modal. selectionChangedCallback_ is left to the callers.
void UIDropDownList::setSelectedItem(std::shared_ptr<UIView> item, bool dismiss) {
  std::shared_ptr<UIView> previous = flyout_->getCurrentView();
  flyout_->setCurrentView(item);
  if (!modalFlyout_->isPresented()) {
    if (optionReturnedCallback_ && previous && item) optionReturnedCallback_(this, previous);
    showOption(item);
    if (itemSettledCallback_) itemSettledCallback_(this, item);
    return;
  }
  if (dismiss) {
    IUIViewManager* manager = UIViewManager::instance();
    if (manager && manager->isTopModal(modalFlyout_.get())) manager->dismissModal(1);
  }
}

std::shared_ptr<UIView> UIDropDownList::selectItemAt(uint32_t index) {
  std::shared_ptr<UIView> item = flyout_->getItem(index);
  setSelectedItem(item, false);
  return item;
}

void UIDropDownList::selectItemByTag(uint64_t tag) {
  for (uint32_t i = 0; i < flyout_->getItemCount(); ++i) {
    std::shared_ptr<UIView> item = flyout_->getItem(i);
    if (item->getTag() == tag) {
      setSelectedItem(item, false);
      return;
    }
  }
}

// Closes the flyout only if dismissRequestCallback_ is set and agrees.
void UIDropDownList::chooseFromItemView() {
  if (!modalFlyout_->isPresented() || modalFlyout_->wasDismissedWithoutChoice()) return;
  if (flyout_->dismissRequestCallback_ && flyout_->dismissRequestCallback_(flyout_.get())) flyout_->close();
}

bool UIDropDownList::isFlyoutOpen() const { return modalFlyout_->isPresented(); }

// A width above 0 fixes the title's width; otherwise titleWidth measures the text. The flag makes
// the next layout pass place the option again.
void UIDropDownList::setTitle(const std::u16string& text, float width) {
  titleLabel_->setText(text);
  titleWidth_ = width;
  needsOptionLayout_ = true;
  setNeedsLayout(false);
}

// Moves the flyout up by its growth so that its lower edge stays put: from height 200 to 260, a
// top of 100 becomes 40 and the edge remains at 300.
void UIDropDownList::updateFlyoutLayout() {
  const float before = flyout_->getSize()->height;
  flyout_->setNeedsRelayout();
  flyout_->layoutSubviews({});
  const float growth = flyout_->getSize()->height - before;
  const UIPoint& at = *flyout_->getPosition();
  flyout_->setPosition({at.x, at.y - growth});
}

float UIDropDownList::titleWidth() const {
  if (titleWidth_ > 0.0f) return titleWidth_;
  UIRect bounds;
  titleLabel_->measureTextBounds(bounds, false, 0.0f);
  return std::max(0.0f, bounds.width());
}

// Undoes what showOption did to an item: the text colour, the stretched size and the change of
// parent. The placeholder has no former parent and is just removed. Afterwards currentView_ is
// null.
void UIDropDownList::restoreCurrentView() {
  if (!currentView_) return;
  if (UILabel* label = asLabel(currentView_.get())) label->setTextColor(kOptionText);
  if (std::shared_ptr<UIView> parent = currentViewParent_.lock()) {
    currentView_->setSize(currentViewSize_);
    parent->addSubview(currentView_);
  } else {
    FATAL_ASSERT(currentView_ == placeholder_);
    currentView_->removeFromParent(false);
  }
  currentView_.reset();
  currentViewParent_.reset();
  flyout_->setNeedsRelayout();
}

void UIDropDownList::showOption(std::shared_ptr<UIView> view) {
  if (!view) view = placeholder_;
  const bool changed = view != currentView_;
  if (!changed && !hasLayoutChanges(UILayoutChange::LC_Size | UILayoutChange::LC_Position) && !needsOptionLayout_) {
    return;
  }
  if (changed) {
    // The old option goes back first. Then the new one's parent and size are saved, which must
    // happen before it is stretched and added here, as restoreCurrentView needs both.
    restoreCurrentView();
    currentView_ = view;
    UIView* parent = view->getParentView();
    if (view != placeholder_ && parent) currentViewParent_ = parent->shared_from_this();
    currentViewSize_ = *view->getSize();
  }
  const UISize& size = *getSize();
  const float tw = titleWidth();
  titleLabel_->setSize({tw, size.height});
  float x = tw > 0.0f ? tw + spacing_ : 0.0f;
  const UISize& own = *view->getSize();
  const float y = (view->getAutoresizingMask() & AR_TopFixed) ? 0.0f : (size.height - own.height) / 2.0f;
  view->setPosition({x, y});
  flyout_->setMinWidth(size.width - tw);
  // The option runs from where it stands to the button.
  float width = size.width - x;
  // With a size of 200, a title of 60, a spacing of 10 and a button of 30, the option starts at 70
  // and is 200 - 70 - 30 = 100 wide.
  const float buttonWidth = button_->getSize()->width;
  if (button_->getPosition()->x > 0.0f && size.width > buttonWidth) width -= buttonWidth;
  view->setSize({width, own.height});
  if (UILabel* label = asLabel(view.get())) {
    label->setWordWrap(false);
    label->setTextColor(textColor_);
    label->startScrolling();
  }
  if (changed) addSubview(view);
}

void UIDropDownList::openFlyout() {
  if (modalFlyout_->isPresented() || flyout_->getItemCount() == 0) return;
  // The option has to be back in the flyout before that is presented, or its row would be missing.
  restoreCurrentView();
  std::shared_ptr<UIView> v = flyout_->getCurrentView() ? flyout_->getCurrentView() : placeholder_;
  UIPoint p;
  UISize anchorSize;
  if (v) {
    p = *v->getPosition();
    // Only with centreFlyoutOnOption_ does the anchor take the option's size.
    if (centreFlyoutOnOption_) anchorSize = *v->getSize();
    if (optionReturnedCallback_) optionReturnedCallback_(this, v);
  }
  UIPoint window;
  convertToWindow(&window, p);
  modalFlyout_->present({window.x, window.y, window.x + anchorSize.width, window.y + anchorSize.height});
}

// Acts on a new size or a pending title change. Without a currentView_ the option is in the open
// flyout, which is then asked to close.
void UIDropDownList::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  if (!needsOptionLayout_ && !(change.flags & UILayoutChange::LC_Size)) return;
  if (currentView_) {
    // The shown option is ours while the flyout is closed.
    FATAL_ASSERT(currentView_ && currentView_->getParentView() == this);
    showOption(currentView_);
    // Cleared only now, since showOption reads the flag and could otherwise return early for an
    // unchanged view.
    needsOptionLayout_ = false;
    return;
  }
  if (modalFlyout_->isPresented() && !modalFlyout_->wasDismissedWithoutChoice() && flyout_->dismissRequestCallback_ &&
      flyout_->dismissRequestCallback_(flyout_.get())) {
    flyout_->close();
  }
}

// The placeholder is measured separately because it is not a flyout item. A title of 60, spacing
// of 10, options of 100 and a button of 30 give 70 + 10 + 100 + 30 = 210.
void UIDropDownList::getContentBounds(UIRect* out) const {
  const float tw = titleWidth();
  float optionWidth = 0.0f;
  UIRect options;
  flyout_->getContentBounds(&options);
  optionWidth = options.width();
  if (currentView_ == placeholder_ && placeholder_->getParentView() == this) {
    UIRect bounds;
    placeholder_->getContentBounds(&bounds);
    optionWidth = std::max(optionWidth, bounds.width());
  }
  UIRect title;
  titleLabel_->getContentBounds(&title);
  const float right = (tw > 0.0f ? tw + spacing_ : 0.0f) + spacing_ + optionWidth + button_->getSize()->width;
  *out = {0.0f, 0.0f, right, std::max(button_->getSize()->height, title.bottom)};
}

// A mouse opens the flyout on press. Other devices open it on release, so a touch that slides off
// the list opens nothing.
bool UIDropDownList::onPointerDown(const UIInputEvent* form) {
  const bool inside = isTouchInside(*form, nullptr, 0);
  if (inside && form->pointer.deviceKind == UIInputEvent::DK_Mouse) openFlyout();
  return inside;
}

void UIDropDownList::onPointerUp(const UIInputEvent* form) {
  if (isTouchInside(*form, nullptr, 0) && form->pointer.deviceKind != UIInputEvent::DK_Mouse) openFlyout();
}

// These keys count as handled even when openFlyout does nothing, as with an empty list.
bool UIDropDownList::onKeyDown(const UIInputEvent* form) {
  const uint32_t key = form->key.keyCode;
  if (key != UIK_Up && key != UIK_Down && key != UIK_Enter) return false;
  openFlyout();
  return true;
}

bool UIDropDownList::onEvent(const UIInputEvent* form) {
  if (form->type != UET_Wheel || !wheelSelectionEnabled_) return false;
  if (!containsWindowPoint({static_cast<float>(form->wheel.x), static_cast<float>(form->wheel.y)})) return false;
  // With nothing selected the index is -1, so wheeling down picks item 0. In an empty list last is
  // -1 as well, so nothing happens. The ends do not wrap round.
  const int32_t i = getSelectedIndex();
  const int32_t last = static_cast<int32_t>(getItemCount()) - 1;
  std::shared_ptr<UIView> selected;
  if (form->wheel.verticalDelta > 0.0f && i > 0) {
    selected = flyout_->getItem(static_cast<uint32_t>(i - 1));
  } else if (form->wheel.verticalDelta < 0.0f && i != last) {
    selected = flyout_->getItem(static_cast<uint32_t>(i + 1));
  }
  if (selected) {
    setSelectedItem(selected, false);
    // setSelectedItem does not report a change by the user, so it is done here.
    if (selectionChangedCallback_) selectionChangedCallback_(this, selected);
  }
  return true;
}
