#pragma once

#include <memory>

class UIGraphicsContext;
class UIView;

// The view manager as the view tree sees it: the first responder and the layers. Main thread
// only; reached through UIViewManager::instance.
class IUIViewManager {
 public:
  virtual ~IUIViewManager() = default;
  virtual UIGraphicsContext* getGraphicsContext() = 0;
  virtual bool becomeFirstResponder(std::shared_ptr<UIView>& view) = 0;
  // view may be empty.
  virtual void resignFirstResponder(std::shared_ptr<UIView>& view) = 0;
  virtual bool isFirstResponder(UIView* view) = 0;
  virtual UIView* getFirstResponder() = 0;
  virtual std::shared_ptr<UIView> getRootView() = 0;
  virtual std::shared_ptr<UIView> getContentLayer() = 0;
};
