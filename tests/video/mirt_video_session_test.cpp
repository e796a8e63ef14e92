#include <gtest/gtest.h>

#include <cmath>

#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/counter.h"
#include "video/decode/decoded_video_frame.h"
#include "video/decode/decoder.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/feed/base_xcm_video_feed_controller.h"
#include "video/session/mirt_video_session.h"
#include "video/session/playback_controller.h"
#include "video/session/video_connection_state.h"
#include "session_test_site.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

using namespace video;

namespace {

// Device positions and picture times both count from 2000-01-01; the tests read the system's
// clock in seconds since 1970.
constexpr uint64_t UNIX_TO_2000 = 946684800;

uint64_t deviceTicks(uint64_t unixSeconds) { return (unixSeconds - UNIX_TO_2000) * 90000; }
double frameUnixSeconds(const DecodedVideoFrame& f) { return f.time90k / 90000.0 + UNIX_TO_2000; }

struct EventLog {
  std::vector<uint32_t> kinds;
  std::vector<VideoStatusEvent> events;
  static void callback(void* context, IVideoSession*, const VideoStatusEvent& e, StatusListenerEntry*) {
    auto* self = static_cast<EventLog*>(context);
    self->kinds.push_back(e.kind);
    self->events.push_back(e);
  }
  bool has(uint32_t kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }
};

class SessionTest : public SessionTestSite {
 protected:
  void TearDown() override {
    if (session_) {
      session_->stop();
      session_->removeListener(nullptr, &log_);
      MirtVideoSession::destroy(session_);
    }
    if (decoders_) destroyDecoderManager(decoders_);
    SessionTestSite::TearDown();
  }

  void startCamera(const devicesim::Faults& faults = {}) {
    startSimulator(faults);
    camera_ = addCamera();
    manager_->addDevice(camera_);
    ASSERT_TRUE(pumpUntil([&] { return camera_->getState() == DS_Ready; }));
    decoders_ = createDecoderManager(utils::defaultHeap(), dev_.device, true, nullptr);
    services_.heap = utils::defaultHeap();
    services_.device = dev_.device;
    services_.texturePool = dev_.pool;
    services_.decoderManager = decoders_;
    services_.deviceManager = manager_;
  }

  void makeSession(const StreamMode& mode) {
    setting_.camera = camera_;
    session_ = MirtVideoSession::create(services_, setting_, mode);
    ASSERT_NE(session_, nullptr);
    ASSERT_TRUE(session_->addListener(&EventLog::callback, &log_));
    session_->setStreamSetting(&setting_);
  }

  // The main loop's part: tasks, then the session's frame update, until the predicate holds.
  bool runUntil(const std::function<bool()>& done, int passes = 4000) {
    for (int i = 0; i < passes; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      session_->update(nullptr, sys::performanceCounter());
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
  const DecodedVideoFrame* frameWhere(const std::function<bool(const DecodedVideoFrame&)>& pred) {
    const DecodedVideoFrame* shown = nullptr;
    runUntil([&] {
      const DecodedVideoFrame* f = session_->getCurrentFrame();
      if (f && f->width == 320 && pred(*f)) shown = f;
      return shown != nullptr;
    });
    return shown;
  }

  DecoderManager* decoders_ = nullptr;
  Device* camera_ = nullptr;
  VideoManagerServices services_;
  StreamSetting setting_;
  MirtVideoSession* session_ = nullptr;
  EventLog log_;
};

const StreamMode MODE_2{StreamMode::Mode_2, 1.0f, 0};

TEST_F(SessionTest, LiveConnectBringsFramesToTheScheduler) {
  startCamera();
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
  EXPECT_EQ(session_->path(), 1u);
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  const DecodedVideoFrame* f = frameWhere([](const DecodedVideoFrame&) { return true; });
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->height, 180);
  EXPECT_NEAR(frameUnixSeconds(*f), static_cast<double>(now), 5.0);
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  EXPECT_TRUE(log_.has(VideoStatusEvent::Kind_Connecting));
  EXPECT_TRUE(session_->isFlagSet());
  EXPECT_NE(session_->getSessionId(), 0u);
  DecodedVideoFrame info;
  EXPECT_TRUE(session_->getFrameInfo(&info));
  FeedStatistics stats;
  ASSERT_TRUE(session_->getFeedStatistics(&stats));
  EXPECT_GT(stats.packets, 0u);
  EXPECT_GT(stats.bytes, stats.packets * 12);
}

TEST_F(SessionTest, ReplayFromAPositionShowsThatTimeAndFollowsTheSpeed) {
  startCamera();
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(1, MODE_2));
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  const uint64_t target = static_cast<uint64_t>(std::time(nullptr)) - 600;
  IPlaybackController* playback = session_->getPlaybackController();
  ASSERT_NE(playback, nullptr);
  playback->seek(deviceTicks(target), nullptr);
  const DecodedVideoFrame* f = frameWhere([&](const DecodedVideoFrame& fr) {
    const double t = frameUnixSeconds(fr);
    return t >= target && t < target + 3.0;
  });
  ASSERT_NE(f, nullptr);

