// The site's export list over the real device export manager and devicesim's recording camera:
// a local export of ten seconds of recording appears waiting, runs, finishes with its file, is
// written, and is back with its subtitle after the site is closed and opened again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/session/export_record.h"
#include "app/session/session_exports_data_provider.h"
#include "device_test_site.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/app_state.h"
#include "foundation/platform/date_pattern.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/export/device_export_manager.h"
#include "export_test_io_manager.h"

namespace {

namespace fs = std::filesystem;
using app::SessionExportsDataProvider;

// Writes just the terminator, so a clip time formatted through it is an empty string. The test
// looks only for a movie's .mp4 extension and expects no time in its name.
void noFormat(uint32_t, char16_t* buffer, uint64_t) { buffer[0] = 0; }

// Holds the device and export managers, the IO manager and the app state as raw pointers that
// TearDown destroys by hand. Only the list is a smart pointer, because the test replaces it while
// everything else keeps running.
class ExportListDevicesimTest : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    sys::setMainTaskQueue(queue_);
    char pattern[] = "/tmp/exportlist-site-XXXXXX";
    // mkdtemp replaces the X letters in place, so the pattern has to be a writable array and root_
    // is taken only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "site");
    fs::create_directories(root_ / "videos");
    io_ = new video_test::ExportTestIOManager();  // room for an export on a full build disk
    appState_ = sys::createAppState(utils::defaultHeap());

    devicesim::SimulatorOptions o;
    o.cameras = 1;
    // No port is fixed here; the one the device desc needs is read back from the simulator once it
    // has started.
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
    const devicesim::DeviceInfo info = sim_->device(0);
    video::NetworkAccess access;
    access.init();
    access.localIPv4 = ipv4Of(info.address);
    access.localHttpPort = info.protocolPort;
    std::snprintf(access.user, sizeof access.user, "service");
    std::snprintf(access.password, sizeof access.password, "service");
    video::DeviceDesc d;
    d.deviceId.bytes[7] = 1;
    // Points at a local of SetUp, which stays alive until the wait for the ready state below has
    // ended.
    d.networkAccess = &access;
    std::memcpy(d.expectedMac, info.mac, 6);
    d.line = 1;
    d.expectedType = 1;
    // Copies the eight letters without a terminator, so the end of the name comes from what d.name
    // already holds.
    std::copy_n(u"Entrance", 8, d.name);
    camera_ = devices_->createDevice(d);
    camera_->setPermissions(~0u, ~0u);
    devices_->addDevice(camera_);
    // The export needs a camera that is connected, so no test body starts before the ready state.
    ASSERT_TRUE(pumpUntil([&] { return camera_->getState() == video::DS_Ready; }));
  }
  // Users go before what they use: the list holds both managers, and the export manager was given
  // the devices, the IO manager and the app state. The null checks cover a SetUp that an assertion
  // ended early.
  void TearDown() override {
    list_.reset();
    if (exports_) video::destroyDeviceExportManager(exports_);
    if (devices_) video::destroyDeviceManager(devices_);
    sys::destroyAppState(appState_);
    delete io_;
    sys::setMainTaskQueue(nullptr);
    DeviceTestSite::TearDown();
    fs::remove_all(root_);
  }

  // The list of the site, opened on its data folder, noting each record state it tells.
  void openList() {
    list_ = std::make_unique<SessionExportsDataProvider>(devices_, exports_);
    // The listener is added before the site opens, so that events told during opening are heard
    // too.
    ASSERT_TRUE(list_->addListener(&ExportListDevicesimTest::heard, this));
    ASSERT_TRUE(list_->openSite((root_ / "site").c_str()));
  }
  // Keeps a state only when it differs from the last one noted, so pending, pending, active,
  // finished becomes three entries. Progress events are skipped, and an index at or past the
  // record count is dropped before recordAt is called with it.
  static void heard(void* context, const app::ExportListEvent& event) {
    auto* self = static_cast<ExportListDevicesimTest*>(context);
    if (event.type == app::ELE_Progress || event.index >= static_cast<uint64_t>(self->list_->recordCount())) return;
    const uint32_t state = self->list_->recordAt(static_cast<int32_t>(event.index)).state;
    if (self->states_.empty() || self->states_.back() != state) self->states_.push_back(state);
  }

  fs::path root_;
  io::IOManager* io_ = nullptr;
  sys::AppState* appState_ = nullptr;
  video::DeviceManager* devices_ = nullptr;
  video::DeviceExportManager* exports_ = nullptr;
  video::Device* camera_ = nullptr;
  std::unique_ptr<SessionExportsDataProvider> list_;
  std::vector<uint32_t> states_;
};

