/*
 * Drives the export manager against a simulated camera and checks what it leaves on disk, what it
 * tells its listeners and which commands reach the camera. Two kinds of work are covered: clips
 * the program writes itself into a scratch folder, with a playlist and a page per batch, and
 * exports that the device runs and reports on. start builds the simulator, the device manager, the
 * export manager and the camera; the managers must go before the simulator. Jobs advance while the
 * main queue is pumped, so the tests wait on the copies of the events that Listener keeps.
 */
#include "build_paths.h"

#include "video/export/device_export_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "device_test_site.h"
#include "export_test_io_manager.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/app_state.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "video/export/export_base_name.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"
#include "video/export/export_jobs_file.h"
#include "xcmplus/xcm_input_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace video;

const fs::path DATA = fs::path(VIRESKA_TEST_DATA_DIR) / ".." / ".." / "data";
constexpr uint32_t EXPORT_COMMAND = 0x0af40c31;
constexpr uint32_t STOP_COMMAND = 0x0b580831;
constexpr uint32_t RECORDING_SEARCH = 0x09010c30;

// The real file-system service whose program data folder is the repository's data folder.
struct DataIOManager : video_test::ExportTestIOManager {
  DataIOManager() : ExportTestIOManager(DATA) {}
};

// A camera that a recorder serves: an id, a name and its place on the recorder.
class ManagedCamera final : public Device {
 public:
  // The id byte goes into the last position, while start puts the simulated camera's into byte 7,
  // so the two ids differ.
  ManagedCamera(uint8_t idByte, const DeviceManagementInfo& management) : management_(management) {
    id_.bytes[15] = idByte;
  }
  const sys::UUID* getId() const override { return &id_; }
  void connect(bool) override {}
  const char16_t* getName() const override { return u"Managed"; }
  bool getGatheredDetails(DeviceDetails& out) const override {
    out = DeviceDetails{};
    return true;
  }
  uint16_t getLine() const override { return 3; }
  bool isInputMapped() const override { return false; }
  uint16_t getMappedInput() const override { return 0; }
  const uint8_t* getMacAddress() const override { return mac_; }
  const DeviceManagementInfo* getManagementInfo() const override { return &management_; }
  bool hasCapabilities(uint32_t) const override { return false; }
  uint32_t getNetworkMode() const override { return 0; }
  bool getUrl(char*, uint32_t, bool) const override { return false; }
  bool getUrlForMode(char*, uint32_t, bool, uint32_t) const override { return false; }
  bool getSnapshotUrl(net::NetAddress*, char*, uint32_t, bool) const override { return false; }
  void setPathPrefix(const char*) override {}
  bool getReplaySnapshotUrl(net::NetAddress*, char*, uint32_t, bool) const override { return false; }
  bool getSettingsPageUrl(char*, uint32_t, bool) const override { return false; }
  bool getUrlRecord(net::NetAddress&) const override { return false; }
  bool getUrlRecordForMode(net::NetAddress&, uint32_t) const override { return false; }
  const char* getUserName() const override { return ""; }
  const char* getPassword() const override { return ""; }
  bool hasUserName() const override { return false; }
  void setCredentials(const char*, const char*) override {}
  uint32_t getState() const override { return DS_Ready; }
  uint32_t getConnectionRoute(Device** out) const override {
    if (out) *out = management_.manager;
    return 2;
  }
  // There is no client of its own: a command for this camera can reach the simulator only by way
  // of the manager that getConnectionRoute and getManagementInfo name.
  xcmplus::XcmClient* getClient() override { return nullptr; }
  void setUserData(uint64_t) override {}
  uint64_t getUserData() const override { return 0; }
  void setPermissions(uint32_t, uint32_t) override {}
  bool hasPermissions(uint32_t) const override { return true; }
  void toggleSwitch() override {}
  bool isSwitchOn() const override { return false; }
  void setSwitch(bool) override {}
  bool isSwitchKnown() const override { return false; }
  void onSwitchMessage(const SwitchReport&) override {}

 private:
  sys::UUID id_{};
  DeviceManagementInfo management_;
  uint8_t mac_[6] = {};
};

// What the listeners saw of one job.
struct Seen {
  uint32_t id = 0, state = 0, error = 0, progress = 0, start = 0, end = 0;
  std::vector<std::string> files;
  uintptr_t device = 0;  // the record's camera, as an address only
};

struct Listener {
  std::vector<Seen> records;
  std::vector<uint32_t> gone;
  uint32_t stopped = 0;
  // Copies the job's fields out of the event, so the tests can go through the history after the
  // callback has returned. A change adds a record and replaces none.
  static void callback(void* context, const void* event, const utils::CallbackList::Entry&) {
    auto* self = static_cast<Listener*>(context);
    const auto* e = static_cast<const ExportEvent*>(event);
    if (e->kind == EEK_JobChanged) {
      const ExportJobInfo& j = *e->value.job;
      Seen s{j.id, j.state, j.error, j.progress, j.start, j.end, {}, reinterpret_cast<uintptr_t>(j.device)};
      for (const ExportFileName& f : j.files) s.files.emplace_back(f.text);
      self->records.push_back(s);
    } else if (e->kind == EEK_JobGone) {
      self->gone.push_back(e->value.jobId);
    } else if (e->kind == EEK_AllStopped) {
      ++self->stopped;
    }
  }
  // Searches from the end, so the newest record of the job wins; the result is null when the job
  // has not reported yet. The pointer leads into records and is lost when the vector grows, so
  // fetch it again after pumping.
  const Seen* last(uint32_t id) const {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->id == id) return &*it;
    }
    return nullptr;
  }
  // Looks at the newest state alone, so a state the job has already passed is not found. Waiting
  // for a short-lived state can therefore miss it; the end states are the ones to rely on.
  bool reached(uint32_t id, uint32_t state) const {
    const Seen* s = last(id);
    return s && s->state == state;
  }
  // The low byte of a handle is the kind of the job, so any(1) finds an export run by a device,
  // such as 0x101, whatever its count.
  bool any(uint32_t kind) const {
    return std::any_of(records.begin(), records.end(), [&](const Seen& s) { return (s.id & 0xFF) == kind; });
  }
};

