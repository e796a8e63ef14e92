// The workspace view with the real wall, panes and maps against devicesim's cameras under the real
// view manager: drops through the view manager's drag and drop, the target and free-cell rules,
// the focus, full screen and back, the editing mode with the user settings, the last session and
// a view loaded again.
#include "app/session/session_workspace_view_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/favorites/favorite.h"
#include "app/favorites/ui_favorite_panel.h"
#include "app/session/camera_pin_model.h"
#include "app/session/session_map_control.h"
#include "app/session/ui_map_camera_layer.h"
#include "app/session/session_workspace_replay_controller.h"
#include "app/session/ui_grid_layout_panel.h"
#include "app/session/ui_map_location_drag_drop_data.h"
#include "app/session/ui_video_wall.h"
#include "app/session/video_control_fs_view_controller.h"
#include "app/user_settings.h"
#include "app/video/ui_playback_view.h"
#include "app/video/ui_video_control_live_panel.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "ui/popover_style.h"
#include "ui/popovercontroller.h"
#include "video_pane_kit.h"
#include "workspace_fixture.h"

namespace {

using app::SessionMapControl;
using app::SessionWorkspaceViewController;
using app::UIVideoControl;

// Shared setup for the workspace tests. The base fixture supplies the services, context and site,
// and this class adds the user settings, the controller, its view and a small view for drags to
// start from. Tests act through the controller or through simulated input, then read the result
// from the wall's items and the context's session list, which have to agree.
class WorkspaceViewTest : public wstest::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so the flag has to be tested
    // here. Going on would use a context or harness that may not have been built.
    if (HasFatalFailure()) return;
    settingsPath_ = home_ + "/user.settings";
    settings_ = std::make_unique<UserSettings>(settingsPath_.c_str());
    settings_->load();  // no file yet: the default layouts
    // The context gets a raw pointer while settings_ keeps the ownership. beforeContextGoes
    // therefore sets it back to null before the fixture's members are destroyed.
    app::getAppContext()->userSettings = settings_.get();
    controller_ = std::make_shared<SessionWorkspaceViewController>(&services_, context_.get());
    show();
    // The 8 x 8 view in the window corner ends before the wall, which begins at (10, 50). A drop
    // aimed at a cell can't land on the drag's own source, while a release at (4, 4) does.
    source_ = std::make_shared<UIView>(UIPoint{0, 0}, UISize{8, 8});
    harness_->manager->getContentLayer()->addSubview(source_);
  }
  // Takes the view down while the context still exists, since the controller was built with a raw
  // pointer to it. The controller is told it disappears, the view leaves its parent, the fixture's
  // references go, and only then is the view unloaded and the controller released. The controller
  // is null when SetUp stopped early, and then there is nothing to undo.
  void beforeContextGoes() override {
    if (!controller_) return;
    controller_->viewWillDisappear(nullptr);
    if (view_) view_->removeFromParent(true);
    view_.reset();
    source_.reset();
    controller_->unloadView();
    controller_.reset();
    app::getAppContext()->userSettings = nullptr;
  }
  // Adds the view straight to the content layer, so the appearance call is made by hand. SetUp
  // uses it for the first load, and the reload test calls it again after unloading. Layout comes
  // before settling, so callers read final positions.
  void show() {
    controller_->loadViewIfNeeded(&view_);
    harness_->manager->getContentLayer()->addSubview(view_);
    controller_->viewWillAppear(nullptr, nullptr);
    layout();
    settle();
  }
  app::UIVideoWall& wall() { return *controller_->videoWall(); }
  // The window point at the centre of a cell of the wall while a drag shows every cell of its
  // columns x rows layout (the wall at (10, 50), 780 x 540).
  static UIPoint cellCentre(UIGridCellRect cell, int32_t columns, int32_t rows) {
    // Only left and top are used, so a cell spanning several columns or rows gives the centre of
    // its top left part. For {1, 0, 1, 0} in a 2 x 1 layout, x is 10 + 1.5 * 390 = 595 and y is 50
    // + 0.5 * 540 = 320.
    return {10.0f + (static_cast<float>(cell.left) + 0.5f) * 780.0f / static_cast<float>(columns),
            50.0f + (static_cast<float>(cell.top) + 0.5f) * 540.0f / static_cast<float>(rows)};
  }
  // A drag of the payload from the source view, released at the point, as the view manager runs it.
  void dragAndDrop(std::shared_ptr<AnyData> payload, UIPoint at) {
    auto data = std::make_shared<UIDragAndDropData>();
    data->sourceView = source_;
    data->payload = std::move(payload);
    UIInputEvent pressed = uitest::press(2, 2);
    // The press at (2, 2) lies inside the source view. A failed ASSERT leaves only this helper, so
    // the calling test goes on and its own checks on the wall have to catch the missing drop.
    ASSERT_TRUE(harness_->manager->beginDragAndDrop(data, &pressed));
    const auto x = static_cast<int16_t>(at.x), y = static_cast<int16_t>(at.y);
    // The first move stops 5 short of the target, so that the drag is over the wall before the
    // final point is reached. The second move and the release then meet the cells as they are
    // arranged during a drag, which is the arrangement cellCentre computes for.
    harness_->send(uitest::drag(static_cast<int16_t>(x - 5), y));
    // The wall shows its empty cells while a drag is over it.
    settle();
    harness_->send(uitest::drag(x, y));
    harness_->send(uitest::release(x, y));
    settle();
  }
  void dropCamera(size_t index, UIPoint at) { dragAndDrop(std::make_shared<DeviceDataDragWrapper>(item(index)), at); }
  // The pointers are borrowed. The copied list goes away on return, so they hold only as long as
  // the wall keeps the views, and they should be read before the next layout change.
  std::vector<UIView*> views() {
    UIGrid::ItemPlacementList items;
    wall().copyItems(items);
    std::vector<UIView*> out;
    for (auto& i : items) out.push_back(i.view.get());
    return out;
  }
  // The view of the item at these absolute cells of the wall.
  UIView* viewAt(UIGridCellRect cell) {
    // The rectangle must match exactly; an item that merely covers the cell isn't found, so {0, 0,
    // 0, 0} misses an item at {0, 0, 1, 0}. Null means either that no item has these cells or that
    // the item there holds no view, and tests use it to show that a cell is empty.
    for (const UIGrid::Item& i : wall().getItems())
      if (i.cell == cell) return i.view.lock().get();
    return nullptr;
  }
  // Null also for a map, because the cast fails for a view that isn't a camera pane.
  UIVideoControl* paneAt(UIGridCellRect cell) { return dynamic_cast<UIVideoControl*>(viewAt(cell)); }
  // The texts the hints on screen draw.
  std::vector<std::u16string> hintTexts() {
    layout();
    // The recorded texts pile up over the whole test. Remembering the count before drawing the
    // hints by hand leaves out whatever was drawn earlier.
    const size_t from = harness_->text.drawn().size();
    for (auto* hint : panetest::findViews<UIInteractionHintView>(harness_->root.get())) hint->onDraw(&harness_->draw);
    std::vector<std::u16string> out;
    for (size_t i = from; i < harness_->text.drawn().size(); ++i) out.push_back(harness_->text.drawn()[i].text);
    return out;
  }
  void applyCells(std::initializer_list<UIGridCellRect> cells) {
    GridLayout layout;
    for (const UIGridCellRect& c : cells) layout.push_back(c);
    // The controller gets a pointer to a local layout that is destroyed right after the call, so
    // it has to take what it needs before returning.
    controller_->applyLayout(&layout);
    layout.destroy();
    // The local variable hides the fixture's method of the same name, hence the explicit this.
    this->layout();
    settle();
  }

  std::string settingsPath_;
  std::unique_ptr<UserSettings> settings_;
  std::shared_ptr<SessionWorkspaceViewController> controller_;
  std::shared_ptr<UIView> view_;
  std::shared_ptr<UIView> source_;
};

