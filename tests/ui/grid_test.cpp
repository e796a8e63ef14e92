/*
 * Checks the grid's geometry on a 400 x 400 content area: how many cells it has, where a block
 * lands in view coordinates, and how panes are fitted, hidden or enlarged. Item blocks include
 * their right and bottom cells, but extents and item bounds exclude them, so block {0, 0, 0, 0}
 * gives the extent {0, 0, 1, 1}. Cell sizes follow the extent through updateCellSize() or the
 * layout pass that settle() runs, so one of them has to come before positions are read.
 */
#include <gtest/gtest.h>

#include "grid_fixture.h"
#include "kit/recording_draw_context.h"
#include "ui/label.h"

namespace {

using gridtest::GridFixture;
using uitest::RecordingDrawContext;

struct GridGeometry : GridFixture, ::testing::Test {};

TEST_F(GridGeometry, ANewGridHasTwoByTwoCellsUntilItsFirstPassFitsTheItems) {
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{0, 0, 2, 2}));
  EXPECT_FLOAT_EQ(grid->getCellWidth(), 200.0f);
  grid->addItem(pane(), {0, 0, 0, 0});
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{0, 0, 2, 2}));
  settle();
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{0, 0, 1, 1}));
  EXPECT_FLOAT_EQ(grid->getCellWidth(), 400.0f);
}

// Block edges are scaled by the cell size, right and bottom grow by 1, and the inset comes off
// each side. With 4 columns a cell is 100 wide, so {1, 2, 2, 3} with inset 6 runs across from 100
// + 6 = 106 to 300 + 1 - 6 = 295.
TEST_F(GridGeometry, CellToViewRect) {
  struct Case {
    int32_t columns;
    UIGridCellRect block;
    float inset;
    UIRect expected;
  } cases[] = {
      {4, {0, 0, 0, 0}, 6.0f, {6, 6, 95, 95}},
      {4, {0, 0, 0, 0}, 51.0f, {0, 0, 101, 101}},  // an inset over half the block leaves it whole
      {4, {1, 2, 2, 3}, 6.0f, {106, 206, 295, 395}},
      {3, {0, 0, 0, 0}, 0.0f, {0, 0, 134, 134}},  // 133.33 + 1 rounded
      {3, {1, 1, 1, 1}, 0.0f, {133, 133, 268, 268}},
  };
  for (const Case& c : cases) {
    grid->setGridSize(c.columns, c.columns);
    grid->updateCellSize();
    UIRect r;
    grid->cellToViewRect(&r, c.block, c.inset, true);
    EXPECT_EQ(r, c.expected) << c.columns << " " << c.block.left << "," << c.block.top << " inset " << c.inset;
  }
}

TEST_F(GridGeometry, GridSizeTakesAtLeastOneColumnAndRow) {
  grid->setGridSize(0, -3);
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{0, 0, 1, 1}));
  grid->updateCellSize();  // no grid without cells
  EXPECT_FLOAT_EQ(grid->getCellHeight(), 400.0f);
}

// The margin widens the items' bounds on each side, or narrows them when negative. Block {0, 0, 3,
// 3} with -1 goes from {0, 0, 4, 4} to {1, 1, 3, 3}, but {1, 1, 2, 2} is two cells wide and would
// vanish, so it keeps its bounds. Block {0, 0, 5, 0} with margin 1 would span 8 columns from -1,
// so it is cut to 7 starting at 0.
TEST_F(GridGeometry, FitGridToItems) {
  struct Case {
    std::vector<std::pair<bool, UIGridCellRect>> items;  // live view?, block
    int32_t margin;
    bool includeEmpty;
    // With the flag set, empty panes count when includeEmpty is true; with it cleared, the last
    // case counts them even so.
    bool layoutFlag;
    UIGridCellRect expected;
  } cases[] = {
      {{{true, {0, 0, 0, 0}}}, 0, false, true, {0, 0, 1, 1}},
      {{{true, {0, 0, 0, 0}}}, 1, true, true, {-1, -1, 2, 2}},
      {{{true, {1, 1, 2, 2}}}, -1, false, true, {1, 1, 3, 3}},  // the margin is not less than half
      {{{true, {0, 0, 3, 3}}}, -1, false, true, {1, 1, 3, 3}},
      {{{true, {0, 0, 8, 0}}}, 0, false, true, {0, 0, 7, 1}},  // at most 7 columns
      {{{true, {0, 0, 0, 6}}}, 0, false, true, {0, 0, 1, 5}},  // at most 5 rows
      {{{true, {0, 0, 5, 0}}}, 1, true, true, {0, -1, 7, 2}},  // capped from the items' left
      {{}, 0, false, true, {0, 0, 1, 1}},
      {{}, 1, true, true, {-1, -1, 2, 2}},
      {{{false, {2, 1, 2, 1}}}, 0, false, true, {2, 1, 3, 2}},  // one cell at the items' corner
      {{{false, {2, 1, 3, 1}}}, 0, true, true, {2, 1, 4, 2}},
      {{{true, {0, 0, 0, 0}}, {false, {3, 0, 3, 0}}}, 0, false, true, {0, 0, 1, 1}},
      {{{true, {0, 0, 0, 0}}, {false, {3, 0, 3, 0}}}, 0, false, false, {0, 0, 4, 1}},
  };
  int index = 0;
  for (const Case& c : cases) {
    GridFixture f;
    std::vector<std::pair<std::shared_ptr<UIView>, UIGridCellRect>> entries;
    for (const auto& [live, block] : c.items) entries.push_back({live ? pane() : nullptr, block});
    f.place(entries);
    f.grid->setLayoutFlag(c.layoutFlag);
    // No case expects a 4 x 4 extent, so the first fit has to report a change.
    f.grid->setGridSize(4, 4);
    EXPECT_TRUE(f.grid->fitGridToItems(c.margin, c.includeEmpty)) << index;
    EXPECT_EQ(f.grid->getGridExtent(), c.expected) << index;
    EXPECT_FALSE(f.grid->fitGridToItems(c.margin, c.includeEmpty)) << index;  // already fitted
    ++index;
  }
}

