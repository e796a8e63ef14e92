#pragma once

#include <cstdint>

namespace Timeline {

// One node of an event tree: a leaf holds an interval [start, end] of 90 kHz ticks, an internal
// node spans its subtree and holds the gap between its two children. A leaf's left and right
// link the leaf list (previous and next, ordered by start).
struct EventNode {
  static constexpr uint64_t LEAF_BIT = 1ull << 63;
  static constexpr uint64_t TIME_MASK = ~LEAF_BIT;

  uint64_t start;
  uint64_t end;         // bits 0-62 the end; bit 63 set for a leaf
  int64_t value;        // leaf: the user value; internal node: its gap
  EventNode* parent;
  EventNode* left;      // internal: the child that starts first; leaf: the previous leaf
  EventNode* right;     // internal: the other child; leaf: the next leaf

  bool isLeaf() const { return (end & LEAF_BIT) != 0; }
  uint64_t endTime() const { return end & TIME_MASK; }
  EventNode* previous() const { return left; }
  EventNode* next() const { return right; }
  uint64_t userValue() const { return static_cast<uint64_t>(value); }
};

// Kind bytes (bits 56-63) of the user values that callers store in leaves.
constexpr uint64_t EVENT_KIND_SHIFT = 56;
constexpr uint64_t EVENT_KIND_SESSION_EVENT = 2;
constexpr uint64_t EVENT_KIND_FORENSIC_HIT = 4;
inline uint64_t eventKind(uint64_t userValue) { return userValue >> EVENT_KIND_SHIFT; }

}  // namespace Timeline