void noFormat(uint32_t, char16_t* buffer, uint64_t) { buffer[0] = 0; }

// A simulated camera (with its recording and its own export jobs) known to a device manager, and
// the export service over a scratch folder.
class DeviceExportTest : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    // The queue is made the main one before the managers are created, and TearDown takes that back
    // before the base class cleans up.
    sys::setMainTaskQueue(queue_);
    // mkdtemp writes the unique name into this text, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/deviceexport-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    appState_ = sys::createAppState(utils::defaultHeap());
  }
  void TearDown() override {
    // The export manager was given the device manager's address and goes first. Both checks are
    // needed because several tests destroy the managers themselves and set the pointers to null.
    if (exports_) destroyDeviceExportManager(exports_);
    if (devices_) destroyDeviceManager(devices_);
    sys::destroyAppState(appState_);
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
    fs::remove_all(root_);
  }

  // The camera's login is "user" unless one is given; userLevel, when not 0, is the level of
  // "user" on that camera.
  void start(const devicesim::DeviceExportJobOptions& jobs = {}, const devicesim::Faults& faults = {},
             bool fisheye = false, const char* login = "user", uint32_t userLevel = 0) {
    devicesim::SimulatorOptions o;
    if (userLevel) o.cameraLevels[1]["user"] = userLevel;
    o.faults = faults;
    o.fisheyeCamera = fisheye ? 1 : 0;
    o.cameras = 1;
    // The ports are left at 0, and the ones in use are read from the device's info below, so the
    // test depends on no fixed port being free.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.loopFrames = 25;
    // The fisheye test computes its expected radius from this 320 by 180 picture.
    o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    o.deviceExports = jobs;
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    devices_ = createDeviceManager(utils::defaultHeap(), queue_, nullptr, 200);
    DeviceExportManagerDesc desc{utils::defaultHeap(), queue_, &io_, appState_, devices_, ClipTimeFormatter(&noFormat)};
    exports_ = createDeviceExportManager(desc);
    ASSERT_NE(exports_, nullptr);
    ASSERT_TRUE(exports_->addListener(&Listener::callback, &listener_));

    const devicesim::DeviceInfo info = sim_->device(0);
    NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "%s", login);
    std::snprintf(access.password, sizeof access.password, "%s", login);
    DeviceDesc d;
    d.deviceId.bytes[7] = 1;
    d.networkAccess = &access;
    std::memcpy(d.expectedMac, info.mac, 6);
    d.line = 1;
    d.expectedType = 1;
    // The clips' file names begin with this name, and the length limits in the folder test count
    // its eight characters.
    std::copy_n(u"Entrance", 8, d.name);
    camera_ = devices_->createDevice(d);
    camera_->setPermissions(~0u, ~0u);
    devices_->addDevice(camera_);
    // The tests go on with a connected camera. A failed ASSERT in here returns from start alone,
    // which is why they wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(pumpUntil([&] { return camera_->getState() == DS_Ready; }));
  }

  // The camera's clock: its running recording ends now.
  uint32_t now() const { return sim_->recording(0).back().end; }
  std::vector<fs::path> exportFolders() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(root_)) {
      if (e.path().filename().string().rfind("Export_", 0) == 0) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Begins a batch below the scratch folder; its "videos" folder.
  std::string begin(const sys::UUID& key) {
    char folder[256];
    std::snprintf(folder, sizeof folder, "%s", root_.c_str());
    // beginBatch takes the parent folder in the buffer and replaces it with the new "videos"
    // folder, so the buffer needs room beyond the text that goes in.
    EXPECT_EQ(exports_->beginBatch(key, folder, sizeof folder), 0u);
    return folder;
  }
  uint32_t clip(uint32_t start, uint32_t end, const std::string& folder, const sys::UUID& key) {
    uint32_t handle = 0;
    // A return of 0 means that the clip was refused. The check is an EXPECT, so a test goes on
    // after a refusal with whatever handle it got.
    EXPECT_NE(exports_->addLocalExportJob(handle, camera_, start, end, folder.c_str(), key), 0u);
    return handle;
  }
  // The event is handled before postEvent returns, so the veto can be read straight from the local
  // struct. When closing is refused, the reason is checked as well.
  bool closeVetoed() {
    sys::AppStateEvent e{sys::APP_STATE_WANTS_CLOSE, {false, nullptr}};
    sys::AppState::postEvent(appState_, &e);
    if (e.AppStateWantsCloseData.veto) {
      EXPECT_STREQ(e.AppStateWantsCloseData.reason, "Videos are exported");
    }
    return e.AppStateWantsCloseData.veto;
  }
  // The list covers the simulator's whole run, so a test that sends a command repeatedly has to
  // compare the size with an earlier one.
  std::vector<devicesim::ReceivedCommand> received(uint32_t command) const {
    std::vector<devicesim::ReceivedCommand> out;
    for (const auto& r : sim_->receivedCommands(0)) {
      if (r.command == command) out.push_back(r);
    }
    return out;
  }

  fs::path root_;
  DataIOManager io_;
  sys::AppState* appState_ = nullptr;
  DeviceManager* devices_ = nullptr;
  Device* camera_ = nullptr;
  DeviceExportManager* exports_ = nullptr;
  Listener listener_;
};

sys::UUID key(uint8_t n) {
  sys::UUID k{};
  k.bytes[0] = n;
  return k;
}

TEST(DeviceExportHandles, KindInTheLowByteAndOneCountAbove) {
  DataIOManager io;
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                                              sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  DeviceExportManager* exports = createDeviceExportManager(
      DeviceExportManagerDesc{utils::defaultHeap(), queue, &io, nullptr, nullptr, ClipTimeFormatter(&noFormat)});
  // The handle is a running count shifted up by 8 bits with the kind below it. The kinds share the
  // count: the third handle is 3 << 8 | 1 = 0x301, not 0x201.
  const struct {
    uint8_t kind;
    uint32_t expected;
  } cases[] = {{1, 0x101}, {2, 0x202}, {1, 0x301}, {2, 0x402}};
  for (const auto& c : cases) {
    uint32_t handle = 0;
    exports->allocateJobHandle(handle, c.kind);
    EXPECT_EQ(handle, c.expected);
  }
  destroyDeviceExportManager(exports);
  sys::destroyTaskQueueManaged(queue);
}