TEST_F(WorkspaceViewTest, TheViewIsLaidOutAsItsTableGives) {
  ASSERT_TRUE(view_);
  const std::vector<UISubviewEntry>& subviews = view_->getSubviews();
  std::vector<UIView*> order;
  for (const UISubviewEntry& e : subviews)
    if (e.sort_index >= 0) order.push_back(e.view.get());
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], controller_->favoritePanel().get());
  EXPECT_EQ(order[1], controller_->videoWall().get());
  EXPECT_EQ(order[2], controller_->gridLayoutPanel().get());
  EXPECT_EQ(order[3], controller_->doneButton().get());
  const struct {
    const char* name;
    UIView* view;
    // Holds edges, not a size: {10, 50, 790, 590} means a wall 780 wide and 540 high, the same
    // numbers cellCentre relies on.
    UIRect frame;
    uint8_t mask;
  } cases[] = {
      {"wall", controller_->videoWall().get(), {10, 50, 790, 590}, 15},
      {"favorite panel", controller_->favoritePanel().get(), {1, 1, 431, 41}, 7},
      {"grid layout panel", controller_->gridLayoutPanel().get(), {490, 5, 790, 39}, 6},
      {"done", controller_->doneButton().get(), {740, 1, 790, 45}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.view->getPosition()->x, c.frame.left);
    EXPECT_EQ(c.view->getPosition()->y, c.frame.top);
    EXPECT_EQ(c.view->getSize()->width, c.frame.width());
    EXPECT_EQ(c.view->getSize()->height, c.frame.height());
    EXPECT_EQ(c.view->getAutoresizingMask(), c.mask);
  }
  EXPECT_EQ(controller_->doneButton()->getTitle(), u"Done");
  EXPECT_EQ(controller_->doneButton()->getAlpha(), 0.0f);
  EXPECT_EQ(view_->getAutoresizingMask(), 15);
}

