/*
 * Joins a UINavigation to a visible bar and a content area. Push and pop requests go to the
 * navigation, whose callbacks update the title, the back button and the item view and inform the
 * delegate. The controller's own appearance events switch the navigation on and off and are handed
 * on to the top controller. Bar and content view are created in loadView; settings made earlier
 * are stored and applied there.
 */
#include "ui/core/navigation/ui_navigation_controller.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/core/navigation/i_ui_navigation_controller_delegate.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/navigation/ui_navigation_item.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"

namespace {

// Takes the kind from the callback's argument, since the record itself already says NT_Running by
// then. NT_Replace falls to the default.
uint32_t operationOf(uint32_t kind) {
  switch (kind) {
    case NT_Push: return IUINavigationControllerDelegate::NO_Push;
    case NT_Pop: return IUINavigationControllerDelegate::NO_Pop;
    case NT_PopToRoot: return IUINavigationControllerDelegate::NO_PopToRoot;
    case NT_PopAll: return IUINavigationControllerDelegate::NO_PopAll;
    default: return IUINavigationControllerDelegate::NO_Replace;
  }
}

}  // namespace

UINavigationController::UINavigationController(uint32_t barStyle) : barStyle_(barStyle) {
  navigation_.onTransitionWillStart = [this](UINavigation*, UINavigationTransition* record, uint32_t kind) {
    // The back button is disabled during the transition, so that pressing it again does not queue
    // another pop while the page slides.
    setBackButtonEnabled(false);
    updateNavigationBar(record->controller.get());
    if (delegate_) {
      delegate_->willShowViewController(this, record->controller.get(), operationOf(kind),
                                        record->animation != NTA_None);
    }
  };
  navigation_.onTransitionFinished = [this](UINavigation*, const UINavigationTransition& record) {
    // Enabled again if there is a page to go back to, counting pushes and pops still in the queue.
    if (navigation_.getPendingCount() >= 2) setBackButtonEnabled(true);
    if (delegate_) delegate_->didShowViewController(this, record.controller.get(), record.animation != NTA_None);
  };
  navigation_.onChildTitleChanged = [this](UINavigation*, UIViewController* controller) {
    // A title change further down the stack is ignored here; updateNavigationBar reads that title
    // when its controller comes to the top.
    if (bar_ && controller == navigation_.getTopViewController().get()) {
      bar_->getTitleLabel()->setText(controller->getTitle());
    }
  };
}

UINavigationController::~UINavigationController() {
  // Whoever still holds the bar must not reach back into a controller that is gone.
  if (bar_) bar_->clearOwner();
}

void UINavigationController::unloadView() {
  // The page on top gives up its view before the view that contains it does.
  if (std::shared_ptr<UIViewController> top = navigation_.getTopViewController()) top->unloadView();
  UIViewController::unloadView();
}

void UINavigationController::loadView(std::shared_ptr<UIView>* out) {
  IUIViewManager* manager = UIViewManager::instance();
  std::shared_ptr<UIView> layer = manager ? manager->getContentLayer() : nullptr;
  FATAL_ASSERT(layer != nullptr);
  const UISize size = *layer->getSize();

  bar_ = std::make_shared<UINavigationBar>(barStyle_, barPosition_, UISize{size.width, barHeight_}, this);
  bar_->setDebugName("naviga1-8#UINavigationBar");
  // Called directly because setBarColor returns early when the colour equals the stored one, and
  // the new bar would stay without it.
  applyBarColor(barColor_);
  bar_->getTitleLabel()->setText(getTitle());

  const UIRect& in = contentInsets_;
  // The insets are taken off the layer's size: with 1024 by 768 and a top inset of 44, the content
  // is 1024 by 724 at y 44.
  contentView_ = std::make_shared<UIView>(UIPoint{in.left, in.top},
                                          UISize{size.width - in.left - in.right, size.height - in.top - in.bottom});
  contentView_->setDebugName("naviga0-5#UIView");
  contentView_->setClipsToBounds(true);
  contentView_->setAutoresizingMask(15);
  // Must come before the navigation becomes active, because performTransition uses the container
  // without a null test.
  navigation_.setContainerView(contentView_);

  UIViewController::loadView(out);
  std::shared_ptr<UIView> root = *out;
  root->setSize(size);
  root->setAutoresizingMask(15);
  root->addSubview(bar_);
  root->addSubview(contentView_);
  // Without a top controller this hides the back button and clears the item, but leaves the title
  // set above.
  updateNavigationBar(nullptr);
  rootView_ = root;
}

