/*
 * Owns the root view's layers and keeps track of which view has the keyboard focus. The
 * constructor stacks the layers, initialize ties them to the window and presents the root
 * navigation controller, and shutdown takes it all down again. Focus changes pass through
 * makeFirstResponder and resignFirstResponder, which notify the views involved; the first also
 * shows or hides the shared popup. firstResponder_ is a weak reference, so a destroyed view simply
 * stops being the first responder.
 */
#include "ui/core/view/ui_view_manager.h"

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_first_responder_popup_view.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_window.h"
#include "ui/help_overlay.h"
#include "ui/notificationcenter.h"
#include "ui/text_field_selection_helper.h"
#include "ui/tooltip.h"
#include "ui/utils/onscreenkeyboard.h"

namespace {

// A plain layer over the whole root view that follows its size.
std::shared_ptr<UIView> makeLayer(const UISize& size, const char* name, uint8_t interaction) {
  auto layer = std::make_shared<UIView>(UIPoint{}, size);
  layer->setDebugName(name);
  layer->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed |
                             UIView::AR_BottomFixed);
  layer->setUserInteraction(interaction);
  return layer;
}

// Every view under root, depth first with each view before its subviews; removed entries are
// skipped. The walk holds each view while it is visited.
template <typename F>
void walkTree(UIView* view, const F& visit) {
  // Indexed with the size read again on each turn, so a visit may add subviews to this list
  // without breaking the loop.
  const std::vector<UISubviewEntry>& subviews = view->getSubviews();
  for (size_t i = 0; i < subviews.size(); ++i) {
    if (subviews[i].sort_index < 0) continue;
    std::shared_ptr<UIView> subview = subviews[i].view;
    visit(subview.get());
    walkTree(subview.get(), visit);
  }
}

}  // namespace

UIViewManager::UIViewManager(std::shared_ptr<UIView> rootView) : rootView_(std::move(rootView)) {
  const UISize size = *rootView_->getSize();
  modalLayer_ = makeLayer(size, "viewma0-1#UIView", UIView::UI_Swallow);
  modalLayer_->setHidden(true);
  overlayLayer_ = makeLayer(size, "viewma0-2#UIView", 48);
  notificationCenter_ = std::make_shared<UINotificationCenter>();
  contentLayer_ = makeLayer(size, "viewma0-3#UIView", UIView::UI_Self);
  rootView_->addSubview(contentLayer_);
  rootView_->addSubview(modalLayer_);
  rootView_->addSubview(overlayLayer_);
  contentLayer_->sendToBack();
  UIColor background;
  rootView_->setBackgroundColor(*UIStyle::color(&background, 3));
  helpOverlay_ = std::make_shared<UIHelpOverlay>();
  toolTip_ = std::make_shared<UIToolTip>();
  toolTip_->setDebugName("viewma0-4#UIToolTip");
  rootView_->addSubview(toolTip_);
  // Published before the popup is created, so a lookup through instance() while it is being
  // constructed finds this manager.
  setInstance(this);
  firstResponderPopup_ = std::make_shared<UIFirstResponderPopupView>();
  rootView_->addSubview(firstResponderPopup_);
}

// Another manager may have taken over as the instance since; it is left in place.
UIViewManager::~UIViewManager() {
  shutdown();
  if (instance() == this) setInstance(nullptr);
}

void UIViewManager::initialize(UIGraphicsContext* graphicsContext, UIRunLoop* runLoop, UIWindow* window) {
  graphicsContext_ = graphicsContext;
  runLoop_ = runLoop;
  window_ = window;
  rootNavigationController_ = std::make_shared<UINavigationController>(2);
  rootNavigationController_->setContentInsets({});
  rootNavigationController_->presentInView(contentLayer_, nullptr);
  setGraphicsContext(graphicsContext);
  notificationCenter_->initialize(overlayLayer_);
}

// Runs from the destructor as well, so it copes with a root view and a navigation controller that
// are already gone. Modals close first, then the controllers, while the layers they are shown in
// still exist.
void UIViewManager::shutdown() {
  while (dismissModal(0)) {
  }
  if (rootNavigationController_) rootNavigationController_->popAllViewControllers(0);
  if (rootView_) rootView_->sortSubviews(true, false, true);
  if (rootNavigationController_) {
    rootNavigationController_->dismissView();
    rootNavigationController_.reset();
  }
  // The drag flights are started with this manager as their owner, and the one after a drop
  // captures this. They have to stop before the views are released.
  UIAnimation::manager()->stopAnimationsOf(this);
  toolTip_.reset();
  helpOverlay_.reset();
  firstResponderPopup_.reset();
  UITextFieldSelectionHelper::releaseSharedResources();
  topView_.reset();
  rootView_.reset();
  contentLayer_.reset();
  modalLayer_.reset();
  notificationCenter_.reset();
  overlayLayer_.reset();
}

bool UIViewManager::becomeFirstResponder(std::shared_ptr<UIView>& view) { return makeFirstResponder(view, nullptr); }

