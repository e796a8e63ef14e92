#pragma once

#include <cstdint>

namespace Timeline {

struct EventNode;

// A run of nodes handed to a tree.
struct EventNodeBlock {
  EventNode* nodes;
  uint64_t count;
};

// Supplies the node blocks of event trees. Nodes are never returned one by one: a tree gives
// back all of its blocks at once.
class IEventNodeAllocator {
 public:
  virtual ~IEventNodeAllocator() = default;
  // {null, 0} when no block can be given.
  virtual EventNodeBlock allocBlock(const void* owner) = 0;
  // Returns every block given to the owner.
  virtual void freeBlock(const void* owner) = 0;
  // Returns every block given out.
  virtual void freeAll() = 0;
};

}  // namespace Timeline
