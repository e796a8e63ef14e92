/*
 * Runs a video client against a simulated camera and checks how its session is opened, switched,
 * steered and closed. Three views are compared: the completions that a Recorder collects, the
 * events that the client reports through its callback, and the commands and session state that the
 * simulator has noted. The tests start the simulator, connect, act, and wait for one of these
 * views with a time limit, since answers arrive on other threads. Faults set in the simulator
 * delay or refuse answers to bring about the rarer orders of events.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../xcmplus/recorder.h"
#include "devicesim/simulator.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/thread.h"
#include "video/rtp/rtp_video_client.h"
#include "xcmplus/xcm_input_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xcmplus::RtpVideoClient;

constexpr uint32_t CMD_SWITCH = 0x09630831;
constexpr uint32_t CMD_HOLD = 0x0b640831;
constexpr uint32_t CMD_START = 0x0b6d0131;
constexpr uint32_t CMD_STREAM_FLAGS = 0xff140831;
constexpr uint32_t CMD_REPLAY_WINDOW = 0x0b560c31;
constexpr uint32_t CMD_TRACKS = 0x09a20c31;
constexpr uint32_t CMD_CONNECT_PARAMS = 0xff130c31;
constexpr uint32_t CMD_LIVE_CHECK = 0x0ba00030;
constexpr uint32_t CMD_SPEED = 0x09020431;
constexpr uint32_t CMD_POSITION = 0x09050c31;
constexpr uint32_t CMD_KEEPALIVE_A = 0xff000c30;
constexpr uint32_t CMD_KEEPALIVE_B = 0xffc20830;
constexpr uint32_t MSG_END_OF_RECORDING = 0x09030030;
constexpr uint32_t MSG_TIME = 0x09050c30;
constexpr uint32_t TIMEOUT_MS = 3000;
// The value -6 as it looks in the unsigned data of a Connected event, 0xfffffffa. It is the same
// number that connectSession returns in these tests when live is requested.
constexpr uint32_t STATE_REQUESTED = static_cast<uint32_t>(-6);

// Reads four payload bytes with the highest first: {0, 0, 0x07, 0xd0} gives 2000. The use of at()
// makes a payload that is too short throw, which fails the test instead of reading past the end.
uint32_t u32At(const Bytes& b, size_t at) {
  return uint32_t{b.at(at)} << 24 | uint32_t{b.at(at + 1)} << 16 | uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}

// The camera's clock: recording seconds count from 2000-01-01.
uint32_t now() { return static_cast<uint32_t>(std::time(nullptr) - 946684800); }

// Polls until the condition holds or 10 s pass.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    sys::sleepMs(10);
  }
  // One more look after the last sleep, so that a change during those final 10 ms still counts.
  return condition();
}

// The client's events with their data copied out.
class Events {
 public:
  struct Event {
    uint32_t code;
    std::vector<uint32_t> data;
  };
  // Runs on whichever thread the client reports from. What data points to depends on the code, so
  // it has to be read by the matching rule here; codes not listed, such as Event_Reset, are stored
  // without data.
  static void callback(void* context, uint32_t code, const void* data) {
    auto* self = static_cast<Events*>(context);
    Event e{code, {}};
    if (code == RtpVideoClient::Event_Connected) {
      // Three words: the mode (1 for replay, 0 for live), a state and the session id. They are
      // copied at once because the test looks at them after the callback has returned.
      const auto* v = static_cast<const uint32_t*>(data);
      e.data.assign(v, v + 3);
    } else if (code == RtpVideoClient::Event_HoldRequested || code == RtpVideoClient::Event_ConnectionLost ||
               code == RtpVideoClient::Event_Speed) {
      e.data.push_back(*static_cast<const uint32_t*>(data));
    } else if (code == RtpVideoClient::Event_SwitchAccepted || code == RtpVideoClient::Event_SwitchRefused) {
      // For these two codes the value is in the pointer itself and not behind it. Live is 0 and
      // arrives as a null pointer, so dereferencing it would crash.
      e.data.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    }
    std::lock_guard lock(self->mutex_);
    self->events_.push_back(e);
    self->changed_.notify_all();
  }
  // The first event with that code after the first `from` events (and with that data, when given).
  bool waitFor(uint32_t code, Event* out = nullptr, size_t from = 0, const std::vector<uint32_t>* data = nullptr) {
    // Events are not used up by a wait: the whole list is searched from `from`, and events that
    // came before the call count too. A test that expects a second event of one code must pass the
    // count taken before it.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (size_t i = from; i < events_.size(); ++i) {
        if (events_[i].code == code && (!data || events_[i].data == *data)) {
          if (out) *out = events_[i];
          return true;
        }
      }
      return false;
    });
  }
  // Returns a copy made under the lock, so that the caller can walk it while further events
  // arrive.
  std::vector<uint32_t> codes() {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> out;
    for (const Event& e : events_) out.push_back(e.code);
    return out;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Holds a simulator, a client connected to its first camera and the events of that client. The
// helpers hide the long parameter lists and the polling; the tests call start first, because both
// objects are null until then.
class RtpVideoClientSession : public ::testing::Test {
 protected:
  void start(const devicesim::SimulatorOptions& options = testOptions(1)) {
    // The new simulator replaces an old one, if there is one. Tests that call start in a loop
    // reset the client beforehand, so that no client is left talking to a simulator that is being
    // destroyed. The collected events are not cleared.
    sim_ = std::make_unique<devicesim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    client_ = std::make_unique<RtpVideoClient>(sim_->url(0, "live", "live", false).c_str(), 1);
    client_->setEventCallback(&Events::callback, &events_);
  }

  static xcmplus::RtpSessionParams replayParams(uint32_t mode = 1) {
    xcmplus::RtpSessionParams p{};
    p.line = 1;
    p.stream = 1;
    // Mode 1 asks for replay and mode 0 for live through the same connect parameters.
    p.mode = mode;
    return p;
  }
  void connectReplay(Recorder& done, uint32_t mode = 1) {
    client_->connectReplay(TIMEOUT_MS, 0x03000402, 704, 0, 0, replayParams(mode), 0, 4097, &Recorder::callback, &done);
  }
  void connectReplayAndWait() {
    Recorder done;
    connectReplay(done);
    // Waiting for the completion keeps the local Recorder alive until the client has called it.
    // The ASSERTs end this helper only, so a test continues after a failure here.
    ASSERT_TRUE(done.waitFor(1));
    ASSERT_EQ(done.calls()[0].header.errorCode, 0u);
    // The states met in these tests are 2 for a running session, 3 after a failed position reply,
    // and 0 after a disconnect or a refused switch.
    ASSERT_EQ(client_->getConnectionState(), 2u);
  }
  void connectLive(Recorder& done, uint8_t handshake) {
    // With handshake 1 the connect ends with a live check command, whose reply completes it; with
    // 0 the tests follow up with connectSession to start the session.
    client_->connectLive(TIMEOUT_MS, 0x01000402, 704, 0, 0, handshake, 1, 0, 4097, &Recorder::callback, &done);
  }

  // Requests of the command the device received, in order.
  std::vector<devicesim::ReceivedCommand> received(uint32_t command) const {
    std::vector<devicesim::ReceivedCommand> out;
    for (const auto& r : sim_->receivedCommands(0)) {
      if (r.command == command) out.push_back(r);
    }
    return out;
  }
  std::vector<uint32_t> receivedCommandWords() const {
    std::vector<uint32_t> out;
    for (const auto& r : sim_->receivedCommands(0)) out.push_back(r.command);
    return out;
  }
  // Waits for at least this many, so it cannot prove that there were no more. Tests that need an
  // exact number compare the size afterwards.
  bool waitReceived(uint32_t command, size_t count) {
    return eventually([&] { return received(command).size() >= count; });
  }
  // Finds the device's record of the client's current session. If there is none, the test is
  // marked as failed and an empty record is returned, so the caller can go on without a check.
  devicesim::VideoSessionInfo session() const {
    for (const auto& s : sim_->videoSessions(0)) {
      if (s.session == client_->getSessionId()) return s;
    }
    ADD_FAILURE() << "no session " << client_->getSessionId();
    return {};
  }

  // Members are destroyed in reverse order: first the client, then the simulator and last the
  // events. The client holds a pointer to events_ and may still report while it shuts down, so
  // this order has to stay.
  Events events_;
  std::unique_ptr<devicesim::Simulator> sim_;
  std::unique_ptr<RtpVideoClient> client_;
};

TEST_F(RtpVideoClientSession, ReplayConnectRunsTheHandshakeAndSendsWhatWasStored) {
  start();
  const uint32_t position = now() - 600;
  const uint8_t tracks[2][5] = {{1, 0, 0, 1, 1}, {2, 0, 0, 1, 2}};
  // These three calls come before the connect, when there is no session to send to. The client has
  // to store the values and send them as part of the handshake.
  client_->setStreamFlags(0x1001);
  client_->setTracks(tracks, 2);
  client_->requestPosition(position, 250, nullptr);
  connectReplayAndWait();

  Events::Event connected;
  ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_Connected, &connected));
  EXPECT_EQ(connected.data, (std::vector<uint32_t>{1, STATE_REQUESTED, client_->getSessionId()}));
  // The position is the last command of the expected order, so the earlier ones have been received
  // once it is there.
  ASSERT_TRUE(waitReceived(CMD_POSITION, 1));
  std::vector<uint32_t> handshake;
  for (uint32_t c : receivedCommandWords()) {
    // Keeps the handshake commands and leaves out the rest, such as keep-alive reads, whose timing
    // is not fixed. CMD_SWITCH is let through although it is not expected, so a switch sent by
    // mistake breaks the comparison below.
    if (c == CMD_CONNECT_PARAMS || c == CMD_START || c == CMD_STREAM_FLAGS || c == CMD_REPLAY_WINDOW ||
        c == CMD_TRACKS || c == CMD_POSITION || c == CMD_SWITCH)
      handshake.push_back(c);
  }
  EXPECT_EQ(handshake, (std::vector<uint32_t>{CMD_CONNECT_PARAMS, CMD_START, CMD_STREAM_FLAGS, CMD_REPLAY_WINDOW,
                                              CMD_TRACKS, CMD_POSITION}));
  const devicesim::VideoSessionInfo s = session();
  EXPECT_TRUE(s.replay);
  EXPECT_TRUE(s.started);
  EXPECT_EQ(s.paramsLine, 1);
  EXPECT_EQ(s.paramsStream, 1);
  // The device is expected to hold 5 for the flags 0x1001 set above, so the value is translated on
  // its way and not passed through.
  EXPECT_EQ(s.streamFlags, 5u);
  EXPECT_EQ((std::vector<uint32_t>(s.replayWindow, s.replayWindow + 4)), (std::vector<uint32_t>{4096, 4096, 0, 0}));
  EXPECT_EQ(s.trackCount, 2u);
  EXPECT_EQ(s.positionSeconds, position);
  EXPECT_EQ(s.positionMs, 250);
}

TEST_F(RtpVideoClientSession, LiveSessionSwitchesToLiveThenConnects) {
  start();
  Recorder video;
  connectLive(video, 0);
  ASSERT_TRUE(video.waitFor(1));
  ASSERT_EQ(video.calls()[0].header.errorCode, 0u);
  Recorder done;
  // The video connection has to be up before this call. The returned -6 says that the request is
  // under way; the result itself comes through the recorder.
  EXPECT_EQ(client_->connectSession(TIMEOUT_MS, 0, &Recorder::callback, &done), -6);
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.calls()[0].header.errorCode, 0u);
  Events::Event accepted, connected;
  ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_SwitchAccepted, &accepted));
  // The switch event carries the mode, 0 for live. Connected follows with the same mode in its
  // first word.
  EXPECT_EQ(accepted.data, std::vector<uint32_t>{0});
  ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_Connected, &connected));
  EXPECT_EQ(connected.data, (std::vector<uint32_t>{0, STATE_REQUESTED, client_->getSessionId()}));
  const auto switches = received(CMD_SWITCH);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].session, client_->getSessionId());
  // The payload is one 32-bit word: 1 switches to live, and 0, as in the reconnect test, to
  // replay.
  EXPECT_EQ(switches[0].payload, (Bytes{0, 0, 0, 1}));
  ASSERT_TRUE(waitReceived(CMD_START, 1));
  // The replay window belongs to a replay handshake, so none may be sent for live.
  EXPECT_TRUE(received(CMD_REPLAY_WINDOW).empty());
  EXPECT_FALSE(session().replay);
}

TEST_F(RtpVideoClientSession, LiveThroughConnectParametersSwitchesWithTheDevicesValue) {
  devicesim::SimulatorOptions o = testOptions(1);
  o.session.switchToken = 0x1234;
  start(o);
  Recorder done;
  connectReplay(done, 0);
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.calls()[0].header.errorCode, 0u);
  const auto switches = received(CMD_SWITCH);
  ASSERT_EQ(switches.size(), 1u);
  // The token that the simulator is set up with must come back in the line field of the switch. In
  // the plain session step that field is 0, which lets the tests tell the two paths apart.
  EXPECT_EQ(switches[0].line, 0x1234);
  EXPECT_EQ(switches[0].payload, (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(client_->getConnectionState(), 2u);
  EXPECT_FALSE(session().replay);
}

TEST_F(RtpVideoClientSession, LiveAskedForDuringTheReplayHandshakeSwitchesOverAtOnce) {
  devicesim::SimulatorOptions o = testOptions(1);
  o.session.switchToken = 0x1234;
  o.faults.replyDelayMs = 300;  // room to change the mode while the parameters are on their way
  start(o);
  Recorder replay;
  connectReplay(replay, 1);
  // The request has reached the device but its reply is held back for 300 ms. The call to
  // connectSession below therefore falls into the middle of the replay handshake.
  ASSERT_TRUE(waitReceived(CMD_CONNECT_PARAMS, 1));
  Recorder live;
  EXPECT_EQ(client_->connectSession(TIMEOUT_MS, 0, &Recorder::callback, &live), -6);
  ASSERT_TRUE(live.waitFor(1));
  EXPECT_EQ(live.calls()[0].header.errorCode, 0u);
  // The switch of the session step, not the delayed one of the live parameters path.
  const auto switches = received(CMD_SWITCH);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].line, 0);
  EXPECT_EQ(switches[0].payload, (Bytes{0, 0, 0, 1}));
  Events::Event connected;
  ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_Connected, &connected));
  EXPECT_EQ(connected.data[0], 0u);
  EXPECT_TRUE(received(CMD_REPLAY_WINDOW).empty());
  EXPECT_EQ(client_->getConnectionState(), 2u);
}

TEST_F(RtpVideoClientSession, LiveConnectCheckSetsTheFlagAndTakesErrorSixtyFourAsSuccess) {
  const struct {
    const char* name;
    uint8_t deviceFlag;
    uint32_t error;
    // In the third case the device's flag is 1 but the reply carries error 64. The expected 0
    // shows that the flag is not taken over from a reply with an error, although the connect
    // itself succeeds.
    uint8_t wantFlag;
  } cases[] = {{"flag set", 1, 0, 1}, {"flag clear", 0, 0, 0}, {"error 64", 1, 64, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devicesim::SimulatorOptions o = testOptions(1);
    o.session.liveConnectFlag = c.deviceFlag;
    if (c.error) o.faults.errorCommands[CMD_LIVE_CHECK] = c.error;
    // The client goes first, because start replaces the simulator it is connected to.
    client_.reset();
    start(o);
    Recorder done;
    connectLive(done, 1);
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.calls()[0].header.command, CMD_LIVE_CHECK);
    EXPECT_EQ(done.calls()[0].header.errorCode, 0u);
    EXPECT_EQ(client_->getConnectFlag(), c.wantFlag);
  }
}

TEST_F(RtpVideoClientSession, SpeedIsThrottledToTheNewestValuePerPeriod) {
  start();
  client_->setSpeed(150);  // not connected yet: dropped
  connectReplayAndWait();
  // The throttle runs on the time passed to update, so the test sets the clock itself and does not
  // depend on real delays. The start value is arbitrary; the differences count.
  uint64_t t = sys::msToCounter(1000000);
  client_->update(t);
  client_->setSpeed(200);  // sent at once
  // 300 and 400 fall into the period that 200 opened. They are held back, and 400 overwrites 300,
  // which is therefore missing from the list below.
  client_->setSpeed(300);
  client_->setSpeed(400);
  // After 100 ms the period is still running, so this update must not send 400. By 500 ms it is
  // over.
  client_->update(t + sys::msToCounter(100));
  ASSERT_TRUE(waitReceived(CMD_SPEED, 1));
  client_->update(t + sys::msToCounter(500));  // the newest goes out
  client_->setSpeed(400);                      // equal to the wanted one
  // Nothing was waiting when this period ended, so the next change may go out at once without
  // another update.
  client_->update(t + sys::msToCounter(1000));
  client_->setSpeed(-100);  // a new period: at once
  ASSERT_TRUE(waitReceived(CMD_SPEED, 3));
  std::vector<int32_t> sent;
  // The speed travels as a 32-bit word in two's complement; the cast turns 0xffffff9c back into
  // -100.
  for (const auto& r : received(CMD_SPEED)) sent.push_back(static_cast<int32_t>(u32At(r.payload, 0)));
  EXPECT_EQ(sent, (std::vector<int32_t>{200, 400, -100}));
  const std::vector<uint32_t> reported{static_cast<uint32_t>(-100)};
  EXPECT_TRUE(events_.waitFor(RtpVideoClient::Event_Speed, nullptr, 0, &reported));
}

TEST_F(RtpVideoClientSession, PositionRequestsQueueTheNewestWhileOneIsOutstanding) {
  start();
  connectReplayAndWait();
  devicesim::Faults slow;
  // The long delay keeps the first request outstanding while the three calls below are made. With
  // quick replies each could be sent by itself and nothing would queue.
  slow.replyDelayMs = 1000;
  sim_->setFaults(slow);
  const uint32_t first = now() - 900, dropped = now() - 800, newest = now() - 700;
  const float region[4] = {0.5f, 0.25f, 0.25f, 0.5f};
  client_->requestPosition(first, 65535, nullptr);
  // This waits in the queue, which has a single place, until the call with newest takes it. It
  // must not reach the device.
  client_->requestPosition(dropped, 65535, nullptr);
  client_->requestPosition(0, 0, nullptr);  // to live now, the queue stays
  client_->requestPosition(newest, 100, region);
  ASSERT_TRUE(waitReceived(CMD_POSITION, 2));
  const auto positions = received(CMD_POSITION);
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(u32At(positions[0].payload, 0), first);
  // Without a region the request has 8 bytes.
  EXPECT_EQ(positions[0].payload.size(), 8u);
  EXPECT_EQ(u32At(positions[1].payload, 0), newest);
  const auto switches = received(CMD_SWITCH);
  ASSERT_EQ(switches.size(), 1u);
  // Position 0 is sent as a switch to live and not as a position request, so it neither waits for
  // the outstanding reply nor displaces the queued request.
  EXPECT_EQ(switches[0].payload, (Bytes{0, 0, 0, 1}));
  // Polled, because the command log alone does not tell whether the session record already shows
  // the new position.
  EXPECT_TRUE(eventually([&] { return session().positionSeconds == newest; }));
  const devicesim::VideoSessionInfo s = session();
  EXPECT_EQ(s.positionMs, 100);
  // The region is sent as fractions of 32768: 0.5 becomes 16384 and 0.25 becomes 8192.
  EXPECT_EQ((std::vector<uint16_t>(s.region, s.region + 4)), (std::vector<uint16_t>{16384, 8192, 8192, 16384}));
}

TEST_F(RtpVideoClientSession, ServerTimeFollowsTheReplayAndItsEndIsReported) {
  start();
  EXPECT_EQ(client_->getServerTime(), 0u);
  connectReplayAndWait();
  const uint32_t target = now() - 100;
  client_->requestPosition(target, 65535, nullptr);
  ASSERT_TRUE(eventually([&] {
    const uint64_t t = client_->getServerTime();
    // Server time counts in 1/90000 s, so the division gives seconds. The ten seconds of room
    // allow for the replay moving on while the test polls.
    return t / 90000 >= target && t / 90000 < target + 10;
  }));
  // The time is made up of whole seconds, so no remainder may be left.
  EXPECT_EQ(client_->getServerTime() % 90000, 0u);
  client_->requestPosition(now() + 60, 65535, nullptr);  // past the present: the end of the recording
  EXPECT_TRUE(events_.waitFor(RtpVideoClient::Event_Notification));
  // Reaching the end of the recording is reported but does not end the session.
  EXPECT_EQ(client_->getConnectionState(), 2u);
}

TEST_F(RtpVideoClientSession, ReconnectWithHoldWaitsForBothAnswersInEitherOrder) {
  const struct {
    const char* name;
    // In this step the client waits for the reply to its hold command and for a separate notice
    // from the device. The flags choose which comes first, or make the hold fail, and the outcome
    // must be the same apart from holdMs.
    bool noticeFirst;
    bool holdFails;
  } cases[] = {{"reply first", false, false}, {"notice first", true, false}, {"failed hold", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devicesim::SimulatorOptions o = testOptions(1);
    o.session.holdNoticeFirst = c.noticeFirst;
    o.session.holdStatus = 3;
    if (c.holdFails) o.faults.errorCommands[CMD_HOLD] = 64;
    client_.reset();
    start(o);
    connectReplayAndWait();
    EXPECT_EQ(client_->setReconnectMode(2000), 1);
    // Connecting has already produced events, and earlier rounds left theirs as well. The waits
    // and the comparison below start from here to see this reconnect alone.
    const size_t before = events_.count();
    Recorder done;
    EXPECT_EQ(client_->connectSession(TIMEOUT_MS, 1, &Recorder::callback, &done), -2);
    ASSERT_TRUE(done.waitFor(1));
    EXPECT_EQ(done.calls()[0].header.errorCode, 0u);
    Events::Event hold, connected;
    ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_HoldRequested, &hold, before));
    EXPECT_EQ(hold.data, std::vector<uint32_t>{0xffffffffu});
    ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_Connected, &connected, before));
    EXPECT_EQ(connected.data[0], 1u);
    const auto holds = received(CMD_HOLD);
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0].session, client_->getSessionId());
    // 0x07d0 is 2000, the hold time in milliseconds given to setReconnectMode.
    EXPECT_EQ(holds[0].payload, (Bytes{0, 0, 0x07, 0xd0}));
    // The device keeps no hold time when it refused the command, yet the client still goes on to
    // the switch and connects.
    EXPECT_EQ(session().holdMs, c.holdFails ? 0u : 2000u);
    const auto switches = received(CMD_SWITCH);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].payload, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(client_->getConnectionState(), 2u);
    const std::vector<uint32_t> codes = events_.codes();
    // Compares the complete run of events since the reconnect began, so an event that came twice,
    // out of order or in addition would fail here.
    EXPECT_EQ(std::vector<uint32_t>(codes.begin() + before, codes.end()),
              (std::vector<uint32_t>{RtpVideoClient::Event_Reset, RtpVideoClient::Event_HoldRequested,
                                     RtpVideoClient::Event_SwitchAccepted, RtpVideoClient::Event_Connected}));
  }
}

TEST_F(RtpVideoClientSession, RefusedSwitchReportsAndCompletesWithTheError) {
  devicesim::SimulatorOptions o = testOptions(1);
  o.faults.errorCommands[CMD_SWITCH] = 112;
  start(o);
  Recorder video;
  connectLive(video, 0);
  ASSERT_TRUE(video.waitFor(1));
  Recorder done;
  // The video connection stands, and the refusal hits the switch alone. The device's error 112
  // must reach the completion unchanged.
  client_->connectSession(TIMEOUT_MS, 0, &Recorder::callback, &done);
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.calls()[0].header.errorCode, 112u);
  Events::Event refused;
  ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_SwitchRefused, &refused));
  EXPECT_EQ(refused.data, std::vector<uint32_t>{0});
  EXPECT_EQ(client_->getConnectionState(), 0u);
  // After a refused switch the session must not be started, so no start command may follow.
  EXPECT_TRUE(received(CMD_START).empty());
}

TEST_F(RtpVideoClientSession, KeepAliveReadsFollowTheConnection) {
  start();
  connectReplayAndWait();
  // The client sends both reads by itself once it is connected. The exact number depends on
  // timing, so one of each is enough.
  EXPECT_TRUE(eventually([&] {
    return sim_->commandCount(0, CMD_KEEPALIVE_A) >= 1 && sim_->commandCount(0, CMD_KEEPALIVE_B) >= 1;
  }));
}

TEST_F(RtpVideoClientSession, FailedPositionReplyLosesTheConnectionAndStillSendsThePendingOne) {
  start();
  connectReplayAndWait();
  devicesim::Faults faults;
  faults.errorCommands[CMD_POSITION] = 144;
  // The delay gives time to queue the second request before the error for the first one arrives.
  faults.replyDelayMs = 300;
  sim_->setFaults(faults);
  const uint32_t pending = now() - 50;
  client_->requestPosition(now() - 60, 65535, nullptr);
  client_->requestPosition(pending, 65535, nullptr);
  Events::Event lost;
  ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_ConnectionLost, &lost));
  EXPECT_EQ(lost.data, std::vector<uint32_t>{144});
  EXPECT_EQ(client_->getConnectionState(), 3u);
  // The queued request goes out although the connection counts as lost. Its position is checked to
  // make sure that this is not the first one sent again.
  ASSERT_TRUE(waitReceived(CMD_POSITION, 2));
  EXPECT_EQ(u32At(received(CMD_POSITION)[1].payload, 0), pending);
}

TEST_F(RtpVideoClientSession, NotificationsOfAnotherSessionAreIgnored) {
  start();
  connectReplayAndWait();
  // Subscribed after the client: once this recorder has a message, the client had it before.
  Recorder seen;
  const uint32_t ids[] = {MSG_END_OF_RECORDING, MSG_TIME};
  client_->subscribeMessageCallback(&Recorder::callback, &seen, ids, 2, nullptr);
  const uint32_t foreignSeconds = 1000;
  // Both messages go out with session id 0, which is not the client's. The end message is sent
  // first, so when the time message has been seen the client has had the chance to react wrongly
  // to either.
  sim_->pushMessage(0, MSG_END_OF_RECORDING, {});
  // The first four bytes are the seconds: 0x03e8 is 1000, the value of foreignSeconds.
  sim_->pushMessage(0, MSG_TIME, {0, 0, 0x03, 0xe8, 0, 0, 0, 0});
  ASSERT_TRUE(eventually([&] {
    for (const Recorded& r : seen.calls())
      if (r.header.command == MSG_TIME && r.header.sessionId == 0) return true;
    return false;
  }));
  EXPECT_NE(client_->getServerTime(), uint64_t{foreignSeconds} * 90000);
  for (uint32_t code : events_.codes()) EXPECT_NE(code, RtpVideoClient::Event_Notification);
  // The recorder is a local variable and the client outlives it, so the subscription must be
  // removed before the test returns.
  client_->unsubscribeMessageCallback(&Recorder::callback, &seen);
}

TEST_F(RtpVideoClientSession, RefusedReplayConnectCompletesOnceAndLeavesTheClientIdle) {
  devicesim::SimulatorOptions o = testOptions(1);
  // An error on this command makes the replay connect fail, and its code 64 has to arrive in the
  // completion.
  o.faults.errorCommands[0xfe020c31] = 64;
  start(o);
  Recorder refused;
  connectReplay(refused);
  ASSERT_TRUE(refused.waitFor(1));
  EXPECT_EQ(refused.calls()[0].header.errorCode, 64u);
  // Clears the faults, so the live session below gets normal answers from the same simulator and
  // the same client.
  sim_->setFaults({});
  // No handshake is left running: a live session starts from the beginning.
  Recorder video, done;
  connectLive(video, 0);
  ASSERT_TRUE(video.waitFor(1));
  EXPECT_EQ(client_->connectSession(TIMEOUT_MS, 0, &Recorder::callback, &done), -6);
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.calls()[0].header.errorCode, 0u);
  // Checked at the end on purpose: a leftover of the failed connect could have called its recorder
  // a second time while the live session was being set up.
  EXPECT_EQ(refused.count(), 1u);
}

TEST_F(RtpVideoClientSession, DisconnectResetsAndANewConnectWorks) {
  start();
  connectReplayAndWait();
  const uint32_t firstSession = client_->getSessionId();
  devicesim::Faults slow;
  slow.replyDelayMs = 500;
  sim_->setFaults(slow);
  client_->requestPosition(now() - 60, 65535, nullptr);  // its reply never reaches the client
  // Counted right before the disconnect, so that the Reset event is expected at exactly this
  // index.
  const size_t before = events_.count();
  client_->disconnect();
  // There is no wait here: the event has to be in the list when disconnect returns. If it were
  // missing, at() would throw.
  EXPECT_EQ(events_.codes().at(before), RtpVideoClient::Event_Reset);
  EXPECT_EQ(client_->getConnectionState(), 0u);
  // The device learns of the end a little later, so its session list is polled until it is empty.
  EXPECT_TRUE(eventually([&] { return sim_->videoSessions(0).empty(); }));
  sim_->setFaults({});

  connectReplayAndWait();
  EXPECT_NE(client_->getSessionId(), firstSession);
  // Without `before` the Connected event of the first session would satisfy this wait.
  ASSERT_TRUE(events_.waitFor(RtpVideoClient::Event_Connected, nullptr, before));
  client_->requestPosition(now() - 30, 65535, nullptr);
  // The count includes the request of the first session. If the disconnect had left that one
  // marked as outstanding, the new request would stay in the queue and this wait would time out.
  ASSERT_TRUE(waitReceived(CMD_POSITION, 2));
  EXPECT_EQ(received(CMD_POSITION).back().session, client_->getSessionId());
}

}  // namespace
