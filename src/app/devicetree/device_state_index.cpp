/*
 * Finds a stored device state by UUID, trying the expected place first and a hash table second.
 * The index points into the caller's vector, so start must come before the lookups and the vector
 * must outlive them. Call clear when the build is done.
 */
#include "app/devicetree/device_state_index.h"

#include <cstring>

#include "app/lobby/tree_state.h"
#include "foundation/utils/prefetch.h"

namespace {

uint64_t hashOf(const sys::UUID& id) {
  uint64_t halves[2];
  std::memcpy(halves, id.bytes, 16);
  // Folds the high bits into the low ones, which are the ones the slot mask keeps.
  const uint64_t h = (halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

}  // namespace

void DeviceStateIndex::start(const std::vector<TreeDeviceState>& states) {
  states_ = states.data();
  count_ = states.size();
  next_ = 0;
  slots_.clear();
}

void DeviceStateIndex::clear() {
  states_ = nullptr;
  count_ = 0;
  next_ = 0;
  slots_.clear();
}

void DeviceStateIndex::makeTable() {
  // At least twice as many slots as states: 20 states give 64. Probing therefore always meets a
  // free slot and ends.
  size_t size = 16;
  while (size < 2 * count_) size *= 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t place = 0; place < count_; ++place) {
    for (size_t slot = hashOf(states_[place].deviceId) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<uint32_t>(place + 1);
        break;
      }
      if (states_[slots_[slot] - 1].deviceId == states_[place].deviceId) break;  // the first one stays
    }
  }
}

const TreeDeviceState* DeviceStateIndex::find(const sys::UUID& id) {
  if (count_ == 0) return nullptr;
  // Only a match in order moves next_; a match through the table leaves it where it was.
  if (next_ < count_ && states_[next_].deviceId == id) return &states_[next_++];
  if (slots_.empty()) makeTable();
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hashOf(id) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const TreeDeviceState& state = states_[slots_[slot] - 1];
    if (state.deviceId == id) return &state;
  }
  return nullptr;
}

void DeviceStateIndex::prefetchNext(size_t ahead) const {
  if (next_ + ahead >= count_) return;
  const auto* bytes = reinterpret_cast<const char*>(&states_[next_ + ahead]);
  for (size_t offset = 0; offset < sizeof(TreeDeviceState); offset += 64) utils::prefetch(bytes + offset);
}
