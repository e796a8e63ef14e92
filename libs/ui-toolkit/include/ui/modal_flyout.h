#pragma once

#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/ui_rect.h"

class UIFlyout;

// Presents a flyout modally, without a backdrop, at an anchor rectangle; a cancellation by the
// user dismisses the controller. Must be owned by a std::shared_ptr. Main thread only.
class UIModalFlyout : public UIViewController {
 public:
  explicit UIModalFlyout(std::shared_ptr<UIFlyout> flyout);
  ~UIModalFlyout() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;

  // anchor in window coordinates.
  void present(const UIRect& anchor);
  bool isPresented() const { return presented_; }
  bool wasDismissedWithoutChoice() const { return dismissedWithoutChoice_; }
  const std::shared_ptr<UIFlyout>& getFlyout() const { return flyout_; }

  // Before the controller dismisses itself on the user's request.
  utils::Callback<void(UIModalFlyout*)> willDismissCallback_;

 private:
  std::shared_ptr<UIFlyout> flyout_;
  UIRect anchorRect_;
  bool presented_ = false;
  bool dismissedWithoutChoice_ = false;
};
