#pragma once

#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"
#include "ui/toggle_button_group.h"

class UIToggleButton;

// Off / on as two toggle halves ("0" left, "1" right) of an exclusive group. Main thread only;
// made with std::make_shared.
class UISwitch : public UIView {
 public:
  utils::Callback<void(UISwitch*)> onChange;

  UISwitch(const UIPoint& origin, const UISize& size);
  ~UISwitch() override;

  void layoutSubviews(const UILayoutChange& change) override;

  bool isOn() const;
  void setOn(bool on, bool notify);
  void setTitle(const char16_t* text, bool right);
  const std::shared_ptr<UIToggleButton>& getHalf(bool right) const { return right ? right_ : left_; }

 private:
  std::shared_ptr<UIToggleButton> left_;
  std::shared_ptr<UIToggleButton> right_;
  UIToggleButtonGroup group_;
};
