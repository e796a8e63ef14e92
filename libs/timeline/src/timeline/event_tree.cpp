#include "timeline/event_tree.h"

#include <cstddef>
#include <limits>

#include "timeline/default_event_node_allocator.h"
#include "timeline/event_collection.h"

namespace Timeline {

namespace {

struct Span {
  uint64_t start;
  uint64_t end;
  int64_t gap;
  bool swapped;
};

// The span, the child order and the gap that an internal node over a and b gets. Inlined: the
// repair's walk calls it for every node it passes.
[[gnu::always_inline]] inline Span combine(const EventNode* a, const EventNode* b) {
  const bool swapped = a->start > b->start;
  const EventNode* l = swapped ? b : a;
  const EventNode* r = swapped ? a : b;
  Span s;
  s.start = l->start;
  s.end = l->endTime() > r->endTime() ? l->endTime() : r->endTime();
  s.swapped = swapped;
  if (l->isLeaf() && r->isLeaf() && (r->endTime() <= l->endTime() || l->start == r->start)) {
    s.gap = 0;
  } else {
    s.gap = static_cast<int64_t>(r->start - l->endTime());
  }
  return s;
}

// An internal node's span, child order and gap from its children.
[[gnu::always_inline]] inline void refresh(EventNode* node) {
  const Span s = combine(node->left, node->right);
  if (s.swapped) {
    EventNode* t = node->left;
    node->left = node->right;
    node->right = t;
  }
  node->start = s.start;
  node->end = s.end;
  node->value = s.gap;
}

int64_t clampedGap(const EventNode* n) { return n->value > 0 ? n->value : 0; }

// Breaks ties between equal gaps, the way a treap's priorities do, so that runs of equal gaps
// (touching or evenly spaced recordings) stay balanced whatever their order of arrival.
[[gnu::always_inline]] inline uint64_t priorityOf(const EventNode* n) {
  uint64_t x = reinterpret_cast<uintptr_t>(n);
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

bool contains(const EventNode* n, uint64_t t) { return n->start <= t && t <= n->endTime(); }

uint64_t absDiff(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  const uint64_t s = a + b;
  return s < a ? std::numeric_limits<uint64_t>::max() : s;
}

void replaceChild(EventNode*& root, EventNode* parent, EventNode* old, EventNode* replacement) {
  replacement->parent = parent;
  if (!parent) {
    root = replacement;
  } else if (parent->left == old) {
    parent->left = replacement;
  } else {
    parent->right = replacement;
  }
}

}  // namespace

[[gnu::always_inline]] inline uint64_t EventTree::Priority::get() {
  if (!known) {
    value = priorityOf(node);
    known = true;
  }
  return value;
}

EventTree::EventTree(uint32_t capacity, IEventNodeAllocator* allocator) : allocator_(allocator), capacity_(capacity) {
  if (!allocator_) {
    ownedAllocator_ = new DefaultEventNodeAllocator(capacity);
    allocator_ = ownedAllocator_;
  }
}

EventTree::~EventTree() {
  allocator_->freeBlock(this);
  delete ownedAllocator_;
}

void EventTree::clear() {
  internalCursor_ = {};
  leafCursor_ = {};
  for (Warming& w : warming_) w = {};
  warmingActive_ = 0;
  allocator_->freeAll();
  first_ = last_ = root_ = endLeaf_ = nullptr;
  internalCount_ = 0;
  leafCount_ = 0;
  ++clearCount_;
}

bool EventTree::takeFrom(Cursor& cursor) {
  if (cursor.left == 0) {
    const EventNodeBlock block = allocator_->allocBlock(this);
    if (!block.nodes || block.count == 0) return false;
    cursor.next = block.nodes;
    cursor.left = block.count;
  }
  return true;
}

void EventTree::linkLeaf(EventNode* leaf, EventNode* before) {
  if (!before) {
    leaf->left = last_;
    leaf->right = nullptr;
    if (last_) last_->right = leaf; else first_ = leaf;
    last_ = leaf;
    return;
  }
  leaf->right = before;
  leaf->left = before->left;
  if (before->left) before->left->right = leaf; else first_ = leaf;
  before->left = leaf;
}

EventNode* EventTree::takeLeaf(EventNode* before) {
  if (static_cast<uint64_t>(leafCount_) >= capacity_ || !takeFrom(leafCursor_)) return nullptr;
  EventNode* leaf = leafCursor_.next++;
  --leafCursor_.left;
  *leaf = EventNode{0, EventNode::LEAF_BIT, 0, nullptr, nullptr, nullptr};
  linkLeaf(leaf, before);
  ++leafCount_;
  return leaf;
}

EventNode* EventTree::takeInternal() {
  if (!takeFrom(internalCursor_)) return nullptr;
  EventNode* node = internalCursor_.next++;
  --internalCursor_.left;
  *node = EventNode{0, 0, 0, nullptr, nullptr, nullptr};
  ++internalCount_;
  return node;
}

void EventTree::setUserData(EventNode* leaf, uint64_t value) { leaf->value = static_cast<int64_t>(value); }

namespace {

void prefetchChildren(const EventNode* n) {
  __builtin_prefetch(n->left);
  __builtin_prefetch(n->right);
}

}  // namespace

// A path moves to the child holding its time, else to the nearer one (the side the attachment
// and the leaf list's place are searched on). Its node's children were fetched one call earlier.
void EventTree::prefetchPath(uint64_t t) {
  if (warmingActive_ > 0) {
    for (Warming& w : warming_) {
      const EventNode* n = w.node;
      if (!n) continue;
      if (n->isLeaf()) {
        __builtin_prefetch(n->right);
        w.node = nullptr;
        --warmingActive_;
        continue;
      }
      const EventNode* l = n->left;
      const EventNode* r = n->right;
      // Left when t is not after the left child, or lies in the gap nearer to it; decided
      // without branches, which the coin flips of a shuffled list would mispredict.
      const uint64_t u = w.t, lEnd = l->endTime(), rStart = r->start;
      const bool left = (u <= lEnd) | ((u < rStart) & (u - lEnd <= rStart - u));
      const EventNode* c = left ? l : r;
      if (!c->isLeaf()) prefetchChildren(c);
      w.node = c;
    }
  }
  if (!root_ || t >= root_->endTime() || root_->isLeaf()) return;
  Warming& slot = warming_[warmingNext_];
  if (!slot.node) ++warmingActive_;
  slot = {root_, t};
  prefetchChildren(root_);
  warmingNext_ = (warmingNext_ + 1) % LOOKAHEAD;
}

// The nodes that hold lo and hi, each found on its own: the leaf holding the time, the shallower
// of two answers, or the internal node in whose gap it lies or under which two leaves hold it at
// the same depth. Only nodes holding the time are entered; a node with a single such child passes
// the question down without a frame, so a frame waits (for its left child's answer, then its
// right child's) only where both children hold the time. While both times pass down through the
// same single children they are followed together.
void EventTree::holding(uint64_t lo, uint64_t hi, Found* atLo, Found* atHi) const {
  EventNode* from = root_;
  int32_t fromDepth = 0;
  if (contains(root_, lo) && contains(root_, hi)) {
    while (!from->isLeaf()) {
      EventNode* l = from->left;
      EventNode* r = from->right;
      const bool loLeft = contains(l, lo), loRight = contains(r, lo);
      const bool hiLeft = contains(l, hi), hiRight = contains(r, hi);
      if ((loLeft == loRight) | (hiLeft == hiRight) | (loLeft != hiLeft)) break;
      from = loLeft ? l : r;
      ++fromDepth;
    }
  }
  const auto find = [this, from, fromDepth](uint64_t t) -> Found {
    if (!contains(root_, t)) return {nullptr, 0};
    frames_.clear();
    EventNode* n = from;
    int32_t depth = fromDepth;
    Found answer{nullptr, 0};
    for (;;) {
      for (;;) {
        if (n->isLeaf()) {
          answer = {n, depth};
          break;
        }
        EventNode* l = n->left;
        EventNode* r = n->right;
        const bool inLeft = contains(l, t);
        const bool inRight = contains(r, t);
        if (inLeft & inRight) {
          frames_.push_back({n, depth, 0, {nullptr, 0}, {nullptr, 0}});
          n = l;
        } else if (inLeft | inRight) {
          n = inLeft ? l : r;
        } else {
          answer = {n, depth};
          break;
        }
        ++depth;
      }
      while (!frames_.empty() && frames_.back().phase == 1) {
        const Frame& f = frames_.back();
        const Found left = f.first;
        answer = left.depth == answer.depth ? Found{f.node, f.depth} : (left.depth < answer.depth ? left : answer);
        frames_.pop_back();
      }
      if (frames_.empty()) return answer;
      Frame& f = frames_.back();
      f.first = answer;
      f.phase = 1;
      n = f.node->right;
      depth = f.depth + 1;
    }
  };
  *atLo = find(lo);
  *atHi = find(hi);
}

// Where a new interval near t hangs: next to the child that t is closer to, below every node
// whose gap is larger than t's distance to that child.
EventTree::Attachment EventTree::attachmentPoint(EventNode* node, uint64_t t) const {
  if (node->isLeaf()) return {node, 0};
  const EventNode* l = node->left;
  const EventNode* r = node->right;
  int64_t distance;
  EventNode* s;
  bool goLeft;
  if (absDiff(t, l->endTime()) <= absDiff(r->start, t)) {
    if (t < l->start) {
      distance = static_cast<int64_t>(l->start - t);
      s = node;
      goLeft = true;
    } else {
      distance = static_cast<int64_t>(t - l->endTime());
      s = node->left;
      goLeft = false;
    }
  } else if (t > r->endTime()) {
    distance = static_cast<int64_t>(t - r->endTime());
    s = node;
    goLeft = false;
  } else {
    distance = static_cast<int64_t>(r->start - t);
    s = node->right;
    goLeft = true;
  }
  while (!s->isLeaf() && s->value > distance) s = goLeft ? s->left : s->right;
  return {s, distance};
}

EventNode* EventTree::attach(EventNode* sibling, uint64_t lo, uint64_t hi, int32_t side, EventNode* near) {
  EventNode* node = takeInternal();
  if (!node) return nullptr;
  // The leaf list by start: after the last leaf that starts no later than lo, before the
  // first that starts no earlier.
  EventNode* p = near && near->isLeaf() ? near : leafAtOrBefore(near ? near : root_, lo);
  if (p && p->start > lo) p = leafAtOrBefore(root_, lo);
  while (p && p->right && p->right->start <= lo) p = p->right;
  EventNode* before = first_;
  if (p) {
    while (p && p->start < lo) p = p->right;
    before = p;
  }
  EventNode* leaf = takeLeaf(before);
  if (!leaf) {
    --internalCursor_.next;
    ++internalCursor_.left;
    --internalCount_;
    return nullptr;
  }
  leaf->start = lo;
  leaf->end = hi | EventNode::LEAF_BIT;
  replaceChild(root_, sibling->parent, sibling, node);
  node->left = side < 0 ? leaf : sibling;
  node->right = side < 0 ? sibling : leaf;
  sibling->parent = node;
  leaf->parent = node;
  refresh(node);
  return leaf;
}

// Under top, the leaf with the largest start not after t (null when every leaf starts later):
// searched through the spans, the later-starting child first, skipping subtrees that start after
// t or end before the best start found. Walking the leaf list on from it finds the last such
// leaf of the whole tree.
EventNode* EventTree::leafAtOrBefore(EventNode* top, uint64_t t) const {
  EventNode* best = nullptr;
  nodes_.clear();
  nodes_.push_back(top);
  while (!nodes_.empty()) {
    EventNode* n = nodes_.back();
    nodes_.pop_back();
    if (n->start > t || (best && n->endTime() <= best->start)) continue;
    if (n->isLeaf()) {
      if (!best || n->start > best->start) best = n;
      continue;
    }
    // Under a gap of at least 0 no leaf on the left starts after the right child's start (two
    // leaves given gap 0 included: the left one starts first), so once the right child starts
    // no later than t the left one cannot beat the right one's best.
    if (n->value < 0 || n->right->start > t) nodes_.push_back(n->left);
    nodes_.push_back(n->right);
  }
  return best;
}

// Whether rotating the child above its parent leaves no gap of at least one tick below a smaller one.
[[gnu::always_inline]] inline bool EventTree::rotationKeepsOrder(EventNode* child, EventNode* parent) {
  const bool onLeft = parent->left == child;
  const EventNode* other = onLeft ? parent->right : parent->left;
  const EventNode* inner = onLeft ? child->right : child->left;
  const EventNode* outer = onLeft ? child->left : child->right;
  EventNode lowered{};
  const Span low = combine(other, inner);
  lowered.start = low.start;
  lowered.end = low.end;
  lowered.value = low.gap;
  const Span high = combine(&lowered, outer);
  return !(low.gap >= 1 && low.gap > high.gap);
}

// A child rises above its parent when its gap is at least one tick and larger than the
// parent's, or, between equal gaps, when it wins the tie and the rotation leaves no larger gap
// below a smaller one.
bool EventTree::shouldRise(EventNode* child, EventNode* parent) const {
  if (child->isLeaf()) return false;
  if (child->value >= 1 && child->value > parent->value) return true;
  if (clampedGap(child) != clampedGap(parent) || priorityOf(child) <= priorityOf(parent)) return false;
  return rotationKeepsOrder(child, parent);
}

// shouldRise with both priorities known.
[[gnu::always_inline]] inline bool EventTree::shouldRise(EventNode* child, EventNode* parent, uint64_t childPriority,
                                                          uint64_t parentPriority) const {
  if (child->isLeaf()) return false;
  if (child->value >= 1 && child->value > parent->value) return true;
  if (clampedGap(child) != clampedGap(parent) || childPriority <= parentPriority) return false;
  return rotationKeepsOrder(child, parent);
}

// shouldRise with priorities computed only when the gaps tie, each at most once.
[[gnu::always_inline]] inline bool EventTree::risesWith(EventNode* child, EventNode* parent, Priority& childPriority,
                                                          Priority& parentPriority) const {
  if (child->isLeaf()) return false;
  if (child->value >= 1 && child->value > parent->value) return true;
  if (clampedGap(child) != clampedGap(parent) || childPriority.get() <= parentPriority.get()) return false;
  return rotationKeepsOrder(child, parent);
}

void EventTree::rotateUp(EventNode* child) {
  EventNode* parent = child->parent;
  if (parent->left == child) {
    EventNode* inner = child->right;
    parent->left = inner;
    inner->parent = parent;
    child->right = parent;
  } else {
    EventNode* inner = child->left;
    parent->right = inner;
    inner->parent = parent;
    child->left = parent;
  }
  replaceChild(root_, parent->parent, parent, child);
  parent->parent = child;
  refresh(parent);
  refresh(child);
}

// Moves larger gaps above smaller ones below top, rotating a child above its parent while it
// should rise; each rotation re-examines both nodes (and the risen one against its new parent
// inside the region; above it the caller goes on).
void EventTree::restoreOrder(EventNode* top) {
  EventNode* const outside = top->parent;   // the region's parent: the caller's to repair
  nodes_.clear();
  nodes_.push_back(top);
  settle(outside);
}

// restoreOrder's loop over the nodes it holds on nodes_.
void EventTree::settle(EventNode* outside) {
  while (!nodes_.empty()) {
    EventNode* x = nodes_.back();
    nodes_.pop_back();
    if (x->isLeaf()) continue;
    EventNode* c = nullptr;
    EventNode* l = x->left;
    EventNode* r = x->right;
    Priority priority{x}, left{l}, right{r};
    const bool leftRises = risesWith(l, x, left, priority);
    const bool rightRises = risesWith(r, x, right, priority);
    if (leftRises && rightRises) {
      const bool leftHigher = clampedGap(l) != clampedGap(r) ? clampedGap(l) > clampedGap(r) : left.get() > right.get();
      c = leftHigher ? l : r;
    } else if (leftRises) {
      c = l;
    } else if (rightRises) {
      c = r;
    }
    if (!c) continue;
    rotateUp(c);
    if (c->parent != outside) {
      Priority risen = c == l ? left : right;
      Priority parent{c->parent};
      if (risesWith(c, c->parent, risen, parent)) nodes_.push_back(c->parent);
    }
    nodes_.push_back(c);
    nodes_.push_back(x);
  }
}

// restoreOrder for a node whose right child is a leaf after everything under its left child, as
// an interval appended after all others gets. There the node can only sink down the right spine
// of its left child: each node that rises over it keeps its gap and its left subtree, and its
// right child becomes the next one the node meets. So the place is found without rotating, the
// node moves there at once, and the checks restoreOrder makes on its way back up are made with
// each priority computed once. Only when one of them would rotate does restoreOrder's loop run,
// from the stack it would hold. The tree ends as restoreOrder leaves it.
void EventTree::sinkAppended(EventNode* node) {
  EventNode* const outside = node->parent;
  const uint64_t nodePriority = priorityOf(node);
  spine_.clear();
  EventNode* const leaf = node->right;
  EventNode* next = node->left;
  // The node as the rotations would leave it with next as its left child: only an internal node
  // can rise, and the gap over one is the leaf's start less its end.
  while (!next->isLeaf()) {
    node->left = next;
    node->value = static_cast<int64_t>(leaf->start - next->endTime());
    const uint64_t priority = priorityOf(next);
    if (!shouldRise(next, node, priority, nodePriority)) break;
    spine_.push_back({next, priority});
    next = next->right;
  }
  node->left = next;
  refresh(node);
  if (spine_.empty()) return;
  const std::size_t count = spine_.size();
  replaceChild(root_, outside, node, spine_.front().node);
  EventNode* above = spine_.back().node;
  above->right = node;
  node->parent = above;
  next->parent = node;
  // Bottom up, each node's span follows its new right child, then it is checked. A check reads
  // only the node and what lies below it, so the spans above may follow a failed one.
  bool settled = true;
  for (std::size_t i = count; i-- > 0;) {
    EventNode* y = spine_[i].node;
    refresh(y);
    if (!settled) continue;
    Priority priority{y, spine_[i].priority, true};
    Priority left{y->left};
    Priority right = i + 1 < count ? Priority{spine_[i + 1].node, spine_[i + 1].priority, true}
                                   : Priority{node, nodePriority, true};
    settled = !risesWith(y->left, y, left, priority) && !risesWith(y->right, y, right, priority);
  }
  if (settled) return;
  nodes_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && shouldRise(spine_[i].node, spine_[i - 1].node)) nodes_.push_back(spine_[i - 1].node);
    nodes_.push_back(spine_[i].node);
  }
  settle(outside);
}