  // Twice the speed: the shown time goes forward, and the device's speed report comes back.
  playback->setSpeed(200);
  double last = frameUnixSeconds(*f);
  ASSERT_NE(frameWhere([&](const DecodedVideoFrame& fr) { return frameUnixSeconds(fr) > last + 2.0; }), nullptr);
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Speed); }));
  // Reverse: it goes back.
  playback->setSpeed(-100);
  last = frameUnixSeconds(*session_->getCurrentFrame());
  ASSERT_NE(frameWhere([&](const DecodedVideoFrame& fr) { return frameUnixSeconds(fr) < last - 1.0; }), nullptr);
  EXPECT_EQ(playback->getSpeed(), -100);
}

TEST_F(SessionTest, ADroppedConnectionReconnectsAndVideoResumes) {
  startCamera();
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
  const DecodedVideoFrame* before = frameWhere([](const DecodedVideoFrame&) { return true; });
  ASSERT_NE(before, nullptr);
  const uint64_t connects = sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT);
  sim_->dropConnections(0);
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_ConnectionLost); }));
  const double dropped = static_cast<double>(std::time(nullptr));
  ASSERT_NE(frameWhere([&](const DecodedVideoFrame& fr) { return frameUnixSeconds(fr) > dropped + 1.0; }), nullptr);
  EXPECT_GT(sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT), connects);
  EXPECT_EQ(session_->getState(nullptr), 0u);
}

// A camera that keeps its connection but stops sending RTP: the silent live feed is noticed (event 8),
// the session reconnects, and once the camera sends again its pictures come back.
TEST_F(SessionTest, ASilentLiveStreamIsNoticedAndReconnects) {
  startCamera();
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
  ASSERT_NE(frameWhere([](const DecodedVideoFrame&) { return true; }), nullptr);
  const uint64_t connects = sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT);
  devicesim::Faults silence;
  silence.rtpLoss = 1.0;
  sim_->setFaults(silence);
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_ConnectFailed); }));
  EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_ConnectionLost));
  sim_->setFaults(devicesim::Faults{});
  ASSERT_TRUE(runUntil([&] { return sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT) > connects; }));
  const double resumed = static_cast<double>(std::time(nullptr));
  ASSERT_NE(frameWhere([&](const DecodedVideoFrame& fr) { return frameUnixSeconds(fr) > resumed; }), nullptr);
  EXPECT_EQ(session_->getState(nullptr), 0u);
}

// A stream the user stopped stays stopped when its idle connection drops, also after an earlier
// reconnect has saved a live record.
TEST_F(SessionTest, AStoppedStreamStaysStoppedWhenItsConnectionDrops) {
  startCamera();
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  session_->restartTimer();
  log_ = EventLog{};
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  ASSERT_TRUE(session_->changeStreamSetting(2, MODE_2));
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_StreamLeft); }));
  const uint64_t connects = sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT);
  log_ = EventLog{};
  sim_->dropConnections(0);
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_ConnectionLost); }));
  // The reconnect would come 5 s after the event; wait a little longer than that.
  runUntil([] { return false; }, 1300);
  EXPECT_EQ(sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT), connects);
  EXPECT_EQ(session_->getState(nullptr), 2u);
  EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_Connecting));
}

