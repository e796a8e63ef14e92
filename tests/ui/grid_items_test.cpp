/*
 * Checks how a UIGrid keeps its items: where added views go, what they replace, which pane is
 * selected or hit, and what happens when a view leaves or is dropped in. Tests call the grid
 * directly and compare its blocks, the views' parents and what the delegates were told. Delegates
 * are central, since replacing panes needs their consent and a selection asks them unless it is
 * forced. Tests that use points first settle the grid or update its cell size, because hits depend
 * on the computed geometry.
 */
#include <gtest/gtest.h>

#include "grid_fixture.h"
#include "ui/core/view/ui_drag_and_drop_data.h"

namespace {

using gridtest::GridFixture;

// Adds nothing of its own; it joins the fixture to the test framework and serves as the base of
// the drop tests.
struct GridItems : GridFixture, ::testing::Test {};

TEST_F(GridItems, AddedSubviewsFillTheCellsInRowMajorOrderUntilNoneIsFree) {
  std::shared_ptr<UIView> views[5] = {pane(), pane(), pane(), pane(), pane()};
  // A view added this way becomes an item and gets the grid's content view as its parent, not the
  // grid.
  for (auto& v : views) grid->addSubview(v);
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}));
  EXPECT_EQ(views[3]->getParentView(), grid->getContentView().get());
  // With all four cells taken, the fifth view is left without a parent.
  EXPECT_EQ(views[4]->getParentView(), nullptr);
  UIGridCellRect free;
  grid->findFreeCell(&free, false, {-1, -1});
  EXPECT_TRUE(free.isEmpty());
  // An empty block, as returned by a failed search, is refused.
  EXPECT_FALSE(grid->addItem(views[4], free));
}

TEST_F(GridItems, FindFreeCellPrefersAnEmptyItem) {
  // A null view makes an empty item, which holds its block without showing anything.
  place({{pane(), {0, 0, 0, 0}}, {nullptr, {1, 1, 1, 1}}});
  UIGridCellRect free;
  grid->findFreeCell(&free, false, {-1, -1});
  EXPECT_EQ(free, (UIGridCellRect{1, 1, 1, 1}));  // although (1, 0) comes first
  GridFixture other;
  other.place({{pane(), {0, 0, 0, 0}}, {pane(), {1, 1, 1, 1}}});
  // With true only empty items count. There is none here, so the result is empty although (1, 0)
  // is free.
  other.grid->findFreeCell(&free, true, {-1, -1});
  EXPECT_TRUE(free.isEmpty());
  other.grid->findFreeCell(&free, false, {-1, -1});
  EXPECT_EQ(free, (UIGridCellRect{1, 0, 1, 0}));
}

TEST_F(GridItems, AViewTakesOverAnEmptyPaneWithThePanesBlock) {
  logPlacements();
  uint32_t count = 0;
  grid->setPlacementDelegate([&](UIGrid*, uint32_t kind, const UIGrid::Item* subject, UIGrid::Item* items, uint32_t n) {
    EXPECT_EQ(kind, UIGrid::PK_Replace);
    // The subject already carries the empty pane's whole block, not the single cell that was asked
    // for.
    EXPECT_EQ(subject->cell, (UIGridCellRect{0, 0, 1, 0}));
    EXPECT_TRUE(items[0].view.expired());
    count = n;
    return true;
  });
  // Placing a layout does not ask the delegate, which would otherwise fail on a kind other than
  // PK_Replace.
  place({{nullptr, {0, 0, 1, 0}}});
  std::shared_ptr<UIView> view = pane();
  EXPECT_TRUE(grid->addItem(view, {0, 0, 0, 0}));
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(grid->getItems().size(), 1u);
  EXPECT_EQ(grid->getItems()[0].cell, (UIGridCellRect{0, 0, 1, 0}));
  EXPECT_EQ(grid->getItems()[0].view.lock(), view);
  EXPECT_TRUE(grid->addItem(view, {0, 0, 0, 0}));  // already there: nothing changes
  EXPECT_EQ(grid->getItems().size(), 1u);
}

