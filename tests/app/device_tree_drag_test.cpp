// Rows of the device tree dragged inside the tree (targets, levels, collapsing) and out of it.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/devicetree/favorite_data.h"
#include "device_tree_fixture.h"
#include "video/configuration/config_data.h"
#include "ui/core/event/ui_input_event.h"

namespace {

// Notes each device item that a drag offers it.
class DropProbe : public UIView {
 public:
  DropProbe(UIPoint origin, UISize size) : UIView(origin, size) {}
  // A payload of another type, or none at all, makes the cast give null and is left out. An item
  // is noted once for each event that carries it, so one drag can list the same item many times.
  bool onDragAndDrop(const UIInputEvent* form) override {
    if (auto* wrapper = dynamic_cast<DeviceDataDragWrapper*>(form->dragAndDrop.data)) offered.push_back(wrapper->item);
    return true;
  }
  std::vector<tree::Data*> offered;
};

// site() gives the tests one known tree, and row() and depth() read its state at the moment of the
// call. A test that moves or collapses something therefore keeps the earlier numbers in locals
// when it wants to compare them.
class DeviceTreeDragTest : public DeviceTreeTest {
 protected:
  // Cameras > [Lobby > Camera 1, Camera 2], Gate, Dock (outside groups); Favorites > Yard, Pier.
  void site() {
    group(1, 0);
    group(2, 1, u"Lobby");
    camera(2, 1, u"Camera 1");
    camera(2, 2, u"Camera 2");
    camera(1, 4, u"Gate");
    camera(1, 5, u"Dock");
    start();
    ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
    ASSERT_TRUE(favorites_.addFavorite(u"Pier"));
    if (!node(groupItem(2))->isExpanded()) controller_->toggleExpansion(node(groupItem(2)));
    settle();
    // The favorites are found by type in the order of the rows. Their numbers are taken after
    // Lobby has opened, since opening it pushes the rows below further down; they hold only as
    // long as no row above them appears or goes.
    for (tree::Data* item : rows()) {
      if (item->dataType == tree::CT_Favorite) favoriteRows_.push_back(static_cast<uint64_t>(rowOf(item)));
    }
    ASSERT_EQ(favoriteRows_.size(), 2u);
    ops_.clear();
  }
  // Meant for items that have a row: rowOf() gives -1 for one hidden in a collapsed group, and the
  // cast would turn that into a huge number.
  uint64_t row(tree::Data* item) { return static_cast<uint64_t>(rowOf(item)); }
  int32_t depth(tree::Data* item) { return static_cast<int32_t>(node(item)->getDepth()); }
  std::vector<uint64_t> favoriteRows_;
};

TEST_F(DeviceTreeDragTest, TargetsKeepEachKindAmongItsOwn) {
  site();
  const uint64_t cameras = row(model_->cameras());
  const uint64_t favorites = row(model_->favorites());
  const uint64_t lastFavorite = favoriteRows_.back();
  // An expected row equal to the starting one means that the drag is turned down and the row stays
  // put. Devices may go to devices and groups, favorites to favorites. A category moves only past
  // the whole other category, so Cameras lands at the last favorite's row, and Favorites going up
  // lands at Cameras' own row.
  struct Case {
    uint64_t from, proposed, expected;
    const char* what;
  } cases[] = {
      {row(deviceItem(4)), row(deviceItem(1)), row(deviceItem(1)), "device over a device"},
      {row(deviceItem(4)), row(groupItem(2)), row(groupItem(2)), "device over a group"},
      {row(deviceItem(4)), favoriteRows_[0], row(deviceItem(4)), "device over a favorite"},
      {row(deviceItem(4)), favorites, row(deviceItem(4)), "device over a category"},
      {favoriteRows_[0], row(deviceItem(1)), favoriteRows_[0], "favorite over a device"},
      {favoriteRows_[0], lastFavorite, lastFavorite, "favorite over a favorite"},
      {cameras, favoriteRows_[0], lastFavorite, "Cameras down over a favorite: after Favorites' last row"},
      {cameras, favorites, lastFavorite, "Cameras down over Favorites"},
      {cameras, row(deviceItem(2)), cameras, "Cameras over its own row"},
      {favorites, row(deviceItem(1)), cameras, "Favorites up over a camera: Cameras' row"},
      {row(deviceItem(4)), row(deviceItem(4)), row(deviceItem(4)), "the same row"},
  };
  for (const Case& c : cases) EXPECT_EQ(controller_->targetIndexForMove(c.from, c.proposed), c.expected) << c.what;
}

TEST_F(DeviceTreeDragTest, LevelsFollowTheRowsAboveAndBelow) {
  site();
  const int32_t groupDepth = depth(groupItem(2));
  // The default group's depth fixes the upper limit at the end of the camera rows, because a
  // device dropped there can always belong to that group, one level below it.
  const int32_t defaultDepth = static_cast<int32_t>(model_->root().findByKey(TreeKey{0, model_->defaultGroupIndex()})->getDepth());
  const uint64_t camera1 = row(deviceItem(1));
  const uint64_t camera2 = row(deviceItem(2));
  const uint64_t gate = row(deviceItem(4));
  const uint64_t dock = row(deviceItem(5));
  // The cases below count on Camera 2 being directly under Camera 1, so that a row put in Camera
  // 2's place lies between the two.
  ASSERT_EQ(camera2, camera1 + 1);
  // The row just above the Favorites category is the last one that belongs to Cameras.
  const uint64_t last = row(model_->favorites()) - 1;
  tree::Data* lastItem = model_->itemAtRow(static_cast<int32_t>(last));
  // A row dropped after a group's row has to be at least one level below that group; after a
  // device it can share the device's level.
  const int32_t lastMin = lastItem->dataType == tree::CT_Group ? depth(lastItem) + 1 : depth(lastItem);
  // The moved camera must not be the last row itself, or there would be no move down. If Dock is
  // last, Gate is taken, and the other way round.
  const uint64_t lastFrom = std::min(gate, dock) == last ? std::max(gate, dock) : std::min(gate, dock);
  ASSERT_LT(lastFrom, last);
  // The result is true only when there is more than one level to choose from. If the last row
  // allows 2 and the default group is at depth 1, both limits are 2 and the answer is false; with
  // a last row at 3 the limits would differ and it would be true.
  struct Case {
    uint64_t from, to;
    int32_t min, max;
    bool several;
    const char* what;
  } cases[] = {
      // Dock moved up to Camera 2's place: between Camera 1 and Camera 2 of Lobby.
      {dock, camera2, depth(deviceItem(1)), depth(deviceItem(2)), false, "between two devices of one group"},
      // Dock moved up to Camera 1's place: between Lobby's row and its first device.
      {dock, camera1, groupDepth + 1, depth(deviceItem(1)), false, "between a group and its first device"},
      // A camera moved down to the last camera row: from that row's level down to the default group's + 1.
      {lastFrom, last, lastMin, defaultDepth + 1, lastMin != defaultDepth + 1, "the end of the camera rows"},
  };
  for (const Case& c : cases) {
    // No depth or offset in this tree is -7, so an output that the call leaves unwritten shows up
    // in the checks below.
    int32_t min = -7, max = -7, level = -7, offset = -7;
    EXPECT_EQ(controller_->moveIndentationRange(c.from, c.to, &min, &max, &level, &offset), c.several) << c.what;
    EXPECT_EQ(min, c.min) << c.what;
    EXPECT_EQ(max, c.max) << c.what;
    // The level handed back is the one the dragged row has now, whatever the range at the target
    // allows.
    EXPECT_EQ(level, static_cast<int32_t>(node(model_->itemAtRow(static_cast<int32_t>(c.from)))->getDepth())) << c.what;
    EXPECT_EQ(offset, controller_->indentOffset()) << c.what;
  }
  // Favorites keep their depth, with offset -1; categories stay at 0.
  int32_t min = -7, max = -7, offset = -7;
  // The level is not wanted here, and null may be passed in its place.
  EXPECT_FALSE(controller_->moveIndentationRange(favoriteRows_[0], favoriteRows_[1], &min, &max, nullptr, &offset));
  EXPECT_EQ(min, depth(model_->itemAtRow(static_cast<int32_t>(favoriteRows_[0]))));
  EXPECT_EQ(max, min);
  EXPECT_EQ(offset, -1);
  EXPECT_FALSE(controller_->moveIndentationRange(row(model_->cameras()), row(model_->favorites()), &min, &max, nullptr,
                                                 &offset));
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
}

TEST_F(DeviceTreeDragTest, AnExpandedGroupCollapsesForItsDragAndExpandsAfterTheDrop) {
  site();
  const uint64_t lobby = row(groupItem(2));
  // The callbacks are called directly in place of a real drag, so the state between the beginning
  // and the drop can be looked at.
  controller_->didBeginMoveRow(lobby);
  EXPECT_FALSE(node(groupItem(2))->isExpanded());
  EXPECT_EQ(rowOf(deviceItem(1)), -1);
  // Collapsing takes Lobby's devices out of the tree's rows, and the table has to drop the same
  // number. A difference here would make later row numbers point at the wrong items.
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
  // Lobby was open when its drag began, so the drop opens it again and Camera 1 returns to the row
  // right below it.
  controller_->didDropRow(lobby);
  EXPECT_TRUE(node(groupItem(2))->isExpanded());
  EXPECT_EQ(rowOf(deviceItem(1)), static_cast<int32_t>(lobby) + 1);
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
  // A collapsed row is dragged as it is and stays so.
  controller_->toggleExpansion(node(groupItem(2)));
  controller_->didBeginMoveRow(lobby);
  controller_->didCommitMoveRow(lobby);
  EXPECT_FALSE(node(groupItem(2))->isExpanded());
}

TEST_F(DeviceTreeDragTest, TheSelectionFollowsADrop) {
  site();
  std::vector<float> moved;
  controller_->selectionMovedCallback_ = [&](const UITableView::CellState* state) { moved.push_back(state->top); };
  controller_->setEditing(true, false);
  controller_->didSelectRow(row(deviceItem(4)));
  // Selecting the row may itself have called the callback; clearing the list leaves only what the
  // drop reports.
  moved.clear();
  // The dropped row is Dock's while Gate is the selected one, so the callback must report the
  // place of the selection and not that of the row just dropped.
  controller_->didDropRow(row(deviceItem(5)));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], table_->getCellState(row(deviceItem(4))).top);
  EXPECT_EQ(table_->getCellState(row(deviceItem(4))).selectionState, UITableViewCell::SS_Selected);
}

