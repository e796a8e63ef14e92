/*
 * Checks how a UIGrid answers pointer and key gestures, and how it pushes and collapses columns
 * and rows. A test places panes, lets layout and animations come to rest, sends a press, a drag
 * and a release, and compares the resulting blocks, the grab state and the log of placement
 * requests. Pointer positions are computed from the current extent, which grows when editing
 * starts, so the grid must settle before they are taken. Several table tests build a fresh grid
 * per row, because a row changes its grid. The last tests exercise the gizmo's zones and the
 * arrow's geometry without a grid.
 */
#include <gtest/gtest.h>

#include "grid_fixture.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/ui_style.h"
#include "ui/grid_gizmo.h"
#include "ui/grid_gizmo_arrow.h"
#include "ui/label.h"

namespace {

using gridtest::GridFixture;

// The helpers call the grid's handlers directly, past the root view's event dispatch. Only the
// filter test sends its events through the root.
struct GridEditing : GridFixture, ::testing::Test {
  // The centre of a cell (absolute column and row) in grid coordinates.
  UIPoint cellCentre(int32_t c, int32_t r) const {
    // Columns and rows may be negative while editing, so the extent's origin is subtracted first.
    // With left at -1, column 0 is the second one shown and its centre lies at 1.5 cell widths.
    const UIGridCellRect& g = grid->getGridExtent();
    return {(static_cast<float>(c - g.left) + 0.5f) * grid->getCellWidth(),
            (static_cast<float>(r - g.top) + 0.5f) * grid->getCellHeight()};
  }
  void press(UIPoint p) {
    // pointer() cuts coordinates to whole numbers, so the grid sees a position up to one unit off
    // from p. That matters only close to an edge.
    const UIInputEvent e = pointer(UET_PointerDown, p.x, p.y);
    grid->onPointerDown(&e);
  }
  void drag(UIPoint p) {
    const UIInputEvent e = pointer(UET_PointerDrag, p.x, p.y);
    grid->onPointerDrag(&e);
  }
  void release(UIPoint p) {
    const UIInputEvent e = pointer(UET_PointerUp, p.x, p.y);
    grid->onPointerUp(&e);
  }
  // Returns whether the grid took the key, which is not the same as whether the key changed
  // anything.
  bool key(uint32_t code) {
    UIInputEvent e;
    e.type = UET_KeyDown;
    e.key.keyCode = code;
    e.key.modifiers = 0;
    return grid->onKeyDown(&e);
  }
  // Places the panes before editing begins, then settles twice: once for the placement and once
  // for the switch to editing, which changes the extent. Call cellCentre() only after this, or the
  // points belong to the old extent.
  void edit(const std::vector<std::pair<std::shared_ptr<UIView>, UIGridCellRect>>& entries) {
    place(entries);
    settle();
    grid->setEditing(true);
    settle();
    ASSERT_TRUE(grid->isInteractionReady());
  }
};

TEST_F(GridEditing, PushColumnsAndRows) {
  struct Case {
    const char* what;
    // Blocks are left, top, right, bottom with inclusive ends, and expected lists them in the same
    // item order, since a push moves items without reordering them.
    std::vector<UIGridCellRect> items;
    bool columns;
    int32_t line, count;
    UIGridCellRect band;  // empty: no band
    // In the case of three, the item at column 1 moves by three to 4. The one at 3 only has to
    // clear it and moves by two to 5, as the empty column 2 absorbs one step. In the case of other
    // rows, the pushed item spans rows 0 and 1, so the item in row 1 gives way although the band
    // covers row 0 alone, while row 2 stays.
    std::vector<UIGridCellRect> expected;
  } cases[] = {
      {"one into a neighbour moves it and all beyond, across a gap",
       {{0, 0, 0, 0}, {1, 0, 1, 0}, {3, 0, 3, 0}}, true, 1, 1, {1, 0, 1, 0},
       {{0, 0, 0, 0}, {2, 0, 2, 0}, {4, 0, 4, 0}}},
      {"three into a neighbour: the gap takes up part of the push",
       {{0, 0, 0, 0}, {1, 0, 1, 0}, {3, 0, 3, 0}}, true, 1, 3, {1, 0, 3, 0},
       {{0, 0, 0, 0}, {4, 0, 4, 0}, {5, 0, 5, 0}}},
      {"a pushed item brings its other rows into play",
       {{1, 0, 1, 1}, {3, 1, 3, 1}, {3, 2, 3, 2}}, true, 1, 1, {0, 0, 0, 0},
       {{2, 0, 2, 1}, {4, 1, 4, 1}, {3, 2, 3, 2}}},
      {"growing to the left pushes leftwards",
       {{2, 0, 2, 0}, {3, 0, 3, 0}}, true, 2, -1, {2, 0, 3, 0},
       {{1, 0, 1, 0}, {3, 0, 3, 0}}},
      {"rows without a band: pressure stays in its columns",
       {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 3, 0, 3}, {1, 2, 1, 2}}, false, 1, 1, UIGridCellRect::none(),
       {{0, 0, 0, 0}, {0, 2, 0, 2}, {0, 4, 0, 4}, {1, 2, 1, 2}}},
  };
  for (const Case& c : cases) {
    GridFixture f;
    std::vector<std::pair<std::shared_ptr<UIView>, UIGridCellRect>> entries;
    for (const UIGridCellRect& b : c.items) entries.push_back({pane(), b});
    f.place(entries);
    // An extent larger than the items need gives the push a known size to grow from.
    f.grid->setGridSize(6, 5);
    const UIGridCellRect before = f.grid->getGridExtent();
    // A null band means no limit was given, which differs from passing an empty rectangle.
    const UIGridCellRect* band = c.band.isEmpty() ? nullptr : &c.band;
    if (c.columns) {
      f.grid->pushColumns(c.line, c.count, band);
    } else {
      f.grid->pushRows(c.line, c.count, band);
    }
    EXPECT_EQ(f.blocks(), c.expected) << c.what;
    // Outside editing the grid grows by the count on the pushed side.
    UIGridCellRect grown = before;
    (c.columns ? (c.count > 0 ? grown.right : grown.left) : (c.count > 0 ? grown.bottom : grown.top)) += c.count;
    // Just one side may change: a count of 3 raises right by three, a count of -1 lowers left by
    // one.
    EXPECT_EQ(f.grid->getGridExtent(), grown) << c.what;
  }
}

