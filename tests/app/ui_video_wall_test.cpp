// The video wall over devicesim's cameras under the real view manager: favorites written and
// rebuilt (panes kept, made, dropped; maps numbered after the open ones; damaged cells and
// streams from a file refused), the 64-item limit, and drops from the device tree.
#include "app/session/ui_video_wall.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/devicetree/group_data.h"
#include "app/favorites/favorite.h"
#include "app/favorites/favorite_manager.h"
#include "app/session/session_map_control.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/label.h"
#include "ui/mapview_rhi.h"
#include "workspace_fixture.h"

namespace {

using app::SessionMapControl;
using app::UIVideoControl;
using app::UIVideoWall;

// The kind is left at its default, which must stand for a camera: the round trip below expects
// kind 0 on camera panes.
FavoritePane cameraRecord(const sys::UUID& id, UIGridCellRect cell, uint16_t stream = 1) {
  FavoritePane record;
  record.deviceId = id;
  record.cell = cell;
  record.streamId = stream;
  return record;
}

// Bounds go left, top, right, bottom, and the area is always 0.01 by 0.01 from top 0.3. With left
// 0.4 it spans 0.4 to 0.41 across and 0.3 to 0.31 down, so its centre is (0.405, 0.305).
FavoritePane mapRecord(UIGridCellRect cell, double left) {
  FavoritePane record;
  record.kind = 1;
  record.cell = cell;
  record.mapBounds[0] = left;
  record.mapBounds[1] = 0.3;
  record.mapBounds[2] = left + 0.01;
  record.mapBounds[3] = 0.31;
  return record;
}

// Puts one wall into the content layer of the fixture's view manager and gives it the fixture's
// site. The tests read the outcome from two sides: the wall's items, and the sessions and map
// controls that the context lists.
class UIVideoWallTest : public wstest::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before the services and the context are used.
    if (HasFatalFailure()) return;
    // The size matters to the drop test: x of 100 and 120 lie inside the 780 wide wall, 900 lies
    // outside.
    wall_ = std::make_shared<UIVideoWall>(&services_, context_.get(), UIPoint{0, 0}, UISize{780, 540});
    harness_->manager->getContentLayer()->addSubview(wall_);
    wall_->setSessionContext(site_.get());
    // As the workspace view does: a pane that leaves gives its session up, a map closes.
    wall_->setPlacementDelegate([](UIGrid*, uint32_t kind, const UIGrid::Item*, UIGrid::Item* items, uint32_t count) {
      // The kind is tested in the loop condition, so for a placement other than a removal the body
      // never runs and the delegate just agrees.
      for (uint32_t i = 0; i < count && kind == UIGrid::PK_Remove; ++i) {
        // The item holds its view weakly. An expired or empty one locks to null, both casts then
        // give null, and the item is passed over.
        std::shared_ptr<UIView> view = items[i].view.lock();
        if (auto* pane = dynamic_cast<UIVideoControl*>(view.get())) pane->detachSession(0);
        if (auto* map = dynamic_cast<SessionMapControl*>(view.get())) map->close(false);
      }
      return true;
    });
    layout();
  }
  // Takes the wall apart while the context it was built on still exists. The favorite manager and
  // the site are let go first, and the delegate is emptied before the wall leaves its parent. The
  // null check covers a SetUp that returned early.
  void beforeContextGoes() override {
    if (!wall_) return;
    wall_->setFavoriteManager(nullptr);
    wall_->setSessionContext(nullptr);
    wall_->setPlacementDelegate({});
    wall_->removeFromParent(true);
    wall_.reset();
  }
  // Lists the wall's views as raw pointers, in item order; they are good only while the wall keeps
  // the views. A cell without a view gives a null entry, so the size counts items, not panes.
  std::vector<UIView*> views() {
    UIGrid::ItemPlacementList items;
    wall_->copyItems(items);
    std::vector<UIView*> out;
    for (auto& item : items) out.push_back(item.view.get());
    return out;
  }
  // The result of the lookup is ignored, so call this only for a view that is on the wall;
  // otherwise the rectangle returned means nothing.
  UIGridCellRect cellOf(UIView* view) {
    UIGridCellRect cell;
    wall_->getCellRectOfView(&cell, view);
    return cell;
  }
  // The event only points at the payload, so the wrapper must outlive the dispatch.
  UIInputEvent dropEvent(AnyData* payload, uint32_t phase, UIPoint at) {
    UIInputEvent form;
    form.type = UET_DragAndDrop;
    form.dragAndDrop.phase = phase;
    form.dragAndDrop.data = payload;
    form.dragAndDrop.position = at;
    return form;
  }

  std::shared_ptr<UIVideoWall> wall_;
};

