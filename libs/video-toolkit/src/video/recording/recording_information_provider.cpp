/*
 * Reads a device's recording list step by step around a starting point and then follows the live
 * recording. Cache A works back in time and cache B forward; each poll of requestRecordings sends
 * at most one query, for the side with more left to cover. A list reply goes to the callback,
 * which may return a continuation; detail queries then fetch entries that are turned into slices
 * for that continuation. Once both sides are done, live messages extend the newest range. One
 * mutex guards all this state and is held while the callbacks run.
 */
#include "video/recording/recording_information_provider.h"

#include <algorithm>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "video/recording/slice_continuation_ids.h"
#include "video/session/xcm_client_adapter.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

namespace {

constexpr uint32_t ALL_BITS = 0xFFFFFFFF;
constexpr uint64_t CACHE_A = 1;
constexpr uint64_t CACHE_B = 2;
constexpr uint32_t DIRECTION_BACK = 0;
constexpr uint32_t DIRECTION_FORWARD = 0xFFFFFFFF;
constexpr uint32_t DETAIL_MARKER = 0xEEEEEEEE;
constexpr uint32_t MIN_DETAIL_TIMEOUT_MS = 90000;
constexpr uint32_t SEEK_RESTART_DISTANCE = 3600;
constexpr uint32_t LIVE_REPORT_MIN_SPAN = 31;
constexpr uint32_t LONG_SEGMENT = 450000;
// Flag bit of each track in a live message, by track index. Slices name track t by 1 << t instead,
// so flag 0x20 becomes mask 4.
constexpr uint32_t LIVE_TRACK_FLAGS[4] = {0x8, 0x4, 0x20, 0x10000};

// Bit 7 alone marks a gap; with bit 6 also set, as in 0xC0, it is none.
bool isGap(uint32_t flags) { return (flags & 0xC0) == 0x80; }

}  // namespace

RecordingInformationProvider::RecordingInformationProvider(utils::IHeap* heap) : heap_(heap) {
  resetCache(cacheA_);
  resetCache(cacheB_);
  std::memset(&live_, 0, sizeof live_);
}

RecordingInformationProvider::~RecordingInformationProvider() {
  // detach has to run before destruction, since it is what takes this object out of the client's
  // callbacks.
  FATAL_ASSERT(client_ == NULL);
}

void RecordingInformationProvider::resetCache(RecordingCache& cache) {
  std::memset(&cache, 0, sizeof cache);
  cache.owner = this;
  cache.state = RCS_Idle;
  // The highest value lets the first listed segment lower it, and makes the first backward query
  // start from the very end.
  cache.earliestStart = ALL_BITS;
}

void RecordingInformationProvider::setCallback(RecordingSegmentCallback callback, void* context) {
  sys::ScopedLock lock(mutex_);
  callback_ = callback;
  callbackContext_ = context;
}

void RecordingInformationProvider::attach(uint32_t timeoutMs, IXcmClient* adapter, uint32_t mode) {
  sys::ScopedLock lock(mutex_);
  client_ = adapter;
  timeoutMs_ = timeoutMs;
  mode_ = mode;
  const uint32_t ids[2] = {LIVE_MESSAGE, LIVE_END_MESSAGE};
  // The mutex stays held until the state below is reset, so a message arriving right after this
  // call waits and sees the fresh state.
  adapter->subscribeMessages(onMessage, this, ids, 2);
  resetCache(cacheA_);
  resetCache(cacheB_);
  std::memset(&live_, 0, sizeof live_);
  liveSeen_ = false;
  liveTracking_ = 0;
  lastDelivered_ = nullptr;
  firstCall_ = true;
  running_ = false;
}

void RecordingInformationProvider::detach() {
  IXcmClient* client;
  {
    sys::ScopedLock lock(mutex_);
    client = client_;
    // Cleared first, so that a reply already waiting for the mutex finds no client and is dropped.
    client_ = nullptr;
    running_ = false;
  }
  // Outside the mutex: unregistering waits for callbacks that may be waiting for it.
  if (client) {
    client->unregisterCallback(nullptr, this);
    client->unsubscribeMessages(this);
  }
}

