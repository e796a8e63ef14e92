/*
 * Takes decoded video frames from producers, orders them by when they are due and picks the one to
 * draw at each tick. A frame comes from the fixed pool through requestFrame, or from a producer
 * with its own release function; scheduleFrame then shows it at once or puts it in the display
 * queue, whose head advanceScheduler moves to the displayed slot. A clock fitted to the measured
 * delays turns stream times into counter times. One mutex guards the queue, the clock and the
 * statistics; a second guards the frames whose release waits for the next drain.
 */
#include "video/decode/video_frame_scheduler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"

namespace video {

namespace {

constexpr uint32_t CAPACITY = VideoFrameScheduler::NUM_FRAMES;
constexpr uint64_t DUE_AHEAD_MS = 8;  // a queued frame due before now plus this shows at this tick

// Sums of squares of outside-set differences, and sums of counter values, exceed 64 bits.
using Wide = __int128;

// Counter ticks from a scaled difference, saturated to what a signed counter difference holds.
int64_t counterTicks(double ticks) {
  // Converting a double outside the range of int64_t is undefined, so both ends are caught first;
  // 2^63 itself is already one too large.
  if (ticks >= 0x1p63) return INT64_MAX;
  if (ticks < -0x1p63) return INT64_MIN;
  return static_cast<int64_t>(ticks);
}

// A bounded list of frame references in order.
struct FrameList {
  DecodedVideoFrame* items[CAPACITY];
  uint32_t count = 0;

  bool full() const { return count == CAPACITY; }
  bool push(DecodedVideoFrame* f) {
    if (full()) return false;
    items[count++] = f;
    return true;
  }
  // Needs room in the list and an index of at most count, neither checked here; scheduleFrame
  // drops the head of a full queue first.
  void insertAt(uint32_t index, DecodedVideoFrame* f) {
    std::memmove(items + index + 1, items + index, (count - index) * sizeof(items[0]));
    items[index] = f;
    ++count;
  }
  DecodedVideoFrame* removeAt(uint32_t index) {
    DecodedVideoFrame* f = items[index];
    std::memmove(items + index, items + index + 1, (count - index - 1) * sizeof(items[0]));
    --count;
    return f;
  }
  DecodedVideoFrame* pop() { return count ? items[--count] : nullptr; }
};

// Fixed windows of the delay statistics: entries overwrite cyclically.
template <uint32_t N>
struct Window {
  // Only the first filled() entries hold data; setting written to 0 empties the window.
  int64_t values[N];
  uint64_t written = 0;
  void add(int64_t v) { values[written++ % N] = v; }
  uint32_t filled() const { return static_cast<uint32_t>(std::min<uint64_t>(written, N)); }
};

struct IntWindow16 {
  int64_t values[16];
  uint32_t count = 0, next = 0;
  void clear() { count = next = 0; }
  void add(int64_t v) {
    values[next] = v;
    next = (next + 1) % 16;
    if (count < 16) ++count;
  }
  int64_t mean() const {
    if (!count) return 0;
    int64_t s = 0;
    for (uint32_t i = 0; i < count; ++i) s += values[i];
    return s / count;
  }
  int64_t deviation() const {
    if (count < 2) return 0;
    // Entries are within ±2^31: n·Σx² and (Σx)² stay below 2^71.
    Wide s = 0, s2 = 0;
    for (uint32_t i = 0; i < count; ++i) {
      s += values[i];
      s2 += Wide{values[i]} * values[i];
    }
    const Wide n = count;
    // Sample variance in whole numbers: for 10 and 14 the sum is 24 and the sum of squares 296, so
    // (2 * 296 - 24 * 24) / 2 = 8, and the root is cut to 2.
    const Wide v = (n * s2 - s * s) / ((n - 1) * n);
    return v > 0 ? static_cast<int64_t>(std::sqrt(static_cast<double>(v))) : 0;
  }
};

}  // namespace

// Apart from drainReturnQueue, which takes mutex itself, the methods that touch the frame lists
// rely on the caller holding it.
struct VideoFrameScheduler::Impl {
  gfx::TexturePool* texPool;
  sys::Mutex mutex{"VideoFrameScheduler Mutex"};
  sys::Mutex returnMutex{"VideoFrameScheduler: queued for return"};
  DecodedVideoFrame frames[CAPACITY];
  FrameList freeList, displayQueue, returnQueue;
  DecodedVideoFrame* displayed = nullptr;
  uint64_t displayedSince = 0;
  uint32_t mode = 1;
  bool changed = false;

