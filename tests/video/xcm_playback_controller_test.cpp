/*
 * Checks that a playback controller turns calls into device requests and device reports into
 * listener events, with no device: a fake client records what is sent and keeps the callback the
 * controller registered. Commands run from the controller into the client's lists; reports run the
 * other way, through status(). Both paths end in the events that Heard collects. The queue is
 * never run here, so the effects checked must happen within the call itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fake_xcm_client.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "video/session/stream_setting.h"
#include "video/session/xcm_playback_controller.h"

using namespace video;

namespace {

struct Heard {
  std::vector<PlaybackEvent> events;
  static void callback(void* context, IPlaybackController*, const PlaybackEvent& e) {
    static_cast<Heard*>(context)->events.push_back(e);
  }
};

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD,
                                        utils::defaultHeap());
    controller = createXcmSessionControllers(utils::defaultHeap(), queue, &client);
    ASSERT_NE(controller, nullptr);
    // Creation alone must register onStatus with the client; status() below calls through that
    // pointer.
    ASSERT_EQ(client.status, &XcmPlaybackController::onStatus);
    controller->onSessionStarted(StreamSetting{}, nullptr);
    controller->addListener(&Heard::callback, &heard);
  }
  void TearDown() override {
    controller->onSessionStopped();
    destroyXcmSessionControllers(controller);
    sys::destroyTaskQueueManaged(queue);
  }
  void status(uint32_t kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    client.status(client.statusContext, ReplayStatus{kind, {a, b, c}});
  }

  FakeXcmClient client;
  sys::TaskQueueManaged* queue = nullptr;
  XcmPlaybackController* controller = nullptr;
  Heard heard;
};

TEST_F(PlaybackTest, SeekSendsSecondsAndMillisecondsByTheOptionMask) {
  // Positions count 90000 to the second: 5 s plus 4500 / 90 = 50 ms.
  const uint64_t t = 90000ull * 5 + 4500;
  controller->seek(t, nullptr);
  SeekOptions options{SeekOptions::Bit_Milliseconds | SeekOptions::Bit_Region | SeekOptions::Bit_StartPosition,
                      {}, {0.1f, 0.1f, 0.5f, 0.5f}};
  controller->seek(t, &options);
  EXPECT_TRUE(controller->hasPosition());
  // An empty mask overrides the caller's options: the third seek passes the same ones, yet its
  // milliseconds go out as 65535 and its region is dropped.
  controller->setSeekOptions(0);
  controller->seek(t + 90000, &options);
  ASSERT_EQ(client.positions.size(), 3u);
  EXPECT_EQ(client.positions[0].seconds, 5u);
  EXPECT_EQ(client.positions[0].milliseconds, 50);
  EXPECT_FALSE(client.positions[0].region);
  EXPECT_EQ(client.positions[1].milliseconds, 50);
  EXPECT_TRUE(client.positions[1].region);
  EXPECT_EQ(client.positions[2].seconds, 6u);
  EXPECT_EQ(client.positions[2].milliseconds, 65535);
  EXPECT_FALSE(client.positions[2].region);
  EXPECT_EQ(controller->getPosition(), t + 90000);
  ASSERT_EQ(heard.events.size(), 3u);
  EXPECT_EQ(heard.events[2].kind, PlaybackEvent::Kind_Seek);
  EXPECT_EQ(heard.events[2].value, static_cast<int64_t>(t + 90000));
}

TEST_F(PlaybackTest, StepSendsTheSignedDirection) {
  // The size of the step is ignored: 5 goes out as 1. Zero steps back like -3, as -1 in 32
  // unsigned bits.
  const struct {
    int32_t direction;
    uint32_t sent;
  } cases[] = {{0, 0xFFFFFFFF}, {-3, 0xFFFFFFFF}, {1, 1}, {5, 1}};
  for (const auto& c : cases) {
    controller->step(c.direction);
    EXPECT_EQ(client.requests.back().command, 0x09070431u);
    EXPECT_EQ(client.valueOf(client.requests.size() - 1), c.sent);
    EXPECT_EQ(heard.events.back().kind, PlaybackEvent::Kind_Step);
  }
}

TEST_F(PlaybackTest, StartBeforeTheDeviceIsReadyWaitsForTheReadyReport) {
  controller->startPlayback(90000ull * 100, 0);
  EXPECT_TRUE(client.speeds.empty());
  EXPECT_TRUE(client.positions.empty());
  // The first argument 1 makes this the ready report, and the third, 42, becomes the event's
  // value. With 0 first, the same status gives event kind 6 with the second argument.
  status(2, 1, static_cast<uint32_t>(-1), 42);
  // Speed 100 first so that the device leaves its still state, then the held speed, then the seek.
  EXPECT_EQ(client.speeds, (std::vector<int32_t>{100, 0}));
  ASSERT_EQ(client.positions.size(), 1u);
  EXPECT_EQ(client.positions[0].seconds, 100u);
  ASSERT_GE(heard.events.size(), 3u);
  EXPECT_EQ(heard.events.back().kind, PlaybackEvent::Kind_Ready);
  EXPECT_EQ(heard.events.back().value, 42);
  // Started: a later start changes nothing; a reset status makes the next ready report start again.
  controller->startPlayback(90000ull * 200, 100);
  EXPECT_EQ(client.positions.size(), 1u);
  status(0);
  status(2, 1, static_cast<uint32_t>(-1), 42);
  ASSERT_EQ(client.positions.size(), 2u);
  EXPECT_EQ(client.positions[1].seconds, 200u);
}

TEST_F(PlaybackTest, DeviceStatusesReachTheListeners) {
  status(3, 9);
  EXPECT_TRUE(controller->isAwaitingDevice());
  status(4, 200);
  EXPECT_FALSE(controller->isAwaitingDevice());
  EXPECT_EQ(controller->getSpeed(), 200);
  status(1, 7);
  status(2, 0, 3, 5);
  status(5);
  EXPECT_TRUE(controller->isAwaitingDevice());
  // Pairs of event kind and value, in report order. Status 5 has no entry: it sets the awaiting
  // flag but raises no event.
  const std::vector<std::pair<uint32_t, int64_t>> expected = {{0, 9}, {2, 200}, {5, 7}, {6, 3}};
  std::vector<std::pair<uint32_t, int64_t>> got;
  for (const PlaybackEvent& e : heard.events) {
    EXPECT_EQ(e.fromDevice, 1u);
    got.emplace_back(e.kind, e.value);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(PlaybackTest, FourListenersAtMost) {
  // SetUp's own listener holds one of the four places, so three more fit and the fourth is refused
  // with null.
  Heard others[4];
  for (int i = 0; i < 3; ++i) EXPECT_NE(controller->addListener(&Heard::callback, &others[i]), nullptr);
  EXPECT_EQ(controller->addListener(&Heard::callback, &others[3]), nullptr);
  // This address never came from addListener, so removing it must leave the four listeners in
  // place; the speed change then reaches each of them once.
  PlaybackListener unknown = nullptr;
  controller->removeListener(&unknown);
  controller->setSpeed(150);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(others[i].events.size(), 1u);
  EXPECT_EQ(heard.events.size(), 1u);
}

}  // namespace
