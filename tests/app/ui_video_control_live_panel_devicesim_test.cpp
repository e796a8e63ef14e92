// The live panel against devicesim's PTZ camera over the real device manager, video manager and
// export service: the controls by the rights a recorder's login gives its two users, the alarm
// output of a camera the recorder serves, a pre-position stored with its name, and a live
// recording that "REC" writes to an MP4 file in the export folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/platform/app_services.h"
#include "app/sharing_settings.h"
#include "app/user_settings.h"
#include "app/video/ui_video_control_live_panel.h"
#include "app/video/ui_video_view.h"
#include "device_test_site.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/app_state.h"
#include "kit/view_manager_harness.h"
#include "mp4_file_check.h"
#include "ui/button.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/toggle_button.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_job_info.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/remote_host_record.h"
#include "video/video_manager/video.h"
#include "video/video_manager/video_manager.h"
#include "video/workflow/xcmworkflow.h"
#include "video/workflow/xcmworkflow_kyvo.h"
#include "video_pane_kit.h"
#include "video_test_device.h"
#include "export_test_io_manager.h"

namespace {

namespace fs = std::filesystem;
using app::UIVideoControlLivePanel;

void noFormat(uint32_t, char16_t* buffer, uint64_t) { buffer[0] = 0; }

class LivePanelDevicesimTest : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    sys::setMainTaskQueue(queue_);
    char pattern[] = "/tmp/livepanel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    io_ = new video_test::ExportTestIOManager();  // room for an export on a full build disk
    appState_ = sys::createAppState(utils::defaultHeap());
  }
  void TearDown() override {
    h_.manager->dismissAllModals();
    h_.settle();
    if (panel_) panel_->removeFromParent(false);
    panel_.reset();
    if (view_) view_->setVideo(nullptr);
    view_.reset();
    // The view manager may hold the last pressed control until it goes: the panel then outlives
    // the services, and leaves them alone.
    services_.deviceManager = nullptr;
    services_.deviceExportManager = nullptr;
    if (video_) video::disconnectVideo(video_);
    if (videos_) video::destroyVideoManager(videos_);
    if (exports_) video::destroyDeviceExportManager(exports_);
    if (devices_) video::destroyDeviceManager(devices_);
    sys::destroyAppState(appState_);
    delete io_;
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
    fs::remove_all(root_);
  }

  // devicesim with its first camera on a PTZ head, and a recorder after it when asked.
  void startCameras(bool recorder) {
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    o.recorder = recorder;
    o.ptzCamera = 1;
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 25;
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    exports_ = video::createDeviceExportManager(
        {utils::defaultHeap(), queue_, io_, appState_, devices_, video::ClipTimeFormatter(&noFormat)});
    ASSERT_NE(exports_, nullptr);
    services_.heap = utils::defaultHeap();
    services_.mainTaskQueue = queue_;
    services_.ioManager = io_;
    services_.deviceManager = devices_;
    services_.deviceExportManager = exports_;
  }

  // The camera as the device manager reaches it with the account; permissions as given.
  video::Device* connectCamera(const char* user, uint32_t granted, uint32_t mask) {
    const devicesim::DeviceInfo info = sim_->device(0);
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "%s", user);
    std::snprintf(access.password, sizeof access.password, "%s", user);
    video::DeviceDesc desc;
    desc.deviceId.bytes[7] = static_cast<uint8_t>(++deviceCount_);
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 1;
    std::copy_n(u"Gatehouse", 9, desc.name);
    video::Device* camera = devices_->createDevice(desc);
    camera->setPermissions(granted, mask);
    devices_->addDevice(camera);
    EXPECT_TRUE(loopUntil([&] { return camera->getState() == video::DS_Ready; }));
    return camera;
  }

  // Camera 1 as the recorder's login lists it (its number, detail value and identity), reached
  // through the recorder; null until the recorder is ready and has told the camera's alarm output.
  // The recorder's first camera; late: added only once the recorder has logged on and reported.
  video::Device* recordersCamera(bool late = false) {
    const devicesim::DeviceInfo info = sim_->device(1);
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "operator");
    std::snprintf(access.password, sizeof access.password, "operator");
    video::DeviceDesc desc;
    desc.deviceId.bytes[7] = 9;
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 4;
    video::Device* recorder = devices_->createDevice(desc);
    devices_->addDevice(recorder);
    if (late) {
      if (!loopUntil([&] { return recorder->getState() == video::DS_Ready; }, 12000)) return nullptr;
      loopUntil([] { return false; }, 100);  // its status report in
    }
    video::NetworkAccess none;
    none.init();
    video::DeviceDesc listed;
    listed.deviceId.bytes[7] = 1;
    listed.networkAccess = &none;
    listed.line = 1;
    listed.expectedType = 1;
    listed.managementInfo.type = video::DeviceManagementInfo::MST_Kyvo;
    listed.managementInfo.cameraNumber = 1;
    listed.managementInfo.id = 0x1001;
    listed.managementInfo.cameraIdHigh = 0xc0ull << 56 | 1;
    listed.managementInfo.cameraIdLow = 3;
    listed.managementInfo.manager = recorder;
    video::Device* camera = devices_->createDevice(listed);
    camera->setPermissions(~0u, ~0u);
    devices_->addDevice(camera);
    // The recorder's log-on and gathering, then the camera's, on a machine that may be busy.
    if (!loopUntil([&] { return recorder->getState() == video::DS_Ready && camera->isSwitchKnown(); }, 12000)) {
      return nullptr;
    }
    return camera;
  }

  // The rights word and mask the recorder's login gives the user on its first camera.
  void recorderRights(const char* user, uint32_t& rights, uint32_t& mask) {
    lby::Lobby* lobby = lby::createLobby(utils::defaultHeap(), false, nullptr);
    std::vector<uint32_t> events;
    const auto onEvent = [](void* context, xcmworkflow::Workflow*, const xcmworkflow::WorkflowEvent& e) {
      static_cast<std::vector<uint32_t>*>(context)->push_back(e.kind);
    };
    xcmworkflow::Workflow* wf = xcmworkflow::createWorkflow(utils::defaultHeap(), queue_, onEvent, &events, "login");
    xcmworkflow::addKyvoLoginItems(xcmworkflow::getGroupFirstItem(xcmworkflow::createGroup(wf)), lobby, 0);
    const devicesim::DeviceInfo d = sim_->device(1);
    lby::RemoteHostRecord record;
    std::snprintf(record.host.user, sizeof record.host.user, "%s", user);
    std::snprintf(record.host.password, sizeof record.host.password, "%s", user);
    std::snprintf(record.host.externalHost, sizeof record.host.externalHost, "%s", d.address.c_str());
    xcmworkflow::TargetInfo t;
    std::snprintf(t.user, sizeof t.user, "%s", user);
    std::snprintf(t.password, sizeof t.password, "%s", user);
    std::snprintf(t.host, sizeof t.host, "%s", d.address.c_str());
    t.port = d.protocolPort;
    t.secure = 0;
    t.userData = &record;
    xcmworkflow::addTarget(wf, &t, 1, 4096);
    xcmworkflow::startNextGroup(wf);
    EXPECT_TRUE(pumpUntil([&] {
      for (uint32_t k : events) {
        if (k == xcmworkflow::XWE_WorkflowDone) return true;
      }
      return false;
    }));
    const lby::LobbyDeviceEntry* entry = lobby->findDevice(lby::DeviceKey(d.mac, 1).id);
    EXPECT_NE(entry, nullptr);
    rights = entry ? xcmworkflow::kyvoRights(*entry) : 0;
    mask = entry ? xcmworkflow::kyvoRightsMask(*entry) : 0;
    xcmworkflow::stop(wf);
    lby::destroyLobby(lobby);
  }

  // A live video of the camera in a view, and the panel bound to both.
  void bind(video::Device* camera) {
    if (!videos_) {
      video::VideoManagerDesc vd;
      vd.heap = utils::defaultHeap();
      vd.texturePool = dev_.pool;
      vd.device = dev_.device;
      vd.deviceManager = devices_;
      vd.decoderFlags = 1;
      videos_ = video::createVideoManager(vd);
    }
    if (view_) view_->setVideo(nullptr);
    if (video_) video::disconnectVideo(video_);
    video::StreamSetting setting;
    setting.camera = camera;
    video_ = video::connectVideo(videos_, setting, video::StreamMode{video::StreamMode::Mode_2, 1.0f, 0});
    ASSERT_NE(video_, nullptr);
    video_->setStreamMode(0, video::StreamMode{video::StreamMode::Mode_2, 1.0f, 0});
    if (!view_) {
      view_ = std::make_shared<app::UIVideoView>(&services_, UIPoint{0, 0}, UISize{320, 180});
      h_.manager->getContentLayer()->addSubview(view_);
    }
    view_->setVideo(video_);
    if (!panel_) {
      panel_ = std::make_shared<UIVideoControlLivePanel>(&services_, UIPoint{0, 200}, UISize{282, 60}, 118);
      h_.manager->getContentLayer()->addSubview(panel_);
      panel_->setSize({400, 60});
    }
    panel_->setVideo(camera, view_.get());
    h_.root->updateLayout(true);
  }

  // The panel bound to the camera and a view without a video (a camera the recorder serves).
  void bindPanel(video::Device* camera) {
    view_ = std::make_shared<app::UIVideoView>(&services_, UIPoint{0, 0}, UISize{320, 180});
    h_.manager->getContentLayer()->addSubview(view_);
    panel_ = std::make_shared<UIVideoControlLivePanel>(&services_, UIPoint{0, 200}, UISize{282, 60}, 118);
    h_.manager->getContentLayer()->addSubview(panel_);
    panel_->setSize({400, 60});
    panel_->setVideo(camera, view_.get());
    h_.root->updateLayout(true);
  }

  // The main loop: tasks, the videos, the view's frame and the layout.
  bool loopUntil(const std::function<bool()>& done, int passes = 4000) {
    for (int i = 0; i < passes; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      if (videos_) video::updateVideoManager(videos_);
      if (view_) view_->onRunLoopUpdate(5, 0);
      h_.clock.advance(0.005f);
      h_.root->updateLayout(false);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  std::u16string slotText(uint32_t slot) { return panel_->presetBar().slot(slot).label->getText(); }

  fs::path root_;
  io::IOManager* io_ = nullptr;
  sys::AppState* appState_ = nullptr;
  VideoTestDevice dev_{48, 320, 192};
  video::DeviceManager* devices_ = nullptr;
  video::DeviceExportManager* exports_ = nullptr;
  video::VideoManager* videos_ = nullptr;
  video::IVideo* video_ = nullptr;
  app::AppServices services_{};
  uitest::ViewManagerHarness h_;
  std::shared_ptr<app::UIVideoView> view_;
  std::shared_ptr<UIVideoControlLivePanel> panel_;
  uint32_t deviceCount_ = 0;
};

TEST_F(LivePanelDevicesimTest, TheControlsFollowTheRightsTheRecordersLoginGivesEachUser) {
  ASSERT_NO_FATAL_FAILURE(startCameras(true));
  const struct {
    const char* user;
    bool shown;
  } cases[] = {{"operator", true}, {"guest", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    uint32_t rights = 0, mask = 0;
    recorderRights(c.user, rights, mask);
    video::Device* camera = connectCamera(c.user, rights, mask);
    ASSERT_TRUE(camera->hasCapabilities(1 | 32));  // a PTZ head and a loudspeaker
    ASSERT_TRUE(camera->isSwitchKnown());
    ASSERT_NO_FATAL_FAILURE(bind(camera));
    EXPECT_EQ(!panel_->ptzToggle()->isHidden(), c.shown);
    EXPECT_EQ(!panel_->talkButton()->isHidden(), c.shown);
    EXPECT_EQ(!panel_->alarmToggle()->isHidden(), c.shown);
    EXPECT_EQ(static_cast<bool>(view_->presetListCallback_), c.shown);
    if (c.shown) {
      EXPECT_TRUE(panel_->presetBar().saveButton()->isEnabled());
      EXPECT_TRUE(panel_->presetBar().isNamingEnabled());
      // The alarm output switches on the camera, and its report comes back to the toggle.
      panetest::click(h_, panel_->alarmToggle().get());
      EXPECT_TRUE(loopUntil([&] { return camera->isSwitchOn(); }));
      EXPECT_TRUE(panel_->alarmToggle()->isChecked());
      panetest::click(h_, panel_->alarmToggle().get());
      EXPECT_TRUE(loopUntil([&] { return !camera->isSwitchOn() && !panel_->alarmToggle()->isChecked(); }));
    }
  }
}

// A camera reached only through its recorder: the recorder reports the camera's alarm output
// while it is gathered, switches it on the switch command for the camera and reports the change.
TEST_F(LivePanelDevicesimTest, TheAlarmOutputOfARecordersCameraSwitchesThroughTheRecorder) {
  ASSERT_NO_FATAL_FAILURE(startCameras(true));
  video::Device* camera = recordersCamera();
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(camera->getState(), video::DS_Ready);
  EXPECT_FALSE(camera->isSwitchOn());

  ASSERT_NO_FATAL_FAILURE(bindPanel(camera));
  ASSERT_FALSE(panel_->alarmToggle()->isHidden());
  EXPECT_TRUE(panel_->talkButton()->isHidden());
  EXPECT_FLOAT_EQ(panel_->alarmToggle()->getPosition()->x, 60.0f);  // in the talk button's place
  EXPECT_FALSE(panel_->alarmToggle()->isChecked());
  panetest::click(h_, panel_->alarmToggle().get());
  ASSERT_TRUE(loopUntil([&] { return camera->isSwitchOn() && panel_->alarmToggle()->isChecked(); }));
  EXPECT_EQ(sim_->commandCount(1, 0xd0990c31), 1u);
  panetest::click(h_, panel_->alarmToggle().get());
  EXPECT_TRUE(loopUntil([&] { return !camera->isSwitchOn() && !panel_->alarmToggle()->isChecked(); }));
  EXPECT_EQ(sim_->commandCount(1, 0xd0990c31), 2u);
}

TEST_F(LivePanelDevicesimTest, APrePositionStoredWithItsNameComesBackInTheCamerasNextReport) {
  ASSERT_NO_FATAL_FAILURE(startCameras(false));
  video::Device* camera = connectCamera("service", ~0u, ~0u);
  ASSERT_NO_FATAL_FAILURE(bind(camera));
  ASSERT_FALSE(panel_->ptzToggle()->isHidden());
  panetest::click(h_, panel_->ptzToggle().get());
  ASSERT_TRUE(loopUntil([&] { return panel_->presetBar().view()->getCurrentAlpha() == 1.0f; }));

  ASSERT_TRUE(loopUntil([&] { return video_->getCurrentFrame() != nullptr; }));  // the stream runs
  panel_->presetBar().saveToSlot(3, u"Gate");
  const std::vector<std::u16string> notices = panetest::notifications(h_);
  EXPECT_NE(std::find(notices.begin(), notices.end(), u"Pre-position saved"), notices.end());
  // The camera's next report lists the slot with its name.
  view_->refreshPresetList();
  ASSERT_TRUE(loopUntil([&] { return panel_->presetBar().slot(3).used && slotText(3) == u"Gate"; }));
  EXPECT_FALSE(panel_->presetBar().slot(2).used);
}

// A pick in the bar recalls the slot through the video: the camera's head turns back to where
// the slot was stored, read from the simulated head itself.
TEST_F(LivePanelDevicesimTest, PickingAStoredPrePositionTurnsTheCamerasHeadBackToIt) {
  ASSERT_NO_FATAL_FAILURE(startCameras(false));
  video::Device* camera = connectCamera("service", ~0u, ~0u);
  ASSERT_NO_FATAL_FAILURE(bind(camera));
  ASSERT_TRUE(loopUntil([&] { return video_->getCurrentFrame() != nullptr; }));
  const auto headAt = [&](const devicesim::PtzPosition& want) {
    const devicesim::PtzPosition p = sim_->ptzPosition(0);
    return p.pan == want.pan && p.tilt == want.tilt && p.zoom == want.zoom;
  };
  const devicesim::PtzPosition rest = sim_->ptzPosition(0);
  // A quarter turn and 30 degrees off the level; the zoom kept.
  video_->ptzMoveToPosition(1.5707964f, -0.5235988f, 0.0f, 0, false, true);
  ASSERT_TRUE(loopUntil([&] { return !headAt(rest); }));
  const devicesim::PtzPosition stored = sim_->ptzPosition(0);
  EXPECT_EQ(stored.zoom, rest.zoom);
  panel_->presetBar().saveToSlot(3, u"Gate");
  video_->ptzMoveToPosition(0.0f, 0.0f, 0.0f, 0, false, true);
  ASSERT_TRUE(loopUntil([&] { return headAt(rest); }));
  const uint64_t sent = sim_->commandCount(0, 0x09a50c31);

  // The bar shown by the PTZ toggle, opened, and slot 3 clicked in its flyout.
  panetest::click(h_, panel_->ptzToggle().get());
  ASSERT_TRUE(loopUntil([&] { return panel_->presetBar().view()->getCurrentAlpha() == 1.0f; }));
  view_->refreshPresetList();
  ASSERT_TRUE(loopUntil([&] { return slotText(3) == u"Gate"; }));
  panetest::click(h_, panel_->presetBar().view().get());
  ASSERT_TRUE(loopUntil([&] { return panel_->presetBar().flyout()->isOpen(); }));
  loopUntil([] { return false; }, 100);  // the opening animation
  panetest::click(h_, panel_->presetBar().slot(3).label.get());
  EXPECT_TRUE(loopUntil([&] { return headAt(stored); }));
  EXPECT_GT(sim_->commandCount(0, 0x09a50c31), sent);
}

// A camera added after its recorder reported the camera's alarm output still knows the output's
// state, as a site whose cameras come after the recorder has logged on needs.
TEST_F(LivePanelDevicesimTest, ACameraAddedAfterItsRecorderReportedKnowsItsAlarmOutput) {
  ASSERT_NO_FATAL_FAILURE(startCameras(true));
  video::Device* camera = recordersCamera(true);
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->isSwitchKnown());
  EXPECT_FALSE(camera->isSwitchOn());
}

// A camera seen only through its recorder takes its PTZ commands on the recorder's connection,
// on the camera's line: a recalled pre-position turns the camera's own head, not the recorder's.
TEST_F(LivePanelDevicesimTest, ARecallThroughTheRecorderTurnsTheHeadOfTheCameraOnItsLine) {
  ASSERT_NO_FATAL_FAILURE(startCameras(true));
  video::Device* camera = recordersCamera();
  ASSERT_NE(camera, nullptr);
  ASSERT_NO_FATAL_FAILURE(bind(camera));
  ASSERT_TRUE(loopUntil([&] { return video_->getCurrentFrame() != nullptr; }));
  const devicesim::PtzPosition rest = sim_->ptzPosition(0);
  const auto headAt = [&](size_t device, const devicesim::PtzPosition& want) {
    const devicesim::PtzPosition p = sim_->ptzPosition(device);
    return p.pan == want.pan && p.tilt == want.tilt && p.zoom == want.zoom;
  };
  video_->ptzMoveToPosition(1.5707964f, -0.5235988f, 0.0f, 0, false, true);
  ASSERT_TRUE(loopUntil([&] { return !headAt(0, rest); }));
  const devicesim::PtzPosition stored = sim_->ptzPosition(0);
  video_->ptzStorePreset(2);
  video_->ptzMoveToPosition(0.0f, 0.0f, 0.0f, 0, false, true);
  ASSERT_TRUE(loopUntil([&] { return headAt(0, rest); }));
  video_->ptzRecallPreset(2);
  EXPECT_TRUE(loopUntil([&] { return headAt(0, stored); }));
  EXPECT_TRUE(headAt(1, rest));  // the recorder's own head stays
}

TEST_F(LivePanelDevicesimTest, RecWritesALiveMp4InTheExportFolderAndStopsIt) {
  ASSERT_NO_FATAL_FAILURE(startCameras(false));
  UserSettings settings("/nonexistent/user.settings");
  app::AppContext* context = app::getAppContext();
  UserSettings* saved = context->userSettings;
  context->userSettings = &settings;
  const std::u16string folder(root_.u16string());
  settings.sharingSettings().setExportDirectory(folder.c_str());
  video::Device* camera = connectCamera("service", ~0u, ~0u);
  ASSERT_NO_FATAL_FAILURE(bind(camera));

  panetest::click(h_, panel_->recToggle().get());
  const uint32_t job = panel_->liveRecExportJobHandle();
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(loopUntil([&] { return exports_->jobState(job) == video::EJS_Running; }));
  EXPECT_TRUE(panel_->recToggle()->isChecked());
  EXPECT_FALSE(panel_->recStateLabel()->isHidden());
  // Enough of the live stream for a file.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  loopUntil([&] { return std::chrono::steady_clock::now() > until; });
  panetest::click(h_, panel_->recToggle().get());
  ASSERT_TRUE(loopUntil([&] { return exports_->jobState(job) != video::EJS_Running; }));
  loopUntil([&] { return !panel_->recToggle()->isChecked(); }, 200);
  EXPECT_FALSE(panel_->recToggle()->isChecked());
  uint32_t left = 0;
  exports_->findJobId(left, camera);
  EXPECT_EQ(left, 0u);

  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    if (e.path().extension() == ".mp4") files.push_back(e.path());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("Gatehouse_live_", 0), 0u) << files[0];
  const Mp4Playback p = playMp4(files[0].c_str());
  EXPECT_TRUE(p.opened);
  EXPECT_GT(p.decodedFrames, 0);
  context->userSettings = saved;
}

}  // namespace
