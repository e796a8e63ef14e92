/*
 * Runs the recorder login workflow against a simulated recorder and checks what it leaves behind:
 * the lobby's cameras, groups and rights, the host record, and the event kinds raised. A fixture
 * test scripts faults or replies, starts the simulator, logs in, which blocks until the workflow
 * is done, and then reads the lobby and the record. The workflow, lobby, record and event list are
 * fixture members, so a test that loops over cases has to release and reset them after each round.
 * The rights mapping is also checked alone, as a plain table without a simulator.
 */
#include "video/workflow/xcmworkflow_kyvo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../xcmplus/recorder.h"
#include "device_test_site.h"
#include "foundation/utils/text_conversion.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/remote_host_record.h"
#include "video/workflow/xcmworkflow.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

using namespace xcmworkflow;

namespace {

// Serves both as the key for scripting a version reply and as the one command that loginRequests
// leaves out of its count.
constexpr uint32_t CMD_VERSION = 0x002f1030;
constexpr uint32_t CMD_CAMERAS = 0xd0070c30;

// The + 1 keeps the terminating zero in the reply, so text("00000319") gives 9 bytes.
std::vector<uint8_t> text(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); }

// Widens byte by byte without decoding UTF-8, so it is right for ASCII names only.
std::u16string wide(const char* t) { return std::u16string(t, t + std::strlen(t)); }

std::string narrow(const char16_t* w) {
  char out[256];
  utils::wideToUtf8(w, out, sizeof out);
  return out;
}

// One camera list entry as a recorder writes it.
void writeEntry(xcmplus::XcmOutputStream& s, uint16_t camera, uint32_t ipv4, const char* name,
                const char* path, const char* url) {
  // The body is built in its own stream because the length goes in front of it and is known only
  // once the three strings are written.
  xcmplus::XcmOutputStream e;
  e.writeU16(camera).writeU32(ipv4).writeU8(0).writeU8(1);
  // Each string is written as 16-bit units with a 16-bit zero at the end, so an empty path or URL
  // still takes two bytes.
  for (const char* t : {name, path, url}) {
    for (const char* p = t; *p; ++p) e.writeU16(static_cast<uint8_t>(*p));
    e.writeU16(0);
  }
  // The length word counts itself. For "one" with empty path and URL the body is 8 fixed bytes, 8
  // for the name and 2 + 2 for the empty strings, 20 in all, and the word written is 22.
  s.writeU16(static_cast<uint16_t>(e.size() + 2)).writeBytes(e.data(), e.size());
}

// Owns one simulated recorder and one login at a time. The workflow keeps pointers to the fixture
// and to record_, so both must stay in place until the workflow is stopped.
class KyvoLoginTest : public DeviceTestSite {
 protected:
  void TearDown() override {
    // The workflow is stopped before the lobby goes, since its login items were given that lobby.
    // Tests that loop leave both pointers null, so stop is called with null here, while the lobby
    // is tested first.
    stop(wf_);
    if (lobby_) lby::destroyLobby(lobby_);
    DeviceTestSite::TearDown();
  }

  void startRecorder(uint32_t cameras, const devicesim::Faults& faults,
                     const devicesim::UserAccount* extraUser = nullptr) {
    devicesim::SimulatorOptions o;
    o.cameras = cameras;
    o.recorder = true;
    // Port 0 leaves the choice of a free port to the system; login reads the port really in use
    // from the device info.
    o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
    o.faults = faults;
    if (extraUser) o.users.push_back(*extraUser);
    sim_ = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    // The cameras take the indexes from 0 and the recorder comes after them: with 4 cameras they
    // are devices 0 to 3 and the recorder is device 4. With no cameras the recorder is device 0.
    recorder_ = cameras;
  }