// Restores a favorite, writes the wall back into a second one, and restores that with two cells
// exchanged. Panes are told apart by address, since equal content alone would not show that they
// were kept.
TEST_F(UIVideoWallTest, TheFavoriteJustWrittenRestoresWithEveryPaneKeptAndNothingReconnected) {
  ASSERT_TRUE(allReady());
  Favorite favorite;
  favorite.panes = {cameraRecord(*camera(0)->getId(), {0, 0, 0, 0}), cameraRecord(*camera(1)->getId(), {1, 0, 1, 0}),
                    mapRecord({0, 1, 1, 1}, 0.5)};
  // Only the second camera gets the flag, so that it is seen to travel with its own record, into
  // the pane and out again.
  favorite.panes[1].showVca = 1;
  ASSERT_TRUE(wall_->restoreFavorite(favorite));
  layout();
  std::vector<UIView*> made = views();
  ASSERT_EQ(made.size(), 3u);
  // On a wall that held nothing, items come in the order of the records, which is what lets the
  // test cast by index.
  auto* first = dynamic_cast<UIVideoControl*>(made[0]);
  auto* second = dynamic_cast<UIVideoControl*>(made[1]);
  auto* map = dynamic_cast<SessionMapControl*>(made[2]);
  ASSERT_TRUE(first && second && map);
  EXPECT_EQ(first->sessionController()->source().device, camera(0));
  EXPECT_TRUE(second->videoView()->isVcaDisplayEnabled());
  EXPECT_EQ(context_->mapControls()->size(), 1u);
  EXPECT_EQ(map->titleLabel()->getText(), u"Map 1");

  Favorite written;
  EXPECT_TRUE(wall_->serializeFavorite(written));
  ASSERT_EQ(written.panes.size(), 3u);
  EXPECT_EQ(written.panes[0].kind, 0u);
  EXPECT_EQ(written.panes[0].deviceId, *camera(0)->getId());
  EXPECT_EQ(written.panes[0].streamId, 1u);
  EXPECT_EQ(written.panes[1].cell, (UIGridCellRect{1, 0, 1, 0}));
  EXPECT_EQ(written.panes[1].showVca, 1u);
  EXPECT_EQ(written.panes[2].kind, 1u);
  EXPECT_EQ(written.panes[2].cell, (UIGridCellRect{0, 1, 1, 1}));

  // Taken before the second restore. A pane that was closed and made again could look the same,
  // but its session controller and video would be other objects.
  app::VideoSessionController* sessions[2] = {first->sessionController(), second->sessionController()};
  video::IVideo* videos[2] = {first->videoView()->video(), second->videoView()->video()};
  // The two cameras trade places: the same panes move, nothing is made or connected again.
  std::swap(written.panes[0].cell, written.panes[1].cell);
  ASSERT_TRUE(wall_->restoreFavorite(written));
  layout();
  EXPECT_EQ(views().size(), 3u);
  EXPECT_EQ(cellOf(first), (UIGridCellRect{1, 0, 1, 0}));
  EXPECT_EQ(cellOf(second), (UIGridCellRect{0, 0, 0, 0}));
  EXPECT_EQ(first->sessionController(), sessions[0]);
  EXPECT_EQ(second->sessionController(), sessions[1]);
  EXPECT_EQ(first->videoView()->video(), videos[0]);
  EXPECT_EQ(second->videoView()->video(), videos[1]);
  // Still two sessions and one map control: nothing was opened beside the kept panes.
  EXPECT_EQ(context_->sessions().size(), 2u);
  EXPECT_EQ(context_->mapControls()->size(), 1u);
  EXPECT_EQ(cellOf(map), (UIGridCellRect{0, 1, 1, 1}));
}