TEST_F(WorkspaceViewTest, DroppedCamerasTakeTheCellUnderThePointerAndReplaceWhatIsThere) {
  ASSERT_TRUE(allReady());
  controller_->openSite(site_.get());
  applyCells({{0, 0, 0, 0}, {1, 0, 1, 0}});
  // Set before the drop, because the new pane is expected to take over the overlay setting from
  // the dragged item.
  item(0)->showVca = 1;
  // On an empty cell: a new pane in exactly that cell, with the item's overlay setting.
  dropCamera(0, cellCentre({1, 0, 1, 0}, 2, 1));
  UIVideoControl* pane = paneAt({1, 0, 1, 0});
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->sessionController()->source().device, camera(0));
  EXPECT_TRUE(pane->videoView()->isVcaDisplayEnabled());
  EXPECT_EQ(viewAt({0, 0, 0, 0}), nullptr);
  // On that pane: the same pane shows the other camera.
  app::VideoSessionController* session = pane->sessionController();
  dropCamera(1, cellCentre({1, 0, 1, 0}, 2, 1));
  EXPECT_EQ(paneAt({1, 0, 1, 0}), pane);
  // An unchanged session pointer together with a count of one shows that the drop switched the
  // source inside the running session, rather than ending it and starting another.
  EXPECT_EQ(pane->sessionController(), session);
  EXPECT_EQ(session->source().device, camera(1));
  EXPECT_EQ(context_->sessions().size(), 1u);
  // A map location dropped on the empty cell makes a map there; a camera dropped on it replaces it.
  dragAndDrop(std::make_shared<app::UIMapLocationDragDropData>(), cellCentre({0, 0, 0, 0}, 2, 1));
  auto* map = dynamic_cast<SessionMapControl*>(viewAt({0, 0, 0, 0}));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(context_->mapControls()->size(), 1u);
  dropCamera(2, cellCentre({0, 0, 0, 0}, 2, 1));
  // The replaced map has to leave the context's list as well as the wall, otherwise the context
  // would still count a map that no cell shows.
  EXPECT_TRUE(context_->mapControls()->empty());
  UIVideoControl* replacing = paneAt({0, 0, 0, 0});
  ASSERT_NE(replacing, nullptr);
  EXPECT_EQ(replacing->sessionController()->source().device, camera(2));
  // Released over the view the drag started from: nothing.
  dropCamera(0, {4, 4});
  // The two sessions are those of camera 1 in the right cell and camera 2 in the left one. A third
  // would mean that the release over the source had opened camera 0.
  EXPECT_EQ(context_->sessions().size(), 2u);
}