TEST_F(GridItems, AViewOverTwoPanesReplacesThemWithTheirUnionAndKeepsTheSelection) {
  std::shared_ptr<UIView> a = pane(), b = pane(), c = pane();
  place({{a, {0, 0, 0, 0}}, {b, {1, 0, 1, 0}}, {pane(), {0, 1, 0, 1}}});
  grid->setSelectionSize(100);
  ASSERT_TRUE(grid->setSelectedItem(a.get()));
  // An empty pane is taken over freely, but two occupied ones need a delegate that agrees.
  EXPECT_FALSE(grid->addItem(c, {0, 0, 1, 0}));  // no delegate: nothing replaces panes
  uint32_t offered = 0;
  grid->setPlacementDelegate([&](UIGrid*, uint32_t kind, const UIGrid::Item*, UIGrid::Item*, uint32_t n) {
    EXPECT_EQ(kind, UIGrid::PK_Replace);
    offered = n;
    return true;
  });
  EXPECT_TRUE(grid->addItem(c, {0, 0, 1, 0}));
  EXPECT_EQ(offered, 2u);
  EXPECT_EQ(a->getParentView(), nullptr);
  EXPECT_EQ(b->getParentView(), nullptr);
  // The replaced items leave the list and the new one goes to its end, so the untouched pane now
  // comes first.
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 1, 0, 1}, {0, 0, 1, 0}}));
  // The selection was on one of the replaced panes and passes to the view that took its place.
  EXPECT_EQ(grid->getSelectedItemView(), c.get());
  EXPECT_EQ(grid->getSelected().cell, (UIGridCellRect{0, 0, 1, 0}));
}

TEST_F(GridItems, NoMoreThanSixtyFourItems) {
  UIGrid::ItemPlacementList list;
  // Eight per row: entries 0 to 63 fill rows 0 to 7, and the last six would start row 8.
  for (int32_t i = 0; i < 70; ++i) list.push_back({pane(), {i % 8, i / 8, i % 8, i / 8}, 0});
  grid->setItemLayout(list);
  EXPECT_EQ(grid->getItemCount(true), 64);
  EXPECT_EQ(list[64].view->getParentView(), nullptr);
  // No item holds (8, 0), so it is the limit that refuses the view.
  EXPECT_FALSE(grid->addItem(pane(), {8, 0, 8, 0}));
  EXPECT_EQ(grid->getItemCount(true), 64);
}

