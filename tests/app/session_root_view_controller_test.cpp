#include "app/session/session_root_view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/devicetree/device_data.h"
#include "app/devicetree/tree_data_model.h"
#include "app/favorites/favorite_manager.h"
#include "app/lobby/lobby_user_data.h"
#include "app/session/session_map_control.h"
#include "app/session/session_exports_data_provider.h"
#include "app/session/session_map_data_layer.h"
#include "app/session/session_sidebar_controller.h"
#include "app/session/session_workspace_context.h"
#include "app/session/session_workspace_controller.h"
#include "app/session/forensic_search_bar.h"
#include "app/session/session_workspace_forensic_controller.h"
#include "app/session/session_workspace_view_controller.h"
#include "app/session/sharing_panel.h"
#include "app/siteselection/lobby_transition_data.h"
#include "app/video/ui_playback_view.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "ui/grid_layout.h"
#include "ui/treeitem.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/toggle_button.h"
#include "video_pane_kit.h"
#include "workspace_fixture.h"

namespace {

namespace fs = std::filesystem;

// The session screen as the application root shows it: the real view manager's root navigation
// with a screen below, and the session root pushed on it with a site of devicesim's cameras that
// the lobby manager owns, as a logon hands it on.
class SessionScreenTest : public wstest::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    if (HasFatalFailure()) return;
    // The screen makes its own site data and devices from the site; the fixture's go.
    context_->closeAllSessions();
    context_.reset();
    site_->treeDataModel()->clear();
    devices_->destroyAllDevices(false);
    for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    navigation()->pushViewController(std::make_shared<UIViewController>(), 0, nullptr);
    root_ = std::make_shared<app::SessionRootViewController>(&services_);
    siteId_.bytes[0] = 0x5e;
    siteId_.bytes[15] = 0x17;
  }
  void beforeContextGoes() override {
    if (root_ && root_->currentLobby()) leave();
    root_.reset();
  }

  UINavigationController* navigation() { return harness_->manager->getRootNavigationController(); }

  // A copy of the fixture's site, owned by the lobby manager as a logged-on site is.
  lby::Lobby* makeSite() {
    lby::Lobby* site = lobbyManager_->allocLobby(false, nullptr);
    site->getInfo().siteId = siteId_;
    site->getInfo().setLabel(u"Harbour");
    *site->addGroup() = lobby_->getGroup(0);
    for (int i = 0; i < lobby_->getDeviceCount(); ++i) *site->addDevice() = lobby_->getDevice(i);
    return site;
  }
  void enter() {
    auto data = std::make_shared<app::LobbyTransitionData>();
    data->lobby = makeSite();
    data->zone = 1;
    navigation()->pushViewController(root_, 0, data);
    settle();
  }
  // A 2 x 2 wall, as a user picks it in the layout panel.
  void pickFourCells() {
    GridLayout cells;
    for (const UIGridCellRect& c : {UIGridCellRect{0, 0, 0, 0}, UIGridCellRect{1, 0, 1, 0}, UIGridCellRect{0, 1, 0, 1},
                                    UIGridCellRect{1, 1, 1, 1}})
      cells.push_back(c);
    workspace()->viewController()->applyLayout(&cells);
    cells.destroy();
    settle();
  }
  bool camerasReady() {
    return pumpUntil([&] {
      for (size_t i = 0; i < ids_.size(); ++i)
        if (!treeItem(i) || treeItem(i)->device->getState() != video::DS_Ready) return false;
      return true;
    });
  }
  void leave() {
    navigation()->popToRootViewController(0);
    settle();
  }

  app::SessionWorkspaceController* workspace() { return root_->workspace(); }
  app::SessionWorkspaceContext* sessions() { return workspace()->context(); }
  // The "Access denied" alerts on screen.
  size_t deniedAlerts() {
    size_t count = 0;
    for (UILabel* l : panetest::findViews<UILabel>(harness_->manager->getRootView().get()))
      if (l->getText() == u"Access denied") ++count;
    return count;
  }
  // The connection state of the session showing camera index; 99 without one.
  uint32_t stateOf(size_t index) {
    for (const app::SessionEntry& entry : sessions()->sessions())
      if (*entry.controller->source().device->getId() == ids_[index]) return entry.controller->connectionState();
    return 99u;
  }
  tree::DeviceData* treeItem(size_t index) {
    return root_->siteData()->treeDataModel()->findDeviceDataById(ids_[index]);
  }
  void activate(size_t index) { root_->sidebar()->deviceActivatedCallback_(treeItem(index)); }
  // How many sessions show the fixture's camera.
  size_t shown(size_t index) {
    size_t count = 0;
    for (const app::SessionEntry& entry : sessions()->sessions()) {
      video::Device* device = entry.controller->source().device;
      if (device && *device->getId() == ids_[index]) ++count;
    }
    return count;
  }
  void tapMode(uint32_t mode) { workspace()->modeButton(mode)->toggle(nullptr); }
  // One frame of the main loop: tasks, videos, the run loop's items and a display pass.
  void frame() {
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    video::updateVideoManager(videos_);
    harness_->clock.advance(0.016f);
    harness_->runLoop.tick(16, 16);
    const uint32_t pixels[2] = {800, 600};
    harness_->root->updateLayout(false);
    harness_->draw.prepareFrame(0.016f, pixels, 1.0f);
    harness_->root->updateSurfaceCaches(&harness_->draw);
    harness_->draw.beginDisplay(UIRect::none());
    const UIPoint zero{};
    harness_->root->display(&harness_->draw, &zero);
    harness_->draw.endDraw();
  }
  void press(UIButton* button) {
    UIEvent event(uitest::press(0, 0));
    button->onClick(button, event);
  }

  std::shared_ptr<app::SessionRootViewController> root_;
  sys::UUID siteId_{};
};