TEST_F(SessionTest, ConnectErrorsBecomeTheirEventsAndOnlySomeReconnect) {
  const struct {
    uint32_t error;
    uint32_t event;
    bool reconnects;
  } cases[] = {{112, VideoStatusEvent::Kind_Busy, true}, {160, VideoStatusEvent::Kind_LoginRefused, false}};
  startCamera();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    devicesim::Faults faults;
    faults.errorCommands[xcmplus::protocol::CMD_VIDEO_CONNECT] = c.error;
    sim_->setFaults(faults);
    log_ = EventLog{};
    makeSession(MODE_2);
    ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
    ASSERT_TRUE(runUntil([&] { return log_.has(c.event); }));
    const uint64_t connects = sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT);
    // The reconnect comes 5 s after the event; wait a little longer than that.
    runUntil([] { return false; }, 1300);
    EXPECT_EQ(sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT) > connects, c.reconnects);
    session_->stop();
    session_->removeListener(nullptr, &log_);
    MirtVideoSession::destroy(session_);
    session_ = nullptr;
  }
}

TEST_F(SessionTest, DeniedRightStopsTheStream) {
  startCamera();
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  camera_->setPermissions(~4u, ~4u);
  log_ = EventLog{};
  EXPECT_FALSE(session_->changeStreamSetting(1, MODE_2));
  ASSERT_TRUE(runUntil([&] { return log_.kinds.size() >= 2; }));
  EXPECT_EQ(log_.kinds, (std::vector<uint32_t>{VideoStatusEvent::Kind_StreamLeft, VideoStatusEvent::Kind_AccessDenied}));
  EXPECT_EQ(session_->getState(nullptr), 2u);
}

// A transcoded stream asked for at full size is a caller's fault: the assertion names it as the
// session's own text, and its source by the path below the library's src/.
TEST_F(SessionTest, ATranscodedStreamAtFullSizeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  startCamera();
  makeSession(MODE_2);
  EXPECT_DEATH(session_->changeStreamSetting(0, StreamMode{StreamMode::Mode_8000, 1.0f, 0}),
               "Condition \"newSetting.tweakParam < 1\" failed!\n\n\nFile: \tvideo/session/mirt_video_session\\.cpp:");
}

// The saved record, byte for byte, of a session that has not connected.
TEST_F(SessionTest, SavedStateHasItsFixedLayout) {
  startCamera();
  makeSession(StreamMode{StreamMode::Mode_4, 0.25f, 2});
  session_->getPlaybackController()->seek(0x1122334455ull, nullptr);
  session_->getPlaybackController()->setSpeed(-100);
  session_->setStreamFlag(5);
  IVideoConnectionState* state = createVideoConnectionState(utils::defaultHeap());
  session_->saveState(*state);
  io::BufferRWStream reader(static_cast<const void*>(state->stream().data()), state->stream().size());
  io::TaggedUnarchiver unarchiver(&reader);
  uint8_t record[1500] = {};
  uint64_t size = 0;
  ASSERT_TRUE(unarchiver.readData(io::fourCC("sess"), record, sizeof record, &size));
  ASSERT_EQ(size, 1440u);
  const uint8_t head[36] = {0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0,        // position
                            2, 0, 0, 0,                                    // state
                            0x9c, 0xff, 0xff, 0xff,                        // speed -100
                            1, 5, 0, 0,                                    // valid, flag byte
                            4, 0, 0, 0, 0x00, 0x00, 0x80, 0x3e, 2, 0, 0, 0, // mode 4, 0.25, flags 2
                            1, 0, 0, 0};                                   // the local account only
  EXPECT_EQ(std::vector<uint8_t>(record, record + 36), std::vector<uint8_t>(head, head + 36));
  // The local account: no type, state unknown, no texts; the other four are zero.
  std::vector<uint8_t> accounts(1404, 0);
  accounts[4] = accounts[5] = accounts[6] = accounts[7] = 0xff;
  EXPECT_EQ(std::vector<uint8_t>(record + 36, record + 1440), accounts);
  destroyVideoConnectionState(state);
}