TEST_F(DeviceTreeDragTest, LockedSiteContentKeepsDevicesAndGroupsInPlace) {
  site();
  // Of the values tried, only 1 holds devices and groups in place; 3 behaves like 0, so the lock
  // is not a plain test for nonzero. Categories and favorites can be moved under all three.
  struct Case {
    uint32_t locked;
    bool device, group, category, favorite;
  } cases[] = {{1, false, false, true, true}, {0, true, true, true, true}, {3, true, true, true, true}};
  for (const Case& c : cases) {
    controller_->setSiteContentLocked(c.locked);
    EXPECT_EQ(controller_->canMoveRow(row(deviceItem(4))), c.device) << c.locked;
    EXPECT_EQ(controller_->canMoveRow(row(groupItem(2))), c.group) << c.locked;
    EXPECT_EQ(controller_->canMoveRow(row(model_->cameras())), c.category) << c.locked;
    EXPECT_EQ(controller_->canMoveRow(favoriteRows_[0]), c.favorite) << c.locked;
  }
}

TEST_F(DeviceTreeDragTest, AMoveGoesToTheModel) {
  site();
  controller_->setSiteContentLocked(0);
  // Both numbers are read before the move, because row() would give the new places afterwards.
  // Dock takes Gate's row and pushes Gate down by one, which is where Dock was, as the two are
  // neighbours.
  const uint64_t gate = row(deviceItem(4));
  const uint64_t dock = row(deviceItem(5));
  ASSERT_TRUE(controller_->moveRow(dock, gate, depth(deviceItem(5))));
  EXPECT_EQ(row(deviceItem(5)), gate);
  EXPECT_EQ(row(deviceItem(4)), dock);
}

