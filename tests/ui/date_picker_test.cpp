/*
 * Tests a date and time picker: its month grid, the hour and minute sliders, and the way it
 * reports to a delegate. The fixture is the delegate itself and collects each reported time, so a
 * test can tell changes by the user from values set by the program. Pointer events are aimed at
 * the middle of grid cells, found by asking the picker where a day stands. A second fixture puts
 * the picker into a popover to check what accepting and cancelling report. Locale and clock are
 * process-wide and have to be set before a picker is made.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/platform/date_locale.h"
#include "overlay_scene.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/date_picker.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/popover_style.h"
#include "ui/slider.h"
#include "ui/switch.h"

namespace {

// The locale and clock setting of the process, put back after each test.
struct LocaleGuard {
  // The initialisers read the settings when the guard is constructed, which is before a test body
  // can change them.
  uint32_t index = sys::dateLocaleIndex();
  bool hours24 = sys::uses24HourClock();
  ~LocaleGuard() {
    sys::setDateLocaleIndex(index);
    sys::setUses24HourClock(hours24);
  }
};

struct DatePickerTest : uitest::OverlayScene, IUIDatePickerDelegate {
  // Declared before the picker, so the settings are put back after the picker has been destroyed.
  LocaleGuard guard;
  std::vector<SYSTEMTIME> reports;
  std::shared_ptr<UIDatePicker> picker;

  // The time is copied, so the reports stay valid after the call returns.
  void dateTimeChanged(const SYSTEMTIME* t) override { reports.push_back(*t); }
  ~DatePickerTest() override { drop(); }

  // Text layouts go back while the kit's text context is there.
  void drop() {
    // Tests that need no picker end here too, and so does the first make() of a test.
    if (!picker) return;
    // The picker refers to the fixture as its delegate; it is detached first, so that taking the
    // picker down cannot add a report.
    picker->setDelegate(nullptr);
    picker->removeFromParent(true);
    picker->releaseResources();
  }

  // A 350 x 500 picker at the window's origin, laid out, in the locale given.
  void make(uint32_t locale, bool hours24) {
    sys::setDateLocaleIndex(locale);
    sys::setUses24HourClock(hours24);
    // A test may call make() again to change the locale; the old picker leaves the window before
    // the new one takes its place.
    drop();
    picker = std::make_shared<UIDatePicker>(UIPoint{0, 0}, UISize{350, 500});
    picker->setDelegate(this);
    manager.contentLayer->addSubview(picker);
    layout();
  }
  // The middle of the grid cell in window coordinates.
  UIPoint cell(uint32_t row, uint32_t column) const {
    // The halves move the point from a cell's corner to its middle, which keeps rounding at the
    // cell borders from choosing a neighbour.
    const UIRect& g = picker->getGridRect();
    const UISize& c = picker->getCellSize();
    return {g.left + (column + 0.5f) * c.width, g.top + (row + 0.5f) * c.height};
  }
  UIPoint dayPoint(uint8_t day) const {
    for (uint32_t r = 0; r < UIDatePicker::kRows; ++r) {
      for (uint32_t c = 0; c < UIDatePicker::kColumns; ++c) {
        // Works on the page being shown, so showMonth() has to come first. Blank cells hold 0, so
        // days are looked up from 1.
        if (picker->getDayAt(r, c) == day) return cell(r, c);
      }
    }
    // A day that is not on the page gives a point outside the grid.
    return {-1, -1};
  }
  // Calls the button's handler directly. The event's position is just a filler, as the handler is
  // already that of the chosen button.
  static void click(const std::shared_ptr<UIButton>& button) {
    UIInputEvent raw = pointer(UET_PointerUp, 0, 0);
    const UIEvent e(raw);
    button->onClick(button.get(), e);
  }
};

TEST_F(DatePickerTest, DaysPerMonth) {
  struct Case {
    uint32_t month;
    int32_t year;
    uint32_t days;
  } cases[] = {{2, 2000, 29}, {2, 2024, 29}, {2, 1900, 28}, {2, 2023, 28}, {2, 2100, 28},
               {4, 2024, 30}, {11, 2024, 30}, {1, 2024, 31}, {12, 1999, 31}};
  for (const Case& c : cases) EXPECT_EQ(UIDatePicker::daysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST_F(DatePickerTest, TheFirstColumnFollowsTheFirstDayOfTheWeek) {
  // 1 September 2024 is a Sunday; 1 March 2026 too, with 31 days.
  make(2, true);  // Sunday first
  picker->showMonth(9, 2024);
  EXPECT_EQ(picker->getFirstColumn(), 0);
  EXPECT_EQ(picker->getDayAt(0, 0), 1);
  make(1, true);  // Monday first
  picker->showMonth(9, 2024);
  EXPECT_EQ(picker->getFirstColumn(), 6);
  EXPECT_EQ(picker->getDayAt(0, 6), 1);
  EXPECT_EQ(picker->getDayAt(0, 0), 0);
  picker->showMonth(3, 2026);
  EXPECT_EQ(picker->getDaysInShownMonth(), 31u);
  // With the first in column 6, day 31 is cell 6 + 30 = 36, and 36 = 5 * 7 + 1 gives row 5, column
  // 1.
  EXPECT_EQ(picker->getDayAt(5, 1), 31);  // the sixth row is needed
  picker->showMonth(2, 2000);
  EXPECT_EQ(picker->getDaysInShownMonth(), 29u);
  const SYSTEMTIME before = picker->getShownMonth();
  picker->showMonth(2, 1900);  // before the tick range: the page stays
  EXPECT_EQ(picker->getShownMonth().year, before.year);
}

TEST_F(DatePickerTest, TwelveHourClockShowsTwelveForMidnightAndNoon) {
  make(2, false);
  struct Case {
    uint16_t hour, minute;
    float slider;
    const char16_t* label;
    bool afternoon;
  } cases[] = {{0, 30, 0, u"12", false}, {12, 30, 0, u"12", true}, {13, 5, 1, u"1", true}, {11, 59, 11, u"11", false}};
  // The slider holds the hour modulo 12 and the switch holds the half of the day: 13:05 is 1 with
  // the switch on, 0:30 and 12:30 are both 0 and differ in the switch. Slider position 0 is
  // labelled 12.
  for (const Case& c : cases) {
    picker->setDateTime({2024, 5, 0, 10, c.hour, c.minute, 0, 0});
    EXPECT_EQ(picker->getHourSlider()->getValue(), c.slider) << c.hour;
    EXPECT_EQ(picker->getHourSlider()->getValueLabel()->getText(), c.label) << c.hour;
    EXPECT_EQ(picker->getAmPmSwitch()->isOn(), c.afternoon) << c.hour;
    EXPECT_EQ(picker->getMinuteSlider()->getValue(), c.minute);
  }
  EXPECT_FALSE(picker->getAmPmSwitch()->isHidden());
  EXPECT_EQ(picker->getHourSlider()->getMaximum(), 11.0f);
  EXPECT_TRUE(reports.empty());  // setting the value reports nothing
  make(1, true);
  EXPECT_TRUE(picker->getAmPmSwitch()->isHidden());
  picker->setDateTime({2024, 5, 0, 10, 0, 30, 0, 0});
  EXPECT_EQ(picker->getHourSlider()->getValueLabel()->getText(), u"0");
}

TEST_F(DatePickerTest, ThePressedDayIsTheOneUnderTheRelease) {
  make(1, true);
  // The day of the week is passed as 0 although 3 September 2024 is a Tuesday, and the seconds are
  // not zero. The report below must work out the weekday of the new date, keep hour and minute,
  // and clear the seconds.
  picker->setDateTime({2024, 9, 0, 3, 14, 20, 33, 400});
  picker->showMonth(9, 2024);
  UIPoint p = dayPoint(10);
  UIInputEvent e = pointer(UET_PointerDown, p.x, p.y);
  EXPECT_TRUE(picker->onPointerDown(&e));
  EXPECT_EQ(picker->getHoverDay(), 10);
  p = dayPoint(12);
  e = pointer(UET_PointerDrag, p.x, p.y);
  picker->onPointerDrag(&e);
  e = pointer(UET_PointerUp, p.x, p.y);
  picker->onPointerUp(&e);
  // Press and drag move just the hover mark; the release is what reports, and it reports once.
  ASSERT_EQ(reports.size(), 1u);
  const SYSTEMTIME& t = reports[0];
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 9);
  EXPECT_EQ(t.day, 12);
  EXPECT_EQ(t.dayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 20);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(picker->getHoverDay(), 0);
  // The grid's bottom-right corner counts as its last cell.
  const UIRect& g = picker->getGridRect();
  e = pointer(UET_PointerDown, g.right, g.bottom);
  picker->onPointerDown(&e);
  // September 2024 ends in row 5, column 0 with Monday first, so this last cell is blank and the
  // hover day is 0.
  EXPECT_EQ(picker->getHoverDay(), picker->getDayAt(5, 6) ? picker->getDayAt(5, 6) : 0);
}

TEST_F(DatePickerTest, TheMonthButtonsCrossTheYear) {
  make(1, true);
  picker->showMonth(1, 2025);
  click(picker->getMonthButton(false));
  EXPECT_EQ(picker->getShownMonth().month, 12);
  EXPECT_EQ(picker->getShownMonth().year, 2024);
  click(picker->getMonthButton(true));
  // December 2024 plus two months is February 2025, so the year is crossed in both directions.
  click(picker->getMonthButton(true));
  EXPECT_EQ(picker->getShownMonth().month, 2);
  EXPECT_EQ(picker->getShownMonth().year, 2025);
}

// The pointer rests on a day, then goes straight onto a month button (hover events are samples:
// none needs to fall between) and the page changes under the old hover.
TEST_F(DatePickerTest, ANewPageForgetsTheDayThatWasHovered) {
  make(1, true);
  picker->showMonth(1, 2025);
  // February has a 15th but no 31st, so one round leaves a day that would still exist and the
  // other a day that would not.
  for (const uint8_t day : {31, 15}) {
    SCOPED_TRACE(static_cast<int>(day));
    // The click at the end of the first round has moved on to February, so the page is set again.
    picker->showMonth(1, 2025);
    const UIPoint p = dayPoint(day);
    UIInputEvent e = pointer(UET_PointerHover, p.x, p.y);
    picker->onPointerHover(&e);
    ASSERT_EQ(picker->getHoverDay(), day);
    click(picker->getMonthButton(true));
    EXPECT_EQ(picker->getHoverDay(), 0) << "February would mark a day the pointer is not on";
  }
}

TEST_F(DatePickerTest, SliderChangesReportOnceADateIsPicked) {
  make(1, true);
  picker->getMinuteSlider()->setValue(40, false, true);
  EXPECT_TRUE(reports.empty());  // nothing picked yet
  // Setting a date from the program counts as picking one, although it makes no report itself.
  picker->setDateTime({2024, 9, 0, 3, 14, 20, 0, 0});
  picker->getMinuteSlider()->setValue(41, false, true);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].minute, 41);
}

struct DatePickerInPopover : DatePickerTest {
  std::shared_ptr<UIPopoverController> popover = std::make_shared<UIPopoverController>();
  std::vector<uint32_t> reasons;
  const SYSTEMTIME initial{2024, 9, 2, 3, 14, 20, 0, 0};

  void open() {
    make(1, true);
    // make() has put the picker into the content layer; it has to leave that parent before the
    // popover takes it as its content.
    picker->removeFromParent(false);
    picker->setDateTime(initial);
    picker->showMonth(9, 2024);
    popover->dismissCallback_ = [this](uint32_t reason) { reasons.push_back(reason); };
    UIPopoverStyle style;
    style.sourceRect = {100, 100, 140, 140};
    style.preferredSize = {350, 500};
    style.minimumSize = {350, 500};
    popover->setContentView(picker, &style);
    popover->present(nullptr);
    layout();
    picker->getMinuteSlider()->setValue(45, false, true);  // a live change
    // The change to minute 45 was reported at once. The list is emptied so that the tests see just
    // what the dismissal adds.
    reports.clear();
  }
};

TEST_F(DatePickerInPopover, CancelAndEscapeBothReportTheInitialValue) {
  for (bool escape : {false, true}) {
    // The second round needs a fresh popover, as the first one has been dismissed. open() then
    // replaces the picker as well.
    popover = std::make_shared<UIPopoverController>();
    reasons.clear();
    open();
    if (escape) {
      const UIInputEvent e = key(UET_UnhandledKeyDown, UIK_Escape);
      popover->getBaseView()->onEvent(&e);
    } else {
      click(picker->getCancelButton());
    }
    ASSERT_EQ(reports.size(), 1u) << escape;
    // The delegate was last told 45, so cancelling has to send one more report with 20 to take the
    // live change back.
    EXPECT_EQ(reports[0].minute, initial.minute);
    EXPECT_EQ(reports[0].day, initial.day);
    EXPECT_EQ(reasons, std::vector<uint32_t>{UIPopoverControllerBase::DR_Cancelled});
  }
}

TEST_F(DatePickerInPopover, OkDismissesAsAcceptedWithoutAReport) {
  open();
  click(picker->getOkButton());
  // The live change has already given the delegate the final value, so accepting has nothing to
  // add.
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(reasons, std::vector<uint32_t>{UIPopoverControllerBase::DR_Accepted});
}

TEST_F(DatePickerTest, TheArrowTakesTheBandsColour) {
  make(1, true);
  struct Case {
    float y;
    int32_t id;
  } cases[] = {{10, 32}, {49, 32}, {60, 34}, {200, 6}, {334, 6}, {400, 16}};
  for (const Case& c : cases) {
    UIColor colour;
    picker->arrowColorAt({100, c.y}, &colour);
    UIColor expected;
    UIStyle::color(&expected, c.id);
    EXPECT_EQ(colour, expected) << c.y;
  }
}

TEST_F(DatePickerTest, LayoutRectangles) {
  make(2, false);
  EXPECT_EQ(picker->getGridRect(), (UIRect{10, 85, 340, 335}));
  EXPECT_EQ(*picker->getHourSlider()->getPosition(), (UIPoint{95, 345}));
  // 350 - 175 = 175 units from 95 end at 270, which leaves a gap of 10 before the switch at 280.
  EXPECT_EQ(*picker->getHourSlider()->getSize(), (UISize{350 - (60 + 105 + 10), 30}));
  EXPECT_EQ(*picker->getAmPmSwitch()->getPosition(), (UIPoint{280, 348}));
  EXPECT_EQ(*picker->getMinuteSlider()->getPosition(), (UIPoint{95, 395}));
  EXPECT_EQ(picker->getCancelButton()->getPosition()->y, 454.0f);
  EXPECT_LT(picker->getOkButton()->getPosition()->x, picker->getCancelButton()->getPosition()->x);
}

}  // namespace