TEST_F(SessionScreenTest, EnteringShowsTheSiteAndLeavingKeepsTheWallForTheNextVisit) {
  enter();
  pickFourCells();
  EXPECT_EQ(root_->getTitle(), u"Harbour");
  EXPECT_TRUE(root_->isChildHidden(1));  // the configuration pane
  EXPECT_FALSE(root_->isChildHidden(0));
  EXPECT_EQ(workspace()->mode(), app::SessionWorkspaceController::MODE_LIVE);
  EXPECT_TRUE(workspace()->isInRunLoop());
  ASSERT_NE(treeItem(0), nullptr);

  activate(0);
  activate(1);
  EXPECT_EQ(shown(0), 1u);
  EXPECT_EQ(shown(1), 1u);
  ASSERT_TRUE(camerasReady());

  // What each pane shows: its camera's line and stream, and its view.
  auto shownStreams = [&] {
    std::vector<std::tuple<sys::UUID, uint32_t, uint32_t, uint32_t>> streams;
    for (const app::SessionEntry& entry : sessions()->sessions()) {
      const app::CameraKey& source = entry.controller->source();
      streams.emplace_back(*source.device->getId(), source.line, source.preferredStream,
                           entry.videoControl->videoView()->viewMode());
    }
    std::sort(streams.begin(), streams.end(), [](const auto& a, const auto& b) {
      return std::memcmp(std::get<0>(a).bytes, std::get<0>(b).bytes, 16) < 0;
    });
    return streams;
  };
  const auto before = shownStreams();

  leave();
  EXPECT_EQ(root_->currentLobby(), nullptr);
  EXPECT_TRUE(sessions()->sessions().empty());
  EXPECT_FALSE(workspace()->isInRunLoop());
  char folder[256] = {};
  ASSERT_TRUE(root_->siteData()->userData().getSiteDataFolder(siteId_, folder, sizeof folder));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "user.sitedata"));

  // The wall comes back from the "Last session" of the site's file.
  enter();
  EXPECT_EQ(shown(0), 1u);
  EXPECT_EQ(shown(1), 1u);
  EXPECT_EQ(shownStreams(), before);
}