TEST_F(GridEditing, CollapseEmptyColumnsAndRows) {
  struct Case {
    std::vector<UIGridCellRect> items;
    bool columns;
    int32_t line, count;
    // Counts only the lines that were empty. In the third case an item in row 1 holds column 1, so
    // just column 2 goes and the item at 3 moves to 2 rather than 1.
    int32_t removed;
    std::vector<UIGridCellRect> expected;
  } cases[] = {
      {{{0, 0, 0, 0}, {3, 0, 3, 0}}, true, 1, 2, 2, {{0, 0, 0, 0}, {1, 0, 1, 0}}},
      {{{0, 0, 0, 0}, {3, 0, 3, 0}}, true, 2, -2, 2, {{0, 0, 0, 0}, {1, 0, 1, 0}}},
      {{{0, 0, 0, 0}, {1, 1, 1, 1}, {3, 0, 3, 0}}, true, 1, 2, 1, {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 0, 2, 0}}},
      {{{0, 0, 0, 0}, {0, 2, 0, 2}}, false, 1, 1, 1, {{0, 0, 0, 0}, {0, 1, 0, 1}}},
      {{{0, 0, 0, 0}, {3, 0, 3, 0}}, true, 1, 0, 0, {{0, 0, 0, 0}, {3, 0, 3, 0}}},
  };
  for (const Case& c : cases) {
    GridFixture f;
    std::vector<std::pair<std::shared_ptr<UIView>, UIGridCellRect>> entries;
    for (const UIGridCellRect& b : c.items) entries.push_back({pane(), b});
    f.place(entries);
    const UIGridCellRect before = f.grid->getGridExtent();
    const int32_t removed = c.columns ? f.grid->collapseEmptyColumns(c.line, c.count) : f.grid->collapseEmptyRows(c.line, c.count);
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(f.blocks(), c.expected);
    // The extent shrinks at its right or bottom end, even when the count is negative.
    EXPECT_EQ(c.columns ? f.grid->getGridExtent().right : f.grid->getGridExtent().bottom,
              (c.columns ? before.right : before.bottom) - c.removed);
  }
}

