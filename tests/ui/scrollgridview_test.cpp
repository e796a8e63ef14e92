/*
 * Checks how a scrolling grid sizes, places, reuses and removes tile views for a data source whose
 * tile count, row limit and layout mode the tests change. Tests set those values first and then
 * call reloadData, which lays the tiles out from them. The source logs the configure, recycle and
 * create calls it gets, and that log is what makes view reuse visible. Movement is animated, so
 * the removal test steps the fixture's clock before it reads a current position.
 */
#include "ui/scrollgridview.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "ui/core/animation/ui_animation_manager.h"

namespace {

// Tiles whose ids are their indices.
class Tiles : public ScrollGridViewDataSource {
 public:
  uint32_t numberOfTiles() override {
    ++countQueries;
    return count;
  }
  int32_t tileIdAtIndex(uint32_t index) override { return static_cast<int32_t>(index); }
  // A negative id, or one not below count, gives kNoTile: with count 5, id 4 gives 4 and id 5
  // gives kNoTile.
  uint64_t indexOfTileId(int32_t id) override {
    return id >= 0 && static_cast<uint32_t>(id) < count ? static_cast<uint64_t>(id) : kNoTile;
  }
  void configureTile(UIView*, int32_t id) override { configured.push_back(id); }
  void tileWillBeRecycled(UIView*, int32_t id) override { recycled.push_back(id); }
  void createTileView(std::shared_ptr<UIView>& out) override {
    ++made;
    out = std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 10});
  }
  uint32_t maximumRows() override { return maxRows; }
  uint32_t layoutMode() override { return mode; }

  uint32_t count = 0;
  uint32_t mode = 2;
  // All bits set, 4294967295, so this sets no practical row limit until a test lowers it.
  uint32_t maxRows = ~uint32_t{0};
  int made = 0;
  int countQueries = 0;
  std::vector<int32_t> configured;
  std::vector<int32_t> recycled;
};

