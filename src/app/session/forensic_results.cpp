/*
 * Keeps forensic hits in a vector and as intervals in an event tree, joined by the hit's position
 * in the vector, which each leaf carries in its user value. add and clear change both together; if
 * one changed alone, leaves would point at other results. regionOf and thumbnailRequest go back
 * from such a value to the stored box.
 */
#include "app/session/forensic_results.h"

#include <algorithm>

#include "app/session/forensic_result_region.h"
#include "app/video/i_playback_data_provider.h"
#include "timeline/event_node.h"

namespace app {

namespace {

constexpr uint64_t INDEX_MASK = (1ull << Timeline::EVENT_KIND_SHIFT) - 1;

}  // namespace

ForensicResults::ForensicResults() : tree_(CAPACITY) { results_.reserve(CAPACITY); }

bool ForensicResults::add(const ForensicResult& hit) {
  // A hit with start and end both 90000 becomes the interval 90000 to 135000, while the stored
  // result keeps its own end. The insertion comes first, so a full tree leaves the vector as it
  // was.
  Timeline::EventNode* leaf = tree_.insert(hit.start, std::max(hit.end, hit.start + SHORTEST));
  if (!leaf) return false;
  const uint64_t index = results_.size();
  tree_.setUserData(leaf, Timeline::EVENT_KIND_FORENSIC_HIT << Timeline::EVENT_KIND_SHIFT | (index & INDEX_MASK));
  results_.push_back(hit);
  return true;
}

void ForensicResults::clear() {
  tree_.clear();
  results_.clear();
}

bool ForensicResults::regionOf(const Timeline::EventNode& node, EventRegion* out) const {
  const uint64_t value = node.userValue();
  const uint64_t index = value & 0xffffffffull;
  if (Timeline::eventKind(value) != Timeline::EVENT_KIND_FORENSIC_HIT || index >= results_.size()) return false;
  forensicResultRegion(results_[index].box, node.start, out);
  return true;
}

video::ThumbnailRequest ForensicResults::thumbnailRequest(uint32_t height, uint64_t itemKey) const {
  video::ThumbnailRequest request;
  request.reserved = 0;
  request.flags = 0;
  request.height = height;
  request.pixelFormat = video::PF_BGRA8;
  request.userWord = itemKey;
  const uint64_t index = itemKey & 0xffffffffull;
  // A key beyond the results leaves flags at 0, a request without a region.
  if (index < results_.size()) {
    EventRegion region{};
    forensicResultRegion(results_[index].box, results_[index].start, &region);
    int16_t units[4];
    forensicRegionUnits(region, units);
    request.flags = REGION_KIND;
    request.regionX = static_cast<uint16_t>(units[0]);
    request.regionY = static_cast<uint16_t>(units[1]);
    request.regionWidth = static_cast<uint16_t>(units[2]);
    request.regionHeight = static_cast<uint16_t>(units[3]);
  }
  return request;
}

}  // namespace app