  // Counter values wrap: offsets and positions are kept modulo 2^64.
  uint64_t clockBase = 0;
  // Stream position at counter value clockBase; from there it grows by clockRate per counter tick.
  uint64_t clockOffset = 0;
  double clockRate = 1.0;
  Window<100> arrivalDelay;
  Window<300> outputDelay;

  FrameStatistics stats{};
  uint64_t statsSerial = 1;
  const FrameStatistics* lastStatsDestination = nullptr;
  uint64_t lastStatsSerial = 0;
  uint64_t prevTime90k = 0;
  uint32_t prevTimestamp = 0;
  IntWindow16 timeDiffs, stampDiffs;
  double ratios[24];
  double ratioSquares[24];
  uint32_t ratioCount = 0, ratioNext = 0;

  // Set while the main thread's advance holds the lock: the producers' own frames it lets go are
  // given back once it has left the lock, so that a decode thread scheduling its next picture
  // does not wait for the producer's release (its locks, its memory), nor for the main thread
  // preempted in it. Their producers are torn down on the main thread too, never meanwhile.
  FrameList* leaving = nullptr;

  // A producer's frame goes back through its own function, or into the leaving list while advance
  // runs. A pool frame gives up its textures, and its pointers are cleared because requestFrame
  // asserts that they are null.
  void release(DecodedVideoFrame* frame) {
    if (frame->releaseFunction) {
      if (leaving && leaving->push(frame)) return;
      frame->releaseFunction(frame->releaseContext, frame);
      return;
    }
    texPool->release(frame->texturePlane);
    texPool->release(frame->texturePlaneChroma);
    frame->texturePlane = nullptr;
    frame->texturePlaneChroma = nullptr;
    freeList.push(frame);
  }

  // Copies the queue out and drops returnMutex before taking mutex. queueForReturn takes them the
  // other way round, returnMutex inside mutex, so holding both here could deadlock.
  void drainReturnQueue() {
    DecodedVideoFrame* pending[CAPACITY];
    uint32_t n;
    {
      sys::ScopedLock lock(returnMutex);
      n = returnQueue.count;
      std::memcpy(pending, returnQueue.items, n * sizeof(pending[0]));
      returnQueue.count = 0;
    }
    if (!n) return;
    sys::ScopedLock lock(mutex);
    for (uint32_t i = 0; i < n; ++i) release(pending[i]);
  }

  // Scheduler lock held.
  void queueForReturn(DecodedVideoFrame* frame) {
    sys::ScopedLock lock(returnMutex);
    // With the return queue full the frame is released at once rather than lost.
    if (!returnQueue.push(frame)) release(frame);
  }

  // Stream position shown at a counter value. The signed difference also allows a time before
  // clockBase; at rate 1.05, 1000 ticks after the base lie about 1050 past the offset.
  uint64_t position(uint64_t now) const {
    const double elapsed = static_cast<double>(static_cast<int64_t>(now - clockBase)) * clockRate;
    return clockOffset + static_cast<uint64_t>(counterTicks(elapsed));
  }

  void resetClock() {
    clockBase = sys::performanceCounter();
    clockOffset = 0;
    clockRate = 1.0;
    arrivalDelay.written = 0;
    outputDelay.written = 0;
  }

  // Empties the display queue and restarts the clock with no delay history. The displayed frame is
  // only queued for return, since a view may still be drawing it.
  void reset(bool keepDisplayed) {
    while (displayQueue.count) release(displayQueue.removeAt(0));
    if (!keepDisplayed && displayed) {
      queueForReturn(displayed);
      displayed = nullptr;
    }
    resetClock();
  }