// A pane already on the wall can answer for one record only. The first record of camera 0 takes
// the kept pane, so the second, with the same id, needs a pane and a session of its own.
TEST_F(UIVideoWallTest, ASecondRecordOfACameraMakesASecondPaneAndMapsAreNumberedAfterTheOpenOnes) {
  ASSERT_TRUE(allReady());
  const sys::UUID id = *camera(0)->getId();
  Favorite favorite;
  favorite.panes = {cameraRecord(id, {0, 0, 0, 0}), mapRecord({1, 0, 1, 0}, 0.2)};
  ASSERT_TRUE(wall_->restoreFavorite(favorite));
  auto* kept = dynamic_cast<UIVideoControl*>(views()[0]);
  auto* keptMap = dynamic_cast<SessionMapControl*>(views()[1]);
  ASSERT_TRUE(kept && keptMap);

  favorite.panes = {cameraRecord(id, {0, 0, 0, 0}), cameraRecord(id, {0, 1, 0, 1}), mapRecord({1, 0, 1, 0}, 0.4),
                    mapRecord({1, 1, 1, 1}, 0.6)};
  ASSERT_TRUE(wall_->restoreFavorite(favorite));
  layout();
  std::vector<UIView*> now = views();
  ASSERT_EQ(now.size(), 4u);
  // Kept items come before the new ones, whatever the record order. The records run camera,
  // camera, map, map, yet index 1 holds the kept map, not the second camera.
  EXPECT_EQ(now[0], kept);
  EXPECT_EQ(now[1], keptMap);
  ASSERT_EQ(context_->sessions().size(), 2u);
  EXPECT_EQ(context_->sessions()[1].controller->source().device, camera(0));
  // The kept map takes the recorded area; the new one is the second map pane, titled so.
  UIMapViewRectF64 bounds;
  keptMap->getMapBounds(&bounds);
  // The sum is twice the centre: 0.4 + 0.41 = 0.81. Had the kept map stayed at its first area, 0.2
  // to 0.21, it would be 0.41. The edges may lie outside the record, so they are checked as
  // limits, and the width below 0.05 rules out a map zoomed far out.
  EXPECT_NEAR(bounds.left + bounds.right, 0.4 + 0.41, 1e-6);
  EXPECT_LE(bounds.left, 0.4 + 1e-6);
  EXPECT_GE(bounds.right, 0.41 - 1e-6);
  EXPECT_LT(bounds.right - bounds.left, 0.05);
  ASSERT_EQ(context_->mapControls()->size(), 2u);
  EXPECT_EQ((*context_->mapControls())[1]->titleLabel()->getText(), u"Map 2");
  EXPECT_EQ(keptMap->titleLabel()->getText(), u"Map 1");
}

TEST_F(UIVideoWallTest, ARestoredMapShowsItsAreaCentredAtItsPlaceInTheGrid) {
  // The pane is made at its cell of the wall as it is and then placed by the favorite's layout.
  ASSERT_TRUE(allReady());
  Favorite favorite;
  favorite.panes = {mapRecord({1, 0, 1, 0}, 0.4)};
  ASSERT_TRUE(wall_->restoreFavorite(favorite));
  layout();
  auto* map = dynamic_cast<SessionMapControl*>(views()[0]);
  ASSERT_TRUE(map);
  UIMapViewRectF64 bounds;
  map->getMapBounds(&bounds);
  // The centre must be met exactly, while the edges need only enclose the record, because the map
  // may show more than the recorded area.
  EXPECT_NEAR((bounds.left + bounds.right) / 2.0, 0.405, 1e-6);
  EXPECT_NEAR((bounds.top + bounds.bottom) / 2.0, 0.305, 1e-6);
  EXPECT_LE(bounds.left, 0.4 + 1e-6);
  EXPECT_GE(bounds.right, 0.41 - 1e-6);
  EXPECT_LE(bounds.top, 0.3 + 1e-6);
  EXPECT_GE(bounds.bottom, 0.31 - 1e-6);
}