void RecordingInformationProvider::stopUpdates() {
  sys::ScopedLock lock(mutex_);
  running_ = false;
}

void RecordingInformationProvider::restartUpdates() {
  uint32_t mode;
  {
    sys::ScopedLock lock(mutex_);
    // Copied so that the mutex is free again when startUpdates takes it.
    mode = mode_;
  }
  startUpdates(mode);
}

void RecordingInformationProvider::startUpdates(uint32_t mode) {
  sys::ScopedLock lock(mutex_);
  // Needs an attached client with an open session, and does nothing while already running.
  if (!client_ || client_->getSessionId() == 0 || running_) {
    return;
  }
  mode_ = mode;
  // Queries from before a stop are no longer waited for. The rest of the caches stays, so reading
  // goes on where it left off.
  cacheA_.inFlight = 0;
  cacheB_.inFlight = 0;
  liveTracking_ = 0;
  running_ = true;
}

void RecordingInformationProvider::setOption(uint8_t option) {
  sys::ScopedLock lock(mutex_);
  option_ = option;
}

void RecordingInformationProvider::setTimeRange(uint32_t low, uint32_t high) {
  sys::ScopedLock lock(mutex_);
  rangeLow_ = low;
  rangeHigh_ = high;
}

void RecordingInformationProvider::setSeekTime(uint32_t seconds) {
  sys::ScopedLock lock(mutex_);
  seekTime_ = seconds;
  // Only noted here; the caches are moved by a later poll, once no query is in flight.
  seekSet_ = true;
}

void RecordingInformationProvider::requestRecordings(uint64_t now) {
  sys::ScopedLock lock(mutex_);
  if (!running_ || now - lastPoll_ <= POLL_SPACING) {
    return;
  }
  lastPoll_ = now;
  // One query at a time for both caches together, as each reply changes which side is served next.
  if (cacheA_.inFlight || cacheB_.inFlight) {
    return;
  }
  // Until B has a batch of its own, it is set to start where A's newest segment ends, so that the
  // two join without overlap.
  if (cacheA_.batchCount > 0 && cacheB_.batchCount == 0 && cacheA_.latestEnd != 0) {
    const uint32_t end = cacheA_.latestEnd;
    resetCache(cacheB_);
    cacheB_.latestEnd = end;
    cacheB_.windowLow = end;
  }
  if (seekSet_) {
    seekSet_ = false;
    if (cacheA_.batchCount > 0) {
      uint32_t distance = 0;
      // A seek inside the covered span keeps distance 0 and changes nothing. With the earliest
      // start at 10000, a seek to 8000 is 2000 away and also keeps the caches, while 5000 is 5000
      // away and restarts them.
      if (seekTime_ < cacheA_.earliestStart) {
        distance = cacheA_.earliestStart - seekTime_;
      } else if (seekTime_ > cacheB_.latestEnd) {
        // A point past B's end but before the live time restarts at once, however near it is.
        distance = seekTime_ < live_.liveTime ? SEEK_RESTART_DISTANCE + 1 : seekTime_ - cacheB_.latestEnd;
      }
      if (distance > SEEK_RESTART_DISTANCE) {
        // Both caches start again from the sought time, A going back from it and B forward; the
        // next poll sends the first query.
        resetCache(cacheA_);
        cacheA_.earliestStart = seekTime_;
        cacheA_.windowHigh = seekTime_;
        resetCache(cacheB_);
        cacheB_.latestEnd = seekTime_;
        cacheB_.windowLow = seekTime_;
        lastDelivered_ = nullptr;
        return;
      }
    }
  }
  if (cacheA_.batchCount == 0) {
    serveCache(cacheA_);
    return;
  }
  // What each side still has to cover within the requested range, 0 when it has reached the limit.
  // With A's window at 5000 and the range from 1000, a is 4000; with B at 9000 and the range to
  // 10000, b is 1000, so A is served.
  const uint32_t a = cacheA_.windowHigh > rangeLow_ ? cacheA_.windowHigh - rangeLow_ : 0;
  const uint32_t b = rangeHigh_ > cacheB_.windowLow ? rangeHigh_ - cacheB_.windowLow : 0;
  if (cacheA_.state != RCS_Complete && (a > b || (cacheB_.state == RCS_Complete && a > 0))) {
    serveCache(cacheA_);
  } else if (b == 0) {
    return;
  } else if (cacheB_.state != RCS_Complete) {
    // B is complete but was not the last one listed, so it is listed once more; live tracking
    // begins only straight after a list of B.
    serveCache(cacheB_);
  } else if (lastDelivered_ != &cacheB_) {
    liveTracking_ = 0;
    sendListQuery(cacheB_);
  } else if (!liveTracking_) {
    xcmplus::XcmOutputStream out;
    out.writeU32(ALL_BITS).writeU32(0).writeU32(0).writeU32(0);
    // No reply callback is given; from here on onMessage accepts live messages.
    client_->sendSessionRequest(timeoutMs_, LIST_COMMAND, out, nullptr, nullptr, 0);
    liveTracking_ = 1;
    liveSeen_ = false;
  }
}

