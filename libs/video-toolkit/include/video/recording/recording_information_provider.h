#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/platform/mutex.h"
#include "video/recording/i_recording_information_provider.h"
#include "xcmplus/xcm_header.h"

namespace utils {
class IHeap;
}

namespace video {

class RecordingInformationProvider;

constexpr uint32_t RECORDING_CACHE_SEGMENTS = 32;
constexpr uint32_t RECORDING_CACHE_SLICES = 128;

enum RecordingCacheState : uint32_t {
  RCS_Listed = 0,
  RCS_Delivering = 1,
  RCS_Idle = 2,
  RCS_Complete = 3,
};

// One of the two windows of the provider. Its bytes are the image the saved state holds.
struct RecordingCache {
  RecordingInformationProvider* owner;
  uint32_t state;
  uint32_t earliestStart;            // all bits set: none seen
  uint32_t latestEnd;
  uint32_t windowLow;
  uint32_t windowHigh;
  RecordingSegment segments[RECORDING_CACHE_SEGMENTS];
  uint32_t listedCount;
  uint32_t totalListed;
  uint32_t batchCount;
  RecordingSlice slices[RECORDING_CACHE_SLICES];
  uint32_t pendingCount;
  uint32_t firstPending;
  uint32_t deliveredCount;
  uint32_t unused0;
  uint64_t continuationId;           // the callback's continuation by its number; 0: none
  uint32_t inFlight;                 // all bits set while a request is out
  uint32_t unused1;
};
static_assert(sizeof(RecordingCache) == 3144);
static_assert(offsetof(RecordingCache, segments) == 28);
static_assert(offsetof(RecordingCache, slices) == 552);
static_assert(offsetof(RecordingCache, continuationId) == 3128);
static_assert(offsetof(RecordingCache, inFlight) == 3136);

struct RecordingTrackMark {
  uint32_t open;
  uint32_t openTime;
};

struct RecordingLiveState {
  uint32_t liveStart;
  uint32_t liveTime;
  uint32_t liveSequence;
  RecordingTrackMark tracks[4];      // flags 0x8, 0x4, 0x20, 0x10000
  uint32_t clearedOnAttach;
  uint32_t sequenceAtListQuery;
};

// The saved state "rips", little-endian as held in memory.
struct RecordingInfoRecord {
  uint32_t mode;
  uint32_t unused0;
  RecordingCache cacheA;
  RecordingCache cacheB;
  RecordingLiveState live;
  uint32_t unused1;
};
static_assert(sizeof(RecordingInfoRecord) == 6352);
static_assert(offsetof(RecordingInfoRecord, cacheB) == 3152);
static_assert(offsetof(RecordingInfoRecord, live) == 6296);

// Caches of recording segments and slices for one session, fed by list, detail and live
// replies. The poll runs on the main thread; replies and live messages run on the protocol
// library's threads; the mutex "RecordingInfoProvider" guards everything they share.
class RecordingInformationProvider final : public IRecordingInformationProvider {
 public:
  static constexpr uint32_t LIST_COMMAND = 0x09010c30;
  static constexpr uint32_t DETAIL_COMMAND = 0x091f0c30;
  static constexpr uint32_t LIVE_MESSAGE = 0x091d0c30;
  static constexpr uint32_t LIVE_END_MESSAGE = 0x091e0c30;
  static constexpr uint32_t DETAIL_EMPTY_ERROR = 144;
  static constexpr uint64_t POLL_SPACING = 250000;   // performance-counter ticks

  explicit RecordingInformationProvider(utils::IHeap* heap);
  ~RecordingInformationProvider() override;
  RecordingInformationProvider(const RecordingInformationProvider&) = delete;
  RecordingInformationProvider& operator=(const RecordingInformationProvider&) = delete;

  void setCallback(RecordingSegmentCallback callback, void* context) override;
  void attach(uint32_t timeoutMs, IXcmClient* adapter, uint32_t mode) override;
  void detach() override;
  void requestRecordings(uint64_t now) override;
  void stopUpdates() override;
  void restartUpdates() override;
  void startUpdates(uint32_t mode) override;
  void setOption(uint8_t option) override;
  void setTimeRange(uint32_t low, uint32_t high) override;
  void setSeekTime(uint32_t seconds) override;

  // Stops the updates and copies the state.
  void saveRecord(RecordingInfoRecord* out);
  // Takes mode, caches and live state, binds the caches anew and restarts the updates.
  void restoreRecord(const RecordingInfoRecord& record);

  bool isRunning() const;
  bool isLiveTracking() const;
  // Copies, taken under the mutex.
  RecordingCache cacheA() const;
  RecordingCache cacheB() const;
  RecordingLiveState liveState() const;
  // Detail slices beyond a cache's 128 that were left out.
  uint64_t droppedSlices() const;

 private:
  static void onListReply(void* context, const xcmplus::XcmHeader& header,
                          xcmplus::XcmInputStream& payload);
  static void onDetailReply(void* context, const xcmplus::XcmHeader& header,
                            xcmplus::XcmInputStream& payload);
  static void onMessage(void* context, const xcmplus::XcmHeader& header,
                        xcmplus::XcmInputStream& payload);

  void resetCache(RecordingCache& cache);
  void serveCache(RecordingCache& cache);
  void sendListQuery(RecordingCache& cache);
  void sendDetailQuery(RecordingCache& cache);
  // True when the cache finished (went idle).
  bool deliverPending(RecordingCache& cache);
  void handleListReply(RecordingCache& cache, xcmplus::XcmInputStream& payload);
  void handleDetailReply(RecordingCache& cache, xcmplus::XcmInputStream& payload);
  void handleLiveMessage(xcmplus::XcmInputStream& payload);
  RecordingCache* cacheFor(uint64_t user);

  utils::IHeap* heap_;
  bool running_ = false;
  uint32_t rangeLow_ = 0;
  uint32_t rangeHigh_ = 0;
  uint32_t seekTime_ = 0;
  bool seekSet_ = false;
  RecordingCache* lastDelivered_ = nullptr;
  uint8_t liveTracking_ = 0;
  uint8_t option_ = 0;
  bool firstCall_ = true;            // the next batch is the provider's first
  bool liveSeen_ = false;            // a live message came since live tracking began
  RecordingSegmentCallback callback_ = nullptr;
  void* callbackContext_ = nullptr;
  IXcmClient* client_ = nullptr;
  uint32_t timeoutMs_ = 0;
  mutable sys::Mutex mutex_{"RecordingInfoProvider"};
  uint32_t mode_ = 0;
  RecordingCache cacheA_;            // backward from the newest
  RecordingCache cacheB_;            // forward from the end of cache A's first batch
  RecordingLiveState live_;
  uint64_t lastPoll_ = 0;
  uint64_t droppedSlices_ = 0;
};

}  // namespace video
