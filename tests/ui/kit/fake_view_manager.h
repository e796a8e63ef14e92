#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/i_ui_view_manager.h"

namespace uitest {

// A view manager that keeps the first responder and the layers, has a run loop of its own, logs
// resign, modal and drag requests, and answers the window's questions with settable values.
// With a modal layer set, a presentation loads the controller's view into it and steps the
// controller to did-appear; a dismissal steps it back to did-disappear and takes the view out.
// Registers itself as the process-wide instance for its lifetime. Main thread; owned by the test.
class FakeViewManager : public IUIViewManager {
 public:
  struct ModalRequest {
    std::shared_ptr<UIViewController> controller;  // empty for a dismissal
    UIViewController* presenting;
    uint32_t mode;  // the presentation mode, or the dismissal's mode
    AnyData* data;
  };

  FakeViewManager();
  ~FakeViewManager() override;

  UIGraphicsContext* getGraphicsContext() override { return graphicsContext; }
  bool becomeFirstResponder(std::shared_ptr<UIView>& view) override;
  // Records the popup shown and its owner; hiding clears them when that popup is the one shown.
  bool showFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>& content,
                               std::shared_ptr<UIView>& owner) override {
    shownPopup = content;
    popupOwner = owner;
    ++popupShows;
    return true;
  }
  bool hideFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>& content) override {
    if (!shownPopup || shownPopup != content) return false;
    shownPopup.reset();
    popupOwner.reset();
    return true;
  }
  void resignFirstResponder(std::shared_ptr<UIView>& view) override;
  bool isFirstResponder(UIView* view) override;
  UIView* getFirstResponder() override { return firstResponder_.lock().get(); }
  UIPoint clientToScreen(UIPoint point) override { return point; }
  // Draws the view through a recording draw context into a render target and makes the bitmap
  // of the graphics context's render-target size (empty while that is unset); logs the flags and
  // the number of draw calls.
  void createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) override;
  float getWindowScale() override { return windowScale; }
  std::shared_ptr<UIView> getRootView() override { return rootView; }
  std::shared_ptr<UIView> getContentLayer() override { return contentLayer; }
  UINavigationController* getRootNavigationController() override { return rootController.get(); }
  UIWindow* getWindow() override { return nullptr; }
  bool setWindowState(uint32_t state) override;
  uint32_t getWindowState() override { return windowState_; }
  UINotificationCenter* getNotificationCenter() override { return notificationCenter; }
  void showHelpOverlay(std::shared_ptr<UIView>& view) override { helpRequests.push_back(view); }
  void hideHelpOverlay() override {}
  UIRunLoop* getRunLoop() override { return &runLoop; }
  void presentModal(std::shared_ptr<UIViewController>& controller, UIViewController* presenting, UIModalMode mode,
                    AnyData* data) override;
  bool dismissModal(uint32_t mode) override;
  bool hasModal() override { return !modals_.empty(); }
  bool isTopModal(UIViewController* controller) override;
  void dismissAllModals() override;
  bool beginDragAndDrop(std::shared_ptr<UIDragAndDropData>& data, const UIInputEvent* pointerRecord) override;
  void endDragAndDrop(bool animateBack) override;
  uint32_t getPointerMode() override { return pointerMode; }

  UIGraphicsContext* graphicsContext = nullptr;
  std::shared_ptr<UIView> rootView;
  std::shared_ptr<UIView> contentLayer;
  std::shared_ptr<UIView> modalLayer;  // presented views go here when set
  std::shared_ptr<UINavigationController> rootController;
  UINotificationCenter* notificationCenter = nullptr;
  std::vector<std::shared_ptr<UIView>> helpRequests;  // the view of each showHelpOverlay
  std::vector<const UIView*> resigned;
  UIRunLoop runLoop;
  float windowScale = 1.0f;
  uint32_t pointerMode = PM_Mouse;
  std::vector<ModalRequest> modalRequests;  // presentations and dismissals in order
  std::vector<std::shared_ptr<UIDragAndDropData>> dragRequests;
  bool acceptDragAndDrop = true;  // beginDragAndDrop's answer for a record with data
  std::vector<uint32_t> screenshotFlags;
  std::vector<size_t> screenshotDraws;
  std::vector<bool> dragEnds;  // the animateBack argument of each endDragAndDrop
  std::shared_ptr<IFirstResponderPopupView> shownPopup;
  std::shared_ptr<UIView> popupOwner;
  int popupShows = 0;

 private:
  std::weak_ptr<UIView> firstResponder_;
  std::vector<std::shared_ptr<UIViewController>> modals_;
  uint32_t windowState_ = 0;
};

}  // namespace uitest
