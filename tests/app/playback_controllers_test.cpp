/*
 * Drives the single-view and multi-view playback controllers frame by frame with scripted sessions
 * and a hand-moved clock, so that timing limits can be hit exactly. The single-view tests cover
 * the wait after a seek. The multi-view ones cover who leads the time (one session as master, or
 * the controller's own clock for two), how that clock is held, jumps over gaps and changes speed,
 * and how a lagging session is brought back. Times are in ticks of 90 per millisecond. Sessions
 * belong to the fixture; the controllers are local to each test and are given them by addSession.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/video/multi_view_playback_controller.h"
#include "app/video/single_view_playback_controller.h"
#include "foundation/utils/heap.h"
#include "scripted_sessions.h"
#include "timeline/event_tree.h"

namespace {

using apptest::ScriptedSession;
using apptest::SECOND;
using app::MultiViewPlaybackController;
using app::SingleViewPlaybackController;

class PlaybackControllersTest : public apptest::ScriptedSessions {
 protected:
  // Frames until the predicate holds; false after many.
  template <typename Pred>
  bool framesUntil(app::IPlaybackController& c, Pred pred, uint32_t ms = 40, int limit = 2000) {
    // The frame runs before the predicate is asked, so at least one frame always passes. The
    // defaults allow 2000 frames of 40 ms, 80 s of playback.
    for (int i = 0; i < limit; ++i) {
      frame(c, ms);
      if (pred()) return true;
    }
    return false;
  }
};

// A seek at normal speed keeps the bar paused until the video is within half a second of it;
// a video that passes the request, or one that never gets there within 5 s, counts as arrived.
TEST_F(PlaybackControllersTest, SingleViewWaitsForTheSeekToArrive) {
  // Inside the recorded slice of 1000 to 2000 s, so no gap plays a part.
  const uint64_t request = 1500 * SECOND;
  const struct {
    const char* name;
    std::vector<int64_t> offsets;   // the video's time against the request, one frame each
    uint32_t msPerFrame;
    bool follows;
  } cases[] = {
      {"44999 ticks short", {-44999}, 40, true},
      {"45000 ticks short", {-45000}, 40, false},
      {"45000 ticks past", {45000}, 40, false},
      {"an overshoot past the request", {-100000, 100000}, 40, true},
      {"still short after 4999 ms", {-100000}, 4999, false},
      {"still short after 5000 ms", {-100000}, 5000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession& s = addSession({{1000, 2000}});
    s.video.latencyMs = 1000000;   // the seek itself never lands: the offsets say where it is
    SingleViewPlaybackController controller(&clock_);
    ASSERT_EQ(controller.addSession(s.session.get()), s.session.get());
    controller.setViewDelegate(&bar_);
    controller.seek(request, nullptr);
    EXPECT_FALSE(controller.isFollowing());
    EXPECT_EQ(s.video.seeks.back(), request);
    for (int64_t offset : c.offsets) {
      s.video.show(static_cast<uint64_t>(static_cast<int64_t>(request) + offset));
      // The clock and the update get the same step, so both measures of elapsed time agree.
      clock_.advanceMs(c.msPerFrame);
      controller.update(c.msPerFrame);
      // Holds even for the update that notices the arrival: that one only restores following, and
      // playing resumes with the next.
      EXPECT_FALSE(controller.isPlaying());
    }
    EXPECT_EQ(controller.isFollowing(), c.follows);
    // bar_ is shared by the cases and keeps its times, so only growth from here on counts. A bar
    // still waiting gets no new time.
    const size_t reported = bar_.times.size();
    controller.update(40);
    EXPECT_EQ(bar_.times.size() > reported, c.follows);
    EXPECT_EQ(controller.isPlaying(), c.follows);
    EXPECT_TRUE(controller.removeSession(s.session.get()));
    EXPECT_FALSE(s.session->isControlledBy(&controller));
    // A second removal finds nothing and reports false.
    EXPECT_FALSE(controller.removeSession(s.session.get()));
  }
}

TEST_F(PlaybackControllersTest, OneSynchronisedSessionIsTheMasterTwoRunTheClock) {
  ScriptedSession& a = addSession({{1000, 2000}});
  ScriptedSession& b = addSession({{1000, 2000}});
  MultiViewPlaybackController multi(&clock_);
  multi.setViewDelegate(&bar_);
  // The start time is set before a session joins; the first one is sent there as it is added.
  multi.startAt(nullptr, 1200 * SECOND);
  multi.addSession(a.session.get());
  EXPECT_TRUE(multi.hasMaster());
  EXPECT_EQ(multi.session(), a.session.get());
  EXPECT_EQ(a.video.seeks.back(), 1200 * SECOND);
  multi.addSession(b.session.get());
  // With a second synchronised session neither leads any more: the controller's clock sets the
  // time for both.
  EXPECT_FALSE(multi.hasMaster());
  EXPECT_EQ(multi.syncedSessionCount(), 2u);
  ASSERT_TRUE(framesUntil(multi, [&] { return multi.runState() == MultiViewPlaybackController::Run_Running; }));
  ASSERT_TRUE(framesUntil(multi, [&] {
    return multi.entryState(a.session.get()) == MultiViewPlaybackController::Entry_Playing &&
           multi.entryState(b.session.get()) == MultiViewPlaybackController::Entry_Playing;
  }));
  uint64_t t0 = 0, t1 = 0;
  multi.currentTime(&t0);
  frame(multi, 40);
  multi.currentTime(&t1);
  // At normal speed a 40 ms frame moves the common clock by 40 * 90 = 3600 ticks.
  EXPECT_EQ(t1 - t0, 40 * 90u);
  // Out of the synchronisation again: one master left.
  multi.setSessionSynchronized(b.session.get(), false);
  EXPECT_TRUE(multi.hasMaster());
  EXPECT_EQ(multi.syncedSessionCount(), 1u);
  EXPECT_TRUE(multi.removeSession(a.session.get()));
  // Leaving the synchronisation did not remove b from the controller, so this removal still
  // succeeds.
  EXPECT_TRUE(multi.removeSession(b.session.get()));
  EXPECT_FALSE(multi.removeSession(b.session.get()));
}

TEST_F(PlaybackControllersTest, SpeedFactorsAndCodes) {
  MultiViewPlaybackController multi(&clock_);
  // The slider's centre means normal speed in fast mode but standstill in slow mode. The sign of
  // the position gives the direction, and the ends reach 64 and 0.99.
  const struct {
    bool fast;
    float position;
    float factor;
  } factors[] = {{true, 1.0f, 64.0f}, {true, -1.0f, -64.0f}, {true, 0.0f, 1.0f},
                 {false, 0.5f, 0.54f}, {false, 1.0f, 0.99f}, {false, 0.0f, 0.0f}, {false, -0.5f, -0.54f}};
  for (const auto& c : factors) {
    multi.setPlaybackSpeed(c.fast, c.position);
    EXPECT_NEAR(multi.speedFactor(), c.factor, 1e-5) << c.fast << " " << c.position;
    EXPECT_EQ(multi.isFastMode(), c.fast);
    EXPECT_EQ(multi.sliderPosition(), c.position);
  }
  // The code is the factor in hundredths, with 1000000 added in some cases: 2.0 gives 200 and so
  // 1000200, 0.5 gives 1000050, while 1.05, 1.0 and 0 stay plain. A negative factor gives the
  // negated code.
  const struct {
    float factor;
    int32_t code;
  } codes[] = {{2.0f, 1000200}, {-2.0f, -1000200}, {1.05f, 105}, {0.5f, 1000050}, {1.0f, 100}, {0.0f, 0}, {64.0f, 1006400}};
  for (const auto& c : codes) EXPECT_EQ(MultiViewPlaybackController::speedCodeOf(c.factor), c.code) << c.factor;
}

// Both recordings stop at 200 s. a goes on at 400 and b at 300, so 300 is the earliest point at
// which anything can be shown.
TEST_F(PlaybackControllersTest, EverySessionInAGapJumpsToTheEarliestNextSlice) {
  ScriptedSession& a = addSession({{100, 200}, {400, 500}});
  ScriptedSession& b = addSession({{100, 200}, {300, 600}});
  MultiViewPlaybackController multi(&clock_);
  multi.setViewDelegate(&bar_);
  multi.startAt(nullptr, 195 * SECOND);
  multi.addSession(a.session.get());
  multi.addSession(b.session.get());
  ASSERT_TRUE(framesUntil(multi, [&] { return multi.runState() == MultiViewPlaybackController::Run_Running; }));
  // Playing on into the gap of both: the clock jumps to 300 s and holds.
  ASSERT_TRUE(framesUntil(multi, [&] { return !bar_.times.empty() && bar_.times.back() == 300 * SECOND; }, 40, 400));
  // The 400 frames allowed above are 16 s of playback, too few to play through the 100 s gap from
  // 195 s, so the clock can only have jumped.
  EXPECT_EQ(multi.runState(), MultiViewPlaybackController::Run_Held);
  uint64_t t = 0;
  multi.currentTime(&t);
  EXPECT_EQ(t, 300 * SECOND);
  // Held while b seeks there; a keeps waiting in its gap, sent to its next slice.
  frame(multi, 40);
  multi.currentTime(&t);
  EXPECT_EQ(t, 300 * SECOND);
  EXPECT_EQ(b.video.seeks.back(), 300 * SECOND);
  EXPECT_EQ(a.video.seeks.back(), 400 * SECOND);
  ASSERT_TRUE(framesUntil(multi, [&] { return multi.runState() == MultiViewPlaybackController::Run_Running; }));
  // A session waiting in its gap does not hold the clock: it runs again as soon as b is ready.
  EXPECT_EQ(multi.entryState(a.session.get()), MultiViewPlaybackController::Entry_Waiting);
  bool sawNoRecording = false;
  // The notice may come at any point of the run, so the whole history is searched, not just the
  // last one.
  for (const app::PlaybackNotice& n : a.notices) sawNoRecording |= n.kind == app::PlaybackNotice::Kind_NoRecording;
  EXPECT_TRUE(sawNoRecording);
  frame(multi, 40);
  multi.currentTime(&t);
  EXPECT_GT(t, 300 * SECOND);
}

TEST_F(PlaybackControllersTest, RecoilHalvesUntilBelowOneThenTheFactorApplies) {
  ScriptedSession& a = addSession({{100, 2000}});
  ScriptedSession& b = addSession({{100, 2000}});
  MultiViewPlaybackController multi(&clock_);
  multi.startAt(nullptr, 1000 * SECOND);
  multi.addSession(a.session.get());
  multi.addSession(b.session.get());
  ASSERT_TRUE(framesUntil(multi, [&] { return multi.runState() == MultiViewPlaybackController::Run_Running; }));
  // Solves 1 + 63 * p^4 = 10 for the slider position p, giving a factor of 10 that is easy to
  // halve.
  const float p = std::pow(9.0f / 63.0f, 0.25f);
  multi.setPlaybackSpeed(true, p);
  const double f = multi.speedFactor();
  ASSERT_NEAR(f, 10.0, 1e-4);
  const double frameTicks = 40 * 90;
  // After the change to fast forward the clock first runs backwards, by 10, 5, 2.5 and 1.25 times
  // the frame. The next half, 0.625, is below one, so the fifth frame moves forward by the full
  // factor, hence -f.
  for (double r : {f, f / 2, f / 4, f / 8, -f}) {
    uint64_t before = 0, after = 0;
    multi.currentTime(&before);
    frame(multi, 40);
    multi.currentTime(&after);
    // Before minus after, so a positive r means backwards: 36000 ticks in the first frame. The
    // casts come first because the unsigned difference would wrap in the last frame; 2 ticks are
    // left for rounding.
    EXPECT_NEAR(static_cast<double>(before) - static_cast<double>(after), r * frameTicks, 2.0) << r;
  }
}

TEST_F(PlaybackControllersTest, StartAtStartsTheClockOnce) {
  MultiViewPlaybackController multi(&clock_);
  uint64_t t = 0;
  multi.currentTime(&t);
  // Before any start the controller reports the local clock, cut to the bits of its time mask.
  EXPECT_EQ(t, clock_.local & MultiViewPlaybackController::TIME_MASK);
  multi.startAt(nullptr, 500 * SECOND);
  // Ignored, as the clock has already been started; only resetClock() lets a new start time in.
  multi.startAt(nullptr, 900 * SECOND);
  multi.currentTime(&t);
  EXPECT_EQ(t, 500 * SECOND);
  EXPECT_EQ(multi.clockState(), MultiViewPlaybackController::Clock_Relocate);
  EXPECT_EQ(multi.runState(), MultiViewPlaybackController::Run_Held);
  multi.resetClock();
  multi.startAt(nullptr, 900 * SECOND);
  multi.currentTime(&t);
  EXPECT_EQ(t, 900 * SECOND);
}

TEST_F(PlaybackControllersTest, ALaggingSessionIsToldAndSeekedAhead) {
  ScriptedSession& a = addSession({{100, 2000}});
  ScriptedSession& b = addSession({{100, 2000}});
  MultiViewPlaybackController multi(&clock_);
  multi.startAt(nullptr, 1000 * SECOND);
  multi.addSession(a.session.get());
  multi.addSession(b.session.get());
  ASSERT_TRUE(framesUntil(multi, [&] {
    return multi.entryState(a.session.get()) == MultiViewPlaybackController::Entry_Playing &&
           multi.entryState(b.session.get()) == MultiViewPlaybackController::Entry_Playing;
  }));
  // b's video stalls: once it is out of the window it lags, then it is sent ahead of the clock.
  b.video.stalled = true;
  // Emptied so that the seeks checked below are ones made after the stall.
  b.video.seeks.clear();
  ASSERT_TRUE(framesUntil(multi, [&] { return multi.entryState(b.session.get()) == MultiViewPlaybackController::Entry_Lagging; }));
  EXPECT_EQ(b.notices.back().kind, app::PlaybackNotice::Kind_Synchronising);
  // Lagging lasts a single frame here; the next one sends the seek.
  frame(multi, 40);
  uint64_t t = 0;
  multi.currentTime(&t);
  ASSERT_FALSE(b.video.seeks.empty());
  // The clock runs on while b seeks, so a target at the present time would already be late on
  // arrival.
  EXPECT_GT(b.video.seeks.back(), t);
  EXPECT_EQ(multi.entryState(b.session.get()), MultiViewPlaybackController::Entry_Seeking);
  EXPECT_EQ(b.notices.back().kind, app::PlaybackNotice::Kind_Seeking);
  // One lagging session must not disturb the other.
  EXPECT_EQ(multi.entryState(a.session.get()), MultiViewPlaybackController::Entry_Playing);
}

// Counts the blocks it gives.
class CountingHeap final : public utils::IHeap {
 public:
  // Only ever goes up: freeing a block does not lower it, so an allocation freed within the same
  // frame is still seen.
  uint64_t allocations = 0;
  void* allocate(uint64_t size, uint64_t alignment) override {
    ++allocations;
    return utils::defaultHeap()->allocate(size, alignment);
  }
  void deallocate(void* block) override { utils::defaultHeap()->deallocate(block); }
};

TEST_F(PlaybackControllersTest, UpdateOverSixteenSessionsAllocatesNothing) {
  // Declared before the controller, so it is destroyed after it and can still take back its
  // blocks.
  CountingHeap heap;
  MultiViewPlaybackController multi(&clock_, &heap);
  multi.startAt(nullptr, 1000 * SECOND);
  for (int i = 0; i < 16; ++i) multi.addSession(addSession({{100, 2000}}).session.get());
  EXPECT_GT(heap.allocations, 0u);   // the entries left their inline storage
  ASSERT_TRUE(framesUntil(multi, [&] { return multi.runState() == MultiViewPlaybackController::Run_Running; }));
  // Taken once the clock runs, so that allocations made while joining and starting are left out.
  // The 200 frames are 8 s of steady playback.
  const uint64_t before = heap.allocations;
  for (int i = 0; i < 200; ++i) frame(multi, 40);
  EXPECT_EQ(heap.allocations, before);
  for (auto& s : sessions_) multi.removeSession(s->session.get());
}

}  // namespace
