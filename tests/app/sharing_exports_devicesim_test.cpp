// The video export dialog over devicesim's cameras with the real export service: a local export
// writes MP4 files that libavformat opens and decodes (and ffprobe reads) with about the span's
// duration; an export to the camera's FTP account reaches the camera as its export command with
// the span and the account, read from the camera through the real export controller; a camera on
// which the login lacks the export right is not exported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/session/sharing_controller_exports.h"
#include "app/timeline/ui_timeline.h"
#include "devicesim/simulator.h"
#include "fake_video_session.h"
#include "foundation/platform/app_state.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/text_conversion.h"
#include "mp4_file_check.h"
#include "sharing_dialog_fixture.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"
#include "video/export/xcm_ftp_export_controller.h"

namespace {

namespace fs = std::filesystem;
using app::SharingControllerExports;

// Ticks of the 90 kHz clock in one second. The timeline's selection is in ticks, while the
// recordings and the export command count seconds.
constexpr uint64_t SECOND = 90000;
constexpr uint32_t EXPORT_COMMAND = 0x0af40c31;

// Writes just the terminator, so the time text is empty and no result depends on a clock format.
// The buffer needs room for one unit.
void noFormat(uint32_t, char16_t* buffer, uint64_t) { buffer[0] = 0; }

// A timeline of the workspace whose selection the test gives.
class SelectionTimeline final : public app::UITimeline {
 public:
  SelectionTimeline() : UITimeline({0, 0}, {100, 20}) {}
  // In 90 kHz ticks, empty until selectRecording() fills it. The dialog asks for it through
  // getSelection(); most other overrides just satisfy the interface.
  Selection selection{0, 0};
  Selection getSelection() const override { return selection; }
  void setSelection(uint64_t start, uint64_t end, uint32_t) override { selection = {start, end}; }
  app::UITimelineEventVisualizer* eventVisualizer() override { return nullptr; }
  void suspendFollowing(float) override {}
  void setCurrentTime(uint64_t, int32_t) override {}
  uint64_t currentTime() const override { return 0; }
  void setPaused(bool) override {}
  void ensureCursorVisible(bool) override {}
  void scrollTo(uint64_t, bool) override {}
  bool zoomStep(uint64_t, bool, bool) override { return false; }
  void setVisibleRange(uint64_t, uint64_t) override {}
  Timeline::TimelineEngine* timeAxis() override { return nullptr; }
  void setInteractionMode(int32_t) override {}
  void setInsets(float, float, float, float) override {}
};

// The jobs the export service reports finished or failed.
struct Outcomes {
  // Job ids in the order the events came. An id is added for every change event that finds the job
  // in that state, so it may appear twice; the tests look at emptiness and at the last entry, not
  // at the length.
  std::vector<uint32_t> finished, failed;
  // Static because the listener list takes a plain function; the context is the Outcomes object
  // given to addListener().
  static void callback(void* context, const void* event, const utils::CallbackList::Entry&) {
    auto* self = static_cast<Outcomes*>(context);
    const auto* e = static_cast<const video::ExportEvent*>(event);
    // The kind is checked before value.job is read, since other kinds of event need not carry a
    // job.
    if (e->kind != video::EEK_JobChanged) return;
    if (e->value.job->state == video::EJS_Finished) self->finished.push_back(e->value.job->id);
    if (e->value.job->state == video::EJS_Failed) self->failed.push_back(e->value.job->id);
  }
};

// Simulator, device manager and export service are the real ones. Their results arrive as tasks on
// queue_, which run only while pumpUntil() works it off, so a test has to pump before it checks
// anything that comes from a camera.
class ExportDialogDevicesimTest : public sharingtest::SharingDialogFixture {
 protected:
  // Cameras "Entrance" and "Yard"; "user" lacks the export right on the second.
  void SetUp() override {
    SharingDialogFixture::SetUp();
    devicesim::SimulatorOptions o;
    o.cameras = 2;
    // Port 0 lets the system pick free ports, so test runs side by side do not collide;
    // addCamera() reads the real port from the simulator.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 25;
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    o.deviceExports.runMs = 300;
    // These keys count the cameras from 1, while device(), recording() and commandCount() count
    // from 0: key 2 here is the camera with index 1, "Yard".
    o.cameraLevels[2]["user"] = 3;
    o.exportAccounts[1] = {{1, "Archive", "127.0.0.1", "export", "/a", "ftp://127.0.0.1/a", true},
                           {2, "Cloud", "127.0.0.1", "export", "/c", "cloud://c", true}};
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    appState_ = sys::createAppState(utils::defaultHeap());
    devices_ = video::createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    // Built from the app state and the device manager, so it is made after them and destroyed
    // before them.
    exports_ = video::createDeviceExportManager(
        {utils::defaultHeap(), queue_, io_, appState_, devices_, video::ClipTimeFormatter(&noFormat)});
    ASSERT_NE(exports_, nullptr);
    // Registered before any export can start, so no outcome is missed.
    ASSERT_TRUE(exports_->addListener(&Outcomes::callback, &outcomes_));
    services_.deviceExportManager = exports_;
    cameras_[0] = addCamera(0, u"Entrance");
    cameras_[1] = addCamera(1, u"Yard");
    // Both logins run through tasks on the queue. The panes are added later, when the cameras'
    // rights are known.
    ASSERT_TRUE(pumpUntil([&] {
      return cameras_[0]->getState() == video::DS_Ready && cameras_[1]->getState() == video::DS_Ready;
    }));
    folder_ = root_ / "exports";
    fs::create_directories(folder_);
    settings_.setExportDirectory(wide(folder_.string()).c_str());
  }
  void TearDown() override {
    // The dialog goes first, as it uses the export service and the sessions.
    dialog_.reset();
    // The controllers hear of the end of the session while panes and cameras still exist. They are
    // freed only after removePanes(), because each pane's video points to its controller.
    for (auto& controller : controllers_) controller->onSessionStopped();
    removePanes();
    controllers_.clear();
    // SetUp() can stop at a failed assertion and TearDown() still runs, so these pointers may be
    // null.
    if (exports_) video::destroyDeviceExportManager(exports_);
    if (devices_) video::destroyDeviceManager(devices_);
    if (appState_) sys::destroyAppState(appState_);
    sim_.reset();
    SharingDialogFixture::TearDown();
  }