TEST_F(DeviceTreeDragTest, AMoveIntoACollapsedGroupIsRefusedAndTheTableStaysInStep) {
  // Cameras > [Lobby > Camera 1, Camera 2], [Annex > Camera 3], Gate.
  group(1, 0);
  group(2, 1, u"Lobby");
  group(3, 1, u"Annex");
  camera(2, 1, u"Camera 1");
  camera(2, 2, u"Camera 2");
  camera(3, 3, u"Camera 3");
  camera(1, 4, u"Gate");
  start();
  controller_->setSiteContentLocked(0);
  for (uint32_t id : {2u, 3u}) {
    if (!node(groupItem(id))->isExpanded()) controller_->toggleExpansion(node(groupItem(id)));
  }
  settle();
  // The table's rows name the same items as the tree's, each in a cell of its kind.
  const auto inStep = [&](const char* what) {
    ASSERT_EQ(table_->getNumberOfRows(), rows().size()) << what;
    for (uint64_t r = 0; r < rows().size(); ++r) {
      UITableViewCell* cell = table_->getVisibleCell(r);
      if (!cell) continue;
      const bool deviceCell = cell->getReuseIdentifier() == DeviceTreeController::RI_Device;
      EXPECT_EQ(deviceCell, rows()[r]->dataType == tree::CT_Device) << what << " row " << r;
    }
  };
  struct Case {
    uint32_t device, group;
    bool down;
    const char* what;
  } cases[] = {
      {4, 2, false, "Gate up to just below a collapsed Lobby"},
      {1, 3, true, "Camera 1 down onto a collapsed Annex"},
  };
  for (const Case& c : cases) {
    for (uint32_t id : {2u, 3u}) {
      // One condition handles both groups: the one under test is toggled if it is open, the other
      // if it is closed. Afterwards only the group under test is collapsed, whatever the previous
      // case left behind.
      if (node(groupItem(id))->isExpanded() == (id == c.group)) controller_->toggleExpansion(node(groupItem(id)));
    }
    settle();
    const uint64_t from = row(deviceItem(c.device));
    // A row going down is first taken out, which moves the group up by one. With Camera 1 at row 2
    // and Annex at row 4, Annex slips to 3 and the camera lands at 4, directly below it. Going up,
    // nothing above the target shifts, so the row after the group is named itself.
    const uint64_t to = c.down ? row(groupItem(c.group)) : row(groupItem(c.group)) + 1;
    ASSERT_EQ(from < to, c.down) << c.what;
    // Read before the attempt, so that a refused move can be shown to have changed neither the row
    // nor the level.
    const int32_t depthBefore = depth(deviceItem(c.device));
    // One level below the group: its rows would open around the row the table is moving.
    EXPECT_FALSE(controller_->moveRow(from, to, depth(groupItem(c.group)) + 1)) << c.what;
    settle();
    EXPECT_FALSE(node(groupItem(c.group))->isExpanded()) << c.what;
    EXPECT_EQ(row(deviceItem(c.device)), from) << c.what;
    EXPECT_EQ(depth(deviceItem(c.device)), depthBefore) << c.what;
    inStep(c.what);
  }
}

