/*
 * Builds a working session around simulated cameras and takes it down again for each test. SetUp()
 * starts the simulator, creates the managers, gathers them in services_, fills a lobby from the
 * simulated devices and opens the site in the context. The managers share queue_, which moves on
 * when pumpUntil() or a helper built on it runs. TearDown() goes the other way, views first and
 * managers late, because the objects hold plain pointers to one another. Derived fixtures join in
 * through two virtual functions.
 */
#pragma once

// The session workspace over a simulated site: devicesim's cameras as the open site's devices in
// the real lobby, device and video managers, the site's data with its tree model, the session
// context, and the real view manager with the manual clock; map panes draw from the fake tile
// proxy. The main task queue is pumped by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/device_data.h"
#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/devicetree/tree_data_model.h"
#include "app/platform/app_services.h"
#include "app/session/session_workspace_context.h"
#include "app/session/site_session_data.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "devicesim/simulator.h"
#include "fake_export_manager.h"
#include "foundation/io/io_manager.h"
#include "foundation/map/tile_renderer.h"
#include "foundation/platform/thread.h"
#include "foundation/tile_provider_fixture.h"
#include "kit/view_manager_harness.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/video_manager/video_manager.h"
#include "video_test_device.h"

namespace wstest {

// device_, provider_ and queue_ come from the base fixture, so its SetUp() has to run first and
// its TearDown() last.
class WorkspaceFixture : public TileProviderFixture {
 protected:
  // SetUp() makes site entries for these cameras alone. A device added by a derived fixture needs
  // its own simulated() call and has no place in ids_ unless the test adds it.
  static constexpr uint32_t kCameras = 3;

  void SetUp() override {
    TileProviderFixture::SetUp();
    // A failed ASSERT in the base only leaves the base's function, so it has to be asked for here
    // before device_ and provider_ are used.
    if (HasFatalFailure()) return;
    create();
    renderer_ = map::createTileRenderer(utils::defaultHeap(), {device_, provider_.get()});
    ASSERT_NE(renderer_, nullptr);
    // mkdtemp() replaces the X characters in place, which is why this is a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/workspace_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
    // HOME and XDG_DATA_HOME are changed before this call, so folders resolved from them lie in
    // the temporary directory that TearDown() removes.
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    ASSERT_NE(io_, nullptr);
    lobbyManager_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, nullptr);

    devicesim::SimulatorOptions o;
    o.cameras = kCameras;
    // The ports are left to the system, so test runs side by side do not collide. simulated()
    // reads the protocol and HTTPS ports back from the running simulator.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 4;
    // H.264 only: libx265 leaves buffers that this suite's leak check would report.
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    // The hook comes after the defaults, so a derived fixture can change any of them, and before
    // the simulator is constructed from them.
    simulatorOptions(o);
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;

    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 60000);
    video::VideoManagerDesc vd;
    vd.heap = utils::defaultHeap();
    vd.texturePool = video_.pool;
    vd.device = video_.device;
    vd.deviceManager = devices_;
    vd.decoderFlags = 1;
    videos_ = video::createVideoManager(vd);

    // The site, the context and the panes are handed the address of services_, so its fields are
    // filled before any of these is built.
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.videoManager = videos_;
    services_.deviceManager = devices_;
    services_.lobbyManager = lobbyManager_;
    services_.deviceExportManager = &exports_;
    services_.tileDataProvider = provider_.get();
    services_.tileRenderer = renderer_;

    harness_ = std::make_unique<uitest::ViewManagerHarness>();
    site_ = std::make_unique<app::SiteSessionData>(&services_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    // The entries from simulated() name group 1 as their group, so it is added before them.
    lby::LobbyGroupEntry* group = lobby_->addGroup();
    group->groupId = 1;
    group->parentId = 0;
    lby::copyText(group->name, lby::LOBBY_LABEL_UNITS, u"Site");
    // Only the id is kept, because the entry itself lives no longer than the next addDevice().
    for (uint32_t i = 0; i < kCameras; ++i) ids_.push_back(simulated(i)->deviceId);
    site_->setLobby(lobby_);
    // The lobby has its group and cameras by now, and item() later looks the cameras up in this
    // model by id.
    ASSERT_TRUE(site_->treeDataModel()->setLobby(lobby_, 1, &site_->userData()));
    context_ = std::make_unique<app::SessionWorkspaceContext>(&services_);
    context_->openSite(site_.get());
  }