// Up the path from the new internal node: each node's span and gap follow its children, and a
// child that should rise above it does. The walk stops at the first node that neither changed
// nor rotated: nothing above it can have changed. Each node's priority is computed at most once
// a step, and the node just passed keeps its own for the next step while nothing rotated.
void EventTree::repair(EventNode* node) {
  EventNode* below = nullptr;   // the subtree top just repaired, a child of v
  Priority belowPriority{nullptr};
  for (EventNode* v = node; v;) {
    const uint64_t start = v->start, end = v->end;
    const int64_t gap = v->value;
    refresh(v);
    const bool changed = v == node || v->start != start || v->end != end || v->value != gap;
    EventNode* up = v->parent;
    Priority priority{v};
    bool rises;
    if (changed) {
      EventNode* l = v->left;
      EventNode* r = v->right;
      Priority left{l};
      Priority right{r};
      if (l == below) left = belowPriority;
      if (r == below) right = belowPriority;
      rises = risesWith(l, v, left, priority) || risesWith(r, v, right, priority);
    } else {
      rises = below && risesWith(below, v, belowPriority, priority);
    }
    EventNode* top = v;
    if (rises && v == node && node->right->isLeaf() && node->right->start > node->left->endTime()) {
      sinkAppended(v);
    } else if (rises) {
      restoreOrder(v);
    } else if (!changed) {
      return;
    }
    if (top->parent == up) {
      belowPriority = priority;
    } else {
      while (top->parent != up) top = top->parent;
      belowPriority = Priority{top};
    }
    below = top;
    v = up;
  }
}