TEST_F(DeviceTreeDragTest, ARightwardDragOutsideEditingCarriesTheDeviceAndInEditingNothing) {
  site();
  // The probe begins at x = 300, to the right of where the drag starts, so it is offered something
  // only once the pointer has left the pressed spot far behind.
  auto probe = std::make_shared<DropProbe>(UIPoint{300.0f, 0.0f}, UISize{400.0f, 600.0f});
  harness_->manager->getContentLayer()->addSubview(probe);
  layout();
  // The pointer goes from 50 to 500 in steps of 30 at a constant height, so the movement is purely
  // sideways. The first step inside the probe is at 320. The clock advances a little at each step,
  // so the drag takes time as a real one does.
  const auto dragRight = [&](uint64_t r) {
    const int16_t y = static_cast<int16_t>(table_->getCellState(r).top + 20.0f);
    harness_->send(uitest::press(40, y));
    for (int16_t x = 50; x <= 500; x += 30) {
      harness_->send(uitest::drag(x, y));
      harness_->clock.advance(0.016f);
    }
    harness_->send(uitest::release(500, y));
    settle();
  };
  dragRight(row(deviceItem(4)));
  // This has to come first, because all_of is true for an empty list. The number of offers is left
  // open, as it depends on how many steps fall inside the probe.
  ASSERT_FALSE(probe->offered.empty());
  EXPECT_TRUE(std::all_of(probe->offered.begin(), probe->offered.end(), [&](tree::Data* item) { return item == deviceItem(4); }));

  // The list is emptied so that the same gesture in the editing mode is judged by its own offers.
  probe->offered.clear();
  controller_->setEditing(true, false);
  settle();
  dragRight(row(deviceItem(4)));
  EXPECT_TRUE(probe->offered.empty());
}

