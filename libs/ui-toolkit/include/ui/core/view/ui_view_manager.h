#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/core/event/ui_input_event.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_modal_entry.h"

class UIFirstResponderPopupView;
class UIHelpOverlay;
class UIToolTip;
struct UIEvent;

// Owns the layers of the window's view tree and turns every input event of the window into calls
// on views: the first responder, the hover view, the modal stack, drag and drop, the
// first-responder popup, Tab focus and the shift for an on-screen keyboard. One per process, made
// and owned by the window, which registers it as the process-wide instance. Main thread only.
class UIViewManager : public IUIViewManager {
 public:
  // Stored by the view manager when it is made (null when it goes).
  static void setInstance(IUIViewManager* manager);
  // Null before a view manager exists.
  static IUIViewManager* instance();

  // Builds the layers under rootView and becomes the process-wide instance.
  explicit UIViewManager(std::shared_ptr<UIView> rootView);
  ~UIViewManager() override;
  UIViewManager(const UIViewManager&) = delete;
  UIViewManager& operator=(const UIViewManager&) = delete;

  // Once the window has its graphics and run loop: the root navigation controller and the
  // notification center's views.
  void initialize(UIGraphicsContext* graphicsContext, UIRunLoop* runLoop, UIWindow* window);
  void shutdown();

  UIGraphicsContext* getGraphicsContext() override { return graphicsContext_; }
  bool becomeFirstResponder(std::shared_ptr<UIView>& view) override;
  bool showFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>& content,
                               std::shared_ptr<UIView>& owner) override;
  bool hideFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>& content) override;
  void resignFirstResponder(std::shared_ptr<UIView>& view) override;
  bool isFirstResponder(UIView* view) override;
  UIView* getFirstResponder() override;
  UIPoint clientToScreen(UIPoint point) override;
  void createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) override;
  float getWindowScale() override;
  std::shared_ptr<UIView> getRootView() override { return rootView_; }
  std::shared_ptr<UIView> getContentLayer() override { return contentLayer_; }
  // The concrete controller for callers that hold the view manager itself.
  UINavigationController* getRootNavigationController() override { return rootNavigationController_.get(); }
  UIWindow* getWindow() override { return window_; }
  bool setWindowState(uint32_t state) override;
  uint32_t getWindowState() override;
  UINotificationCenter* getNotificationCenter() override { return notificationCenter_.get(); }
  void showHelpOverlay(std::shared_ptr<UIView>& view) override;
  void hideHelpOverlay() override;
  UIRunLoop* getRunLoop() override { return runLoop_; }
  void presentModal(std::shared_ptr<UIViewController>& controller, UIViewController* presenting, UIModalMode mode,
                    AnyData* data) override;
  bool dismissModal(uint32_t mode) override;
  bool hasModal() override { return !modalStack_.empty(); }
  bool isTopModal(UIViewController* controller) override;
  void dismissAllModals() override;
  bool beginDragAndDrop(std::shared_ptr<UIDragAndDropData>& data, const UIInputEvent* pointerRecord) override;
  void endDragAndDrop(bool animateBack) override;
  uint32_t getPointerMode() override { return touchMode_ ? PM_Touch : PM_Mouse; }

  // Routes one input event of the window and writes the result into the raw record's handled
  // byte (except for the window's pointer-left and pointer-entered events); true when consumed.
  bool dispatchEvent(UIEvent& event);
  // The first responder (or the top modal's view, or the content layer) and its ancestors.
  bool dispatchToResponderChain(UIEvent& event);
  // pointerRecord is the pointer form that chose the view, or null.
  bool makeFirstResponder(std::shared_ptr<UIView>& view, const UIInputEvent* pointerRecord);
  // Hands a system event to every view of the tree; true when one handled it.
  bool broadcastSystemEvent(const UIInputEvent& record);
  void setTopView(std::shared_ptr<UIView>& view);
  // The top modal controller's view, or the content layer without a modal.
  std::shared_ptr<UIView> findModalTopView();
  void setHelpText(const char16_t* text);
  // False while the help overlay is shown.
  bool showToolTip(const UIPoint& windowPoint);
  void hideToolTip();
  // Takes every event while a drag-and-drop session runs; true whenever a session exists.
  bool dispatchDragAndDrop(UIEvent& event);
  // Tab and the unhandled-key Tab: the responder chain, then reading order.
  bool handleTabKey(const UIInputEvent& pointerForm);
  // Shifts the content and modal layers so that the first responder stays above the keyboard
  // (rect in window coordinates); shown false returns them to rest.
  void adjustForKeyboard(bool shown, const UIRect* keyboardRect);

  const std::shared_ptr<UIView>& getModalLayer() const { return modalLayer_; }
  const std::shared_ptr<UIView>& getOverlayLayer() const { return overlayLayer_; }
  const std::shared_ptr<UIFirstResponderPopupView>& getFirstResponderPopup() const { return firstResponderPopup_; }

 private:
  // The finishing steps of a dismissal.
  void finishDismissal(const std::shared_ptr<UIView>& view, UIModalEntry& entry);
  void restoreFocus(const UIModalEntry& entry);
  void sendDragAndDropEvent(UIView* view, uint32_t phase, const UIPoint& position, int* answer,
                            std::shared_ptr<UIView>* handlingView);

  std::shared_ptr<UIView> topView_;
  std::shared_ptr<UIView> rootView_;
  std::shared_ptr<UIView> contentLayer_;
  std::shared_ptr<UIView> modalLayer_;
  std::shared_ptr<UINotificationCenter> notificationCenter_;
  std::shared_ptr<UIView> overlayLayer_;
  std::shared_ptr<UIHelpOverlay> helpOverlay_;
  std::shared_ptr<UIToolTip> toolTip_;
  std::shared_ptr<UIFirstResponderPopupView> firstResponderPopup_;
  std::weak_ptr<UIView> firstResponder_;
  std::weak_ptr<UIView> hoverView_;
  bool resignOnPointerUp_ = true;
  UIGraphicsContext* graphicsContext_ = nullptr;
  UIWindow* window_ = nullptr;
  UIRunLoop* runLoop_ = nullptr;
  std::shared_ptr<UINavigationController> rootNavigationController_;
  std::vector<UIModalEntry> modalStack_;
  std::shared_ptr<UIDragAndDropData> dragSession_;
  std::shared_ptr<UIView> dropTarget_;
  UIInputEvent lastConsumedTouchEvent_;
  bool touchMode_ = false;
  UIRect keyboardRect_ = UIRect::none();
  bool keyboardShown_ = false;
  bool keyboardAdjustPending_ = false;
};