// A null view resigns whichever view has the focus; a view that does not have it changes nothing.
// The focus is cleared before the callback, so code called from there already sees no first
// responder.
void UIViewManager::resignFirstResponder(std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> current = firstResponder_.lock();
  if (!current || (view && view != current)) return;
  OnScreenKeyboard::instance()->raiseFocusChanged();
  firstResponder_.reset();
  resignOnPointerUp_ = true;
  std::shared_ptr<UIView> none;
  current->didResignFirstResponder(none);
}

bool UIViewManager::isFirstResponder(UIView* view) { return view && firstResponder_.lock().get() == view; }

UIView* UIViewManager::getFirstResponder() { return firstResponder_.lock().get(); }

// Returns what the new view answered from didBecomeFirstResponder, or false for a null view and
// for one that already has the focus. The old view is told first, while nobody holds the focus,
// and then the new one.
bool UIViewManager::makeFirstResponder(std::shared_ptr<UIView>& view, const UIInputEvent* pointerRecord) {
  std::shared_ptr<UIView> old = firstResponder_.lock();
  if (!view || view == old) return false;
  firstResponder_.reset();
  if (old) {
    const uint32_t last = lastConsumedTouchEvent_.type;
    if (last == UET_PointerDown || last == UET_PointerDrag || last == UET_PointerHover) {
      // The old view may be in the middle of a press or hover and is sent a cancel for it. Setting
      // the type to UET_None keeps the same event from being cancelled twice.
      UIView::cancelEvent(old.get(), &lastConsumedTouchEvent_, 0);
      lastConsumedTouchEvent_.type = UET_None;
    }
    old->didResignFirstResponder(view);
  }
  firstResponder_ = view;
  const bool kept = view->didBecomeFirstResponder(old);
  if (firstResponderPopup_) {
    if (firstResponderPopup_->getOwner().lock() == view) {
      firstResponderPopup_->show();
    } else {
      firstResponderPopup_->hide();
    }
  }
  // The callbacks may already have moved the focus on; the flags below then belong to that later
  // change and are left alone.
  if (firstResponder_.lock() == view) {
    // A view that declined to keep the focus loses it again at the next pointer up that ends all
    // touches.
    resignOnPointerUp_ = !kept;
    if (kept && keyboardShown_) {
      if (pointerRecord && pointerRecord->isPointer()) {
        // Postponed until dispatchEvent sees the pointer up, so the layout does not shift under a
        // finger that is still down.
        keyboardAdjustPending_ = true;
      } else {
        adjustForKeyboard(true, &keyboardRect_);
      }
    }
  }
  return kept;
}

// Returns false without touching the content when the popup already has this owner. For an owner
// without the focus the popup stays hidden until makeFirstResponder gives it the focus.
bool UIViewManager::showFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>& content,
                                            std::shared_ptr<UIView>& owner) {
  UIFirstResponderPopupView* popup = firstResponderPopup_.get();
  if (!popup || popup->getOwner().lock() == owner) return false;
  popup->setOwner(owner);
  popup->setContent(content);
  if (owner && firstResponder_.lock() == owner) {
    popup->show();
  } else {
    popup->hide();
  }
  return true;
}

// The content has to match, so a caller whose popup was replaced in the meantime cannot close its
// successor.
bool UIViewManager::hideFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>& content) {
  UIFirstResponderPopupView* popup = firstResponderPopup_.get();
  if (!popup || popup->getContent() != content) return false;
  popup->setOwner({});
  std::shared_ptr<IFirstResponderPopupView> none;
  popup->setContent(none);
  popup->hide();
  return true;
}

UIPoint UIViewManager::clientToScreen(UIPoint point) { return window_ ? window_->clientToScreen(point) : point; }

// Cleared up front, so without a window the caller gets an empty result instead of an old bitmap.
void UIViewManager::createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) {
  out.reset();
  if (window_) window_->createScreenshot(out, view, flags);
}

float UIViewManager::getWindowScale() { return window_ ? window_->getWindowScale() : 1.0f; }

bool UIViewManager::setWindowState(uint32_t state) {
  if (state > 2 || !window_) return false;
  return window_->setWindowState(state);
}

uint32_t UIViewManager::getWindowState() {
  const uint32_t state = window_ ? window_->getWindowState() : 0;
  // States outside 0 to 2, the range setWindowState accepts, are reported as 0.
  return state <= 2 ? state : 0;
}

// Reaches the views below the root, not the root itself, and does not stop at the first one that
// handles the event. The result says whether at least one did.
bool UIViewManager::broadcastSystemEvent(const UIInputEvent& record) {
  int handled = 0;
  if (rootView_) {
    walkTree(rootView_.get(), [&](UIView* view) {
      if (view->handleSystemEvent(&record)) ++handled;
    });
  }
  if (record.type == UET_InputDeviceChanged) touchMode_ = record.inputDevice.flags != 0;
  if (record.type == UET_WindowGoingAway && helpOverlay_) helpOverlay_->hide();
  return handled > 0;
}

// With a modal open, dispatchEvent offers events to this view before the other layers. A null view
// clears it.
void UIViewManager::setTopView(std::shared_ptr<UIView>& view) {
  topView_ = view;
  if (topView_) topView_->bringToFront();
}