// A category or group dragged is collapsed; rows that open below it meanwhile (a favorite saved
// opens "Favorites") would move with it in the tree while the table moves the one row: such a
// move is refused until the drop.
TEST_F(DeviceTreeDragTest, RowsOpeningBelowADraggedCategoryKeepTheTableInStep) {
  site();
  controller_->setSiteContentLocked(0);
  controller_->setEditing(true, false);
  table_->setEditing(true, false);
  settle();
  UITableViewCell* cell = table_->getVisibleCell(row(model_->favorites()));
  ASSERT_NE(cell, nullptr);
  UIPoint p;
  // The point is given inside the cell and converted, because the press event carries window
  // coordinates.
  cell->convertToWindow(&p, {390.0f, 20.0f});
  UIInputEvent press;
  press.type = UET_PointerDown;
  press.pointer.touchCount = 1;
  press.pointer.touches[0].x = static_cast<int16_t>(p.x);
  press.pointer.touches[0].y = static_cast<int16_t>(p.y);
  // The table's own drag is started here, not just the controller's callbacks, because the test
  // needs the table to be moving a row while the tree changes.
  table_->beginRowDrag(cell, &press);
  ASSERT_TRUE(table_->isRowDragActive());
  ASSERT_FALSE(node(model_->favorites())->isExpanded());  // collapsed for the drag
  // Saving a favorite opens the category that the drag had just collapsed, so rows now lie below
  // the dragged one.
  ASSERT_TRUE(favorites_.addFavorite(u"Dock"));
  settle();
  ASSERT_TRUE(node(model_->favorites())->isExpanded());
  const auto inStep = [&](const std::string& what) {
    ASSERT_EQ(table_->getNumberOfRows(), rows().size()) << what;
    for (uint64_t r = 0; r < rows().size(); ++r) {
      UITableViewCell* shown = table_->getVisibleCell(r);
      if (!shown) continue;
      // The table and the tree could agree in number and still differ in order; comparing the kind
      // of cell with the kind of item finds a category shown at the wrong row.
      const bool categoryCell = shown->getReuseIdentifier() == DeviceTreeController::RI_Category;
      EXPECT_EQ(categoryCell, rows()[r]->dataType == tree::CT_Category) << what << " row " << r;
    }
  };
  inStep("opened");
  // Taken after the category has opened and before the pointer moves, so it is the row that the
  // refused moves must leave unchanged.
  const uint64_t before = row(model_->favorites());
  // Both positions are near the top, above the dragged category, so each asks for a move upwards.
  // The second repeats the request after the first was refused, and the rows are compared after
  // each one.
  for (float y : {20.0f, 5.0f}) {
    UIInputEvent over;
    over.type = UET_DragAndDrop;
    over.dragAndDrop.phase = DDP_Over;
    over.dragAndDrop.data = nullptr;
    over.dragAndDrop.position = {200.0f, y};
    table_->onDragAndDrop(&over);
    settle();
    inStep("over " + std::to_string(y));
  }
  EXPECT_EQ(row(model_->favorites()), before);
}

}  // namespace