TEST_F(ExportListDevicesimTest, ALocalExportRunsFinishesAndIsBackAfterTheSiteOpensAgain) {
  // An ASSERT inside a helper returns from that helper alone; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(openList());
  EXPECT_EQ(list_->recordCount(), 0);
  const uint32_t now = sim_->recording(0).back().end;
  // Counted back from the end of the newest recording: with an end of 10000 the export covers 9880
  // to 9890, well clear of footage still being added.
  const uint32_t from = now - 120;
  uint32_t handle = 0;
  ASSERT_NE(exports_->addLocalExportJob(handle, camera_, from, from + 10, (root_ / "videos").c_str(), sys::UUID{}), 0u);
  ASSERT_NE(handle, 0u);
  // The count is tested first, so recordAt(0) is not reached while the list is empty.
  ASSERT_TRUE(pumpUntil([&] { return list_->recordCount() == 1 && list_->recordAt(0).state == app::ERS_Finished; }));
  EXPECT_EQ(states_, (std::vector<uint32_t>{app::ERS_Pending, app::ERS_Active, app::ERS_Finished}));
  // A copy, because the list that owns the record is destroyed below and its values are compared
  // with the reopened one.
  const app::ExportRecord finished = list_->recordAt(0);
  EXPECT_EQ(finished.handle, handle);
  EXPECT_EQ(finished.kind, static_cast<uint32_t>(app::ETK_Local));
  EXPECT_EQ(finished.startTime, from);
  EXPECT_EQ(std::u16string(finished.title), u"Entrance");
  EXPECT_NE(finished.subtitle[0], 0);
  // The record names the folder the export wrote its movie into.
  ASSERT_EQ(finished.paths.size(), 1u);
  EXPECT_EQ(std::string(finished.paths[0].text), "file://" + (root_ / "videos").string());
  bool movie = false;
  for (const auto& e : fs::directory_iterator(root_ / "videos")) movie = movie || e.path().extension() == ".mp4";
  EXPECT_TRUE(movie);
  // Written from the main loop once it changed.
  list_->update(1000);
  // Checked before closeSite, so the file must come from the update and not from closing.
  EXPECT_TRUE(fs::exists(root_ / "site" / "export.sitedata"));

  list_->closeSite();
  list_.reset();
  ASSERT_NO_FATAL_FAILURE(openList());
  // The export manager still runs and only the list is new; a count of one also rules out a
  // duplicate record.
  ASSERT_EQ(list_->recordCount(), 1);
  const app::ExportRecord& back = list_->recordAt(0);
  EXPECT_EQ(back.state, static_cast<uint32_t>(app::ERS_Finished));
  EXPECT_EQ(back.finished, 1);
  EXPECT_EQ(back.startTime, from);
  EXPECT_EQ(std::u16string(back.title), u"Entrance");
  // The subtitle as the locale's pattern gives the export's start.
  const char16_t* pattern = sys::localizedDatePattern(SessionExportsDataProvider::kDateSkeleton);
  char16_t expected[app::ExportRecord::kTextUnits] = {};
  // The start is widened before the multiplication, since a 32-bit product would wrap for any
  // start above 47721.
  ASSERT_GT(sys::formatDateTime(uint64_t{from} * 90000, pattern, false, expected, app::ExportRecord::kTextUnits), 0u);
  sys::releaseDatePattern(pattern);
  EXPECT_EQ(std::u16string(back.subtitle), std::u16string(expected));
  EXPECT_EQ(std::u16string(back.subtitle), std::u16string(finished.subtitle));
  ASSERT_EQ(back.paths.size(), finished.paths.size());
  // The sizes were asserted equal above, so the index is valid in both lists.
  for (size_t i = 0; i < back.paths.size(); ++i) EXPECT_STREQ(back.paths[i].text, finished.paths[i].text);
}

}  // namespace