struct ScrollGridTest : ::testing::Test {
  uitest::FakeViewManager manager;
  uitest::ManualClock clock;
  Tiles tiles;
  // The body runs before the members are destroyed, so animations are cancelled while the manager,
  // clock and tiles still exist.
  ~ScrollGridTest() override {
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
  std::shared_ptr<ScrollGridView> make(UISize size) {
    auto grid = std::make_shared<ScrollGridView>(UIPoint{0, 0}, size);
    grid->setDataSource(&tiles);
    return grid;
  }
};

TEST_F(ScrollGridTest, LayoutTable) {
  struct Case {
    const char* name;
    uint32_t tiles;
    UISize view;
    uint32_t mode;
    float rowOffset;
    // With rowOffset 0 the expected widths follow columns * (240 - spacing) + spacing: 0 columns
    // with 10 give 10, 4 columns with 0 give 960, and 5 columns with 240 give 240.
    UISize spacing;
    // In mode 2 the quotient and the remainder are added: 8 tiles in 3 rows give 2 + 2 = 4
    // columns, where rounding up would give 3.
    uint32_t columns;
    uint32_t rows;
    float contentWidth;
    UISize cell;
  } cases[] = {
      {"no tiles: one row, no columns", 0, {1000, 500}, 2, 0, {10, 0}, 0, 1, 10, {240, 240}},
      {"five tiles: 3 columns widened to the 4 that fit", 5, {1000, 500}, 2, 0, {0, 0}, 4, 2, 960, {240, 240}},
      {"remainder added, not rounded: 8 in 3 rows", 8, {500, 800}, 2, 0, {0, 0}, 4, 3, 960, {240, 240}},
      {"row offset 90: half a cell and 90 more", 6, {800, 800}, 2, 90, {0, 0}, 3, 2, 720 + 120 + 90, {240, 240}},
      {"mode 0: cells as high as the view over the rows", 5, {1000, 500}, 0, 0, {0, 0}, 4, 2, 960, {240, 250}},
      // Mode 1 rounds the columns up so the seventh tile keeps a cell.
      {"mode 1 with a remainder", 7, {500, 480}, 1, 0, {0, 0}, 4, 2, 960, {240, 240}},
      {"spacing at the tile size", 5, {1000, 500}, 2, 0, {240, 0}, 5, 1, 240, {240, 240}},
  };
  for (const Case& c : cases) {
    tiles.count = c.tiles;
    tiles.mode = c.mode;
    auto grid = make(c.view);
    grid->setTileSpacing(c.spacing);
    grid->setLayoutParameter(c.rowOffset);
    grid->reloadData(false);
    EXPECT_EQ(grid->getColumnCount(), c.columns) << c.name;
    EXPECT_EQ(grid->getRowCount(), c.rows) << c.name;
    EXPECT_EQ(grid->getContentSize().width, c.contentWidth) << c.name;
    EXPECT_EQ(grid->getCellSize(), c.cell) << c.name;
    // Whatever the shape, the grid must have a cell for each tile.
    EXPECT_GE(grid->getColumnCount() * grid->getRowCount(), c.tiles) << c.name;
  }
}

TEST_F(ScrollGridTest, EveryTileOfTheVisibleColumnsIsPlaced) {
  tiles.count = 5;
  auto grid = make({1000, 500});
  grid->reloadData(false);
  EXPECT_EQ(grid->getAttachedCount(), 5u);
  // Centred: the grid of 4 x 240 in 1000 starts at 20; rows of 240 in 500 at 10.
  EXPECT_EQ(grid->getGridOffset(), (UIPoint{20, 10}));
  // Tiles fill row by row: index 4 with 4 columns is row 1, column 0, so x stays 20 and y is 10 +
  // 240.
  EXPECT_EQ(*grid->getTileView(4)->getPosition(), (UIPoint{20, 250}));
  EXPECT_EQ(grid->getTileView(4)->getAlpha(), 1.0f);
}

TEST_F(ScrollGridTest, ScrollingRecyclesTheLeftColumnsIntoTheNewOnes) {
  tiles.count = 20;
  tiles.maxRows = 2;
  auto grid = make({1000, 500});
  grid->reloadData(false);
  ASSERT_EQ(grid->getColumnCount(), 10u);
  EXPECT_EQ(grid->getAttachedCount(), 10u);  // columns 0 to 4
  EXPECT_EQ(tiles.configured.size(), 10u);
  EXPECT_EQ(tiles.made, 10);
  // 480 is two columns of 240. With ten ids per row, columns 0 and 1 hold ids 0, 1, 10 and 11, and
  // as many tiles come in on the right.
  grid->setContentOffset({-480, 0}, false, true);  // columns 2 to 6
  EXPECT_EQ(tiles.recycled, (std::vector<int32_t>{0, 1, 10, 11}));
  EXPECT_EQ(tiles.configured.size(), 14u);
  EXPECT_EQ(tiles.made, 10);  // the recycled views were reused
  EXPECT_EQ(grid->getTileView(0), nullptr);
  EXPECT_NE(grid->getTileView(16), nullptr);
}

TEST_F(ScrollGridTest, RemoveTileSlidesUpAndTheRestFollow) {
  tiles.count = 5;
  auto grid = make({1000, 500});
  grid->reloadData(false);
  UIView* removed = grid->getTileView(2);
  UIView* last = grid->getTileView(4);
  const float x = removed->getPosition()->x;
  grid->beginReorder();
  // The source must already report the smaller count here, because the reload below lays out four
  // tiles.
  tiles.count = 4;
  grid->removeTile(2, 2);
  // No frame has run yet, so this is the target of the slide: one cell height above the top edge.
  EXPECT_EQ(*removed->getPosition(), (UIPoint{x, -240}));
  EXPECT_EQ(removed->getAlpha(), 0.0f);
  EXPECT_EQ(tiles.recycled, (std::vector<int32_t>{2}));
  EXPECT_EQ(grid->getTileView(3), last);  // ids above move down by one
  EXPECT_EQ(last->getTag(), 3u);
  grid->reloadData(true);
  EXPECT_TRUE(UIAnimation::manager()->isBusy());
  // 40 frames of 16 ms are 0.64 s, enough for the slide to end. Four tiles now fit in one row,
  // centred at (500 - 240) / 2 = 130.
  clock.advanceFrames(40, 0.016f);
  EXPECT_EQ(grid->getColumnCount(), 4u);
  EXPECT_EQ(grid->getRowCount(), 1u);
  EXPECT_EQ(last->getCurrentPosition(), (UIPoint{20 + 3 * 240, 130}));
}

TEST_F(ScrollGridTest, ARowLimitOfZeroOrATileWidthOfZeroStillLaysTheTilesOut) {
  tiles.count = 5;
  tiles.maxRows = 0;
  auto grid = make({1000, 500});
  grid->reloadData(false);
  EXPECT_EQ(grid->getRowCount(), 1u);
  EXPECT_EQ(grid->getColumnCount(), 5u);
  EXPECT_EQ(grid->getAttachedCount(), 5u);
  tiles.maxRows = ~uint32_t{0};
  const UISize flat{0, 240};
  grid->setTileSize(&flat);
  // setTileSize lays out again without a reload. No finite number of zero-width columns fills the
  // view, so the check asks for enough cells, not for an exact shape.
  EXPECT_GE(grid->getColumnCount() * grid->getRowCount(), 5u);
  EXPECT_EQ(grid->getAttachedCount(), 5u);
}

TEST_F(ScrollGridTest, SetCenteredWithTheCurrentValueDoesNotRelayout) {
  tiles.count = 3;
  auto grid = make({1000, 500});
  grid->reloadData(false);
  // The query count stands in for layouts: it stays put when the value is unchanged and rises when
  // setCentered really changes it.
  const int queries = tiles.countQueries;
  grid->setCentered(true);
  EXPECT_EQ(tiles.countQueries, queries);
  grid->setCentered(false);
  EXPECT_GT(tiles.countQueries, queries);
  EXPECT_EQ(grid->getGridOffset(), (UIPoint{0, 0}));
}

}  // namespace