TEST_F(SessionTest, SaveThenRestoreOnAFreshSessionReproducesTheState) {
  startCamera();
  makeSession(MODE_2);
  const StreamMode mode{StreamMode::Mode_2, 0.5f, 0};
  ASSERT_TRUE(session_->changeStreamSetting(1, mode));
  // One start time for the whole test: the clock may pass a second while it runs.
  const uint64_t start = deviceTicks(std::time(nullptr) - 900);
  session_->getPlaybackController()->startPlayback(start, 200);
  session_->setStreamFlag(3);
  IVideoConnectionState* saved = createVideoConnectionState(utils::defaultHeap());
  session_->saveState(*saved);
  const std::vector<uint8_t> original(saved->stream().data(), saved->stream().data() + saved->stream().size());
  session_->stop();
  session_->removeListener(nullptr, &log_);
  MirtVideoSession::destroy(session_);

  makeSession(StreamMode{StreamMode::Mode_2, 1.0f, 0});
  ASSERT_TRUE(session_->restoreState(*saved, true));
  StreamMode restored;
  EXPECT_EQ(session_->getState(&restored), 1u);
  EXPECT_EQ(restored.mode, mode.mode);
  EXPECT_FLOAT_EQ(restored.tweakParam, 0.5f);
  EXPECT_EQ(session_->getPlaybackController()->getSpeed(), 200);
  EXPECT_EQ(session_->getPlaybackController()->getPosition(), start);
  IVideoConnectionState* again = createVideoConnectionState(utils::defaultHeap());
  session_->saveState(*again);
  EXPECT_EQ(std::vector<uint8_t>(again->stream().data(), again->stream().data() + again->stream().size()), original);
  // No record, or one marked invalid, changes nothing.
  IVideoConnectionState* empty = createVideoConnectionState(utils::defaultHeap());
  EXPECT_FALSE(session_->restoreState(*empty, true));
  destroyVideoConnectionState(empty);
  destroyVideoConnectionState(again);
  destroyVideoConnectionState(saved);
}

// A device that floods the session with status cannot exhaust the main task queue: events past
// the bound are dropped and counted.
TEST_F(SessionTest, FloodedStatusEventsAreDroppedAndCounted) {
  startCamera();
  makeSession(MODE_2);
  for (int i = 0; i < 5000; ++i) session_->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Speed));
  EXPECT_EQ(session_->droppedEvents(), 5000u - MirtVideoSession::MAX_QUEUED_EVENTS);
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(log_.kinds.size(), MirtVideoSession::MAX_QUEUED_EVENTS);
  // Once run, events flow again.
  session_->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Speed));
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(log_.kinds.size(), MirtVideoSession::MAX_QUEUED_EVENTS + 1);
}

TEST_F(SessionTest, ListenersRemovedDuringADispatchGoAfterIt) {
  startCamera();
  makeSession(MODE_2);
  struct SelfRemover {
    int calls = 0;
    static void callback(void* context, IVideoSession* session, const VideoStatusEvent&, StatusListenerEntry*) {
      auto* self = static_cast<SelfRemover*>(context);
      ++self->calls;
      session->removeListener(nullptr, self);
    }
  } remover;
  EventLog after;
  ASSERT_TRUE(session_->addListener(&SelfRemover::callback, &remover));
  ASSERT_TRUE(session_->addListener(&EventLog::callback, &after));
  session_->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Speed));
  session_->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_Speed));
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_EQ(remover.calls, 1);
  EXPECT_EQ(after.kinds.size(), 2u);
  // 64 at most; a known context is refreshed instead of added.
  int contexts[64];
  uint32_t added = 2;   // log_ and after
  for (int& c : contexts) added += session_->addListener(&EventLog::callback, &c) ? 1 : 0;
  EXPECT_EQ(added, IVideoSession::MAX_STATUS_LISTENERS);
  EXPECT_TRUE(session_->addListener(&EventLog::callback, &after));
  session_->removeListener(nullptr, &after);
  for (int& c : contexts) session_->removeListener(nullptr, &c);
}

}  // namespace

