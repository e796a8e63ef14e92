/*
 * Looks up a group's index by stepping from its hashed slot until the id or a free slot turns up;
 * reset must run before set.
 */
#include "app/devicetree/group_index.h"

void GroupIndex::reset(size_t count) {
  // Doubling keeps the size a power of two, as the masks require, and at least half the slots
  // free, so probing ends: 10 groups get 32.
  size_t size = 16;
  while (size < 2 * count) size *= 2;
  slots_.assign(size, Slot{0, NONE});
}

void GroupIndex::set(uint32_t groupId, uint32_t index) {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hashOf(groupId) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot].index == NONE || slots_[slot].groupId == groupId) {
      slots_[slot] = Slot{groupId, index};
      return;
    }
  }
}

uint32_t GroupIndex::find(uint32_t groupId) const {
  if (slots_.empty()) return NONE;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hashOf(groupId) & mask; slots_[slot].index != NONE; slot = (slot + 1) & mask) {
    if (slots_[slot].groupId == groupId) return slots_[slot].index;
  }
  return NONE;
}
