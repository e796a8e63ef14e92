#pragma once

#include <cstdint>
#include <vector>

#include "foundation/utils/callback.h"
#include "foundation/utils/inline_vector.h"

// The row number "none" of the tree model (the same value as kInvalidTableIndex).
constexpr uint64_t kInvalidTreeIndex = ~uint64_t{0};

// The opaque identity of a tree node, compared as two 64-bit words.
struct TreeKey {
  uint64_t high = 0;
  uint64_t low = 0;

  friend bool operator==(const TreeKey&, const TreeKey&) = default;
};

// A node of a keyed tree held by value in its parent's children; the tree is flattened into table
// rows in pre-order by its root. A node is listed (gets a row) while its state byte is below 3.
// Pointers to nodes stay good only until the array that holds them changes: every operation that
// may move, destroy or rename a node advances structureVersion(), so a table of node pointers
// built at one version is good while the version stays. Plain data; main thread only. Not
// polymorphic for destruction: nodes are destroyed as what they were made as.
class TreeNode {
 public:
  using Visitor = utils::Callback<bool(TreeNode*)>;

  explicit TreeNode(const TreeKey& key);
  // Copies the whole subtree; the copy keeps the source's parent pointer.
  TreeNode(const TreeNode& other);
  TreeNode(TreeNode&& other) noexcept;
  TreeNode& operator=(const TreeNode& other);
  TreeNode& operator=(TreeNode&& other) noexcept;
  ~TreeNode();

  // Forgets the node's row number; with propagate its ancestors' too, up to the root, which
  // then renumbers on its next lookup.
  virtual void invalidateRunIndex(bool propagate);

  // Appends a copy of node, keeping its sibling order.
  void addChild(const TreeNode& node);
  // Appends count childless nodes of the key {0, 0} and order 0, which the caller gives their keys,
  // orders and flags before anything else changes the tree; the rows are marked stale once. The
  // first of them, or null for none.
  TreeNode* addLeaves(size_t count);
  // Makes room for count children, so that adding up to that many moves none of them; the
  // children move now when the room grows.
  void reserveChildren(size_t count) {
    ++structureVersion_;
    children_.reserve(count);
  }
  // Inserts a copy of node before the child at position and numbers the sibling orders afresh.
  void insertChild(const TreeNode& node, int32_t position);
  // Removes the first direct child with node's key; the later siblings move up one place.
  bool removeChild(const TreeNode& node);
  void clearChildren();
  // Moves the child node before (or after) the child with destination's key.
  bool moveNode(const TreeNode& node, const TreeNode& destination, bool after);
  // Sorts by sibling order (unstable); renumber makes the orders 0, 1, 2 ...
  void sortChildren(bool recursive, bool renumber);
  // Post-order: every child, then this node unless excluded or its bit 2 is set; the answer
  // becomes state bit 1.
  void visit(const Visitor& visitor, bool excludeSelf);
  // Pre-order search of this node and its subtree.
  TreeNode* findByKey(const TreeKey& key);
  uint32_t countVisibleRows(bool excludeSelf) const;
  uint32_t countAllRows(bool excludeSelf) const;
  // Advanced by every change of any tree that may move, destroy or rename a node.
  static uint64_t structureVersion() { return structureVersion_; }

  const TreeKey& getKey() const { return key_; }
  // Renames the node (a model that renumbers its items renumbers their keys).
  void setKey(const TreeKey& key) {
    ++structureVersion_;
    key_ = key;
  }
  TreeNode* getParent() const { return parent_; }
  uint32_t getDepth() const { return depth_; }
  size_t getChildCount() const { return children_.size(); }
  TreeNode& getChild(size_t index) { return children_[index]; }
  const TreeNode& getChild(size_t index) const { return children_[index]; }
  uint64_t getGlobalRunIndex() const { return globalRunIndex; }
  uint8_t getState() const { return state_; }
  bool isListed() const { return state_ < 3; }
  int32_t getSiblingOrder() const { return siblingOrder_; }
  void setSiblingOrder(int32_t order) { siblingOrder_ = order; }
  bool isExpanded() const { return (expansion_ & 1) != 0; }
  void setExpanded(bool expanded) { setBit(&expansion_, 0, expanded); }
  bool isInfoExpanded() const { return (expansion_ & 2) != 0; }
  void setInfoExpanded(bool expanded) { setBit(&expansion_, 1, expanded); }
  bool getStateFlag1() const { return (state_ & 2) != 0; }
  bool getStateFlag2() const { return (state_ & 4) != 0; }
  void setStateFlag2(bool on) { setBit(&state_, 2, on); }
  bool getStateFlag3() const { return (state_ & 8) != 0; }
  void setStateFlag3(bool on) { setBit(&state_, 3, on); }
  bool getStateFlag4() const { return (state_ & 16) != 0; }
  void setStateFlag4(bool on) { setBit(&state_, 4, on); }

 protected:
  TreeNode(const TreeKey& key, uint32_t depth);
  friend class TreeRoot;

 private:
  static void setBit(uint8_t* byte, int bit, bool on) {
    *byte = static_cast<uint8_t>(on ? (*byte | (1u << bit)) : (*byte & ~(1u << bit)));
  }
  void setDepth(uint32_t depth);
  // Sets the children's parent pointers down the subtree; a child without a row number marks
  // this node's row stale up to the root.
  void reparent();
  void adoptChildren();
  // Sets the parent pointers down the subtree and nothing else.
  void setParents();
  void renumberChildren();
  size_t findChild(const TreeKey& key) const;

  static inline uint64_t structureVersion_ = 0;

  std::vector<TreeNode> children_;
  TreeNode* parent_ = nullptr;
  TreeKey key_;
  uint8_t state_ = 1;
  uint32_t depth_ = 0;
  uint64_t globalRunIndex = kInvalidTreeIndex;
  uint8_t expansion_ = 1;
  int32_t siblingOrder_ = 0;
};

// The root of a tree model: never listed itself, it keeps the row-number cache of its subtree,
// rebuilt on the first lookup after a change. Main thread only; owned by the model's owner.
class TreeRoot : public TreeNode {
 public:
  using ChangeCallback = utils::Callback<void(TreeRoot*)>;

  TreeRoot();
  ~TreeRoot();
  TreeRoot(const TreeRoot&) = delete;
  TreeRoot& operator=(const TreeRoot&) = delete;

  void invalidateRunIndex(bool propagate) override;
  void rebuildIndexCache();
  // index must be below the number of listed nodes.
  TreeNode* getNodeAtIndex(uint64_t index);
  uint64_t getIndexOfNode(const TreeNode* node);
  uint64_t getIndexOfKey(const TreeKey& key);
  // Stored for the owner; the model never calls it.
  void setChangeCallback(const ChangeCallback& callback) { changeCallback_ = callback; }

  // Also after any change that may have moved, destroyed or renamed a node since the rows were
  // numbered, in this tree or another, such as a child assigned or room reserved.
  bool isStale() const { return stale_ || numberedVersion_ != structureVersion(); }
  size_t listedCount() {
    if (isStale()) rebuildIndexCache();
    return indexCache_.size();
  }

 private:
  void number(TreeNode& node);

  ChangeCallback changeCallback_;
  bool stale_ = true;
  uint64_t numberedVersion_ = 0;  // the structure version the rows were numbered at
  utils::InlineVector<TreeNode*, 32> indexCache_;
};