namespace {

// The adapter holds 128 reply slots: the 129th request with a callback is not sent; a new client
// takes none of the old one's.
TEST_F(SessionTest, TheAdapterSendsNoRequestWithoutAFreeReplySlot) {
  constexpr uint32_t SILENT = 0x0b7f0831;
  devicesim::Faults faults;
  faults.silentCommands = {SILENT};
  startCamera(faults);
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  MIRTSessionXcmProtocol& adapter = session_->protocol();
  const xcmplus::MessageCallback ignore = [](void*, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {};
  // The session's own parts may hold a slot or two of their own.
  uint32_t sent = 0;
  while (sent <= MIRTSessionXcmProtocol::REPLY_SLOTS &&
         adapter.sendSessionRequest(60000, SILENT, xcmplus::XcmOutputStream(), ignore, this, sent) != 0) {
    ++sent;
  }
  EXPECT_GT(sent, MIRTSessionXcmProtocol::REPLY_SLOTS - 4);
  EXPECT_LE(sent, MIRTSessionXcmProtocol::REPLY_SLOTS);
  EXPECT_EQ(adapter.claimedSlots(this), sent);
  // Without a callback nothing is claimed.
  EXPECT_NE(adapter.sendSessionRequest(0, SILENT, xcmplus::XcmOutputStream(), nullptr, nullptr, 0), 0);
  adapter.unregisterCallback(nullptr, this);
  // The session's own slots come and go with their replies; ours are all released.
  EXPECT_EQ(adapter.claimedSlots(this), 0u);
  ASSERT_TRUE(runUntil([&] { return sim_->commandCount(0, SILENT) == sent + 1; }));
}

}  // namespace

namespace {

// A stream-mode request of the RTP feed is still out (the camera never answers its query) when a
// switch to JPEG replaces the feed: its time-out must not reach the destroyed feed.
TEST_F(SessionTest, AFeedReplacedWhileItsRequestIsOutHearsNothingOfIt) {
  struct DefaultTimeout {
    DefaultTimeout() { xcmplus::XcmClient::setDefaultTimeout(1500); }
    ~DefaultTimeout() { xcmplus::XcmClient::setDefaultTimeout(10000); }
  } timeout;
  devicesim::Faults faults;
  faults.silentCommands = {BaseXcmVideoFeedController::CMD_QUERY};
  startCamera(faults);
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
  ASSERT_TRUE(runUntil([&] {
    return log_.has(VideoStatusEvent::Kind_Connected) &&
           sim_->commandCount(0, BaseXcmVideoFeedController::CMD_QUERY) == 1;
  }));
  ASSERT_TRUE(session_->changeStreamSetting(0, StreamMode{StreamMode::Mode_Jpeg, 0.5f, 0}));
  ASSERT_TRUE(session_->feed()->acceptsMode(StreamMode::Mode_Jpeg));
  runUntil([] { return false; }, 600);   // 3 s: past the query's time-out
  EXPECT_EQ(session_->getState(nullptr), 0u);
}

// JPEG snapshots need no RTP connect: the state is live at once and the connected event follows.
TEST_F(SessionTest, AJpegStreamConnectsWithoutAnRtpConnect) {
  startCamera();
  const StreamMode jpeg{StreamMode::Mode_Jpeg, 0.5f, 0};
  makeSession(jpeg);
  ASSERT_TRUE(session_->changeStreamSetting(0, jpeg));
  EXPECT_EQ(session_->getState(nullptr), 0u);
  EXPECT_TRUE(session_->isFlagSet());
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_Connecting));
  EXPECT_EQ(sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT), 0u);
  ASSERT_NE(session_->feed(), nullptr);
  EXPECT_TRUE(session_->feed()->acceptsMode(StreamMode::Mode_Jpeg));
  EXPECT_FALSE(session_->feed()->acceptsMode(StreamMode::Mode_2));
}

