/*
 * Presents the intervals of several trees as one sequence ordered by start, and queries or draws
 * those trees together. seek places a cursor in each tree around a time; stepForward and
 * stepBackward then merge the trees, moving at most one cursor a call. Each direction works on its
 * own copy of the committed set, until a commit adopts one or resetCursors discards both. Flag 0
 * means a cursor is handed out or still ahead of the position, flag 1 that it lies behind. Steps
 * don't check validity, so after a tree is added or cleared, seek or resetCursors must come first.
 */
#include "timeline/event_collection.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "timeline/event_tree.h"

namespace Timeline {

namespace {

// (end - start) / width x merge value in single precision, truncated to ticks; spans too wide
// for 64 bits (or no width) merge everything.
int64_t thresholdTicks(float threshold) {
  // The negated comparison also catches NaN, which an empty span over zero width gives; casting
  // NaN or an out-of-range float to an integer would be undefined.
  if (!(threshold < 9.2e18f)) return std::numeric_limits<int64_t>::max();
  if (!(threshold > -9.2e18f)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(threshold);
}

}  // namespace

EventCollection::EventCollection(EventTree* tree) {
  current_.current = backward_.current = forward_.current = -1;
  if (tree) addTree(tree);
}

int32_t EventCollection::addTree(EventTree* tree) {
  if (count_ >= MAX_NUM_EVENT_TREES) return -1;
  trees_[count_] = tree;
  return count_++;
}

// Returns the index the tree had, or -1 if it is absent. Later trees move down by one: removing
// index 1 of 4 turns 2 and 3 into 1 and 2, so indices kept by callers go stale.
int32_t EventCollection::removeTree(EventTree* tree) {
  const int32_t index = indexOf(tree);
  if (index < 0) return -1;
  for (int32_t i = index; i + 1 < count_; ++i) trees_[i] = trees_[i + 1];
  trees_[--count_] = nullptr;
  // The sets hold leaves of the tree that leaves, and the indices of those behind it.
  dropCursors();
  return index;
}

void EventCollection::dropCursors() {
  current_ = {};
  current_.current = -1;
  backward_ = current_;
  forward_ = current_;
}

// A clear frees the nodes the cursors point to, so the clear counts saved by seek must still
// match, as must the number of trees.
bool EventCollection::cursorsValid() const {
  if (current_.treeCount != count_) return false;
  for (int32_t i = 0; i < count_; ++i) {
    if (trees_[i]->clearCount() != seekClears_[i]) return false;
  }
  return true;
}

int32_t EventCollection::indexOf(const EventTree* tree) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (trees_[i] == tree) return i;
  }
  return -1;
}

// With no intervals it returns false, yet still writes the largest value to min and 0 to max.
bool EventCollection::timeSpan(uint64_t* min, uint64_t* max) const {
  uint64_t lo = ~0ull;
  uint64_t hi = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const EventNode* root = trees_[i]->root();
    if (!root) continue;
    if (root->start < lo) lo = root->start;
    if (root->endTime() > hi) hi = root->endTime();
  }
  *min = lo;
  *max = hi;
  return lo <= hi;
}

uint64_t EventCollection::latestLastStart() const {
  uint64_t latest = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const EventNode* last = trees_[i]->last();
    if (last && last->start > latest) latest = last->start;
  }
  return latest;
}

uint32_t EventCollection::totalNodeCount() const {
  uint32_t total = 0;
  for (int32_t i = 0; i < count_; ++i) total += static_cast<uint32_t>(trees_[i]->nodeCount());
  return total;
}

void EventCollection::forEachVisible(const VisibleQuery& query) const {
  for (int32_t i = 0; i < count_; ++i) {
    EventTree* tree = trees_[i];
    if (!tree->root()) continue;
    const float span = static_cast<float>(query.visibleEnd - query.visibleStart);
    // A span of 1,000,000 ticks over width 1,000 with merge value 2 gives 2,000 ticks, and smaller
    // gaps merge.
    const float threshold = span / query.width * tree->mergeValue();
    VisibleTreeInfo info{tree, static_cast<uint32_t>(i), static_cast<uint32_t>(count_), -1};
    if (query.treeCallback) query.treeCallback(query.context, info, threshold);
    tree->visitVisible(query, info, thresholdTicks(threshold));
  }
}