TEST_F(GridEditing, MovesCommitOnlyOntoFreeCells) {
  edit({{pane(), {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}});
  // Editing shows a margin of free cells around the panes: five columns and four rows here,
  // starting at -1.
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{-1, -1, 3, 2}));
  press(cellCentre(0, 0));
  EXPECT_EQ(grid->getGizmoItem(), 0);
  drag(cellCentre(1, 0));
  EXPECT_EQ(grid->getDragState(), UIGrid::DS_None);  // occupied
  release(cellCentre(1, 0));
  // The refused drop leaves both panes where they were, so the next gesture can start from the
  // same cell.
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {1, 0, 1, 0}}));
  press(cellCentre(0, 0));
  drag(cellCentre(0, 1));
  EXPECT_EQ(grid->getDragState(), UIGrid::DS_Move);
  EXPECT_EQ(grid->getTarget(), (UIGridCellRect{0, 1, 0, 1}));
  release(cellCentre(0, 1));
  // The moved pane keeps its index, so its new block still comes first.
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 1, 0, 1}, {1, 0, 1, 0}}));
}

TEST_F(GridEditing, ResizingIntoANeighbourPushesItAside) {
  edit({{pane(), {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}, {pane(), {2, 0, 2, 0}}});
  UIRect a;
  grid->cellToViewRect(&a, {0, 0, 0, 0}, 0.0f, true);
  // Five units inside the right edge at mid height is still on the pane but outside the gizmo's
  // inner rectangle, which makes the drag a resize instead of a move.
  const UIPoint band{a.right - 5.0f, (a.top + a.bottom) * 0.5f};
  press(band);
  EXPECT_GT(band.x, grid->getGizmoInnerRect().right);
  drag(cellCentre(1, 0));
  EXPECT_EQ(grid->getDragState(), UIGrid::DS_Resize);
  // The target joins the old block with the cell under the pointer.
  EXPECT_EQ(grid->getTarget(), (UIGridCellRect{0, 0, 1, 0}));
  release(cellCentre(1, 0));
  // The first pane gains column 1, and each neighbour shifts by one column to make room.
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 3, 0}}));
}

TEST_F(GridEditing, TheRemoveZoneRemovesOnlyWithAnAcceptingDelegate) {
  edit({{pane(), {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}, {pane(), {2, 0, 2, 0}}});
  // Half a cell into the fourth row from the top, below the panes.
  const UIPoint below{cellCentre(1, 0).x, grid->getCellHeight() * 3.5f};
  // The first round has no delegate and must remove nothing, since the second grabs the same pane
  // at the same point.
  for (bool withDelegate : {false, true}) {
    if (withDelegate) logPlacements();
    press(cellCentre(1, 0));
    drag(below);
    EXPECT_EQ(grid->getDragState(), UIGrid::DS_Remove);
    UIColor zone;
    // The label is expected in style colour 22 while the pane hovers over it and back in 18 after
    // the release, whether or not the removal went through.
    UIStyle::color(&zone, 22);
    EXPECT_EQ(grid->getRemoveLabel()->getBackgroundColor(), zone);
    release(below);
    UIStyle::color(&zone, 18);
    EXPECT_EQ(grid->getRemoveLabel()->getBackgroundColor(), zone);
  }
  // One entry for two rounds, as the first had no delegate to ask.
  EXPECT_EQ(placements, "d");
  // The emptied column collapses.
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {1, 0, 1, 0}}));
}