// A replay sought past the present stops there and shows the bandwidth check's cover (event 16 with
// 0 and 0) with no report of the device to end it; a seek back to recorded video plays again and
// ends it (event 23), and another seek past the present brings the cover back.
TEST_F(SessionTest, ASeekBackFromThePresentEndsTheCoverOfTheReplaysEnd) {
  startCamera();
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(1, MODE_2));
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  IPlaybackController* playback = session_->getPlaybackController();
  const auto endCover = [&](size_t from) {
    for (size_t i = from; i < log_.events.size(); ++i) {
      const VideoStatusEvent& e = log_.events[i];
      if (e.kind == VideoStatusEvent::Kind_ReplayCondition && e.get<uint32_t>(0) == 0 && e.get<uint32_t>(4) == 0)
        return true;
    }
    return false;
  };
  // An all-clear that is not the decoder's own end of a shortage of frames (22, then 23).
  const auto cleared = [&](size_t from) {
    int flowing = 0;
    for (size_t i = from; i < log_.events.size(); ++i) {
      if (log_.events[i].kind == VideoStatusEvent::Kind_Flowing) ++flowing;
      if (log_.events[i].kind == VideoStatusEvent::Kind_Starving) --flowing;
    }
    return flowing > 0;
  };

  // A seek within the recording, before any end, ends nothing.
  uint64_t target = static_cast<uint64_t>(std::time(nullptr)) - 600;
  playback->seek(deviceTicks(target), nullptr);
  ASSERT_NE(frameWhere([&](const DecodedVideoFrame& f) { return frameUnixSeconds(f) >= target; }), nullptr);
  EXPECT_FALSE(cleared(0));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    size_t mark = log_.events.size();
    playback->seek(deviceTicks(static_cast<uint64_t>(std::time(nullptr)) + 3600), nullptr);
    ASSERT_TRUE(runUntil([&] { return endCover(mark); })) << "no end of the replay";
    EXPECT_FALSE(cleared(mark));

    mark = log_.events.size();
    target = static_cast<uint64_t>(std::time(nullptr)) - 300;
    playback->seek(deviceTicks(target), nullptr);
    ASSERT_NE(frameWhere([&](const DecodedVideoFrame& f) {
                const double t = frameUnixSeconds(f);
                return t >= target && t < target + 3.0;
              }),
              nullptr);
    EXPECT_TRUE(cleared(mark)) << "the cover of the end stays";
    EXPECT_FALSE(endCover(mark));
  }
  // Once ended, a further seek clears nothing more.
  const size_t mark = log_.events.size();
  playback->seek(deviceTicks(target - 60), nullptr);
  ASSERT_NE(frameWhere([&](const DecodedVideoFrame& f) { return frameUnixSeconds(f) < target - 30; }), nullptr);
  EXPECT_FALSE(cleared(mark));
}

// Playback reports come on the library's threads while the main thread changes the feed: the
// reports reach whichever feed is there on the main thread, never one being destroyed.
TEST_F(SessionTest, PlaybackReportsWhileTheFeedChangesReachTheFeedOnTheMainThread) {
  startCamera();
  makeSession(MODE_2);
  IPlaybackController* playback = session_->getPlaybackController();
  std::atomic<bool> done{false};
  std::atomic<int> round{0};
  // A burst of reports per round of the main loop, so the main queue takes them all.
  std::thread reporter([&] {
    for (int seen = -1; !done.load();) {
      if (round.load() == seen) {
        std::this_thread::yield();
        continue;
      }
      seen = round.load();
      for (int64_t i = 0; i < 20; ++i) {
        playback->notifyListeners(PlaybackEvent::Kind_Seek, (i + 1) * 90000, 0);
        playback->notifyListeners(PlaybackEvent::Kind_Speed, i % 2 ? 200 : -100, 0);
        playback->notifyListeners(PlaybackEvent::Kind_Ready, 42, 1);
      }
    }
  });
  const StreamMode jpeg{StreamMode::Mode_Jpeg, 1.0f, 0};
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(session_->changeStreamSetting(2, i % 2 ? MODE_2 : jpeg));
    sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
    ++round;
  }
  done = true;
  reporter.join();
  sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  EXPECT_TRUE(session_->feed()->acceptsMode(StreamMode::Mode_2));
  EXPECT_EQ(session_->droppedEvents(), 0u);
}

}  // namespace

