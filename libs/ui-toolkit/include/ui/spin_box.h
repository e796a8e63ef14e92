#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/view/ui_view.h"

class UIButton;
class UILabel;

// An integer from 0 to 1000 edited with an up and a down button and the wheel, shown in a label
// with an optional unit. Holding a button repeats the step from the run loop. Main thread only;
// made with std::make_shared.
class UISpinBox : public UIView, public IUIRunLoopItem {
 public:
  enum : uint32_t { SS_Compact = 0, SS_Tall = 1, SS_Narrow = 2 };
  static constexpr int32_t kMinimum = 0;
  static constexpr int32_t kMaximum = 1000;

  // Called after a user step.
  utils::Callback<void(UISpinBox* sender, int32_t value)> onValueChanged;

  // In the compact and tall styles a null unit counts as empty; the narrow style has no unit.
  UISpinBox(UIPoint origin, UISize size, uint32_t style, const char16_t* unit);
  ~UISpinBox() override;

  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  void getContentBounds(UIRect* out) const override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

  // Shows the value without reporting it.
  void setValue(int32_t value);
  void setStep(int8_t step) { step_ = step; }
  int32_t getValue() const { return value_; }
  const std::shared_ptr<UILabel>& getValueLabel() const { return valueLabel_; }
  const std::shared_ptr<UILabel>& getUnitLabel() const { return unitLabel_; }
  const std::shared_ptr<UIButton>& getUpButton() const { return upButton_; }
  const std::shared_ptr<UIButton>& getDownButton() const { return downButton_; }

 private:
  // Steps within the range; reports only a change.
  void stepBy(bool up);
  void showValue();
  void startHolding(bool up);

  int32_t value_ = 0;
  int32_t minimum_ = kMinimum;
  int32_t maximum_ = kMaximum;
  int8_t step_ = 1;
  std::shared_ptr<UILabel> valueLabel_;
  std::shared_ptr<UILabel> unitLabel_;  // null in the narrow style
  std::shared_ptr<UIButton> upButton_;
  std::shared_ptr<UIButton> downButton_;
  uint32_t style_;
  bool upHeld_ = false;
  bool downHeld_ = false;
  uint32_t repeatElapsed_ = 0;
  uint32_t repeatInterval_ = 50;
  bool repeatWaiting_ = true;  // the initial delay has not passed
};
