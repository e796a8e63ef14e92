/*
 * Tests a field that shows a date, a small clock and a time, and that opens a picker to change
 * them. The fixture puts a new field into the harness's content layer for each test, and times are
 * tick counts built with at(). setTime() takes such a count, while dateTimeChanged() takes a
 * calendar record and puts it to the timeChanged callback. The drawing tests call onDraw() and
 * read the results from h.draw and h.text, two separate records: clearing h.draw leaves the drawn
 * texts in place.
 */
#include "app/timeline/ui_date_time_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/platform/wall_clock.h"
#include "kit/view_manager_harness.h"
#include "ui/popovercontroller.h"

namespace {

using app::UIDateTimeField;

constexpr uint64_t SECOND = 90000;
constexpr uint64_t DAY = 86400 * SECOND;

// Turns a day number and a time of day into ticks: at(0, 0, 1, 0) is 60 * 90000 = 5400000. One day
// is 7776000000 ticks, more than 32 bits hold.
uint64_t at(uint64_t day, uint64_t h, uint64_t m, uint64_t s) { return day * DAY + ((h * 60 + m) * 60 + s) * SECOND; }

// A hand is a unit vector with y pointing down. Taking off a quarter turn puts zero at the top: 0
// units give (0, -1), and 15 of 60 give (1, 0), the right.
void expectHand(const float* hand, float units, float perTurn) {
  const float angle = units * (6.2831853f / perTurn) - 1.5707963f;
  EXPECT_NEAR(hand[0], std::cos(angle), 1e-5f);
  EXPECT_NEAR(hand[1], std::sin(angle), 1e-5f);
}

struct DateTimeFieldTest : ::testing::Test {
  uitest::ViewManagerHarness h;
  std::shared_ptr<UIDateTimeField> field = std::make_shared<UIDateTimeField>(UIPoint{300, 10}, UISize{150, 44}, false);

