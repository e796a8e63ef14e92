#include "video/decode/video_frame_scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/platform/counter.h"
#include "video_test_device.h"

namespace {

using video::DecodedVideoFrame;
using video::VideoFrameScheduler;

struct SchedulerFixture : ::testing::Test {
  VideoTestDevice dev;
  VideoFrameScheduler scheduler{dev.pool};

  DecodedVideoFrame* frame(uint64_t id, uint64_t displayTime) {
    DecodedVideoFrame* f = scheduler.requestFrame(64, 48);
    EXPECT_NE(f, nullptr);
    if (!f) return nullptr;
    f->id = id;
    f->width = 64;
    f->height = 48;
    f->displayTime = displayTime;
    f->flags |= DecodedVideoFrame::Flag_DisplayTimeGiven;
    return f;
  }
  // A frame whose display time the playout clock gives, from its stream time and delays.
  DecodedVideoFrame* clocked(uint64_t id, uint64_t streamTime, int64_t arrivalDelay, int64_t outputDelay) {
    DecodedVideoFrame* f = frame(id, 0);
    if (!f) return nullptr;
    f->flags = 0;
    f->streamTime = streamTime;
    f->arrivalTime = streamTime + static_cast<uint64_t>(arrivalDelay);
    f->outputTime = streamTime + static_cast<uint64_t>(outputDelay);
    return f;
  }
  uint64_t displayedId() {
    const DecodedVideoFrame* f = scheduler.getCurrentFrame();
    return f ? f->id : ~0ull;
  }
};

TEST_F(SchedulerFixture, ShowsFramesInDisplayTimeOrderNewestFirstAmongEqualTimes) {
  const uint64_t now = sys::performanceCounter();
  const uint64_t ms = sys::msToCounter(1);
  // Scheduled out of order; 3, 4 and 5 share one time.
  scheduler.scheduleFrame(frame(2, now + 200 * ms), 1);
  scheduler.scheduleFrame(frame(1, now + 100 * ms), 1);
  scheduler.scheduleFrame(frame(3, now + 300 * ms), 1);
  scheduler.scheduleFrame(frame(4, now + 300 * ms), 1);
  scheduler.scheduleFrame(frame(5, now + 300 * ms), 1);

  // No frame displayed: the head shows at once whatever its time.
  EXPECT_TRUE(scheduler.advanceScheduler(now));
  EXPECT_EQ(displayedId(), 1u);
  // Not due yet: stays.
  EXPECT_FALSE(scheduler.advanceScheduler(now));
  EXPECT_EQ(displayedId(), 1u);
  const std::vector<uint64_t> expected = {2, 5, 4, 3};
  for (uint64_t id : expected) {
    EXPECT_TRUE(scheduler.advanceScheduler(now + 400 * ms));
    EXPECT_EQ(displayedId(), id);
  }
  EXPECT_FALSE(scheduler.advanceScheduler(now + 400 * ms));
  DecodedVideoFrame copy;
  ASSERT_TRUE(scheduler.getFrameInfo(&copy));
  EXPECT_EQ(copy.id, 3u);
}

TEST_F(SchedulerFixture, FullQueueGivesTwoQueuedFramesBackToRequest) {
  const uint64_t now = sys::performanceCounter();
  for (uint64_t i = 0; i < VideoFrameScheduler::NUM_FRAMES; ++i) scheduler.scheduleFrame(frame(i, now + i), 1);
  EXPECT_EQ(scheduler.queuedFrameCount(), 16u);
  DecodedVideoFrame* f = scheduler.requestFrame(64, 48);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(scheduler.queuedFrameCount(), 14u);
  EXPECT_NE(f->texturePlane, nullptr);
  scheduler.returnFrame(f);
  scheduler.advanceScheduler(now);
  EXPECT_EQ(displayedId(), 2u);  // 0 and 1 were the oldest
}

TEST_F(SchedulerFixture, DiscontinuityEmptiesQueueAndDisplayAndResetEmptiesAll) {
  const uint64_t now = sys::performanceCounter();
  scheduler.scheduleFrame(frame(1, now), 1);
  scheduler.scheduleFrame(frame(2, now + 1), 1);
  scheduler.advanceScheduler(now);
  ASSERT_EQ(displayedId(), 1u);
  DecodedVideoFrame* d = frame(3, now + 2);
  d->flags |= DecodedVideoFrame::Flag_Discontinuity;
  scheduler.scheduleFrame(d, 1);
  EXPECT_EQ(scheduler.getCurrentFrame(), nullptr);
  EXPECT_EQ(scheduler.queuedFrameCount(), 1u);

  scheduler.advanceScheduler(now);
  EXPECT_EQ(displayedId(), 3u);
  scheduler.scheduleFrame(frame(4, now + 3), 1);
  scheduler.resetScheduler(false);
  EXPECT_EQ(scheduler.queuedFrameCount(), 0u);
  EXPECT_EQ(scheduler.getCurrentFrame(), nullptr);
  EXPECT_FALSE(scheduler.advanceScheduler(now));
  // Every frame is free again (and their textures back in the pool).
  std::vector<DecodedVideoFrame*> all;
  while (DecodedVideoFrame* f = scheduler.requestFrame(64, 48)) all.push_back(f);
  EXPECT_EQ(all.size(), VideoFrameScheduler::NUM_FRAMES);
  for (DecodedVideoFrame* f : all) scheduler.returnFrame(f);
}

TEST_F(SchedulerFixture, ModeNowShowsAtOnceAndReportsChangeOnce) {
  scheduler.scheduleFrame(frame(7, 0), 0);
  EXPECT_EQ(displayedId(), 7u);
  EXPECT_TRUE(scheduler.advanceScheduler(0));
  EXPECT_FALSE(scheduler.advanceScheduler(0));
  scheduler.scheduleFrame(frame(8, 0), 0);
  EXPECT_TRUE(scheduler.advanceScheduler(0));
  EXPECT_EQ(displayedId(), 8u);
}

TEST_F(SchedulerFixture, ExternalFramesGoBackThroughTheirReleaseFunction) {
  struct Owner {
    int released = 0;
    static void release(void* ctx, DecodedVideoFrame*) { ++static_cast<Owner*>(ctx)->released; }
  } owner, other;
  DecodedVideoFrame ext[3] = {};
  Owner* owners[3] = {&owner, &owner, &other};
  for (int i = 0; i < 3; ++i) {
    ext[i].releaseFunction = &Owner::release;
    ext[i].releaseContext = owners[i];
    ext[i].flags = DecodedVideoFrame::Flag_DisplayTimeGiven;
    ext[i].displayTime = static_cast<uint64_t>(i);
    scheduler.scheduleFrame(&ext[i], 1);
  }
  scheduler.advanceScheduler(0);  // ext[0] displayed
  EXPECT_EQ(scheduler.invalidateExternalFrames(nullptr, &owner), 2u);
  EXPECT_EQ(owner.released, 2);
  EXPECT_EQ(other.released, 0);
  EXPECT_EQ(scheduler.queuedFrameCount(), 1u);
  DecodedVideoFrame* mine = &ext[2];
  EXPECT_EQ(scheduler.returnFrames(&mine, 1), 1u);
  EXPECT_EQ(other.released, 1);
}

TEST_F(SchedulerFixture, StatisticsSnapshotOncePerDestination) {
  for (uint32_t i = 1; i <= 4; ++i) {
    DecodedVideoFrame* f = frame(i, 0);
    f->streamTimestamp = 3000 * i;
    f->time90k = 90000 + 3000ull * i;
    scheduler.scheduleFrame(f, 1);
  }
  video::FrameStatistics s{}, t{};
  EXPECT_TRUE(scheduler.getFrameStatistics(&s));
  EXPECT_FALSE(scheduler.getFrameStatistics(&s));
  EXPECT_TRUE(scheduler.getFrameStatistics(&t));
  EXPECT_EQ(s.framesCounted, 3u);
  EXPECT_EQ(s.meanStreamInterval, 3000u);
  EXPECT_EQ(s.irregularFrames, 1u) << "the first step, checked against an empty window";
  EXPECT_FLOAT_EQ(s.rateEstimate, 1.0f);
  DecodedVideoFrame* f = frame(5, 0);
  f->streamTimestamp = 15000;
  f->time90k = 90000 + 15000;
  scheduler.scheduleFrame(f, 1);
  EXPECT_TRUE(scheduler.getFrameStatistics(&s));
}

TEST_F(SchedulerFixture, HeadIsDueBeforeNowPlusEightMillisecondsOnePerTick) {
  const uint64_t ms = sys::msToCounter(1);
  struct Case {
    uint64_t now;
    int64_t headOffset;  // the head's display time minus now
    bool shown;
  } cases[] = {
      {1000 * ms, 8 * static_cast<int64_t>(ms) - 1, true},
      {1000 * ms, 8 * static_cast<int64_t>(ms), false},
      {1000 * ms, -500 * static_cast<int64_t>(ms), true},
      // now + 8 ms past the counter's wrap still finds a head before it due.
      {~0ull - 2 * ms, 3 * static_cast<int64_t>(ms), true},
  };
  for (const Case& c : cases) {
    scheduler.resetScheduler(false);
    scheduler.scheduleFrame(frame(1, c.now - 1000 * ms), 1);
    ASSERT_TRUE(scheduler.advanceScheduler(c.now));
    scheduler.scheduleFrame(frame(2, c.now + static_cast<uint64_t>(c.headOffset)), 1);
    EXPECT_EQ(scheduler.advanceScheduler(c.now), c.shown) << c.headOffset;
    EXPECT_EQ(displayedId(), c.shown ? 2u : 1u);
  }
}

TEST_F(SchedulerFixture, LateFramesShowOnePerTickAndTheFullQueueDropsItsOldest) {
  // External frames, so that more than the pool's 16 can be queued.
  DecodedVideoFrame ext[18] = {};
  int released[18] = {};
  auto release = [](void* ctx, DecodedVideoFrame*) { ++*static_cast<int*>(ctx); };
  for (uint32_t i = 0; i < 18; ++i) {
    ext[i].id = i;
    ext[i].width = 64;
    ext[i].height = 48;
    ext[i].flags = DecodedVideoFrame::Flag_DisplayTimeGiven;
    ext[i].displayTime = 1000 + i;
    ext[i].releaseFunction = release;
    ext[i].releaseContext = &released[i];
    scheduler.scheduleFrame(&ext[i], 1);
  }
  // 16 fit: the two oldest were given back when the 17th and 18th came.
  EXPECT_EQ(scheduler.queuedFrameCount(), 16u);
  EXPECT_EQ(released[0], 1);
  EXPECT_EQ(released[1], 1);
  EXPECT_EQ(released[2], 0);
  // All are late; each tick shows the next one and returns the one it replaces at once.
  for (uint64_t id = 2; id < 18; ++id) {
    EXPECT_TRUE(scheduler.advanceScheduler(1'000'000'000));
    EXPECT_EQ(displayedId(), id);
    if (id > 2) {
      EXPECT_EQ(released[id - 1], 1) << id;
    }
  }
  EXPECT_FALSE(scheduler.advanceScheduler(1'000'000'000));
  scheduler.resetScheduler(false);
  scheduler.advanceScheduler(0);
  for (int r : released) EXPECT_EQ(r, 1);
}

// Live frames: the queue keeps, of those due by the next tick, only the last; the displayed frame
// and frames due later stay. Frames without the flag are shown one per tick as above.
TEST_F(SchedulerFixture, LiveFramesDueByTheSameTickLeaveOnlyTheLastQueued) {
  const uint64_t ms = sys::msToCounter(1);
  DecodedVideoFrame ext[7] = {};
  int released[7] = {};
  auto release = [](void* ctx, DecodedVideoFrame*) { ++*static_cast<int*>(ctx); };
  const uint64_t now = sys::performanceCounter();
  auto schedule = [&](uint32_t i, int64_t dueOffsetMs, bool live) {
    ext[i].id = i;
    ext[i].width = 64;
    ext[i].height = 48;
    ext[i].flags = DecodedVideoFrame::Flag_DisplayTimeGiven;
    if (live) ext[i].flags |= DecodedVideoFrame::Flag_Live;
    ext[i].displayTime = now + static_cast<uint64_t>(dueOffsetMs * static_cast<int64_t>(ms));
    ext[i].releaseFunction = release;
    ext[i].releaseContext = &released[i];
    scheduler.scheduleFrame(&ext[i], 1);
  };
  schedule(0, -60, true);
  ASSERT_TRUE(scheduler.advanceScheduler(now));
  EXPECT_EQ(displayedId(), 0u);
  // 1 is replaced by 2 as 2 comes; 3 is not due before the next tick and waits behind 2.
  schedule(1, -40, true);
  EXPECT_EQ(released[1], 0);
  schedule(2, -20, true);
  EXPECT_EQ(released[1], 1);
  schedule(3, 1000, true);
  EXPECT_EQ(scheduler.queuedFrameCount(), 2u);
  EXPECT_EQ(released[0], 0) << "the displayed frame stays until the next is shown";
  EXPECT_TRUE(scheduler.advanceScheduler(now));
  EXPECT_EQ(displayedId(), 2u);
  EXPECT_EQ(released[0], 1);
  // Two frames that become due together by the tick that reaches them: the later shows.
  schedule(4, 1010, true);
  EXPECT_EQ(scheduler.queuedFrameCount(), 2u);
  EXPECT_TRUE(scheduler.advanceScheduler(now + 1020 * ms));
  EXPECT_EQ(displayedId(), 4u);
  EXPECT_EQ(released[3], 1);
  EXPECT_EQ(scheduler.queuedFrameCount(), 0u);
  // A frame without the flag is not given up for a later one.
  schedule(5, 1030, false);
  schedule(6, 1040, true);
  EXPECT_TRUE(scheduler.advanceScheduler(now + 2000 * ms));
  EXPECT_EQ(displayedId(), 5u);
  EXPECT_TRUE(scheduler.advanceScheduler(now + 2000 * ms));
  EXPECT_EQ(displayedId(), 6u);
  scheduler.resetScheduler(false);
  scheduler.advanceScheduler(0);
  for (int r : released) EXPECT_EQ(r, 1);
}

// Live frames due by the same tick whose display times are equal or go back (a camera's
// timestamps that stand still or step back): the one decoded last shows, not the one before it.
TEST_F(SchedulerFixture, LiveFramesOfEqualOrGoingBackTimesShowTheOneDecodedLast) {
  const uint64_t ms = sys::msToCounter(1);
  const uint64_t now = sys::performanceCounter();
  DecodedVideoFrame ext[6] = {};
  int released[6] = {};
  auto release = [](void* ctx, DecodedVideoFrame*) { ++*static_cast<int*>(ctx); };
  auto schedule = [&](uint32_t i, int64_t dueOffsetMs) {
    ext[i].id = i;
    ext[i].width = 64;
    ext[i].height = 48;
    ext[i].flags = DecodedVideoFrame::Flag_DisplayTimeGiven | DecodedVideoFrame::Flag_Live;
    ext[i].displayTime = now + static_cast<uint64_t>(dueOffsetMs * static_cast<int64_t>(ms));
    ext[i].outputTime = now + i * ms;
    ext[i].releaseFunction = release;
    ext[i].releaseContext = &released[i];
    scheduler.scheduleFrame(&ext[i], 1);
  };
  const struct {
    int64_t first, second;  // display times of two frames decoded one after the other
  } cases[] = {{-20, -20}, {-20, -30}, {5, 5}};
  for (uint32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    schedule(2 * c, cases[c].first);
    schedule(2 * c + 1, cases[c].second);
    EXPECT_EQ(scheduler.queuedFrameCount(), 1u);
    EXPECT_EQ(released[2 * c], 1) << "the earlier picture goes";
    EXPECT_TRUE(scheduler.advanceScheduler(now));
    EXPECT_EQ(displayedId(), 2 * c + 1);
  }
  scheduler.resetScheduler(false);
  scheduler.advanceScheduler(now);
  for (int r : released) EXPECT_EQ(r, 1);
}

// An advance gives the producers' own frames back once it has left its lock: a release that waits
// for the producer's decode thread scheduling its next picture into the same scheduler finishes,
// and the frames the advance lets go (one a later frame replaced, the one it stops showing) come
// back at that advance, each once, in that order.
TEST_F(SchedulerFixture, AnAdvanceGivesProducersFramesBackWithItsLockLeft) {
  const uint64_t ms = sys::msToCounter(1);
  const uint64_t now = sys::performanceCounter();
  struct Producer {
    VideoFrameScheduler* scheduler;
    DecodedVideoFrame frames[4] = {};
    std::vector<uint64_t> released;
    DecodedVideoFrame* next = nullptr;  // scheduled by the decode thread during the first release
    std::thread decodeThread;
    std::mutex mutex;
    std::condition_variable cv;
    bool scheduled = false;
    bool scheduledDuringRelease = false;
  } p{&scheduler};
  auto release = [](void* ctx, DecodedVideoFrame* f) {
    auto* p = static_cast<Producer*>(ctx);
    p->released.push_back(f->id);
    if (!p->next) return;
    DecodedVideoFrame* n = std::exchange(p->next, nullptr);
    p->decodeThread = std::thread([p, n] {
      p->scheduler->scheduleFrame(n, 1);
      std::lock_guard<std::mutex> lock(p->mutex);
      p->scheduled = true;
      p->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(p->mutex);
    p->scheduledDuringRelease = p->cv.wait_for(lock, std::chrono::seconds(2), [p] { return p->scheduled; });
  };
  const int64_t dueMs[4] = {-60, -20, 1000, 2000};
  for (uint32_t i = 0; i < 4; ++i) {
    DecodedVideoFrame& f = p.frames[i];
    f.id = i;
    f.width = 64;
    f.height = 48;
    f.flags = DecodedVideoFrame::Flag_DisplayTimeGiven | DecodedVideoFrame::Flag_Live;
    f.displayTime = now + static_cast<uint64_t>(dueMs[i] * static_cast<int64_t>(ms));
    f.releaseFunction = release;
    f.releaseContext = &p;
  }
  scheduler.scheduleFrame(&p.frames[0], 1);
  ASSERT_TRUE(scheduler.advanceScheduler(now));
  scheduler.scheduleFrame(&p.frames[1], 1);
  scheduler.scheduleFrame(&p.frames[2], 1);
  ASSERT_EQ(scheduler.queuedFrameCount(), 2u);
  p.next = &p.frames[3];
  // 2 is due by this tick: 1 gives way to it, and 0 is no longer shown.
  EXPECT_TRUE(scheduler.advanceScheduler(now + 1010 * ms));
  p.decodeThread.join();
  EXPECT_TRUE(p.scheduledDuringRelease);
  EXPECT_EQ(displayedId(), 2u);
  EXPECT_EQ(p.released, (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(scheduler.queuedFrameCount(), 1u);
  EXPECT_TRUE(scheduler.advanceScheduler(now + 2010 * ms));
  EXPECT_EQ(displayedId(), 3u);
  EXPECT_EQ(p.released, (std::vector<uint64_t>{1, 0, 2}));
  scheduler.resetScheduler(false);
  scheduler.advanceScheduler(0);
  EXPECT_EQ(p.released, (std::vector<uint64_t>{1, 0, 2, 3}));
}

TEST_F(SchedulerFixture, FrameReplacedInModeNowKeepsItsTexturesUntilTheNextAdvance) {
  DecodedVideoFrame* first = frame(1, 0);
  scheduler.scheduleFrame(first, 0);
  scheduler.scheduleFrame(frame(2, 0), 0);
  // A view may still draw the first frame this tick.
  EXPECT_NE(first->texturePlane, nullptr);
  EXPECT_TRUE(scheduler.advanceScheduler(0));
  EXPECT_EQ(first->texturePlane, nullptr);
  EXPECT_EQ(displayedId(), 2u);
}

TEST_F(SchedulerFixture, StatisticsCountRegularIrregularAndSkippedFrames) {
  struct Step {
    uint32_t stamp;
    uint64_t time90k;
    uint32_t flags;
  } steps[] = {
      {3000, 93000, 0},
      {6000, 96000, 0},                                 // first step, window empty: irregular
      {9000, 99000, 0},
      {12000, 102000, 0},
      {15000, 190000, 0},                               // far from its expected time: irregular
      {18000, 193000, DecodedVideoFrame::Flag_Type16},  // not counted at all
      {21000, 196000, 0},
  };
  for (const Step& st : steps) {
    DecodedVideoFrame* f = frame(st.stamp, 0);
    f->streamTimestamp = st.stamp;
    f->time90k = st.time90k;
    f->flags |= st.flags;
    scheduler.scheduleFrame(f, 1);
  }
  video::FrameStatistics s{};
  ASSERT_TRUE(scheduler.getFrameStatistics(&s));
  EXPECT_EQ(s.framesCounted, 5u);
  EXPECT_EQ(s.irregularFrames, 2u);
  EXPECT_EQ(s.lastTime90k, 196000u);
  EXPECT_EQ(s.meanStreamInterval, (3000u * 4 + 6000u) / 5);
}

TEST_F(SchedulerFixture, PlayoutClockAnchorsBehindTheArrivalsThenFollowsTheOutputDelay) {
  const int64_t ms = static_cast<int64_t>(sys::msToCounter(1));
  const uint64_t second = sys::PERFORMANCE_FREQUENCY;
  const int64_t arrival = 40 * ms;
  // With every arrival 40 ms after its stream time the anchored clock runs 140 ms behind; the
  // largest output delay (the first frame's, the later ones leave 30 ms earlier) against that
  // gives the rate.
  struct Case {
    int64_t outputDelay;
    double rate;
  } cases[] = {
      {640 * ms, 0.95},  // 500 ms late: clamped
      {150 * ms, 0.99},
      {130 * ms, 1.0},   // up to 20 ms early counts as on time
      {110 * ms, 1.01},  // beyond that, 20 ms less
      {0, 1.05},         // clamped
  };
  for (const Case& c : cases) {
    scheduler.resetScheduler(false);
    const uint64_t t = sys::performanceCounter();
    DecodedVideoFrame* f[3];
    for (uint64_t i = 0; i < 3; ++i) {
      f[i] = clocked(i, t + i * second, arrival, c.outputDelay - (i ? 30 * ms : 0));
      ASSERT_NE(f[i], nullptr);
      scheduler.scheduleFrame(f[i], 1);
      // The second frame anchors the clock (a reset clock's offset 0 is far from any stream time):
      // shown 100 ms after the middle of the arrival delays.
      if (i == 1) {
        EXPECT_EQ(f[1]->displayTime, f[1]->streamTime + static_cast<uint64_t>(arrival + 100 * ms));
      }
    }
    // The advance recomputes the queued frames from the clock the third frame left.
    scheduler.advanceScheduler(t);
    const double spacing = static_cast<double>(static_cast<int64_t>(f[2]->displayTime - f[1]->displayTime));
    EXPECT_NEAR(spacing, static_cast<double>(second) / c.rate, 2.0) << c.outputDelay;
  }
}

TEST_F(SchedulerFixture, FullQueueReanchorsAClockThatWouldKeepItsPosition) {
  const int64_t ms = static_cast<int64_t>(sys::msToCounter(1));
  int released = 0;
  auto release = [](void* ctx, DecodedVideoFrame*) { ++*static_cast<int*>(ctx); };
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    scheduler.resetScheduler(false);
    // Anchored 140 ms behind at rate 1 (the output delay is within 20 ms of that).
    const uint64_t t = sys::performanceCounter();
    for (uint64_t i = 0; i < 3; ++i) scheduler.scheduleFrame(clocked(i, t + i, 40 * ms, 130 * ms), 1);
    DecodedVideoFrame ext[13] = {};
    if (full) {
      for (DecodedVideoFrame& e : ext) {
        e.flags = DecodedVideoFrame::Flag_DisplayTimeGiven;
        e.displayTime = t;
        e.releaseFunction = release;
        e.releaseContext = &released;
        scheduler.scheduleFrame(&e, 1);
      }
      ASSERT_EQ(scheduler.queuedFrameCount(), 16u);
    }
    // A later arrival moves the middle of the delays to 240 ms, still in range of the clock: it
    // keeps its position unless the queue is full, which anchors it 240 + 100 ms behind.
    DecodedVideoFrame* late = clocked(3, t + 3, 440 * ms, 130 * ms);
    scheduler.scheduleFrame(late, 1);
    EXPECT_EQ(late->displayTime, late->streamTime + static_cast<uint64_t>((full ? 340 : 140) * ms));
    scheduler.resetScheduler(false);
  }
  EXPECT_EQ(released, 13);
}

TEST_F(SchedulerFixture, ExtremeStreamTimesWrapAroundTheCounter) {
  const uint64_t delay = sys::msToCounter(100);
  // 0: frames from the transfer carry no stream time; the anchored offset then lies near now, so
  // the display time falls before the base: just after counter zero, and the frame is late.
  const uint64_t streamTimes[] = {0, (uint64_t{1} << 63) + 5, ~0ull - delay / 2};
  for (uint64_t st : streamTimes) {
    scheduler.resetScheduler(false);
    DecodedVideoFrame* first = clocked(1, st, 0, 0);
    DecodedVideoFrame* second = clocked(2, st, 0, 0);
    ASSERT_NE(second, nullptr);
    scheduler.scheduleFrame(first, 1);
    scheduler.scheduleFrame(second, 1);
    // Shown 100 ms after its stream time, modulo 2^64 (to the double's precision at 2^63).
    const int64_t off = static_cast<int64_t>(second->displayTime - (st + delay));
    EXPECT_LE(std::abs(off), 4096) << st;
    if (st == 0) {
      EXPECT_EQ(second->displayTime, delay);
      // Both late: the second is due on the tick after the first is shown.
      ASSERT_TRUE(scheduler.advanceScheduler(sys::performanceCounter()));
      EXPECT_TRUE(scheduler.advanceScheduler(sys::performanceCounter()));
      EXPECT_EQ(scheduler.queuedFrameCount(), 0u);
    }
  }
}

TEST_F(SchedulerFixture, StatisticsStayRightForHugeDifferences) {
  const int64_t d = (int64_t{1} << 31) - 1;  // the largest time90k step accepted
  struct Case {
    int64_t timeStep[2];  // alternating time90k differences
    uint32_t stampStep[2];
    uint32_t counted;
  } cases[] = {
      {{d, -d}, {3000, 3000}, 19},
      // The largest step counted; the one that wraps the 32-bit stamp is not.
      {{3000, 3000}, {0x1FFFFFFE, 0x1000}, 18},
  };
  for (const Case& c : cases) {
    VideoFrameScheduler fresh{dev.pool};
    uint64_t time90k = uint64_t{1} << 40;
    uint32_t stamp = 3000;
    for (uint32_t i = 0; i < 20; ++i) {
      DecodedVideoFrame* f = fresh.requestFrame(16, 16);
      ASSERT_NE(f, nullptr);
      f->flags = DecodedVideoFrame::Flag_DisplayTimeGiven;
      f->time90k = time90k;
      f->streamTimestamp = stamp;
      fresh.scheduleFrame(f, 1);
      time90k += static_cast<uint64_t>(c.timeStep[i % 2]);
      stamp += c.stampStep[i % 2];
    }
    video::FrameStatistics s{};
    ASSERT_TRUE(fresh.getFrameStatistics(&s));
    EXPECT_EQ(s.framesCounted, c.counted);
    // Steps within three deviations of the window: only the first, met by an empty window, is
    // irregular.
    EXPECT_EQ(s.irregularFrames, 1u) << c.timeStep[0];
    // The window holds eight of each step.
    const double a = c.stampStep[0], b = c.stampStep[1];
    EXPECT_EQ(s.meanStreamInterval, static_cast<uint32_t>((a + b) / 2));
    EXPECT_NEAR(s.streamIntervalDeviation, std::abs(a - b) / 2 * std::sqrt(16.0 / 15.0), 1.0);
  }
}

TEST_F(SchedulerFixture, OtherModesCountTheFrameBeforeGivingItBack) {
  struct Owner {
    int released = 0;
    // Reuses the frame at once, as a producer's pool may.
    static void release(void* ctx, DecodedVideoFrame* f) {
      ++static_cast<Owner*>(ctx)->released;
      std::memset(static_cast<void*>(f), 0, sizeof(*f));
    }
  } owner;
  DecodedVideoFrame ext[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    ext[i].releaseFunction = &Owner::release;
    ext[i].releaseContext = &owner;
    ext[i].flags = DecodedVideoFrame::Flag_DisplayTimeGiven;
    ext[i].streamTimestamp = 3000 * (i + 1);
    ext[i].time90k = 90000 + 3000ull * (i + 1);
    scheduler.scheduleFrame(&ext[i], 2);
  }
  EXPECT_EQ(owner.released, 4);
  EXPECT_EQ(scheduler.queuedFrameCount(), 0u);
  EXPECT_EQ(scheduler.getCurrentFrame(), nullptr);
  video::FrameStatistics s{};
  ASSERT_TRUE(scheduler.getFrameStatistics(&s));
  EXPECT_EQ(s.framesCounted, 3u);
  EXPECT_EQ(s.lastTime90k, 90000u + 12000u);
}

TEST(VideoFrameSchedulerTime, WrapAwareComparison) {
  struct Case {
    uint64_t a, b;
    bool before;
  } cases[] = {
      {1, 2, true}, {2, 1, false}, {5, 5, false}, {0x10, 0xFF00000000000001ull, false}, {0xFF00000000000001ull, 0x10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoFrameScheduler::timeBefore(c.a, c.b), c.before) << c.a << " " << c.b;
}

}  // namespace
