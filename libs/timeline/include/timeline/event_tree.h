#pragma once

#include <cstdint>
#include <vector>

#include "timeline/event_node.h"

namespace Timeline {

class DefaultEventNodeAllocator;
class EventCollection;
class IEventNodeAllocator;
struct VisibleQuery;
struct VisibleTreeInfo;

// A set of 90 kHz intervals kept for level-of-detail drawing: every interval is a leaf of its
// own, internal nodes hold the gap between their children, and larger gaps sit higher, so that a
// subtree whose gaps are all narrower than a few pixels is drawn as one block. Equal gaps are
// balanced among themselves. No walk recurses: deep trees (steadily growing gaps) use explicit
// stacks that the tree keeps. Main thread only; owned by its creator.
class EventTree {
 public:
  static constexpr float DEFAULT_MERGE_VALUE = 0.8f;

  // allocator null: the tree makes and owns a DefaultEventNodeAllocator sized for capacity.
  explicit EventTree(uint32_t capacity, IEventNodeAllocator* allocator = nullptr);
  ~EventTree();
  EventTree(const EventTree&) = delete;
  EventTree& operator=(const EventTree&) = delete;

  // Empties the tree; capacity, merge value and allocator stay.
  void clear();
  // Stores [min(a, b), max(a, b)] and returns its leaf; null when the tree is full (unchanged).
  EventNode* insert(uint64_t a, uint64_t b);
  void setUserData(EventNode* leaf, uint64_t value);
  // Warms the nodes that the insertion of an interval starting at t will read: a caller holding a
  // list names each start LOOKAHEAD insertions before inserting it. Every call moves each warming
  // path one level down, so the loads of many insertions overlap instead of one miss waiting for
  // the next. Reads only; a start at or after the end of everything is skipped (its path is the
  // warm right edge).
  static constexpr uint32_t LOOKAHEAD = 32;
  void prefetchPath(uint64_t t);
  void setMergeValue(float value) { mergeValue_ = value; }
  float mergeValue() const { return mergeValue_; }
  int32_t nodeCount() const { return leafCount_; }
  uint64_t capacity() const { return capacity_; }
  // Grows with every clear: leaves handed out before a clear are gone.
  uint32_t clearCount() const { return clearCount_; }

  EventNode* first() const { return first_; }
  EventNode* last() const { return last_; }
  EventNode* root() const { return root_; }

  // The first leaf of the smallest start after t; last() when none starts after t; null when empty.
  EventNode* findNext(uint64_t t) const;
  // The leaf of the largest end before t; first() when none ends before t; null when empty.
  EventNode* findPrevious(uint64_t t) const;
  // Up to max leaves with start - tolerance <= t <= end + tolerance, in tree order.
  int32_t queryRange(uint64_t t, EventNode** out, uint32_t max, uint64_t tolerance) const;

 private:
  friend class EventCollection;

  struct Cursor {
    EventNode* next = nullptr;
    uint64_t left = 0;
  };
  struct Found {
    EventNode* node;
    int32_t depth;
  };
  struct Attachment {
    EventNode* node;
    int64_t distance;
  };
  struct Frame {
    EventNode* node;
    int32_t depth;
    int32_t phase;
    Found first;
    Found second;
  };

  EventNode* takeLeaf(EventNode* before);
  EventNode* takeInternal();
  bool takeFrom(Cursor& cursor);
  void linkLeaf(EventNode* leaf, EventNode* before);
  void holding(uint64_t lo, uint64_t hi, Found* atLo, Found* atHi) const;
  Attachment attachmentPoint(EventNode* node, uint64_t t) const;
  // near: a node holding lo (or the last leaf), where the search for the leaf list's place starts.
  EventNode* attach(EventNode* sibling, uint64_t lo, uint64_t hi, int32_t side, EventNode* near);
  EventNode* leafAtOrBefore(EventNode* top, uint64_t t) const;
  struct VisibleFrame {
    EventNode* node;
    int32_t phase;
    int32_t leftAnswer;
  };
  struct Ranked {
    EventNode* node;
    uint64_t priority;
  };
  struct Warming {
    const EventNode* node;
    uint64_t t;
  };

  void repair(EventNode* node);
  void restoreOrder(EventNode* top);
  void settle(EventNode* outside);
  void sinkAppended(EventNode* node);
  bool shouldRise(EventNode* child, EventNode* parent) const;
  bool shouldRise(EventNode* child, EventNode* parent, uint64_t childPriority, uint64_t parentPriority) const;
  // A node's tie-break priority, computed when first asked for.
  struct Priority {
    const EventNode* node;
    uint64_t value = 0;
    bool known = false;
    uint64_t get();
  };
  bool risesWith(EventNode* child, EventNode* parent, Priority& childPriority, Priority& parentPriority) const;
  static bool rotationKeepsOrder(EventNode* child, EventNode* parent);
  void rotateUp(EventNode* child);
  void visitVisible(const VisibleQuery& query, VisibleTreeInfo& info, int64_t threshold) const;

  Cursor internalCursor_;
  Cursor leafCursor_;
  IEventNodeAllocator* allocator_;
  DefaultEventNodeAllocator* ownedAllocator_ = nullptr;
  EventNode* first_ = nullptr;
  EventNode* last_ = nullptr;
  uint32_t internalCount_ = 0;
  int32_t leafCount_ = 0;
  uint64_t capacity_;
  EventNode* root_ = nullptr;
  // The only leaf that ends where everything ends; null while none or several do.
  EventNode* endLeaf_ = nullptr;
  float mergeValue_ = DEFAULT_MERGE_VALUE;
  uint32_t clearCount_ = 0;

  // Scratch of the walks: grown to the deepest walk, then reused without allocating.
  mutable std::vector<Frame> frames_;
  mutable std::vector<EventNode*> nodes_;
  mutable std::vector<VisibleFrame> visibleFrames_;
  std::vector<Ranked> spine_;
  Warming warming_[LOOKAHEAD] = {};
  uint32_t warmingNext_ = 0;
  uint32_t warmingActive_ = 0;
};

}  // namespace Timeline