TEST_F(GridEditing, DeleteAndBackspaceRemoveTheGrabbedItem) {
  edit({{pane(), {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}, {pane(), {0, 1, 0, 1}}});
  press(cellCentre(1, 0));
  // Releasing in place keeps the item grabbed, which is what the keys act on.
  release(cellCentre(1, 0));
  EXPECT_EQ(grid->getGizmoItem(), 1);
  // The grid leaves Escape to others, even with an item grabbed.
  EXPECT_FALSE(key(UIK_Escape));
  EXPECT_TRUE(key(UIK_Delete));  // no delegate: handled, nothing removed
  EXPECT_EQ(grid->getItemCount(true), 3);
  logPlacements();
  // Both points are computed up front and stay valid: after (0, 0) is removed, the pane at (0, 1)
  // still holds column 0 and the one at (1, 0) holds row 0, so nothing collapses in between.
  const std::pair<uint32_t, UIPoint> grabs[] = {{UIK_Delete, cellCentre(0, 0)}, {UIK_Backspace, cellCentre(0, 1)}};
  for (const auto& [code, at] : grabs) {
    press(at);
    release(at);
    EXPECT_TRUE(key(code));
  }
  EXPECT_EQ(placements, "dd");
  EXPECT_EQ(grid->getItemCount(true), 1);
  // Removing the item also ended its grab, so the same key now goes unhandled.
  EXPECT_FALSE(key(UIK_Delete));  // nothing grabbed
}

// The application takes a pane's view away (its camera went) while the user holds or drags it.
TEST_F(GridEditing, APaneRemovedWhileItIsGrabbedEndsTheGrab) {
  struct Case {
    const char* name;
    bool dragFirst;
    // Ends the gesture on the cell the pane has just left. That cell is free by then, so press and
    // release there would otherwise look like a tap.
    bool releaseInPlace;
  } cases[] = {{"pressed", false, false}, {"dragged", true, false}, {"released where it was", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test keeps its own reference so that it can take the view out by itself.
    std::shared_ptr<UIView> grabbed = pane();
    edit({{pane(), {0, 0, 0, 0}}, {grabbed, {1, 0, 1, 0}}, {pane(), {2, 0, 2, 0}}});
    press(cellCentre(1, 0));
    ASSERT_EQ(grid->getGizmoItem(), 1);
    // Cell (1, 1) is free, so a move is pending when the view disappears.
    if (c.dragFirst) drag(cellCentre(1, 1));
    grabbed->removeFromParent(true);
    EXPECT_EQ(grid->getGizmoItem(), -1);
    // The rest of the gesture moves no other pane, nor is it a tap that adds one.
    const UIPoint end = c.releaseInPlace ? cellCentre(1, 0) : cellCentre(1, 1);
    drag(end);
    release(end);
    // The column left empty stays: the third pane is still at column 2, unlike after a drop on the
    // remove zone.
    EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {2, 0, 2, 0}}));
    // All cases share one grid, and edit() expects to place its panes outside editing.
    grid->setEditing(false);
    settle();
  }
}