TEST_F(DeviceExportTest, BatchOfThreeClipsWithOneRemovedWritesItsPageOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string videos = begin(key(1));
  const fs::path batchRoot = fs::path(videos).parent_path();
  EXPECT_EQ(fs::path(videos).filename(), "videos");
  EXPECT_TRUE(fs::exists(batchRoot / "templates" / "player.js"));
  const uint32_t from = now() - 300;
  const uint32_t a = clip(from, from + 2, videos, key(1));
  // The span is 390 seconds long and reaches 100 seconds past the end of the recording as it
  // stood, so this clip is meant to be unfinished when the first one is done and it is removed.
  const uint32_t b = clip(from + 10, from + 400, videos, key(1));
  const uint32_t c = clip(from + 20, from + 22, videos, key(1));
  // The count comes after the clips: until it is set, the batch cannot tell whether more of them
  // will follow.
  exports_->setBatchJobCount(key(1), 3);
  EXPECT_TRUE(closeVetoed());
  ASSERT_TRUE(pumpUntil([&] { return listener_.reached(a, EJS_Finished); }));
  EXPECT_TRUE(exports_->removeJob(b));
  // The last clip finishing shows that removing the one before it does not hold up the rest of the
  // batch.
  ASSERT_TRUE(pumpUntil([&] { return listener_.reached(c, EJS_Finished); }));
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(batchRoot / "Video-Player.html"); }));
  char base[ExportJobInfo::BASE_NAME_CAPACITY];
  makeExportBaseName(base, sizeof base, "Entrance", from, from + 2, false);
  EXPECT_TRUE(fs::exists(fs::path(videos) / (std::string(base) + ".mp4")));
  EXPECT_TRUE(fs::exists(fs::path(videos) / (std::string(base) + ".m3u")));
  std::ifstream page(batchRoot / "Video-Player.html");
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("videos/" + std::string(base) + ".mp4"), std::string::npos);
  const auto written = fs::last_write_time(batchRoot / "Video-Player.html");
  // Twenty more rounds give a second write the chance to happen; an unchanged write time shows
  // that the page was written once.
  for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(fs::last_write_time(batchRoot / "Video-Player.html"), written);
  EXPECT_FALSE(closeVetoed());
}

// A clip that ends before it wrote a file ends without output, whichever way and whenever it
// ends: the batch closes once, its page lists only the clip that finished, and closing the
// program is allowed again.
TEST_F(DeviceExportTest, ClipEndedBeforeItsFileLeavesTheBatchToClose) {
  enum Action { Cancel, Remove };
  enum When { SameTurn, BeforeTheCount, WhileWaiting };
  struct Case {
    const char* name;
    Action action;
    When when;
  };
  const Case cases[] = {
      {"cancelled in the turn it was added", Cancel, SameTurn},
      {"removed in the turn it was added", Remove, SameTurn},
      {"cancelled before the batch's count was set", Cancel, BeforeTheCount},
      {"removed before the batch's count was set", Remove, BeforeTheCount},
      {"cancelled while it waits its turn", Cancel, WhileWaiting},
  };
  ASSERT_NO_FATAL_FAILURE(start());
  // The counter gives each case a batch key of its own, 21 to 25, so a batch left over by one case
  // cannot be mistaken for the next.
  uint8_t n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sys::UUID batch = key(++n);
    const std::string videos = begin(batch);
    const fs::path batchRoot = fs::path(videos).parent_path();
    const uint32_t from = now() - 300;
    const uint32_t done = clip(from, from + 2, videos, batch);
    const uint32_t ended = clip(from + 10, from + 20, videos, batch);
    // Ends the second clip the way the case names. It is a lambda because the moment differs:
    // before the count is set, right after it without a queue turn, or once the clip is waiting.
    auto end = [&] { EXPECT_TRUE(c.action == Cancel ? exports_->cancelJob(ended) : exports_->removeJob(ended)); };
    if (c.when == BeforeTheCount) end();
    exports_->setBatchJobCount(batch, 2);
    if (c.when == SameTurn) end();
    if (c.when == WhileWaiting) {
      // Both conditions must hold together: the first clip is running while the second still
      // waits, so the second is ended before its turn has come.
      ASSERT_TRUE(pumpUntil([&] { return listener_.reached(ended, EJS_Waiting) && listener_.reached(done, EJS_Running); }));
      end();
    }
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(batchRoot / "Video-Player.html"); }));
    std::ifstream page(batchRoot / "Video-Player.html");
    const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    // An entry without a base name is what a clip that wrote no file would leave on the page.
    EXPECT_EQ(html.find("videos/.mp4"), std::string::npos);
    char base[ExportJobInfo::BASE_NAME_CAPACITY];
    makeExportBaseName(base, sizeof base, "Entrance", from, from + 2, false);
    EXPECT_NE(html.find("videos/" + std::string(base) + ".mp4"), std::string::npos);
    size_t blocks = 0;
    // Counts the players by their opening tags; the one expected belongs to the finished clip.
    for (size_t at = html.find("<video"); at != std::string::npos; at = html.find("<video", at + 1)) ++blocks;
    EXPECT_EQ(blocks, 1u);
    EXPECT_FALSE(exports_->hasJobs());
    EXPECT_FALSE(closeVetoed());
  }
}

// The camera answers recording searches this late: a clip started now writes nothing in the
// turn it started in, however long the test's thread waits for its turn.
devicesim::Faults slowSearch() {
  devicesim::Faults faults;
  faults.commandDelays[RECORDING_SEARCH] = 1500;
  return faults;
}

// Every clip of a batch ends in its first turn, before it wrote a file: the batch closes without
// a page and its folder goes.
TEST_F(DeviceExportTest, BatchWhoseClipsAllEndedInTheirFirstTurnCloses) {
  ASSERT_NO_FATAL_FAILURE(start({}, slowSearch()));
  const std::string videos = begin(key(30));
  const uint32_t from = now() - 300;
  const uint32_t a = clip(from, from + 2, videos, key(30));
  const uint32_t b = clip(from + 10, from + 20, videos, key(30));
  exports_->setBatchJobCount(key(30), 2);
  EXPECT_TRUE(exports_->cancelJob(a));
  EXPECT_TRUE(exports_->removeJob(b));
  // These rounds run what is already queued and do not wait for the delayed search answer, so the
  // batch has to close without it.
  for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_TRUE(exportFolders().empty());
  EXPECT_FALSE(exports_->hasJobs());
  EXPECT_FALSE(closeVetoed());
}