TEST_F(UIVideoWallTest, RecordsThatCannotBeOpenedOrPlacedAreDropped) {
  ASSERT_TRUE(allReady());
  sys::UUID unknown = *camera(0)->getId();
  // Turning over all bits of one byte gives an id that certainly differs from that of camera 0,
  // while the rest of the record stays valid.
  unknown.bytes[9] ^= 0xff;
  const struct {
    const char* name;
    FavoritePane record;
  } refused[] = {
      {"an unknown camera", cameraRecord(unknown, {0, 0, 0, 0})},
      {"a stream of 255", cameraRecord(*camera(0)->getId(), {0, 0, 0, 0}, 255)},
      {"a cell left of the grid", cameraRecord(*camera(0)->getId(), {-1, 0, 0, 0})},
      {"a cell past the grid's limit", cameraRecord(*camera(0)->getId(), {63, 0, 64, 0})},
      {"an inverted cell", cameraRecord(*camera(0)->getId(), {1, 0, 0, 0})},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Favorite favorite;
    // The good record makes the restore succeed, so a refusal shows as a session count that stays
    // at 1. Its cell, column 0 of row 1, touches none of the refused cells, so an overlap cannot
    // be the cause.
    favorite.panes = {cameraRecord(*camera(1)->getId(), {0, 1, 0, 1}), c.record};
    ASSERT_TRUE(wall_->restoreFavorite(favorite));
    EXPECT_EQ(context_->sessions().size(), 1u);
    EXPECT_EQ(context_->sessions()[0].controller->source().device, camera(1));
  }
  // A record overlapping an earlier one's cells is skipped.
  Favorite overlapping;
  // The first record covers columns 0 to 1 and rows 0 to 1; the second asks for the cell at column
  // 1, row 1, inside it. The earlier record wins, though both cameras exist.
  overlapping.panes = {cameraRecord(*camera(1)->getId(), {0, 0, 1, 1}), cameraRecord(*camera(2)->getId(), {1, 1, 1, 1})};
  ASSERT_TRUE(wall_->restoreFavorite(overlapping));
  EXPECT_EQ(context_->sessions().size(), 1u);
  EXPECT_EQ(views().size(), 1u);

  // No record that the wall can place: false, and the wall stays as it was.
  std::vector<UIView*> before = views();
  Favorite nothing;
  // These indexes follow the order of the table above: 2 and 3 are the cells outside the grid, 0
  // is the unknown camera. Keep them in step when a row is added.
  nothing.panes = {refused[2].record, refused[3].record};
  EXPECT_FALSE(wall_->restoreFavorite(nothing));
  EXPECT_EQ(views(), before);
  EXPECT_FALSE(wall_->restoreFavorite(Favorite{}));
  EXPECT_EQ(views(), before);
  // An unknown camera keeps its cell, empty.
  nothing.panes = {refused[0].record};
  EXPECT_TRUE(wall_->restoreFavorite(nothing));
  EXPECT_EQ(views(), std::vector<UIView*>{nullptr});
  // Here the restore succeeds, so the pane of camera 1 left the wall, and the delegate from SetUp
  // made it give its session up.
  EXPECT_TRUE(context_->sessions().empty());
}

TEST_F(UIVideoWallTest, WithSixtyFourItemsRecordsThatMatchNothingAreSkipped) {
  GridLayout cells;
  // Eight rows of eight single cells, each written as left, top, right, bottom, bring the wall to
  // exactly 64 items.
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t c = 0; c < 8; ++c) cells.push_back({c, r, c, r});
  wall_->applyLayout(cells);
  // The layout's storage is released by hand; the wall keeps its 64 items without it.
  cells.destroy();
  ASSERT_EQ(wall_->getItemCount(true), 64);
  ASSERT_TRUE(ready(0));
  Favorite favorite;
  favorite.panes = {cameraRecord(*camera(0)->getId(), {0, 0, 0, 0})};
  // The cell at (0, 0) exists and is empty, but no pane matches the camera, so a new item would be
  // needed and the limit forbids it. The camera was made ready first, so it cannot be the reason.
  EXPECT_FALSE(wall_->restoreFavorite(favorite));
  EXPECT_TRUE(context_->sessions().empty());
  EXPECT_EQ(wall_->getItemCount(true), 64);
}

TEST_F(UIVideoWallTest, APaneWithoutVideoIsWrittenWithoutCameraAndTheWriteFails) {
  auto empty = std::make_shared<UIVideoControl>(&services_, context_.get(), UIPoint{0, 0}, UISize{300, 200}, false);
  ASSERT_TRUE(wall_->addItem(empty, {0, 0, 0, 0}));
  Favorite written;
  // The favorite already has panes before the write; the test looks only at the first one
  // afterwards.
  written.panes.resize(3);
  // False does not mean that nothing was written: the pane's record is there with its cell and an
  // empty device id.
  EXPECT_FALSE(wall_->serializeFavorite(written));
  ASSERT_GE(written.panes.size(), 1u);
  EXPECT_EQ(written.panes[0].kind, 0u);
  EXPECT_EQ(written.panes[0].deviceId, sys::UUID{});
  EXPECT_EQ(written.panes[0].cell, (UIGridCellRect{0, 0, 0, 0}));
}

