/*
 * Keeps a tree whose nodes hold their children by value in arrays, under a root that numbers the
 * listed rows so that a row can be found by index and an index by node or key. Edits bump a
 * structure version and mark the numbering stale up to the root, and the next lookup at the root
 * renumbers the whole tree in one pass. Because nodes sit in arrays, adding, erasing and sorting
 * can move them in memory, so parent pointers are repaired after an edit and a node pointer should
 * not be kept across one.
 */
#include "ui/treeitem.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"

namespace {

constexpr TreeKey kRootKey{~uint64_t{0}, ~uint64_t{0}};
// Adding 1 to this depth wraps to 0, so direct children of the root get depth 0.
constexpr uint32_t kRootDepth = ~uint32_t{0};

}  // namespace

TreeNode::TreeNode(const TreeKey& key) : key_(key) {}

TreeNode::TreeNode(const TreeKey& key, uint32_t depth) : key_(key), depth_(depth) {}

TreeNode::TreeNode(const TreeNode& other)
    : children_(other.children_),
      parent_(other.parent_),
      key_(other.key_),
      state_(other.state_),
      depth_(other.depth_),
      globalRunIndex(other.globalRunIndex),
      expansion_(other.expansion_),
      siblingOrder_(other.siblingOrder_) {
  // The copied children still name other as their parent. One level is enough, since each child's
  // own copy constructor has already adopted its children.
  adoptChildren();
}

TreeNode::TreeNode(TreeNode&& other) noexcept
    : children_(std::move(other.children_)),
      parent_(other.parent_),
      key_(other.key_),
      state_(other.state_),
      depth_(other.depth_),
      globalRunIndex(other.globalRunIndex),
      expansion_(other.expansion_),
      siblingOrder_(other.siblingOrder_) {
  // The children leave other.
  ++structureVersion_;
  // Moving the array leaves the children at their addresses, so grandchildren still point at the
  // right parents and just this level needs a new one.
  adoptChildren();
}

TreeNode& TreeNode::operator=(const TreeNode& other) {
  if (this == &other) return *this;
  // The full copy is made before anything is released, so other may be a descendant of this node,
  // which replacing children_ would destroy.
  TreeNode copy(other);
  return *this = std::move(copy);
}

TreeNode& TreeNode::operator=(TreeNode&& other) noexcept {
  if (this == &other) return *this;
  ++structureVersion_;
  children_ = std::move(other.children_);
  // Between siblings this is already right, as when an erase shifts them. A node taken from
  // elsewhere keeps the old parent until its new holder sets it.
  parent_ = other.parent_;
  key_ = other.key_;
  state_ = other.state_;
  depth_ = other.depth_;
  globalRunIndex = other.globalRunIndex;
  expansion_ = other.expansion_;
  siblingOrder_ = other.siblingOrder_;
  adoptChildren();
  return *this;
}

TreeNode::~TreeNode() = default;

void TreeNode::adoptChildren() {
  for (TreeNode& child : children_) child.parent_ = this;
}

// With propagate false just this node loses its number and the root does not learn of it; with
// true the walk goes on up the parent pointers.
void TreeNode::invalidateRunIndex(bool propagate) {
  globalRunIndex = kInvalidTreeIndex;
  if (propagate && parent_) parent_->invalidateRunIndex(true);
}

void TreeNode::setDepth(uint32_t depth) {
  depth_ = depth;
  for (TreeNode& child : children_) child.setDepth(depth + 1);
}

// Repairs parent pointers through the whole subtree. A child without a row number is taken as the
// sign of an edit, so callers clear the number of a new child before calling this.
void TreeNode::reparent() {
  // Marking the row stale up to the root once is enough: nothing below numbers a row again.
  bool marked = false;
  for (TreeNode& child : children_) {
    child.parent_ = this;
    if (!marked && child.globalRunIndex == kInvalidTreeIndex) {
      invalidateRunIndex(true);
      marked = true;
    }
    child.reparent();
  }
}

