// The model's node and row lookups against a full walk of the tree, through every kind of change of
// the tree's structure with status events between them (run under ASan: a node table kept past a
// change that moved its nodes reads freed memory).
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "tree_data_model_fixture.h"
#include "ui/commondialogs.h"
#include "video/configuration/config_data.h"

namespace {

class TreeLookupTest : public ScriptedTreeTest {
 protected:
  TreeNode* walked(const tree::Data* item) { return model_->root().findByKey(item->key()); }
  int32_t walkedRow(const tree::Data* item) {
    TreeNode* node = walked(item);
    const uint64_t row = node ? model_->root().getIndexOfNode(node) : kInvalidTreeIndex;
    return row == kInvalidTreeIndex ? -1 : static_cast<int32_t>(row);
  }
  std::vector<tree::DeviceData*> deviceItems() {
    std::vector<tree::DeviceData*> out;
    for (size_t i = 0; i < model_->itemCount(); ++i) {
      tree::Data* data = model_->item(i);
      if (data->dataType == tree::CT_Device) out.push_back(static_cast<tree::DeviceData*>(data));
    }
    return out;
  }
  // Every camera reports a state; each reloads its own row first (none while it has no row), then
  // those of the groups whose problems change, every one a row of the table.
  void reportAll(uint32_t state) {
    for (tree::DeviceData* item : deviceItems()) {
      delegate_.reloads.clear();
      const int32_t row = walkedRow(item);
      model_->updateDeviceStatus(item->device, state);
      if (row >= 0) {
        ASSERT_FALSE(delegate_.reloads.empty()) << "item " << item->index;
        EXPECT_EQ(delegate_.reloads.front(), row) << "item " << item->index;
      }
      for (int32_t reloaded : delegate_.reloads) {
        EXPECT_GE(reloaded, 0);
        EXPECT_LT(static_cast<size_t>(reloaded), model_->root().listedCount());
      }
    }
  }
  // Every item's node and row, and the keys of no item, as the walk finds them; asked twice, so
  // that the second answer comes from whatever the first left behind.
  void expectLookupsMatchTheWalk() {
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < model_->itemCount(); ++i) {
        tree::Data* data = model_->item(i);
        ASSERT_EQ(model_->nodeOf(data), walked(data)) << "item " << i << " pass " << pass;
        EXPECT_EQ(model_->rowOf(data), walkedRow(data)) << "item " << i << " pass " << pass;
      }
      EXPECT_EQ(model_->nodeByKey(TreeKey{0, model_->itemCount()}), nullptr);
      EXPECT_EQ(model_->nodeByKey(TreeKey{1, 0}), nullptr);
    }
  }
  void addConfiguredDevice(uint8_t n) {
    cfg::DeviceConfigRecord record(utils::defaultHeap());
    record.networkAccess.init();
    const uint8_t mac[6] = {2, 0, 0, 0, 1, n};
    std::memcpy(record.discovered.mac, mac, 6);
    std::snprintf(record.discovered.unitName, sizeof record.discovered.unitName, "Added %u", n);
    model_->addDevice(record, 1);
    ASSERT_NE(model_->findDeviceDataById(lby::DeviceKey(mac, 1).id), nullptr);
  }
  // Moves the group just below target's row, one level deeper than target.
  bool moveGroupUnder(uint32_t moved, uint32_t target) {
    const int32_t from = model_->rowOf(groupItem(moved));
    const int32_t to = model_->rowOf(groupItem(target)) + 1;
    const int32_t depth = static_cast<int32_t>(model_->nodeOf(groupItem(target))->getDepth()) + 1;
    return model_->moveItem(from, from < to ? to - 1 : to, depth);
  }
  bool moveDeviceUnder(tree::DeviceData* device, uint32_t target) {
    const int32_t from = model_->rowOf(device);
    const int32_t groupRow = model_->rowOf(groupItem(target));
    const int32_t depth = static_cast<int32_t>(model_->nodeOf(groupItem(target))->getDepth()) + 1;
    return model_->moveItem(from, from < groupRow ? groupRow : groupRow + 1, depth);
  }
  // A group with contents goes through the removal question.
  void removeGroupConfirmed(uint32_t id) {
    model_->removeItem(groupItem(id));
    harness_.settle();
    std::shared_ptr<UIAlertDialog> alert = model_->removalAlert();
    ASSERT_NE(alert, nullptr);
    alert->onButtonPressed(DDB_OK, nullptr, false);
    harness_.settle();
    ASSERT_EQ(groupItem(id), nullptr);
  }

  uitest::ViewManagerHarness harness_;
};