EventNode* EventTree::insert(uint64_t a, uint64_t b) {
  const uint64_t lo = (a < b ? a : b) & EventNode::TIME_MASK;
  const uint64_t hi = (a < b ? b : a) & EventNode::TIME_MASK;
  if (!root_) {
    EventNode* leaf = takeLeaf(nullptr);
    if (!leaf) return nullptr;
    leaf->start = lo;
    leaf->end = hi | EventNode::LEAF_BIT;
    root_ = endLeaf_ = leaf;
    return leaf;
  }
  if (static_cast<uint64_t>(leafCount_) >= capacity_) return nullptr;
  const uint64_t rootEnd = root_->endTime();
  Found fa{nullptr, 0}, fb{nullptr, 0};
  if (endLeaf_ && lo == rootEnd && hi > lo) {
    // A slice touching the end of everything: the search would pass down single children to the
    // only leaf ending there, and find nothing for hi. Its depth only decides between two leaves.
    fa.node = endLeaf_;
  } else if (hi >= root_->start && lo <= rootEnd) {
    holding(lo, hi, &fa, &fb);
  }
  EventNode* leaf = nullptr;
  if (fa.node == fb.node && fa.node && fa.node->isLeaf()) {
    // Inside one interval: beside it.
    leaf = attach(fa.node, lo, hi, +1, fa.node);
  } else if (fa.node == fb.node && !fa.node) {
    // Both ends outside everything: before or after the whole tree.
    if (hi < root_->start) {
      leaf = attach(attachmentPoint(root_, hi).node, lo, hi, -1, nullptr);
    } else {
      leaf = attach(attachmentPoint(root_, lo).node, lo, hi, +1, last_);
    }
  } else if (fa.node != fb.node && fa.node && fb.node && fa.node->isLeaf() && fb.node->isLeaf()) {
    // Bridging two intervals: beside the shallower one.
    const bool besideA = fa.depth <= fb.depth ||
                         (fa.node->parent && fb.node->parent && fa.node->parent->value < 0 && fb.node->parent->value > 0);
    leaf = besideA ? attach(fa.node, lo, hi, +1, fa.node) : attach(fb.node, lo, hi, -1, fa.node);
  } else {
    EventNode* na = fa.node ? fa.node : root_;
    EventNode* nb = fb.node ? fb.node : root_;
    const Attachment xa = attachmentPoint(na, lo);
    const Attachment xb = attachmentPoint(nb, hi);
    leaf = xa.distance > xb.distance ? attach(xb.node, lo, hi, -1, fa.node) : attach(xa.node, lo, hi, +1, fa.node);
  }
  if (!leaf) return nullptr;
  repair(leaf->parent);
  if (hi > rootEnd) {
    endLeaf_ = leaf;
  } else if (hi == rootEnd) {
    endLeaf_ = nullptr;
  }
  return leaf;
}

