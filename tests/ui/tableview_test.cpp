#include "ui/tableview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "table_fixture.h"
#include "ui/button.h"
#include "ui/core/view/ui_help_item.h"

namespace {

using Log = std::vector<std::string>;

struct TableViewTest : ::testing::Test, uitest::TableFixture {};

TEST_F(TableViewTest, TheVisibleRangeHoldsOneRowBeyondTheBottom) {
  // Rows 0 to 5 fill 300 units; row 6 starts on the bottom edge and has a cell too.
  EXPECT_EQ(table->getFirstVisibleRow(), 0u);
  EXPECT_EQ(table->getLastVisibleRow(), 6u);
  EXPECT_EQ(table->getVisibleCellCount(), 7u);
  ASSERT_NE(table->getVisibleCell(6), nullptr);
  EXPECT_EQ(table->getVisibleCell(6)->getPosition()->y, 300.0f);
  EXPECT_EQ(table->getVisibleCell(7), nullptr);
  EXPECT_EQ(table->getContentSize(), (UISize{400, 1000}));
}

TEST_F(TableViewTest, WithoutADelegateNothingIsShown) {
  table->setContentOffset({0, -200}, false, true);
  table->setDelegate(nullptr);
  table->reloadData();
  EXPECT_EQ(table->getContentOffset(), (UIPoint{0, 0}));
  EXPECT_EQ(table->getVisibleCellCount(), 0u);
  EXPECT_EQ(table->getFirstVisibleRow(), kInvalidTableIndex);
  EXPECT_EQ(table->getNumberOfRows(), 0u);
}

TEST_F(TableViewTest, SmallStepsRecycleOnlyAtTheEdges) {
  for (int i = 1; i <= 40; ++i) {
    table->setContentOffset({0, -10.0f * static_cast<float>(i)}, false, true);
    EXPECT_LE(table->getVisibleCellCount(), 8u);
  }
  EXPECT_FALSE(rows.recycledIndices.empty());
  for (bool edge : rows.recycledAtEdge) EXPECT_TRUE(edge);
  EXPECT_LE(rows.created, 9);
  // A jump of more than a row's height reconfigures the new range without recycling reports.
  const size_t reports = rows.recycledIndices.size();
  table->setContentOffset({0, -650}, false, true);
  EXPECT_EQ(rows.recycledIndices.size(), reports);
  EXPECT_EQ(table->getFirstVisibleRow(), 12u);  // its bottom touches the top edge
  EXPECT_NE(table->getVisibleCell(18), nullptr);
}

TEST(TableViewFling, ThroughTenThousandRowsTheCellsStayBounded) {
  uitest::TableFixture f(10000);
  f.router.stepMs = 5;
  size_t most = 0;
  for (int fling = 0; fling < 8; ++fling) {
    f.router.down(200, 290);
    f.router.dragTo(200, 290, 10, 20);
    f.router.up(200, 10);
    for (int frame = 0; frame < 200; ++frame) {
      f.clock.advance(0.016f);
      f.root->updateLayout(false);
      most = std::max(most, f.table->getVisibleCellCount());
      const uint64_t first = f.table->getFirstVisibleRow();
      const uint64_t last = f.table->getLastVisibleRow();
      ASSERT_LE(last - first + 1, 8u);
      // The range covers the viewport.
      ASSERT_LE(f.table->getCellState(first).top + f.table->getContentOffset().y, 0.0f);
      ASSERT_GE(f.table->getCellState(last).top + 50.0f + f.table->getContentOffset().y, 300.0f);
    }
  }
  EXPECT_LT(f.table->getContentOffset().y, -2000.0f);
  EXPECT_LE(most, 8u);
  EXPECT_LE(f.rows.created, 9);
  for (bool edge : f.rows.recycledAtEdge) EXPECT_TRUE(edge);
}

TEST(TableViewBatch, CollapseOffsetsOfKindThree) {
  struct Case {
    const char* name;
    std::vector<float> heights;
    uint64_t first;
    uint64_t second;  // index at the time of the second deletion
    float firstTarget;
    float secondTarget;
  } cases[] = {
      // Rows 5 (60 high) and 2 (40 high): the first deleted moves up by both, the second by its own.
      {"distinct rows", {50, 50, 40, 50, 50, 60, 50, 50, 50, 50}, 5, 2, 240 - 100, 100 - 40},
      // Adjacent rows: the former row 3 is deleted at index 2 too.
      {"adjacent rows", {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}, 2, 2, 100 - 100, 150 - 50},
  };
  for (const Case& c : cases) {
    uitest::TableFixture f(0);
    f.rows.heights = c.heights;
    f.table->reloadData();
    const bool adjacent = c.first == c.second;
    UITableViewCell* a = f.table->getVisibleCell(c.first);
    UITableViewCell* b = f.table->getVisibleCell(adjacent ? c.second + 1 : c.second);
    f.table->beginUpdates();
    f.table->deleteRow(c.first, UITableView::RA_Collapse);
    f.table->deleteRow(c.second, UITableView::RA_Collapse);
    f.table->endUpdates();
    EXPECT_EQ(a->getPosition()->y, c.firstTarget) << c.name;
    EXPECT_EQ(b->getPosition()->y, c.secondTarget) << c.name;
    EXPECT_TRUE(f.table->isAnimating());
    f.settle();
    EXPECT_FALSE(f.table->isAnimating());
    EXPECT_EQ(f.table->getNumberOfRows(), c.heights.size() - 2);
    EXPECT_EQ(a->getCurrentIndex(), kInvalidTableIndex) << c.name;  // back in the pool
  }
}

TEST_F(TableViewTest, InsertionShiftsTheLaterRows) {
  UITableViewCell* third = table->getVisibleCell(2);
  table->insertRow(1, UITableView::RA_Fade);
  EXPECT_EQ(third->getCurrentIndex(), 3u);
  EXPECT_EQ(table->getCellState(1).top, 50.0f);
  EXPECT_EQ(table->getCellState(3).top, 150.0f);
  UITableViewCell* inserted = table->getVisibleCell(1);
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(inserted->getAlpha(), 1.0f);  // fading in towards 1
  settle();
  EXPECT_EQ(third->getPosition()->y, 150.0f);
  EXPECT_EQ(table->getNumberOfRows(), 21u);
}

TEST_F(TableViewTest, AReloadWithANewHeightRunsOnePassAndReportsOnce) {
  rows.heights[1] = 80;
  table->reloadRow(1, true);
  EXPECT_EQ(table->getCellState(2).top, 130.0f);
  EXPECT_EQ(table->getVisibleCell(2)->getPosition()->y, 130.0f);
  EXPECT_EQ(table->getVisibleCell(1)->getSize()->height, 80.0f);
  EXPECT_TRUE(rows.log.empty());
  settle();
  EXPECT_EQ(rows.log, (Log{"reloaded 1"}));
  EXPECT_EQ(table->getContentSize().height, 1030.0f);
  // Without animation the report comes at once; the same height moves nothing.
  table->reloadRow(3, false);
  EXPECT_EQ(rows.log.back(), "reloaded 3");
  EXPECT_FALSE(table->isAnimating());
}

TEST_F(TableViewTest, SelectionAndTapScripts) {
  struct Case {
    const char* name;
    bool allows;
    bool multiple;
    std::vector<uint64_t> taps;
    Log log;
    std::vector<uint32_t> states;  // rows 0 to 3 afterwards
  } cases[] = {
      {"tap selects", true, false, {1}, {"highlight 1", "select 1", "tap"}, {0, 2, 0, 0}},
      {"tap on a selected row deselects", true, false, {1, 1},
       {"highlight 1", "select 1", "tap", "pressSelected 1", "deselect 1", "tap"}, {0, 0, 0, 0}},
      {"single selection moves", true, false, {1, 2},
       {"highlight 1", "select 1", "tap", "highlight 2", "select 2", "tap"}, {0, 0, 2, 0}},
      {"multiple selection keeps both", true, true, {1, 2},
       {"highlight 1", "select 1", "tap", "highlight 2", "select 2", "tap"}, {0, 2, 2, 0}},
      {"selection off reports only taps", false, false, {1, 2}, {"tap", "tap"}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uitest::TableFixture f;
    f.table->setAllowsSelection(c.allows);
    f.table->setAllowsMultipleSelection(c.multiple);
    for (uint64_t row : c.taps) f.tap(row);
    EXPECT_EQ(f.rows.log, c.log) << c.name;
    for (uint64_t row = 0; row < 4; ++row) {
      EXPECT_EQ(f.table->getCellState(row).selectionState, c.states[row]) << c.name << " row " << row;
      EXPECT_EQ(f.table->getVisibleCell(row)->getSelectionState(), c.states[row]) << c.name << " row " << row;
    }
  }
}

// The delegate reloads the list from didSelectRow (the first row went meanwhile): the tapped
// cell now shows another row, and shows that row's state, not the selection of the row it left;
// a delegate that selects the row again after its reload sees it selected.
TEST_F(TableViewTest, ACellReusedInsideDidSelectRowShowsItsNewRow) {
  for (const bool reselect : {false, true}) {
    SCOPED_TRACE(reselect);
    uitest::TableFixture f;
    f.rows.duringSelect = [&f, reselect](uint64_t row) {
      f.rows.duringSelect = nullptr;
      f.rows.heights.erase(f.rows.heights.begin());
      f.table->reloadData();
      if (reselect) f.table->selectRow(row - 1, false, false);
    };
    f.tap(2);
    EXPECT_EQ(f.rows.log, (Log{"highlight 2", "select 2", "tap"}));
    for (uint64_t row = 0; row < 6; ++row) {
      const uint32_t expected = reselect && row == 1 ? UITableViewCell::SS_Selected : UITableViewCell::SS_Normal;
      EXPECT_EQ(f.table->getCellState(row).selectionState, expected) << row;
      ASSERT_NE(f.table->getVisibleCell(row), nullptr) << row;
      EXPECT_EQ(f.table->getVisibleCell(row)->getSelectionState(), expected) << row;
    }
  }
}

TEST_F(TableViewTest, SelectionCallsAndCancelledPresses) {
  table->selectRow(2, false, false);
  table->selectRow(3, false, true);
  EXPECT_EQ(rows.log, (Log{"select 3"}));
  EXPECT_EQ(table->getCellState(2).selectionState, 0u);
  table->deselectRow(kInvalidTableIndex, false);
  EXPECT_EQ(rows.log.size(), 1u);  // deselection is never reported
  EXPECT_EQ(table->getVisibleCell(3)->getSelectionState(), 0u);
  // A press that becomes a scroll: the highlighted row returns to normal, a selected one stays.
  table->selectRow(1, false, false);
  router.down(200, 75);
  router.dragTo(200, 75, 35, 10);
  EXPECT_EQ(table->getVisibleCell(1)->getSelectionState(), UITableViewCell::SS_Selected);
  router.up(200, 35);
  settle();
  table->setContentOffset({0, 0}, false, true);
  router.down(200, 125);
  EXPECT_EQ(table->getVisibleCell(2)->getSelectionState(), UITableViewCell::SS_Highlighted);
  router.dragTo(200, 125, 85, 10);
  settle();
  EXPECT_EQ(table->getVisibleCell(2)->getSelectionState(), UITableViewCell::SS_Normal);
  router.up(200, 85);
}

// A press taken off its row before the release is no tap: a row of a short list (which does not
// scroll, so nothing cancels the press) released beside it, below the rows or outside the table
// is neither selected nor deselected, and shows its former state again. Released on the row it is
// a tap.
TEST(TableViewRelease, ARowReleasedOffItselfIsNotTapped) {
  struct Case {
    const char* name;
    bool selected;  // the row was selected before the press
    std::vector<std::pair<float, float>> path;  // drags, then the release at the last point
    Log log;
    uint32_t state;
  } cases[] = {
      {"released on the row", false, {{300, 80}, {390, 70}}, {"highlight 1", "select 1", "tap"}, 2},
      {"released below the rows", false, {{200, 120}, {200, 200}, {200, 250}}, {"highlight 1"}, 0},
      {"released outside the table", false, {{200, 150}, {200, 250}, {200, 350}}, {"highlight 1"}, 0},
      {"selected row released elsewhere", true, {{200, 150}, {200, 250}}, {"pressSelected 1"}, 2},
  };
  for (const Case& c : cases) {
    uitest::TableFixture f(3);
    if (c.selected) f.table->selectRow(1, false, false);
    f.router.down(200, 75);
    for (const auto& [x, y] : c.path) f.router.drag(x, y);
    f.router.up(c.path.back().first, c.path.back().second);
    f.settle();
    EXPECT_EQ(f.rows.log, c.log) << c.name;
    EXPECT_EQ(f.table->getCellState(1).selectionState, c.state) << c.name;
    EXPECT_EQ(f.table->getVisibleCell(1)->getSelectionState(), c.state) << c.name;
  }
}

// A press that becomes a scroll leaves its row as it was: neither the row's record nor the cell
// that shows the row again after it was scrolled away and back is highlighted.
TEST_F(TableViewTest, APressTurnedIntoAScrollLeavesNoHighlightBehind) {
  router.down(200, 125);
  EXPECT_EQ(table->getCellState(2).selectionState, UITableViewCell::SS_Highlighted);
  router.dragTo(200, 125, 85, 10);
  settle();
  router.up(200, 85);
  settle();
  EXPECT_EQ(table->getCellState(2).selectionState, UITableViewCell::SS_Normal);
  table->setContentOffset({0, -700}, false, true);
  settle();
  table->setContentOffset({0, 0}, false, true);
  settle();
  ASSERT_NE(table->getVisibleCell(2), nullptr);
  EXPECT_EQ(table->getVisibleCell(2)->getSelectionState(), UITableViewCell::SS_Normal);
  EXPECT_EQ(rows.log, (Log{"highlight 2"}));
}

TEST_F(TableViewTest, ATouchWithoutADelegateIsIgnored) {
  table->setDelegate(nullptr);
  tap(1);
  EXPECT_TRUE(rows.log.empty());
  EXPECT_EQ(table->getVisibleCell(1)->getSelectionState(), 0u);
}

TEST_F(TableViewTest, EditControls) {
  rows.editingStyle = 2;
  table->reloadData();
  table->setEditing(true, false);
  UITableViewCell* cell = table->getVisibleCell(1);
  ASSERT_NE(cell->getRemoveButton(), nullptr);
  ASSERT_NE(cell->getReorderHandle(), nullptr);
  EXPECT_EQ(cell->getRemoveButton()->getPosition()->x, 30.0f - 32.0f);
  EXPECT_EQ(cell->getReorderHandle()->getPosition()->x, 400.0f - 32.0f);
  EXPECT_EQ(cell->getContentView()->getPosition()->x, 30.0f);
  EXPECT_EQ(cell->getContentView()->getSize()->width, 370.0f);
  UIHelpItem help;
  ASSERT_EQ(cell->getRemoveButton()->getToolTipProvider()(&help, 1), 1u);
  EXPECT_EQ(std::u16string(help.text), u"Remove this item");
  ASSERT_EQ(cell->getReorderHandle()->getToolTipProvider()(&help, 1), 1u);
  EXPECT_EQ(std::u16string(help.text), u"Drag item to reorder the list");
  // The remove button asks the data source to commit style 2 for its row.
  UIButton* remove = cell->getRemoveButton();
  UIInputEvent raw;
  UIEvent e(raw);
  remove->onClick(remove, e);
  EXPECT_EQ(rows.log.back(), "commit 2 1");
  // Only the can-move flag changing, with the same style: nothing changes.
  cell->setEditControls(true, 2, false, false);
  EXPECT_NE(cell->getReorderHandle(), nullptr);
  table->setEditing(false, true);
  settle();
  EXPECT_EQ(cell->getRemoveButton(), nullptr);
  EXPECT_EQ(cell->getReorderHandle(), nullptr);
  EXPECT_EQ(cell->getContentView()->getPosition()->x, 0.0f);
}

TEST_F(TableViewTest, OutOfRangeIndicesAreIgnored) {
  table->insertRow(21, UITableView::RA_Fade);
  table->deleteRow(20, UITableView::RA_Fade);
  table->reloadRow(15, false);  // outside the visible range
  table->selectRow(20, false, true);
  table->scrollToRow(-1, false, 0);
  table->scrollToRow(20, false, 0);
  EXPECT_EQ(table->getNumberOfRows(), 20u);
  EXPECT_TRUE(rows.log.empty());
  EXPECT_FALSE(table->isAnimating());
  struct Case {
    int32_t row;
    uint32_t position;
    float offset;
  } cases[] = {{10, 0, -500}, {10, 2, 300 - 550}, {10, 1, 0}, {19, 0, -700}};
  for (const Case& c : cases) {
    table->scrollToRow(c.row, false, c.position);
    EXPECT_EQ(table->getContentOffset().y, c.offset) << c.row << " " << c.position;
    settle();
  }
}

TEST_F(TableViewTest, RemoveAllCellsEmptiesTheTable) {
  table->setEditing(true, false);
  table->removeAllCells();
  EXPECT_EQ(table->getNumberOfRows(), 0u);
  EXPECT_EQ(table->getVisibleCellCount(), 0u);
  EXPECT_EQ(table->getPoolSize(), 7u);
  EXPECT_FALSE(table->isEditing());
  EXPECT_EQ(rows.recycledIndices.size(), 7u);
  table->reloadData();
  EXPECT_EQ(table->getVisibleCellCount(), 7u);
  EXPECT_EQ(table->getPoolSize(), 0u);
}

TEST_F(TableViewTest, RemoveAllCellsAlsoTakesTheRowsStillAnimatingOut) {
  UITableViewCell* leaving = table->getVisibleCell(2);
  ASSERT_NE(leaving, nullptr);
  table->deleteRow(2, UITableView::RA_Fade);
  ASSERT_TRUE(table->isAnimating());
  const size_t visible = table->getVisibleCellCount();
  rows.recycledIndices.clear();
  table->removeAllCells();
  // The data source hears of every cell, the leaving one included, before removeAllCells returns.
  EXPECT_EQ(rows.recycledIndices.size(), visible + 1);
  EXPECT_EQ(table->getPoolSize(), visible + 1);
  EXPECT_EQ(leaving->getCurrentIndex(), kInvalidTableIndex);
  EXPECT_EQ(leaving->getAlpha(), 1.0f);
  settle();
  EXPECT_EQ(rows.recycledIndices.size(), visible + 1);  // and of none twice
  EXPECT_EQ(table->getPoolSize(), visible + 1);
}

// Row changes outside a batch each start an animation; one that comes while the last runs takes
// its cells over, and the last ends then, inside the new one.
TEST(TableViewOverlap, RowsLeavingWhileOthersLeaveSlideOutAndArePutAwayOnce) {
  // 'l': the fourth row shown leaves to the left, 'f': the third fades out, 's': a scroll to row 15.
  const char* cases[] = {"ll", "lf", "lff", "sff", "lfl", "slf"};
  for (const char* c : cases) {
    uitest::TableFixture f;
    std::vector<UITableViewCell*> leaving;
    for (const char* op = c; *op; ++op) {
      if (*op == 's') {
        f.table->scrollToRow(15, true, UITableView::SP_Top);
      } else {
        const uint64_t row = f.table->getFirstVisibleRow() + (*op == 'l' ? 3 : 2);
        leaving.push_back(f.table->getVisibleCell(row));
        ASSERT_NE(leaving.back(), nullptr) << c;
        f.rows.heights.pop_back();
        f.table->deleteRow(row, *op == 'l' ? UITableView::RA_Left : UITableView::RA_Fade);
      }
      EXPECT_TRUE(f.table->isAnimating()) << c;
      EXPECT_EQ(f.table->getPoolSize(), 0u) << c;  // nothing is put away while the rows move
      for (UITableViewCell* cell : leaving) EXPECT_NE(cell->getParentView(), nullptr) << c;
    }
    f.settle();
    EXPECT_FALSE(f.table->isAnimating()) << c;
    for (UITableViewCell* cell : leaving) {
      EXPECT_EQ(cell->getParentView(), nullptr) << c;
      EXPECT_EQ(cell->getAlpha(), 1.0f) << c;
    }
    // Every cell is either shown or in the pool, once; the data source heard of each put away once.
    EXPECT_EQ(f.table->getPoolSize() + f.table->getVisibleCellCount(), static_cast<size_t>(f.rows.created)) << c;
    EXPECT_EQ(f.rows.recycledIndices.size(), f.table->getPoolSize()) << c;
    // The pool hands out each of its cells once.
    std::vector<UITableViewCell*> handed;
    for (size_t i = f.table->getPoolSize(); i > 0; --i) {
      std::shared_ptr<UITableViewCell> cell;
      f.table->dequeueReusableCell(cell, 0);
      EXPECT_EQ(std::count(handed.begin(), handed.end(), cell.get()), 0) << c;
      handed.push_back(cell.get());
    }
  }
}

}  // namespace

// A row that goes while it is pressed takes the press with it: its cell, still sliding or fading
// out under the pointer, shows no row any more, so the release selects no row (the row now at
// its index is another), and its remove button commits nothing for that other row, and its reorder handle moves none.
TEST(TableViewPressedRowDeleted, TheReleaseOfALeavingCellActsOnNoRow) {
  for (const uint32_t kind : {UITableView::RA_Fade, UITableView::RA_Collapse, UITableView::RA_None}) {
    SCOPED_TRACE(kind);
    uitest::TableFixture f;
    f.rows.editingStyle = 2;
    f.table->reloadData();
    f.table->setEditing(true, false);
    f.router.down(200, 125);
    UITableViewCell* leaving = f.table->getVisibleCell(2);
    ASSERT_NE(leaving, nullptr);
    ASSERT_NE(leaving->getRemoveButton(), nullptr);
    f.rows.heights.erase(f.rows.heights.begin() + 2);
    f.table->deleteRow(2, kind);
    EXPECT_EQ(leaving->getCurrentIndex(), kInvalidTableIndex);
    f.router.up(200, 125);
    UIButton* remove = leaving->getRemoveButton();
    UIInputEvent raw;
    UIEvent e(raw);
    remove->onClick(remove, e);
    // Nor does its reorder handle start a drag of a row (inside a batch the table takes presses).
    ASSERT_NE(leaving->getReorderHandle(), nullptr);
    UIButton* handle = leaving->getReorderHandle();
    const UIInputEvent press = uitest::PointerRouter::record(UET_PointerDown, 380, 125, 0);
    handle->onPress(handle, UIEvent(press));
    EXPECT_TRUE(f.manager.dragRequests.empty());
    for (const std::string& entry : f.rows.log) {
      EXPECT_EQ(entry.rfind("select", 0), std::string::npos) << entry;
      EXPECT_EQ(entry.rfind("commit", 0), std::string::npos) << entry;
      EXPECT_EQ(entry.rfind("begin", 0), std::string::npos) << entry;
    }
    for (uint64_t row = 0; row < 4; ++row) EXPECT_EQ(f.table->getCellState(row).selectionState, 0u) << row;
    f.settle();
    EXPECT_EQ(f.table->getVisibleCell(2)->getSelectionState(), 0u);
  }
}

// A press held while the table scrolls away from its row and back before the first scroll's
// animation ends: the pressed cell still leaves with the row, and another cell shows the row.
TEST(TableViewPressedRowShownTwice, TheCellThatShowsTheRowShowsItsState) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside);
    uitest::ViewManagerHarness h;
    uitest::LoggingRows rows;
    rows.heights.assign(28, 50.0f);
    auto table = std::make_shared<UITableView>(UIPoint{0, 0}, UISize{400, 300});
    h.manager->getContentLayer()->addSubview(table);
    rows.table = table.get();
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->reloadData();
    h.root->updateLayout(true);
    h.send(uitest::press(200, 225));  // row 4
    UITableViewCell* pressed = table->getVisibleCell(4);
    ASSERT_NE(pressed, nullptr);
    table->scrollToRow(10, false, UITableView::SP_Top);
    table->scrollToRow(0, false, UITableView::SP_Top);
    UITableViewCell* shown = table->getVisibleCell(4);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown, pressed);
    EXPECT_EQ(h.responder(), pressed);
    UIPoint at;
    pressed->convertToWindow(&at, {200, 25});
    h.send(uitest::release(inside ? static_cast<int16_t>(at.x) : 1000, inside ? static_cast<int16_t>(at.y) : 1000));
    EXPECT_EQ(shown->getSelectionState(), table->getCellState(4).selectionState);
    h.settle();
    ASSERT_EQ(table->getVisibleCell(4), shown);
    EXPECT_EQ(shown->getSelectionState(), inside ? UITableViewCell::SS_Selected : UITableViewCell::SS_Normal);
    EXPECT_EQ(table->getCellState(4).selectionState, inside ? UITableViewCell::SS_Selected : UITableViewCell::SS_Normal);
  }
}