// A map location dropped on a pane while every camera layer slot of the site is taken: no map
// can be made, so the pane keeps its camera and its cell, and the hint shows.
TEST_F(WorkspaceViewTest, AMapRefusedForWantOfLayerSlotsLeavesThePaneItWasDroppedOn) {
  ASSERT_TRUE(allReady());
  controller_->openSite(site_.get());
  applyCells({{0, 0, 0, 0}, {1, 0, 1, 0}});
  dropCamera(0, cellCentre({0, 0, 0, 0}, 2, 1));
  UIVideoControl* pane = paneAt({0, 0, 0, 0});
  ASSERT_NE(pane, nullptr);
  app::CameraPinModel* pins = site_->cameraPinModel();
  std::vector<std::unique_ptr<app::UIMapCameraLayer>> taken;
  // Fills whatever slots are still free, however many are already in use. The ASSERT on
  // registering also ends the loop, since a refused layer would leave the count where it is and
  // the condition would stay true.
  while (pins->layerCount() < app::CAMERALAYER_MAX_LAYERS) {
    taken.push_back(std::make_unique<app::UIMapCameraLayer>(services_.heap, pins, true));
    ASSERT_TRUE(pins->registerLayer(taken.back().get()));
  }
  dragAndDrop(std::make_shared<app::UIMapLocationDragDropData>(), cellCentre({0, 0, 0, 0}, 2, 1));
  EXPECT_TRUE(context_->mapControls()->empty());
  // Comparing the pointer shows that the original pane stayed in place, and not that a new one was
  // opened for the same camera after the refusal.
  EXPECT_EQ(paneAt({0, 0, 0, 0}), pane);
  ASSERT_EQ(context_->sessions().size(), 1u);
  EXPECT_EQ(pane->sessionController()->source().device, camera(0));
  // The model was given raw pointers, so the layers are taken out before the vector destroys them.
  for (const auto& layer : taken) pins->unregisterLayer(layer.get());
}

// A camera dropped on a pane that shows another one: until the new camera is live the pane's
// live controls reach neither camera, then the new one.
TEST_F(WorkspaceViewTest, ACameraDroppedOnAShownPaneTakesItsLiveControlsOnlyWhenLive) {
  ASSERT_TRUE(allReady());
  controller_->openSite(site_.get());
  applyCells({{0, 0, 0, 0}});
  dropCamera(0, cellCentre({0, 0, 0, 0}, 1, 1));
  UIVideoControl* pane = paneAt({0, 0, 0, 0});
  ASSERT_NE(pane, nullptr);
  pane->setMode(UIVideoControl::P_Fitted, false);
  app::UIVideoControlLivePanel* panel = pane->livePanel();
  // The camera becomes live some time after the drop, so the test waits for the panel to reach it.
  // Without this wait, the later check that the panel has let go of camera 0 could pass without
  // the panel ever having had it.
  ASSERT_TRUE(pumpUntil([&] { return panel->device() == camera(0); }));
  dropCamera(1, cellCentre({0, 0, 0, 0}, 1, 1));
  ASSERT_EQ(paneAt({0, 0, 0, 0}), pane);
  ASSERT_EQ(pane->sessionController()->source().device, camera(1));
  // Checked right after the drop, without pumping. It rules out just the old camera, because
  // controls still tied to it would act on a camera the pane no longer shows; the arrival of the
  // new one is awaited next.
  EXPECT_NE(panel->device(), camera(0));
  ASSERT_TRUE(pumpUntil([&] { return panel->device() == camera(1); }));
}

TEST_F(WorkspaceViewTest, WithoutAFreeCellTheHintShowsAndWhileEditingAnUncoveredCellIsTaken) {
  ASSERT_TRUE(allReady());
  controller_->openSite(site_.get());
  // Two cells of a 2 x 2 grid: the other two are covered by no item.
  applyCells({{0, 0, 0, 0}, {1, 1, 1, 1}});
  app::VideoStreamRequest request = key(0);
  EXPECT_TRUE(controller_->openDevice(request, nullptr));
  EXPECT_NE(paneAt({0, 0, 0, 0}), nullptr);
  request = key(1);
  EXPECT_TRUE(controller_->openDevice(request, nullptr));
  EXPECT_NE(paneAt({1, 1, 1, 1}), nullptr);
  request = key(2);
  // Both items are taken, and outside the editing mode the uncovered cells (1, 0) and (0, 1) don't
  // count as free. The request is refused and the session count stays at two.
  EXPECT_FALSE(controller_->openDevice(request, nullptr));
  layout();
  EXPECT_EQ(context_->sessions().size(), 2u);
  const std::vector<std::u16string> texts = hintTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Select a different layout for more image panes"), texts.end());
  controller_->setEditing(true, false);
  // The same request now succeeds. Of the two uncovered cells, the one in the top row, (1, 0), is
  // expected to be taken before (0, 1).
  EXPECT_TRUE(controller_->openDevice(request, nullptr));
  EXPECT_EQ(context_->sessions().size(), 3u);
  UIVideoControl* taken = paneAt({1, 0, 1, 0});
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->sessionController()->source().device, camera(2));
  controller_->setEditing(false, false);
}