TEST_F(SessionScreenTest, TheModesFollowTheButtonsAndTheHeaderTimeTurnsLiveIntoPlayback) {
  enter();
  app::SessionWorkspaceController* ws = workspace();
  std::vector<std::pair<uint32_t, uint32_t>> states;
  auto forward = ws->stateChangedCallback_;
  ws->stateChangedCallback_ = [&](const app::WorkspaceState* state) {
    states.emplace_back(state->kind, state->value);
    forward(state);
  };

  tapMode(app::SessionWorkspaceController::MODE_PLAYBACK);
  EXPECT_EQ(ws->mode(), 1u);
  EXPECT_EQ(sessions()->getMode(), 1u);
  EXPECT_FALSE(ws->isChildHidden(1));  // the replay pane
  EXPECT_EQ(ws->sharingPanel()->actionFlags(), 3u);
  EXPECT_EQ(root_->sidebar()->workspaceState().value, 1u);
  tapMode(app::SessionWorkspaceController::MODE_PLAYBACK);  // the shown mode: nothing
  EXPECT_EQ(states.size(), 1u);

  tapMode(app::SessionWorkspaceController::MODE_LIVE);
  EXPECT_TRUE(ws->isChildHidden(1));
  EXPECT_EQ(ws->sharingPanel()->actionFlags(), 1u);
  // Forensics keeps the context live and covers the wall with the search.
  tapMode(app::SessionWorkspaceController::MODE_FORENSICS);
  settle();
  EXPECT_EQ(sessions()->getMode(), 0u);
  EXPECT_EQ(ws->navigationController()->getTopViewController().get(), ws->forensicController());
  EXPECT_FALSE(ws->isChildHidden(1));
  EXPECT_TRUE(ws->modeButton(2)->isChecked());
  EXPECT_FALSE(ws->modeButton(0)->isChecked());
  tapMode(app::SessionWorkspaceController::MODE_PLAYBACK);
  settle();
  EXPECT_EQ(ws->navigationController()->getTopViewController().get(), ws->viewController());
  EXPECT_EQ(sessions()->getMode(), 1u);
  EXPECT_EQ(states, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 0}, {0, 2}, {0, 1}}));

  // A time picked in the header while live: Playback first, then the bar goes there.
  tapMode(app::SessionWorkspaceController::MODE_LIVE);
  const uint64_t picked = 90000ull * 3600 * 24 * 365 * 50;
  ws->onDateTimePicked(picked);
  EXPECT_EQ(ws->mode(), 1u);
  EXPECT_TRUE(ws->modeButton(1)->isChecked());
  EXPECT_FALSE(ws->isChildHidden(1));
  ASSERT_NE(sessions()->playbackView()->get(), nullptr);
  EXPECT_EQ(sessions()->playbackView()->get()->requestedTime(), picked);

  // Off screen in Playback, back in Live.
  leave();
  EXPECT_EQ(ws->mode(), app::SessionWorkspaceController::MODE_NONE);
  enter();
  EXPECT_EQ(ws->mode(), 0u);
  EXPECT_TRUE(ws->modeButton(0)->isChecked());
}

TEST_F(SessionScreenTest, TheWorkspaceTogglesTheSidebar) {
  enter();
  EXPECT_TRUE(workspace()->toggleSidebarCallback_());
  EXPECT_TRUE(root_->isChildHidden(0));
  EXPECT_FALSE(workspace()->toggleSidebarCallback_());
  EXPECT_FALSE(root_->isChildHidden(0));
}