void UINavigationController::viewWillAppear(UIViewController* other, AnyData* data) {
  // Comes first because it may start queued transitions and so change the top. The state test
  // below then passes over a controller that such a transition has already made appear.
  navigation_.setActive(true);
  std::shared_ptr<UIViewController> top = navigation_.getTopViewController();
  if (top && top->getCurrentState() == AS_DidDisappear) top->setAppearanceState(AS_WillAppear, other, data);
}

void UINavigationController::viewDidAppear() {
  std::shared_ptr<UIViewController> top = navigation_.getTopViewController();
  // Continues what viewWillAppear began; a top that its own transition has already taken to
  // AS_DidAppear is not told twice.
  if (top && top->getCurrentState() == AS_WillAppear) top->setAppearanceState(AS_DidAppear, nullptr, nullptr);
}

void UINavigationController::viewWillDisappear(UIViewController* other) {
  std::shared_ptr<UIViewController> top = navigation_.getTopViewController();
  if (top && top->getCurrentState() == AS_DidAppear) top->setAppearanceState(AS_WillDisappear, other, nullptr);
}

void UINavigationController::viewDidDisappear() {
  std::shared_ptr<UIViewController> top = navigation_.getTopViewController();
  if (top && top->getCurrentState() == AS_WillDisappear) top->setAppearanceState(AS_DidDisappear, nullptr, nullptr);
  // Requests made from here on wait in the queue until viewWillAppear activates the navigation
  // again.
  navigation_.setActive(false);
}

void UINavigationController::titleChanged(const char16_t* title) {
  // The controller's own title shows as long as no page is stacked or about to be; after that the
  // bar belongs to the top page.
  if (navigation_.getPendingCount() == 0 && bar_) bar_->getTitleLabel()->setText(title);
}

// The callback may take over the step by setting handled. Otherwise the root stays: with three
// pages, two quick calls queue two pops, bringing the pending count to 1, and a third call does
// nothing.
void UINavigationController::goBack() {
  if (backCallback_) {
    bool handled = false;
    backCallback_(this, &handled);
    if (handled) return;
  }
  if (navigation_.getPendingCount() >= 2) navigation_.popViewController(NTA_FromLeft, nullptr);
}

// Shows the title, item and back button for the given top controller. The title label makes room
// for the button and gets its old place back when the button is hidden.
void UINavigationController::updateNavigationBar(UIViewController* top) {
  if (!bar_) return;
  const std::shared_ptr<UILabel>& title = bar_->getTitleLabel();
  const std::shared_ptr<UIButton>& back = bar_->getBackButton();
  if (top) {
    title->setText(top->getTitle());
    std::shared_ptr<UINavigationItem> item;
    // The item must be set before the button is handled below, because it decides
    // hidesBackButton_.
    top->getNavigationItem(&item);
    setNavigationItem(std::move(item));
  } else {
    setNavigationItem(nullptr);
  }
  const float backWidth = back->getSize()->width;
  const UIPoint titleAt = *title->getPosition();
  const UISize titleSize = *title->getSize();
  if (top && navigation_.getPendingCount() >= 2 && !hidesBackButton_) {
    back->setHidden(false);
    // A title at x 10 with width 310 and a button 44 wide moves to x 44 with width 276. On the
    // next call 44 is no longer less than 44, so it is not moved twice.
    if (backWidth > titleAt.x) {
      savedTitleX_ = titleAt.x;
      title->setPosition({backWidth, titleAt.y});
      title->setSize({titleSize.width - (backWidth - titleAt.x), titleSize.height});
    }
  } else {
    back->setHidden(true);
    // A title that starts exactly at the button's width is taken as moved. In the example it
    // returns to x 10 and width 310.
    if (titleAt.x == backWidth) {
      title->setPosition({savedTitleX_, titleAt.y});
      title->setSize({titleSize.width + (backWidth - savedTitleX_), titleSize.height});
    }
  }
  visibleController_ = top;
}

