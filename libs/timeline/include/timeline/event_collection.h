#pragma once

#include <cstdint>

namespace Timeline {

class EventTree;
struct EventNode;

// The tree and its place among the trees of a forEachVisible walk.
struct VisibleTreeInfo {
  EventTree* tree;
  uint32_t index;
  uint32_t treeCount;
  int32_t row;       // -1; the callbacks may use it
};

// What forEachVisible draws: the visible span in ticks over width pixels. The node callback gets
// every leaf and every merged block (a subtree drawn as one) with the threshold in ticks; the
// tree callback, when set, each tree before its nodes.
struct VisibleQuery {
  uint64_t visibleStart;
  uint64_t visibleEnd;
  float width;
  void* context;
  void (*nodeCallback)(void* context, VisibleTreeInfo& info, const EventNode* node, int64_t threshold);
  void (*treeCallback)(void* context, VisibleTreeInfo& info, float threshold);
};

// Up to MAX_NUM_EVENT_TREES trees (one per session on the timeline), not owned, for drawing and
// for walking the intervals of all of them in time order with three cursor sets. Main thread only.
class EventCollection {
 public:
  static constexpr int32_t MAX_NUM_EVENT_TREES = 16;

  explicit EventCollection(EventTree* tree = nullptr);

  // Index of the tree; -1 when MAX_NUM_EVENT_TREES are held (nothing changes).
  int32_t addTree(EventTree* tree);
  // The former index, later trees moving down; -1 when not held. The cursor sets are dropped.
  int32_t removeTree(EventTree* tree);
  int32_t indexOf(const EventTree* tree) const;
  int32_t treeCount() const { return count_; }
  bool hasTrees() const { return count_ > 0; }
  EventTree* tree(int32_t index) const { return trees_[index]; }

  // min over the roots' starts, max over their ends; false when no interval is held.
  bool timeSpan(uint64_t* min, uint64_t* max) const;
  uint64_t latestLastStart() const;
  uint32_t totalNodeCount() const;
  void forEachVisible(const VisibleQuery& query) const;

  EventNode* seek(uint64_t t);
  // Whether the cursor sets of the last seek still name leaves of the trees held: false after a
  // tree left the collection or was cleared, until the next seek.
  bool cursorsValid() const;
  EventNode* stepForward(int32_t* index);
  EventNode* stepBackward(int32_t* index);
  EventNode* resetCursors(int32_t* index);
  EventNode* commitBackward();
  EventNode* commitForward();

 private:
  struct CursorSet {
    EventNode* cursors[MAX_NUM_EVENT_TREES];
    uint8_t flags[MAX_NUM_EVENT_TREES];
    int32_t current;
    int32_t treeCount;
  };

  static EventNode* cursorOf(const CursorSet& set);
  void dropCursors();

  EventTree* trees_[MAX_NUM_EVENT_TREES] = {};
  int32_t count_ = 0;
  CursorSet current_{};
  CursorSet backward_{};
  CursorSet forward_{};
  uint32_t seekClears_[MAX_NUM_EVENT_TREES] = {};   // each tree's clear count at the last seek
};

}  // namespace Timeline
