/*
 * Exercises turning a grid's panes into lists of cell blocks and back. Tests apply a layout or an
 * item list to the fixture's grid, then read back the blocks, the item counts and the log of
 * placement changes, where "d" records that the delegate was asked about removing a pane. A block
 * includes its right and bottom cells, so {0, 0, 1, 0} covers two cells, while a grid extent
 * excludes them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "grid_fixture.h"

namespace {

using gridtest::GridFixture;

// GridFixture is a plain struct beside ::testing::Test, so a test can also create further
// GridFixture objects when it needs a fresh grid.
struct GridLayouts : GridFixture, ::testing::Test {
  static void fill(GridLayout& layout, const std::vector<UIGridCellRect>& blocks) {
    layout.clear();
    for (const UIGridCellRect& b : blocks) layout.push_back(b);
  }
  static std::vector<UIGridCellRect> list(const GridLayout& layout) { return {layout.begin(), layout.end()}; }
};

TEST_F(GridLayouts, NormalizeMovesToTheOriginAndSortsRowMajor) {
  GridLayout layout;
  fill(layout, {{2, 1, 2, 1}, {1, 1, 1, 1}});
  normalizeCellRects(layout);
  EXPECT_EQ(list(layout), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {1, 0, 1, 0}}));
  // The smallest left, 3, and the smallest top, 2, are subtracted, then top decides before left:
  // {5, 2, 5, 3} becomes {2, 0, 2, 1} and precedes {0, 2, 1, 2} although it lies further right.
  fill(layout, {{3, 4, 4, 4}, {5, 2, 5, 3}, {3, 2, 4, 3}});
  normalizeCellRects(layout);
  EXPECT_EQ(list(layout), (std::vector<UIGridCellRect>{{0, 0, 1, 1}, {2, 0, 2, 1}, {0, 2, 1, 2}}));
  fill(layout, {});
  normalizeCellRects(layout);
  EXPECT_TRUE(layout.empty());
}

TEST_F(GridLayouts, GetLayoutListsEveryBlockInRowMajorOrder) {
  place({{pane(), {1, 1, 1, 1}}, {nullptr, {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}, {pane(), {0, 1, 0, 1}}});
  GridLayout layout;
  grid->getLayout(layout);
  EXPECT_EQ(list(layout), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}));
}

TEST_F(GridLayouts, TheSameBlocksKeepEveryView) {
  std::shared_ptr<UIView> views[3] = {pane(), pane(), pane()};
  place({{views[0], {0, 0, 1, 0}}, {views[1], {0, 1, 0, 1}}, {views[2], {1, 1, 1, 1}}});
  logPlacements();
  GridLayout layout;
  grid->getLayout(layout);
  // Each block matches its own pane exactly, so nothing is placed or removed and the log stays
  // empty.
  grid->applyLayout(layout);
  EXPECT_EQ(placements, "");
  ASSERT_EQ(grid->getItemCount(false), 3);
  const UIGridCellRect expected[3] = {{0, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}};
  for (int i = 0; i < 3; ++i) {
    UIGridCellRect block;
    grid->getCellRectOfView(&block, views[i].get());
    EXPECT_EQ(block, expected[i]) << i;
  }
}

TEST_F(GridLayouts, AFewerBlocksLayoutRemovesTheFarthestPaneWhenTheDelegateAccepts) {
  for (bool acceptRemoval : {true, false}) {
    GridFixture f;
    std::shared_ptr<UIView> left = pane(), right = pane();
    f.place({{left, {0, 0, 0, 0}}, {right, {1, 0, 1, 0}}});
    f.logPlacements();
    f.accept = acceptRemoval;
    GridLayout layout;
    fill(layout, {{0, 0, 0, 0}});
    f.grid->applyLayout(layout);  // D = 2^2 + 1^2: the left pane matches at cost 0
    // The delegate is asked in both rounds; a refusal leaves the pane attached and counted.
    EXPECT_EQ(f.placements, "d");
    UIGridCellRect block;
    f.grid->getCellRectOfView(&block, left.get());
    EXPECT_EQ(block, (UIGridCellRect{0, 0, 0, 0}));
    EXPECT_EQ(right->getParentView() != nullptr, !acceptRemoval);
    EXPECT_EQ(f.grid->getItemCount(true), acceptRemoval ? 1 : 2);
  }
}

TEST_F(GridLayouts, ExtraRecordsBecomeEmptyPanesAndAPaneMovesToTheNearestRecord) {
  std::shared_ptr<UIView> view = pane();
  place({{nullptr, {0, 0, 0, 0}}, {view, {1, 0, 1, 0}}});
  GridLayout layout;
  fill(layout, {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 0}});
  grid->applyLayout(layout);
  // The empty pane matches the first record, the view the nearer second; the third is inserted.
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 0}}));
  // Compares the view itself, since equal blocks would not show whether the pane kept it.
  EXPECT_EQ(grid->getItems()[1].view.lock(), view);
  EXPECT_EQ(grid->getItemCount(false), 1);
}

TEST_F(GridLayouts, AnEmptyGridGetsOneEmptyPanePerRecordUpToTheLimit) {
  GridLayout layout;
  fill(layout, {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 1}});
  grid->applyLayout(layout);
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 1}}));
  // Outside editing only live panes size the grid.
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{0, 0, 1, 1}));
  GridFixture big;
  layout.clear();
  // Ten records per row, the last at column 9, row 6. The count of 70 has to exceed the item limit
  // for the cut to show.
  for (int32_t i = 0; i < 70; ++i) layout.push_back({i % 10, i / 10, i % 10, i / 10});
  big.grid->applyLayout(layout);
  EXPECT_EQ(big.grid->getItemCount(true), static_cast<int32_t>(UIGrid::MAX_NUMBER_OF_ITEMS));
}

TEST_F(GridLayouts, CopyItemsAndSetItemLayoutRoundTrip) {
  std::shared_ptr<UIView> a = pane(), b = pane(), c = pane();
  place({{a, {0, 0, 0, 0}}, {b, {1, 0, 1, 1}}, {nullptr, {0, 1, 0, 1}}, {c, {2, 0, 2, 0}}});
  settle();
  UIGrid::ItemPlacementList copy;
  grid->copyItems(copy);
  ASSERT_EQ(copy.size(), 4u);
  EXPECT_EQ(copy[1].view, b);
  // The empty pane is copied in its place with a null view, so restoring the list can bring back
  // four items and not three.
  EXPECT_EQ(copy[2].view, nullptr);
  // Rearranged meanwhile, then restored.
  GridLayout other;
  fill(other, {{0, 0, 2, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {2, 1, 2, 1}});
  grid->applyLayout(other);
  grid->setItemLayout(copy);
  const std::pair<std::shared_ptr<UIView>, UIGridCellRect> expected[] = {
      {a, {0, 0, 0, 0}}, {b, {1, 0, 1, 1}}, {c, {2, 0, 2, 0}}};
  for (const auto& [view, block] : expected) {
    UIGridCellRect at;
    grid->getCellRectOfView(&at, view.get());
    EXPECT_EQ(at, block);
    EXPECT_EQ(view->getParentView(), grid->getContentView().get());
  }
  EXPECT_EQ(grid->getItemCount(true), 4);
  // A view left out of the list goes after the delegate accepts.
  logPlacements();
  copy.pop_back();
  grid->setItemLayout(copy);
  EXPECT_EQ(placements, "d");
  EXPECT_EQ(c->getParentView(), nullptr);
  EXPECT_EQ(grid->getItemCount(true), 3);
}

// Column 63 is the last one allowed, left and top may not pass right and bottom, and no two blocks
// may share a cell: {0, 0, 1, 1} and {1, 1, 2, 2} both cover cell (1, 1). A width taken from
// INT32_MIN to INT32_MAX would overflow 32 bits, so that block has to be turned down without
// relying on one.
TEST_F(GridLayouts, ListsFromOutsideAreChecked) {
  struct Case {
    std::vector<UIGridCellRect> blocks;
    bool valid;
  } cases[] = {
      {{}, false},
      {{{0, 0, 0, 0}}, true},
      {{{0, 0, 1, 0}, {2, 0, 2, 1}, {0, 1, 1, 1}}, true},
      {{{-1, 0, 0, 0}}, false},
      {{{0, 0, 64, 0}}, false},
      {{{63, 63, 63, 63}}, true},
      {{{1, 0, 0, 0}}, false},
      {{{0, 1, 0, 0}}, false},
      {{{0, 0, 1, 1}, {1, 1, 2, 2}}, false},
      {{{0, 0, 0, 0}, {0, 0, 0, 0}}, false},
      {{{INT32_MIN, 0, INT32_MAX, 0}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidGridLayout(c.blocks.data(), c.blocks.size()), c.valid) << c.blocks.size();
    UIGrid::ItemPlacementList placements;
    for (const UIGridCellRect& b : c.blocks) placements.push_back({nullptr, b, 0});
    EXPECT_EQ(UIGrid::isValidItemLayout(placements), c.valid);
  }
}

TEST_F(GridLayouts, EmptyListsLeaveOneEmptyCell) {
  place({{pane(), {0, 0, 0, 0}}});
  logPlacements();
  // An empty list fails isValidItemLayout(), yet setItemLayout() takes it and removes the pane.
  grid->setItemLayout({});
  EXPECT_EQ(placements, "d");
  EXPECT_EQ(grid->getItemCount(true), 0);
  // One cell remains without items, so the layout pass divides by 1 and not by 0: 400 / 1 = 400.
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{0, 0, 1, 1}));
  settle();  // a layout pass with cells to lay out
  EXPECT_FLOAT_EQ(grid->getCellWidth(), 400.0f);
  GridLayout none;
  grid->applyLayout(none);
  settle();
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{0, 0, 1, 1}));
}

}  // namespace