TEST_F(GridEditing, ALayoutAppliedDuringAGrabEndsIt) {
  edit({{pane(), {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}, {pane(), {2, 0, 2, 0}}});
  const UIPoint at = cellCentre(1, 0);
  press(at);
  ASSERT_EQ(grid->getGizmoItem(), 1);
  // Neither block covers (1, 0), so the pressed cell becomes free and the release below could pass
  // for a tap.
  GridLayout layout;
  layout.push_back({0, 0, 0, 0});
  layout.push_back({0, 1, 0, 1});
  grid->applyLayout(layout);
  EXPECT_EQ(grid->getGizmoItem(), -1);
  // Taken after the layout is applied, so the comparison isolates what the rest of the gesture
  // does.
  const std::vector<UIGridCellRect> applied = blocks();
  drag(at);
  release(at);
  EXPECT_EQ(blocks(), applied);
}

TEST_F(GridEditing, TapOnAFreeCellAddsAnEmptyPane) {
  struct Case {
    const char* what;
    float dx, dy;      // press offset from the cell's top-left corner
    float moveX;       // movement before the release
    bool added;
  } cases[] = {
      {"inside", 30, 30, 0, true},
      {"within 4 px of the edge", 2, 30, 0, false},
      {"moved 10 px", 30, 30, 10, false},
      {"moved 9 px", 30, 30, 9, true},
  };
  for (const Case& c : cases) {
    GridFixture f;
    f.logPlacements();
    f.place({{pane(), {0, 0, 0, 0}}});
    f.settle();
    f.grid->setEditing(true);
    f.settle();
    UIRect cell;
    f.grid->cellToViewRect(&cell, {1, 0, 1, 0}, 0.0f, true);
    const UIPoint p{cell.left + c.dx, cell.top + c.dy};
    UIInputEvent e = pointer(UET_PointerDown, p.x, p.y);
    f.grid->onPointerDown(&e);
    // Both positions lose the same fraction in pointer(), so the movement stays exactly moveX and
    // the limit between 9 and 10 is really tested.
    e = pointer(UET_PointerUp, p.x + c.moveX, p.y);
    f.grid->onPointerUp(&e);
    EXPECT_EQ(f.grid->getItemCount(true), c.added ? 2 : 1) << c.what;
    EXPECT_EQ(f.placements, c.added ? "c" : "") << c.what;
    // Guards the index below in case the count check has already failed.
    if (c.added && f.grid->getItemCount(true) == 2) {
      EXPECT_EQ(f.blocks()[1], (UIGridCellRect{1, 0, 1, 0}));
    }
  }
}

TEST_F(GridEditing, HoverHighlightsOnlyFreeCellsWhileEditing) {
  const auto hover = [this](UIPoint p) {
    const UIInputEvent e = pointer(UET_PointerHover, p.x, p.y);
    return grid->onPointerHover(&e);
  };
  place({{pane(), {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}});
  settle();
  EXPECT_FALSE(hover({50, 50}));  // outside editing
  grid->setEditing(true);
  settle();
  EXPECT_TRUE(hover(cellCentre(0, 1)));
  EXPECT_EQ(grid->getTarget(), (UIGridCellRect{0, 1, 0, 1}));
  // The hover is still handled over a pane; only the empty target tells it from a free cell.
  EXPECT_TRUE(hover(cellCentre(1, 0)));
  EXPECT_TRUE(grid->getTarget().isEmpty());  // a pane is no free cell
  EXPECT_TRUE(hover(cellCentre(-1, -1)));
  EXPECT_EQ(grid->getTarget(), (UIGridCellRect{-1, -1, -1, -1}));  // the margin around the panes
}

TEST_F(GridEditing, AnEmptyGridTakesATapWithoutAnEarlierPress) {
  grid->setEditing(true);
  settle();
  EXPECT_EQ(grid->getGridExtent(), (UIGridCellRect{-1, -1, 2, 2}));
  // A release without a press on record adds nothing.
  release(cellCentre(0, 0));
  EXPECT_EQ(grid->getItemCount(true), 0);
  press(cellCentre(0, 0));
  release(cellCentre(0, 0));
  // No delegate is set, and the pane is created all the same. Removing one needs a delegate's
  // consent.
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 0, 0}}));
}