EventNode* EventCollection::cursorOf(const CursorSet& set) {
  return set.current >= 0 ? set.cursors[set.current] : nullptr;
}

EventNode* EventCollection::seek(uint64_t t) {
  int32_t best = -1;
  for (int32_t i = 0; i < count_; ++i) {
    EventNode* n = trees_[i]->findNext(t);
    current_.cursors[i] = n;
    // findNext falls back to the tree's last interval when nothing starts later, so the start is
    // checked again. On equal starts the lower index wins.
    if (n && n->start >= t && (best < 0 || n->start - t < current_.cursors[best]->start - t)) best = i;
  }
  if (best >= 0) {
    const uint64_t bestStart = current_.cursors[best]->start;
    for (int32_t i = 0; i < count_; ++i) {
      EventNode* n = current_.cursors[i];
      if (i != best) {
        while (n && n->start < bestStart && n->next()) n = n->next();
        if (n && n->start < bestStart) {
          current_.flags[i] = 1;   // ran off the end: stays on the last interval
          current_.cursors[i] = n;
          continue;
        }
        current_.cursors[i] = n;
      }
      current_.flags[i] = n ? 0 : 1;
    }
  } else {
    // Nothing starts at or after t: every cursor rests on its tree's last interval, behind.
    for (int32_t i = 0; i < count_; ++i) {
      current_.cursors[i] = trees_[i]->last();
      current_.flags[i] = 1;
    }
  }
  current_.treeCount = count_;
  current_.current = best;
  for (int32_t i = 0; i < count_; ++i) seekClears_[i] = trees_[i]->clearCount();
  backward_ = current_;
  forward_ = current_;
  return best >= 0 ? current_.cursors[best] : nullptr;
}

EventNode* EventCollection::stepForward(int32_t* index) {
  CursorSet& s = forward_;
  // The current interval was already handed out, so its tree moves on before the choice; the other
  // cursors still wait.
  if (s.current >= 0 && s.cursors[s.current] && s.flags[s.current] == 0) {
    EventNode* next = s.cursors[s.current]->next();
    if (next) {
      s.cursors[s.current] = next;
    } else {
      s.flags[s.current] = 1;
    }
  }
  int32_t chosen = -1;
  for (int32_t i = 0; i < s.treeCount; ++i) {
    if (s.flags[i] || !s.cursors[i]) continue;
    if (chosen < 0 || s.cursors[i]->start < s.cursors[chosen]->start) chosen = i;
  }
  if (chosen < 0) {
    // The current index stays, so commitForward at the end still returns the last interval.
    if (index) *index = s.current;
    return nullptr;
  }
  s.current = chosen;
  if (index) *index = chosen;
  return s.cursors[chosen];
}

EventNode* EventCollection::stepBackward(int32_t* index) {
  CursorSet& s = backward_;
  int32_t chosen = -1;
  EventNode* candidate = nullptr;
  for (int32_t i = 0; i < s.treeCount; ++i) {
    EventNode* c = s.cursors[i];
    if (!c) continue;
    // The current tree's cursor has been handed out; the others wait ahead of the position.
    EventNode* n = s.flags[i] ? c : c->previous();
    // Ties go to the higher index, the reverse of stepForward, so stepping back retraces the same
    // order.
    if (n && (!candidate || n->start >= candidate->start)) {
      candidate = n;
      chosen = i;
    }
  }
  if (chosen < 0) {
    // Before the first interval: stepping forward hands out the first one again.
    s.current = -1;
    if (index) *index = -1;
    return nullptr;
  }
  if (s.flags[chosen]) {
    // A cursor behind the position is itself the interval to hand out, so it stays put and only
    // its flag changes.
    s.flags[chosen] = 0;
  } else {
    s.cursors[chosen] = candidate;
  }
  s.current = chosen;
  if (index) *index = chosen;
  return candidate;
}

EventNode* EventCollection::resetCursors(int32_t* index) {
  if (!cursorsValid()) dropCursors();
  backward_ = current_;
  forward_ = current_;
  if (index) *index = current_.current;
  return cursorOf(current_);
}

EventNode* EventCollection::commitBackward() {
  current_ = backward_;
  forward_ = backward_;
  return cursorOf(current_);
}

EventNode* EventCollection::commitForward() {
  current_ = forward_;
  backward_ = forward_;
  return cursorOf(current_);
}

}  // namespace Timeline