TEST_F(UIVideoWallTest, ADeviceDroppedInsideReachesTheCallbackAndAGroupNever) {
  std::vector<std::string> calls;
  bool answer = false;
  // Each call is noted as line/stream, then x, then a mark if the device is camera 1. A drop at x
  // = 100 gives "1/1 at 100 camera 2".
  wall_->dropCallback_ = [&](const app::CameraKey& record, const UIPoint& point) {
    calls.push_back(std::to_string(record.line) + "/" + std::to_string(record.preferredStream) + " at " +
                    std::to_string(static_cast<int>(point.x)) + (record.device == camera(1) ? " camera 2" : ""));
    return answer;
  };
  DeviceDataDragWrapper device(item(1));
  tree::Data* groupItem = nullptr;
  // There is no break, so the last group in the tree is used; any group will do.
  for (size_t i = 0; i < site_->treeDataModel()->itemCount(); ++i) {
    if (site_->treeDataModel()->item(i)->dataType == tree::CT_Group) groupItem = site_->treeDataModel()->item(i);
  }
  ASSERT_NE(groupItem, nullptr);
  DeviceDataDragWrapper group(groupItem);
  const struct {
    const char* name;
    AnyData* payload;
    uint32_t phase;
    UIPoint at;
    bool answer;
    bool handled;
    // A running total over the rows, not a count for the row: it stays at 2 for the drop outside
    // and for the group. The rows therefore depend on their order.
    size_t calls;
  } cases[] = {
      {"moving over the wall", &device, DDP_Over, {100, 100}, false, true, 0},
      {"released inside, taken", &device, DDP_Drop, {100, 100}, false, true, 1},
      {"released inside, passed to the grid", &device, DDP_Drop, {120, 100}, true, true, 2},
      {"released outside", &device, DDP_Drop, {900, 100}, false, false, 2},
      {"a group released inside", &group, DDP_Drop, {100, 100}, false, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback captures this variable by reference, so it must be set before the event is
    // sent. With either answer the wall reports a drop inside as handled.
    answer = c.answer;
    UIInputEvent form = dropEvent(c.payload, c.phase, c.at);
    EXPECT_EQ(wall_->onDragAndDrop(&form), c.handled);
    EXPECT_EQ(calls.size(), c.calls);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"1/1 at 100 camera 2", "1/1 at 120 camera 2"}));
}

TEST_F(UIVideoWallTest, APaneWhoseViewChangesMarksTheCurrentFavoriteModified) {
  ASSERT_TRUE(ready(0));
  FavoriteManager* favorites = site_->favoriteManager();
  wall_->setFavoriteManager(favorites);
  Favorite favorite;
  favorite.panes = {cameraRecord(*camera(0)->getId(), {0, 0, 0, 0})};
  ASSERT_TRUE(wall_->restoreFavorite(favorite));
  ASSERT_TRUE(favorites->addFavorite(u"Entrance"));
  int modified = 0;
  // Set after the favorite was added, so that only later changes are counted.
  favorites->onModified = [&](const Favorite&, uint32_t) { ++modified; };
  auto* pane = dynamic_cast<UIVideoControl*>(views()[0]);
  ASSERT_TRUE(pane && pane->viewStateChangedCallback_);
  // Calls the pane's callback directly, in place of a real change of view.
  pane->viewStateChangedCallback_(pane);
  EXPECT_EQ(modified, 1);
  // Updating the modified favorite writes the wall into it through the wall's registration.
  favorites->updateCurrentFavorite();
  ASSERT_NE(favorites->getCurrentFavorite(), nullptr);
  ASSERT_EQ(favorites->getCurrentFavorite()->panes.size(), 1u);
  EXPECT_EQ(favorites->getCurrentFavorite()->panes[0].deviceId, *camera(0)->getId());
  wall_->setFavoriteManager(nullptr);
  // With the manager taken away, the same callback must still be callable and leave the count at
  // 1.
  pane->viewStateChangedCallback_(pane);
  EXPECT_EQ(modified, 1);
  // The handler refers to a local variable and the manager outlives this test's body, so it must
  // not stay behind.
  favorites->onModified = {};
}

}  // namespace
