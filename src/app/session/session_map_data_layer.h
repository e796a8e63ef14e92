#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/inline_vector.h"
#include "ui/map/i_ui_map_view_layer.h"

namespace video {
class DeviceManager;
}

namespace app {

constexpr uint32_t INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX = UINT32_MAX;

// One object of an analytics frame: its id and geographic position in radians.
struct TrackedObjectReport {
  uint32_t objectId;
  double latitude;
  double longitude;
};

// The objects that the cameras' analytics track, live on the session's maps: a dot per object
// that glides to its latest position and a fading trail of recent positions. All storage is
// made once; nothing is allocated per report or frame. Fed by the workspace once per frame, drawn
// by every map view it is attached to. Owned by the site data; main thread only.
class SessionMapDataLayer : public IUIMapViewLayer {
 public:
  static constexpr uint32_t kObjectsPerChunk = 64;
  static constexpr uint32_t kChunkCount = 128;
  static constexpr uint32_t kMaxStreams = 32;
  static constexpr uint32_t kTrailLength = 256;
  static constexpr uint32_t kMaxMapViews = 16;
  static constexpr int64_t kMinZoom = 15;
  static constexpr double kTrailFadeMs = 10000.0;
  // The squared normalized distance an object must move to add a trail point: (5e-8)^2.
  static constexpr double kTrailStepSquared = 2.5e-15;
  static constexpr float kTrailRadius = 2.0f;
  static constexpr float kDotRadius = 5.0f;
  static constexpr int32_t kColor = 23;
  // Reports beyond the projection's range are dropped.
  static constexpr double kMaxLatitude = 85.0511;
  static constexpr double kMaxLongitude = 180.0;

  struct TrackedObject {
    double trailX, trailY;  // the last point written to the trail
    uint64_t trailTime;
    double x, y;            // the latest reported position
    uint64_t positionTime;
    double shownX, shownY;  // where the dot is drawn
    uint64_t created;
  };
  struct Chunk {
    uint32_t count;
    uint32_t next;  // the stream's next chunk, or the free list's while free
    TrackedObject objects[kObjectsPerChunk];
    uint32_t ids[kObjectsPerChunk];
  };
  struct Stream {
    uint32_t streamId;
    uint32_t firstChunkIdx;
    uint32_t lastFrame;
  };
  struct TrailPoint {
    double x, y;
    uint64_t time;
  };

  explicit SessionMapDataLayer(video::DeviceManager* deviceManager);
  ~SessionMapDataLayer() override;
  SessionMapDataLayer(const SessionMapDataLayer&) = delete;
  SessionMapDataLayer& operator=(const SessionMapDataLayer&) = delete;

  // The tracked objects of a stream's analytics frame. The same frame again changes nothing; an
  // empty frame forgets the stream.
  void onStreamMetadata(uint32_t streamId, uint32_t frame, const TrackedObjectReport* reports, uint32_t count);
  void removeStream(uint32_t streamId);
  // Moves every dot toward its object by 1 - e^(-10 seconds): once a frame, whatever the number
  // of maps, and never past the object after a long frame.
  void advance(float seconds);

  // IUIMapViewLayer.
  void draw(UIMapView* view, UIDrawContext* ctx, const UIMapViewRectF64* visible) override;
  void getBoundingRect(UIMapViewRectF64* out) override;
  void update(UIMapView* view, const UIMapViewRectF64* visible, const UIRect* viewport, int64_t zoomLevel) override {}
  void onAttach(UIMapView* view) override;
  void onDetach(UIMapView* view) override;

  // Only tests replace the performance counter.
  void setClock(uint64_t (*clock)()) { clock_ = clock; }

  uint32_t streamCount() const { return static_cast<uint32_t>(streams_.size()); }
  const Stream& streamAt(uint32_t index) const { return streams_[index]; }
  const Stream* findStream(uint32_t streamId) const;
  const Chunk& chunk(uint32_t index) const { return chunks_[index]; }
  uint32_t freeChunk() const { return freeChunk_; }
  uint32_t freeChunkCount() const;
  uint32_t trailCounter() const { return trailCounter_; }
  const TrailPoint& trailAt(uint32_t slot) const { return trail_[slot % kTrailLength]; }
  uint32_t mapViewCount() const { return static_cast<uint32_t>(mapViews_.size()); }

 private:
  void updateStreamObjects(Stream& stream, const TrackedObjectReport* reports, uint32_t count);
  void forget(uint32_t streamIndex);
  uint32_t takeChunk();
  void writeTrail(double x, double y, uint64_t time);
  uint64_t now() const;

  utils::InlineVector<UIMapView*, kMaxMapViews> mapViews_;
  video::DeviceManager* deviceManager_;
  std::unique_ptr<Chunk[]> chunks_;
  uint32_t freeChunk_ = 0;
  utils::InlineVector<Stream, kMaxStreams> streams_;
  TrailPoint trail_[kTrailLength] = {};
  uint32_t trailCounter_ = 0;
  uint64_t (*clock_)() = nullptr;
};

}  // namespace app