EventNode* EventTree::findNext(uint64_t t) const {
  if (!root_) return nullptr;
  EventNode* best = nullptr;
  nodes_.clear();
  nodes_.push_back(root_);
  while (!nodes_.empty()) {
    EventNode* n = nodes_.back();
    nodes_.pop_back();
    if (n->endTime() <= t || (best && n->start >= best->start)) continue;
    if (n->isLeaf()) {
      if (n->start > t && (!best || n->start < best->start)) best = n;
      continue;
    }
    nodes_.push_back(n->right);
    nodes_.push_back(n->left);
  }
  if (!best) return last_;
  while (best->left && best->left->start == best->start) best = best->left;
  return best;
}

EventNode* EventTree::findPrevious(uint64_t t) const {
  if (!root_) return nullptr;
  EventNode* best = nullptr;
  nodes_.clear();
  nodes_.push_back(root_);
  while (!nodes_.empty()) {
    EventNode* n = nodes_.back();
    nodes_.pop_back();
    if (n->start >= t || (best && n->endTime() <= best->endTime())) continue;
    if (n->isLeaf()) {
      if (n->endTime() < t && (!best || n->endTime() > best->endTime())) best = n;
      continue;
    }
    nodes_.push_back(n->left);
    nodes_.push_back(n->right);
  }
  if (!best) return first_;
  while (best->right && best->right->endTime() == best->endTime()) best = best->right;
  return best;
}

