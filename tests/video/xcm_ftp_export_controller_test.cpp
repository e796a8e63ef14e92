/*
 * Tests the controller that learns a camera's export accounts and starts exports to them. The
 * fixture runs a simulated device; a test asks for accounts, pumps until the session has received
 * the expected events, then compares the controller's records. A request first fetches the account
 * count, then each account, then the state of those that turned out usable. Scripted replies stand
 * in for the device where odd counts or short data are needed. The last tests need no simulator:
 * they capture a started export and check the conditions that end the process.
 */
#include "video/export/xcm_ftp_export_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device_test_site.h"
#include "fake_session_device.h"
#include "fake_video_session.h"
#include "video/export/device_export_manager.h"
#include "video/session/stream_setting.h"
#include "video/session/video_status_event.h"
#include "xcmplus/xcm_output_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Controller = video::XcmFtpExportController;
constexpr uint32_t ACCOUNTS_EVENT = video::VideoStatusEvent::Kind_ExportAccounts;
constexpr uint32_t STATE_EVENT = video::VideoStatusEvent::Kind_ExportAccountState;

// Replies carry the highest byte first, so 5 becomes 00 00 00 05.
Bytes u32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// An account reply: the kind code and the five fixed texts.
Bytes accountReply(uint32_t code, const char* fifth, size_t size = 260) {
  xcmplus::XcmOutputStream out;
  out.writeU32(code);
  const char* texts[5] = {"name", "host", "user", "/folder", fifth};
  const size_t sizes[5] = {32, 64, 32, 64, 64};
  // Each text fills its whole field, padded with zeros: 4 + 32 + 64 + 32 + 64 + 64 = 260 bytes,
  // which is the default size. A smaller size cuts the end off, so 259 gives a reply one byte
  // short.
  for (int i = 0; i < 5; ++i) {
    char field[64] = {};
    std::strncpy(field, texts[i], sizes[i]);
    out.writeBytes(field, sizes[i]);
  }
  Bytes b(out.data(), out.data() + out.size());
  b.resize(size);
  return b;
}

struct Captured {
  video::Device* camera;
  uint32_t start, end;
  uint32_t option;
};

// Keeps the device-driven export requests; the rest of the service is not used here.
class CapturingExporter final : public video::DeviceExportManager {
 public:
  uint32_t startDeviceExport(uint32_t& handle, video::Device* camera, uint32_t a, uint32_t b,
                             const uint32_t* options) override {
    // Of the options, just the one a test checks is kept. The handle 9 is an arbitrary value that
    // the controller is expected to pass back to its caller.
    calls.push_back(Captured{camera, a, b, options[video::DEVICE_EXPORT_OPTION]});
    handle = 9;
    return handle;
  }
  uint32_t addLocalExportJob(uint32_t&, video::Device*, uint32_t, uint32_t, const char*, const sys::UUID&) override {
    return 0;
  }
  void addJob(video::LiveExportResult&, video::Device*, const char*, const sys::UUID&) override {}
  void findJobId(uint32_t&, const video::Device*) const override {}
  bool removeJob(uint32_t) override { return false; }
  bool cancelJob(uint32_t) override { return false; }
  bool pauseJob(uint32_t) override { return false; }
  bool resumeJob(uint32_t) override { return false; }
  uint32_t jobState(uint32_t) const override { return 0; }
  void pauseAllJobs() override {}
  void stopDeviceJobs() override {}
  bool addListener(utils::CallbackList::Function, void*) override { return false; }
  void removeListener(utils::CallbackList::Function, void*) override {}
  void requestUpdate() override {}
  bool saveJobs(io::Archiver&) const override { return false; }
  bool loadJobs(io::Unarchiver&) override { return false; }
  void refreshDeviceJobs() override {}
  uint64_t jobCount() const override { return 0; }
  uint64_t activeLiveJobCount() const override { return 0; }
  void allocateJobHandle(uint32_t&, uint8_t) override {}
  uint32_t beginBatch(const sys::UUID&, char*, uint64_t) override { return 0; }
  void setBatchJobCount(const sys::UUID&, uint32_t) override {}
  uint32_t createExportFolder(char*, uint64_t) override { return 0; }
  void updateBatches(const video::ExportEvent&) override {}
  bool hasJobs() const override { return false; }
  std::vector<Captured> calls;
};