  // Adds the frame's delays to the windows and steers the clock, so that the distance between
  // counter and stream position follows the slowest recent output.
  void runClock(DecodedVideoFrame* f) {
    const uint64_t now = sys::performanceCounter();
    arrivalDelay.add(static_cast<int64_t>(f->arrivalTime - f->streamTime));
    outputDelay.add(static_cast<int64_t>(f->outputTime - f->streamTime));
    // Ends up as the largest output delay in the window, so a single late frame counts until 300
    // newer ones have overwritten it.
    int64_t percentile = outputDelay.values[0];
    for (uint32_t i = 0; i < outputDelay.filled(); ++i) percentile = std::max(percentile, outputDelay.values[i]);
    const uint32_t n = arrivalDelay.filled();
    // One sample gives no spread, so the first frame after a reset leaves the clock alone.
    if (n < 2) return;
    int64_t lo = arrivalDelay.values[0], hi = lo;
    for (uint32_t i = 0; i < n; ++i) {
      lo = std::min(lo, arrivalDelay.values[i]);
      hi = std::max(hi, arrivalDelay.values[i]);
    }
    const Wide mid = (Wide{lo} + hi) / 2, half = (Wide{hi} - lo) / 2;
    const Wide second = sys::PERFORMANCE_FREQUENCY;
    // Starting point for a new anchor: frames show 100 ms later than the middle of the arrival
    // delays.
    const uint64_t newOffset = now - static_cast<uint64_t>(static_cast<int64_t>(mid)) - sys::msToCounter(100);
    const Wide current = static_cast<int64_t>(now - position(now));
    bool reanchor = displayQueue.full();
    double newRate = clockRate;
    // current is the delay the clock gives now. Within a second of the range of arrival delays it
    // is corrected by rate; further off, the clock jumps.
    if (current >= mid - second - half && current <= mid + second + half) {
      Wide error = percentile - current;
      const Wide ms20 = sys::msToCounter(20);
      // A clock up to 20 ms later than needed is left at rate 1. Beyond that only the excess
      // counts: an error of -50 ms becomes -30 ms and gives 1.03, while +30 ms gives 0.97, which
      // lets the delay grow.
      if (error < -ms20) error += ms20;
      else if (error < 0) error = 0;
      newRate = std::clamp(1.0 - static_cast<double>(error) / static_cast<double>(second), 0.95, 1.05);
    } else {
      reanchor = true;
    }
    if (reanchor) {
      clockBase = now;
      clockOffset = newOffset;
    } else {
      // The position must be taken with the old base and rate before either changes; the stream
      // position then runs on without a jump.
      clockOffset = position(now);
      clockBase = now;
      clockRate = newRate;
    }
  }

  // A stream time before the offset gives a display time before the base, modulo the counter.
  uint64_t displayTimeFor(const DecodedVideoFrame* f) const {
    // Inverse of position(). The rate is 1 or clamped to 0.95 to 1.05, so the division is never by
    // zero.
    const double ahead = static_cast<double>(static_cast<int64_t>(f->streamTime - clockOffset)) / clockRate;
    return clockBase + static_cast<uint64_t>(counterTicks(ahead));
  }

  // Only fills the displayed slot: the caller must already have let go of the frame that was in
  // it.
  void makeDisplayed(DecodedVideoFrame* f) {
    const FrameMetadata& md = f->metadata.metadata;
    if ((md.flags & FMD_Orientation) && (md.flags & FMD_Sensor)) {
      f->flags |= DecodedVideoFrame::Flag_Orientation;
      f->orientation[0] = md.pan;
      f->orientation[1] = md.tilt;
      f->orientation[2] = md.sensorValue1 != 0 ? md.sensorValue3 / md.sensorValue1 : 0;
      f->orientation[3] = md.sensorValue2 != 0 ? md.sensorValue3 / md.sensorValue2 : 0;
      f->orientationTime = md.orientationTime1 + f->time90k;
    }
    if (md.flags & FMD_Rectangle) {
      f->flags |= DecodedVideoFrame::Flag_Region;
      // The region is stored as centre and size: edges 10 and 30 give centre 20 and extent 20.
      f->region[0] = (md.rectX0 + md.rectX1) / 2;
      f->region[1] = (md.rectY0 + md.rectY1) / 2;
      f->region[2] = md.rectX1 - md.rectX0;
      f->region[3] = md.rectY1 - md.rectY0;
    }
    displayed = f;
    displayedSince = sys::performanceCounter();
  }