void RecordingInformationProvider::serveCache(RecordingCache& cache) {
  liveTracking_ = 0;
  if (cache.state == RCS_Idle || option_) {
    sendListQuery(cache);
    return;
  }
  // Slices left from the last reply go first. True means the window is used up and the next poll
  // lists again; otherwise the next details are asked for at once.
  if (cache.state == RCS_Delivering && cache.pendingCount > 0 && deliverPending(cache)) {
    return;
  }
  sendDetailQuery(cache);
}

void RecordingInformationProvider::sendListQuery(RecordingCache& cache) {
  // Kept so that the reply can tell whether a single returned segment is the one already known.
  live_.sequenceAtListQuery = live_.liveSequence;
  const bool isA = &cache == &cacheA_;
  uint32_t from;
  // A asks backward from its earliest start, B forward from one past its latest end, so neither
  // asks for what it already holds.
  if (isA) {
    from = cache.earliestStart;
    cache.windowLow = 0;
    cache.windowHigh = from;
  } else {
    from = cache.latestEnd + 1;
    cache.windowLow = from;
    cache.windowHigh = ALL_BITS;
  }
  cache.inFlight = ALL_BITS;
  xcmplus::XcmOutputStream out;
  out.writeU32(from).writeU32(isA ? DIRECTION_BACK : DIRECTION_FORWARD);
  out.writeU32(RECORDING_CACHE_SEGMENTS).writeU32(0);
  // A result of 0 leaves no reply to wait for, so the mark is cleared and a later poll can try
  // again.
  if (client_->sendSessionRequest(timeoutMs_, LIST_COMMAND, out, onListReply, this,
                                  isA ? CACHE_A : CACHE_B) == 0) {
    cache.inFlight = 0;
  }
}

void RecordingInformationProvider::sendDetailQuery(RecordingCache& cache) {
  cache.inFlight = ALL_BITS;
  xcmplus::XcmOutputStream out;
  out.writeU32(cache.windowHigh);
  if (mode_ & RIM_LongDetails) {
    out.writeU32(DETAIL_MARKER);
    // The low bound is sent only together with the marker, so without RIM_LongDetails this bit
    // does not change the query.
    if (mode_ & RIM_DetailLowBound) {
      out.writeU32(cache.windowLow);
    }
  }
  // Details get at least 90 seconds, even when the session's own time-out is shorter.
  if (client_->sendSessionRequest(std::max(timeoutMs_, MIN_DETAIL_TIMEOUT_MS), DETAIL_COMMAND, out,
                                  onDetailReply, this, &cache == &cacheA_ ? CACHE_A : CACHE_B) == 0) {
    cache.inFlight = 0;
  }
}

