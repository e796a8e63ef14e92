/*
 * Posts notifications and steps whole frames to see how they move from the queue into table rows,
 * age and disappear. Posting only queues an entry; the next run loop tick merges it into a
 * matching row, shows it in a free row or leaves it waiting. Ageing pauses while the table
 * animates, so the tests let the table come to rest before they count on time passing. Rows are
 * compared by the remaining time, text and height the center keeps for them.
 */
#include "ui/notificationcenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "overlay_scene.h"
#include "ui/core/style/e_icon.h"
#include "ui/label.h"
#include "ui/notification_cell.h"
#include "ui/tableview.h"

namespace {

// The center is declared after the layer it draws into, so it is destroyed before the fixture lets
// go of that layer.
struct Notifications : uitest::OverlayScene {
  std::shared_ptr<UIView> layer = std::make_shared<UIView>(UIPoint{}, UISize{800, 600});
  UINotificationCenter center;
  uint64_t now = 0;

  Notifications() {
    manager.rootView->addSubview(layer);
    center.initialize(layer);
    layout();
  }
  // One frame of 16 ms: animations, the run loop, the layout pass.
  void frame() {
    // The clock counts seconds and the run loop milliseconds; both have to advance by the same
    // step, or animations and ageing would drift apart.
    clock.advance(0.016f);
    now += 16;
    manager.runLoop.tick(16, now);
    layout();
  }
  void untilIdle() {
    // The bound of 100 frames, 1.6 s, lets a table that never comes to rest fail a later check
    // instead of hanging the test.
    for (int i = 0; i < 100 && center.getTable()->isAnimating(); ++i) frame();
  }
  size_t rows() const { return center.getTable()->getNumberOfRows(); }
};

TEST_F(Notifications, TheTableSitsAtTheRightEdgeAndTakesNoInput) {
  const UITableView& table = *center.getTable();
  // The table keeps 2 units free on the right: 500 + 298 = 798 of the layer's 800.
  EXPECT_EQ(*table.getPosition(), (UIPoint{500, 100}));
  EXPECT_EQ(*table.getSize(), (UISize{298, 400}));
  EXPECT_EQ(table.getUserInteraction(), UIView::UI_Ignore);
  EXPECT_EQ(table.getParentView(), layer.get());
}

// An entry is dropped only if both kind and text match a queued one. Of the four posts the second
// goes; the third differs in kind and the fourth in text, so three remain.
TEST_F(Notifications, TheQueueDropsTheSameKindAndText) {
  center.postNotificationDefault(u"Snapshot saved", 0);
  center.postNotificationDefault(u"Snapshot saved", 0);
  center.postNotificationDefault(u"Snapshot saved", 1);
  center.postNotification(u"Snapshot saved!", 2.0f, 0);
  EXPECT_EQ(center.getQueue().size(), 3u);
  frame();
  EXPECT_EQ(center.getShown().size(), 3u);
  EXPECT_TRUE(center.getQueue().empty());
  EXPECT_EQ(rows(), 3u);
  EXPECT_EQ(center.getShown()[0].remaining, IUINotificationCenter::kDefaultDuration);
}

TEST_F(Notifications, AShownTextPostedAgainMergesAndNudges) {
  center.postNotification(u"Link copied to clipboard", 1.0f, 1);
  frame();
  untilIdle();
  UITableViewCell* cell = center.getTable()->getVisibleCell(0);
  ASSERT_NE(cell, nullptr);
  const float restX = cell->getContentView()->getCurrentPosition().x;
  center.postNotification(u"Link copied to clipboard", 5.0f, 1);
  center.postNotification(u"Link copied to clipboard", 5.0f, 2);  // another kind: its own row
  frame();
  ASSERT_EQ(center.getShown().size(), 2u);
  // The shown row takes over the new 5 s, and no frame is deducted, because the row added for the
  // other kind keeps the table animating.
  EXPECT_FLOAT_EQ(center.getShown()[0].remaining, 5.0f);
  EXPECT_TRUE(center.getQueue().empty());
  // Only the clock moves here, not the run loop, so the nudge plays while nothing ages or leaves
  // the queue.
  clock.advance(0.1f);
  EXPECT_NE(cell->getContentView()->getCurrentPosition().x, restX);  // nudged
  clock.advanceFrames(5, 0.1f);
  EXPECT_EQ(cell->getContentView()->getCurrentPosition().x, restX);  // and back
}

TEST_F(Notifications, TheSixthWaitsForAFreeRow) {
  center.postNotification(u"first", 0.5f, 0);
  for (const char16_t* text : {u"2", u"3", u"4", u"5", u"6"}) center.postNotification(text, 10.0f, 0);
  frame();
  EXPECT_EQ(center.getShown().size(), 5u);
  ASSERT_EQ(center.getQueue().size(), 1u);
  EXPECT_EQ(center.getQueue().front().text, u"6");
  untilIdle();
  for (int i = 0; i < 40 && center.getShown()[0].text == u"first"; ++i) frame();
  EXPECT_EQ(center.getShown().size(), 5u);
  EXPECT_EQ(center.getShown()[0].text, u"2");
  EXPECT_EQ(center.getShown()[4].text, u"6");
  EXPECT_TRUE(center.getQueue().empty());
  untilIdle();
  EXPECT_EQ(rows(), 5u);
}

TEST_F(Notifications, NoAgeingWhileTheTableAnimatesAndAZeroDurationShowsOneFrame) {
  center.postNotification(u"brief", 0.0f, 0);
  center.postNotification(u"longer", 1.0f, 0);
  frame();
  ASSERT_EQ(center.getShown().size(), 2u);
  ASSERT_TRUE(center.getTable()->isAnimating());
  frame();
  frame();
  EXPECT_EQ(center.getShown().size(), 2u);  // the rows slide in: nothing ages
  EXPECT_FLOAT_EQ(center.getShown()[1].remaining, 1.0f);
  for (int i = 0; i < 100 && center.getShown().size() == 2; ++i) frame();
  ASSERT_EQ(center.getShown().size(), 1u);  // the first idle frame ends the brief one, ageing the other once
  EXPECT_EQ(center.getShown()[0].text, u"longer");
  EXPECT_FLOAT_EQ(center.getShown()[0].remaining, 1.0f - 0.016f);
}

// The longest text fits 27 characters per line (218 / 8), so five words, then five, then two:
// three lines, 60 units, and a row of 60 + 30 = 90. The empty text still gets a row of 60. Kind 0
// has no icon and starts its text at 10; kind 7 has no glyph, yet its icon area stays and pushes
// the text to 70.
TEST_F(Notifications, RowsByKindAndTextHeight) {
  center.postNotification(u"", 3.0f, 0);
  center.postNotification(u"beside an empty icon area", 3.0f, 7);
  center.postNotification(u"linked", 3.0f, 1);
  // 60 characters at 8 units wrap in 218 (298 - 80) to three lines of 20.
  center.postNotification(u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll", 3.0f, 2);
  frame();
  untilIdle();
  EXPECT_EQ(center.heightForRow(0), 60.0f);
  EXPECT_EQ(center.getShown()[3].textHeight, 60.0f);
  EXPECT_EQ(center.heightForRow(3), 90.0f);
  struct Case {
    uint64_t row;
    bool iconShown;
    const char16_t* icon;
    float textX;
  } cases[] = {{0, false, u"", 10}, {1, true, u"", 70}, {2, true, iconGlyph(static_cast<EIcon>(11)), 70},
               {3, true, iconGlyph(ICON_DialogError), 70}};
  for (const Case& c : cases) {
    auto* cell = dynamic_cast<UINotificationCell*>(center.getTable()->getVisibleCell(c.row));
    ASSERT_NE(cell, nullptr) << c.row;
    EXPECT_EQ(!cell->getIconLabel()->isHidden(), c.iconShown) << c.row;
    if (c.iconShown) {
      EXPECT_EQ(cell->getIconLabel()->getText(), c.icon) << c.row;
    }
    EXPECT_EQ(cell->getTextLabel()->getPosition()->x, c.textX) << c.row;
  }
}

TEST(NotificationsDeath, PostingOffTheMainThreadIsFatal) {
  uitest::FakeViewManager manager;
  UINotificationCenter center;
  // The statement runs in a child process. Joining the worker matters: if posting returned, the
  // child would finish normally and the test would fail for want of a death. The center is not
  // initialized, so the thread check has to come before any use of the table.
  EXPECT_DEATH(
      {
        std::thread worker([&center] { center.postNotificationDefault(u"from a worker", 0); });
        worker.join();
      },
      "postNotification off the main thread");
}

}  // namespace