void TreeNode::setParents() {
  for (TreeNode& child : children_) {
    child.parent_ = this;
    child.setParents();
  }
}

// Makes the stored orders match the array positions, so a later sortChildren() keeps the present
// order.
void TreeNode::renumberChildren() {
  for (size_t i = 0; i < children_.size(); ++i) children_[i].siblingOrder_ = static_cast<int32_t>(i);
}

// Linear search by key among direct children: the first match wins, and the child count stands for
// not found.
size_t TreeNode::findChild(const TreeKey& key) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].key_ == key) return i;
  }
  return children_.size();
}

void TreeNode::addChild(const TreeNode& node) {
  ++structureVersion_;
  // Children that move with the array take their own children along (the move adopts them), so
  // only the copy needs its parent; its missing row number marks the rows stale up to the root.
  children_.push_back(node);
  TreeNode& copy = children_.back();
  // The copied subtree may come from another level, so its depths are reset all the way down.
  copy.setDepth(depth_ + 1);
  copy.parent_ = this;
  copy.invalidateRunIndex(true);
}

TreeNode* TreeNode::addLeaves(size_t count) {
  if (count == 0) return nullptr;
  ++structureVersion_;
  const size_t first = children_.size();
  // Grown as appending one by one would, so that adding a few at a time stays linear.
  if (children_.capacity() < first + count) children_.reserve(std::max(first + count, 2 * children_.capacity()));
  for (size_t i = 0; i < count; ++i) {
    TreeNode& leaf = children_.emplace_back(TreeKey{0, 0});
    leaf.depth_ = depth_ + 1;
    leaf.parent_ = this;
  }
  // The new rows have no numbers: the rows are stale up to the root, marked once.
  invalidateRunIndex(true);
  // The count new leaves follow each other from here; the pointer holds until the array next
  // changes.
  return &children_[first];
}

void TreeNode::insertChild(const TreeNode& node, int32_t position) {
  ++structureVersion_;
  // Positions outside the array are clamped: with 4 children, -3 inserts at the front and 99
  // appends.
  const size_t at = std::min(static_cast<size_t>(std::max(position, 0)), children_.size());
  auto it = children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), node);
  it->setDepth(depth_ + 1);
  // The copy may carry its source's row number. Clearing it lets reparent() notice the insertion
  // and mark the rows stale.
  it->invalidateRunIndex(false);
  reparent();
  renumberChildren();
}

bool TreeNode::removeChild(const TreeNode& node) {
  // Matches by key, so node may be a copy. It may also be the stored element itself, which is why
  // it is not read after the erase.
  const size_t at = findChild(node.key_);
  if (at == children_.size()) {
    reparent();
    return false;
  }
  ++structureVersion_;
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(at));
  // Children added one by one keep their own orders (often all 0): moving up never goes below 0.
  for (size_t i = at; i < children_.size(); ++i) children_[i].siblingOrder_ = std::max(children_[i].siblingOrder_ - 1, 0);
  // Nodes moved in memory: no cached row may point at them.
  invalidateRunIndex(true);
  reparent();
  return true;
}

void TreeNode::clearChildren() {
  ++structureVersion_;
  children_.clear();
  invalidateRunIndex(true);
}

bool TreeNode::moveNode(const TreeNode& node, const TreeNode& destination, bool after) {
  // At least one child must have a row number. The move clears them all at its end, so a second
  // move needs a renumbering lookup in between.
  const bool numbered = std::any_of(children_.begin(), children_.end(),
                                    [](const TreeNode& child) { return child.globalRunIndex != kInvalidTreeIndex; });
  FATAL_ASSERT_MSG(numbered, "globalRunIndex != kInvalidTreeIndex");
  ++structureVersion_;
  // Taken first because node may refer to an element of children_ that the erase destroys or
  // overwrites.
  TreeNode copy(node);
  const size_t from = findChild(node.key_);
  if (from < children_.size()) children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(from));
  const size_t dest = findChild(destination.key_);
  const bool destFound = dest != children_.size();
  FATAL_ASSERT_MSG(destFound, "destIt != children_.end()");
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(after ? dest + 1 : dest), std::move(copy));
  reparent();
  for (TreeNode& child : children_) child.invalidateRunIndex(true);
  renumberChildren();
  return true;
}