TEST_F(WorkspaceViewTest, TheFocusFollowsClicksOnPaneFrames) {
  ASSERT_TRUE(allReady());
  controller_->openSite(site_.get());
  // Two single cells above one that spans both columns. The cameras are opened first and take the
  // upper two, which leaves the wide cell for the map.
  applyCells({{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 1}});
  app::VideoStreamRequest request = key(0);
  ASSERT_TRUE(controller_->openDevice(request, nullptr));
  request = key(1);
  ASSERT_TRUE(controller_->openDevice(request, nullptr));
  ASSERT_TRUE(controller_->openMap({-1, -1}, nullptr));
  layout();
  settle();
  auto first = std::static_pointer_cast<UIView>(paneAt({0, 0, 0, 0})->shared_from_this());
  auto second = std::static_pointer_cast<UIView>(paneAt({1, 0, 1, 0})->shared_from_this());
  auto map = std::static_pointer_cast<UIView>(viewAt({0, 1, 1, 1})->shared_from_this());
  // A point 2 units in from the pane's corner falls on the frame around the picture, while video1
  // is 5 units inside the picture itself. The focus depends on which of the two is hit.
  const UIPoint frame1{first->getPosition()->x + 2, first->getPosition()->y + 2};
  const UIPoint frame2{second->getPosition()->x + 2, second->getPosition()->y + 2};
  auto* p1 = static_cast<UIVideoControl*>(first.get());
  auto* p2 = static_cast<UIVideoControl*>(second.get());
  const UIPoint video1{first->getPosition()->x + p1->videoView()->getPosition()->x + 5,
                       first->getPosition()->y + p1->videoView()->getPosition()->y + 5};
  const std::shared_ptr<UIView> none;
  // The rows are one sequence, each starting from the focus the row before left behind. A click on
  // the picture focuses nothing, the frame then does, and a repeat reports no change. The map
  // leaves p1 focused, p2's frame moves the focus, and an empty place clears it once. Reordering
  // rows changes the expected values.
  const struct {
    const char* name;
    const UIPoint* point;
    const std::shared_ptr<UIView>* item;
    bool changed;
    UIVideoControl* focused;
  } steps[] = {
      {"the first pane's picture", &video1, &first, false, nullptr},
      {"the first pane's frame", &frame1, &first, true, p1},
      {"again", &frame1, &first, false, p1},
      {"the map", &frame1, &map, false, p1},
      {"the second pane's frame", &frame2, &second, true, p2},
      {"an empty place", &frame1, &none, true, nullptr},
      {"an empty place again", &frame1, &none, false, nullptr},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(controller_->onPaneSelected(s.point, s.item), s.changed);
    EXPECT_EQ(controller_->focusedPane().get(), s.focused);
    app::SessionEntry* active = context_->activeSession();
    // The context's active session has to follow the controller's focus, including having none
    // when no pane is focused.
    EXPECT_EQ(active ? active->videoControl.get() : nullptr, s.focused);
    if (s.focused) {
      EXPECT_EQ(s.focused->presentation(), UIVideoControl::P_Fitted);
    }
  }
  // The last steps cleared the focus, so both panes must have gone back from the fitted
  // presentation they had while focused.
  EXPECT_EQ(p1->presentation(), UIVideoControl::P_Condensed);
  EXPECT_EQ(p2->presentation(), UIVideoControl::P_Condensed);
}

TEST_F(WorkspaceViewTest, AFullScreenPaneReturnsToItsCellsSelected) {
  ASSERT_TRUE(ready(0));
  controller_->openSite(site_.get());
  applyCells({{0, 0, 0, 0}, {1, 0, 1, 0}});
  app::VideoStreamRequest request = key(0);
  ASSERT_TRUE(controller_->openDevice(request, nullptr));
  request.device = nullptr;
  UIVideoControl* pane = paneAt({0, 0, 0, 0});
  ASSERT_NE(pane, nullptr);
  // The pane asks through the context, as its full-screen button does.
  pane->setExpanded(true, true);
  settle();
  UIView* container = pane->getParentView();
  ASSERT_NE(container, nullptr);
  // Full screen moves the same pane object out of the wall into another container. Its cells then
  // read as empty, although the pane has to return to them.
  EXPECT_NE(container, wall().getContentView().get());
  EXPECT_EQ(pane->getPosition()->x, 0.0f);
  EXPECT_EQ(pane->getSize()->width, container->getSize()->width);
  EXPECT_EQ(viewAt({0, 0, 0, 0}), nullptr);
  pane->setExpanded(false, true);
  settle();
  layout();
  EXPECT_EQ(pane->getParentView(), wall().getContentView().get());
  EXPECT_EQ(paneAt({0, 0, 0, 0}), pane);
  EXPECT_EQ(wall().getSelectedItemView(), pane);
  EXPECT_EQ(context_->sessions().size(), 1u);
}

