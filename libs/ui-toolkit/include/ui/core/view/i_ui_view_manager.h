#pragma once

#include <cstdint>
#include <memory>

// Complete, so that the root navigation controller converts to its view controller base.
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/ui_point.h"
#include "ui/core/view/ui_modal_mode.h"

class AnyData;
class IFirstResponderPopupView;
class UIBitmap;
class UIGraphicsContext;
class UINotificationCenter;
class UIRunLoop;
class UIView;
class UIViewController;
class UIWindow;
struct UIDragAndDropData;
struct UIInputEvent;

// The view manager as views, controllers and recognizers see it: the first responder, the
// layers, the window, the run loop, modal presentation and drag and drop. Main thread only;
// reached through UIViewManager::instance.
class IUIViewManager {
 public:
  enum : uint32_t { PM_Mouse = 1, PM_Touch = 3 };

  virtual ~IUIViewManager() = default;
  virtual UIGraphicsContext* getGraphicsContext() = 0;
  virtual bool becomeFirstResponder(std::shared_ptr<UIView>& view) = 0;
  virtual bool showFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>& content,
                                       std::shared_ptr<UIView>& owner) = 0;
  virtual bool hideFirstResponderPopup(std::shared_ptr<IFirstResponderPopupView>& content) = 0;
  // view may be empty.
  virtual void resignFirstResponder(std::shared_ptr<UIView>& view) = 0;
  virtual bool isFirstResponder(UIView* view) = 0;
  virtual UIView* getFirstResponder() = 0;
  virtual UIPoint clientToScreen(UIPoint point) = 0;
  // view may be empty (the root view).
  virtual void createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) = 0;
  virtual float getWindowScale() = 0;
  virtual std::shared_ptr<UIView> getRootView() = 0;
  virtual std::shared_ptr<UIView> getContentLayer() = 0;
  virtual UINavigationController* getRootNavigationController() = 0;
  virtual UIWindow* getWindow() = 0;
  // States 0 to 2; any other returns false.
  virtual bool setWindowState(uint32_t state) = 0;
  virtual uint32_t getWindowState() = 0;
  virtual UINotificationCenter* getNotificationCenter() = 0;
  // view may be empty.
  virtual void showHelpOverlay(std::shared_ptr<UIView>& view) = 0;
  virtual void hideHelpOverlay() = 0;
  virtual UIRunLoop* getRunLoop() = 0;
  virtual void presentModal(std::shared_ptr<UIViewController>& controller, UIViewController* presenting,
                            UIModalMode mode, AnyData* data) = 0;
  // mode 1 animated, any other value at once.
  virtual bool dismissModal(uint32_t mode) = 0;
  virtual bool hasModal() = 0;
  virtual bool isTopModal(UIViewController* controller) = 0;
  virtual void dismissAllModals() = 0;
  virtual bool beginDragAndDrop(std::shared_ptr<UIDragAndDropData>& data, const UIInputEvent* pointerRecord) = 0;
  virtual void endDragAndDrop(bool animateBack) = 0;
  // PM_Touch while the pointer is a touch, else PM_Mouse.
  virtual uint32_t getPointerMode() = 0;
};
