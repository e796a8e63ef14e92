#pragma once

#include <memory>
#include <vector>

#include "ui/core/view/i_ui_view_manager.h"

namespace uitest {

// A view manager that only keeps the first responder and the layers, and logs the resign
// requests. Registers itself as the process-wide instance for its lifetime. Main thread; owned
// by the test.
class FakeViewManager : public IUIViewManager {
 public:
  FakeViewManager();
  ~FakeViewManager() override;

  UIGraphicsContext* getGraphicsContext() override { return graphicsContext; }
  bool becomeFirstResponder(std::shared_ptr<UIView>& view) override;
  void resignFirstResponder(std::shared_ptr<UIView>& view) override;
  bool isFirstResponder(UIView* view) override;
  UIView* getFirstResponder() override { return firstResponder_.lock().get(); }
  std::shared_ptr<UIView> getRootView() override { return rootView; }
  std::shared_ptr<UIView> getContentLayer() override { return contentLayer; }

  UIGraphicsContext* graphicsContext = nullptr;
  std::shared_ptr<UIView> rootView;
  std::shared_ptr<UIView> contentLayer;
  std::vector<const UIView*> resigned;

 private:
  std::weak_ptr<UIView> firstResponder_;
};

}  // namespace uitest