// A press on a row that the program scrolls out of view before the release: its cell is put away
// and is first responder no more, so no release or cancel reaches it; the press ends there.
TEST(TableViewPressedRowScrolledAway, TheRowIsNotLeftHighlighted) {
  for (const bool jump : {false, true}) {
    SCOPED_TRACE(jump);
    uitest::ViewManagerHarness h;
    uitest::LoggingRows rows;
    rows.heights.assign(28, 50.0f);
    auto table = std::make_shared<UITableView>(UIPoint{0, 0}, UISize{400, 300});
    h.manager->getContentLayer()->addSubview(table);
    rows.table = table.get();
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    table->reloadData();
    h.root->updateLayout(true);
    h.send(uitest::press(200, 225));  // row 4
    ASSERT_EQ(table->getCellState(4).selectionState, UITableViewCell::SS_Highlighted);
    if (jump) {
      table->setContentOffset({0, -1000}, false, true);
    } else {
      table->scrollToRow(20, false, UITableView::SP_Top);
    }
    h.settle();
    EXPECT_EQ(h.responder(), nullptr);
    EXPECT_EQ(table->getCellState(4).selectionState, UITableViewCell::SS_Normal);
    h.send(uitest::release(200, 225));
    table->scrollToRow(0, false, UITableView::SP_Top);
    h.settle();
    ASSERT_NE(table->getVisibleCell(4), nullptr);
    EXPECT_EQ(table->getVisibleCell(4)->getSelectionState(), UITableViewCell::SS_Normal);
    EXPECT_EQ(table->getCellState(4).selectionState, UITableViewCell::SS_Normal);
  }
}