  // Live frames that a later queued frame due by the same tick replaces go back unshown, so that
  // the queue holds only what the next ticks show. Of two live frames due, the one decoded first
  // goes: with display times that stand still or go back, the newer one is queued first.
  void dropSupersededLive(uint64_t now) {
    const uint64_t due = now + sys::msToCounter(DUE_AHEAD_MS);
    // Stops with one frame left, so the queue is never emptied here. With live frames due in 2, 6
    // and 12 ms and decoded in that order, the first goes and the other two stay.
    while (displayQueue.count > 1 && (displayQueue.items[0]->flags & DecodedVideoFrame::Flag_Live) &&
           timeBefore(displayQueue.items[1]->displayTime, due)) {
      const DecodedVideoFrame* next = displayQueue.items[1];
      const bool nextIsOlder = (next->flags & DecodedVideoFrame::Flag_Live) &&
                               timeBefore(next->outputTime, displayQueue.items[0]->outputTime);
      release(displayQueue.removeAt(nextIsOlder ? 1 : 0));
    }
  }

  // Mode 0: the frame replaces the displayed one, which a view may still draw this tick.
  void showNow(DecodedVideoFrame* f) {
    if (displayed) queueForReturn(displayed);
    makeDisplayed(f);
    // Makes the next advance report a new picture, once.
    changed = true;
  }

  void updateStatistics(const DecodedVideoFrame* f) {
    if (f->flags & DecodedVideoFrame::Flag_Type16) return;
    const uint32_t stampDiff = f->streamTimestamp - prevTimestamp;
    // Counted only for a step forward below 0x1FFFFFFF that does not wrap.
    if (f->streamTimestamp <= prevTimestamp || prevTimestamp == 0 || stampDiff >= 0x1FFFFFFFu) {
      prevTimestamp = f->streamTimestamp;
      prevTime90k = f->time90k;
      return;
    }
    const int64_t timeDiff = static_cast<int64_t>(f->time90k - prevTime90k);
    // Keeps the window's entries within ±2^31, the bound on which deviation() relies.
    if (timeDiff > (int64_t{1} << 31) || timeDiff < -(int64_t{1} << 31)) {
      prevTime90k = f->time90k;
      return;
    }
    ++stats.framesCounted;
    if (prevTime90k) {
      // With the window still empty the tolerance is 0: the first step is checked as well.
      const int64_t tolerance = 3 * timeDiffs.deviation() + std::abs(timeDiffs.mean());
      if (std::abs(timeDiff) > tolerance || (f->flags & DecodedVideoFrame::Flag_Discontinuity))
        ++stats.irregularFrames;
      if (timeDiffs.mean() > (int64_t{1} << 31)) timeDiffs.clear();
      timeDiffs.add(timeDiff);
      stampDiffs.add(stampDiff);
      if (stampDiffs.mean() >= 0x20000000) stampDiffs.clear();
      stats.meanStreamInterval = static_cast<uint32_t>(stampDiffs.mean());
      stats.streamIntervalDeviation = static_cast<uint32_t>(stampDiffs.deviation());
      const double r = static_cast<double>(timeDiff) / static_cast<double>(stampDiff);
      ratios[ratioNext] = r;
      ratioSquares[ratioNext] = r * r;
      ratioNext = (ratioNext + 1) % 24;
      if (ratioCount < 24) ++ratioCount;
      double s = 0, s2 = 0;
      for (uint32_t i = 0; i < ratioCount; ++i) {
        s += ratios[i];
        s2 += ratioSquares[i];
      }
      const double n = ratioCount;
      double dev = 0;
      if (ratioCount > 1) {
        const double v = (n * s2 - s * s) / ((n - 1) * n);
        dev = v > 0 ? std::sqrt(v) : 0;
      }
      stats.ratioDeviation = static_cast<float>(dev);
      // While the ratios scatter more, the last steady estimate stands. A single ratio has
      // deviation 0 and is taken at once.
      if (dev < 0.1) stats.rateEstimate = static_cast<float>(s / n);
    }
    stats.lastTime90k = f->time90k;
    prevTime90k = f->time90k;
    prevTimestamp = f->streamTimestamp;
    // Tells getFrameStatistics that there is something new; frames that returned early above don't
    // count.
    ++statsSerial;
  }

