#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

 private:
  struct Slot {
    uint32_t groupId;
    uint32_t index;  // NONE: free
  };
  std::vector<Slot> slots_;
};
