#pragma once

#include <cstdint>
#include <vector>

#include "timeline/event_tree.h"
#include "video/thumbnail/thumbnail_fetcher.h"

namespace app {

struct EventRegion;

// One hit of a forensic search: when the object was first and last seen (90 kHz wall-clock
// ticks, the end as reported), its box {left, top, right, bottom} (0 to 255 across the frame)
// and its analytics object id.
struct ForensicResult {
  uint64_t start;
  uint64_t end;
  uint8_t box[4];
  uint32_t objectId;
};

// The hits of the forensic search as the timeline sees them: the list of results and an event
// tree of at most 1024 intervals, one per result, each at least half a second long, whose user
// values carry the kind 4 in the top byte and the result's index below. Main thread only.
class ForensicResults {
 public:
  static constexpr uint32_t CAPACITY = 1024;
  static constexpr uint64_t SHORTEST = 45000;  // half a second
  static constexpr uint32_t REGION_KIND = 3;   // a thumbnail cut to the object's region

  ForensicResults();

  // Keeps a hit; false, nothing kept, when the tree is full.
  bool add(const ForensicResult& hit);
  void clear();
  uint32_t count() const { return static_cast<uint32_t>(results_.size()); }
  const ForensicResult& at(uint32_t index) const { return results_[index]; }
  Timeline::EventTree* tree() { return &tree_; }

  // The picture region of a hit's node: false, out untouched, for another kind or an index
  // beyond the results.
  bool regionOf(const Timeline::EventNode& node, EventRegion* out) const;
  // The request of a thumbnail of the height for an item key: for a key whose low 32 bits index
  // a result, cut to that result's region.
  video::ThumbnailRequest thumbnailRequest(uint32_t height, uint64_t itemKey) const;

 private:
  std::vector<ForensicResult> results_;
  Timeline::EventTree tree_;
};

}  // namespace app