TEST_F(WorkspaceViewTest, EndingTheEditingSavesTheSettingsAtOnceAndNotifiesOnlyWhenAsked) {
  std::vector<bool> notified;
  controller_->editingChanged = [&](bool editing) { notified.push_back(editing); };
  // With the file gone, its later existence can come only from the end of the editing and not from
  // an earlier save.
  std::filesystem::remove(settingsPath_);
  controller_->setEditing(true, true);
  EXPECT_TRUE(controller_->isEditing());
  EXPECT_TRUE(wall().isEditing());
  EXPECT_FALSE(controller_->favoritePanel()->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(settingsPath_));
  settle();
  EXPECT_EQ(controller_->doneButton()->getAlpha(), 1.0f);
  // The panel moves 55 to the left to make room for the Done button. Its right edge goes from 790
  // to 735, clear of the button that starts at 740.
  EXPECT_EQ(controller_->gridLayoutPanel()->getPosition()->x, 490.0f - 55.0f);
  // The Done button ends it.
  panetest::click(*harness_, controller_->doneButton().get());
  EXPECT_FALSE(controller_->isEditing());
  // Tested before settling, so the save must happen within the click itself and not after the
  // animation.
  EXPECT_TRUE(std::filesystem::exists(settingsPath_));
  settle();
  EXPECT_EQ(controller_->gridLayoutPanel()->getPosition()->x, 490.0f);
  EXPECT_EQ(controller_->doneButton()->getAlpha(), 0.0f);
  EXPECT_TRUE(controller_->favoritePanel()->isEnabled());
  // As the workspace ends it for a mode change: no notice.
  controller_->setEditing(true, true);
  controller_->setEditing(false, false);
  // The entries come from the first start, the click on Done and the second start. The last end
  // was made with the notify flag off and adds nothing.
  EXPECT_EQ(notified, (std::vector<bool>{true, false, true}));
}

TEST_F(WorkspaceViewTest, LeavingTheSiteStoresTheLastSessionFirstAndEnteringRestoresIt) {
  ASSERT_TRUE(allReady());
  controller_->openSite(site_.get());
  applyCells({{0, 0, 0, 0}, {1, 0, 1, 0}});
  app::VideoStreamRequest request = key(1);
  ASSERT_TRUE(controller_->openDevice(request, nullptr));
  controller_->setEditing(true, false);
  std::vector<std::string> order;
  // The callback records how many panes the stored session has at the moment of the notice. "done
  // with 2 panes" therefore proves the order: had the notice come before the store, the count
  // would be that of the session stored earlier.
  controller_->editingChanged = [&](bool editing) {
    const Favorite& last = site_->userData().lastSession();
    order.push_back(std::string(editing ? "editing" : "done") + " with " + std::to_string(last.panes.size()) + " panes");
  };
  controller_->saveLastSession(site_.get());
  EXPECT_EQ(order, std::vector<std::string>{"done with 2 panes"});
  const Favorite& last = site_->userData().lastSession();
  EXPECT_EQ(std::u16string(last.name), u"Last session");
  // Both cells are stored, the empty one too, so the layout can be rebuilt as well as the camera.
  // Camera 1 comes first because it was opened into the first free cell.
  ASSERT_EQ(last.panes.size(), 2u);
  EXPECT_EQ(last.panes[0].deviceId, *camera(1)->getId());
  // Saving also detaches the wall from the site's favorites and the session context. The openSite
  // call further down has to connect it again before the restored camera can open.
  EXPECT_EQ(wall().favoriteManager(), nullptr);
  EXPECT_EQ(wall().sessionContext(), nullptr);

  // Leaving ends every session; entering again rebuilds the wall from the last session.
  context_->closeAllSessions();
  layout();
  controller_->openSite(site_.get());
  layout();
  // Two stored panes give one session, since the empty cell comes back without a camera.
  ASSERT_EQ(context_->sessions().size(), 1u);
  EXPECT_EQ(context_->sessions()[0].controller->source().device, camera(1));
  EXPECT_NE(paneAt({0, 0, 0, 0}), nullptr);
}

