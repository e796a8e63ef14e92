#pragma once

#include <cstdint>
#include <vector>

#include "app/video/i_playback_data_provider.h"
#include "timeline/event_tree.h"

namespace video {
struct ThumbnailData;
}  // namespace video

namespace fakes {

// A session's recordings and events made up for the gallery, the tests and the benchmarks: the
// slice and event trees the timeline reads, time ranges and thumbnails, which are painted test
// cards handed back by deliverThumbnails (outside a frame, as a session's arrive through the main
// task queue). Main thread only.
class SyntheticPlaybackProvider : public app::IPlaybackDataProvider {
 public:
  static constexpr uint64_t kSecond = 90000;

  explicit SyntheticPlaybackProvider(uint32_t seed);
  ~SyntheticPlaybackProvider() override;

  // From start for days: touching one-minute slices with a 10-minute gap every 6 hours, and a
  // 20-second event every 5 minutes (shifted by the seed's seconds).
  void fillRecordings(uint64_t start, uint32_t days);
  void addSlice(uint64_t start, uint64_t end) { slices_.insert(start, end); }
  void addEvent(uint64_t start, uint64_t end, uint64_t value);
  void setShownFrameTime(uint64_t time) { shownFrameTime_ = time; }
  // The span in whole seconds the session reports as still to come (0, 0: none).
  void setPendingSpan(uint32_t first, uint32_t last) {
    pendingFirst_ = first;
    pendingLast_ = last;
  }
  // Whether getEventRegion finds the events' pictures.
  void setRegionsAvailable(bool available) { regionsAvailable_ = available; }
  uint32_t listenerCount() const;
  // Answers the thumbnails asked for since the last call; returns how many.
  uint32_t deliverThumbnails();
  // Answers them with records without picture of the pixel format (the requested one: the
  // download failed; PF_None: the request was dropped); returns how many.
  uint32_t failThumbnails(uint32_t pixelFormat);
  uint32_t pendingThumbnails() const { return static_cast<uint32_t>(pending_.size()); }
  uint32_t timeRangeCount() const;
  // The last time range set: whole seconds.
  uint32_t rangeStart() const { return lastStart_; }
  uint32_t rangeEnd() const { return lastEnd_; }
  // The pixel format of the thumbnails handed back (BGRA by default).
  void setThumbnailFormat(uint32_t format) { format_ = format; }

  int32_t registerThumbnailCallback(app::PlaybackThumbnailCallback callback, void* sender) override;
  void requestThumbnail(int32_t handle, uint64_t time, int32_t height, bool withMilliseconds,
                        const uint64_t* eventTag) override;
  void unregisterThumbnailCallback(uint32_t handle) override;
  Timeline::EventTree* getEventTree() override { return &events_; }
  Timeline::EventTree* getSliceTree() override { return &slices_; }
  bool setPlaybackController(app::SliceResetCallback callback, void* context) override { return true; }
  void getSessionInfo(app::PlaybackSessionInfo* out) override;
  void setActiveItem(uint32_t index, void* owner) override {}
  int32_t addTimeRange() override;
  void removeTimeRange(int32_t index) override;
  void setTimeRange(int32_t index, uint32_t startSecond, uint32_t endSecond) override;
  bool getEventRegion(const Timeline::EventNode* event, app::EventRegion* out) override;

 private:
  struct Listener {
    app::PlaybackThumbnailCallback callback = nullptr;
    void* sender = nullptr;
  };
  struct Pending {
    int32_t handle;
    uint64_t time;
    int32_t height;
    uint64_t tag;
  };

  uint32_t seed_;
  Timeline::EventTree slices_;
  Timeline::EventTree events_;
  Listener listeners_[MAX_THUMBNAIL_LISTENERS];
  bool ranges_[MAX_TIME_RANGES] = {};
  uint32_t lastStart_ = 0;
  uint32_t lastEnd_ = 0;
  uint64_t shownFrameTime_ = 0;
  uint32_t pendingFirst_ = 0;
  uint32_t pendingLast_ = 0;
  bool regionsAvailable_ = true;
  uint32_t format_;
  std::vector<Pending> pending_;
};

}  // namespace fakes