TEST_F(GridEditing, DraggingOnePaneOntoAnotherSwapsThem) {
  std::shared_ptr<UIView> a = pane(), b = pane();
  place({{a, {0, 0, 0, 0}}, {b, {1, 0, 1, 0}}});
  // Without a size selection is off, and selectItem() would select nothing.
  grid->setSelectionSize(100);
  grid->selectItem(0, false);
  settle();
  logPlacements();
  press({100, 50});
  // Outside editing a drag onto another pane offers a swap, where editing would treat the cell as
  // occupied.
  drag({300, 50});
  EXPECT_EQ(grid->getSwapTarget(), 1);
  EXPECT_FALSE(grid->getGizmo()->getArrow()->isHidden());
  UIRect to;
  grid->cellToViewRect(&to, {1, 0, 1, 0}, 0.0f, true);
  EXPECT_EQ(grid->getGizmo()->getArrow()->getTo(), to);
  release({300, 50});
  EXPECT_EQ(placements, "s");
  // The items keep their indexes and exchange blocks.
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{1, 0, 1, 0}, {0, 0, 0, 0}}));
  EXPECT_EQ(grid->getSwapTarget(), -1);
  // The selection follows the dragged pane.
  EXPECT_EQ(grid->getSelected().cell, (UIGridCellRect{1, 0, 1, 0}));
  EXPECT_EQ(grid->getSelectedItemView(), a.get());
}

TEST_F(GridEditing, ARefusedSwapChangesNothingAndATapSelects) {
  std::shared_ptr<UIView> a = pane(), b = pane();
  place({{a, {0, 0, 0, 0}}, {b, {1, 0, 1, 0}}});
  grid->setSelectionSize(100);
  settle();
  logPlacements();
  // The delegate reads accept when it is called, so setting it after logPlacements() works.
  accept = false;
  press({100, 50});
  drag({300, 50});
  release({300, 50});
  EXPECT_EQ(blocks(), (std::vector<UIGridCellRect>{{0, 0, 0, 0}, {1, 0, 1, 0}}));
  press({300, 50});
  // The pointer moves by 20 units but stays on the same pane, so the gesture still counts as a tap
  // and selects.
  drag({320, 60});
  release({320, 60});
  EXPECT_EQ(grid->getSelectedItemView(), b.get());
}

// A pane holding a control that takes presses.
class PaneWithControl : public UIView {
 public:
  explicit PaneWithControl(std::string* log) : UIView({0, 0}, {160, 90}) {
    control = std::make_shared<Control>(log);
    addSubview(control);
  }
  class Control : public UIView {
   public:
    explicit Control(std::string* log) : UIView({0, 0}, {40, 30}), log_(log) {}
    bool onPointerDown(const UIInputEvent* form) override {
      // Turning down presses outside the control leaves the rest of the pane to the grid.
      if (!isTouchInside(*form, nullptr, 0)) return false;
      *log_ += "d";
      return true;
    }
    void onPointerCancel(const UIInputEvent*, uint32_t) override { *log_ += "c"; }

   private:
    // Not owned; the string must outlive the events sent to the control.
    std::string* log_;
  };
  std::shared_ptr<Control> control;
};

