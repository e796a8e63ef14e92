#pragma once

#include <cstdint>

namespace Timeline {
class EventTree;
struct EventNode;
}  // namespace Timeline
namespace video {
struct ThumbnailData;
}

namespace app {

class IPlaybackDataProvider;

// A listener's thumbnail: (record, count 1, the listener's sender), on the main thread.
using PlaybackThumbnailCallback = void (*)(const video::ThumbnailData* data, uint32_t count, void* sender);
// Called with the slice tree just before the provider empties it.
using SliceResetCallback = void (*)(IPlaybackDataProvider* provider, Timeline::EventTree* slices, void* context);

struct PlaybackSessionInfo {
  uint64_t shownFrameTime;   // 90 kHz
  uint32_t pendingFirst;     // seconds; the span the device still reports, 0, 0 when none
  uint32_t pendingLast;
};

// The picture region of an event: its start and centre and size (0 to 1).
struct EventRegion {
  uint64_t start;
  float centreX;
  float centreY;
  float width;
  float height;
};

// How the timeline and the forensic search read a session: its recordings and events as trees,
// thumbnails for four listeners and four observed time ranges. Main thread only.
class IPlaybackDataProvider {
 public:
  static constexpr int32_t MAX_THUMBNAIL_LISTENERS = 4;
  static constexpr int32_t MAX_TIME_RANGES = 4;

  virtual ~IPlaybackDataProvider() = default;
  // The listener's handle (0..3), -1 when all are taken.
  virtual int32_t registerThumbnailCallback(PlaybackThumbnailCallback callback, void* sender) = 0;
  // eventTag: the user value of the event the picture is for, or null.
  virtual void requestThumbnail(int32_t handle, uint64_t time, int32_t height, bool withMilliseconds,
                                const uint64_t* eventTag) = 0;
  virtual void unregisterThumbnailCallback(uint32_t handle) = 0;
  virtual Timeline::EventTree* getEventTree() = 0;
  virtual Timeline::EventTree* getSliceTree() = 0;
  // False (and a fatal assertion) when a callback is held and another is given; null clears.
  virtual bool setPlaybackController(SliceResetCallback callback, void* context) = 0;
  virtual void getSessionInfo(PlaybackSessionInfo* out) = 0;
  // owner null withdraws it.
  virtual void setActiveItem(uint32_t index, void* owner) = 0;
  virtual int32_t addTimeRange() = 0;
  virtual void removeTimeRange(int32_t index) = 0;
  virtual void setTimeRange(int32_t index, uint32_t startSecond, uint32_t endSecond) = 0;
  virtual bool getEventRegion(const Timeline::EventNode* event, EventRegion* out) = 0;
};

}  // namespace app