namespace {

// Live, replay and live again asked for at once, before any connect is answered: the session
// ends in the last state asked for, connected, without a failure and without a reconnect.
TEST_F(SessionTest, SwitchesBeforeTheConnectIsAnsweredEndInTheLastStateAsked) {
  devicesim::Faults slow;
  slow.replyDelayMs = 150;
  startCamera(slow);
  for (const std::vector<uint32_t>& states : {std::vector<uint32_t>{0, 1, 0}, std::vector<uint32_t>{1, 2, 1}}) {
    SCOPED_TRACE(testing::PrintToString(states));
    log_ = EventLog{};
    makeSession(MODE_2);
    for (uint32_t s : states) session_->changeStreamSetting(s, MODE_2);
    const uint32_t last = states.back();
    ASSERT_TRUE(runUntil([&] {
      for (const VideoStatusEvent& e : log_.events) {
        if (e.kind == VideoStatusEvent::Kind_Connected && e.get<uint32_t>(0) == last) return true;
      }
      return false;
    }));
    const uint64_t connects = sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT);
    runUntil([] { return false; }, 1300);   // past a reconnect's 5 s
    EXPECT_EQ(session_->getState(nullptr), last);
    EXPECT_EQ(sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT), connects);
    EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_ConnectFailed));
    EXPECT_FALSE(log_.has(VideoStatusEvent::Kind_ConnectionLost));
    EXPECT_NE(session_->getCurrentFrame(), nullptr);
    session_->stop();
    session_->removeListener(nullptr, &log_);
    MirtVideoSession::destroy(session_);
    session_ = nullptr;
  }
}

}  // namespace

namespace {

// The owner closes the session from its listener when the stream ends or the login is refused.
TEST_F(SessionTest, AListenerMayDestroyTheSessionWhenItsStreamEndsOrItsLoginIsRefused) {
  startCamera();
  struct Closer {
    MirtVideoSession** session;
    uint32_t kind;
    int calls = 0;
    static void callback(void* context, IVideoSession*, const VideoStatusEvent& e, StatusListenerEntry*) {
      auto* self = static_cast<Closer*>(context);
      if (e.kind != self->kind || !*self->session) return;
      ++self->calls;
      (*self->session)->stop();
      MirtVideoSession::destroy(*self->session);
      *self->session = nullptr;
    }
  };
  for (uint32_t kind : {VideoStatusEvent::Kind_ConnectionLost, VideoStatusEvent::Kind_LoginRefused}) {
    SCOPED_TRACE(kind);
    devicesim::Faults faults;
    if (kind == VideoStatusEvent::Kind_LoginRefused) faults.errorCommands[xcmplus::protocol::CMD_VIDEO_CONNECT] = 160;
    sim_->setFaults(faults);
    log_ = EventLog{};
    makeSession(MODE_2);
    Closer closer{&session_, kind};
    ASSERT_TRUE(session_->addListener(&Closer::callback, &closer));
    ASSERT_TRUE(session_->changeStreamSetting(0, MODE_2));
    if (kind == VideoStatusEvent::Kind_ConnectionLost) {
      ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
      sim_->dropConnections(0);
    }
    for (int i = 0; i < 2000 && session_; ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      if (session_) session_->update(nullptr, sys::performanceCounter());
      sys::sleepMs(5);
    }
    EXPECT_EQ(session_, nullptr);
    EXPECT_EQ(closer.calls, 1);
    for (int i = 0; i < 20; ++i) sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
  }
}

}  // namespace