// A batch none of whose clips finished leaves nothing behind: the file and playlist of a clip
// removed while it ran go with the batch's folder, whether the other clip is cancelled while it
// waits or in the turn the removal started it.
TEST_F(DeviceExportTest, BatchWithoutAFinishedClipTakesTheFilesOfItsRemovedClips) {
  ASSERT_NO_FATAL_FAILURE(start({}, slowSearch()));
  const uint32_t from = now() - 300;
  // Runs both orders with the same spans. Removing the running clip first lets the waiting one
  // start in that turn, so its cancelling meets a job that has just begun; the other way round it
  // ends while still waiting.
  for (int otherFirst = 0; otherFirst < 2; ++otherFirst) {
    SCOPED_TRACE(otherFirst ? "the waiting clip cancelled first" : "the running clip removed first");
    const sys::UUID batch = key(static_cast<uint8_t>(50 + otherFirst));
    const std::string videos = begin(batch);
    const uint32_t running = clip(from, from + 200, videos, batch);
    const uint32_t waiting = clip(from + 250, from + 260, videos, batch);
    exports_->setBatchJobCount(batch, 2);
    char base[ExportJobInfo::BASE_NAME_CAPACITY];
    makeExportBaseName(base, sizeof base, "Entrance", from, from + 200, false);
    // Waiting for the file makes sure that there is something on disk for the batch to take away.
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(fs::path(videos) / (std::string(base) + ".mp4")); }));
    if (otherFirst) {
      EXPECT_TRUE(exports_->cancelJob(waiting));
    }
    EXPECT_TRUE(exports_->removeJob(running));
    if (!otherFirst) {
      EXPECT_TRUE(exports_->cancelJob(waiting));
    }
    for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    EXPECT_TRUE(exportFolders().empty());
    EXPECT_FALSE(exports_->hasJobs());
    // An EXPECT does not stop the test, so whatever a failed pass left is cleared before the next
    // one.
    for (const fs::path& f : exportFolders()) fs::remove_all(f);
  }
}

// A folder whose path leaves no room for the export's file names is refused before any folder
// is made: a batch, a recorded and a live export; the longest folder that fits is taken.
TEST_F(DeviceExportTest, FolderWithoutRoomForTheFileNamesIsRefusedBeforeAnythingIsMade) {
  ASSERT_NO_FATAL_FAILURE(start());
  // The folder's path with the given length in bytes, below the scratch folder.
  auto folderOf = [&](size_t length) {
    // The path grows by one byte at a time, with a slash where the length is a multiple of 50, so
    // the folder names stay short and the total comes out exactly.
    std::string path = root_.string() + "/d";
    while (path.size() < length) path += path.size() % 50 == 0 ? '/' : 'd';
    return path;
  };
  // The batch's "/Export_<date>__<time>/videos", "/" and the shortest file name: "_live_",
  // the time, "_4294967295" and ".mp4".
  const size_t batchLimit = 255 - 35 - 1 - 25 - 15;
  // "/", "Entrance_" and the span's two times, "_4294967295" and ".mp4".
  const size_t recordedLimit = 255 - 1 - 48 - 15;
  // 33 is "Entrance" in front of the 25 bytes of "_live_" and the time. The limits come to 179
  // bytes for a batch, 191 for a recorded and 206 for a live export; with the names added, the
  // longest path is 255 bytes in all three.
  const size_t liveLimit = 255 - 1 - 33 - 15;
  const uint32_t from = now() - 300;
  struct Case {
    const char* name;
    size_t length;
    bool fits;
  };
  const Case cases[] = {{"200 bytes", 200, false}, {"one byte over", 0, false}, {"the longest that fits", 0, true}};
  for (int kind = 0; kind < 3; ++kind) {
    const size_t limit = kind == 0 ? batchLimit : kind == 1 ? recordedLimit : liveLimit;
    for (Case c : cases) {
      SCOPED_TRACE(std::string(kind == 0 ? "batch, " : kind == 1 ? "recorded, " : "live, ") + c.name);
      // The 200-byte case takes its expectation from the limit of the kind: it is too long for 179
      // and 191 but fits a live export with 206. A length of 0 in the table means one derived from
      // the limit, for a recorded export 192 for the case that is over and 191 for the one that
      // fits.
      if (c.length) c.fits = c.length <= limit;
      const size_t length = c.length ? c.length : c.fits ? limit : limit + 1;
      const std::string folder = folderOf(length);
      ASSERT_EQ(folder.size(), length);
      bool taken = false;
      if (kind == 0) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s", folder.c_str());
        taken = exports_->beginBatch(key(40), buffer, sizeof buffer) == 0;
        if (taken) {
          // A count of 0 tells the batch that no clips will come, so it is not left open when its
          // folder is deleted below.
          exports_->setBatchJobCount(key(40), 0);
          EXPECT_LE(std::strlen(buffer), 255u);
        }
      } else if (kind == 1) {
        uint32_t handle = 0;
        taken = exports_->addLocalExportJob(handle, camera_, from, from + 2, folder.c_str(), {}) != 0;
        if (taken) exports_->removeJob(handle);
      } else {
        LiveExportResult result{};
        exports_->addJob(result, camera_, folder.c_str(), {});
        taken = result.status == LES_Added;
        if (taken) exports_->removeJob(result.handle);
      }
      EXPECT_EQ(taken, c.fits);
      for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      // A refusal must leave the scratch folder empty; collecting the paths in a string makes a
      // failure print what was made.
      if (!c.fits) {
        std::string made;
        for (const auto& e : fs::recursive_directory_iterator(root_)) made += e.path().string() + " ";
        EXPECT_EQ(made, "");
      }
      // The next case must start with an empty folder, or its check for leftovers would find this
      // one's.
      for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    }
  }
}

