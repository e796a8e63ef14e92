#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "foundation/utils/inline_vector.h"
#include "video/view/view_layout_entry.h"

namespace video {

// The stored lens calibration: the calibration record and reserved bytes.
struct ViewLayoutCalibration {
  dewarp::LensCalibration lens;
  uint8_t reserved[8];
};
static_assert(sizeof(ViewLayoutCalibration) == 64);

// Which sub-views a fisheye view shows, where they sit and what they look at, with the camera's
// mount and lens calibration.
class ViewLayout {
 public:
  static constexpr uint16_t Flag_Calibration = 1;      // calibration holds a valid record
  static constexpr uint16_t Flag_CalibrationMode = 2;  // the original sub-view edits it

  explicit ViewLayout(utils::IHeap* heap = utils::defaultHeap()) : entries(heap, 8) {}

  ViewLayout(const ViewLayout&) = delete;
  ViewLayout& operator=(const ViewLayout&) = delete;

  // Same number of entries and pairwise the same cell and mode; view parameters are ignored.
  static bool equals(const ViewLayout& a, const ViewLayout& b);

  // More than one entry, or one entry that is not the original picture outside calibration mode.
  bool isDewarped() const;

  // Inserts count copies of entry at position, moving the rest up; false (and unchanged) when the
  // heap cannot give the room. A position past the end is fatal.
  bool insertEntries(size_t position, size_t count, const ViewLayoutEntry& entry);

  // Makes this layout a copy of other; false (and unchanged) when the heap cannot give the room.
  bool copyFrom(const ViewLayout& other);

  utils::InlineVector<ViewLayoutEntry, 6> entries;
  uint8_t mountType = 3;  // a DewarpMount
  uint16_t flags = 0;
  ViewLayoutCalibration calibration{};  // meaningful only with Flag_Calibration
};

}  // namespace video