TEST_F(SessionScreenTest, AUriOfAShownCameraOpensNoSecondPaneAndAnUnknownOneNothing) {
  enter();
  pickFourCells();
  activate(0);
  const devicesim::DeviceInfo first = sim_->device(0);
  app::UriDeviceRef uri;
  uri.line = 1;
  std::memcpy(uri.mac, first.mac, 6);
  EXPECT_TRUE(root_->showDeviceFromUri(uri));
  EXPECT_EQ(shown(0), 1u);
  EXPECT_EQ(sessions()->sessions().size(), 1u);

  app::UriDeviceRef stranger = uri;
  stranger.mac[5] ^= 0xff;
  stranger.mac[4] ^= 0xff;
  EXPECT_FALSE(root_->showDeviceFromUri(stranger));
  EXPECT_EQ(sessions()->sessions().size(), 1u);

  app::UriDeviceRef second = uri;
  std::memcpy(second.mac, sim_->device(1).mac, 6);
  EXPECT_TRUE(root_->showDeviceFromUri(second));
  EXPECT_EQ(shown(1), 1u);
}

TEST_F(SessionScreenTest, NewCredentialsReconnectThePanesAndAReleaseEmptiesThemOfTheDevice) {
  enter();
  pickFourCells();
  activate(0);
  activate(1);
  ASSERT_TRUE(camerasReady());
  ASSERT_TRUE(pumpUntil([&] {
    for (const app::SessionEntry& entry : sessions()->sessions())
      if (!entry.controller->video()) return false;
    return true;
  }));
  app::VideoSessionController* firstSession = nullptr;
  video::IVideo* before = nullptr;
  video::IVideo* otherBefore = nullptr;
  for (const app::SessionEntry& entry : sessions()->sessions()) {
    if (*entry.controller->source().device->getId() == ids_[0]) {
      firstSession = entry.controller;
      before = entry.controller->video();
    } else {
      otherBefore = entry.controller->video();
    }
  }
  ASSERT_NE(firstSession, nullptr);
  root_->sidebar()->deviceCredentialsChangedCallback_(treeItem(0));
  EXPECT_NE(firstSession->video(), before);
  EXPECT_NE(firstSession->video(), nullptr);
  for (const app::SessionEntry& entry : sessions()->sessions())
    if (entry.controller != firstSession) {
      EXPECT_EQ(entry.controller->video(), otherBefore);
    }

  TreeDataModel* model = root_->siteData()->treeDataModel();
  EXPECT_TRUE(model->isDeviceInPanes(treeItem(0)));
  EXPECT_TRUE(model->releaseDeviceFromPanes(treeItem(0)));
  settle();
  EXPECT_EQ(shown(0), 0u);
  EXPECT_EQ(shown(1), 1u);
  EXPECT_FALSE(model->isDeviceInPanes(treeItem(0)));
  EXPECT_FALSE(model->releaseDeviceFromPanes(treeItem(0)));
  EXPECT_TRUE(model->isDeviceInPanes(treeItem(1)));
}

}  // namespace

namespace {

// The forensic mode's camera leaves through the tree's release, the pane's own close button, or a
// second visit; the mode neither keeps the ended session nor loses its pane.
TEST_F(SessionScreenTest, TheForensicCameraEndedFromOutsideLeavesTheModeUsable) {
  enter();
  pickFourCells();
  activate(0);
  ASSERT_TRUE(camerasReady());
  for (size_t i = 0; i < ids_.size(); ++i) treeItem(i)->device->setPermissions(~0u, ~0u);
  for (const char* how : {"release", "close", "revisit"}) {
    SCOPED_TRACE(how);
    tapMode(app::SessionWorkspaceController::MODE_FORENSICS);
    settle();
    app::SessionWorkspaceForensicController* forensic = workspace()->forensicController();
    ASSERT_NE(forensic->videoSession(), nullptr);
    ASSERT_NE(forensic->videoControl()->getParentView(), nullptr);
    if (std::string(how) == "release") {
      EXPECT_TRUE(root_->siteData()->treeDataModel()->releaseDeviceFromPanes(treeItem(0)));
      EXPECT_EQ(forensic->videoSession(), nullptr);
    } else if (std::string(how) == "close") {
      // Closed while its search runs.
      press(forensic->searchBar()->startButton.get());
      ASSERT_TRUE(forensic->isSearching());
      press(forensic->videoControl()->closeButton().get());
      EXPECT_EQ(forensic->videoSession(), nullptr);
      EXPECT_FALSE(forensic->isSearching());
    }
    if (std::string(how) != "revisit") {
      EXPECT_FALSE(forensic->dropHint()->isHidden());
    }
    for (int i = 0; i < 5; ++i) frame();
    // Another camera from the tree takes the mode's pane.
    if (std::string(how) != "revisit") {
      activate(1);
      EXPECT_NE(forensic->videoSession(), nullptr);
      EXPECT_NE(forensic->videoControl()->getParentView(), nullptr);
      for (int i = 0; i < 3; ++i) frame();
    }
    tapMode(app::SessionWorkspaceController::MODE_LIVE);
    settle();
    for (int i = 0; i < 3; ++i) frame();
    if (shown(0) == 0) activate(0);
  }
}

}  // namespace

