/*
 * Keeps the tracked objects of the analytics streams and paints them on the attached maps.
 * onStreamMetadata finds or adds the stream and merges its reports into the stream's chunk;
 * advance moves the drawn positions toward the reported ones and asks the maps for a redraw, in
 * which draw paints the trail under the dots. Chunks come from a fixed pool and are linked by
 * index, either in the free list or from a stream; takeChunk and forget move them between the two.
 * The trail is one ring shared by the streams, so a busy stream shortens the trails of the others.
 */
#include "app/session/session_map_data_layer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/map/map_view_geometry.h"
#include "ui/mapview_rhi.h"

namespace app {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kFollowRate = 10.0;

// Reports come in radians, the limits are in degrees: a latitude of 1.48 is 84.8 degrees and
// passes, 1.5 is 85.9 and is dropped.
bool isUsable(const TrackedObjectReport& report) {
  const double latitude = report.latitude * kDegrees;
  const double longitude = report.longitude * kDegrees;
  // Written so that NaN and infinities fail.
  return std::fabs(latitude) <= SessionMapDataLayer::kMaxLatitude &&
         std::fabs(longitude) <= SessionMapDataLayer::kMaxLongitude;
}

// Takes view coordinates. Map positions stay double until they are transformed, because floats
// between 0.5 and 1 are about 6e-8 apart, more than the 5e-8 step of the trail.
UIRect around(double x, double y, float radius) {
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  return {fx - radius, fy - radius, fx + radius, fy + radius};
}

}  // namespace

SessionMapDataLayer::SessionMapDataLayer(video::DeviceManager* deviceManager)
    : deviceManager_(deviceManager), chunks_(new Chunk[kChunkCount]()) {
  // Links the whole pool into the free list, 0 to 1 and on to 127, whose invalid index ends it;
  // freeChunk_ starts at 0.
  for (uint32_t i = 0; i < kChunkCount; ++i) {
    chunks_[i].count = 0;
    chunks_[i].next = i + 1 < kChunkCount ? i + 1 : INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX;
  }
}

SessionMapDataLayer::~SessionMapDataLayer() {
  // Each removal detaches, which takes the view out of the list.
  while (!mapViews_.empty()) {
    UIMapView* view = mapViews_.back();
    view->removeLayer(this);
    if (!mapViews_.empty() && mapViews_.back() == view) mapViews_.pop_back();
  }
  mapViews_.destroy();
}

uint64_t SessionMapDataLayer::now() const { return clock_ ? clock_() : sys::performanceCounter(); }

const SessionMapDataLayer::Stream* SessionMapDataLayer::findStream(uint32_t streamId) const {
  for (const Stream& stream : streams_) {
    if (stream.streamId == streamId) return &stream;
  }
  return nullptr;
}

uint32_t SessionMapDataLayer::freeChunkCount() const {
  uint32_t count = 0;
  for (uint32_t i = freeChunk_; i != INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX; i = chunks_[i].next) ++count;
  return count;
}

uint32_t SessionMapDataLayer::takeChunk() {
  const uint32_t index = freeChunk_;
  if (index == INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX) return index;
  freeChunk_ = chunks_[index].next;
  chunks_[index].count = 0;
  chunks_[index].next = INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX;
  return index;
}

// The next index is read before the link is turned to the free list. eraseUnordered may put
// another stream at this index, so indexes and references into streams_ are stale afterwards.
void SessionMapDataLayer::forget(uint32_t streamIndex) {
  uint32_t chunk = streams_[streamIndex].firstChunkIdx;
  while (chunk != INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX) {
    const uint32_t next = chunks_[chunk].next;
    chunks_[chunk].count = 0;
    chunks_[chunk].next = freeChunk_;
    freeChunk_ = chunk;
    chunk = next;
  }
  streams_.eraseUnordered(streamIndex);
}

void SessionMapDataLayer::onStreamMetadata(uint32_t streamId, uint32_t frame, const TrackedObjectReport* reports,
                                           uint32_t count) {
  size_t index = streams_.size();
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].streamId == streamId) index = i;
  }
  if (index < streams_.size()) {
    if (streams_[index].lastFrame == frame) return;
    if (count == 0) {
      forget(static_cast<uint32_t>(index));
      return;
    }
  } else {
    // The list is never enlarged: a stream past its inline room is not tracked.
    if (streams_.size() >= kMaxStreams) return;
    // Taken after the room check, since a chunk without a stream would be lost to the pool.
    const uint32_t chunk = takeChunk();
    if (chunk == INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX) return;
    streams_.push_back({streamId, chunk, frame});
  }
  Stream& stream = streams_[index];
  stream.lastFrame = frame;
  updateStreamObjects(stream, reports, count);
}

void SessionMapDataLayer::removeStream(uint32_t streamId) {
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].streamId == streamId) {
      forget(static_cast<uint32_t>(i));
      return;
    }
  }
}

// The counter runs on and its remainder picks the slot: the 257th point, at counter 256,
// overwrites slot 0.
void SessionMapDataLayer::writeTrail(double x, double y, uint64_t time) {
  trail_[trailCounter_ % kTrailLength] = {x, y, time};
  ++trailCounter_;
}