// Every file of an exported folder, the copied templates too, gets the mode of any new file
// of the user's.
TEST_F(DeviceExportTest, ExportedFilesGetOneModeWithTheUsersUmask) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A umask of 027 takes writing from the group and everything from others: 0666 & ~027 = 0640,
  // the mode expected below, so a template copied with its own 0644 would show. The mask belongs
  // to the whole process, which is why the result of the wait is kept and the mask put back before
  // an ASSERT can leave the test.
  const mode_t previous = ::umask(027);
  const std::string videos = begin(key(41));
  const fs::path batchRoot = fs::path(videos).parent_path();
  const uint32_t from = now() - 300;
  clip(from, from + 2, videos, key(41));
  exports_->setBatchJobCount(key(41), 1);
  const bool written = pumpUntil([&] { return fs::exists(batchRoot / "Video-Player.html"); });
  ::umask(previous);
  ASSERT_TRUE(written);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(batchRoot)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  // The page, the clip, its playlist and the two copied templates (installed 0644).
  EXPECT_EQ(files.size(), 5u);
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
}

TEST_F(DeviceExportTest, FisheyeClipGivesThePageItsLens) {
  ASSERT_NO_FATAL_FAILURE(start({}, {}, true));
  const std::string videos = begin(key(7));
  const uint32_t from = now() - 300;
  const uint32_t a = clip(from, from + 2, videos, key(7));
  exports_->setBatchJobCount(key(7), 1);
  ASSERT_TRUE(pumpUntil([&] { return listener_.reached(a, EJS_Finished); }));
  const fs::path page = fs::path(videos).parent_path() / "Video-Player.html";
  ASSERT_TRUE(pumpUntil([&] { return fs::exists(page); }));
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("data-dewarpable=\"true\""), std::string::npos);
  EXPECT_NE(html.find("data-mounting=\"2\""), std::string::npos);  // ceiling
  // Half the picture height in units of its diagonal.
  char radius[32];
  // 90 / hypot(320, 180) = 90 / 367.15 gives 0.2451. The search text has no closing quote, so a
  // page that prints more digits matches too.
  std::snprintf(radius, sizeof radius, "data-radius=\"%.4f", 90.0 / std::hypot(320.0, 180.0));
  EXPECT_NE(html.find(radius), std::string::npos) << radius;
}

TEST_F(DeviceExportTest, BatchWhoseClipsAllFailRemovesOnlyItsOwnFolder) {
  ASSERT_NO_FATAL_FAILURE(start());
  // A file beside the batch folder, not inside it, to show that the clean-up stays within the
  // batch's own folder.
  std::ofstream(root_ / "keep.txt") << "mine";
  const std::string videos = begin(key(2));
  // Spans after the end of the recording: the recording search finds nothing.
  const uint32_t a = clip(now() + 600, now() + 610, videos, key(2));
  const uint32_t b = clip(now() + 700, now() + 710, videos, key(2));
  exports_->setBatchJobCount(key(2), 2);
  ASSERT_TRUE(pumpUntil([&] { return listener_.reached(a, EJS_Failed) && listener_.reached(b, EJS_Failed); }));
  EXPECT_EQ(listener_.last(a)->error, EJE_NoRecording);
  EXPECT_TRUE(exportFolders().empty());
  EXPECT_TRUE(fs::exists(root_ / "keep.txt"));
  EXPECT_FALSE(exports_->hasJobs());
}

TEST_F(DeviceExportTest, BatchFolderHoldingSomethingElseStays) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string videos = begin(key(3));
  // The file is put in after the batch made its folder, so it is not one of the batch's own, and
  // the folder holding it must not be removed.
  std::ofstream(fs::path(videos).parent_path() / "notes.txt") << "the user's";
  const uint32_t a = clip(now() + 600, now() + 610, videos, key(3));
  exports_->setBatchJobCount(key(3), 1);
  ASSERT_TRUE(pumpUntil([&] { return listener_.reached(a, EJS_Failed); }));
  ASSERT_EQ(exportFolders().size(), 1u);
  EXPECT_TRUE(fs::exists(exportFolders()[0] / "notes.txt"));
}

TEST_F(DeviceExportTest, TwoBatchesInOneSecondGetTwoFolders) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Folder names carry the time down to the second, so two batches begun back to back would share
  // a name unless the second one is made different.
  const std::string first = begin(key(4));
  const std::string second = begin(key(5));
  EXPECT_NE(first, second);
  ASSERT_EQ(exportFolders().size(), 2u);
  // A folder path that leaves no room for the batch's folders fails.
  char small[24];
  // The scratch path has 24 characters and is cut to 23 here, which fills the buffer up to its
  // terminator; the 35 bytes of the batch's own folders find no room.
  std::snprintf(small, sizeof small, "%s", root_.c_str());
  EXPECT_EQ(exports_->createExportFolder(small, sizeof small), DeviceExportManager::BATCH_FAILED);
  EXPECT_EQ(exportFolders().size(), 2u);
}

TEST_F(DeviceExportTest, StoppingKeepsTheFinishedClipAndWritesItsPage) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string videos = begin(key(6));
  const fs::path batchRoot = fs::path(videos).parent_path();
  const uint32_t from = now() - 900;
  const uint32_t done = clip(from, from + 2, videos, key(6));
  const uint32_t running = clip(from + 10, from + 600, videos, key(6));
  exports_->setBatchJobCount(key(6), 2);
  // The running clip has written a second of its span.
  ASSERT_TRUE(pumpUntil([&] {
    const Seen* r = listener_.last(running);
    return listener_.reached(done, EJS_Finished) && r && r->state == EJS_Running && r->progress > 0;
  }));
  // This stops the program's own clips as well, and has done so by the time it returns: the checks
  // below follow without another turn of the queue.
  exports_->stopDeviceJobs();
  EXPECT_EQ(listener_.stopped, 1u);
  EXPECT_TRUE(fs::exists(batchRoot / "Video-Player.html"));
  size_t clips = 0;
  // Adds 1 for a clip file and 0 for the rest. Two are expected, as the unfinished clip keeps what
  // it had written when it was stopped.
  for (const auto& e : fs::directory_iterator(videos)) clips += e.path().extension() == ".mp4";
  EXPECT_EQ(clips, 2u);
  EXPECT_FALSE(exports_->hasJobs());
  EXPECT_EQ(exports_->jobCount(), 0u);
}