  // Lock held.
  bool advance(uint64_t now) {
    if (mode != Mode_AtDisplayTime) {
      const bool was = changed;
      changed = false;
      return was;
    }
    // The clock may have moved since these frames were queued, so their times are worked out
    // afresh at each tick.
    for (uint32_t i = 0; i < displayQueue.count; ++i) {
      DecodedVideoFrame* f = displayQueue.items[i];
      if (!(f->flags & DecodedVideoFrame::Flag_DisplayTimeGiven)) f->displayTime = displayTimeFor(f);
    }
    if (!displayQueue.count) return false;
    dropSupersededLive(now);
    DecodedVideoFrame* head = displayQueue.items[0];
    // With nothing displayed the head shows at once, however far off its time is.
    if (displayed && !timeBefore(head->displayTime, now + sys::msToCounter(DUE_AHEAD_MS))) return false;
    if (displayed) release(displayed);
    displayQueue.removeAt(0);
    makeDisplayed(head);
    return true;
  }
};

VideoFrameScheduler::VideoFrameScheduler(gfx::TexturePool* texturePool) : impl_(std::make_unique<Impl>()) {
  FATAL_ASSERT_MSG(texturePool, "texPool");
  impl_->texPool = texturePool;
  // The null texture pointers this leaves are what requestFrame asserts on a frame's first use.
  std::memset(static_cast<void*>(impl_->frames), 0, sizeof(impl_->frames));
  // Pushed last to first, because pop takes from the end: frames[0] is handed out first.
  for (uint32_t i = CAPACITY; i-- > 0;) impl_->freeList.push(&impl_->frames[i]);
  impl_->resetClock();
}

VideoFrameScheduler::~VideoFrameScheduler() {
  impl_->drainReturnQueue();
  sys::ScopedLock lock(impl_->mutex);
  impl_->reset(false);
  if (impl_->displayed) impl_->release(impl_->displayed);
  // reset has just queued the displayed frame here. drainReturnQueue would take the mutex already
  // held, so the queue is emptied directly.
  for (uint32_t i = 0; i < impl_->returnQueue.count; ++i) impl_->release(impl_->returnQueue.items[i]);
  impl_->returnQueue.count = 0;
}

// A small a just past the counter's wrap is not before a b just below it: 5 against 2^64 - 5 gives
// false. Other pairs compare as plain numbers.
bool VideoFrameScheduler::timeBefore(uint64_t a, uint64_t b) {
  if (a < 0x00FFFFFFFFFFFFFFull && b > 0xFF00000000000000ull) return a > b;
  return a < b;
}

void VideoFrameScheduler::resetScheduler(bool keepDisplayed) {
  sys::ScopedLock lock(impl_->mutex);
  impl_->reset(keepDisplayed);
}

// Takes the given frames out of the queue and the displayed slot and releases them at once; frames
// held in neither are skipped. Those the drain gives back are not in the count.
uint32_t VideoFrameScheduler::returnFrames(DecodedVideoFrame* const* frames, uint32_t count) {
  impl_->drainReturnQueue();
  sys::ScopedLock lock(impl_->mutex);
  uint32_t returned = 0;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t q = 0; q < impl_->displayQueue.count; ++q) {
      if (impl_->displayQueue.items[q] == frames[i]) {
        impl_->release(impl_->displayQueue.removeAt(q));
        ++returned;
        break;
      }
    }
    if (impl_->displayed && impl_->displayed == frames[i]) {
      impl_->release(impl_->displayed);
      impl_->displayed = nullptr;
      ++returned;
    }
  }
  return returned;
}

