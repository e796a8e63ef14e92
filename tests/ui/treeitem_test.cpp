#include "ui/treeitem.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/table_view_index.h"

namespace {

TreeKey key(uint64_t n) { return {0, n}; }
TreeNode node(uint64_t n, int32_t order = 0) {
  TreeNode t(key(n));
  t.setSiblingOrder(order);
  return t;
}

// The keys of the listed rows in order.
std::vector<uint64_t> rowsOf(TreeRoot& root) {
  std::vector<uint64_t> out;
  for (size_t i = 0; i < root.listedCount(); ++i) out.push_back(root.getNodeAtIndex(i)->getKey().low);
  return out;
}

std::vector<int32_t> ordersOf(const TreeNode& parent) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < parent.getChildCount(); ++i) out.push_back(parent.getChild(i).getSiblingOrder());
  return out;
}

std::vector<uint64_t> keysOf(const TreeNode& parent) {
  std::vector<uint64_t> out;
  for (size_t i = 0; i < parent.getChildCount(); ++i) out.push_back(parent.getChild(i).getKey().low);
  return out;
}

// A (1) with A1 (11) and A2 (12), then B (2).
struct TreeTest : ::testing::Test {
  TreeRoot root;
  TreeTest() {
    TreeNode a = node(1, 0);
    a.addChild(node(11, 0));
    a.addChild(node(12, 1));
    root.addChild(a);
    root.addChild(node(2, 1));
  }
  TreeNode& a() { return root.getChild(0); }
};

TEST(TreeRootEmpty, HasNoRows) {
  TreeRoot root;
  EXPECT_EQ(root.getIndexOfKey(key(5)), kInvalidTreeIndex);
  EXPECT_EQ(root.getIndexOfKey(root.getKey()), kInvalidTreeIndex);  // the root itself has no row
  EXPECT_EQ(root.getDepth(), ~uint32_t{0});
  EXPECT_EQ(kInvalidTreeIndex, kInvalidTableIndex);
  EXPECT_DEATH(root.getNodeAtIndex(0), "treeitem");
}

TEST_F(TreeTest, PreOrderNumberingAndDepths) {
  EXPECT_EQ(rowsOf(root), (std::vector<uint64_t>{1, 11, 12, 2}));
  EXPECT_EQ(a().getDepth(), 0u);
  EXPECT_EQ(a().getChild(1).getDepth(), 1u);
  EXPECT_EQ(root.getIndexOfKey(key(12)), 2u);
  EXPECT_EQ(root.getIndexOfNode(&root.getChild(1)), 3u);
  EXPECT_EQ(a().getChild(0).getParent(), &a());
  // Collapsing alone renumbers nothing; the collapsed node counts its own row only.
  a().setExpanded(false);
  root.rebuildIndexCache();
  EXPECT_EQ(rowsOf(root), (std::vector<uint64_t>{1, 11, 12, 2}));
  EXPECT_EQ(a().countVisibleRows(false), 1u);
  EXPECT_EQ(root.countVisibleRows(true), 2u);
}