  // Returns once the workflow reports that it is done, which happens for a failed login too.
  // Callers therefore have to check XWE_TargetFailed themselves before they rely on the lobby.
  void login(const char* user, const char* password) {
    lobby_ = lby::createLobby(utils::defaultHeap(), false, nullptr);
    wf_ = createWorkflow(utils::defaultHeap(), queue_, &onEvent, this, "login");
    addKyvoLoginItems(getGroupFirstItem(createGroup(wf_)), lobby_, 0);
    devicesim::DeviceInfo d = sim_->device(recorder_);
    // The credentials and the address go in twice: into the record that the login fills, and into
    // the target that the workflow connects to.
    std::snprintf(record_.host.user, sizeof record_.host.user, "%s", user);
    std::snprintf(record_.host.password, sizeof record_.host.password, "%s", password);
    std::snprintf(record_.host.externalHost, sizeof record_.host.externalHost, "%s", d.address.c_str());
    TargetInfo t;
    std::snprintf(t.user, sizeof t.user, "%s", user);
    std::snprintf(t.password, sizeof t.password, "%s", password);
    std::snprintf(t.host, sizeof t.host, "%s", d.address.c_str());
    t.port = d.protocolPort;
    t.secure = 0;
    // Links the target to the record, through which the tests later read the MAC, firmware
    // version, flags and details.
    t.userData = &record_;
    addTarget(wf_, &t, 1, 4096);
    startNextGroup(wf_);
    ASSERT_TRUE(pumpUntil([&] { return has(XWE_WorkflowDone); }));
  }

  // A static function can serve as the plain callback; the context is the fixture pointer that
  // login passed to createWorkflow. Only the kind of each event is kept.
  static void onEvent(void* context, Workflow*, const WorkflowEvent& e) {
    static_cast<KyvoLoginTest*>(context)->events_.push_back(e.kind);
  }
  // Looks through all events since the list was last cleared, so it tells whether a kind occurred
  // but not when or how often.
  bool has(uint32_t kind) const {
    for (uint32_t k : events_) {
      if (k == kind) return true;
    }
    return false;
  }
  // The login's requests after the version request.
  size_t loginRequests() const {
    size_t n = 0;
    // Adds 1 for each command other than the version request. The count starts from nothing in
    // each case because startRecorder makes a new simulator.
    for (const devicesim::ReceivedCommand& c : sim_->receivedCommands(recorder_)) n += c.command != CMD_VERSION;
    return n;
  }
  // Builds the device id from the recorder's MAC and the camera number, the same key the login
  // must have used. A camera that was skipped gives null.
  lby::LobbyDeviceEntry* camera(uint16_t number) {
    return lobby_->findDevice(lby::DeviceKey(sim_->device(recorder_).mac, number).id);
  }

  size_t recorder_ = 0;
  Workflow* wf_ = nullptr;
  lby::Lobby* lobby_ = nullptr;
  lby::RemoteHostRecord record_;
  std::vector<uint32_t> events_;
};