void SessionMapDataLayer::updateStreamObjects(Stream& stream, const TrackedObjectReport* reports, uint32_t count) {
  FATAL_ASSERT_MSG(stream.firstChunkIdx != INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX,
                   "stream->firstChunkIdx != INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX");
  const uint64_t t = now();
  const uint32_t taken = std::min(count, kObjectsPerChunk);
  Chunk& chunk = chunks_[stream.firstChunkIdx];
  const auto reported = [&](uint32_t id) {
    for (uint32_t i = 0; i < taken; ++i) {
      if (reports[i].objectId == id && isUsable(reports[i])) return true;
    }
    return false;
  };
  // Drops objects with no usable report in this frame. The last entry fills the gap and i stays
  // put, as the entry moved in has not been checked; objects and ids must move together.
  for (uint32_t i = 0; i < chunk.count;) {
    if (reported(chunk.ids[i])) {
      ++i;
      continue;
    }
    --chunk.count;
    chunk.objects[i] = chunk.objects[chunk.count];
    chunk.ids[i] = chunk.ids[chunk.count];
  }
  for (uint32_t r = 0; r < taken; ++r) {
    const TrackedObjectReport& report = reports[r];
    if (!isUsable(report)) continue;
    // Web Mercator with the world as 0 to 1: longitude 0 gives x 0.5, the equator y 0.5, and the
    // northern limit a y of about 0.
    const double x = report.longitude / (2.0 * std::numbers::pi) + 0.5;
    const double y =
        (1.0 - std::log(1.0 / std::cos(report.latitude) + std::tan(report.latitude)) / std::numbers::pi) * 0.5;
    uint32_t slot = chunk.count;
    for (uint32_t i = 0; i < chunk.count; ++i) {
      if (chunk.ids[i] == report.objectId) slot = i;
    }
    if (slot < chunk.count) {
      TrackedObject& object = chunk.objects[slot];
      object.x = x;
      object.y = y;
      object.positionTime = t;
      // Measured from the last trail point, not the last position, so slow movement adds up: at
      // 2e-8 a frame the third step reaches 6e-8 and writes a point.
      const double dx = x - object.trailX;
      const double dy = y - object.trailY;
      if (dx * dx + dy * dy > kTrailStepSquared) {
        writeTrail(x, y, t);
        object.trailX = x;
        object.trailY = y;
        object.trailTime = t;
      }
      continue;
    }
    if (chunk.count >= kObjectsPerChunk) continue;
    chunk.ids[chunk.count] = report.objectId;
    chunk.objects[chunk.count] = {x, y, t, x, y, t, x, y, t};
    ++chunk.count;
    writeTrail(x, y, t);
  }
}

void SessionMapDataLayer::advance(float seconds) {
  if (!(seconds > 0.0f)) return;
  // The share depends on elapsed time, not on the number of frames: a frame of 0.1 s closes 63
  // percent of the gap, and two of 0.05 s together close as much.
  const double k = 1.0 - std::exp(-kFollowRate * seconds);
  for (const Stream& stream : streams_) {
    for (uint32_t c = stream.firstChunkIdx; c != INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX; c = chunks_[c].next) {
      Chunk& chunk = chunks_[c];
      for (uint32_t i = 0; i < chunk.count; ++i) {
        TrackedObject& object = chunk.objects[i];
        object.shownX += (object.x - object.shownX) * k;
        object.shownY += (object.y - object.shownY) * k;
      }
    }
  }
  for (UIMapView* view : mapViews_) view->setNeedsDisplay(false);
}

void SessionMapDataLayer::draw(UIMapView* view, UIDrawContext* ctx, const UIMapViewRectF64* visible) {
  if (view->getZoomLevel() < kMinZoom) return;
  UIMapViewTransform transform;
  view->getMapToViewTransform(&transform, 0);
  const auto toView = [&](double x, double y, double* vx, double* vy) {
    *vx = x * transform.scaleX + transform.offsetX;
    *vy = y * transform.scaleY + transform.offsetY;
  };
  UIColor color;
  UIStyle::color(&color, kColor);
  const uint64_t t = now();
  // From oldest to newest, so that fresh points cover faded ones: with a counter of 300, the loop
  // runs from slot 44 round to slot 43.
  const uint32_t n = std::min(trailCounter_, kTrailLength);
  for (uint32_t i = 0; i < n; ++i) {
    const TrailPoint& point = trail_[(trailCounter_ - n + i) % kTrailLength];
    const double ageMs = t > point.time ? static_cast<double>(sys::counterToMs(t - point.time)) : 0.0;
    UIColor faded = color;
    // Fades linearly: 0.75 after 2.5 seconds, 0 from 10 seconds on.
    faded.a = static_cast<float>(std::max(0.0, 1.0 - ageMs / kTrailFadeMs));
    double vx, vy;
    toView(point.x, point.y, &vx, &vy);
    ctx->fillEllipse(around(vx, vy, kTrailRadius), faded, 0.0f);
  }
  color.a = 1.0f;
  for (const Stream& stream : streams_) {
    for (uint32_t c = stream.firstChunkIdx; c != INVALID_TRACKING_OBJECT_DATA_CHUNK_IDX; c = chunks_[c].next) {
      const Chunk& chunk = chunks_[c];
      for (uint32_t i = 0; i < chunk.count; ++i) {
        double vx, vy;
        toView(chunk.objects[i].shownX, chunk.objects[i].shownY, &vx, &vy);
        ctx->fillEllipse(around(vx, vy, kDotRadius), color, 0.0f);
      }
    }
  }
}

// Moving objects thus have no say in how a map is framed around its layers.
void SessionMapDataLayer::getBoundingRect(UIMapViewRectF64* out) { *out = UIMapViewRectF64::empty(); }

void SessionMapDataLayer::onAttach(UIMapView* view) { mapViews_.push_back(view); }

void SessionMapDataLayer::onDetach(UIMapView* view) {
  for (size_t i = 0; i < mapViews_.size(); ++i) {
    if (mapViews_[i] == view) {
      mapViews_.erase(i);
      return;
    }
  }
}

}  // namespace app