TEST_F(DeviceExportTest, NinthLiveExportIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  // These exports are still active after the loop, so the limit of 8 is used up and one more has
  // to be refused.
  for (uint32_t i = 0; i < DeviceExportManager::MAX_LIVE_EXPORTS; ++i) {
    LiveExportResult result{};
    exports_->addJob(result, camera_, root_.c_str(), sys::UUID{});
    EXPECT_EQ(result.status, LES_Added);
  }
  EXPECT_EQ(exports_->activeLiveJobCount(), 8u);
  LiveExportResult ninth{};
  exports_->addJob(ninth, camera_, root_.c_str(), sys::UUID{});
  EXPECT_EQ(ninth.status, LES_TooMany);
  EXPECT_TRUE(closeVetoed());
  exports_->stopDeviceJobs();
  EXPECT_FALSE(closeVetoed());
}

// --- exports the device runs ---------------------------------------------------------------------

TEST_F(DeviceExportTest, ExportRequestCarriesTheCamerasPlaceOnItsDevice) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t options[3] = {0, 0, 2};
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t cameraNumber;
    uint16_t line;
    uint8_t byte;
  };
  const Case cases[] = {
      {"the camera itself", DeviceManagementInfo::MST_None, 0, 1, 0},
      {"a recorder's camera", DeviceManagementInfo::MST_Kyvo, 0x00050007, 7, 7},
      {"a recorder's track", 2, 0x0109, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceManagementInfo management;
    management.type = c.type;
    management.cameraNumber = c.cameraNumber;
    management.manager = camera_;
    ManagedCamera managed(9, management);
    Device* target = c.type == DeviceManagementInfo::MST_None ? camera_ : &managed;
    const size_t before = received(EXPORT_COMMAND).size();
    uint32_t handle = 0;
    // The span is given back to front, 5000 before 4000, and goes out in order: the payload begins
    // with 0x0fa0 = 4000 and then 0x1388 = 5000, high byte first. The third option, 2, follows,
    // then four zero bytes and the camera's byte.
    EXPECT_NE(exports_->startDeviceExport(handle, target, 5000, 4000, options), 0u);
    EXPECT_EQ(handle & 0xFF, 1u);
    ASSERT_TRUE(pumpUntil([&] { return received(EXPORT_COMMAND).size() > before; }));
    const devicesim::ReceivedCommand sent = received(EXPORT_COMMAND).back();
    EXPECT_EQ(sent.line, c.line);
    const std::vector<uint8_t> expected = {0, 0, 0x0f, 0xa0, 0, 0, 0x13, 0x88, 0, 0, 0, 2, 0, 0, 0, 0, c.byte};
    EXPECT_EQ(sent.payload, expected);
    // managed lives on the stack for this pass alone, so the job that names it is removed before
    // the pass ends, once a report has shown that it is no longer waiting.
    ASSERT_TRUE(pumpUntil([&] { return listener_.last(handle) && listener_.last(handle)->state != EJS_Waiting; }));
    EXPECT_TRUE(exports_->removeJob(handle));
  }
}

TEST_F(DeviceExportTest, DeviceJobReportsProgressUntilFinishedWithItsFiles) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t options[3] = {0, 0, 1};
  uint32_t handle = 0;
  exports_->startDeviceExport(handle, camera_, 4000, 5000, options);
  ASSERT_TRUE(pumpUntil([&] { return listener_.reached(handle, EJS_Finished); }));
  const Seen* s = listener_.last(handle);
  EXPECT_EQ(s->progress, 100u);
  EXPECT_EQ(s->start, 4000u);
  EXPECT_EQ(s->end, 5000u);
  ASSERT_EQ(s->files.size(), 1u);
  EXPECT_EQ(s->files[0].rfind("export_", 0), 0u);
  std::vector<uint32_t> progress;
  for (const Seen& r : listener_.records) {
    // Progress must not go backwards, and more than one running report must have come, so a job
    // that jumps straight to its end fails the test.
    if (r.id == handle && r.state == EJS_Running) progress.push_back(r.progress);
  }
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(progress.size(), 1u);
  EXPECT_EQ(exports_->jobState(handle), 0u);  // the local manager does not know it
}

