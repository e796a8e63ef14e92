/*
 * Compares, classifies, extends and copies view layouts. Changes reserve their space first, so a
 * failed allocation returns false with the layout unchanged.
 */
#include "video/view/view_layout.h"

#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "video/view/dewarp_view_kind.h"

namespace video {

// Compares mode and cell in order; layouts differing only in params, mount type, flags or
// calibration count as equal.
bool ViewLayout::equals(const ViewLayout& a, const ViewLayout& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const ViewLayoutEntry& x = a.entries[i];
    const ViewLayoutEntry& y = b.entries[i];
    if (x.mode != y.mode || std::memcmp(x.cell, y.cell, sizeof(x.cell)) != 0) return false;
  }
  return true;
}

bool ViewLayout::isDewarped() const {
  if (entries.size() > 1) return true;
  return entries.size() == 1 && entries[0].mode != DVK_Original &&
         (flags & Flag_CalibrationMode) == 0;
}

bool ViewLayout::insertEntries(size_t position, size_t count, const ViewLayoutEntry& entry) {
  const size_t size = entries.size();
  FATAL_ASSERT(position <= size);
  if (count == 0) return true;
  if (!entries.reserve(size + count)) return false;
  // These copies only raise the size so that memmove can shift the tail. Inserting X twice at 1 in
  // A B C goes through A B C X X and A B C B C to A X X B C.
  for (size_t i = 0; i < count; ++i) entries.push_back(entry);  // fits: reserved above
  ViewLayoutEntry* data = entries.data();
  std::memmove(static_cast<void*>(data + position + count), data + position,
               (size - position) * sizeof(ViewLayoutEntry));
  for (size_t i = 0; i < count; ++i) data[position + i] = entry;
  return true;
}

bool ViewLayout::copyFrom(const ViewLayout& other) {
  if (this == &other) return true;
  if (!entries.reserve(other.entries.size())) return false;
  entries.clear();
  for (const ViewLayoutEntry& entry : other.entries) entries.push_back(entry);
  mountType = other.mountType;
  flags = other.flags;
  calibration = other.calibration;
  return true;
}

}  // namespace video