TEST_F(GridItems, SelectionAsksItsDelegateUnlessForcedAndIsOffWithoutASize) {
  std::shared_ptr<UIView> a = pane();
  place({{a, {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}});
  // Reports success although nothing gets selected.
  EXPECT_TRUE(grid->selectItem(0, false));  // size 0: selection is off
  EXPECT_EQ(grid->getSelectedItemView(), nullptr);
  grid->setSelectionSize(100);
  bool allow = false;
  // Compared with null only and never dereferenced, as the pointer need not outlive the delegate's
  // call.
  const std::shared_ptr<UIView>* asked = nullptr;
  grid->setSelectionDelegate([&](UIGrid*, const UIPoint*, const std::shared_ptr<UIView>* view) {
    asked = view;
    return allow;
  });
  EXPECT_FALSE(grid->selectItem(0, false));
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(grid->getSelectedItemView(), nullptr);
  // Forcing selects the pane while the delegate would still say no.
  EXPECT_TRUE(grid->selectItem(0, true));
  EXPECT_EQ(grid->getSelectedItemView(), a.get());
  EXPECT_TRUE(grid->isItemSelected(0));
  EXPECT_TRUE(grid->selectItem(0, false));  // the same block: no question
  // This view is not in the grid, so there is nothing to select.
  EXPECT_FALSE(grid->setSelectedItem(pane().get()));
  allow = true;
  EXPECT_TRUE(grid->setSelectedItem(nullptr));
  // The pointer was set by the earlier question, so null here shows that clearing the selection
  // also asked, with no view.
  EXPECT_EQ(asked, nullptr);
  EXPECT_EQ(grid->getSelectedItemView(), nullptr);
}

TEST_F(GridItems, HitsGoByViewsAndTheEnlargedSelectedViewWins) {
  std::shared_ptr<UIView> left = pane(100, 200), right = pane(100, 200);
  place({{left, {0, 0, 0, 0}}, {right, {1, 0, 1, 0}}});
  settle();
  // The grid is 400 wide with two columns, so x = 100 falls on the left pane and x = 300 on the
  // right one.
  EXPECT_EQ(grid->getItemViewAtPoint({100, 100}), left.get());
  EXPECT_EQ(grid->getItemIndexAtPoint({300, 100}), 1);
  EXPECT_EQ(grid->getItemIndexAtPoint({200, 395}), -1);  // the gap between the panes
  grid->setSelectionSize(460);
  grid->selectItem(1, false);
  settle();
  EXPECT_EQ(grid->getItemViewAtPoint({100, 100}), right.get());
  UIGridCellRect cell;
  // The cell follows the view that was hit: the point lies over column 0, yet the enlarged pane's
  // own block is returned.
  grid->getCellAtPoint(&cell, {100, 100});
  EXPECT_EQ(cell, (UIGridCellRect{1, 0, 1, 0}));
}

TEST_F(GridItems, CellsPastTheExtentHoldNoItem) {
  place({{pane(), {0, 0, 1, 1}}});
  // Shrinks the extent below the 2 x 2 block. The item stays, but only its part inside the extent
  // can be found.
  grid->setGridSize(1, 1);
  EXPECT_EQ(grid->itemIndexAtCell(0, 0), 0);
  EXPECT_EQ(grid->itemIndexAtCell(1, 0), -1);
  EXPECT_EQ(grid->itemIndexAtCell(0, 1), -1);
  EXPECT_EQ(grid->itemIndexAtCell(-1, 0), -1);
}

TEST_F(GridItems, AViewLeavingTheContentViewLeavesAnEmptyPaneOutsideEditing) {
  std::shared_ptr<UIView> a = pane(), b = pane();
  place({{a, {0, 0, 0, 0}}, {b, {1, 0, 1, 0}}});
  std::vector<UIView*> told;
  grid->setViewRemovedCallback([&](UIGrid*, UIView* v) { told.push_back(v); });
  // Outside editing the item survives without its view, so the count including empty items stays
  // at 2. While editing, the item goes with the view.
  a->removeFromParent(true);
  ASSERT_EQ(grid->getItemCount(true), 2);
  EXPECT_EQ(grid->getItemCount(false), 1);
  EXPECT_TRUE(grid->getItems()[0].view.expired());
  grid->setEditing(true);
  b->removeFromParent(true);
  EXPECT_EQ(grid->getItemCount(true), 1);
  EXPECT_EQ(told, (std::vector<UIView*>{a.get(), b.get()}));
  // The block runs in a child process, so the grid here is not changed. The view's parent is the
  // content view, so removing it through the grid trips the assertion whose text is matched.
  EXPECT_DEATH(
      {
        std::shared_ptr<UIView> inGrid = pane();
        grid->addItem(inGrid, {1, 1, 1, 1});
        grid->removeSubview(inGrid, true);
      },
      "subView->getParentView");
}

struct GridDrops : GridItems {
  // Held here because the event carries only a raw pointer to it.
  std::shared_ptr<UIGrid::GridDropData> payload = std::make_shared<UIGrid::GridDropData>();

  void drop(uint32_t phase, float x, float y) {
    UIInputEvent e;
    e.type = UET_DragAndDrop;
    e.dragAndDrop.phase = phase;
    e.dragAndDrop.data = payload.get();
    e.dragAndDrop.position = {x, y};
    grid->onDragAndDrop(&e);
  }
};

TEST_F(GridDrops, OutsideEditingOnlyPanesAreHighlighted) {
  place({{pane(), {0, 0, 0, 0}}, {nullptr, {1, 0, 1, 0}}});
  grid->setGridSize(2, 2);
  // Sets the cell size without a layout pass, giving cells of 200 x 200 for the points below.
  grid->updateCellSize();
  drop(DDP_Over, 50, 50);
  EXPECT_TRUE(grid->getTarget().isEmpty());  // not entered yet
  // The sequence has to open with an enter; until then moves over the grid set no target.
  drop(DDP_Enter, 50, 50);
  EXPECT_TRUE(grid->isDragAndDropActive());
  drop(DDP_Over, 50, 50);
  EXPECT_EQ(grid->getTarget(), (UIGridCellRect{0, 0, 0, 0}));
  drop(DDP_Over, 300, 50);
  EXPECT_EQ(grid->getTarget(), (UIGridCellRect{1, 0, 1, 0}));  // the empty pane
  drop(DDP_Over, 100, 300);
  EXPECT_TRUE(grid->getTarget().isEmpty());  // a free cell
  drop(DDP_Ended, 100, 300);
  EXPECT_FALSE(grid->isDragAndDropActive());
}

TEST_F(GridDrops, TheDefaultHandlerAnswersWhatThePlacementAnswered) {
  logPlacements();
  grid->setGridSize(2, 2);
  grid->updateCellSize();
  payload->view = pane();
  UIDragAndDropData data;
  data.payload = payload;
  // Falls into cell (1, 1) of the 2 x 2 grid.
  data.position = {300, 300};
  accept = false;
  EXPECT_FALSE(grid->getDropHandler()(&data));
  // The request is logged even though it was refused, and the view stays free for the second
  // attempt.
  EXPECT_EQ(placements, "c");
  accept = true;
  EXPECT_TRUE(grid->getDropHandler()(&data));
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{1, 1, 1, 1}}));
  // The delegate would still agree, so it is the payload's type that makes the handler decline.
  data.payload = std::make_shared<AnyData>();
  EXPECT_FALSE(grid->getDropHandler()(&data));
}

}  // namespace