RecordingCache* RecordingInformationProvider::cacheFor(uint64_t user) {
  // The number sent along with a query comes back in the reply header and tells which cache it
  // belongs to.
  return user == CACHE_A ? &cacheA_ : user == CACHE_B ? &cacheB_ : nullptr;
}

void RecordingInformationProvider::onListReply(void* context, const xcmplus::XcmHeader& header,
                                               xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<RecordingInformationProvider*>(context);
  sys::ScopedLock lock(self->mutex_);
  RecordingCache* cache = self->cacheFor(header.user);
  if (!cache) {
    return;
  }
  if (!self->client_ || header.errorCode != 0) {
    // The cache keeps its state, so a later poll repeats the query.
    cache->inFlight = 0;
    return;
  }
  self->handleListReply(*cache, payload);
}

void RecordingInformationProvider::handleListReply(RecordingCache& cache, xcmplus::XcmInputStream& payload) {
  const bool isA = &cache == &cacheA_;
  uint32_t count = 0;
  RecordingSegment entries[RECORDING_CACHE_SEGMENTS];
  while (payload.unread() >= sizeof(RecordingSegment) && count < RECORDING_CACHE_SEGMENTS) {
    RecordingSegment& e = entries[count++];
    e.start = payload.readU32();
    e.end = payload.readU32();
    e.flags = payload.readU32();
    e.value = payload.readU32();
  }
  for (uint32_t i = 0; i < count; ++i) {
    const RecordingSegment& e = entries[i];
    // A's entries are stored in reverse, so a, b, c becomes c, b, a, while B's keep their order.
    cache.segments[isA ? count - 1 - i : i] = e;
    // A start of 0 is left out, as it would pull the earliest start down to 0 and end the backward
    // search.
    if (e.start != 0 && e.start < cache.earliestStart) {
      cache.earliestStart = e.start;
    }
    if (e.end > cache.latestEnd) {
      cache.latestEnd = e.end;
    }
    // The newest end seen becomes the point from which live tracking reports, along with that
    // segment's sequence.
    if (e.end > live_.liveStart) {
      live_.liveStart = e.end;
      live_.liveTime = e.end;
      live_.liveSequence = e.value;
    }
  }
  cache.listedCount = count;
  RecordingSliceContinuation continuation = nullptr;
  if (count > 0 && callback_) {
    RecordingBatchInfo info{1, firstCall_ ? RBK_First : RBK_Listed, nullptr,
                            cacheA_.totalListed + cacheB_.totalListed};
    firstCall_ = false;
    callback_(callbackContext_, cache.segments, count, &info);
    continuation = info.continuation;
    // The cache holds an id in place of the pointer, and deliverPending turns it back into the
    // function.
    cache.continuationId = sliceContinuationId(continuation);
    // The callback stops further polling by leaving handled at zero.
    if (!info.handled) {
      running_ = false;
    }
  }
  cache.inFlight = 0;
  if ((mode_ & RIM_DetailLowBound) || count != 1) {
    // An empty list means there is nothing more on this side. Without a continuation the state
    // stays as it is, and the next poll lists further instead of asking for details.
    if (count == 0) {
      cache.state = RCS_Complete;
    } else if (continuation) {
      cache.state = RCS_Listed;
    }
  } else {
    const RecordingSegment& e = cache.segments[0];
    // A single short segment with the sequence already known before the query is the recording
    // still in progress: a length of 600 with sequence 7, when 7 was known, adds nothing, so B is
    // complete and the segment is not counted.
    if (!isA && e.end - e.start < LONG_SEGMENT && e.value == live_.sequenceAtListQuery) {
      count = 0;
      cache.state = RCS_Complete;
    } else if (continuation) {
      cache.state = RCS_Listed;
    }
  }
  cache.totalListed += count;
  if (isA) {
    cache.windowLow = cache.earliestStart;
    // Only A's first batch sets the high end from the list; later ones keep the earlier start that
    // sendListQuery put there.
    if (cache.batchCount == 0) {
      cache.windowHigh = cache.latestEnd;
    }
  } else {
    cache.windowHigh = cache.latestEnd;
  }
  // Counted even when the list was empty, so that requestRecordings moves on from A's first query.
  ++cache.batchCount;
  lastDelivered_ = &cache;
}