namespace {

// A pane shown full screen whose session ends from outside: the tree's release, leaving the
// site, and the pane's own close button twice (out of full screen, then closed).
TEST_F(SessionScreenTest, AFullScreenPaneEndedFromOutsideGoesBackAndLeaves) {
  for (const char* how : {"release", "leave", "close"}) {
    SCOPED_TRACE(how);
    enter();
    pickFourCells();
    activate(0);
    activate(1);
    ASSERT_TRUE(camerasReady());
    std::shared_ptr<app::UIVideoControl> pane;
    for (const app::SessionEntry& entry : sessions()->sessions())
      if (*entry.controller->source().device->getId() == ids_[0]) pane = entry.videoControl;
    ASSERT_NE(pane, nullptr);
    press(pane->fullScreenButton().get());
    settle();
    ASSERT_TRUE(pane->isExpanded());
    const size_t before = shown(0);
    if (std::string(how) == "release") {
      EXPECT_TRUE(root_->siteData()->treeDataModel()->releaseDeviceFromPanes(treeItem(0)));
      settle();
      EXPECT_EQ(pane->getParentView(), nullptr);
      EXPECT_EQ(shown(0), 0u);
      EXPECT_EQ(shown(1), 1u);
    } else if (std::string(how) == "leave") {
      leave();
      EXPECT_TRUE(sessions()->sessions().empty());
      enter();
      EXPECT_EQ(shown(0), before);
    } else {
      press(pane->closeButton().get());
      EXPECT_FALSE(pane->isExpanded());
      EXPECT_EQ(shown(0), before);
      press(pane->closeButton().get());
      settle();
      EXPECT_EQ(shown(0), before - 1);
      EXPECT_EQ(pane->getParentView(), nullptr);
    }
    for (int i = 0; i < 3; ++i) frame();
    leave();
  }
}

}  // namespace

namespace {

// Playback chosen with cameras whose user lacks the playback right: those panes stay live, the
// others play back, and one "Access denied" says so, from the mode button and from the header's
// time alike.
TEST_F(SessionScreenTest, PlaybackLeavesCamerasWithoutThePlaybackRightLiveAndSaysSoOnce) {
  enter();
  pickFourCells();
  for (size_t i = 0; i < 3; ++i) activate(i);
  ASSERT_TRUE(camerasReady());
  for (size_t i = 0; i < ids_.size(); ++i) treeItem(i)->device->setPermissions(~0u, ~0u);
  for (size_t i = 0; i < 2; ++i) treeItem(i)->device->setPermissions(0, app::SessionWorkspaceContext::kPlaybackRight);
  for (const char* how : {"button", "header time"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "button") {
      tapMode(app::SessionWorkspaceController::MODE_PLAYBACK);
    } else {
      workspace()->onDateTimePicked(90000ull * 3600 * 24 * 365 * 50);
    }
    settle();
    EXPECT_EQ(workspace()->mode(), 1u);
    EXPECT_EQ(deniedAlerts(), 1u);
    EXPECT_EQ(stateOf(0), 0u);
    EXPECT_EQ(stateOf(1), 0u);
    EXPECT_EQ(stateOf(2), 1u);
    for (UIButton* b : panetest::findViews<UIButton>(harness_->manager->getRootView().get()))
      if (b->getTitle() == u"OK") press(b);
    settle();
    EXPECT_EQ(deniedAlerts(), 0u);
    tapMode(app::SessionWorkspaceController::MODE_LIVE);
    settle();
    EXPECT_EQ(deniedAlerts(), 0u);
  }
}

}  // namespace