int32_t EventTree::queryRange(uint64_t t, EventNode** out, uint32_t max, uint64_t tolerance) const {
  if (!root_ || max == 0) return 0;
  uint32_t count = 0;
  nodes_.clear();
  nodes_.push_back(root_);
  const uint64_t reach = saturatingAdd(t, tolerance);
  while (!nodes_.empty() && count < max) {
    EventNode* n = nodes_.back();
    nodes_.pop_back();
    if (n->start > reach || saturatingAdd(n->endTime(), tolerance) < t) continue;
    if (n->isLeaf()) {
      out[count++] = n;
      continue;
    }
    nodes_.push_back(n->right);
    nodes_.push_back(n->left);
  }
  return static_cast<int32_t>(count);
}

// Answers per node: -1 outside the visible span, 0 merged into its parent's block, 1 drawn.
void EventTree::visitVisible(const VisibleQuery& query, VisibleTreeInfo& info, int64_t threshold) const {
  if (visibleFrames_.empty()) visibleFrames_.resize(64);
  VisibleFrame* frames = visibleFrames_.data();
  std::size_t size = 0;
  const auto push = [&](EventNode* node) {
    if (size == visibleFrames_.size()) {
      visibleFrames_.resize(size * 2);
      frames = visibleFrames_.data();
    }
    frames[size++] = {node, 0, 0};
  };
  push(root_);
  int32_t answer = 0;
  while (size > 0) {
    VisibleFrame& f = frames[size - 1];
    EventNode* n = f.node;
    if (f.phase == 0) {
      // Children are entered only under a gap at or above the threshold: none merges here.
      if (n->endTime() < query.visibleStart || n->start > query.visibleEnd) {
        answer = -1;
      } else if (n->isLeaf()) {
        query.nodeCallback(query.context, info, n, threshold);
        answer = 1;
      } else if (n->value < threshold) {
        // Both children answer 0 or -1 without drawing: both -1 only when the visible span lies
        // inside a positive gap, whose left end follows from the right child's start.
        const uint64_t rightStart = n->value > 0 ? n->right->start : 0;
        const bool inGap = n->value > 0 && rightStart - static_cast<uint64_t>(n->value) < query.visibleStart &&
                           rightStart > query.visibleEnd;
        if (!inGap) {
          query.nodeCallback(query.context, info, n, threshold);
          answer = 1;
        } else {
          answer = n == root_ ? 0 : 1;
        }
      } else {
        __builtin_prefetch(n->left);
        __builtin_prefetch(n->right);
        f.phase = 1;
        push(n->left);
        continue;
      }
      --size;
    } else if (f.phase == 1) {
      f.leftAnswer = answer;
      f.phase = 2;
      // Apart from nested leaves (gap 0) the right child starts the gap after the left one's
      // end: when that lies after the span, it answers -1 unread.
      const EventNode* l = n->left;
      if (n->value != 0 && l->endTime() + static_cast<uint64_t>(n->value) > query.visibleEnd) {
        answer = -1;
        continue;
      }
      push(n->right);
      continue;
    } else {
      const int32_t a = f.leftAnswer;
      const int32_t b = answer;
      if (a != 1 && b != 1 && !(a == -1 && b == -1)) {
        query.nodeCallback(query.context, info, n, threshold);
        answer = 1;
      } else {
        answer = n == root_ ? 0 : 1;
      }
      --size;
    }
  }
}

}  // namespace Timeline