void RecordingInformationProvider::onDetailReply(void* context, const xcmplus::XcmHeader& header,
                                                 xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<RecordingInformationProvider*>(context);
  sys::ScopedLock lock(self->mutex_);
  RecordingCache* cache = self->cacheFor(header.user);
  if (!cache) {
    return;
  }
  // The empty error is handled as a reply without entries, which ends the window; any other error
  // leaves it to be asked for again.
  if (!self->client_ || (header.errorCode != 0 && header.errorCode != DETAIL_EMPTY_ERROR)) {
    cache->inFlight = 0;
    return;
  }
  xcmplus::XcmInputStream empty;
  self->handleDetailReply(*cache, header.errorCode == 0 ? payload : empty);
}

void RecordingInformationProvider::handleDetailReply(RecordingCache& cache, xcmplus::XcmInputStream& payload) {
  // Slices left from the previous reply are given up here but still counted as delivered, since
  // the new ones overwrite the array.
  cache.deliveredCount += cache.pendingCount;
  cache.pendingCount = 0;
  cache.firstPending = 0;
  const bool longEntries = (mode_ & RIM_LongDetails) != 0;
  const size_t entrySize = longEntries ? 16 : 8;
  struct Entry {
    uint32_t value;
    uint32_t time;
    uint16_t value2;
    uint32_t mask;
  };
  const size_t total = payload.unread() / entrySize;
  struct Track {
    bool hasNear = false, hasFar = false;
    uint32_t nearTime = 0, farTime = 0, value = 0;
    uint16_t value2 = 0;
  } tracks[4];
  uint32_t noted = ALL_BITS;
  uint32_t made = 0;
  for (size_t j = 0; j < total; ++j) {
    Entry e{};
    if (longEntries) {
      e.value = payload.readU32();
      e.time = payload.readU32();
      e.value2 = payload.readU16();
      payload.skip(2);
      e.mask = payload.readU32();
    } else {
      e.time = payload.readU32();
      e.mask = payload.readU32();
    }
    if ((e.mask & 0xFF) == 0) {
      noted = std::min(noted, e.time);
    }
    const bool last = j + 1 == total;
    // Each track is followed on its own, from later to earlier times. A clear bit sets the near
    // end, set bits push the far end back, and the next clear bit or the last entry closes the
    // slice: 100 clear, 90 set, 80 set, 70 clear gives the slice 80 to 100.
    for (uint32_t t = 0; t < 4; ++t) {
      Track& tr = tracks[t];
      const bool set = (e.mask & (1u << t)) != 0;
      if (set && tr.hasNear) {
        tr.hasFar = true;
        tr.farTime = e.time;
        tr.value = e.value;
        tr.value2 = e.value2;
      }
      if (!set || last) {
        if (tr.hasFar) {
          if (made < RECORDING_CACHE_SLICES) {
            cache.slices[made++] = RecordingSlice{tr.farTime, tr.nearTime, 1u << t, tr.value, tr.value2, 0};
          } else {
            // A full array loses the slice but not the count of it.
            ++droppedSlices_;
          }
          tr.hasFar = false;
        }
        tr.hasNear = true;
        tr.nearTime = e.time;
      }
    }
  }
  // The slices of the four tracks are mixed in the order they closed; deliverPending needs them by
  // falling end time for its binary search.
  std::stable_sort(cache.slices, cache.slices + made,
                   [](const RecordingSlice& x, const RecordingSlice& y) { return x.end > y.end; });
  cache.pendingCount = made;
  cache.firstPending = 0;
  cache.inFlight = 0;
  cache.state = RCS_Delivering;
  deliverPending(cache);
  // More than two entries for each slice made, such as 10 entries for 3 slices, moves the window's
  // high end below the earliest entry without track bits, or to the low end if that would not
  // lower it, so that the next query looks further back.
  if (total > 2 * static_cast<size_t>(made) && !(noted >= cache.windowHigh && cache.pendingCount > 0)) {
    cache.windowHigh = noted != ALL_BITS && noted - 2 < cache.windowHigh ? noted - 2 : cache.windowLow;
  }
}

