#pragma once

#include <cstdint>
#include <memory>

#include "foundation/platform/wall_clock.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"
#include "ui/core/view/ui_view.h"
#include "ui/popover_delegate.h"

class UIButton;
class UISlider;
class UISwitch;
struct UINativeTextLayout;

// Told every change of the picked date and time. Not owned by the picker.
class IUIDatePickerDelegate {
 public:
  virtual ~IUIDatePickerDelegate() = default;
  virtual void dateTimeChanged(const SYSTEMTIME* dateTime) = 0;
};

// A month calendar with hour and minute sliders (and an AM/PM switch in 12-hour locales), shown
// in a popover. Every change is reported at once; OK closes the popover as accepted, while Cancel
// and every other way of closing it report once more the date and time the owner set. Main
// thread only; made with std::make_shared.
class UIDatePicker : public UIView, public IUIPopoverDelegate {
 public:
  static constexpr uint32_t kRows = 6;
  static constexpr uint32_t kColumns = 7;

  UIDatePicker(const UIPoint& origin, const UISize& size);
  ~UIDatePicker() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  void onHierarchyChanged(int change, UIView* view) override;
  void releaseResources() override;
  void arrowColorAt(const UIPoint& point, UIColor* colour) override;

  void setDelegate(IUIDatePickerDelegate* delegate) { delegate_ = delegate; }
  // The picked value and the one Cancel restores; the shown month stays.
  void setDateTime(const SYSTEMTIME& dateTime);
  // Unchanged when the first day of the month cannot be converted.
  void showMonth(uint16_t month, int32_t year);
  void applyLocale(bool refresh);
  // 28 to 31 by the Gregorian rules.
  static uint32_t daysInMonth(uint32_t month, int32_t year);

  const SYSTEMTIME& getSelected() const { return selected_; }
  const SYSTEMTIME& getShownMonth() const { return shownMonth_; }
  uint8_t getDayAt(uint32_t row, uint32_t column) const { return grid_[row][column]; }
  uint8_t getFirstColumn() const { return firstColumn_; }
  uint32_t getDaysInShownMonth() const { return daysInMonth_; }
  uint8_t getHoverDay() const { return hoverDay_; }
  const UIRect& getGridRect() const { return gridRect_; }
  const UISize& getCellSize() const { return cellSize_; }
  const std::shared_ptr<UISlider>& getHourSlider() const { return hourSlider_; }
  const std::shared_ptr<UISlider>& getMinuteSlider() const { return minuteSlider_; }
  const std::shared_ptr<UISwitch>& getAmPmSwitch() const { return ampmSwitch_; }
  const std::shared_ptr<UIButton>& getCancelButton() const { return cancelButton_; }
  const std::shared_ptr<UIButton>& getOkButton() const { return okButton_; }
  const std::shared_ptr<UIButton>& getMonthButton(bool next) const { return next ? nextButton_ : previousButton_; }

 private:
  void hitDay(const UIPoint& point, bool select);
  void report(const SYSTEMTIME& value);
  void releaseTextLayouts();
  void buildTextLayouts();
  void dayMarker(UIRect* out, uint8_t day) const;
  bool showsMonthOf(const SYSTEMTIME& t) const;
  void showHour(uint16_t hour);
  uint16_t sliderHour() const;

  SYSTEMTIME now_{};
  SYSTEMTIME shownMonth_{};
  SYSTEMTIME selected_{};  // year 0: nothing picked
  SYSTEMTIME initial_{};
  uint8_t hoverDay_ = 0;
  bool tracking_ = false;
  UIRect headerRect_, weekdayRect_, gridRect_, timeRect_;
  UISize cellSize_;
  UIColor selectionColor_;
  struct DayCell {
    uint8_t column = 0xFF;
    uint8_t row = 0xFF;
  };
  DayCell dayCells_[31];
  uint8_t grid_[kRows][kColumns] = {};
  UINativeTextLayout* dayLayouts_[31] = {};
  UINativeTextLayout* weekdayLayouts_[7] = {};  // Monday first
  UINativeTextLayout* hoursLabelLayout_ = nullptr;
  UINativeTextLayout* minutesLabelLayout_ = nullptr;
  uint8_t firstDayOfWeek_ = 0;  // 0 Monday ... 6 Sunday
  uint8_t firstColumn_ = 0;
  uint8_t shownMonthNumber_ = 0;
  uint32_t daysInMonth_ = 0;
  bool use24Hour_ = true;
  uint32_t hourOffset_ = 0;
  bool relayoutRequested_ = false;
  std::shared_ptr<UISwitch> ampmSwitch_;
  std::shared_ptr<UISlider> hourSlider_;
  std::shared_ptr<UISlider> minuteSlider_;
  std::shared_ptr<UIButton> cancelButton_;
  std::shared_ptr<UIButton> okButton_;
  std::shared_ptr<UIButton> previousButton_;
  std::shared_ptr<UIButton> nextButton_;
  IUIDatePickerDelegate* delegate_ = nullptr;  // not owned
  // Closing without OK reports initial_ once: Cancel reports it itself, a tap outside or Escape
  // when the picker leaves the window.
  bool accepted_ = false;
  bool restored_ = false;
};