  void TearDown() override {
    // GoogleTest runs TearDown() even when an ASSERT in SetUp() gave up halfway, so each object is
    // tested before it is used.
    if (context_) {
      context_->closeAllSessions();
      // The loop runs over a copy of the list, so a close() that drops its map from the context's
      // list cannot upset the iteration, and each map stays alive until its turn is over.
      for (auto& map : std::vector<std::shared_ptr<app::SessionMapControl>>(*context_->mapControls())) map->close(true);
    }
    beforeContextGoes();
    if (harness_) {
      harness_->manager->dismissAllModals();
      harness_->settle();
      harness_->manager->getContentLayer()->removeAllSubviews(true);
      harness_->root->updateLayout(false);
    }
    // The panes were built with a plain pointer to the context, so the content layer is emptied
    // before this.
    context_.reset();
    if (site_) site_->treeDataModel()->clear();
    if (devices_) {
      devices_->destroyAllDevices(false);
      // Tasks left behind by the destroyed devices run now, while the managers and the site they
      // may refer to still exist. Several rounds are made because a task can post another.
      for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    }
    site_.reset();
    harness_.reset();
    if (videos_) video::destroyVideoManager(videos_);
    if (devices_) video::destroyDeviceManager(devices_);
    if (lobby_) lby::destroyLobby(lobby_);
    if (lobbyManager_) {
      // The queue is drained once more, this time before the lobby manager goes.
      for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      lby::destroyLobbyManager(lobbyManager_);
    }
    if (io_) io::destroyIOManager(io_);
    if (renderer_) map::destroyTileRenderer(renderer_);
    sim_.reset();
    std::error_code ignored;
    // The error_code form reports a failure instead of throwing, so a leftover file cannot cut the
    // teardown short before the base's part.
    std::filesystem::remove_all(home_, ignored);
    TileProviderFixture::TearDown();
  }
  // For a derived fixture's views, which must leave before the context.
  virtual void beforeContextGoes() {}
  // For a derived fixture's site: more devices after the cameras.
  virtual void simulatorOptions(devicesim::SimulatorOptions&) {}

  // Device index of the simulated site as a device of group 1 on the line and with the stream
  // given; the entry lives until the next one is added.
  lby::LobbyDeviceEntry* simulated(size_t index, uint16_t stream = 1, uint16_t line = 1) {
    const devicesim::DeviceInfo info = sim_->device(index);
    lby::LobbyDeviceEntry* entry = lobby_->addDevice();
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(info.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                              static_cast<uint8_t>(d)};
    std::memcpy(entry->localIpv4, bytes, 4);
    entry->localHttpPort = info.protocolPort;
    entry->localHttpsPort = info.httpsPort;
    std::memcpy(entry->mac, info.mac, 6);
    entry->kind = 2;
    entry->groupId = 1;
    entry->line = line;
    entry->stream = stream;
    // The id comes from the MAC and the line, so two lines of one device are separate entries.
    entry->deviceId = lby::DeviceKey(info.mac, line).id;
    const std::string name = "Camera " + std::to_string(index + 1) + (line == 1 ? "" : "." + std::to_string(line));
    // Copying char by char into UTF-16 is right only because the name is plain ASCII.
    const std::u16string wide(name.begin(), name.end());
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, wide.c_str());
    std::snprintf(entry->user, sizeof entry->user, "live");
    std::snprintf(entry->password, sizeof entry->password, "live");
    return entry;
  }

  tree::DeviceData* item(size_t index) { return site_->treeDataModel()->findDeviceDataById(ids_[index]); }
  // The item is used unchecked, so the index must belong to a camera that is still in the tree
  // model.
  video::Device* camera(size_t index) { return item(index)->device; }
  app::CameraKey key(size_t index) { return {camera(index), 1, 1}; }

  // A pane in the content layer, wired by the context.
  std::shared_ptr<app::UIVideoControl> pane(UIPoint origin = {0, 0}, UISize size = {400, 300}) {
    auto p = std::make_shared<app::UIVideoControl>(&services_, context_.get(), origin, size, false);
    harness_->manager->getContentLayer()->addSubview(p);
    context_->attachVideoControl(p);
    return p;
  }

  // Each round runs the queued tasks, updates the videos, asks done() and then sleeps 5 ms, so the
  // default of 4000 rounds waits at least 20 s before giving up with false. Everything runs on the
  // calling thread, so done() may touch the UI and devices directly.
  bool pumpUntil(const std::function<bool()>& done, int rounds = 4000) {
    for (int i = 0; i < rounds; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      video::updateVideoManager(videos_);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  bool ready(size_t index) { return pumpUntil([&] { return camera(index)->getState() == video::DS_Ready; }); }
  // One condition covers all cameras of ids_, so they connect during the same rounds and do not
  // wait for one another.
  bool allReady() {
    return pumpUntil([&] {
      for (size_t i = 0; i < ids_.size(); ++i)
        if (camera(i)->getState() != video::DS_Ready) return false;
      return true;
    });
  }
  void layout() { harness_->root->updateLayout(false); }
  void settle() { harness_->settle(); }

  VideoTestDevice video_{96, 320, 192};
  std::string home_;
  io::IOManager* io_ = nullptr;
  lby::LobbyManager* lobbyManager_ = nullptr;
  std::unique_ptr<devicesim::Simulator> sim_;
  video::DeviceManager* devices_ = nullptr;
  video::VideoManager* videos_ = nullptr;
  map::TileRenderer* renderer_ = nullptr;
  panetest::FakeExportManager exports_;
  app::AppServices services_{};
  std::unique_ptr<uitest::ViewManagerHarness> harness_;
  std::unique_ptr<app::SiteSessionData> site_;
  lby::Lobby* lobby_ = nullptr;
  std::vector<sys::UUID> ids_;  // the simulated cameras' site entries
  std::unique_ptr<app::SessionWorkspaceContext> context_;
};

}  // namespace wstest