bool RecordingInformationProvider::deliverPending(RecordingCache& cache) {
  const RecordingSlice* first = cache.slices + cache.firstPending;
  const RecordingSlice* end = first + cache.pendingCount;
  // Sorted by end time, newest first: the run that ends at or above the window's low bound.
  const RecordingSlice* cut = std::partition_point(
      first, end, [&](const RecordingSlice& s) { return s.end >= cache.windowLow; });
  const uint32_t n = static_cast<uint32_t>(cut - first);
  bool accepted = true;
  const uint32_t previousHigh = cache.windowHigh;
  if (n > 0) {
    if (RecordingSliceContinuation continuation = sliceContinuationOf(cache.continuationId)) {
      accepted = continuation(callbackContext_, first, n, RBK_Listed, cache.deliveredCount);
    }
    // The next query begins just below the last slice handed over: a start of 5000 gives 4998.
    // This happens even when no continuation is found, so the reading still moves on.
    cache.windowHigh = first[n - 1].start - 2;
    cache.deliveredCount += n;
    cache.firstPending += n;
    cache.pendingCount -= n;
  }
  // Nothing to hand over or no movement of the window ends it, which keeps the same query from
  // being repeated for ever.
  if (n == 0 || cache.windowHigh == previousHigh) {
    cache.state = RCS_Idle;
    if (&cache == &cacheB_) {
      cache.continuationId = 0;
      cache.deliveredCount += cache.pendingCount;
      cache.pendingCount = 0;
    }
    return true;
  }
  if (!accepted) {
    running_ = false;
  }
  return false;
}

void RecordingInformationProvider::onMessage(void* context, const xcmplus::XcmHeader& header,
                                             xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<RecordingInformationProvider*>(context);
  sys::ScopedLock lock(self->mutex_);
  if (header.command == LIVE_END_MESSAGE) {
    self->liveTracking_ = 0;
    // Makes requestRecordings list B again before live tracking can resume.
    self->lastDelivered_ = nullptr;
    self->live_.liveStart = 0;
    self->liveSeen_ = false;
    return;
  }
  if (header.command == LIVE_MESSAGE && self->liveTracking_ && payload.unread() >= 16) {
    self->handleLiveMessage(payload);
  }
}