TEST_F(WorkspaceViewTest, AViewLoadedAgainKeepsTheWallAndStillOpensCameras) {
  ASSERT_TRUE(ready(0));
  controller_->openSite(site_.get());
  // A reference of its own lets the test compare the wall before and after by identity, and not
  // merely find that some wall exists.
  std::shared_ptr<app::UIVideoWall> kept = controller_->videoWall();
  controller_->viewWillDisappear(nullptr);
  view_->removeFromParent(true);
  controller_->unloadView();
  EXPECT_EQ(controller_->gridLayoutPanel(), nullptr);
  EXPECT_EQ(controller_->videoWall(), kept);
  // The fixture's reference to the old view is dropped, so that show() gets the newly loaded one.
  view_.reset();
  show();
  EXPECT_EQ(controller_->videoWall(), kept);
  EXPECT_EQ(kept->getParentView(), view_.get());
  app::CameraKey k = key(0);
  app::CameraOpenOptions options;
  // Opens through the context's callback, the way other parts of the program ask for a camera, and
  // not through the controller directly. It must be set again after the second appearance, or such
  // requests would reach nobody.
  ASSERT_TRUE(context_->openDeviceRequest_);
  EXPECT_TRUE(context_->openDeviceRequest_(&k, &options));
  EXPECT_EQ(context_->sessions().size(), 1u);
}

TEST_F(WorkspaceViewTest, TheReplayPaneShowsTheCommonPlaybackBar) {
  auto replay = std::make_shared<app::SessionWorkspaceReplayController>(&services_, context_.get());
  std::shared_ptr<UIView> view;
  replay->loadViewIfNeeded(&view);
  // The controller must hand out the playback view the context already holds, not build one of its
  // own.
  EXPECT_EQ(view, *context_->playbackView());
  EXPECT_EQ(view->getSize()->width, 250.0f);
  EXPECT_EQ(view->getSize()->height, 800.0f);
  EXPECT_EQ(view->getAutoresizingMask(), 13);
}

}  // namespace