TEST_F(TreeTest, StateBitsDecideWhatIsListed) {
  a().setStateFlag2(true);
  root.rebuildIndexCache();
  EXPECT_EQ(rowsOf(root), (std::vector<uint64_t>{11, 12, 2}));
  EXPECT_EQ(a().getGlobalRunIndex(), kInvalidTreeIndex);
  a().setStateFlag2(false);
  // State 3 (bits 0 and 1) is not listed; state 9 (bits 0 and 3) is not listed but counts in
  // countAllRows.
  root.visit([](TreeNode* n) { return n->getKey().low == 11; }, true);
  EXPECT_EQ(a().getChild(0).getState(), 3u);
  a().getChild(1).setStateFlag3(true);
  EXPECT_EQ(a().getChild(1).getState(), 9u);
  root.rebuildIndexCache();
  EXPECT_EQ(rowsOf(root), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(root.countAllRows(true), 3u);
  EXPECT_EQ(root.countVisibleRows(true), 2u);
}

TEST_F(TreeTest, VisitSkipsTheRootAndBitTwoNodes) {
  std::vector<uint64_t> asked;
  a().setStateFlag2(true);
  a().visit([&](TreeNode* n) { asked.push_back(n->getKey().low); return true; }, false);
  EXPECT_EQ(asked, (std::vector<uint64_t>{11, 12}));  // children first; A itself is not asked
  EXPECT_FALSE(a().getStateFlag1());
  asked.clear();
  root.visit([&](TreeNode* n) { asked.push_back(n->getKey().low); return false; }, true);
  EXPECT_EQ(asked, (std::vector<uint64_t>{11, 12, 2}));
  EXPECT_FALSE(a().getChild(0).getStateFlag1());
}

TEST_F(TreeTest, RemoveChild) {
  EXPECT_FALSE(root.removeChild(node(11)));  // a grandchild's key: nothing
  EXPECT_EQ(root.getChildCount(), 2u);
  TreeNode parent = node(9);
  parent.insertChild(node(20), 0);
  parent.insertChild(node(21), 1);
  parent.insertChild(node(22), 2);
  EXPECT_EQ(ordersOf(parent), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(parent.removeChild(node(20)));
  EXPECT_EQ(ordersOf(parent), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(keysOf(parent), (std::vector<uint64_t>{21, 22}));
  // Children added one by one all keep order 0; removing the first never goes below 0.
  TreeNode plain = node(8);
  plain.addChild(node(30));
  plain.addChild(node(31));
  EXPECT_TRUE(plain.removeChild(node(30)));
  EXPECT_EQ(ordersOf(plain), (std::vector<int32_t>{0}));
}

TEST_F(TreeTest, InsertAtTheFrontRenumbers) {
  a().insertChild(node(10), 0);
  EXPECT_EQ(keysOf(a()), (std::vector<uint64_t>{10, 11, 12}));
  EXPECT_EQ(ordersOf(a()), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(a().getChild(0).getDepth(), 1u);
  EXPECT_TRUE(root.isStale());
  EXPECT_EQ(rowsOf(root), (std::vector<uint64_t>{1, 10, 11, 12, 2}));
}

TEST_F(TreeTest, MoveNode) {
  TreeNode& parent = a();
  parent.addChild(node(13, 2));
  root.rebuildIndexCache();
  parent.moveNode(node(11), node(12), true);
  EXPECT_EQ(keysOf(parent), (std::vector<uint64_t>{12, 11, 13}));
  EXPECT_EQ(ordersOf(parent), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(rowsOf(root), (std::vector<uint64_t>{1, 12, 11, 13, 2}));
  a().moveNode(node(13), node(12), false);  // the last before the first
  EXPECT_EQ(keysOf(a()), (std::vector<uint64_t>{13, 12, 11}));
  EXPECT_EQ(ordersOf(a()), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(TreeTest, SortChildrenRecursiveKeepsTheOrders) {
  root.getChild(0).setSiblingOrder(5);
  a().getChild(0).setSiblingOrder(7);
  root.sortChildren(true, false);
  EXPECT_EQ(keysOf(root), (std::vector<uint64_t>{2, 1}));
  EXPECT_EQ(keysOf(root.getChild(1)), (std::vector<uint64_t>{12, 11}));
  EXPECT_EQ(ordersOf(root), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(root.getChild(1).getChild(0).getParent(), &root.getChild(1));
}

// Sorting and clearing move or destroy nodes: the next lookup must see the new tree.
TEST_F(TreeTest, LookupsAfterSortAndClearSeeTheNewTree) {
  EXPECT_EQ(rowsOf(root), (std::vector<uint64_t>{1, 11, 12, 2}));
  root.getChild(0).setSiblingOrder(5);
  root.sortChildren(false, true);
  EXPECT_EQ(root.getNodeAtIndex(0)->getKey().low, 2u);
  EXPECT_EQ(root.getIndexOfKey(key(11)), 2u);
  root.getChild(1).clearChildren();
  EXPECT_EQ(root.getIndexOfKey(key(11)), kInvalidTreeIndex);
  EXPECT_EQ(rowsOf(root), (std::vector<uint64_t>{2, 1}));
  root.clearChildren();
  EXPECT_EQ(root.listedCount(), 0u);
}

// Every node's parent is the node whose children hold it, down the whole tree.
void expectParents(const TreeNode& node) {
  for (size_t i = 0; i < node.getChildCount(); ++i) {
    EXPECT_EQ(node.getChild(i).getParent(), &node) << node.getChild(i).getKey().low;
    expectParents(node.getChild(i));
  }
}

TEST(TreeAddChild, ParentsHoldAtEveryDepthWhenTheChildrenMove) {
  TreeRoot root;
  TreeNode chain = node(1);
  TreeNode middle = node(2);
  middle.addChild(node(3));
  chain.addChild(middle);
  root.addChild(chain);
  ASSERT_EQ(rowsOf(root), (std::vector<uint64_t>{1, 2, 3}));
  // The array of the top level grows many times below a numbered tree; so does the chain's.
  for (uint64_t i = 0; i < 100; ++i) {
    root.addChild(node(100 + i));
    root.getChild(0).getChild(0).addChild(node(300 + i));
    EXPECT_TRUE(root.isStale());
    expectParents(root);
    ASSERT_EQ(root.listedCount(), 3 + 2 * (i + 1));
  }
  EXPECT_EQ(root.getChild(0).getChild(0).getChild(100).getDepth(), 2u);
  EXPECT_EQ(root.getIndexOfKey(key(399)), 102u);
  EXPECT_EQ(root.getIndexOfKey(key(100)), 103u);
  // A node added with a subtree brings it whole, its parents set.
  TreeNode branch = node(500);
  branch.addChild(node(501));
  root.getChild(1).addChild(branch);
  expectParents(root);
  EXPECT_EQ(root.getIndexOfKey(key(501)), 105u);
}

// Leaves added together end as added one by one: the same rows, depths, parents and orders, once
// their keys and orders are given.
TEST(TreeAddLeaves, SameTreeAsAddingOneByOne) {
  TreeRoot together;
  TreeRoot single;
  for (TreeRoot* root : {&together, &single}) {
    TreeNode group = node(1);
    group.addChild(node(10));
    root->addChild(group);
    root->addChild(node(2));
    ASSERT_EQ(root->listedCount(), 3u);
  }
  together.rebuildIndexCache();
  EXPECT_EQ(together.getChild(0).addLeaves(0), nullptr);
  EXPECT_FALSE(together.isStale());
  const uint64_t before = TreeNode::structureVersion();
  TreeNode* leaves = together.getChild(0).addLeaves(40);
  ASSERT_NE(leaves, nullptr);
  EXPECT_EQ(leaves, &together.getChild(0).getChild(1));
  EXPECT_NE(TreeNode::structureVersion(), before);
  EXPECT_TRUE(together.isStale());
  for (uint64_t i = 0; i < 40; ++i) {
    EXPECT_EQ(leaves[i].getChildCount(), 0u);
    EXPECT_EQ(leaves[i].getSiblingOrder(), 0);
    leaves[i].setKey(key(100 + i));
    leaves[i].setSiblingOrder(static_cast<int32_t>(40 - i));
    single.getChild(0).addChild(node(100 + i, static_cast<int32_t>(40 - i)));
  }
  EXPECT_EQ(rowsOf(together), rowsOf(single));
  EXPECT_EQ(ordersOf(together.getChild(0)), ordersOf(single.getChild(0)));
  expectParents(together);
  EXPECT_EQ(together.findByKey(key(139))->getDepth(), 1u);
  EXPECT_EQ(together.getIndexOfKey(key(139)), 41u);
  together.sortChildren(true, true);
  single.sortChildren(true, true);
  EXPECT_EQ(rowsOf(together), rowsOf(single));
  // Added a few at a time the room grows as one by one, and the children already there stay whole.
  TreeNode& group = together.getChild(0);
  for (uint64_t i = 0; i < 100; ++i) group.addLeaves(1)->setKey(key(200 + i));
  EXPECT_GE(group.getChildCount(), 141u);
  expectParents(together);
  EXPECT_EQ(together.getIndexOfKey(key(299)), 141u);
}

// Changes that do not go through the root's own marking still leave no row pointing at a node that
// moved, went or was renamed: room reserved, a key renamed, a child assigned in place (the moved and
// destroyed nodes are caught by the address sanitizer).
TEST(TreeCache, RowsFollowReservedRoomRenamedKeysAndAssignedChildren) {
  struct Case {
    const char* name;
    void (*change)(TreeRoot&);
    std::vector<uint64_t> rows;
  };
  const Case cases[] = {
      {"reserveChildren", [](TreeRoot& r) { r.getChild(0).reserveChildren(256); }, {1, 11, 12, 13, 2}},
      {"setKey", [](TreeRoot& r) { r.getChild(0).getChild(1).setKey(key(42)); }, {1, 11, 42, 13, 2}},
      {"assignment", [](TreeRoot& r) { r.getChild(0) = node(7); }, {7, 2}},
      {"move assignment",
       [](TreeRoot& r) {
         TreeNode replacement = node(8);
         replacement.addChild(node(81));
         r.getChild(0) = std::move(replacement);
       },
       {8, 81, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeRoot root;
    TreeNode a = node(1);
    for (uint64_t k = 11; k <= 13; ++k) a.addChild(node(k));
    root.addChild(a);
    root.addChild(node(2));
    root.getChild(0).reserveChildren(3);
    root.rebuildIndexCache();
    ASSERT_FALSE(root.isStale());
    c.change(root);
    EXPECT_TRUE(root.isStale());
    EXPECT_EQ(rowsOf(root), c.rows);
    EXPECT_EQ(root.getIndexOfKey(key(2)), c.rows.size() - 1);
    EXPECT_FALSE(root.isStale());
  }
}

TEST(TreeCache, GrowsBeyondItsInlineEntries) {
  TreeRoot root;
  for (uint64_t i = 0; i < 40; ++i) root.addChild(node(100 + i, static_cast<int32_t>(i)));
  EXPECT_EQ(root.listedCount(), 40u);
  EXPECT_EQ(root.getNodeAtIndex(39)->getKey().low, 139u);
  EXPECT_EQ(root.getIndexOfKey(key(133)), 33u);
}

}  // namespace

// Every operation that may move, destroy or rename a node advances the version; reading, numbering
// and flag changes do not. The arguments are made before each version is read.
TEST(TreeStructureVersion, AdvancesWithEveryChangeThatMayMoveANode) {
  TreeRoot root;
  for (uint64_t n = 0; n < 3; ++n) root.addChild(node(n, static_cast<int32_t>(3 - n)));
  root.getChild(0).addChild(node(10));
  root.getChild(0).addChild(node(11));
  struct Case {
    const char* name;
    uint64_t argument;
    void (*change)(TreeRoot&, const TreeNode&);
  };
  const Case changes[] = {
      {"addChild", 20, [](TreeRoot& r, const TreeNode& n) { r.getChild(1).addChild(n); }},
      {"reserveChildren", 0, [](TreeRoot& r, const TreeNode&) { r.getChild(2).reserveChildren(64); }},
      {"insertChild", 12, [](TreeRoot& r, const TreeNode& n) { r.getChild(0).insertChild(n, 0); }},
      {"removeChild", 12, [](TreeRoot& r, const TreeNode& n) { r.getChild(0).removeChild(n); }},
      {"moveNode", 10, [](TreeRoot& r, const TreeNode& n) { r.getChild(0).moveNode(n, r.getChild(0).getChild(1), true); }},
      {"sortChildren", 0, [](TreeRoot& r, const TreeNode&) { r.sortChildren(true, false); }},
      {"setKey", 30, [](TreeRoot& r, const TreeNode& n) { r.getChild(0).setKey(n.getKey()); }},
      {"assignment", 40, [](TreeRoot& r, const TreeNode& n) { r.getChild(2) = n; }},
      {"clearChildren", 0, [](TreeRoot& r, const TreeNode&) { r.getChild(1).clearChildren(); }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.name);
    root.rebuildIndexCache();
    const TreeNode argument = node(c.argument);
    const uint64_t before = TreeNode::structureVersion();
    c.change(root, argument);
    EXPECT_NE(TreeNode::structureVersion(), before);
  }
  root.rebuildIndexCache();
  const TreeNode missing = node(99);
  const uint64_t before = TreeNode::structureVersion();
  const TreeNode copy(root.getChild(0));
  root.getChild(0).setExpanded(false);
  root.getChild(0).setStateFlag2(true);
  root.getChild(0).setSiblingOrder(9);
  root.invalidateRunIndex(true);
  EXPECT_NE(root.findByKey(key(30)), nullptr);
  EXPECT_GT(root.listedCount(), 0u);
  EXPECT_FALSE(root.removeChild(missing));  // nothing moves
  EXPECT_EQ(copy.getKey(), key(30));
  EXPECT_EQ(TreeNode::structureVersion(), before);
}