void RecordingInformationProvider::handleLiveMessage(xcmplus::XcmInputStream& payload) {
  const uint32_t start = payload.readU32();
  const uint32_t time = payload.readU32();
  const uint32_t flags = payload.readU32();
  const uint32_t sequence = payload.readU32();
  if (start == 0 && time == 0 && sequence == 0) {
    return;
  }
  const uint32_t previousSequence = live_.liveSequence;
  const bool newer = sequence > previousSequence;
  bool reported = false;
  uint32_t reportStart = 0, reportEnd = 0;
  // The first message only sets the base line, which never lies before what B already covers.
  if (!liveSeen_) {
    liveSeen_ = true;
    live_.liveStart = std::max(start, cacheB_.latestEnd);
    live_.liveTime = time;
  } else if (!newer) {
    // A segment that is still growing is reported in pieces of at least 31: from a live start of
    // 1000, time 1031 reports 1000 to 1031 and the next piece starts at 1031.
    if (time >= live_.liveStart && time - live_.liveStart >= LIVE_REPORT_MIN_SPAN && !isGap(flags) &&
        time < rangeHigh_ && live_.liveStart > rangeLow_) {
      reported = true;
      reportStart = live_.liveStart;
      reportEnd = time;
      live_.liveStart = time;
      live_.liveTime = time;
    }
  } else if (!isGap(flags)) {
    // A higher sequence closes the previous range at its last known time and opens a new one from
    // this message.
    reported = true;
    reportStart = live_.liveStart;
    reportEnd = live_.liveTime;
    live_.liveStart = start;
    live_.liveTime = time;
    live_.liveSequence = sequence;
  }
  // Keeps a later list query of B from fetching the range just reported.
  if (reported && reportEnd > cacheB_.latestEnd) {
    cacheB_.latestEnd = reportEnd;
  }
  if (!callback_) {
    return;
  }
  RecordingSegment record = reported ? RecordingSegment{reportStart, reportEnd, flags, sequence}
                                     : RecordingSegment{start, time, flags, sequence};
  RecordingBatchInfo info{1, reported ? RBK_LiveRange : RBK_LiveUpdate, nullptr,
                          cacheA_.totalListed + cacheB_.totalListed};
  callback_(callbackContext_, &record, 1, &info);
  if (!info.continuation) {
    return;
  }
  RecordingSlice slices[4];
  uint32_t n = 0;
  if (newer) {
    // Marks opened under the previous sequence are dropped, so no slice runs across two segments.
    for (RecordingTrackMark& mark : live_.tracks) {
      mark.open = 0;
    }
  }
  for (uint32_t t = 0; t < 4; ++t) {
    RecordingTrackMark& mark = live_.tracks[t];
    if (flags & LIVE_TRACK_FLAGS[t]) {
      // A track opens with the first message that has its flag and closes with the first without
      // it: set at 1010 and gone at 1025 gives the slice 1010 to 1025.
      if (!mark.open) {
        mark.open = 1;
        mark.openTime = time;
      }
    } else if (mark.open) {
      slices[n++] = RecordingSlice{mark.openTime, time, 1u << t, 0, 0, 0};
      mark.open = 0;
    }
  }
  if (n > 0) {
    info.continuation(callbackContext_, slices, n, RBK_LiveUpdate, 0);
  }
}

void RecordingInformationProvider::saveRecord(RecordingInfoRecord* out) {
  sys::ScopedLock lock(mutex_);
  // Polling stops with the snapshot, so no new query is started after it.
  running_ = false;
  std::memset(out, 0, sizeof *out);
  out->mode = mode_;
  out->cacheA = cacheA_;
  out->cacheB = cacheB_;
  // The owner pointers mean nothing outside this object; restoreRecord sets them again.
  out->cacheA.owner = nullptr;
  out->cacheB.owner = nullptr;
  out->live = live_;
}

void RecordingInformationProvider::restoreRecord(const RecordingInfoRecord& record) {
  {
    // Has to come after attach, which would reset the restored caches and provides the client that
    // startUpdates needs.
    sys::ScopedLock lock(mutex_);
    mode_ = record.mode;
    cacheA_ = record.cacheA;
    cacheB_ = record.cacheB;
    cacheA_.owner = this;
    cacheB_.owner = this;
    live_ = record.live;
  }
  restartUpdates();
}

bool RecordingInformationProvider::isRunning() const {
  sys::ScopedLock lock(mutex_);
  return running_;
}

bool RecordingInformationProvider::isLiveTracking() const {
  sys::ScopedLock lock(mutex_);
  return liveTracking_ != 0;
}

RecordingCache RecordingInformationProvider::cacheA() const {
  sys::ScopedLock lock(mutex_);
  // Returned as a copy made under the mutex, so the caller sees one consistent state while replies
  // go on changing the cache.
  return cacheA_;
}

RecordingCache RecordingInformationProvider::cacheB() const {
  sys::ScopedLock lock(mutex_);
  return cacheB_;
}

RecordingLiveState RecordingInformationProvider::liveState() const {
  sys::ScopedLock lock(mutex_);
  return live_;
}

uint64_t RecordingInformationProvider::droppedSlices() const {
  sys::ScopedLock lock(mutex_);
  return droppedSlices_;
}

}  // namespace video
