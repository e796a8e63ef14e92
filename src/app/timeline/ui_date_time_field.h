#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/button.h"
#include "ui/date_picker.h"

class UIPopoverController;
class UITextLayout;

namespace app {

// A button that shows a time as a date text and a time text, by default with a small analog
// clock between them, and opens a date picker in a popover when pressed. Times are 90 kHz ticks
// since 2000; the texts change only when the second does. Main thread only; held by a shared
// pointer.
class UIDateTimeField : public UIButton, public IUIDatePickerDelegate {
 public:
  static constexpr uint32_t TEXT_CAPACITY = 128;
  static constexpr float CLOCK_RADIUS = 6.0f;
  static constexpr UIColor CLOCK_GREY{0.502f, 0.510f, 0.522f, 1.0f};

  // false vetoes the picked time.
  utils::Callback<bool(UIDateTimeField* field, const uint64_t* time)> timeChanged;
  utils::Callback<void(const uint64_t* time)> pickerClosed;

  UIDateTimeField(UIPoint origin, UISize size, bool noClock);
  ~UIDateTimeField() override;

  void onDraw(UIDrawContext* ctx) override;
  virtual void updateTextLayouts(UIGraphicsContext* graphics, const UISize& size);
  void dateTimeChanged(const SYSTEMTIME* dateTime) override;

  void setTime(const uint64_t* time);
  void setTimeSeconds(const uint32_t* seconds);
  const uint64_t* time() const { return &time_; }
  void setTextVisible(bool visible);
  bool isTextVisible() const { return textVisible_ != 0; }
  bool isPickerOpen() const;
  void showDatePicker();

  const char16_t* dateText() const { return dateDisplay_; }
  const char16_t* timeText() const { return timeDisplay_; }
  // Unit vectors (cos, sin) of the hands.
  const float* minuteHand() const { return minuteHand_; }
  const float* hourHand() const { return hourHand_; }
  float dateX() const { return dateX_; }
  float timeX() const { return timeX_; }
  float clockX() const { return clockX_; }
  const std::shared_ptr<UIDatePicker>& picker() const { return picker_; }
  const std::shared_ptr<UIPopoverController>& popover() const { return popover_; }

 private:
  void closePicker();

  uint8_t noClock_;
  uint64_t time_ = 0;
  uint64_t second_ = ~uint64_t{0};
  uint8_t textVisible_ = 1;
  char16_t dateText_[TEXT_CAPACITY] = {};
  char16_t timeText_[TEXT_CAPACITY] = {};
  char16_t dateDisplay_[2 * TEXT_CAPACITY + 1] = {};
  char16_t timeDisplay_[2 * TEXT_CAPACITY + 1] = {};
  float dateX_ = 0;
  float timeX_ = 0;
  float clockX_ = 0;
  bool layoutsDirty_ = true;
  std::shared_ptr<UITextLayout> textLayout_;
  std::shared_ptr<UITextLayout> textLayoutTime_;
  const char16_t* datePattern_;
  const char16_t* timePattern_;
  std::shared_ptr<UIDatePicker> picker_;
  std::shared_ptr<UIPopoverController> popover_;
  float minuteHand_[2] = {0, -1};
  float hourHand_[2] = {0, -1};
};

}  // namespace app
