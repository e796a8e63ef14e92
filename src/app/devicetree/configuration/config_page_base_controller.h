#pragma once

#include <memory>

#include "ui/core/controller/ui_view_controller.h"

class IConfigPageHost;
class UIFormLayouter;
class UIScrollView;

// The base of the configuration pages built as forms: a root view of 450 by 550 holding one
// form, which each page fills in buildForm. Main thread only.
class ConfigPageBaseController : public UIViewController {
 public:
  static constexpr float kWidth = 450.0f;
  static constexpr float kHeight = 550.0f;
  static constexpr int32_t kBackgroundColor = 6;
  static constexpr float kFormInsets[4] = {20.0f, 10.0f, 20.0f, 10.0f};
  static constexpr float kLabelFraction = 0.382f;

  explicit ConfigPageBaseController(IConfigPageHost* host) : host_(host) {}

  void loadView(std::shared_ptr<UIView>* out) override;
  virtual void buildForm(UIFormLayouter& form) = 0;

  IConfigPageHost* host() const { return host_; }
  // The form's scroll view while the view is loaded.
  UIScrollView* formView() const { return form_.get(); }

 protected:
  IConfigPageHost* host_;

 private:
  std::shared_ptr<UIScrollView> form_;
};