  DateTimeFieldTest() { h.manager->getContentLayer()->addSubview(field); }
  // Closes whatever a test left open while the manager and the field still live; the members are
  // destroyed only after this body.
  ~DateTimeFieldTest() override {
    h.manager->dismissAllModals();
    h.settle();
  }
};

TEST_F(DateTimeFieldTest, TheSameSecondChangesNothingAndTheHandsMoveByWholeMinutesAndHours) {
  const uint64_t t = at(9000, 10, 59, 59);
  field->setTime(&t);
  EXPECT_EQ(*field->time(), t);
  // 89999 ticks on, one short of the next second.
  const uint64_t later = t + SECOND - 1;
  field->setTime(&later);
  EXPECT_EQ(*field->time(), t);  // not even the tick count
  // At 10:59:59 the minute hand stands at 59, not near 60, and the hour hand at 10, not near 11.
  expectHand(field->minuteHand(), 59, 60);
  expectHand(field->hourHand(), 10, 12);
  EXPECT_NE(std::u16string(field->timeText()).find(u"10:59:59"), std::u16string::npos);

  const uint64_t eleven = at(9000, 11, 0, 0);
  field->setTime(&eleven);
  expectHand(field->minuteHand(), 0, 60);
  expectHand(field->hourHand(), 11, 12);

  const uint32_t seconds = 60;
  field->setTimeSeconds(&seconds);
  EXPECT_EQ(*field->time(), 5400000u);
  expectHand(field->minuteHand(), 1, 60);
  expectHand(field->hourHand(), 0, 12);
  EXPECT_NE(std::u16string(field->dateText()).find(u"2000"), std::u16string::npos);
}

TEST_F(DateTimeFieldTest, AVetoKeepsTheTimeWithThePickerOpenAndTheUsersCloseIsReported) {
  const uint64_t t = at(9000, 8, 0, 0);
  field->setTime(&t);
  std::vector<uint64_t> asked, closed;
  bool allow = false;
  field->timeChanged = [&](UIDateTimeField*, const uint64_t* time) {
    asked.push_back(*time);
    return allow;
  };
  field->pickerClosed = [&](const uint64_t* time) { closed.push_back(*time); };
  field->showDatePicker();
  h.settle();
  ASSERT_TRUE(field->isPickerOpen());
  sys::SystemTime picked{};
  sys::ticksToSystemTime(at(9001, 9, 30, 0), &picked);
  // The callback answers false here, so the request is recorded but the field keeps 8:00 of day
  // 9000.
  field->dateTimeChanged(&picked);
  EXPECT_EQ(asked, (std::vector<uint64_t>{at(9001, 9, 30, 0)}));
  EXPECT_EQ(*field->time(), t);
  EXPECT_TRUE(field->isPickerOpen());
  allow = true;
  field->dateTimeChanged(&picked);
  EXPECT_EQ(*field->time(), at(9001, 9, 30, 0));

  // A record that is no calendar time is ignored.
  sys::SystemTime bad{};
  bad.month = 13;
  field->dateTimeChanged(&bad);
  // One refused and one accepted request make two; the bad record never reached the callback.
  EXPECT_EQ(asked.size(), 2u);

  field->popover()->dismiss(UIPopoverControllerBase::DR_Accepted);
  h.settle();
  EXPECT_FALSE(field->isPickerOpen());
  EXPECT_EQ(closed, (std::vector<uint64_t>{at(9001, 9, 30, 0)}));
  // A second click opens it again, and a click while open closes it without a report.
  field->showDatePicker();
  h.settle();
  EXPECT_TRUE(field->isPickerOpen());
  field->showDatePicker();
  h.settle();
  EXPECT_FALSE(field->isPickerOpen());
  EXPECT_EQ(closed.size(), 1u);
}

TEST_F(DateTimeFieldTest, TheGapAndTheClockFollowTheFontAndTheAlignment) {
  struct Case {
    bool noClock;
    uint32_t alignment;
  };
  const Case cases[] = {{false, 0}, {true, 0}, {false, 1}, {false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noClock * 10 + c.alignment);
    auto f = std::make_shared<UIDateTimeField>(UIPoint{0, 100}, UISize{300, 44}, c.noClock);
    h.manager->getContentLayer()->addSubview(f);
    f->setTitleFont(1, 20, UBS_All);
    f->setTitleAlignment(c.alignment);
    const uint64_t t = at(9000, 10, 0, 0);
    f->setTime(&t);
    h.draw.clear();
    f->onDraw(&h.draw);
    // At size 20 this is 7 + 10 = 17 with the clock and 7 without.
    const float gap = std::ceil(20 * 0.33f) + (c.noClock ? 0 : std::floor(20 * 0.5f));
    const auto& drawn = h.text.drawn();
    ASSERT_GE(drawn.size(), 2u);
    // The text record grows from case to case, so this draw's date and time are its last two
    // entries.
    const auto& date = drawn[drawn.size() - 2];
    const auto& time = drawn[drawn.size() - 1];
    EXPECT_FLOAT_EQ(date.origin.x, f->dateX());
    EXPECT_FLOAT_EQ(time.origin.x, f->timeX());
    EXPECT_EQ(time.fontClass, c.noClock ? 4u : 1u);
    const float advance = uitest::FakeTextContext::ADVANCE * 20 / 16;
    const float dateWidth = std::u16string(f->dateText()).size() * advance;
    const float timeWidth = std::u16string(f->timeText()).size() * advance;
    // Alignment 0 lays out from the left edge, 2 puts the clock at the middle of the 300 wide
    // field, and 1 ends the time at the right edge and works back.
    if (c.alignment == 0) {
      EXPECT_FLOAT_EQ(f->dateX(), 0);
      EXPECT_FLOAT_EQ(f->clockX(), dateWidth + gap);
      EXPECT_FLOAT_EQ(f->timeX(), dateWidth + 2 * gap);
    } else if (c.alignment == 2) {
      EXPECT_FLOAT_EQ(f->clockX(), 150);
      // With a gap of 17 this is 167, one gap right of the clock.
      EXPECT_FLOAT_EQ(f->timeX(), 300 - (150 - gap));
    } else {
      EXPECT_FLOAT_EQ(f->timeX(), 300 - timeWidth);
      EXPECT_FLOAT_EQ(f->clockX(), f->timeX() - gap);
      EXPECT_FLOAT_EQ(f->dateX(), f->clockX() - (dateWidth + gap));
    }
    // The clock: one circle of radius 6 and two hands, unless it is off.
    const auto circles = h.draw.callsOf(uitest::RecordingDrawContext::Op_StrokeEllipse);
    const auto hands = h.draw.callsOf(uitest::RecordingDrawContext::Op_StrokeLine);
    EXPECT_EQ(circles.size(), c.noClock ? 0u : 1u);
    EXPECT_EQ(hands.size(), c.noClock ? 0u : 2u);
    if (!c.noClock && circles.size() == 1) {
      EXPECT_FLOAT_EQ(circles[0].rect.width(), 12);
    }
    f->removeFromParent(false);
  }
}

TEST_F(DateTimeFieldTest, ATimeOfZeroOrHiddenTextsDrawOnlyTheClock) {
  const uint64_t zero = 0;
  field->setTime(&zero);
  h.draw.clear();
  field->onDraw(&h.draw);
  EXPECT_EQ(h.draw.count(uitest::RecordingDrawContext::Op_StrokeEllipse), 1u);
  EXPECT_TRUE(h.text.drawn().empty());
  const uint64_t t = at(9000, 10, 0, 0);
  field->setTime(&t);
  field->onDraw(&h.draw);
  EXPECT_EQ(h.text.drawn().size(), 2u);
  field->setTextVisible(false);
  h.draw.clear();
  field->onDraw(&h.draw);
  // Still the two from the draw before: this record was not cleared, so an unchanged count means
  // that no text was added.
  EXPECT_EQ(h.text.drawn().size(), 2u);
  EXPECT_EQ(h.draw.count(uitest::RecordingDrawContext::Op_StrokeEllipse), 1u);
}

}  // namespace