TEST_F(TreeLookupTest, NodesAndRowsFollowEveryChangeOfTheTreeBetweenStatusEvents) {
  group(1, 0);
  group(2, 1);
  group(3, 0);
  group(4, 2);
  group(5, 3);
  const uint32_t groupOf[] = {1, 1, 2, 2, 3, 4, 4, 5, 5, 1, 3, 4};
  for (uint32_t n = 1; n <= 12; ++n) device(groupOf[n - 1], n);
  open();
  uint32_t state = 2;
  // Each step changes the tree; status events come in before and after the lookups are checked.
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"build", [] {}},
      {"device added", [&] { addConfiguredDevice(1); }},
      {"second device added", [&] { addConfiguredDevice(2); }},
      {"group added", [&] {
         model_->selectItem(groupItem(3), static_cast<uint32_t>(model_->rowOf(groupItem(3))), true);
         ASSERT_NE(model_->addGroup(u"Annex"), nullptr);
       }},
      {"favorite added", [&] { model_->favoriteAdded(u"Wall", 7, false); }},
      {"second favorite added", [&] { model_->favoriteAdded(u"Lobby", 8, false); }},
      {"device moved", [&] { ASSERT_TRUE(moveDeviceUnder(deviceItem(3), 5)); }},
      {"group moved deeper", [&] { ASSERT_TRUE(moveGroupUnder(4, 3)); }},
      {"group moved to the top", [&] {
         const int32_t from = model_->rowOf(groupItem(2));
         const int32_t below = model_->rowOf(groupItem(3));
         ASSERT_TRUE(model_->moveItem(from, from < below ? below : below + 1, 1));
       }},
      {"group collapsed", [&] { model_->nodeOf(groupItem(5))->setExpanded(false); model_->root().invalidateRunIndex(true); }},
      {"device removed", [&] { model_->removeItem(deviceItem(1)); }},
      {"favorite removed", [&] { model_->favoriteRemoved(u"Wall", 7); }},
      {"group with devices removed", [&] { removeGroupConfirmed(4); }},
      {"group sorted", [&] {
         TreeNode* node = model_->nodeOf(groupItem(1));
         for (size_t i = 0; i < node->getChildCount(); ++i) {
           node->getChild(i).setSiblingOrder(static_cast<int32_t>(node->getChildCount() - i));
         }
         node->sortChildren(false, true);
       }},
      {"tree sorted", [&] {
         model_->nodeOf(model_->favorites())->setSiblingOrder(-1);
         model_->root().sortChildren(true, true);
       }},
      {"last favorite removed", [&] { model_->favoriteRemoved(u"Lobby", 8); }},
      {"device added after the removals", [&] { addConfiguredDevice(3); }},
      {"device removed after the sort", [&] { model_->removeItem(deviceItem(12)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    reportAll(state);
    expectLookupsMatchTheWalk();
    state = state == 2 ? 4 : 2;
    reportAll(state);
    expectLookupsMatchTheWalk();
  }
  EXPECT_EQ(model_->nodeOf(deviceItem(1)), nullptr);
  EXPECT_EQ(deviceItems().size(), 11u);
}

// The tree state written at close has every item's order and expansion as its node holds them.
TEST_F(TreeLookupTest, StoredStateIsTakenFromEachItemsNode) {
  group(1, 0);
  group(2, 1);
  for (uint32_t n = 1; n <= 6; ++n) device(n % 2 + 1, n);
  open();
  ASSERT_TRUE(moveDeviceUnder(deviceItem(2), 1));
  model_->nodeOf(groupItem(2))->setExpanded(false);
  model_->nodeOf(deviceItem(5))->setInfoExpanded(true);
  std::vector<std::pair<sys::UUID, uint32_t>> orders;
  std::vector<uint8_t> infoOpen;
  for (tree::DeviceData* item : deviceItems()) {
    orders.emplace_back(item->deviceId, static_cast<uint32_t>(walked(item)->getSiblingOrder()));
    infoOpen.push_back(walked(item)->isInfoExpanded() ? 1 : 0);
  }
  const uint8_t group2Order = static_cast<uint8_t>(walked(groupItem(2))->getSiblingOrder());
  model_->storeTreeState();
  const TreeState& state = userData_->getTreeState();
  ASSERT_EQ(state.deviceStates.size(), orders.size());
  for (size_t i = 0; i < orders.size(); ++i) {
    EXPECT_EQ(state.deviceStates[i].deviceId, orders[i].first) << i;
    EXPECT_EQ(state.deviceStates[i].siblingOrder, orders[i].second) << i;
    EXPECT_EQ(state.deviceStates[i].infoOpen, infoOpen[i]) << i;
  }
  bool found = false;
  for (const TreeGroupState& group : state.groupStates) {
    if (group.groupId != 2) continue;
    found = true;
    EXPECT_EQ(group.expanded, 0);
    EXPECT_EQ(group.siblingOrder, group2Order);
  }
  EXPECT_TRUE(found);
}

}  // namespace