class ExportControllerSite : public DeviceTestSite {
 protected:
  // The simulator has to run first because the device takes its address from it. The controller
  // then hears of the session before it hears of the connection. Without an account list the
  // simulator keeps its own accounts.
  void start(const devicesim::Faults& faults = {}, std::vector<devicesim::ExportAccount> accounts = {}) {
    devicesim::SimulatorOptions o;
    o.cameras = 1;
    o.faults = faults;
    if (!accounts.empty()) o.exportAccounts[1] = std::move(accounts);
    startSite(o);
    device_ = std::make_unique<FakeSessionDevice>(64, sim_->url(0, "user", "user", false));
    export_.onSessionStarted(setting_, &session_);
    export_.onSessionStateChanged(video::VideoSessionInfo{device_.get(), device_.get(), 1}, video::SC_Connected);
  }
  void TearDown() override {
    // The controller must leave the session before it is destroyed, since destroying it while
    // attached is fatal. The device goes next, before the site it talks to.
    export_.onSessionStopped();
    device_.reset();
    DeviceTestSite::TearDown();
  }
  // The array has room for the maximum because the controller reports the count only along with
  // the records. The count includes slot 0, the local entry, so two device accounts give three.
  std::vector<video::DeviceAccount> accounts() {
    video::DeviceAccount out[video::MAX_NUM_DEVICE_ACCOUNTS];
    uint32_t count = 0;
    export_.getAccounts(out, &count);
    return std::vector<video::DeviceAccount>(out, out + count);
  }

  FakeVideoSession session_;
  video::StreamSetting setting_;
  std::unique_ptr<FakeSessionDevice> device_;
  // Declared last and therefore destroyed first, while the session and the device it was given
  // still exist.
  Controller export_{utils::defaultHeap()};
};

}  // namespace

// The device's two accounts are read, their states asked and reported; the known accounts are
// then posted again without a request.
TEST_F(ExportControllerSite, ReadsTheDevicesAccountsAndStates) {
  start();
  EXPECT_TRUE(export_.supportsExport());
  export_.requestAccounts();
  ASSERT_TRUE(pumpUntil([&] { return session_.count(ACCOUNTS_EVENT) == 1 && session_.count(STATE_EVENT) == 2; }));
  // The first event is the accounts event, so the account list is announced before any state. Its
  // payload holds the address of the records at offset 0 and their number at offset 8; the records
  // themselves are not in the event.
  const video::VideoStatusEvent posted = session_.events().front();
  EXPECT_EQ(posted.get<uint32_t>(8), 3u);
  const auto* records = reinterpret_cast<const video::DeviceAccount*>(posted.get<uint64_t>(0));
  EXPECT_EQ(records[1].type, video::DAT_NetworkA);
  EXPECT_STREQ(records[1].text5, "ftp://127.0.0.1/recordings");
  std::vector<video::DeviceAccount> all = accounts();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].type, video::DAT_None);
  EXPECT_EQ(all[1].number, 1u);
  EXPECT_EQ(all[2].type, video::DAT_NetworkB);
  EXPECT_STREQ(all[2].text1, "Share");
  EXPECT_EQ(all[1].state, 0);
  EXPECT_EQ(all[2].state, 0);
  for (const video::VideoStatusEvent& e : session_.events()) {
    if (e.kind == STATE_EVENT) {
      // A state event has the state at offset 4. The value at offset 0 is 2 or 3, the two account
      // types, and not the slots, which are 1 and 2 here.
      EXPECT_EQ(e.get<int32_t>(4), 0);
      EXPECT_TRUE(e.get<uint32_t>(0) == 2 || e.get<uint32_t>(0) == 3);
    }
  }

  export_.requestAccounts();
  // Checked without pumping: the second request is answered from the known list at once, and the
  // count command stays at one.
  EXPECT_EQ(session_.count(ACCOUNTS_EVENT), 2u);
  EXPECT_EQ(sim_->commandCount(0, Controller::ACCOUNT_COUNT_COMMAND), 1u);

  export_.refreshAccountStates();
  // Unlike the list, states are asked again each time: two more events on top of the first two.
  ASSERT_TRUE(pumpUntil([&] { return session_.count(STATE_EVENT) == 4; }));
}