TEST_F(GridEditing, TheFilterRoutesPressesToPanesOrToTheGrid) {
  std::string log;
  auto a = std::make_shared<PaneWithControl>(&log);
  place({{a, {0, 0, 0, 0}}, {pane(), {1, 0, 1, 0}}});
  settle();
  const auto send = [this](uint32_t type, UIPoint p) {
    UIInputEvent e = pointer(type, p.x, p.y);
    // The touch phase has to agree with the event type, as a real sequence would have it.
    e.pointer.touches[0].phase = type == UET_PointerDown ? TP_Began : type == UET_PointerUp ? TP_Ended : TP_Moved;
    UIEvent event(e);
    root->dispatchEvent(event, true);
  };
  UIRect control;
  // Events enter at the root, so positions are in window coordinates rather than the grid's.
  a->control->getWindowFrame(&control);
  const UIPoint onControl{control.left + 5, control.top + 5};
  // Outside editing the control gets its press; moving away leaves the sequence to it.
  send(UET_PointerDown, onControl);
  EXPECT_EQ(log, "d");
  EXPECT_EQ(grid->getGizmoItem(), 0);
  send(UET_PointerDrag, {onControl.x + 3, onControl.y});
  EXPECT_EQ(grid->getGizmoItem(), -1);  // the grid's own sequence was cancelled
  send(UET_PointerUp, {onControl.x + 3, onControl.y});
  // A press on the pane itself drags it onto the other one.
  UIRect pa, pb;
  a->getWindowFrame(&pa);
  grid->getItems()[1].view.lock()->getWindowFrame(&pb);
  logPlacements();
  // The control sits in the top left corner, so a point near the bottom right one hits the bare
  // pane.
  send(UET_PointerDown, {pa.right - 10, pa.bottom - 10});
  send(UET_PointerDrag, {(pb.left + pb.right) / 2, (pb.top + pb.bottom) / 2});
  send(UET_PointerUp, {(pb.left + pb.right) / 2, (pb.top + pb.bottom) / 2});
  EXPECT_EQ(placements, "s");
  // While editing the panes' controls get nothing.
  grid->setEditing(true);
  settle();
  log.clear();
  // Read again, because the swap and the switch to editing have both moved the pane.
  a->control->getWindowFrame(&control);
  send(UET_PointerDown, {control.left + 5, control.top + 5});
  EXPECT_EQ(log, "");
}

TEST(GridGizmo, HoverZones) {
  uitest::FakeViewManager manager;
  UIGridGizmo gizmo({0, 0}, {100, 100});
  // The second frame is the inner one: (50, 50) lies inside it and means move, (5, 50) lies
  // between the two and means resize.
  gizmo.setFrames({0, 0, 100, 100}, {18, 18, 82, 82});
  struct Case {
    UIPoint p;
    int32_t items;
    bool hit;
    // Also checked after a miss, where GZ_Resize is expected. The cases share one gizmo, so its
    // state carries over from row to row.
    uint32_t zone;
  } cases[] = {
      {{50, 50}, 1, true, UIGridGizmo::GZ_None},  // a single item has no zones
      {{50, 50}, 2, true, UIGridGizmo::GZ_Move},
      {{5, 50}, 2, true, UIGridGizmo::GZ_Resize},
      {{100, 100}, 2, true, UIGridGizmo::GZ_Resize},  // edges included
      {{150, 50}, 2, false, UIGridGizmo::GZ_Resize},
      {{50, 50}, 0, false, UIGridGizmo::GZ_Resize},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gizmo.hoverAt(c.p, c.items), c.hit);
    EXPECT_EQ(gizmo.getState(), c.zone);
  }
  // The same point with two items was a hit above; hiding alone turns it into a miss.
  gizmo.setHidden(true);
  EXPECT_FALSE(gizmo.hoverAt({50, 50}, 2));
}

TEST(GridGizmo, ArrowPoints) {
  UIPoint p[10];
  // The arrow joins the centres of the two rectangles and has a head at both ends. The outline
  // starts at the first tip: 50 + 24 gives the head's base at 74, and 50 - 14 and 50 - 6 give the
  // head and shaft edges at 36 and 44.
  UIGridGizmoArrow::arrowPoints(p, {0, 0, 100, 100}, {200, 0, 300, 100});
  // From (50, 50) to (250, 50): heads 24 long and 28 wide, a shaft 12 wide.
  const UIPoint expected[10] = {{50, 50}, {74, 36}, {74, 44}, {226, 44}, {226, 36},
                                {250, 50}, {226, 64}, {226, 56}, {74, 56}, {74, 64}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(p[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(p[i].y, expected[i].y) << i;
  }
  UIGridGizmoArrow::arrowPoints(p, {0, 0, 10, 10}, {0, 0, 10, 10});  // no direction: no NaN
  // NaN is unequal to itself, so this comparison fails only if the coordinate is NaN.
  EXPECT_EQ(p[1].x, p[1].x);
}

}  // namespace