void TreeNode::sortChildren(bool recursive, bool renumber) {
  ++structureVersion_;
  // The sort is not stable: children with equal orders may end up in either sequence.
  std::sort(children_.begin(), children_.end(),
            [](const TreeNode& a, const TreeNode& b) { return a.siblingOrder_ < b.siblingOrder_; });
  setParents();
  // Closes gaps in the orders: 2, 5, 9 become 0, 1, 2.
  if (renumber) renumberChildren();
  if (recursive) {
    for (TreeNode& child : children_) child.sortChildren(true, renumber);
  }
  // The order changed: no cached row may point at a moved node.
  invalidateRunIndex(true);
}

void TreeNode::visit(const Visitor& visitor, bool excludeSelf) {
  // Children go first, so a visitor that looks at a parent finds the results of its descendants
  // already stored. A node that is skipped below still has its children visited.
  for (TreeNode& child : children_) child.visit(visitor, false);
  if (!visitor || excludeSelf || getStateFlag2()) return;
  setBit(&state_, 1, visitor(this));
}

TreeNode* TreeNode::findByKey(const TreeKey& key) {
  if (key_ == key) return this;
  for (TreeNode& child : children_) {
    if (TreeNode* found = child.findByKey(key)) return found;
  }
  return nullptr;
}

uint32_t TreeNode::countVisibleRows(bool excludeSelf) const {
  uint32_t count = !excludeSelf && isListed() ? 1 : 0;
  // A collapsed node hides its descendants but still counts itself; an unlisted node that is
  // expanded adds its children without itself.
  if (isExpanded()) {
    for (const TreeNode& child : children_) count += child.countVisibleRows(false);
  }
  return count;
}

uint32_t TreeNode::countAllRows(bool excludeSelf) const {
  // The bit of value 8 is ignored, so states 0, 1, 2, 8, 9 and 10 count. Expansion plays no part
  // here.
  uint32_t count = !excludeSelf && (state_ & ~8u) < 3 ? 1 : 0;
  for (const TreeNode& child : children_) count += child.countAllRows(false);
  return count;
}

TreeRoot::TreeRoot() : TreeNode(kRootKey, kRootDepth) {}

TreeRoot::~TreeRoot() { indexCache_.destroy(); }

// Ends the upward walk: the root just notes that the numbers are out of date.
void TreeRoot::invalidateRunIndex(bool) { stale_ = true; }

void TreeRoot::number(TreeNode& node) {
  if (node.isListed()) {
    // The size before the push is the row's index. Parents come before their children, and
    // children of an unlisted node are still visited.
    node.globalRunIndex = indexCache_.size();
    FATAL_ASSERT(indexCache_.push_back(&node));
  } else {
    node.globalRunIndex = kInvalidTreeIndex;
  }
  for (TreeNode& child : node.children_) number(child);
}

void TreeRoot::rebuildIndexCache() {
  indexCache_.clear();
  // The root itself gets no row, so index 0 is the first listed node below it.
  for (TreeNode& child : children_) number(child);
  stale_ = false;
  numberedVersion_ = structureVersion_;
}

TreeNode* TreeRoot::getNodeAtIndex(uint64_t index) {
  if (isStale()) rebuildIndexCache();
  FATAL_ASSERT(index < indexCache_.size());
  return indexCache_[index];
}

uint64_t TreeRoot::getIndexOfNode(const TreeNode* node) {
  if (isStale()) rebuildIndexCache();
  // node must still be in the tree. Null and an unlisted node both give kInvalidTreeIndex.
  return node ? node->globalRunIndex : kInvalidTreeIndex;
}

uint64_t TreeRoot::getIndexOfKey(const TreeKey& key) {
  if (isStale()) rebuildIndexCache();
  const TreeNode* node = findByKey(key);
  return node ? node->globalRunIndex : kInvalidTreeIndex;
}