TEST_F(DeviceExportTest, DeviceOutcomesBecomeStatesAndErrors) {
  struct Case {
    const char* what;
    devicesim::DeviceExportJobOptions jobs;
    bool refuse;
    uint32_t a, b;
    uint32_t state, error;
  };
  const Case cases[] = {
      {"failing job", {1000, true, false, false}, false, 4000, 5000, EJS_Failed, EJE_DeviceFailure},
      {"span without length", {1000, false, false, false}, false, 4000, 4000, EJS_Failed, EJE_NoRecording},
      {"request refused", {1000, false, false, false}, true, 4000, 5000, EJS_Failed, EJE_Connection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devicesim::Faults faults;
    if (c.refuse) faults.errorCommands[EXPORT_COMMAND] = 64;
    ASSERT_NO_FATAL_FAILURE(start(c.jobs, faults));
    const uint32_t options[3] = {0, 0, 1};
    uint32_t handle = 0;
    exports_->startDeviceExport(handle, camera_, c.a, c.b, options);
    ASSERT_TRUE(pumpUntil([&] { return listener_.reached(handle, c.state); }));
    EXPECT_EQ(listener_.last(handle)->error, c.error);
    // The managers go before the simulator, in the order TearDown uses, and the null pointers keep
    // TearDown from destroying them twice. The listener is emptied because a new manager counts
    // its handles from 0x101 again, and an old record would be taken for the new job's.
    destroyDeviceExportManager(exports_);
    exports_ = nullptr;
    destroyDeviceManager(devices_);
    devices_ = nullptr;
    sim_.reset();
    listener_ = Listener{};
  }
}

// The export and playback rights are the login's on that camera: a login without the export
// right sees neither, and the camera refuses it a device export started all the same.
TEST_F(DeviceExportTest, ALoginWithoutTheExportRightHasNoneAndIsRefusedItsDeviceExport) {
  struct Case {
    const char* what;
    const char* login;
    uint32_t userLevel;
    bool rights;
  };
  const Case cases[] = {
      {"a user", "user", 0, true},
      {"a service login", "service", 0, true},
      {"a live login", "live", 0, false},
      {"a user at the live level on this camera", "user", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start({300, false, false, false}, {}, false, c.login, c.userLevel));
    // With this setting rights 16 and 4 follow the login, while right 1 is expected for a live
    // login too.
    camera_->setPermissions(0, ~0u);
    EXPECT_EQ(camera_->hasPermissions(16), c.rights);
    EXPECT_EQ(camera_->hasPermissions(4), c.rights);
    EXPECT_TRUE(camera_->hasPermissions(1));
    const uint32_t options[3] = {0, 0, 1};
    uint32_t handle = 0;
    exports_->startDeviceExport(handle, camera_, 4000, 5000, options);
    ASSERT_TRUE(pumpUntil([&] { return listener_.reached(handle, c.rights ? EJS_Finished : EJS_Failed); }));
    if (!c.rights) {
      EXPECT_EQ(listener_.last(handle)->error, EJE_Connection);
    }
    // One request is expected in every case: it is sent even without the right, so the refusal
    // comes from the camera, and it is not repeated.
    EXPECT_EQ(received(EXPORT_COMMAND).size(), 1u);
    destroyDeviceExportManager(exports_);
    exports_ = nullptr;
    destroyDeviceManager(devices_);
    devices_ = nullptr;
    sim_.reset();
    listener_ = Listener{};
  }
}

TEST_F(DeviceExportTest, RemovedJobIsStoppedAndItsReportsIgnored) {
  ASSERT_NO_FATAL_FAILURE(start({5000, false, false, false}));
  const uint32_t options[3] = {0, 0, 1};
  uint32_t handle = 0;
  exports_->startDeviceExport(handle, camera_, 4000, 5000, options);
  // Progress above 0 means that the device has answered and runs the job, so the stop can name it
  // by the device's own job id.
  ASSERT_TRUE(pumpUntil([&] { return listener_.last(handle) && listener_.last(handle)->progress > 0; }));
  EXPECT_TRUE(exports_->removeJob(handle));
  // The handle is dead after the first call: a second removal returns false and adds nothing to
  // the list of jobs gone.
  EXPECT_FALSE(exports_->removeJob(handle));
  EXPECT_EQ(listener_.gone, std::vector<uint32_t>{handle});
  ASSERT_TRUE(pumpUntil([&] { return !received(STOP_COMMAND).empty(); }));
  const devicesim::ReceivedCommand stop = received(STOP_COMMAND).front();
  ASSERT_EQ(stop.payload.size(), 4u);
  EXPECT_EQ(stop.payload[3], 1u);  // the device's job id
  // The device's reports of it, stopped at last, are not taken for a job of someone else.
  const size_t seen = listener_.records.size();
  // Pumping with sleeps gives late reports about 600 ms to arrive, and the refresh after it gives
  // them another occasion. The number of records must not move, neither through the old handle nor
  // through the job being adopted under a new one.
  for (int i = 0; i < 60; ++i) {
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    sys::sleepMs(10);
  }
  exports_->refreshDeviceJobs();
  for (int i = 0; i < 30; ++i) {
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    sys::sleepMs(10);
  }
  EXPECT_EQ(listener_.records.size(), seen);
}

// Removed before the device answered the request: the job the device starts is stopped as soon
// as its id is known, and its reports are ignored.
TEST_F(DeviceExportTest, JobRemovedBeforeTheDeviceAnsweredIsStopped) {
  ASSERT_NO_FATAL_FAILURE(start({5000, false, false, false}));
  const uint32_t options[3] = {0, 0, 1};
  uint32_t handle = 0;
  exports_->startDeviceExport(handle, camera_, 4000, 5000, options);
  ASSERT_NE(handle, 0u);
  // No queue turn lies between the start and the removal, so the answer with the device's job id
  // has not been handled on this thread yet.
  EXPECT_TRUE(exports_->removeJob(handle));
  EXPECT_EQ(listener_.gone, std::vector<uint32_t>{handle});
  ASSERT_TRUE(pumpUntil([&] { return !received(STOP_COMMAND).empty(); }));
  const devicesim::ReceivedCommand stop = received(STOP_COMMAND).front();
  ASSERT_EQ(stop.payload.size(), 4u);
  EXPECT_EQ(stop.payload[3], 1u);  // the device's job id
  // One stop is enough: it goes out when the id becomes known and is not repeated while the test
  // waits.
  EXPECT_EQ(received(STOP_COMMAND).size(), 1u);
  const size_t seen = listener_.records.size();
  exports_->refreshDeviceJobs();
  for (int i = 0; i < 30; ++i) {
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    sys::sleepMs(10);
  }
  EXPECT_EQ(listener_.records.size(), seen);
}

// A recorder's camera taken out of the site while the recorder exports it: the job's record no
// longer names the freed camera.
TEST_F(DeviceExportTest, CameraDestroyedWhileItsRecorderExportsIt) {
  ASSERT_NO_FATAL_FAILURE(start({5000, false, false, false}));
  NetworkAccess access;
  access.init();
  access.localIPv4 = ipv4Of(sim_->device(0).address);
  access.localHttpPort = sim_->device(0).protocolPort;
  // A second camera at the same simulated address, entered as number 1 on the recorder camera_.
  // Destroying it leaves the recorder and its connection in place, so the job can go on.
  DeviceDesc d;
  d.networkAccess = &access;
  d.deviceId.bytes[7] = 2;
  d.line = 1;
  d.managementInfo.type = DeviceManagementInfo::MST_Kyvo;
  d.managementInfo.cameraNumber = 1;
  d.managementInfo.manager = camera_;
  std::copy_n(u"Recorded", 8, d.name);
  Device* managed = devices_->createDevice(d);
  ASSERT_NE(managed, nullptr);
  devices_->addDevice(managed);
  const uint32_t options[3] = {0, 0, 1};
  uint32_t handle = 0;
  exports_->startDeviceExport(handle, managed, 4000, 5000, options);
  ASSERT_TRUE(pumpUntil([&] { return listener_.last(handle) && listener_.last(handle)->progress > 0; }));
  EXPECT_EQ(listener_.last(handle)->device, reinterpret_cast<uintptr_t>(managed));
  // managed is freed from here on. The wait asks for a newer record that still has progress, which
  // shows that the job itself goes on and has merely lost its camera.
  devices_->destroyDevice(managed, false);
  const size_t seen = listener_.records.size();
  ASSERT_TRUE(pumpUntil([&] { return listener_.records.size() > seen && listener_.last(handle)->progress > 0; }));
  EXPECT_EQ(listener_.last(handle)->device, 0u);
}

// The jobs of a device that is removed from the site end for the list with it, finished or not.
TEST_F(DeviceExportTest, JobsOfARemovedDeviceAreGone) {
  ASSERT_NO_FATAL_FAILURE(start({5000, false, false, false}));
  const uint32_t options[3] = {0, 0, 1};
  uint32_t running = 0, finished = 0;
  exports_->startDeviceExport(finished, camera_, 4000, 4001, options);
  ASSERT_TRUE(pumpUntil([&] { return listener_.reached(finished, EJS_Finished); }));
  exports_->startDeviceExport(running, camera_, 4000, 5000, options);
  ASSERT_TRUE(pumpUntil([&] { return listener_.last(running) && listener_.last(running)->progress > 0; }));
  // A finished job stays in the list, so nothing has been reported gone before the device itself
  // is destroyed.
  ASSERT_TRUE(listener_.gone.empty());
  devices_->destroyDevice(camera_, true);
  camera_ = nullptr;
  for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  // The order in which the jobs go is not part of the check. After sorting, finished comes first
  // because it was started first and the handles count upwards.
  std::sort(listener_.gone.begin(), listener_.gone.end());
  EXPECT_EQ(listener_.gone, (std::vector<uint32_t>{finished, running}));
}

TEST_F(DeviceExportTest, JobStartedElsewhereIsAdoptedWithItsName) {
  struct Case {
    const char* what;
    devicesim::DeviceExportJobOptions jobs;
    size_t nameLength;
  };
  // No export is started by this test: the third option makes the simulator run a job of its own,
  // which the manager has to take over from its reports. The fourth leaves the file name without a
  // terminator, and the name must then end at 127 characters.
  const Case cases[] = {
      {"terminated name", {2000, false, true, false}, std::strlen("export_200.mp4")},
      {"name without a terminator", {2000, false, true, true}, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start(c.jobs));
    ASSERT_TRUE(pumpUntil([&] { return listener_.any(1); }));
    const Seen* adopted = nullptr;
    for (const Seen& r : listener_.records) adopted = &r;
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->start, 1000u);
    EXPECT_EQ(adopted->end, 2000u);
    ASSERT_EQ(adopted->files.size(), 1u);
    EXPECT_EQ(adopted->files[0].size(), c.nameLength);
    // The id is copied out because pumping adds records, and a vector that grows would leave
    // adopted pointing at freed memory.
    const uint32_t id = adopted->id;
    ASSERT_TRUE(pumpUntil([&] { return listener_.reached(id, EJS_Finished); }));
    destroyDeviceExportManager(exports_);
    exports_ = nullptr;
    destroyDeviceManager(devices_);
    devices_ = nullptr;
    sim_.reset();
    listener_ = Listener{};
  }
}

