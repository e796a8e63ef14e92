#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "table_fixture.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/drag_indicator.h"
#include "ui/image_view.h"
#include "ui/label.h"

namespace {

using Log = std::vector<std::string>;

// Row 1 is dragged by a press at its vertical centre (window y 75), so the grab offset is 0.
struct ReorderTest : ::testing::Test, uitest::TableFixture {
  ReorderTest() { table->setEditing(true, false); }
  bool begin(uint64_t row) {
    UITableViewCell* cell = table->getVisibleCell(row);
    const UIInputEvent press = uitest::PointerRouter::record(UET_PointerDown, 390, 25 + 50.0f * row, 0);
    table->beginRowDrag(cell, &press);
    return table->isRowDragActive();
  }
  bool dragEvent(uint32_t phase, float y) {
    UIInputEvent e;
    e.type = UET_DragAndDrop;
    e.dragAndDrop.phase = phase;
    e.dragAndDrop.data = nullptr;
    e.dragAndDrop.position = {200, y};
    return table->onDragAndDrop(&e);
  }
  UIColor indicatorColor() const { return *table->getDragIndicator()->getLabel()->getTextColor(); }
  static UIColor palette(int32_t id) {
    UIColor c;
    UIStyle::color(&c, id);
    return c;
  }
};

TEST_F(ReorderTest, StartingFillsThePayloadAndHidesTheRow) {
  graphics.setRenderTargetBitmapSize(400, 50);
  table->getVisibleCell(1)->setCellBackgroundColor({1, 1, 1, 1});
  ASSERT_TRUE(begin(1));
  ASSERT_EQ(manager.dragRequests.size(), 1u);
  const UIDragAndDropData& data = *manager.dragRequests[0];
  EXPECT_EQ(data.sourceView.get(), table->getVisibleCell(1));
  EXPECT_EQ(data.grabPoint, (UIPoint{390, 25}));
  EXPECT_EQ(data.offset, (UIPoint{-390, -25}));
  EXPECT_TRUE(data.dropTargeting);
  EXPECT_TRUE(data.lockX);
  ASSERT_NE(data.dragImage, nullptr);
  EXPECT_EQ(*data.dragImage->getSize(), (UISize{400, 48}));
  EXPECT_FLOAT_EQ(data.dragImage->getAlpha(), 0.8f);
  EXPECT_EQ(manager.screenshotFlags, (std::vector<uint32_t>{2}));
  ASSERT_EQ(manager.screenshotDraws.size(), 1u);
  EXPECT_GT(manager.screenshotDraws[0], 0u);  // the cell's background was drawn into the picture
  EXPECT_TRUE(static_cast<const UIImageView&>(*data.dragImage).hasImage());
  EXPECT_EQ(rows.log, (Log{"begin 1", "reloaded 1"}));
  EXPECT_TRUE(table->getVisibleCell(1)->isHidden());
  EXPECT_EQ(table->getCellState(1).layer, UITableView::RL_Dragged);
  DragIndicator* indicator = table->getDragIndicator();
  EXPECT_FALSE(indicator->isHidden());
  EXPECT_EQ(indicator->getPosition()->y, 50.0f);
  EXPECT_EQ(indicator->getIndentation(), 0.0f);  // no levels from the data source
  EXPECT_EQ(indicatorColor(), palette(21));
}

TEST_F(ReorderTest, ARefusedSessionLeavesTheRowAlone) {
  manager.acceptDragAndDrop = false;
  EXPECT_FALSE(begin(1));
  EXPECT_FALSE(table->getVisibleCell(1)->isHidden());
  EXPECT_TRUE(rows.log.empty());
  EXPECT_TRUE(table->getDragIndicator()->isHidden());
  EXPECT_FALSE(dragEvent(DDP_Over, 275));
}

TEST_F(ReorderTest, DownOneRowPerEventUpSeveralAtOnce) {
  ASSERT_TRUE(begin(1));
  EXPECT_TRUE(dragEvent(DDP_Enter, 275));
  EXPECT_EQ(table->getDragCurrentIndex(), 2u);
  const uint64_t expected[] = {3, 4, 5, 5};
  for (uint64_t index : expected) {
    dragEvent(DDP_Over, 275);
    EXPECT_EQ(table->getDragCurrentIndex(), index);
  }
  EXPECT_EQ(rows.log, (Log{"begin 1", "reloaded 1", "move 1>2@0", "move 2>3@0", "move 3>4@0", "move 4>5@0"}));
  EXPECT_EQ(table->getCellState(5).layer, UITableView::RL_Dragged);
  EXPECT_EQ(table->getDragIndicator()->getPosition()->y, 250.0f);
  dragEvent(DDP_Over, 30);
  EXPECT_EQ(table->getDragCurrentIndex(), 1u);
  EXPECT_EQ(rows.log.back(), "move 5>1@0");
  settle();
  EXPECT_EQ(table->getVisibleCell(2)->getPosition()->y, 100.0f);
}

TEST_F(ReorderTest, LevelsFromTheIndentationRange) {
  rows.hasLevels = true;
  const int32_t range[4] = {0, 2, 0, 1};  // levels 0 to 2, reported 0, base 1
  std::copy(range, range + 4, rows.levels);
  ASSERT_TRUE(begin(1));
  EXPECT_EQ(table->getDragIndicator()->getIndentation(), 3.0f);  // (base + level) x 3
  struct Case {
    float y;  // within row 1 (50 to 100): the fraction picks one of three levels
    int32_t level;
    float indentation;
  } cases[] = {{95, 2, 9}, {80, 1, 6}, {60, 0, 3}};
  for (const Case& c : cases) {
    dragEvent(DDP_Over, c.y);
    EXPECT_EQ(table->getDragCurrentIndex(), 1u);
    EXPECT_EQ(table->getDragLevel(), c.level) << c.y;
    EXPECT_EQ(table->getDragIndicator()->getIndentation(), c.indentation) << c.y;
  }
  // A level other than the one reported is offered to the data source as a move in place.
  EXPECT_EQ(rows.log, (Log{"begin 1", "reloaded 1", "move 1>1@2", "move 1>1@1"}));
}

TEST_F(ReorderTest, ARemoveButtonShiftsTheIndicator) {
  rows.editingStyle = 2;
  table->setEditing(false, false);
  table->reloadData();
  table->setEditing(true, false);
  ASSERT_TRUE(begin(1));
  EXPECT_EQ(table->getDragIndicator()->getIndentation(), 32.0f);
}

TEST_F(ReorderTest, ARefusedMoveKeepsTheRowAndColoursTheIndicator) {
  rows.acceptMoves = false;
  ASSERT_TRUE(begin(1));
  dragEvent(DDP_Over, 275);
  EXPECT_EQ(table->getDragCurrentIndex(), 1u);
  EXPECT_EQ(indicatorColor(), palette(23));
  rows.acceptMoves = true;
  dragEvent(DDP_Over, 275);
  EXPECT_EQ(table->getDragCurrentIndex(), 2u);
  EXPECT_EQ(indicatorColor(), palette(21));
}

TEST_F(ReorderTest, AutoscrollInTheEdgeZones) {
  ASSERT_TRUE(begin(1));
  dragEvent(DDP_Over, 150);  // between the zones: nothing moves
  for (int i = 0; i < 3; ++i) manager.runLoop.tick(16, 16 * (i + 1));
  EXPECT_EQ(table->getContentOffset().y, 0.0f);
  dragEvent(DDP_Over, 270);
  const uint64_t before = table->getDragCurrentIndex();
  for (int i = 0; i < 4; ++i) manager.runLoop.tick(16, 100 + 16 * i);
  EXPECT_EQ(table->getContentOffset().y, -20.0f);
  EXPECT_GT(table->getDragCurrentIndex(), before);  // the row keeps moving with the list
  dragEvent(DDP_Over, 20);
  manager.runLoop.tick(16, 200);
  EXPECT_EQ(table->getContentOffset().y, -15.0f);
}

TEST_F(ReorderTest, ADropInsideReportsAndReshowsTheRow) {
  ASSERT_TRUE(begin(1));
  dragEvent(DDP_Over, 275);
  dragEvent(DDP_Drop, 275);
  EXPECT_FALSE(table->isRowDragActive());
  EXPECT_FALSE(table->getVisibleCell(2)->isHidden());
  EXPECT_TRUE(table->getDragIndicator()->isHidden());
  UIDragAndDropData& data = *manager.dragRequests[0];
  EXPECT_TRUE(table->getDropHandler()(&data));
  EXPECT_EQ(data.dropDestination, (UIPoint{0, 100}));
  EXPECT_EQ(rows.log, (Log{"begin 1", "reloaded 1", "move 1>2@0", "end 1>2", "reloaded 2", "drop 2"}));
  // The session's end after an accepted drop only resets the state, however often it runs.
  data.onCancel();
  data.onCancel();
  EXPECT_EQ(rows.log.size(), 6u);
}

TEST_F(ReorderTest, ADragEndedOutsideCommitsWhereItStands) {
  ASSERT_TRUE(begin(1));
  dragEvent(DDP_Over, 275);
  EXPECT_FALSE(dragEvent(DDP_Ended, 900));
  EXPECT_EQ(rows.log, (Log{"begin 1", "reloaded 1", "move 1>2@0", "move 2>2@0", "commitMove 2", "reloaded 2"}));
  EXPECT_FALSE(table->isRowDragActive());
  EXPECT_FALSE(table->getVisibleCell(2)->isHidden());
  manager.dragRequests[0]->onCancel();  // the payload's end callback after the phase: nothing more
  EXPECT_EQ(rows.log.size(), 6u);
}

// Rows that come and go while a row is dragged: the drag follows its row, and ends with it.
TEST_F(ReorderTest, RowsChangingDuringADragKeepItOnItsRowAndItsRowGoingEndsIt) {
  ASSERT_TRUE(begin(3));
  rows.heights.pop_back();
  table->deleteRow(1, UITableView::RA_Fade);  // above the dragged row
  settle();
  EXPECT_EQ(table->getDragCurrentIndex(), 2u);
  EXPECT_EQ(table->getCellState(2).layer, UITableView::RL_Dragged);
  rows.heights.push_back(50.0f);
  table->insertRow(0, UITableView::RA_Fade);  // and again above it
  settle();
  EXPECT_EQ(table->getDragCurrentIndex(), 3u);
  EXPECT_EQ(table->getCellState(3).layer, UITableView::RL_Dragged);
  rows.log.clear();
  dragEvent(DDP_Over, 25 + 50.0f * 3 + 60);
  EXPECT_EQ(rows.log, (Log{"move 3>4@0"}));  // the dragged row moves, no other
  EXPECT_EQ(table->getDragCurrentIndex(), 4u);
  // The dragged row itself goes: the drag ends, and nothing is moved or reported after it.
  rows.heights.pop_back();
  table->deleteRow(4, UITableView::RA_Fade);
  settle();
  EXPECT_FALSE(table->isRowDragActive());
  EXPECT_TRUE(table->getDragIndicator()->isHidden());
  rows.log.clear();
  EXPECT_FALSE(dragEvent(DDP_Over, 25 + 50.0f * 4 + 60));
  dragEvent(DDP_Drop, 25 + 50.0f * 4 + 60);
  dragEvent(DDP_Ended, 25 + 50.0f * 4 + 60);
  UIDragAndDropData& data = *manager.dragRequests[0];
  EXPECT_FALSE(table->getDropHandler()(&data));
  data.onCancel();
  EXPECT_TRUE(rows.log.empty());
  for (uint64_t r = 0; r < table->getNumberOfRows(); ++r) {
    EXPECT_NE(table->getCellState(r).layer, UITableView::RL_Dragged) << r;
    if (UITableViewCell* cell = table->getVisibleCell(r)) {
      EXPECT_FALSE(cell->isHidden()) << r;
    }
  }
}

// The data source reloads the list while a row is dragged (the list changed under it): the rows
// the drag knew are gone, so the drag ends, and neither the events still coming nor its end move
// or report a row.
TEST_F(ReorderTest, AReloadDuringADragEndsIt) {
  ASSERT_TRUE(begin(4));
  EXPECT_TRUE(dragEvent(DDP_Over, 25 + 50.0f * 4 + 60));
  ASSERT_EQ(table->getDragCurrentIndex(), 5u);
  // The first reload comes from the data source's own move, the second from outside.
  rows.duringMove = [this] {
    rows.duringMove = nullptr;
    rows.heights.assign(8, 50.0f);
    table->reloadData();
  };
  dragEvent(DDP_Over, 25 + 50.0f * 5 + 60);
  EXPECT_EQ(rows.log.back(), "move 5>6@0");
  EXPECT_FALSE(table->isRowDragActive());
  EXPECT_TRUE(table->getDragIndicator()->isHidden());
  ASSERT_TRUE(begin(4));
  rows.heights.assign(3, 50.0f);
  table->reloadData();
  EXPECT_FALSE(table->isRowDragActive());
  EXPECT_TRUE(table->getDragIndicator()->isHidden());
  rows.log.clear();
  EXPECT_FALSE(dragEvent(DDP_Over, 30));
  clock.advanceFrames(5, 0.016f);
  UIDragAndDropData& data = *manager.dragRequests.back();
  EXPECT_FALSE(table->getDropHandler()(&data));
  dragEvent(DDP_Drop, 30);
  dragEvent(DDP_Ended, 30);
  data.onCancel();
  settle();
  EXPECT_TRUE(rows.log.empty());
  ASSERT_EQ(table->getNumberOfRows(), 3u);
  for (uint64_t r = 0; r < 3; ++r) {
    EXPECT_NE(table->getCellState(r).layer, UITableView::RL_Dragged) << r;
    UITableViewCell* cell = table->getVisibleCell(r);
    ASSERT_NE(cell, nullptr) << r;
    EXPECT_FALSE(cell->isHidden()) << r;
  }
}

// On the real view manager: a table that goes while one of its rows is dragged, after the drag
// left it (the session holds the row but not the table). The session's end, by a press, Escape or
// a release, does not reach the table any more.
TEST(ReorderOnTheViewManager, TheTableGoingDuringADragIsNotCalledAtItsEnd) {
  for (const uint32_t end : {UET_PointerDown, UET_KeyDown, UET_PointerUp}) {
    uitest::ViewManagerHarness h;
    auto below = h.probe("below", {0, 0}, {800, 600});
    uitest::LoggingRows rows;
    rows.heights.assign(10, 50.0f);
    auto table = std::make_shared<UITableView>(UIPoint{0, 0}, UISize{400, 300});
    rows.table = table.get();
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    h.manager->getContentLayer()->addSubview(table);
    table->reloadData();
    h.root->updateLayout(true);
    table->setEditing(true, false);
    h.root->updateLayout(false);
    UIInputEvent press = uitest::press(390, 75);
    table->beginRowDrag(table->getVisibleCell(1), &press);
    ASSERT_TRUE(table->isRowDragActive());
    h.send(uitest::drag(390, 100));
    h.send(uitest::drag(390, 500));  // off the table: it is no target any more
    std::weak_ptr<UIView> gone = table;
    table->removeFromParent(true);
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
    table.reset();
    h.root->updateLayout(false);
    ASSERT_TRUE(gone.expired());
    if (end == UET_KeyDown) {
      h.send(uitest::keyRecord(UET_KeyDown, UIK_Escape));
    } else if (end == UET_PointerUp) {
      h.send(uitest::release(390, 500));
    } else {
      h.send(uitest::press(390, 500));
    }
    h.settle();
    // The session is over: a press reaches the screen again.
    h.log.clear();
    h.send(uitest::press(390, 500));
    ASSERT_FALSE(h.log.empty()) << end;
    EXPECT_EQ(h.log.front(), "below:down") << end;
  }
}

}  // namespace