// Inside a batch the rows change before their cells do: a row inserted in the batch has no cell
// until the batch ends, and the visible range still counts rows that went. Reloading such a row
// takes its new height and leaves its cell to the batch's end, and an index past the last row is
// ignored, without asking the delegate for a row that does not exist.
TEST(TableViewBatchReload, RowsWithoutTheirCellYetAndRowsGoneAreReloadedSafely) {
  struct Rows : uitest::LoggingRows {
    float heightForRow(uint64_t index) override {
      EXPECT_LT(index, heights.size());
      return index < heights.size() ? heights[index] : 0.0f;
    }
  };
  for (const bool animated : {false, true}) {
    SCOPED_TRACE(animated);
    uitest::TableFixture f(6);
    Rows rows;
    rows.heights.assign(6, 50.0f);
    f.table->setDataSource(&rows);
    f.table->setDelegate(&rows);
    f.table->reloadData();
    f.table->beginUpdates();
    rows.heights.insert(rows.heights.begin() + 1, 50.0f);
    f.table->insertRow(1, UITableView::RA_Fade);
    rows.heights[1] = 80.0f;
    f.table->reloadRow(1, animated);
    rows.heights.erase(rows.heights.begin() + 5, rows.heights.end());
    f.table->deleteRow(6, UITableView::RA_Fade);
    f.table->deleteRow(5, UITableView::RA_Fade);
    f.table->reloadRow(5, animated);
    f.table->reloadRow(6, animated);
    f.table->endUpdates();
    f.settle();
    ASSERT_EQ(f.table->getNumberOfRows(), 5u);
    EXPECT_EQ(f.table->getCellState(1).height, 80.0f);
    EXPECT_EQ(f.table->getCellState(2).top, 130.0f);
    EXPECT_EQ(f.table->getContentSize().height, 300.0f);
    for (uint64_t row = 0; row < 5; ++row) {
      ASSERT_NE(f.table->getVisibleCell(row), nullptr) << row;
      EXPECT_EQ(f.table->getVisibleCell(row)->getSize()->height, rows.heights[row]) << row;
    }
    f.table->setDataSource(nullptr);
    f.table->setDelegate(nullptr);
  }
}