namespace {

// New credentials for a wall camera while Forensics borrows the wall's videos: its session opens
// nothing behind the search and gets its one video back on the way out.
TEST_F(SessionScreenTest, NewCredentialsDuringForensicsReconnectTheWallCameraOnlyWhenItIsBack) {
  enter();
  pickFourCells();
  activate(0);
  ASSERT_TRUE(camerasReady());
  for (size_t i = 0; i < ids_.size(); ++i) treeItem(i)->device->setPermissions(~0u, ~0u);
  ASSERT_TRUE(pumpUntil([&] { return sessions()->sessions()[0].controller->video() != nullptr; }));
  app::VideoSessionController* wall = sessions()->sessions()[0].controller;
  tapMode(app::SessionWorkspaceController::MODE_FORENSICS);
  settle();
  ASSERT_TRUE(wall->isVideoLent());
  root_->sidebar()->deviceCredentialsChangedCallback_(treeItem(0));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(wall->isVideoLent());
  EXPECT_EQ(wall->video(), nullptr);
  tapMode(app::SessionWorkspaceController::MODE_LIVE);
  settle();
  EXPECT_FALSE(wall->isVideoLent());
  EXPECT_NE(wall->video(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return wall->connectionState() == 0; }));
  for (int i = 0; i < 5; ++i) frame();
}

}  // namespace

namespace {

// A site with a two-line encoder after the cameras: both lines share the encoder's MAC address.
class SessionScreenEncoderTest : public SessionScreenTest {
 protected:
  void simulatorOptions(devicesim::SimulatorOptions& o) override { o.transcoderLines = 2; }
};

// New credentials for the encoder reach each of its lines (the tree reports every line of the
// unit): every pane connects again to its own line, none to another line of the same address; a
// line released from the panes takes only its own panes.
TEST_F(SessionScreenEncoderTest, AnEncodersLinesAreReconnectedAndReleasedEachOnItsOwn) {
  for (uint16_t line : {1, 2}) ids_.push_back(simulated(kCameras, 1, line)->deviceId);
  enter();
  pickFourCells();
  const size_t lines[2] = {kCameras, kCameras + 1};
  for (size_t i : lines) activate(i);
  ASSERT_TRUE(pumpUntil([&] {
    for (size_t i : lines)
      if (!treeItem(i) || treeItem(i)->device->getState() != video::DS_Ready) return false;
    return sessions()->sessions().size() == 2;
  }));
  ASSERT_EQ(std::memcmp(treeItem(lines[0])->device->getMacAddress(), treeItem(lines[1])->device->getMacAddress(), 6),
            0);
  for (size_t i : lines) root_->sidebar()->deviceCredentialsChangedCallback_(treeItem(i));
  for (size_t i : lines) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown(i), 1u);
  }
  for (const app::SessionEntry& entry : sessions()->sessions()) {
    const app::CameraKey& source = entry.controller->source();
    ASSERT_NE(source.device, nullptr);
    EXPECT_EQ(source.line, source.device == treeItem(lines[0])->device ? 1u : 2u);
  }
  for (int i = 0; i < 5; ++i) frame();
  // The tree releases one line from the panes: the other line's pane stays.
  TreeDataModel* model = root_->siteData()->treeDataModel();
  EXPECT_TRUE(model->releaseDeviceFromPanes(treeItem(lines[0])));
  settle();
  EXPECT_EQ(shown(lines[0]), 0u);
  EXPECT_EQ(shown(lines[1]), 1u);
  EXPECT_FALSE(model->releaseDeviceFromPanes(treeItem(lines[0])));
  EXPECT_EQ(shown(lines[1]), 1u);
}

}  // namespace