TEST_F(KyvoLoginTest, TheVersionDecidesHowManyRequestsTheLoginSends) {
  const struct {
    const char* version;
    size_t requests;
  } cases[] = {{"00000319", 7}, {"00000320", 8}, {"00000381", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    devicesim::Faults f;
    f.scriptedReplies[CMD_VERSION] = {text(c.version)};
    startRecorder(2, f);
    login("service", "service");
    EXPECT_EQ(loginRequests(), c.requests);
    EXPECT_FALSE(has(XWE_TargetFailed));
    EXPECT_EQ(lobby_->getDeviceCount(), 2);
    stop(wf_);
    // Cleared so that TearDown does not release the same workflow and lobby again.
    wf_ = nullptr;
    lby::destroyLobby(lobby_);
    lobby_ = nullptr;
    // Without this the XWE_WorkflowDone of the previous case would satisfy the wait in login at
    // once, before the new login had run.
    events_.clear();
    record_ = lby::RemoteHostRecord();
  }
}

TEST_F(KyvoLoginTest, TheRecorderFillsTheSiteWithCamerasGroupsAndRights) {
  devicesim::Faults f;
  f.scriptedReplies[CMD_VERSION] = {text("00000381")};
  startRecorder(4, f);
  login("service", "service");
  ASSERT_FALSE(has(XWE_TargetFailed));
  devicesim::DeviceInfo rec = sim_->device(recorder_);
  EXPECT_EQ(std::memcmp(record_.host.mac, rec.mac, 6), 0);
  // Version 3.81 is packed with the major number in the top byte and the minor in the next: 3 is
  // 0x03 and 81 is 0x51.
  EXPECT_EQ(record_.firmwareVersion, 0x03510000u);
  // The site id is the key of the recorder's MAC without a camera number, while the cameras use
  // the same MAC with their number.
  EXPECT_EQ(lobby_->getInfo().siteId, lby::DeviceKey(rec.mac).id);
  EXPECT_EQ(narrow(lobby_->getInfo().label), rec.name);
  EXPECT_EQ(record_.details.deviceType, 4u);
  EXPECT_STREQ(record_.remoteHost, "NVR-05");
  EXPECT_TRUE(record_.flags & lby::RHF_CameraRights);

  // Groups: "A" at the root and "B" under it; the camera with an empty path is in none.
  ASSERT_EQ(lobby_->getGroupCount(), 2);
  lby::LobbyGroupEntry* a = lobby_->findGroupByName(nullptr, wide("A").c_str(), nullptr);
  ASSERT_NE(a, nullptr);
  lby::LobbyGroupEntry* b = lobby_->findGroupByName(a, wide("B").c_str(), nullptr);
  ASSERT_NE(b, nullptr);
  const uint32_t bId = b->groupId, aId = a->groupId;

  // Service rank 3, rights bits 16, 17, 21 and 27; 3.81 adds 0x80000.
  const uint32_t site = 0x30000 | 12 | 3 | 16 | 0x100000 | 0x40000 | 0x80000;
  EXPECT_EQ(lobby_->getSiteRights(), site);
  ASSERT_EQ(lobby_->getDeviceCount(), 4);
  // Cameras 1 and 4 belong to B, camera 2 to A, and camera 3, whose path is empty, has group id 0.
  const uint32_t groups[4] = {bId, aId, 0, bId};
  for (uint16_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    // Camera numbers start at 1 and simulator indexes at 0.
    devicesim::DeviceInfo cam = sim_->device(n - 1);
    lby::LobbyDeviceEntry* d = camera(n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kyvoCameraNumber(*d), n);
    EXPECT_EQ(narrow(d->name), cam.name);
    EXPECT_EQ(d->groupId, groups[n - 1]);
    EXPECT_EQ(d->localIpv4[3], n);
    EXPECT_EQ(std::memcmp(d->mac, cam.mac, 6), 0);
    EXPECT_EQ(kyvoDetailValue(*d), 0x1000u + n);
    uint64_t high, low;
    kyvoCameraId(*d, high, low);
    EXPECT_EQ(high, 0xc000000000000000ull | n);
    // 32 is set on every camera and 1 on the odd ones, so the value is 33 or 32.
    EXPECT_EQ(kyvoFlags(*d), (n % 2 ? 1u : 0u) | 32u);
    // Per-camera rights of the camera plus the site's 0x80000 and 0x100000.
    uint32_t own = xcmutils::mapRecorderRights(n % 2 ? 1u << 16 | 1u << 17 : 1u << 16, 3);
    uint32_t rights = own | 0x80000 | 0x100000;
    EXPECT_EQ(kyvoRights(*d), rights);
    // Within 0x7001f the mask has just the bits the camera was granted; outside it every bit is
    // set. An odd camera gets 0xfff8ffef, an even one 0xfff8ffe3.
    EXPECT_EQ(kyvoRightsMask(*d), rights | ~0x7001fu);
    if (n % 2 == 0) {
      // The recorder reached the camera by the library's own scheme, at its own address: HTTP
      // ports 80 and no login password for the other host.
      EXPECT_EQ(d->localHttpPort, 80);
      EXPECT_EQ(d->externalHttpPort, 80);
      EXPECT_EQ(d->useHttps, 0);
      EXPECT_EQ(std::string(d->externalHost), cam.address);
      EXPECT_STREQ(d->password, "");
    } else {
      EXPECT_STREQ(d->user, "service");
      EXPECT_STREQ(d->password, "service");
    }
  }
}

TEST_F(KyvoLoginTest, CameraListEntriesAreFilteredAndBuiltInUsersMapped) {
  xcmplus::XcmOutputStream list;
  writeEntry(list, 1, 0x0a000001, "one", "", "");
  writeEntry(list, 1, 0x0a000002, "again", "", "");      // a repeated number
  writeEntry(list, 2, 0, "none", "", "");                // no address
  writeEntry(list, 3, 0xffffffff, "broadcast", "", "");
  writeEntry(list, 4, 0x0a000004, "four", "X||Y", "https://cam4:8443");
  list.writeBytes("\0\0\0", 3);                          // a short tail is ignored
  const struct {
    const char* user;
    const char* password;
    const char* cameraUser;
  } cases[] = {{"Administrator", "", ""}, {"SRVADMIN", "pw", "service"}, {"operator", "pw", "operator"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    devicesim::Faults f;
    f.scriptedReplies[CMD_CAMERAS] = {std::vector<uint8_t>(list.data(), list.data() + list.size())};
    const devicesim::UserAccount account{c.user, c.password, 2};
    // The simulator has no cameras of its own here, so the two devices expected below come from
    // the scripted list. The extra account lets the recorder accept the case's user.
    startRecorder(0, f, &account);
    login(c.user, c.password);
    ASSERT_FALSE(has(XWE_TargetFailed));
    ASSERT_EQ(lobby_->getDeviceCount(), 2);
    // The first entry for a number wins; "again" is dropped.
    EXPECT_EQ(narrow(camera(1)->name), "one");
    EXPECT_STREQ(camera(1)->user, c.cameraUser);
    EXPECT_STREQ(camera(1)->password, c.password);
    lby::LobbyDeviceEntry* four = camera(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->useHttps, 1);
    EXPECT_EQ(four->localHttpsPort, 8443);
    EXPECT_STREQ(four->externalHost, "cam4");
    EXPECT_STREQ(four->user, "");   // another host gets no login credentials
    // "X||Y": the empty component ends the walk at X.
    lby::LobbyGroupEntry* x = lobby_->findGroupByName(nullptr, wide("X").c_str(), nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(four->groupId, x->groupId);
    // A count of 1 shows that neither Y nor a group with an empty name was made.
    EXPECT_EQ(lobby_->getGroupCount(), 1);
    stop(wf_);
    wf_ = nullptr;
    lby::destroyLobby(lobby_);
    lobby_ = nullptr;
    events_.clear();
    record_ = lby::RemoteHostRecord();
  }
}

TEST_F(KyvoLoginTest, AMalformedCameraEntryIsSkippedAndTheRestKept) {
  // The middle entry's name runs to the entry's end without its terminator; the bytes after it,
  // the next entry, would end it if the reader went on past the entry.
  xcmplus::XcmOutputStream bad;
  // Written by hand because writeEntry always ends its strings.
  bad.writeU16(2).writeU32(0x0a000002).writeU8(0).writeU8(1);
  for (const char* p = "two"; *p; ++p) bad.writeU16(static_cast<uint8_t>(*p));
  xcmplus::XcmOutputStream list;
  writeEntry(list, 1, 0x0a000001, "one", "", "");
  // The length itself is correct: 8 fixed bytes, 6 for "two" and 2 for the word make 16. The
  // reader can therefore find the next entry even though this one is unusable.
  list.writeU16(static_cast<uint16_t>(bad.size() + 2)).writeBytes(bad.data(), bad.size());
  writeEntry(list, 3, 0x0a000003, "three", "", "");
  devicesim::Faults f;
  f.scriptedReplies[CMD_CAMERAS] = {std::vector<uint8_t>(list.data(), list.data() + list.size())};
  startRecorder(0, f);
  login("service", "service");
  EXPECT_FALSE(has(XWE_TargetFailed));
  ASSERT_EQ(lobby_->getDeviceCount(), 2);
  EXPECT_NE(camera(1), nullptr);
  EXPECT_EQ(camera(2), nullptr);
  ASSERT_NE(camera(3), nullptr);
  EXPECT_EQ(narrow(camera(3)->name), "three");
}

TEST_F(KyvoLoginTest, ALongCameraListIsCutAt127AndReported) {
  xcmplus::XcmOutputStream list;
  // Numbers and addresses all differ and none is 0 or broadcast, so the entry filters drop nothing
  // and only the limit can shorten the list. Of 130 entries the last 3 are lost.
  for (uint16_t n = 1; n <= 130; ++n) writeEntry(list, n, 0x0a000000u + n, "cam", "", "");
  devicesim::Faults f;
  f.scriptedReplies[CMD_CAMERAS] = {std::vector<uint8_t>(list.data(), list.data() + list.size())};
  startRecorder(0, f);
  login("service", "service");
  EXPECT_EQ(lobby_->getDeviceCount(), 127);
  // The cut is reported twice, as a flag that stays in the record and as an event while the
  // workflow runs.
  EXPECT_TRUE(record_.flags & lby::RHF_CameraListCut);
  EXPECT_TRUE(has(KYVO_EVENT_CAMERA_LIST_CUT));
}

TEST_F(KyvoLoginTest, ARefusedLoginReportsAccessDeniedAndFails) {
  startRecorder(1, {});
  login("service", "wrong");
  EXPECT_TRUE(has(KYVO_EVENT_ACCESS_DENIED));
  EXPECT_TRUE(has(XWE_TargetFailed));
  // The recorder has a camera, but nothing of it may reach the lobby when the login is refused.
  EXPECT_EQ(lobby_->getDeviceCount(), 0);
}

// A recorder that does not know one of the later queries answers it with an error, which the
// login passes over; one that stops answering (no answer in time, the connection lost) fails the
// login, also at those queries: the site would have been filled without them.
TEST_F(KyvoLoginTest, OnlyQueriesTheRecorderDoesNotKnowArePassedOver) {
  const struct {
    const char* name;
    uint32_t command;
    uint32_t error;
    uint32_t dropAfter;
    bool fails;
  } cases[] = {
      {"host name unknown", 0x0a561030, 64, 0, false},
      {"camera rights unknown", 0xd0ab0c30, 64, 0, false},
      {"no answer to the camera rights", 0xd0ab0c30, 257, 0, true},
      {"connection lost at the identities", 0xd02a0c30, 263, 0, true},
      {"no answer to the details", 0xd0620c30, 257, 0, true},
      {"no answer to the host name", 0x0a561030, 257, 0, true},
      {"connection closed after the capabilities", 0, 0, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devicesim::Faults faults;
    if (c.command) faults.errorCommands[c.command] = c.error;
    faults.dropAfterRequests = c.dropAfter;
    startRecorder(2, faults);
    login("service", "service");
    // Checked in both directions: the event must come with each failure and must be absent when a
    // query was merely unknown.
    EXPECT_EQ(has(KYVO_EVENT_NO_ANSWER), c.fails);
    EXPECT_EQ(has(XWE_TargetFailed), c.fails);
    if (!c.fails) {
      EXPECT_EQ(lobby_->getDeviceCount(), 2);
    }
    stop(wf_);
    wf_ = nullptr;
    lby::destroyLobby(lobby_);
    lobby_ = nullptr;
    record_ = lby::RemoteHostRecord{};
    events_.clear();
    // Ends the old simulator before the next case starts. Left to the assignment in startRecorder,
    // it would be destroyed only after the new one had been constructed.
    sim_.reset();
  }
}

// The recorder's two users: "operator" holds talk, playback, PTZ, both pre-position rights and the
// alarm output on every camera, "guest" none of them (a recorder from 3.61 on grants the alarm
// output on its site).
TEST_F(KyvoLoginTest, TheRecordersTwoUsersHoldEveryCameraRightAndNone) {
  constexpr uint32_t PANE_RIGHTS[] = {1, 4, 0x10000, 0x20000, 0x40000, 0x80000};
  const struct {
    const char* user;
    bool granted;
  } cases[] = {{"operator", true}, {"guest", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    devicesim::Faults f;
    f.scriptedReplies[CMD_VERSION] = {text("00000381")};
    startRecorder(2, f);
    login(c.user, c.user);
    ASSERT_FALSE(has(XWE_TargetFailed));
    for (uint16_t n = 1; n <= 2; ++n) {
      SCOPED_TRACE(n);
      const lby::LobbyDeviceEntry* d = camera(n);
      ASSERT_NE(d, nullptr);
      // A right counts as held only if it is set both in the camera's rights and in its mask.
      const uint32_t held = kyvoRights(*d) & kyvoRightsMask(*d);
      for (uint32_t right : PANE_RIGHTS) EXPECT_EQ((held & right) == right, c.granted) << std::hex << right;
    }
    stop(wf_);
    wf_ = nullptr;
    lby::destroyLobby(lobby_);
    lobby_ = nullptr;
    events_.clear();
    record_ = lby::RemoteHostRecord();
  }
}

// A user whom the recorder grants export without playback on camera 1 and playback without
// export on camera 2: the site holds right 16 without 4 and 4 without 16, and the recorder refuses
// that user a device export of camera 2 but not of camera 1.
TEST_F(KyvoLoginTest, PerCameraWordsGiveTheExportAndPlaybackRightsApart) {
  devicesim::UserAccount clerk{"clerk", "clerk", 1};
  // Bit 21 maps to 16 and bit 17 to 12, which contains 4. Camera 1 thus gets export without
  // playback, and camera 2 playback without export.
  clerk.cameraRights = {{1, 1u << 16 | 1u << 21}, {2, 1u << 16 | 1u << 17}};
  startRecorder(2, {}, &clerk);
  login("clerk", "clerk");
  ASSERT_FALSE(has(XWE_TargetFailed));
  const struct {
    uint16_t camera;
    bool exportRight, playbackRight;
  } cases[] = {{1, true, false}, {2, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera);
    const lby::LobbyDeviceEntry* d = camera(c.camera);
    ASSERT_NE(d, nullptr);
    const uint32_t held = kyvoRights(*d) & kyvoRightsMask(*d);
    EXPECT_EQ((held & 16) != 0, c.exportRight);
    EXPECT_EQ((held & 4) != 0, c.playbackRight);

    xcmplus::XcmClient client(sim_->url(recorder_, "clerk", "clerk", false).c_str(), 0, 1);
    // This Recorder is the test helper that collects the client's replies, not the simulated
    // recorder.
    Recorder reply;
    xcmplus::XcmOutputStream span;
    span.writeU32(4000).writeU32(5000).writeU32(1).writeU32(0).writeU8(0);
    // Asks the recorder directly, past the login, so that the right worked out for the site is
    // compared with what the recorder really enforces.
    client.sendRequest(0, 0x0af40c31, 0, c.camera, span, &Recorder::callback, &reply);
    ASSERT_TRUE(reply.waitFor(1));
    // Compares two booleans: access must be denied exactly when the export right is missing. Any
    // other result code passes for camera 1.
    EXPECT_EQ(reply.calls()[0].header.errorCode == xcmplus::protocol::ERROR_ACCESS_DENIED, !c.exportRight);
  }
}

TEST(MapRecorderRights, BitsAndRanks) {
  const struct {
    uint32_t rights, rank, expected;
  } cases[] = {
      {0, 0, 0},
      {1u << 16, 2, 3},
      {1u << 17, 1, 12},
      {1u << 21, 2, 16},
      {1u << 27, 2, 0x30000},
      {1u << 27, 3, 0x30000 | 0x100000 | 0x40000},
      {1u << 16, 3, 3 | 0x100000},
      {0xffffffff, 3, 0x30000 | 12 | 3 | 16 | 0x100000 | 0x40000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xcmutils::mapRecorderRights(c.rights, c.rank), c.expected) << c.rights << " " << c.rank;
  }
}

// What a login leaves in the site of each camera, for comparing two logins.
std::vector<std::string> siteSummary(lby::Lobby* lobby) {
  std::vector<std::string> out;
  out.push_back("site rights " + std::to_string(lobby->getSiteRights()));
  for (int i = 0; i < lobby->getDeviceCount(); ++i) {
    const lby::LobbyDeviceEntry& d = lobby->getDevice(i);
    uint64_t high, low;
    kyvoCameraId(d, high, low);
    char line[256];
    std::snprintf(line, sizeof line, "%s camera %u id %llx:%llx rights %x mask %x flags %x value %x group %u mac %02x",
                  narrow(d.name).c_str(), kyvoCameraNumber(d), static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low), kyvoRights(d), kyvoRightsMask(d), kyvoFlags(d),
                  kyvoDetailValue(d), d.groupId, d.mac[5]);
    // The id's raw bytes are hashed to make them printable. std::hash need only agree within one
    // run of the program, which is enough as both summaries come from the same test.
    std::string key(reinterpret_cast<const char*>(d.deviceId.bytes), sizeof d.deviceId.bytes);
    out.push_back(line + (" key " + std::to_string(std::hash<std::string>{}(key))));
  }
  return out;
}

// A recorder may answer the login's requests in any order: the MAC, which keys the cameras, after
// the camera list; the list after the identities, details and rights of its cameras. The site is
// the one that answers in order give.
TEST_F(KyvoLoginTest, AnswersOutOfOrderFillTheSiteAsAnswersInOrder) {
  constexpr uint32_t CMD_MAC = 0x00bc0c30;
  const struct {
    const char* name;
    std::map<uint32_t, uint32_t> delays;
  } cases[] = {
      {"in order", {}},
      {"the MAC last", {{CMD_MAC, 300}}},
      {"the camera list last", {{CMD_CAMERAS, 300}}},
      {"the MAC and the list last", {{CMD_MAC, 400}, {CMD_CAMERAS, 300}}},
  };
  std::vector<std::string> inOrder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devicesim::Faults f;
    f.scriptedReplies[CMD_VERSION] = {text("00000381")};
    f.commandDelays = c.delays;
    startRecorder(4, f);
    events_.clear();
    record_ = lby::RemoteHostRecord{};
    login("service", "service");
    EXPECT_FALSE(has(XWE_TargetFailed));
    const std::vector<std::string> site = siteSummary(lobby_);
    // One line for the site rights and four for the cameras.
    EXPECT_EQ(site.size(), 5u);
    // The first case supplies the reference, so "in order" has to stay at the head of the table.
    // The summary is never empty, so later cases always take the other branch.
    if (inOrder.empty()) {
      inOrder = site;
      EXPECT_NE(camera(1), nullptr);
    } else {
      EXPECT_EQ(site, inOrder);
    }
    stop(wf_);
    wf_ = nullptr;
    lby::destroyLobby(lobby_);
    lobby_ = nullptr;
    sim_.reset();
  }
}

}  // namespace
