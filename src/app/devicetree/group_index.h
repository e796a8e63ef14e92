#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/utils/prefetch.h"

// The groups of a tree being built, by id: an open-addressed table of their item indices, small
// enough to stay in the cache while every device looks its group up.
class GroupIndex {
 public:
  static constexpr uint32_t NONE = ~uint32_t{0};

  // Empties the table and makes room for count groups, the most that may be set.
  void reset(size_t count);
  // A group of an id already present takes its place.
  void set(uint32_t groupId, uint32_t index);
  // The index of the group with the id, NONE without one.
  uint32_t find(uint32_t groupId) const;
  // Warms the slot where find begins for the id.
  void prefetch(uint32_t groupId) const {
    if (!slots_.empty()) utils::prefetch(&slots_[hashOf(groupId) & (slots_.size() - 1)]);
  }

 private:
  static size_t hashOf(uint32_t groupId) { return static_cast<size_t>((groupId * 0x9E3779B97F4A7C15ull) >> 32); }

  struct Slot {
    uint32_t groupId;
    uint32_t index;  // NONE: free
  };
  std::vector<Slot> slots_;
};