namespace {

// A camera opened while the workspace plays back needs the playback right as much as one that is
// already on the wall: without it the pane opens live and one "Access denied" says so; a camera
// with the right opens playing back.
TEST_F(SessionScreenTest, ACameraOpenedInPlaybackWithoutThePlaybackRightOpensLive) {
  enter();
  pickFourCells();
  ASSERT_TRUE(camerasReady());
  for (size_t i = 0; i < ids_.size(); ++i) treeItem(i)->device->setPermissions(~0u, ~0u);
  treeItem(0)->device->setPermissions(~app::SessionWorkspaceContext::kPlaybackRight, ~app::SessionWorkspaceContext::kPlaybackRight);
  tapMode(app::SessionWorkspaceController::MODE_PLAYBACK);
  settle();
  ASSERT_EQ(workspace()->mode(), 1u);
  EXPECT_EQ(deniedAlerts(), 0u);
  activate(1);
  settle();
  EXPECT_EQ(stateOf(1), 1u);
  EXPECT_EQ(deniedAlerts(), 0u);
  activate(0);
  settle();
  ASSERT_EQ(shown(0), 1u);
  EXPECT_EQ(stateOf(0), 0u);
  EXPECT_EQ(deniedAlerts(), 1u);
}

}  // namespace

namespace {

// Cameras whose analytics report where their objects are on the ground.
class SessionScreenAnalyticsTest : public SessionScreenTest {
 protected:
  void simulatorOptions(devicesim::SimulatorOptions& o) override {
    o.vcaMetadata = true;
    o.placedSite = true;
  }
};

// The dots of the tracked objects glide after their objects as the main loop runs: a dot starts
// where its object was first reported and, frame by frame, moves on towards the object's latest
// position.
TEST_F(SessionScreenAnalyticsTest, TrackedObjectDotsFollowTheirObjectsFrameByFrame) {
  enter();
  pickFourCells();
  activate(0);
  ASSERT_TRUE(camerasReady());
  const app::SessionMapDataLayer* layer = root_->siteData()->mapDataLayer();
  std::vector<std::pair<uint32_t, double>> firstShown;
  bool moved = false;
  for (int i = 0; i < 1500 && !moved; ++i) {
    frame();
    sys::sleepMs(2);
    for (uint32_t s = 0; s < layer->streamCount(); ++s) {
      const app::SessionMapDataLayer::Chunk& chunk = layer->chunk(layer->streamAt(s).firstChunkIdx);
      for (uint32_t o = 0; o < chunk.count; ++o) {
        const double shown = chunk.objects[o].shownX;
        auto known = std::find_if(firstShown.begin(), firstShown.end(),
                                  [&](const auto& entry) { return entry.first == chunk.ids[o]; });
        if (known == firstShown.end()) {
          firstShown.emplace_back(chunk.ids[o], shown);
        } else if (shown != known->second) {
          moved = true;
        }
      }
    }
  }
  ASSERT_FALSE(firstShown.empty()) << "no tracked object reached the map layer";
  EXPECT_TRUE(moved);
}

}  // namespace

namespace {

// A finished export is written to the site's export list while the session runs, within a second
// of the main loop's frames, not only when the site is left: a program that ends without leaving
// keeps it.
TEST_F(SessionScreenTest, AFinishedExportIsWrittenWhileTheSessionRuns) {
  enter();
  ASSERT_TRUE(camerasReady());
  char folder[256] = {};
  ASSERT_TRUE(root_->siteData()->userData().getSiteDataFolder(siteId_, folder, sizeof folder));
  const fs::path file = fs::path(folder) / app::SessionExportsDataProvider::kFileName;
  std::error_code ignored;
  fs::remove(file, ignored);
  exports_.jobs.push_back({0x202, treeItem(0)->device, folder, video::EJS_Finished, 0});
  exports_.report(0x202);
  ASSERT_EQ(workspace()->exportsProvider()->recordCount(), 1);
  for (int i = 0; i < 90 && !fs::exists(file); ++i) frame();
  ASSERT_TRUE(fs::exists(file));
  app::SessionExportsDataProvider reader(nullptr, nullptr);
  ASSERT_TRUE(reader.openSite(folder));
  EXPECT_EQ(reader.recordCount(), 1);
}

}  // namespace