TEST_F(GridGeometry, ItemsBounds) {
  EXPECT_EQ(grid->itemsBounds(false), (UIGridCellRect{0, 0, 1, 1}));
  place({{nullptr, {1, 1, 1, 1}}, {nullptr, {2, 0, 3, 0}}});
  EXPECT_EQ(grid->itemsBounds(false), (UIGridCellRect{0, 0, 0, 0}));
  EXPECT_EQ(grid->itemsBounds(true), (UIGridCellRect{1, 0, 4, 2}));
}

// A cell of 200 leaves 200 + 1 - 12 = 189 inside the inset. Fitting 160 x 90 to that width gives a
// height of 189 * 90 / 160 = 106.3125, and centring it on 100.5 puts the top at 47.34375.
TEST_F(GridGeometry, LayoutItemFitsHidesAndAlignsInOneRow) {
  struct Case {
    int32_t columns, rows;
    bool fit;
    bool hidden;
    UIRect frame;  // position and size when shown
  } cases[] = {
      {2, 2, true, false, {6, 47.34375f, 195, 153.65625f}},  // 189 x 106.3 centred in the block
      {2, 1, true, false, {6, 6, 195, 112.3125f}},           // one row: top-aligned
      {2, 2, false, false, {6, 6, 195, 195}},
      {7, 5, true, true, {}},  // 46 x 25.9 after the fit
      {7, 5, false, false, {6, 6, 52, 75}},
  };
  for (const Case& c : cases) {
    GridFixture f;
    std::shared_ptr<UIView> view = pane(160, 90);
    f.place({{view, {0, 0, 0, 0}}});
    f.grid->setGridSize(c.columns, c.rows);
    f.grid->updateCellSize();
    f.grid->layoutItem(f.grid->getItems()[0], 6.0f, c.fit);
    EXPECT_EQ(view->isHidden(), c.hidden) << c.columns << "x" << c.rows;
    if (c.hidden) continue;
    EXPECT_FLOAT_EQ(view->getPosition()->x, c.frame.left);
    EXPECT_FLOAT_EQ(view->getPosition()->y, c.frame.top);
    EXPECT_FLOAT_EQ(view->getSize()->width, c.frame.width());
    EXPECT_NEAR(view->getSize()->height, c.frame.height(), 1e-3);
  }
}

TEST_F(GridGeometry, SelectedViewGrowsToTheSelectionSizeWithinTheContentHeight) {
  std::shared_ptr<UIView> left = pane(100, 200);
  std::shared_ptr<UIView> right = pane(100, 200);
  place({{left, {0, 0, 0, 0}}, {right, {1, 0, 1, 0}}});
  grid->setSelectionSize(460);
  ASSERT_TRUE(grid->setSelectedItem(right.get()));
  settle();
  // 189 x 378 at (206, 6); 460 wide with its aspect would be 920 high: capped at 400.
  EXPECT_EQ(*right->getSize(), (UISize{460, 400}));
  // The growth is shared out by the free space on each side: 206 on the left and 400 - 206 - 189 =
  // 5 on the right, so 206 / 211 of it goes left. Vertically 6 lies above and 16 below, and 6 / 22
  // of the 22 gained moves the top from 6 to 0.
  EXPECT_NEAR(right->getPosition()->x, 206.0f + 206.0f / 211.0f * (189.0f - 460.0f), 1e-3);
  EXPECT_NEAR(right->getPosition()->y, 6.0f + 6.0f / 22.0f * (378.0f - 400.0f), 1e-3);
  EXPECT_EQ(*left->getSize(), (UISize{189, 378}));
  // A selection size below the view's width leaves it as laid out.
  GridFixture narrow;
  std::shared_ptr<UIView> view = pane(100, 200);
  narrow.place({{view, {0, 0, 0, 0}}, {pane(100, 200), {1, 0, 1, 0}}});
  narrow.grid->setSelectionSize(100);
  narrow.grid->selectItem(0, false);
  narrow.settle();
  EXPECT_EQ(narrow.grid->getSelectedItemView(), view.get());
  EXPECT_EQ(*view->getSize(), (UISize{189, 378}));
}

TEST_F(GridGeometry, EditingOverlayDrawsCellsItemsAndTheHoveredCell) {
  place({{pane(), {0, 0, 0, 0}}});
  settle();
  RecordingDrawContext ctx;
  ctx.beginFrame(400, 400, 1.0f);
  ctx.setSize({400, 400});
  grid->onDraw(&ctx);
  // No new frame begins between the two draws, so a zero here lets the later counts be read as the
  // second draw's own.
  EXPECT_EQ(ctx.count(RecordingDrawContext::Op_StrokeRect) + ctx.count(RecordingDrawContext::Op_FillRect), 0u);
  grid->setEditing(true);
  settle();
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{-1, -1, 2, 2}));
  EXPECT_FLOAT_EQ(grid->getEditFraction(), 1.0f);
  EXPECT_FLOAT_EQ(grid->getRemoveLabel()->getAlpha(), 1.0f);
  grid->onDraw(&ctx);
  EXPECT_EQ(ctx.count(RecordingDrawContext::Op_StrokeRect), 9u);  // 3 x 3 cell outlines
  EXPECT_EQ(ctx.count(RecordingDrawContext::Op_FillRect), 1u);    // the item
}

}  // namespace
