/*
 * Runs a MirtVideoSession against a simulated camera while fake devices play the camera and its
 * recorder. The tests check when the recorder's feature counts as supported, how many tracks reach
 * the device and that live and replay share one connection. Nothing advances by itself: runUntil
 * processes the task queue and updates the session until the simulator shows the expected state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fake_session_device.h"
#include "foundation/platform/counter.h"
#include "session_test_site.h"
#include "video/session/mirt_video_session.h"
#include "video/session/video_status_event.h"
#include "video/rtp/rtp_video_client.h"
#include "video/video_manager/track_layout.h"

using namespace video;

namespace {

// The bit tested in the recorder's capabilities; without it no firmware is new enough.
constexpr uint32_t RECORDER_FEATURE = 128;

// A camera reached through its recorder, both stand-ins for devices; the recorder's address is
// devicesim's camera, which keeps what the session's tracks command set.
class SessionTracksTest : public SessionTestSite {
 protected:
  // The session must go first, because the base class then destroys the device manager and takes
  // away the main task queue.
  void TearDown() override {
    destroySession();
    SessionTestSite::TearDown();
  }
  // Before the test's devices go.
  void destroySession() {
    // Makes a second call harmless: tests destroy the session themselves while their local fake
    // devices still exist, and TearDown calls this again.
    if (!session_) return;
    session_->stop();
    session_->removeListener(nullptr, this);
    MirtVideoSession::destroy(session_);
    session_ = nullptr;
  }

  // The camera is kept by address, so it must outlive the session. The listener is added before
  // changeStreamSetting starts the stream in state 0, live, so that the connected event cannot be
  // missed. Note that connected_ is not reset here: a second session in the same test would find
  // it already true.
  void makeSession(FakeSessionDevice& camera) {
    services_.heap = utils::defaultHeap();
    services_.device = dev_.device;
    services_.texturePool = dev_.pool;
    setting_.camera = &camera;
    const StreamMode mode{StreamMode::Mode_2, 1.0f, 0};
    session_ = MirtVideoSession::create(services_, setting_, mode);
    ASSERT_NE(session_, nullptr);
    session_->addListener(
        [](void* context, IVideoSession*, const VideoStatusEvent& e, StatusListenerEntry*) {
          if (e.kind == VideoStatusEvent::Kind_Connected) static_cast<SessionTracksTest*>(context)->connected_ = true;
        },
        this);
    session_->setStreamSetting(&setting_);
    session_->changeStreamSetting(0, mode);
  }
  // Gives up after 4000 rounds of 5 ms, at least 20 seconds. The condition is checked before the
  // sleep, so a state already reached costs no wait.
  bool runUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      session_->update(nullptr, sys::performanceCounter());
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  // Reads the newest session. Without a session it gives 0, which no test row expects, so polling
  // simply goes on.
  uint32_t deviceTrackCount() const {
    const std::vector<devicesim::VideoSessionInfo> sessions = sim_->videoSessions(0);
    return sessions.empty() ? 0 : sessions.back().trackCount;
  }

  VideoManagerServices services_;
  StreamSetting setting_;
  MirtVideoSession* session_ = nullptr;
  bool connected_ = false;
};

// The recorder's firmware decides, with a lower bound for cameras it manages itself.
TEST_F(SessionTracksTest, RecorderFeatureFollowsTheFirmwareThresholds) {
  startSimulator();
  // The management type chooses the bound: 0x061DFFFF is above the managed bound of 0x033C0000 but
  // still fails for type 0. The last two rows use firmware above both bounds, so only the missing
  // bit or the missing details can make them fail.
  const struct {
    const char* name;
    uint32_t capabilities;
    bool detailsKnown;
    uint32_t managementType;
    uint32_t firmware;
    bool supported;
  } cases[] = {
      {"managed, at its bound", RECORDER_FEATURE, true, DeviceManagementInfo::MST_Kyvo, 0x033C0000, true},
      {"managed, below", RECORDER_FEATURE, true, DeviceManagementInfo::MST_Kyvo, 0x033BFFFF, false},
      {"other, at its bound", RECORDER_FEATURE, true, 0, 0x061E0000, true},
      {"other, below", RECORDER_FEATURE, true, 0, 0x061DFFFF, false},
      {"no feature bit", 0, true, DeviceManagementInfo::MST_Kyvo, 0x07000000, false},
      {"details not gathered", RECORDER_FEATURE, false, DeviceManagementInfo::MST_Kyvo, 0x07000000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSessionDevice recorder(c.capabilities, sim_->url(0, "live", "live", false));
    recorder.detailsKnown_ = c.detailsKnown;
    recorder.firmware_ = c.firmware;
    FakeSessionDevice camera;
    camera.route_ = 2;
    camera.manager_ = &recorder;
    camera.management_.type = c.managementType;
    camera.management_.manager = &recorder;
    camera.management_.cameraNumber = 1;
    makeSession(camera);
    EXPECT_EQ(session_->recorderSupportsFeature(), c.supported);
    // The recorder and camera are locals of this loop round, so the session has to be gone before
    // they are.
    destroySession();
  }
}

// No tiles send the one full-picture track; more tiles than the protocol carries are cut to it.
TEST_F(SessionTracksTest, TrackCountsAtTheEdges) {
  startSimulator();
  FakeSessionDevice recorder(RECORDER_FEATURE, sim_->url(0, "live", "live", false));
  recorder.detailsKnown_ = true;
  recorder.firmware_ = 0x07000000;
  FakeSessionDevice camera;
  camera.route_ = 2;
  camera.manager_ = &recorder;
  camera.management_.type = DeviceManagementInfo::MST_Kyvo;
  camera.management_.manager = &recorder;
  camera.management_.cameraNumber = 1;
  makeSession(camera);
  ASSERT_TRUE(runUntil([&] { return connected_; }));
  std::vector<TrackTile> tiles(100, TrackTile{0, 0, 1, 1});
  const struct {
    uint32_t count;
    uint32_t onDevice;
  } cases[] = {{2, 2}, {0, 1}, {100, xcmplus::RtpVideoClient::MAX_TRACKS}, {3, 3}};
  // Each expected count differs from the one before it, so a poll cannot succeed on the previous
  // row's state. The device learns of new tracks some time after setTracks returns, hence the
  // wait.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    session_->setTracks(tiles.data(), c.count);
    EXPECT_TRUE(runUntil([&] { return deviceTrackCount() == c.onDevice; })) << deviceTrackCount();
  }
  destroySession();
}

// Switching between live and replay through the recorder keeps its connection: the device sees
// one session that changes between live and replay.
TEST_F(SessionTracksTest, LiveReplaySwitchesKeepTheRecordersConnection) {
  startSimulator();
  FakeSessionDevice recorder(RECORDER_FEATURE, sim_->url(0, "live", "live", false));
  FakeSessionDevice camera;
  camera.route_ = 2;
  camera.manager_ = &recorder;
  camera.management_.type = DeviceManagementInfo::MST_Kyvo;
  camera.management_.manager = &recorder;
  camera.management_.cameraNumber = 1;
  makeSession(camera);
  // The second condition makes front() below valid: the listener may hear of the connection before
  // the test has seen the simulator's session.
  ASSERT_TRUE(runUntil([&] { return connected_ && !sim_->videoSessions(0).empty(); }));
  const uint32_t id = sim_->videoSessions(0).front().session;
  const StreamMode mode{StreamMode::Mode_2, 1.0f, 0};
  // State 1 is replay and 0 is live. The session began live, so each of the three steps is a real
  // switch.
  for (uint32_t state : {1u, 0u, 1u}) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(session_->changeStreamSetting(state, mode));
    EXPECT_TRUE(runUntil([&] {
      const std::vector<devicesim::VideoSessionInfo> sessions = sim_->videoSessions(0);
      return sessions.size() == 1 && sessions[0].replay == (state == 1);
    }));
    const std::vector<devicesim::VideoSessionInfo> sessions = sim_->videoSessions(0);
    ASSERT_EQ(sessions.size(), 1u);
    // A count of one alone would also fit a dropped and reopened connection; the unchanged id
    // rules that out.
    EXPECT_EQ(sessions[0].session, id);
    EXPECT_EQ(session_->getState(nullptr), state);
  }
  destroySession();
}

}  // namespace