namespace {

// A favorite added during a visit reaches the site's user data file while the session runs, not
// only when the site is left: a program that ends without leaving keeps it.
TEST_F(SessionScreenTest, AFavoriteAddedIsWrittenWhileTheSessionRuns) {
  enter();
  pickFourCells();
  activate(0);
  ASSERT_TRUE(camerasReady());
  char folder[256] = {};
  ASSERT_TRUE(root_->siteData()->userData().getSiteDataFolder(siteId_, folder, sizeof folder));
  const fs::path file = fs::path(folder) / LobbyUserData::FILE_NAME;
  std::error_code ignored;
  fs::remove(file, ignored);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing written";
  ASSERT_TRUE(root_->siteData()->favoriteManager()->addFavorite(u"Entrance"));
  for (int i = 0; i < 90 && !fs::exists(file); ++i) frame();
  ASSERT_TRUE(fs::exists(file));
  LobbyUserData reread(io_);
  ASSERT_TRUE(reread.load(siteId_));
  ASSERT_EQ(reread.getFavorites().getNumFavorites(), 1);
  EXPECT_EQ(std::u16string(reread.getFavorites().favorites()[0].name), u"Entrance");
  // At most one write a second: the next change waits for the second to pass (the frames above
  // ran at the run loop's time 16).
  ASSERT_TRUE(root_->siteData()->favoriteManager()->addFavorite(u"Gate"));
  const auto favoritesInFile = [&] {
    LobbyUserData file(io_);
    return file.load(siteId_) ? file.getFavorites().getNumFavorites() : -1;
  };
  workspace()->onRunLoopUpdate(16, 16 + 999);
  EXPECT_EQ(favoritesInFile(), 1);
  workspace()->onRunLoopUpdate(16, 16 + 1000);
  EXPECT_EQ(favoritesInFile(), 2);
}

}  // namespace

namespace {

// The tree's state changed during a visit (here a camera's info panel opened) reaches the site's
// user data file while the session runs, within five seconds, not only when the site is left: a
// program that ends without leaving keeps it. Nothing changed, nothing is written.
TEST_F(SessionScreenTest, TheTreeStateIsWrittenWhileTheSessionRuns) {
  enter();
  ASSERT_TRUE(camerasReady());
  char folder[256] = {};
  ASSERT_TRUE(root_->siteData()->userData().getSiteDataFolder(siteId_, folder, sizeof folder));
  const fs::path file = fs::path(folder) / LobbyUserData::FILE_NAME;
  std::error_code ignored;
  fs::remove(file, ignored);
  const auto infoOpenInFile = [&]() -> int {
    LobbyUserData stored(io_);
    if (!stored.load(siteId_)) return -1;
    for (const TreeDeviceState& state : stored.getTreeState().deviceStates)
      if (state.deviceId == ids_[0]) return state.infoOpen;
    return -2;
  };
  uint64_t now = 16;
  workspace()->onRunLoopUpdate(16, now);
  now += 6000;
  workspace()->onRunLoopUpdate(16, now);
  EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing written";
  TreeNode* node = root_->siteData()->treeDataModel()->nodeOf(treeItem(0));
  ASSERT_NE(node, nullptr);
  const bool opened = !node->isInfoExpanded();
  node->setInfoExpanded(opened);
  workspace()->onRunLoopUpdate(16, now + 4999);
  EXPECT_FALSE(fs::exists(file)) << "checked at most every five seconds";
  workspace()->onRunLoopUpdate(16, now + 5000);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(infoOpenInFile(), opened ? 1 : 0);
}

}  // namespace