// A camera's own accounts: two FTP accounts, the second in slot 3 without a name, a cloud account
// and an FTP account that is not ready; each state as the device reports it.
TEST_F(ExportControllerSite, ACamerasOwnAccountsAndTheirStates) {
  // The last value says whether the account is ready. It comes back as state 0 for ready and 1 for
  // not ready.
  start({}, {{1, "Archive", "127.0.0.1", "export", "/a", "ftp://127.0.0.1/a", true},
             {2, "Cloud", "127.0.0.1", "export", "/c", "cloud://c", true},
             {1, "", "127.0.0.1", "export", "/b", "ftp://127.0.0.1/b", true},
             {1, "Offline", "127.0.0.1", "export", "/o", "ftp://127.0.0.1/o", false}});
  export_.requestAccounts();
  ASSERT_TRUE(pumpUntil([&] { return session_.count(ACCOUNTS_EVENT) == 1 && session_.count(STATE_EVENT) == 4; }));
  const std::vector<video::DeviceAccount> all = accounts();
  ASSERT_EQ(all.size(), 5u);
  const struct {
    uint32_t type;
    const char* name;
    int32_t state;
  } expected[] = {{video::DAT_NetworkA, "Archive", 0},
                  {video::DAT_NetworkB, "Cloud", 0},
                  {video::DAT_NetworkA, "", 0},
                  {video::DAT_NetworkA, "Offline", 1}};
  // Slot 0 is the local entry, so device accounts begin at 1 and the expectations are shifted by
  // one. An account without a name keeps its slot, so numbers stay in step with the device.
  for (size_t slot = 1; slot < all.size(); ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(all[slot].number, slot);
    EXPECT_EQ(all[slot].type, expected[slot - 1].type);
    EXPECT_STREQ(all[slot].text1, expected[slot - 1].name);
    EXPECT_EQ(all[slot].state, expected[slot - 1].state);
  }
  // Each account's state was asked by the command of its kind.
  EXPECT_EQ(sim_->commandCount(0, Controller::STATE_A_COMMAND), 3u);
  EXPECT_EQ(sim_->commandCount(0, Controller::STATE_B_COMMAND), 1u);
}