namespace {

// Two seeks in a row show the second moment; a pause holds the picture there, and a resume goes
// on from it.
TEST_F(SessionTest, TheLastOfTwoSeeksIsShownAndAPauseHoldsItUntilTheResume) {
  startCamera();
  makeSession(MODE_2);
  ASSERT_TRUE(session_->changeStreamSetting(1, MODE_2));
  ASSERT_TRUE(runUntil([&] { return log_.has(VideoStatusEvent::Kind_Connected); }));
  IPlaybackController* playback = session_->getPlaybackController();
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  const auto near = [](const DecodedVideoFrame& f, uint64_t t) { return std::fabs(frameUnixSeconds(f) - double(t)) < 3; };
  const uint64_t first = now - 1200, second = now - 300;
  playback->seek(deviceTicks(first), nullptr);
  playback->seek(deviceTicks(second), nullptr);
  ASSERT_NE(frameWhere([&](const DecodedVideoFrame& f) { return near(f, second); }), nullptr);
  playback->setSpeed(0);
  runUntil([] { return false; }, 100);
  const double paused = frameUnixSeconds(*session_->getCurrentFrame());
  runUntil([] { return false; }, 300);
  EXPECT_NEAR(frameUnixSeconds(*session_->getCurrentFrame()), paused, 0.2);
  EXPECT_NEAR(paused, double(second), 4.0);
  playback->setSpeed(100);
  ASSERT_NE(frameWhere([&](const DecodedVideoFrame& f) { return frameUnixSeconds(f) > paused + 1.0; }), nullptr);
  EXPECT_LT(frameUnixSeconds(*session_->getCurrentFrame()), paused + 10.0);
}

}  // namespace

namespace {

// A session closed before the device answered its connect leaves no stream on the device, and
// the next session of the camera connects.
TEST_F(SessionTest, ASessionClosedBeforeItsConnectIsAnsweredLeavesNoStream) {
  devicesim::Faults slow;
  slow.replyDelayMs = 150;
  startCamera(slow);
  for (uint32_t state : {0u, 1u}) {
    SCOPED_TRACE(state);
    const uint64_t connects = sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT);
    for (int round = 0; round < 5; ++round) {
      log_ = EventLog{};
      makeSession(MODE_2);
      ASSERT_TRUE(session_->changeStreamSetting(state, MODE_2));
      for (int i = 0; i < round; ++i) {
        sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
        session_->update(nullptr, sys::performanceCounter());
        sys::sleepMs(10);
      }
      session_->stop();
      session_->removeListener(nullptr, &log_);
      MirtVideoSession::destroy(session_);
      session_ = nullptr;
      bool gone = false;
      for (int i = 0; i < 400 && !gone; ++i) {
        sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
        gone = sim_->videoSessions(0).empty();
        if (!gone) sys::sleepMs(5);
      }
      // The late answer comes after the check: let it arrive.
      for (int i = 0; i < 60; ++i) {
        sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
        sys::sleepMs(5);
      }
      EXPECT_TRUE(sim_->videoSessions(0).empty());
    }
    EXPECT_GT(sim_->commandCount(0, xcmplus::protocol::CMD_VIDEO_CONNECT), connects);
    makeSession(MODE_2);
    ASSERT_TRUE(session_->changeStreamSetting(state, MODE_2));
    ASSERT_TRUE(runUntil([&] { return session_->getCurrentFrame() != nullptr; }));
    EXPECT_EQ(sim_->videoSessions(0).size(), 1u);
    session_->stop();
    session_->removeListener(nullptr, &log_);
    MirtVideoSession::destroy(session_);
    session_ = nullptr;
    for (int i = 0; i < 400 && !sim_->videoSessions(0).empty(); ++i) {
      sys::processTasks(queue_, sys::UNLIMITED_BUDGET);
      sys::sleepMs(5);
    }
  }
}

}  // namespace