uint32_t VideoFrameScheduler::invalidateExternalFrames(DecodedVideoFrame::ReleaseFunction function, void* context) {
  impl_->drainReturnQueue();
  sys::ScopedLock lock(impl_->mutex);
  auto matches = [&](const DecodedVideoFrame* f) {
    // A null function matches any producer's frame with this context. The last condition keeps
    // pool frames out, which have no release function.
    return (!function || f->releaseFunction == function) && f->releaseContext == context &&
           (f->releaseFunction || function);
  };
  uint32_t returned = 0;
  // q stays put after a removal, since the next frame has moved into its place.
  for (uint32_t q = 0; q < impl_->displayQueue.count;) {
    if (matches(impl_->displayQueue.items[q])) {
      impl_->release(impl_->displayQueue.removeAt(q));
      ++returned;
    } else {
      ++q;
    }
  }
  if (impl_->displayed && matches(impl_->displayed)) {
    impl_->release(impl_->displayed);
    impl_->displayed = nullptr;
    ++returned;
  }
  return returned;
}

// Hands out a pool frame with fresh luma and half-size chroma textures, or null when no frame or
// texture can be had. The textures are acquired outside the lock; the popped frame is in no list
// by then.
DecodedVideoFrame* VideoFrameScheduler::requestFrame(uint16_t width, uint16_t height) {
  DecodedVideoFrame* frame;
  {
    sys::ScopedLock lock(impl_->mutex);
    if (impl_->freeList.count == 0) {
      // Gives up the two frames due first. Producers' frames among them go to their owners, not to
      // the free list, so it may still be empty afterwards.
      for (int i = 0; i < 2 && impl_->displayQueue.count; ++i) impl_->release(impl_->displayQueue.removeAt(0));
    }
    frame = impl_->freeList.pop();
    if (!frame) return nullptr;
  }
  rhi::Texture* luma = impl_->texPool->acquire(width, height, rhi::FORMAT_R8_UNORM);
  rhi::Texture* chroma = luma ? impl_->texPool->acquire(width / 2, height / 2, rhi::FORMAT_R8G8_SNORM) : nullptr;
  if (!luma || !chroma) {
    if (luma) impl_->texPool->release(luma);
    sys::ScopedLock lock(impl_->mutex);
    impl_->freeList.push(frame);
    return nullptr;
  }
  frame->id = 0;
  // Flags left from the last use would matter: makeDisplayed only adds to them, and
  // Flag_DisplayTimeGiven would bypass the clock.
  frame->flags = 0;
  // Until the producer fills in the size, getFrameInfo returns false for this frame.
  frame->width = frame->height = 0;
  const float unit[4] = {0, 0, 1, 1};
  std::memcpy(frame->lumaRect, unit, sizeof(unit));
  std::memcpy(frame->chromaRect, unit, sizeof(unit));
  frame->planeLayout = 2;
  frame->colorSpace = 0;  // a producer that knows the picture's colour space sets it
  frame->releaseFunction = nullptr;
  frame->releaseContext = nullptr;
  FATAL_ASSERT_MSG(frame->texturePlane == nullptr, "frame->texturePlane == NULL");
  FATAL_ASSERT_MSG(frame->texturePlaneChroma == nullptr, "frame->texturePlaneChroma == NULL");
  frame->texturePlane = luma;
  frame->texturePlaneChroma = chroma;
  return frame;
}

// For a frame that is neither queued nor displayed: it is released without being taken out of
// either place.
void VideoFrameScheduler::returnFrame(DecodedVideoFrame* frame) {
  FATAL_ASSERT_MSG(frame, "frame");
  sys::ScopedLock lock(impl_->mutex);
  impl_->release(frame);
}