// A device that goes while its status messages arrive: no callback of its export outlives it.
TEST_F(DeviceExportTest, DeviceRemovedWhileItsStatusArrives) {
  ASSERT_NO_FATAL_FAILURE(start({800, false, false, false}));
  const uint32_t options[3] = {0, 0, 1};
  for (int i = 0; i < 5; ++i) {
    uint32_t handle = 0;
    exports_->startDeviceExport(handle, camera_, 4000, 5000 + i, options);
  }
  // After the first record the wait is met at once, so the refreshes follow closely and their
  // answers can still be on the way when the camera is destroyed.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(pumpUntil([&] { return !listener_.records.empty(); }));
    exports_->refreshDeviceJobs();
  }
  devices_->destroyDevice(camera_, true);
  camera_ = nullptr;
  uint32_t handle = 0;
  for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  const uint32_t none[3] = {};
  // A null device is refused with 0, also after the last real one has gone.
  EXPECT_EQ(exports_->startDeviceExport(handle, nullptr, 1, 2, none), 0u);
}

}  // namespace

namespace {

TEST_F(DeviceExportTest, WaitingJobsSurviveARestartInTheJobsFile) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t from = now() - 900;
  uint32_t handle = 0;
  // The span is given back to front here too, and the job has to run all the same.
  exports_->addLocalExportJob(handle, camera_, from + 400, from, root_.c_str(), sys::UUID{});
  ASSERT_TRUE(pumpUntil([&] { return listener_.last(handle) && listener_.last(handle)->progress > 0; }));
  // The job has already begun its clip when it is paused and saved, which is why a first file
  // exists besides the one written after loading.
  exports_->pauseAllJobs();
  ASSERT_TRUE(saveExportJobsFile(&io_, *exports_));
  char path[256];
  ASSERT_TRUE(io_.buildPath(io::FID_ApplicationData, "user.exportjobs", path, sizeof path));
  std::ifstream file(path, std::ios::binary);
  char header[12] = {};
  file.read(header, sizeof header);
  EXPECT_EQ(std::string(header, 4), "rxej");
  EXPECT_EQ(header[4], 1);
  EXPECT_EQ(header[8], 12);

  // Destroying the manager and creating another plays the restart. The device manager lives on, so
  // the loaded job can find its camera again, and the listener is emptied so that the checks see
  // nothing but the new manager's records.
  destroyDeviceExportManager(exports_);
  listener_ = Listener{};
  exports_ = createDeviceExportManager(
      DeviceExportManagerDesc{utils::defaultHeap(), queue_, &io_, appState_, devices_, ClipTimeFormatter(&noFormat)});
  ASSERT_TRUE(exports_->addListener(&Listener::callback, &listener_));
  ASSERT_TRUE(loadExportJobsFile(&io_, *exports_));
  // The file has served its purpose once it is loaded; left in place, a later run could pick up
  // this job.
  fs::remove(path);
  EXPECT_EQ(exports_->jobCount(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return !listener_.records.empty() && listener_.records.back().state == EJS_Finished; }));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(root_)) files += e.path().extension() == ".mp4";
  EXPECT_EQ(files, 2u);  // the first one, and after the restart the one numbered after it
}

}  // namespace