  video::Device* addCamera(size_t index, const char16_t* name) {
    const devicesim::DeviceInfo info = sim_->device(index);
    video::NetworkAccess access;
    access.init();
    unsigned a, b, c, d;
    std::sscanf(info.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    access.localIPv4 = a << 24 | b << 16 | c << 8 | d;
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "user");
    std::snprintf(access.password, sizeof access.password, "user");
    video::DeviceDesc desc;
    // 1 for the first camera and 2 for the second, so the two ids differ.
    desc.deviceId.bytes[7] = static_cast<uint8_t>(index + 1);
    desc.networkAccess = &access;
    std::memcpy(desc.expectedMac, info.mac, 6);
    desc.line = 1;
    desc.expectedType = 1;
    std::copy_n(name, std::char_traits<char16_t>::length(name), desc.name);
    video::Device* camera = devices_->createDevice(desc);
    devices_->addDevice(camera);
    return camera;
  }
  // A pane of the camera whose video hands device exports to the camera's own export controller.
  sharingtest::TestPane& addCameraPane(video::Device* camera) {
    // The rights of 0 go to the pane's own fake device, which is not used when a camera is given.
    // What the dialog sees are the rights the real login got from the simulator.
    sharingtest::TestPane& pane = addPane(camera->getName(), 0, 64, 36, 100 * SECOND, true, camera);
    auto controller = std::make_unique<video::XcmFtpExportController>(utils::defaultHeap());
    controller->onSessionStarted(pane.video.source, &session_);
    controller->onSessionStateChanged(video::VideoSessionInfo{camera, camera, 1}, video::SC_Connected);
    // The video borrows the controller; controllers_ owns it, in the order in which the panes were
    // added.
    pane.video.exportController = controller.get();
    controllers_.push_back(std::move(controller));
    return pane;
  }
  // Runs waiting tasks on the calling thread, then asks done(), then sleeps 5 ms. 3000 rounds make
  // at least 15 s before it gives up and returns false, so callers assert the result.
  bool pumpUntil(const std::function<bool()>& done, int rounds = 3000) {
    for (int i = 0; i < rounds; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  // Account setting, panes and selection are set before this, as the dialog is built from them.
  void open() {
    dialog_ = std::make_shared<SharingControllerExports>(&settings_, &sessions_, siteFolder_.c_str(), io_, exports_);
    dialog_->show(nullptr);
    h_.settle();
  }
  // The recording's span from 120 s before its end, as the timeline's selection.
  void selectRecording(uint32_t seconds) {
    // For an end of 1000 s and a length of 10, start_ is 880 and the selection runs from
    // 79,200,000 to 80,100,000 ticks. The seconds are widened to 64 bits before the
    // multiplication, because a present-day time in ticks does not fit in 32. Lengths above 120
    // would reach past the end of the recording.
    const uint32_t now = sim_->recording(0).back().end;
    start_ = now - 120;
    timeline_->selection = {uint64_t{start_} * SECOND, uint64_t{start_ + seconds} * SECOND};
    sessions_.timeline = timeline_;
  }
  static std::u16string wide(const std::string& text) {
    char16_t out[4096] = {};
    utils::utf8ToWide(text.c_str(), out, 4096);
    return out;
  }
  std::vector<fs::path> movies() const {
    std::vector<fs::path> out;
    // Searches below the folder too, since the export puts its movies into a subfolder.
    for (const auto& e : fs::recursive_directory_iterator(folder_)) {
      if (e.path().extension() == ".mp4") out.push_back(e.path());
    }
    return out;
  }

  std::unique_ptr<devicesim::Simulator> sim_;
  sys::AppState* appState_ = nullptr;
  video::DeviceManager* devices_ = nullptr;
  video::DeviceExportManager* exports_ = nullptr;
  video::Device* cameras_[2] = {};
  Outcomes outcomes_;
  FakeVideoSession session_;
  std::vector<std::unique_ptr<video::XcmFtpExportController>> controllers_;
  std::shared_ptr<SelectionTimeline> timeline_ = std::make_shared<SelectionTimeline>();
  std::shared_ptr<SharingControllerExports> dialog_;
  fs::path folder_;
  // In seconds, not ticks, so it can be compared with the command's payload as it is.
  uint32_t start_ = 0;
};

TEST_F(ExportDialogDevicesimTest, ALocalExportWritesMoviesThatPlayForTheSpan) {
  addCameraPane(cameras_[0]);
  addCameraPane(cameras_[1]);
  selectRecording(10);
  // Account 0 is the local export into the folder; a camera's own accounts start at 1.
  settings_.setExportAccount(0);
  open();
  ASSERT_EQ(dialog_->items().size(), 2u);
  EXPECT_EQ(dialog_->items()[0].disabled, 0);
  // "user" may not export from the second camera: its tile is disabled and it is not exported.
  EXPECT_EQ(dialog_->items()[1].disabled, 1);
  ASSERT_TRUE(dialog_->perform());
  // Waits for either outcome, so a failed export ends the wait at once and is reported by the next
  // line, not by a timeout.
  ASSERT_TRUE(pumpUntil([&] { return !outcomes_.finished.empty() || !outcomes_.failed.empty(); }));
  EXPECT_TRUE(outcomes_.failed.empty());
  const std::vector<fs::path> files = movies();
  // Two panes but one movie: the camera without the right adds none.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path().filename(), "videos");
  const Mp4Playback playback = playMp4(files[0].c_str());
  EXPECT_TRUE(playback.opened);
  EXPECT_GT(playback.decodedFrames, 0);
  // Anything from 8.5 to 11.5 s passes.
  EXPECT_NEAR(playback.durationSeconds, 10.0, 1.5);
  // A player's reading of it.
  const std::string probe = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + files[0].string() + "'";
  // The options make ffprobe print the bare number, which fscanf can read. If ffprobe is missing
  // or cannot read the file, pclose() returns a status other than 0.
  FILE* pipe = ::popen(probe.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  double duration = 0;
  EXPECT_EQ(std::fscanf(pipe, "%lf", &duration), 1);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_NEAR(duration, 10.0, 1.5);
}

TEST_F(ExportDialogDevicesimTest, AnExportToTheCamerasFtpAccountReachesItWithTheSpanAndTheAccount) {
  sharingtest::TestPane& pane = addCameraPane(cameras_[0]);
  sharingtest::TestPane& denied = addCameraPane(cameras_[1]);
  selectRecording(20);
  settings_.setExportAccount(1);
  open();
  // The camera's accounts, read from it, reach the dialog as its session relays them.
  video::XcmFtpExportController& controller = *controllers_[0];
  // Only sends the question. The answer comes back through the queue, so the accounts can be
  // fetched after the pumping below.
  controller.requestAccounts();
  ASSERT_TRUE(pumpUntil([&] { return controller.accountsKnown() && session_.count(15) == 2; }));
  video::DeviceAccount accounts[video::MAX_NUM_DEVICE_ACCOUNTS];
  uint32_t count = 0;
  controller.getAccounts(accounts, &count);
  // Relays the accounts by hand, as the session would. The event points to the local array, which
  // stays alive for the whole test.
  app::ExportAccountEvent event;
  event.kind = app::ExportAccountEvent::kAccounts;
  event.accounts = accounts;
  event.count = count;
  dialog_->onExportEvent(event, cameras_[0]);
  const app::SnapshotItem& item = dialog_->items()[0];
  // The stored account 1 is chosen once the list has arrived, and source 1 is the camera's account
  // "Archive", the first one set up in SetUp().
  EXPECT_EQ(item.chosenSource, 1);
  EXPECT_STREQ(item.exportSources[1].text1, "Archive");
  EXPECT_EQ(item.exportSources[1].state, 0);
  EXPECT_EQ(dialog_->items()[1].disabled, 1);
  ASSERT_TRUE(dialog_->perform());
  // The request is with the pane's video as soon as perform() returns, but the camera gets the
  // command only when the queue is pumped.
  ASSERT_EQ(pane.video.deviceExports.size(), 1u);
  EXPECT_TRUE(denied.video.deviceExports.empty());
  ASSERT_TRUE(pumpUntil([&] { return sim_->commandCount(0, EXPORT_COMMAND) == 1; }));
  const std::vector<devicesim::ReceivedCommand> received = sim_->receivedCommands(0);
  const devicesim::ReceivedCommand* sent = nullptr;
  // Other commands, such as those of the login, are in the same record, so the export is picked
  // out by its code. The pointer refers into received, which has to stay unchanged.
  for (const auto& r : received) {
    if (r.command == EXPORT_COMMAND) sent = &r;
  }
  ASSERT_NE(sent, nullptr);
  // Three values of 4 bytes are read at 0, 4 and 8, so the payload must hold at least 12 bytes.
  ASSERT_GE(sent->payload.size(), 12u);
  // Reads four bytes with the highest first: 00 00 00 01 gives 1. Each is widened before its
  // shift, so a top byte of 128 or more does not overflow an int.
  const auto u32 = [&](size_t at) {
    return uint32_t{sent->payload[at]} << 24 | uint32_t{sent->payload[at + 1]} << 16 |
           uint32_t{sent->payload[at + 2]} << 8 | sent->payload[at + 3];
  };
  EXPECT_EQ(u32(0), start_);
  // The selection of 20 s arrives as start and end in whole seconds, not as a start and a length.
  EXPECT_EQ(u32(4), start_ + 20);
  // The id of "Archive", the account chosen in the dialog.
  EXPECT_EQ(u32(8), 1u);
  ASSERT_TRUE(pumpUntil([&] { return !outcomes_.finished.empty() || !outcomes_.failed.empty(); }));
  EXPECT_TRUE(outcomes_.failed.empty());
  // Nothing has gone to the second camera so far; the same counter is checked again after the
  // direct export below.
  EXPECT_EQ(sim_->commandCount(1, EXPORT_COMMAND), 0u);

  // A device export of the camera without the right, started past the dialog, is refused by it.
  const uint32_t options[3] = {0, 0, 1};
  // Filled in by startDeviceExport() and compared with the failed job, so that the failure is
  // known to be this one.
  uint32_t handle = 0;
  exports_->startDeviceExport(handle, cameras_[1], start_, start_ + 20, options);
  ASSERT_TRUE(pumpUntil([&] { return !outcomes_.failed.empty(); }));
  EXPECT_EQ(outcomes_.failed.back(), handle);
  // The count has gone from 0 to 1: the command did reach the camera, so the refusal came from
  // there and not from a check made before sending.
  EXPECT_EQ(sim_->commandCount(1, EXPORT_COMMAND), 1u);
}

}  // namespace
