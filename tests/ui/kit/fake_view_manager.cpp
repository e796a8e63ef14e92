/*
 * Keeps a weakly held first responder and a stack of modal controllers, and draws screenshots
 * through a temporary recording context. Resign, modal, drag and screenshot calls are logged
 * before they are judged, so refused ones show up too. Screenshots need graphicsContext, and modal
 * views are loaded and attached just when modalLayer is set.
 */
#include "kit/fake_view_manager.h"

#include "kit/recording_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"

#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace uitest {

FakeViewManager::FakeViewManager() : rootController(std::make_shared<UINavigationController>(2)) {
  UIViewManager::setInstance(this);
}

// Clears the instance rather than restoring an earlier one, so the lifetimes of two of these
// should not overlap.
FakeViewManager::~FakeViewManager() { UIViewManager::setInstance(nullptr); }

bool FakeViewManager::becomeFirstResponder(std::shared_ptr<UIView>& view) {
  std::shared_ptr<UIView> previous = firstResponder_.lock();
  // Set before the callback, so a view asking for the first responder from within it already gets
  // itself. The view must not be null.
  firstResponder_ = view;
  return view->didBecomeFirstResponder(previous);
}

void FakeViewManager::resignFirstResponder(std::shared_ptr<UIView>& view) {
  // The logged pointer does not keep the view alive; use it for comparison.
  resigned.push_back(view.get());
  if (view && firstResponder_.lock() == view) firstResponder_.reset();
}

// Without the null test, a null view would match when there is no first responder.
bool FakeViewManager::isFirstResponder(UIView* view) { return view && firstResponder_.lock().get() == view; }

void FakeViewManager::createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view,
                                       uint32_t flags) {
  screenshotFlags.push_back(flags);
  out.reset();
  if (!view || !graphicsContext) {
    // A zero is logged so that screenshotDraws stays index for index with screenshotFlags.
    screenshotDraws.push_back(0);
    return;
  }
  RecordingDrawContext ctx(graphicsContext->getTextContext(), graphicsContext);
  const uint32_t pixels[2] = {1, 1};
  ctx.prepareFrame(0.0f, pixels, windowScale);
  UINativeRenderTarget* target = ctx.createBitmapRenderTarget(*view->getSize());
  ctx.beginDrawToBitmapRenderTarget(target, nullptr);
  const UIPoint origin = *view->getPosition();
  view->display(&ctx, &origin);
  ctx.endDrawToBitmapRenderTarget();
  screenshotDraws.push_back(ctx.drawCount());
  if (UINativeBitmap* handle = graphicsContext->createBitmapFromRenderTarget(target)) {
    graphicsContext->makeBitmap(out, handle);
  }
  // Released last, since the bitmap is made from the target.
  ctx.releaseRenderTarget(target);
}

bool FakeViewManager::setWindowState(uint32_t state) {
  if (state > 2) return false;
  windowState_ = state;
  return true;
}

void FakeViewManager::presentModal(std::shared_ptr<UIViewController>& controller, UIViewController* presenting,
                                   UIModalMode mode, AnyData* data) {
  modalRequests.push_back({controller, presenting, mode, data});
  // Pushed even without a layer or controller, so hasModal and a later dismissal still count it.
  modals_.push_back(controller);
  if (!modalLayer || !controller) return;
  std::shared_ptr<UIView> view;
  controller->getView(&view);
  // The view joins the layer before the controller is told that it will appear.
  modalLayer->addSubview(view);
  controller->setAppearanceState(UIViewController::AS_WillAppear, presenting, data);
  controller->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
}

bool FakeViewManager::dismissModal(uint32_t mode) {
  modalRequests.push_back({nullptr, nullptr, mode, nullptr});
  if (modals_.empty()) return false;
  std::shared_ptr<UIViewController> top = modals_.back();
  // Popped before the callbacks, so isTopModal already answers for the controller below; the local
  // copy keeps this one alive until the end.
  modals_.pop_back();
  if (modalLayer && top && top->isViewLoaded()) {
    top->setAppearanceState(UIViewController::AS_WillDisappear, nullptr, nullptr);
    top->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
    std::shared_ptr<UIView> view;
    top->getView(&view);
    view->removeFromParent(false);
  }
  return true;
}

bool FakeViewManager::isTopModal(UIViewController* controller) {
  return controller && !modals_.empty() && modals_.back().get() == controller;
}

// Works from the top down and logs one request of mode 0 per modal. A controller presented by a
// callback meanwhile is dismissed as well.
void FakeViewManager::dismissAllModals() {
  while (!modals_.empty()) dismissModal(0);
}

bool FakeViewManager::beginDragAndDrop(std::shared_ptr<UIDragAndDropData>& data, const UIInputEvent*) {
  dragRequests.push_back(data);
  return data != nullptr && acceptDragAndDrop;
}

void FakeViewManager::endDragAndDrop(bool animateBack) { dragEnds.push_back(animateBack); }

}  // namespace uitest