namespace {

// Layouts switched under shown panes: a smaller layout keeps the panes whose cells it still has
// and ends the others' sessions; the focused pane and a full-screen one among them.
TEST_F(WorkspaceViewTest, LayoutSwitchesKeepThePanesThatFitAndEndTheOthers) {
  ASSERT_TRUE(allReady());
  controller_->openSite(site_.get());
  applyCells({{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}});
  // Three cameras for four cells, so one cell stays empty and the switches meet both filled and
  // empty items.
  for (size_t i = 0; i < 3; ++i) {
    app::VideoStreamRequest request = key(i);
    ASSERT_TRUE(controller_->openDevice(request, nullptr));
  }
  layout();
  settle();
  ASSERT_EQ(context_->sessions().size(), 3u);
  auto focused = std::static_pointer_cast<UIView>(paneAt({1, 0, 1, 0})->shared_from_this());
  const UIPoint frame{focused->getPosition()->x + 2, focused->getPosition()->y + 2};
  // The focused pane sits at (1, 0), a cell the one-cell layout doesn't have, so the first switch
  // has to remove a pane that holds the focus.
  ASSERT_TRUE(controller_->onPaneSelected(&frame, &focused));
  for (int i = 0; i < 3; ++i) pumpUntil([] { return true; });
  // Each layout is applied to what the previous one left. One cell can keep at most one pane, and
  // the larger layouts after it add empty cells without bringing the ended sessions back.
  const struct {
    const char* name;
    std::vector<UIGridCellRect> cells;
  } steps[] = {
      {"one cell", {{0, 0, 0, 0}}},
      {"four again", {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}},
      {"nine", {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {2, 1, 2, 1}, {0, 2, 0, 2},
                {1, 2, 1, 2}, {2, 2, 2, 2}}},
      {"one wide", {{0, 0, 1, 0}, {0, 1, 1, 1}}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    GridLayout cells;
    for (const UIGridCellRect& c : s.cells) cells.push_back(c);
    controller_->applyLayout(&cells);
    cells.destroy();
    layout();
    settle();
    for (int i = 0; i < 5; ++i) pumpUntil([] { return true; });
    size_t panes = 0;
    for (UIView* v : views()) {
      if (auto* pane = dynamic_cast<UIVideoControl*>(v)) {
        ++panes;
        EXPECT_NE(pane->sessionController(), nullptr);
      }
    }
    // The invariant after every switch is that panes on the wall and sessions in the context match
    // one to one. More sessions would mean streams running without a pane, more panes would mean
    // dead ones left on the wall.
    EXPECT_EQ(panes, context_->sessions().size());
    for (const app::SessionEntry& e : context_->sessions()) EXPECT_NE(e.videoControl->getParentView(), nullptr);
  }
  // A camera opened afterwards still finds a free cell.
  app::VideoStreamRequest request = key(2);
  // No camera was opened after the one-cell step, so at most one of the two wide cells is filled
  // and the other must accept this one.
  EXPECT_TRUE(controller_->openDevice(request, nullptr));
}

}  // namespace

namespace {

// A popover of the full-screen pane (its image settings) stands above the full-screen
// presentation: leaving closes both and puts the pane back; asking twice to enter presents once.
TEST_F(WorkspaceViewTest, LeavingFullScreenUnderAPopoverPutsThePaneBackAndItCanEnterAgain) {
  ASSERT_TRUE(ready(0));
  controller_->openSite(site_.get());
  applyCells({{0, 0, 0, 0}, {1, 0, 1, 0}});
  app::VideoStreamRequest request = key(0);
  ASSERT_TRUE(controller_->openDevice(request, nullptr));
  request.device = nullptr;
  UIVideoControl* pane = paneAt({0, 0, 0, 0});
  ASSERT_NE(pane, nullptr);
  IUIViewManager* manager = harness_->manager.get();
  // The second round shows that leaving under a popover left no state behind that would block
  // entering again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    pane->setExpanded(true, true);
    settle();
    UIView* container = pane->getParentView();
    ASSERT_NE(container, wall().getContentView().get());
    // A second request while it is shown changes nothing.
    controller_->setFullScreen(pane, true);
    settle();
    // The same container as before means that the repeated request neither presented a second time
    // nor moved the pane.
    EXPECT_EQ(pane->getParentView(), container);
    auto popover = std::make_shared<UIPopoverController>();
    UIPopoverStyle style;
    UIStyle::stylePopover(&style, 0);
    style.preferredSize = {100, 100};
    popover->setContentViewController(std::make_shared<UIViewController>(), &style);
    popover->setSourceView(pane);
    popover->present(nullptr);
    settle();
    ASSERT_TRUE(popover->isPresented());
    pane->setExpanded(false, true);
    settle();
    layout();
    EXPECT_FALSE(popover->isPresented());
    // Neither the popover nor the full-screen presentation may remain, since a modal left over
    // would stand between the user and the wall.
    EXPECT_FALSE(manager->hasModal());
    EXPECT_EQ(pane->getParentView(), wall().getContentView().get());
    EXPECT_EQ(paneAt({0, 0, 0, 0}), pane);
    // The pane can be back in its cells and still be invisible if the layer that holds the
    // workspace stays hidden, so this is checked separately.
    EXPECT_FALSE(manager->getContentLayer()->isHidden());
  }
  EXPECT_EQ(context_->sessions().size(), 1u);
}

// A camera asked for while a pane is full screen (a link handed to the program) comes into the
// wall beside that pane's cells, not into them: leaving full screen took them back and closed it.
TEST_F(WorkspaceViewTest, ACameraOpenedDuringFullScreenKeepsItsPaneWhenFullScreenEnds) {
  ASSERT_TRUE(ready(0));
  ASSERT_TRUE(ready(1));
  controller_->openSite(site_.get());
  applyCells({{0, 0, 0, 0}, {1, 0, 1, 0}});
  app::VideoStreamRequest first = key(0);
  ASSERT_TRUE(controller_->openDevice(first, nullptr));
  UIVideoControl* pane = paneAt({0, 0, 0, 0});
  ASSERT_NE(pane, nullptr);
  pane->setExpanded(true, true);
  settle();
  app::VideoStreamRequest second = key(1);
  // While the first pane is full screen its cell (0, 0) holds no view, yet it is reserved for the
  // return. The search for a free cell has to pass over it and take (1, 0).
  ASSERT_TRUE(controller_->openDevice(second, nullptr));
  settle();
  pane->setExpanded(false, true);
  settle();
  layout();
  EXPECT_EQ(paneAt({0, 0, 0, 0}), pane);
  UIVideoControl* added = paneAt({1, 0, 1, 0});
  ASSERT_NE(added, nullptr);
  ASSERT_NE(added->sessionController(), nullptr);
  EXPECT_EQ(added->sessionController()->source().device, camera(1));
  // Both sessions survive the return. A count of one would mean that the returning pane had pushed
  // the other out of its cell.
  EXPECT_EQ(context_->sessions().size(), 2u);
  EXPECT_FALSE(harness_->manager->hasModal());
}

}  // namespace