// Uses bar_ without a test when the item has a view; updateNavigationBar, its caller, returns
// early if there is no bar.
void UINavigationController::setNavigationItem(std::shared_ptr<UINavigationItem> item) {
  // The previous item's view leaves the bar; the item keeps it, so that a controller that holds
  // on to its item shows the view again when it comes back to the top.
  if (navigationItem_ && navigationItem_->view) navigationItem_->view->removeFromParent(true);
  navigationItem_ = std::move(item);
  if (!navigationItem_) {
    // Without an item nothing asks for the button to be hidden, so the previous item's wish must
    // not stay in force.
    hidesBackButton_ = false;
    return;
  }
  hidesBackButton_ = navigationItem_->hidesBackButton;
  if (const std::shared_ptr<UIView>& view = navigationItem_->view) {
    const float width = view->getSize()->width;
    view->setAutoresizingMask(UIView::AR_RightFixed);
    view->setSize({width, barHeight_ - 2.0f});
    // Right-aligned with a gap of 20: a view 60 wide in a bar of 320 goes to x 240. Being 2 lower
    // than the bar, it leaves 1 free above and below.
    view->setPosition({bar_->getSize()->width - width - 20.0f, 1.0f});
    bar_->addSubview(view);
  }
}

// Needs an existing bar. The back button takes the bar's colour, except on a clear bar, where it
// gets colours of its own to remain visible.
void UINavigationController::applyBarColor(const UIColor& color) {
  bar_->setBackgroundColor(color);
  const std::shared_ptr<UIButton>& back = bar_->getBackButton();
  if (color == UIStyle::CLEAR) {
    UIColor accent;
    back->setBackgroundColor(*UIStyle::color(&accent, 32), UBS_All);
    back->setBackgroundColor(UIStyle::WHITE, UBS_Highlighted);
    back->setBackgroundColor(UIStyle::WHITE, UBS_Pressed);
    back->setBackgroundColor(UIStyle::CLEAR, UBS_Disabled);
  } else {
    back->setBackgroundColor(color, UBS_All);
  }
}

void UINavigationController::setBarColor(const UIColor& color) {
  if (color == barColor_) return;
  barColor_ = color;
  // Before loadView there is no bar; the stored colour is applied when it is created.
  if (bar_) applyBarColor(color);
}

void UINavigationController::setBarPosition(const UIPoint& position) {
  if (position == barPosition_) return;
  barPosition_ = position;
  if (bar_) bar_->setPosition(position);
}

void UINavigationController::setBarHeight(float height) {
  if (height == barHeight_) return;
  barHeight_ = height;
  // Resizes the bar alone. The content area follows its own insets, and an item's view takes the
  // new height when an item is next set.
  if (bar_) bar_->setSize({bar_->getSize()->width, height});
}

void UINavigationController::setContentInsets(const UIRect& insets) {
  if (insets == contentInsets_) return;
  contentInsets_ = insets;
  if (!contentView_) return;
  // Worked out from the root's present size rather than the old content size, so repeated changes
  // do not add up.
  const UISize root = *rootView_->getSize();
  contentView_->setPosition({insets.left, insets.top});
  contentView_->setSize({root.width - insets.left - insets.right, root.height - insets.top - insets.bottom});
}

void UINavigationController::setBackButtonEnabled(bool enabled) {
  if (bar_) bar_->getBackButton()->setEnabled(enabled);
}

// Returns null until loadView has created the bar; getBarTitleLabel does the same.
std::shared_ptr<UIButton> UINavigationController::getBarBackButton() const {
  return bar_ ? bar_->getBackButton() : nullptr;
}

std::shared_ptr<UILabel> UINavigationController::getBarTitleLabel() const {
  return bar_ ? bar_->getTitleLabel() : nullptr;
}

void UINavigationController::pushViewController(std::shared_ptr<UIViewController> controller, uint32_t animation,
                                                std::shared_ptr<AnyData> data) {
  // The last argument tells the navigation to add a page; replaceTopViewController passes true,
  // which removes the present top first.
  navigation_.pushViewController(std::move(controller), animation, std::move(data), false);
}

void UINavigationController::replaceTopViewController(std::shared_ptr<UIViewController> controller,
                                                      uint32_t animation, std::shared_ptr<AnyData> data) {
  navigation_.pushViewController(std::move(controller), animation, std::move(data), true);
}

bool UINavigationController::popViewController(uint32_t animation, std::shared_ptr<AnyData> data) {
  return navigation_.popViewController(animation, std::move(data));
}

bool UINavigationController::popToRootViewController(uint32_t animation) {
  return navigation_.popToRootViewController(animation);
}

bool UINavigationController::popAllViewControllers(uint32_t animation) {
  return navigation_.popAllViewControllers(animation);
}
