/*
 * Stands in for a window's view manager with just enough state for views to be built, focused and
 * drawn. Root view and content layer are the same view, scale is 1, and client and screen
 * coordinates coincide. Requests for popups, modals, help or window states are turned down or
 * ignored, and the matching queries agree with that, so callers see a consistent picture.
 */
#pragma once

#include <memory>

#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/i_ui_view_manager.h"

// The gallery's view manager: the first responder, the root view, a run loop and the graphics
// context; everything else of a window answers "nothing". Registers itself as the process-wide
// instance. Main thread; owned by main.
class GalleryViewManager : public IUIViewManager {
 public:
  explicit GalleryViewManager(UIGraphicsContext* graphics);
  ~GalleryViewManager() override;

  UIGraphicsContext* getGraphicsContext() override { return graphics_; }
  bool becomeFirstResponder(std::shared_ptr<UIView>& view) override;
  bool showFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>&, std::shared_ptr<UIView>&) override {
    return false;
  }
  bool hideFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>&) override { return false; }
  void resignFirstResponder(std::shared_ptr<UIView>& view) override;
  // The null check matters: without it a null view would match when nothing has the focus.
  bool isFirstResponder(UIView* view) override { return view && firstResponder_.lock().get() == view; }
  // The shared_ptr from lock() ends with this statement, so the raw pointer is good only while
  // someone else owns the view.
  UIView* getFirstResponder() override { return firstResponder_.lock().get(); }
  UIPoint clientToScreen(UIPoint point) override { return point; }
  void createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>&, uint32_t) override { out.reset(); }
  float getWindowScale() override { return 1.0f; }
  // Null until setRootView() has been called with a view.
  std::shared_ptr<UIView> getRootView() override { return root_; }
  std::shared_ptr<UIView> getContentLayer() override { return root_; }
  UINavigationController* getRootNavigationController() override { return nullptr; }
  UIWindow* getWindow() override { return nullptr; }
  bool setWindowState(uint32_t) override { return false; }
  uint32_t getWindowState() override { return 0; }
  UINotificationCenter* getNotificationCenter() override { return nullptr; }
  void showHelpOverlay(std::shared_ptr<UIView>&) override {}
  void hideHelpOverlay() override {}
  UIRunLoop* getRunLoop() override { return &runLoop_; }
  void presentModal(std::shared_ptr<UIViewController>&, UIViewController*, UIModalMode, AnyData*) override {}
  bool dismissModal(uint32_t) override { return false; }
  bool hasModal() override { return false; }
  bool isTopModal(UIViewController*) override { return false; }
  void dismissAllModals() override {}
  // Shows the drag image over its source; it does not follow the pointer.
  bool beginDragAndDrop(std::shared_ptr<UIDragAndDropData>& data, const UIInputEvent* record) override;
  void endDragAndDrop(bool) override;
  uint32_t getPointerMode() override { return PM_Mouse; }

  void setRootView(std::shared_ptr<UIView> root) { root_ = std::move(root); }

 private:
  // Not owned: it is never deleted here and must stay valid while views can ask for it.
  UIGraphicsContext* graphics_;
  std::shared_ptr<UIView> root_;
  // Weak, so the focus does not keep a view alive; once the view is destroyed, there is simply no
  // first responder.
  std::weak_ptr<UIView> firstResponder_;
  UIRunLoop runLoop_;
  // Holds the data, and with it the drag image, until endDragAndDrop() takes the image off the
  // view tree.
  std::shared_ptr<UIDragAndDropData> dragSession_;
};