// Device-controlled counts and short replies: nothing fatal, the records take the defaults and
// what does not fit is counted.
TEST_F(ExportControllerSite, ScriptedRepliesTakeDefaultsOrAreIgnored) {
  // Account code 1 becomes type 2 and code 2 becomes type 3; anything unusable becomes type 0 but
  // still occupies its slot. An empty fifth text spoils code 1, while code 2 is accepted without
  // it. Five device accounts plus the local entry would need six records where five exist, so that
  // count is refused whole instead of being cut down.
  const struct {
    const char* name;
    Bytes count;
    std::vector<Bytes> accountReplies;
    Bytes stateA;
    uint32_t expectedTotal;      // 0: no accounts event
    std::vector<uint32_t> types;  // per slot 1..n
    // -1 means no state was obtained, as for an account of type 0. 0 is ready, 1 is not ready, and
    // 2 stands for a reply too short to read.
    int32_t stateOfSlot1;
    uint64_t ignored;
  } cases[] = {
      {"five network accounts do not fit beside the local one", u32(5), {}, {}, 0, {}, -1, 1},
      {"four fill all five records", u32(4),
       {accountReply(1, "ftp://a"), accountReply(2, ""), accountReply(1, "ftp://c"), accountReply(2, "x")},
       u32(0), 5, {2, 3, 2, 3}, 0, 0},
      {"an empty fifth text makes a type 2 account none", u32(1), {accountReply(1, "")}, {}, 2, {0}, -1, 0},
      {"a short account reply is none", u32(1), {accountReply(1, "ftp://a", 259)}, {}, 2, {0}, -1, 0},
      {"an unknown code is none", u32(1), {accountReply(7, "ftp://a")}, {}, 2, {0}, -1, 0},
      {"a short state reply maps to 2", u32(1), {accountReply(1, "ftp://a")}, Bytes{}, 2, {2}, 2, 0},
      {"state code 2 is not ready", u32(1), {accountReply(1, "ftp://a")}, u32(2), 2, {2}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devicesim::Faults faults;
    faults.scriptedReplies[Controller::ACCOUNT_COUNT_COMMAND] = {c.count};
    // Left unscripted in the first case, where no account may be asked for at all.
    if (!c.accountReplies.empty()) {
      faults.scriptedReplies[Controller::ACCOUNT_COMMAND] = c.accountReplies;
    }
    faults.scriptedReplies[Controller::STATE_A_COMMAND] = {c.stateA};
    // The device has no accounts at the scripted numbers: their states are scripted too.
    faults.scriptedReplies[Controller::STATE_B_COMMAND] = {Bytes{1}};
    start(faults);
    // A new controller per case starts with no known accounts and an ignored count of zero, so
    // nothing carries over from the row before.
    Controller controller(utils::defaultHeap());
    FakeVideoSession session;
    controller.onSessionStarted(setting_, &session);
    controller.onSessionStateChanged(video::VideoSessionInfo{device_.get(), device_.get(), 1}, video::SC_Connected);
    controller.requestAccounts();
    // One state query is due for each account of type 2 or 3. The row with types 2, 3, 2, 3
    // expects four, a row with type 0 none.
    const uint64_t states = std::count(c.types.begin(), c.types.end(), 2u) + std::count(c.types.begin(), c.types.end(), 3u);
    if (c.expectedTotal) {
      ASSERT_TRUE(pumpUntil([&] { return session.count(ACCOUNTS_EVENT) == 1 && session.count(STATE_EVENT) == states; }));
      video::DeviceAccount out[video::MAX_NUM_DEVICE_ACCOUNTS];
      uint32_t total = 0;
      controller.getAccounts(out, &total);
      ASSERT_EQ(total, c.expectedTotal);
      for (size_t i = 0; i < c.types.size(); ++i) {
        EXPECT_EQ(out[i + 1].type, c.types[i]) << i;
        EXPECT_EQ(out[i + 1].number, i + 1);
      }
      EXPECT_EQ(out[1].state, c.stateOfSlot1);
      // Both commands together match the usable accounts, which shows that accounts of type 0 are
      // never queried.
      EXPECT_EQ(sim_->commandCount(0, Controller::STATE_A_COMMAND) + sim_->commandCount(0, Controller::STATE_B_COMMAND),
                states);
    } else {
      // A refused count produces no event to wait for, so the counter of ignored replies marks the
      // end of processing.
      ASSERT_TRUE(pumpUntil([&] { return controller.ignoredReplies() == c.ignored; }));
      EXPECT_EQ(sim_->commandCount(0, Controller::ACCOUNT_COMMAND), 0u);
      EXPECT_FALSE(controller.accountsKnown());
    }
    // Short or unknown account replies leave this at zero: they are turned into type 0 records,
    // not ignored.
    EXPECT_EQ(controller.ignoredReplies(), c.ignored);
    // Needed before the controller and its session go out of scope at the end of this pass.
    controller.onSessionStopped();
    // Drops the simulator so the next pass can start one with its own scripted replies.
    sim_.reset();
  }
}

// No session is attached here: the connection notice supplies the camera and setAccounts the list.
// The times are given as 200, 100 and must arrive as 100, 200. The target names account index 1,
// and what reaches the option is that record's number, not the 77 passed beside it.
TEST(XcmFtpExportController, StartExportOrdersTheTimesAndHandsTheAccount) {
  Controller controller(utils::defaultHeap());
  FakeSessionDevice camera(64);
  controller.onSessionStateChanged(video::VideoSessionInfo{&camera, &camera, 1}, video::SC_Connected);
  video::DeviceAccount accounts[2] = {};
  accounts[1].type = video::DAT_NetworkB;
  accounts[1].number = 1;
  std::strcpy(accounts[1].text1, "Share");
  controller.setAccounts(accounts, 2);
  EXPECT_TRUE(controller.accountsKnown());
  CapturingExporter exporter;
  EXPECT_EQ(controller.startExport(&exporter, 200, 100, video::DeviceExportTarget{1, 77}), 9u);
  ASSERT_EQ(exporter.calls.size(), 1u);
  const Captured& call = exporter.calls[0];
  EXPECT_EQ(call.start, 100u);
  EXPECT_EQ(call.end, 200u);
  EXPECT_EQ(call.camera, &camera);
  EXPECT_EQ(call.option, 1u);  // the account's number on the device
  video::DeviceAccount out[video::MAX_NUM_DEVICE_ACCOUNTS];
  uint32_t count = 0;
  controller.getAccounts(out, &count);
  // The count covers slot 0 as well, just as setAccounts was given it.
  EXPECT_EQ(count, 2u);
}

// Each broken invariant shows its own condition in the box, with no message.
std::string shownCondition(const char* condition) {
  std::string pattern = "Condition \"";
  for (const char* c = condition; *c; ++c) {
    // The text is used as a regular expression, so special characters are escaped: f(x) would
    // become f\(x\). The fixed part below has the file name follow the condition directly, so an
    // added message would break the match.
    if (std::strchr("()[]{}.*+?^$|\\", *c)) pattern += '\\';
    pattern += *c;
  }
  return pattern + "\" failed!\n\n\nFile: \tvideo/export/xcm_ftp_export_controller\\.cpp";
}

TEST(XcmFtpExportControllerDeathTest, BrokenInvariantsShowTheirConditions) {
  // This style runs the test binary anew for each death check instead of continuing in a bare
  // fork, which matters if threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The maximum itself is the first invalid index. The controller has neither a camera nor
  // accounts here, so the index has to be checked before either is used.
  EXPECT_DEATH(
      {
        Controller controller(utils::defaultHeap());
        CapturingExporter exporter;
        controller.startExport(&exporter, 1, 2, video::DeviceExportTarget{video::MAX_NUM_DEVICE_ACCOUNTS, 0});
      },
      shownCondition("accountIdx < MAX_NUM_DEVICE_ACCOUNTS"));
  // The array really has one element more than allowed, so the count is truthful and the limit is
  // the sole thing broken.
  EXPECT_DEATH(
      {
        Controller controller(utils::defaultHeap());
        video::DeviceAccount accounts[video::MAX_NUM_DEVICE_ACCOUNTS + 1] = {};
        controller.setAccounts(accounts, video::MAX_NUM_DEVICE_ACCOUNTS + 1);
      },
      shownCondition("numAccounts <= MAX_NUM_DEVICE_ACCOUNTS"));
  // Deleting the controller without onSessionStopped leaves its session set, and the destructor
  // refuses that. The session is declared first, so it is still alive at that moment.
  EXPECT_DEATH(
      {
        FakeVideoSession session;
        auto* controller = new Controller(utils::defaultHeap());
        controller->onSessionStarted(video::StreamSetting{}, &session);
        delete controller;
      },
      shownCondition("owningSession_ == NULL"));
}