// Hands the frame over to the scheduler, which may release it before this returns. A change of
// mode empties the queue but keeps the picture on display until the next one replaces it.
void VideoFrameScheduler::scheduleFrame(DecodedVideoFrame* frame, uint32_t mode) {
  FATAL_ASSERT_MSG(frame, "frame");
  Impl& s = *impl_;
  sys::ScopedLock lock(s.mutex);
  if (!(frame->flags & DecodedVideoFrame::Flag_DisplayTimeGiven)) {
    s.runClock(frame);
    frame->displayTime = s.displayTimeFor(frame);
  }
  // Also clears the displayed slot, so that the next advance shows a queued frame without waiting
  // for its time.
  if (frame->flags & DecodedVideoFrame::Flag_Discontinuity) s.reset(false);
  if (mode == Mode_Now) {
    if (s.mode != Mode_Now) s.reset(true);
    s.showNow(frame);
  } else if (mode == Mode_AtDisplayTime) {
    if (s.mode != Mode_AtDisplayTime) s.reset(true);
    if (s.displayQueue.full()) s.release(s.displayQueue.removeAt(0));
    // Goes in before frames with an equal time: a new 120 enters 100, 120, 120 at index 1.
    uint32_t at = 0;
    while (at < s.displayQueue.count && timeBefore(s.displayQueue.items[at]->displayTime, frame->displayTime)) ++at;
    s.displayQueue.insertAt(at, frame);
  }
  s.updateStatistics(frame);
  // Released last: its owner may reuse it at once.
  if (mode == Mode_AtDisplayTime) s.dropSupersededLive(sys::performanceCounter());
  // In other modes the frame only counts for the statistics.
  if (mode != Mode_Now && mode != Mode_AtDisplayTime) s.release(frame);
  s.mode = mode;
}

bool VideoFrameScheduler::advanceScheduler(uint64_t now) {
  Impl& s = *impl_;
  // Frames replaced since the last tick go back now, before a new one is picked.
  s.drainReturnQueue();
  FrameList leaving;
  bool shown;
  {
    sys::ScopedLock lock(s.mutex);
    s.leaving = &leaving;
    shown = s.advance(now);
    s.leaving = nullptr;
  }
  // The lock is free here, so these release functions don't hold up a thread that is scheduling.
  for (uint32_t i = 0; i < leaving.count; ++i) {
    DecodedVideoFrame* f = leaving.items[i];
    f->releaseFunction(f->releaseContext, f);
  }
  return shown;
}

// Leaves out untouched when nothing is displayed; a frame without a size is copied but still gives
// false.
bool VideoFrameScheduler::getFrameInfo(DecodedVideoFrame* out) {
  sys::ScopedLock lock(impl_->mutex);
  if (!impl_->displayed) return false;
  std::memcpy(static_cast<void*>(out), impl_->displayed, sizeof(*out));
  return out->width && out->height;
}

// The pointer outlives the lock: a later advance, reset or return can release the frame behind it.
const DecodedVideoFrame* VideoFrameScheduler::getCurrentFrame() {
  sys::ScopedLock lock(impl_->mutex);
  return impl_->displayed;
}

// False means that out already holds the current figures. Only the latest destination is
// remembered, so callers alternating between two buffers get a copy each time.
bool VideoFrameScheduler::getFrameStatistics(FrameStatistics* out) {
  sys::ScopedLock lock(impl_->mutex);
  if (impl_->lastStatsDestination == out && impl_->lastStatsSerial == impl_->statsSerial) return false;
  *out = impl_->stats;
  impl_->lastStatsDestination = out;
  impl_->lastStatsSerial = impl_->statsSerial;
  return true;
}

uint32_t VideoFrameScheduler::queuedFrameCount() {
  sys::ScopedLock lock(impl_->mutex);
  return impl_->displayQueue.count;
}

void VideoFrameScheduler::getDisplayedFrameTime(uint64_t* out) {
  sys::ScopedLock lock(impl_->mutex);
  *out = impl_->displayed ? impl_->displayed->time90k : 0;
}

// A null frame gives true when nothing is displayed.
bool VideoFrameScheduler::isDisplayedFrame(const DecodedVideoFrame* frame) {
  sys::ScopedLock lock(impl_->mutex);
  return frame == impl_->displayed;
}

}  // namespace video
