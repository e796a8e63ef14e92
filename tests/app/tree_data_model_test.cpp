/*
 * Checks the model behind a site's device tree: how it is built from a lobby, stored and restored,
 * rearranged, extended and pruned, and what it tells its surroundings. A test fills lobby_ with
 * group() and device() records, calls open() to build the tree, acts on the model, and compares
 * items, nodes and lobby records with the call logs kept in delegate_ and config_. One rule runs
 * through the tests: an item's index, the low half of its node's key and its device's user value
 * are the same number, also after removals. A visit ends with storeTreeState(), which empties the
 * model, followed by the destruction of the devices; then the next open() may come.
 */
#include "tree_data_model_fixture.h"

#include <algorithm>
#include <map>
#include <vector>

#include "app/favorites/favorite_manager.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/label.h"
#include "kit/view_manager_harness.h"
#include "ui/text_box.h"
#include "video/configuration/config_data.h"

namespace {

TEST_F(TreeDataModelTest, GroupsInAnyOrderAreShownPastTheFormerCapsWithTheExactCalls) {
  // The room is exact: 6 named groups and 33 numbered ones make 39, and 129 devices and three
  // single ones make 132.
  ASSERT_TRUE(makeRoom(lobby_, 39, 132));
  int g = 0;
  // Fills the group records in call order, so the order of the calls below is the order in the
  // site.
  const auto nextGroup = [&](uint32_t id, uint32_t parent) { fillGroup(&lobby_->getGroup(g++), id, parent); };
  nextGroup(1, 0);
  // Children come before their parents here: 10 needs 2, 2 needs 20 and 20 needs 1. The tree must
  // still come out as 1, 20, 2, 10 from top to bottom.
  nextGroup(10, 2);
  nextGroup(2, 20);
  nextGroup(20, 1);
  nextGroup(30, 31);  // a cycle: neither can be placed
  nextGroup(31, 30);
  for (uint32_t i = 0; i < 33; ++i) nextGroup(100 + i, 1);
  for (uint32_t d = 0; d < 129; ++d) fillDevice(&lobby_->getDevice(static_cast<int>(d)), 1, d + 1);
  fillDevice(&lobby_->getDevice(129), 31, 500);  // in a group that is not shown
  // In groups whose nodes move when group 1 makes room for its devices.
  fillDevice(&lobby_->getDevice(130), 20, 600);
  fillDevice(&lobby_->getDevice(131), 10, 601);
  open();
  // The whole log of the build: however many items there are, the delegate gets one reload of the
  // data and no single row calls.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"indent -2", "reloadData"}));
  EXPECT_TRUE(delegate_.reloads.empty());
  EXPECT_EQ(parentOf(groupItem(10)), groupItem(2));
  EXPECT_EQ(parentOf(groupItem(2)), groupItem(20));
  EXPECT_EQ(parentOf(groupItem(20)), groupItem(1));
  EXPECT_EQ(parentOf(groupItem(132)), groupItem(1));
  EXPECT_EQ(groupItem(30), nullptr);
  EXPECT_EQ(groupItem(31), nullptr);
  EXPECT_EQ(deviceItem(500), nullptr);
  ASSERT_NE(deviceItem(129), nullptr);
  EXPECT_EQ(parentOf(deviceItem(129)), groupItem(1));
  EXPECT_EQ(parentOf(deviceItem(600)), groupItem(20));
  EXPECT_EQ(parentOf(deviceItem(601)), groupItem(10));
  // 129 devices of its own, plus 600 in group 20 and 601 in group 10 below it. Device 500 is not
  // counted, since its group has no place in the tree.
  EXPECT_EQ(groupItem(1)->deviceCount, 131u);
  EXPECT_EQ(model_->cameras()->deviceCount, 131u);
  // The 33 groups 100 to 132 and group 20. Groups 2 and 10 sit deeper and do not count as direct
  // subgroups.
  EXPECT_EQ(groupItem(1)->subgroups.size(), 34u);
  // Every item is its node's key and every device's user value its index.
  for (size_t i = 0; i < model_->itemCount(); ++i) {
    tree::Data* data = model_->item(i);
    EXPECT_EQ(data->index, i);
    ASSERT_NE(model_->nodeOf(data), nullptr) << i;
    if (data->dataType == tree::CT_Device) {
      EXPECT_EQ(static_cast<tree::DeviceData*>(data)->device->getUserData(), i);
    }
  }
  // The hidden root group holds the devices of group 0 directly under "Cameras".
  tree::Data* root = model_->item(3);
  // Three items come before it: the two categories and the information row.
  ASSERT_EQ(root->dataType, tree::CT_Group);
  EXPECT_EQ(std::u16string(static_cast<tree::GroupData*>(root)->name), u"RootGrp");
  // Flag 2 marks a node that is in the tree but has no row of its own, here and in the tests
  // below.
  EXPECT_TRUE(model_->nodeOf(root)->getStateFlag2());
}

TEST_F(TreeDataModelTest, ASiteWithoutGroupsGetsAHiddenGroupOne) {
  // The devices name group 1, though no group record exists. Building the tree has to add that
  // record to the lobby itself, with group 0 as its parent.
  device(1, 1);
  device(1, 2);
  open();
  ASSERT_EQ(lobby_->getGroupCount(), 1);
  EXPECT_EQ(lobby_->getGroup(0).groupId, 1u);
  EXPECT_EQ(lobby_->getGroup(0).parentId, 0u);
  tree::GroupData* one = groupItem(1);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(model_->nodeOf(one)->getStateFlag2());
  EXPECT_EQ(model_->defaultGroupIndex(), one->index);
  // Rows: Cameras, the two devices, Favorites, the information row.
  EXPECT_EQ(model_->root().listedCount(), 5u);
  // Row 0 is "Cameras" and the hidden group takes no row, so the first device follows directly and
  // the information row ends up at 4.
  EXPECT_EQ(model_->itemAtRow(1)->dataType, tree::CT_Device);
  EXPECT_EQ(model_->rowOf(model_->info()), 4);
  EXPECT_EQ(std::u16string(model_->info()->text), u"No favorites defined.");
  EXPECT_EQ(std::u16string(model_->info()->detail),
            u"Tap \ue432 to store the current image pane layout as a favorite.");
}

TEST_F(ScriptedTreeTest, GatewaysSetRouteModesAndIndentation) {
  struct Case {
    uint32_t kind;
    uint32_t routeMode;
    std::vector<std::string> calls;
    // Whether the group with an empty name gets a row; it is the case for the kind-3 gateway.
    bool namelessShown;
  };
  // Kind 3 gives route mode 1 and indentation -1, with an extra begin and end around the change of
  // the nameless group. Kind 4 gives route mode 2 and keeps -2, the indentation of a site without
  // a gateway.
  const Case cases[] = {
      {3, 1, {"begin", "end", "indent -1", "reloadData"}, true},
      {4, 2, {"indent -2", "reloadData"}, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a new lobby and empty logs, since the calls are compared as whole
    // lists.
    lby::destroyLobby(lobby_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    delegate_.calls.clear();
    delegate_.reloads.clear();
    group(1, 0);
    group(5, 1, u"");
    lby::LobbyDeviceEntry* camera = device(5, 1);
    camera->hostNumber = 7;
    camera->reserved0 = 9;
    // Sixteen bytes counting up from 0x40, so that a wrong offset or byte order would show in the
    // number read from them.
    for (uint8_t i = 0; i < 16; ++i) camera->backendBlock[i] = static_cast<uint8_t>(0x40 + i);
    device(1, 88, c.kind, 1);  // an older gateway entry: the last one wins
    device(1, 90, c.kind, 1);
    open();
    auto* gateway = static_cast<ScriptedDevice*>(model_->gatewayDevice());
    ASSERT_NE(gateway, nullptr);
    EXPECT_EQ(gateway->id.bytes[0], 90);
    EXPECT_EQ(gateway->management.type, 0u);
    // 14 is 2 + 4 + 8, and all three of these bits must be set on the gateway.
    EXPECT_EQ(gateway->flags & 14u, 14u);
    EXPECT_EQ(deviceItem(90), nullptr);  // the gateway has no row
    EXPECT_EQ(delegate_.calls, c.calls);
    const video::DeviceManagementInfo& info = scriptedOf(deviceItem(1))->management;
    EXPECT_EQ(info.type, c.routeMode);
    EXPECT_EQ(info.manager, gateway);
    EXPECT_EQ(info.cameraNumber, 7u);
    // The number 9 stored in reserved0 reaches the device in route mode 1 and is left out in mode
    // 2.
    EXPECT_EQ(info.id, c.routeMode == 1 ? 9u : 0u);
    // The bytes 0x40 to 0x47 read with the lowest byte first give 0x4746454443424140. The
    // comparison is itself compared with the mode, so in mode 2 the value must be a different one.
    EXPECT_EQ(info.cameraIdHigh == 0x4746454443424140ull, c.routeMode == 1);
    // A kind-3 gateway shows its nameless groups, and reloads their rows.
    EXPECT_EQ(model_->nodeOf(groupItem(5))->getStateFlag2(), !c.namelessShown);
    EXPECT_EQ(delegate_.reloads.size(), c.namelessShown ? 1u : 0u);
    // Empties the model before the devices are destroyed and before the next round destroys the
    // lobby.
    model_->storeTreeState();
    scripted_.destroyAllDevices(false);
  }
}

TEST_F(ScriptedTreeTest, DevicesAreMadeFromTheirEntries) {
  group(1, 0);
  const uint32_t kinds[] = {0, 1, 2, 3, 4, 5};
  // The types by kind are not in the same order: kind 3 expects type 4, kind 4 expects type 3, and
  // kind 5 falls back to 0 like kind 0.
  const uint32_t types[] = {0, 1, 2, 4, 3, 0};
  for (uint32_t k = 0; k < 6; ++k) {
    lby::LobbyDeviceEntry* entry = device(1, k + 1, kinds[k]);
    entry->reserved2 = 0x100;
    entry->reserved3 = 0x1FF;
    entry->reserved4 = 0x40;
    std::snprintf(entry->user, sizeof entry->user, "%s", "operator-with-a-long-name");
  }
  device(1, 1);  // the same UUID again: refused, no item
  open();
  EXPECT_EQ(scripted_.networkMode, 0u);
  for (uint32_t k = 0; k < 6; ++k) {
    ScriptedDevice* made = scriptedOf(deviceItem(k + 1));
    EXPECT_EQ(made->expectedType, types[k]) << k;
    EXPECT_EQ(made->flags, 0x40u);
    EXPECT_EQ(std::string(made->name), "Cam " + std::to_string(k + 1));
    EXPECT_STREQ(made->user, "operator-with-a-lon");  // 19 characters at most
    EXPECT_TRUE(made->hasPermissions(0x100));
  }
  // Seven entries give six devices, because the repeated id is refused. The group's count below
  // must not include the refused one either.
  EXPECT_EQ(scripted_.getDeviceCount(), 6u);
  EXPECT_EQ(groupItem(1)->deviceCount, 6u);
  // Opening with 2, as for a remote site, changes the manager's network mode from 0 to 1.
  reopen(2);
  EXPECT_EQ(scripted_.networkMode, 1u);
}

// Groups of more than 16 children with tied stored orders, subgroups that stay in front of their
// group's devices and ones that do not, and groups without subgroups: every group's children come
// in the order the tree's own recursive sort gives the same children added one by one.
TEST_F(ScriptedTreeTest, ABuiltTreeOrdersTiedChildrenAsTheTreeSortDoes) {
  struct Group {
    uint32_t id, parent, order;
  };
  // Groups 1, 4 and 6 tie with order 2 under the root. Inside group 1, subgroup 2 has order 5 and
  // falls behind all devices, while subgroup 3 has order 0 and ties with some of them.
  const Group groups[] = {{1, 0, 2}, {2, 1, 5}, {3, 1, 0}, {4, 0, 2}, {5, 4, 1}, {6, 0, 2}};
  for (const Group& g : groups) group(g.id, g.parent);
  TreeState& state = userData_->getTreeState();
  for (const Group& g : groups) state.groupStates.push_back({static_cast<uint8_t>(g.id), static_cast<uint8_t>(g.order), 1});
  // Device n: its group and stored order, in site order; mostly ties.
  const auto groupOfDevice = [](uint32_t n) -> uint32_t { return n <= 20 ? 1 : n <= 40 ? 4 : n <= 58 ? 2 : n <= 75 ? 5 : 6; };
  // In group 1 the orders run 1, 2, 0, 1 and so on. The devices of groups 4, 2 and 5 all tie
  // within their group, and group 6 alternates between 0 and 1. With this many ties the result
  // depends on the sort and on the sequence it starts from.
  const auto orderOf = [](uint32_t n) -> uint32_t { return n <= 20 ? n % 3 : n <= 40 ? 3 : n <= 58 ? 4 : n <= 75 ? 0 : n % 2; };
  constexpr uint32_t DEVICES = 93;
  for (uint32_t n = 1; n <= DEVICES; ++n) {
    device(groupOfDevice(n), n);
    TreeDeviceState& record = state.deviceStates.emplace_back();
    record.deviceId = idOf(n);
    record.siblingOrder = orderOf(n);
  }
  open();

  // The same groups and devices in a bare tree: subgroups in the order the build adds them, then
  // the devices in site order.
  TreeRoot reference;
  reference.addChild(TreeNode(TreeKey{0, 0}));
  // Maps a group id to its node in the bare tree; key 0 stands for the root group, which is there
  // from the start.
  std::map<uint32_t, TreeNode*> byId{{0, &reference.getChild(0)}};
  // Parents go from the top down, so a parent's node is in the map before its subgroups are added
  // to it.
  for (uint32_t parent : {0u, 1u, 4u}) {
    for (const Group& g : groups) {
      if (g.parent != parent) continue;
      TreeNode node(groupItem(g.id)->key());
      node.setSiblingOrder(static_cast<int32_t>(g.order));
      byId[parent]->addChild(node);
      // Makes room for every device the parent could still get. Without it, adding devices later
      // could move the subgroup nodes and leave the pointers in byId dangling.
      byId[parent]->reserveChildren(byId[parent]->getChildCount() + DEVICES);
    }
    // The pointers are taken once this parent has all its subgroups, because adding a child or
    // making room may move those already there.
    for (size_t i = 0; i < byId[parent]->getChildCount(); ++i) {
      TreeNode& child = byId[parent]->getChild(i);
      for (const Group& g : groups) {
        if (groupItem(g.id)->key() == child.getKey()) byId[g.id] = &child;
      }
    }
  }
  for (uint32_t n = 1; n <= DEVICES; ++n) {
    TreeNode node(deviceItem(n)->key());
    node.setSiblingOrder(static_cast<int32_t>(orderOf(n)));
    byId[groupOfDevice(n)]->addChild(node);
  }
  reference.sortChildren(true, true);

  const auto keys = [](const TreeNode* node) {
    std::vector<uint64_t> list;
    for (size_t i = 0; i < node->getChildCount(); ++i) {
      // Both trees must have been renumbered by their sort: whatever the stored orders were, the
      // children count 0, 1, 2 and so on afterwards.
      EXPECT_EQ(node->getChild(i).getSiblingOrder(), static_cast<int32_t>(i));
      list.push_back(node->getChild(i).getKey().low);
    }
    return list;
  };
  for (const Group& g : groups) {
    const TreeNode* expected = reference.findByKey(groupItem(g.id)->key());
    ASSERT_NE(expected, nullptr);
    // Keys hold item indices, so equal lists mean the same items in the same places.
    EXPECT_EQ(keys(model_->nodeOf(groupItem(g.id))), keys(expected)) << g.id;
  }
  // Site order within a group's member list, whatever the rows' order.
  std::vector<tree::DeviceData*> members(groupItem(1)->devices.begin(), groupItem(1)->devices.end());
  // Devices 1 to 20 are those of group 1, and n itself is their site order.
  std::vector<tree::DeviceData*> inSiteOrder;
  for (uint32_t n = 1; n <= 20; ++n) inSiteOrder.push_back(deviceItem(n));
  EXPECT_EQ(members, inSiteOrder);
}

// Devices of nested groups in mixed site order, with stored states (one of them twice): items in
// site order, members and counts as device-by-device additions give them, and a chain that works.
TEST_F(ScriptedTreeTest, ABuiltTreeHasItsDevicesInSiteOrderCountedAndObserved) {
  group(1, 0);
  group(2, 1);
  group(3, 2);
  group(4, 0);
  group(5, 4);
  // Device 8 goes to the root group 0, and device 9 names group 99, which does not exist.
  const uint32_t groupOf[] = {3, 1, 5, 2, 1, 3, 4, 0, 99};
  for (uint32_t n = 1; n <= 9; ++n) device(groupOf[n - 1], n);
  TreeState& state = userData_->getTreeState();
  // The fields are id, order and expanded, so the second record of group 2 would close it and move
  // it to 7 if it were used.
  state.groupStates = {{2, 1, 1}, {5, 0, 0}, {2, 7, 0}};  // group 5 collapsed; group 2's first record counts
  const auto stored = [&](uint32_t n, uint32_t order, bool infoOpen) {
    TreeDeviceState& record = state.deviceStates.emplace_back();
    record.deviceId = idOf(n);
    record.siblingOrder = order;
    record.infoOpen = infoOpen ? 1 : 0;
  };
  stored(2, 2, false);
  stored(5, 3, false);
  stored(6, 0, true);
  stored(1, 1, false);
  stored(2, 0, true);  // a second record of device 2: not used
  open();

  // Items: devices after the groups, in site order; device 9's group does not exist.
  EXPECT_EQ(deviceItem(9), nullptr);
  for (uint32_t n = 2; n <= 8; ++n) EXPECT_EQ(deviceItem(n)->index, deviceItem(n - 1)->index + 1) << n;
  // Group 5 is the last group of the site, so the first device gets the index right after it.
  EXPECT_EQ(deviceItem(1)->index, groupItem(5)->index + 1);
  const auto members = [&](uint32_t id) {
    std::vector<tree::DeviceData*> list(groupItem(id)->devices.begin(), groupItem(id)->devices.end());
    return list;
  };
  // Members are in site order, 2 before 5 and 1 before 6, even though the stored orders put device
  // 6 above device 1 in the tree.
  EXPECT_EQ(members(1), (std::vector<tree::DeviceData*>{deviceItem(2), deviceItem(5)}));
  EXPECT_EQ(members(3), (std::vector<tree::DeviceData*>{deviceItem(1), deviceItem(6)}));
  EXPECT_EQ(members(0), (std::vector<tree::DeviceData*>{deviceItem(8)}));
  // A count includes the groups below. Group 3 has devices 1 and 6, group 2 adds device 4 to make
  // 3, and group 1 adds devices 2 and 5 to make 5. In the other branch group 5 has one and group 4
  // adds device 7.
  const std::pair<uint32_t, uint32_t> counts[] = {{3, 2}, {2, 3}, {1, 5}, {5, 1}, {4, 2}, {0, 1}};
  for (const auto& [id, count] : counts) EXPECT_EQ(groupItem(id)->deviceCount, count) << id;
  EXPECT_EQ(model_->cameras()->deviceCount, 8u);

  // Nodes: below their groups in stored order; the second record of device 2 changes nothing.
  for (uint32_t n = 1; n <= 8; ++n) {
    EXPECT_EQ(parentOf(deviceItem(n)), groupItem(groupOf[n - 1])) << n;
    ASSERT_EQ(deviceItem(n)->observers.size(), 1u) << n;
    // A device reports to its own group alone; the groups above hear of it from there, which the
    // problem test below follows up to "Cameras".
    EXPECT_EQ(deviceItem(n)->observers[0].context, groupItem(groupOf[n - 1])) << n;
  }
  // Group 2 has stored order 1 and devices 2 and 5 have 2 and 3, which gives places 0, 1 and 2
  // among the children of group 1.
  EXPECT_EQ(position(groupItem(2)), 0u);
  EXPECT_EQ(position(deviceItem(2)), 1u);
  EXPECT_EQ(position(deviceItem(5)), 2u);
  EXPECT_EQ(position(deviceItem(6)), 0u);
  EXPECT_EQ(position(deviceItem(1)), 1u);
  EXPECT_FALSE(model_->nodeOf(deviceItem(2))->isInfoExpanded());
  EXPECT_TRUE(model_->nodeOf(deviceItem(6))->isInfoExpanded());
  EXPECT_TRUE(model_->nodeOf(groupItem(2))->isExpanded());
  // Flag 3 marks a node inside a collapsed group. Together with the row -1 it tells this case from
  // a hidden node with flag 2.
  EXPECT_TRUE(model_->nodeOf(deviceItem(3))->getStateFlag3());
  EXPECT_EQ(model_->rowOf(deviceItem(3)), -1);
  EXPECT_FALSE(model_->nodeOf(deviceItem(1))->getStateFlag3());
  EXPECT_TRUE(delegate_.reloads.empty());

  // The deepest device's problem goes up to "Cameras"; its removal lowers every count above it.
  tree::DeviceData* deep = deviceItem(1);
  // The fields are text, detail, kind and severity. A severity above 0 makes it a problem that the
  // groups list.
  deep->status_ = {u"Not reachable", u"", 0, 3};
  deep->notifyObservers();
  for (uint32_t id : {3u, 2u, 1u}) {
    ASSERT_EQ(groupItem(id)->statusEntries.size(), 1u) << id;
    EXPECT_EQ(groupItem(id)->statusEntries[0].device, deep);
  }
  // Group 4 is in the other branch and must hear nothing of it.
  EXPECT_EQ(groupItem(4)->statusEntries.size(), 0u);
  ASSERT_EQ(model_->cameras()->statusEntries.size(), 1u);
  model_->removeItem(deep);
  for (uint32_t id : {3u, 2u, 1u}) EXPECT_EQ(groupItem(id)->statusEntries.size(), 0u) << id;
  EXPECT_EQ(model_->cameras()->statusEntries.size(), 0u);
  // Groups 3, 2 and 1 each lose one device, and group 4 keeps its two.
  const std::pair<uint32_t, uint32_t> after[] = {{3, 1}, {2, 2}, {1, 4}, {4, 2}};
  for (const auto& [id, count] : after) EXPECT_EQ(groupItem(id)->deviceCount, count) << id;
  EXPECT_EQ(model_->cameras()->deviceCount, 7u);
  // A device of the collapsed group reports after the removal renumbered the items.
  tree::DeviceData* hidden = deviceItem(3);
  // Device 3 came after the removed one, so its index is now lower by one. Its report must still
  // find groups 5 and 4 and "Cameras".
  hidden->status_ = {u"Device type not supported", u"", 3, 2};
  hidden->notifyObservers();
  EXPECT_EQ(groupItem(5)->statusEntries.size(), 1u);
  EXPECT_EQ(groupItem(4)->statusEntries.size(), 1u);
  EXPECT_EQ(model_->cameras()->statusEntries.size(), 1u);
}

TEST_F(ScriptedTreeTest, DevicesAreFoundByAddressAndTheirNewAddressesKept) {
  group(1, 0);
  device(1, 1, 2);
  device(1, 2, 3);
  open();
  // Both devices get the same address and logon, so the expected type is what tells them apart in
  // the search below.
  for (uint32_t n : {1u, 2u}) {
    scriptedOf(deviceItem(n))->address.setHost("10.1.1.1", 80);
    scriptedOf(deviceItem(n))->address.setCredentials("live", "pw", false);
  }
  video::DeviceDesc desc;
  // An id that no item has, so a match can come from the address alone.
  desc.deviceId.bytes[0] = 0x77;
  ScriptedDevice probe(desc);
  probe.address.setHost("10.1.1.1", 80);
  probe.address.setCredentials("live", "pw", false);
  sys::UUID found{};
  ASSERT_TRUE(model_->findDeviceDataForDevice(&probe, 4, &found));  // kind 3 expects type 4
  EXPECT_EQ(found, deviceItem(2)->deviceId);
  EXPECT_FALSE(model_->findDeviceDataForDevice(&probe, 3, &found));
  probe.address.setCredentials("live", "other", false);
  EXPECT_FALSE(model_->findDeviceDataForDevice(&probe, 4, &found));
  // An address that has been reset matches nothing.
  probe.address.init();
  EXPECT_FALSE(model_->findDeviceDataForDevice(&probe, 4, &found));

  uint8_t ipv6[16] = {};
  ipv6[0] = 0xfd;
  ipv6[15] = 9;
  // The IPv4 address is read from the highest byte down: 0x0A000105 is 10.0.1.5.
  model_->updateDeviceAddress(deviceItem(1)->device, 0x0A000105, ipv6);
  const lby::LobbyDeviceEntry* entry = lobby_->findDevice(deviceItem(1)->deviceId);
  EXPECT_EQ(std::vector<uint8_t>(entry->localIpv4, entry->localIpv4 + 4), (std::vector<uint8_t>{10, 0, 1, 5}));
  EXPECT_EQ(entry->localIpv6[15], 9);
  // The item keeps its own copy of the entry, which has to change together with the lobby's
  // record.
  EXPECT_EQ(deviceItem(1)->entry.localIpv4[3], 5);
  EXPECT_TRUE(model_->isModified());
  // Not on a site reached remotely.
  lobby_->setRemoteAccess(true);
  reopen(2);
  model_->updateDeviceAddress(deviceItem(1)->device, 0x0A000106, ipv6);
  // The last byte stays 5 and does not become 6, so the stored address was left alone.
  EXPECT_EQ(lobby_->findDevice(deviceItem(1)->deviceId)->localIpv4[3], 5);
  EXPECT_FALSE(model_->isModified());
}

TEST_F(TreeDataModelTest, TreeStateRoundTripsAndThreeCategoryRecordsGiveDefaults) {
  group(1, 0);
  group(2, 1);
  // The stored state keeps a group's id in one byte, and 300 - 256 = 44. Groups 300 and 44 are
  // both here so that the clash would show.
  group(300, 1);
  group(44, 1);
  device(1, 1);
  device(1, 2);
  device(2, 3);
  open();
  // Reorder the two devices, collapse groups 2 and 300 and open a device's info panel.
  model_->nodeOf(groupItem(2))->setExpanded(false);
  model_->nodeOf(groupItem(300))->setExpanded(false);
  // 9 is higher than any order among the devices of this small group, so device 1 goes behind
  // device 2 after the next build.
  model_->nodeOf(deviceItem(1))->setSiblingOrder(9);
  model_->nodeOf(deviceItem(2))->setInfoExpanded(true);
  deviceItem(2)->showVca = 1;
  deviceItem(2)->viewLayout.mountType = 1;
  ASSERT_TRUE(model_->moveItem(model_->rowOf(model_->favorites()), 0, 0));  // "Favorites" dragged to the top
  EXPECT_EQ(model_->itemAtRow(0), model_->favorites());
  model_->storeTreeState();
  TreeState& state = userData_->getTreeState();
  ASSERT_EQ(state.categoryStates.size(), 2u);
  // Category 1 is "Favorites", first because it was dragged above "Cameras".
  EXPECT_EQ(state.categoryStates[0].category, 1);  // sorted by order
  EXPECT_EQ(state.deviceStates.size(), 3u);
  // Group 300 would be read back as group 44: only group 44's own record has that id.
  int records44 = 0;
  for (const TreeGroupState& g : state.groupStates) {
    if (g.groupId == 44) {
      ++records44;
      // Group 44 was left open and group 300 closed, so a 0 here would mean that the record of 300
      // had taken the id of 44.
      EXPECT_EQ(g.expanded, 1);
    }
  }
  EXPECT_EQ(records44, 1);
  // Storing the state ends the visit: the model has no items afterwards, so the devices can be
  // destroyed.
  EXPECT_EQ(model_->itemCount(), 0u);
  devices_->destroyAllDevices(false);

  open();
  EXPECT_FALSE(model_->nodeOf(groupItem(2))->isExpanded());
  EXPECT_TRUE(model_->nodeOf(groupItem(44))->isExpanded());
  // Group 300 was closed but has no record of its own, so it comes back expanded, the default.
  EXPECT_TRUE(model_->nodeOf(groupItem(300))->isExpanded());
  EXPECT_GT(position(deviceItem(1)), position(deviceItem(2)));
  EXPECT_TRUE(model_->nodeOf(deviceItem(2))->isInfoExpanded());
  EXPECT_EQ(deviceItem(2)->showVca, 1);
  EXPECT_EQ(deviceItem(2)->viewLayout.mountType, 1);
  // Inside a collapsed group a device has no row.
  EXPECT_TRUE(model_->nodeOf(deviceItem(3))->getStateFlag3());
  EXPECT_EQ(model_->rowOf(deviceItem(3)), -1);
  EXPECT_EQ(model_->itemAtRow(0), model_->favorites());
  model_->storeTreeState();
  devices_->destroyAllDevices(false);
  // With a third category record the stored categories are not used, and "Cameras" is first and
  // open again.
  state.categoryStates.push_back(TreeCategoryState{0, 5, 0});
  open();
  EXPECT_EQ(model_->itemAtRow(0), model_->cameras());
  EXPECT_TRUE(model_->nodeOf(model_->cameras())->isExpanded());
}

TEST_F(TreeDataModelTest, RemovingAnItemRenumbersTheLaterIndicesKeysAndUserValues) {
  group(1, 0);
  for (uint32_t d = 1; d <= 5; ++d) device(1, d);
  open();
  // Two categories, the information row, the root group, group 1 and five devices make 10.
  ASSERT_EQ(model_->itemCount(), 10u);
  tree::DeviceData* removed = deviceItem(2);
  const uint64_t index = removed->index;
  // The devices start at index 5, after the five other items, so device 2 has index 6.
  ASSERT_EQ(index, 6u);
  const int32_t row = model_->rowOf(removed);
  std::vector<tree::Data*> later;
  // The pointers are kept across the removal because the later items stay the same objects and
  // just get new numbers.
  for (uint64_t i = index + 1; i < model_->itemCount(); ++i) later.push_back(model_->item(i));
  delegate_.calls.clear();
  model_->removeItem(removed);
  ASSERT_EQ(model_->itemCount(), 9u);
  EXPECT_EQ(deviceItem(2), nullptr);
  EXPECT_EQ(lobby_->getDeviceCount(), 4);
  EXPECT_EQ(groupItem(1)->deviceCount, 4u);
  // Device 3 moves from index 7 to 6, device 4 from 8 to 7 and device 5 from 9 to 8. The item, the
  // list, the node's key and the device's user value must all agree on the new number.
  for (size_t k = 0; k < later.size(); ++k) {
    EXPECT_EQ(later[k]->index, index + k);
    EXPECT_EQ(model_->item(index + k), later[k]);
    EXPECT_EQ(model_->nodeOf(later[k])->getKey().low, index + k);
    EXPECT_EQ(static_cast<tree::DeviceData*>(later[k])->device->getUserData(), index + k);
  }
  // The row was read before the removal, as the item has none afterwards. The 2 in both calls is
  // the item type of a device.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"removed 2", "delete " + std::to_string(row) + " 2"}));
  EXPECT_TRUE(config_.calls.empty());  // a removal the configuration asked for is not reported back
}

// Connects a real favorite manager to the model. Each test sets model_ as the manager's delegate
// after open(), which announces the favorites already loaded, and takes it away again with
// setDelegate(nullptr).
class FavoriteRowsTest : public TreeDataModelTest {
 protected:
  // Puts favorites into the user data; they have no effect until loadFromUserData() is called.
  void stored(std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) {
      Favorite favorite;
      favorite.setName(name);
      userData_->getFavorites().addFavorite(favorite);
    }
  }
  std::string row(tree::Data* item) { return std::to_string(model_->rowOf(item)); }
  // Finds the favorite at a place counted among favorites only, passing over the information node,
  // which is a child of the same category. The counter goes up just for favorites because the type
  // is tested first. Past the last one the result is null, which nameAt() does not check for.
  tree::Data* favoriteRow(size_t position) {
    TreeNode* node = model_->nodeOf(model_->favorites());
    size_t seen = 0;
    for (size_t i = 0; i < node->getChildCount(); ++i) {
      tree::Data* item = model_->item(node->getChild(i).getKey().low);
      if (item->dataType == tree::CT_Favorite && seen++ == position) return item;
    }
    return nullptr;
  }
  std::u16string nameAt(size_t position) { return static_cast<tree::FavoriteData*>(favoriteRow(position))->name; }

  FavoriteManager favorites_;
};

TEST_F(FavoriteRowsTest, InitialFavoritesUnderACollapsedCategoryGetNoRowAndNewOnesExpandIt) {
  group(1, 0);
  stored({u"Yard"});
  // The fields are category, order and expanded.
  userData_->getTreeState().categoryStates = {{0, 0, 1}, {1, 1, 0}};  // "Favorites" collapsed
  favorites_.loadFromUserData(*userData_);
  open();
  delegate_.calls.clear();
  favorites_.setDelegate(model_.get());
  EXPECT_TRUE(model_->nodeOf(model_->info())->getStateFlag2());
  EXPECT_EQ(model_->favorites()->deviceCount, 1u);
  // The initial favorite is announced without a row.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"begin", "insert -1 4", "end"}));
  EXPECT_EQ(model_->rowOf(favoriteRow(0)), -1);
  delegate_.calls.clear();
  ASSERT_TRUE(favorites_.addFavorite(u"Gate"));
  // Read after the favorite was added, which does not matter for this row: the new one is inserted
  // below it.
  const std::string category = row(model_->favorites());
  // The category is expanded before the insertion is announced, so the row given with the
  // insertion exists by then.
  EXPECT_EQ(delegate_.calls,
            (std::vector<std::string>{"begin", "expand " + category, "insert " + row(favoriteRow(0)) + " 4", "end"}));
  EXPECT_EQ(nameAt(0), u"Gate");  // a favorite without a stored order stands first
  favorites_.setDelegate(nullptr);
}

TEST_F(FavoriteRowsTest, TheFirstHidesTheHintAndRemovingTheLastBringsItBack) {
  group(1, 0);
  open();
  favorites_.setDelegate(model_.get());
  const std::string hint = row(model_->info());
  delegate_.calls.clear();
  ASSERT_TRUE(favorites_.addFavorite(u"Gate"));
  // The hint and the first favorite use the same row: the hint, type 5, is deleted there before
  // the favorite, type 4, is inserted.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"begin", "delete " + hint + " 5", "insert " + hint + " 4", "end"}));
  ASSERT_TRUE(favorites_.addFavorite(u"Dock"));
  EXPECT_EQ(nameAt(0), u"Dock");
  EXPECT_EQ(model_->favorites()->deviceCount, 2u);
  const std::string gate = row(favoriteRow(1));
  delegate_.calls.clear();
  // Handles follow the manager's order, in which "Gate" was added first, while the tree shows the
  // newest favorite on top.
  favorites_.removeFavorite(favorites_.handleAt(0));  // "Gate", below "Dock"
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"begin", "delete " + gate + " 0", "end"}));
  const std::string last = row(favoriteRow(0));
  delegate_.calls.clear();
  favorites_.removeFavorite(favorites_.handleAt(0));
  EXPECT_FALSE(model_->nodeOf(model_->info())->getStateFlag2());
  EXPECT_EQ(model_->favorites()->deviceCount, 0u);
  // The reverse of the first addition: the last favorite's row is deleted first and the hint then
  // returns to the row it had at the start.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"begin", "delete " + last + " 0", "insert " + hint + " 5", "end"}));
  favorites_.setDelegate(nullptr);
}

TEST_F(FavoriteRowsTest, StoredOrdersAreAppliedAndOnlyTheRemovedNameIsForgotten) {
  group(1, 0);
  // "Gate" is also the beginning of "Gate 2", so removing it by a partial match would forget the
  // wrong record too.
  stored({u"Gate", u"Gate 2", u"Dock"});
  TreeState& state = userData_->getTreeState();
  state.favoriteStates.resize(3);
  const char16_t* names[3] = {u"Dock", u"Gate", u"Gate 2"};
  for (int i = 0; i < 3; ++i) {
    // The stored orders 1, 2, 3 put "Dock" first, although the favorites were saved as "Gate",
    // "Gate 2", "Dock".
    lby::copyText(state.favoriteStates[i].name, FAVORITE_NAME_UNITS, names[i]);
    state.favoriteStates[i].siblingOrder = static_cast<uint8_t>(i + 1);
  }
  favorites_.loadFromUserData(*userData_);
  open();
  favorites_.setDelegate(model_.get());
  EXPECT_EQ(nameAt(0), u"Dock");
  EXPECT_EQ(nameAt(1), u"Gate");
  EXPECT_EQ(nameAt(2), u"Gate 2");
  favorites_.removeFavorite(favorites_.handleAt(0));  // "Gate"
  ASSERT_EQ(state.favoriteStates.size(), 2u);
  EXPECT_EQ(std::u16string(state.favoriteStates[0].name), u"Dock");
  EXPECT_EQ(std::u16string(state.favoriteStates[1].name), u"Gate 2");
  // Stored again, the favorite rows are numbered from 1 in their order.
  favorites_.setDelegate(nullptr);
  model_->storeTreeState();
  ASSERT_EQ(state.favoriteStates.size(), 2u);
  EXPECT_EQ(std::u16string(state.favoriteStates[0].name), u"Dock");
  // "Dock" keeps 1 and "Gate 2" goes from 3 to 2, closing the gap that "Gate" left.
  EXPECT_EQ(state.favoriteStates[0].siblingOrder, 1);
  EXPECT_EQ(state.favoriteStates[1].siblingOrder, 2);
}

TEST_F(FavoriteRowsTest, SelectingARowThatCannotBeSelectedKeepsTheSelection) {
  group(1, 0);
  device(1, 1);
  open();
  favorites_.setDelegate(model_.get());
  ASSERT_TRUE(favorites_.addFavorite(u"Gate"));
  const int32_t deviceRow = model_->rowOf(deviceItem(1));
  model_->selectItem(deviceItem(1), static_cast<uint32_t>(deviceRow), true);
  EXPECT_EQ(config_.calls.back(), "properties 2 " + std::to_string(deviceRow));
  // Neither the category row nor a favorite's row can hold the selection. The model undoes the new
  // selection first and then marks the device's row again, and that is the order of calls
  // expected.
  for (tree::Data* other : {static_cast<tree::Data*>(model_->favorites()), favoriteRow(0)}) {
    delegate_.calls.clear();
    const int32_t otherRow = model_->rowOf(other);
    model_->selectItem(other, static_cast<uint32_t>(otherRow), true);
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"deselect " + std::to_string(otherRow),
                                                         "select " + std::to_string(deviceRow)}));
    EXPECT_EQ(model_->selectedItem(), deviceItem(1));
  }
  // The selected row must still be the device's after both attempts.
  EXPECT_EQ(model_->selectedRow(), deviceRow);
  favorites_.setDelegate(nullptr);
}

TEST_F(ScriptedTreeTest, ConfigurationModes) {
  struct Case {
    const char* name;
    bool remote;
    uint32_t type;
    uint32_t flags;
    uint32_t devices;
    uint32_t gatewayKind;
    uint32_t firmware;  // of the gateway's gathered details; 0: not gathered
    // The mode expected at the end of the case, after the gateway's details have arrived where a
    // firmware is given.
    uint32_t mode;
  };
  // The two kind-3 firmwares are the last value below 0x03010000 and that value itself, so the
  // limit is tested on both sides. The flag for a site not kept on disk gives mode 0 even with a
  // gateway that would otherwise allow 3.
  const Case cases[] = {
      {"local", false, lby::LOBBY_TYPE_DEVICES, 0, 1, 0, 0, 1},
      {"portal without gateway, two devices", true, lby::LOBBY_TYPE_CLOUD_ACCOUNT, 0, 2, 0, 0, 3},
      {"management system", true, lby::LOBBY_TYPE_MANAGEMENT, 0, 2, 4, 0, 0},
      {"remote without gateway", true, lby::LOBBY_TYPE_DEVICES, 0, 2, 0, 0, 2},
      {"remote without devices", true, lby::LOBBY_TYPE_DEVICES, 0, 0, 0, 0, 0},
      {"kind-4 gateway", true, lby::LOBBY_TYPE_DEVICES, 0, 1, 4, 0, 3},
      {"kind-3 gateway not gathered", true, lby::LOBBY_TYPE_DEVICES, 0, 1, 3, 0, 0},
      {"kind-3 gateway below 3.1", true, lby::LOBBY_TYPE_DEVICES, 0, 1, 3, 0x0300FFFF, 0},
      {"kind-3 gateway at 3.1", true, lby::LOBBY_TYPE_DEVICES, 0, 1, 3, 0x03010000, 3},
      {"not kept on disk", false, lby::LOBBY_TYPE_DEVICES, lby::LOBBY_FLAG_NOT_PERSISTENT, 1, 0, 0, 0},
      {"portal gateway not kept on disk", true, lby::LOBBY_TYPE_CLOUD_ACCOUNT, lby::LOBBY_FLAG_NOT_PERSISTENT, 1, 4, 0,
       0},
  };
  std::vector<uint32_t> told;
  // Set once before the loop. It notes every mode the model reports, and the list is cleared
  // before each open() so that the count below belongs to one case.
  model_->modeChanged = [&told](TreeDataModel&, uint32_t mode) { told.push_back(mode); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lby::destroyLobby(lobby_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    lobby_->setRemoteAccess(c.remote);
    lobby_->getInfo().type = c.type;
    lobby_->getInfo().flags = c.flags;
    group(1, 0);
    for (uint32_t d = 0; d < c.devices; ++d) device(1, d + 1);
    if (c.gatewayKind) device(1, 99, c.gatewayKind, 1);
    told.clear();
    open(c.remote ? 2 : 1);
    if (c.firmware) {
      // The gateway's details arrive with its connection, which recomputes the mode.
      EXPECT_EQ(model_->configurationMode(), 0u);
      auto* gateway = static_cast<ScriptedDevice*>(model_->gatewayDevice());
      // The gateway must be marked as gathered as well as given a firmware; the row "not gathered"
      // shows that without it the mode stays 0.
      gateway->gathered = true;
      gateway->details().firmwareVersion = c.firmware;
      model_->updateDeviceStatus(gateway, video::DS_Ready);
    }
    EXPECT_EQ(model_->configurationMode(), c.mode);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), c.mode);
    // One report comes from open() and a second from the gateway's status. The second comes even
    // when the mode does not change, as with firmware 0x0300FFFF, where both are 0.
    EXPECT_EQ(told.size(), c.firmware ? 2u : 1u);
    model_->storeTreeState();
    scripted_.destroyAllDevices(false);
  }
}

TEST_F(TreeDataModelTest, EditModeSelectsCamerasAndStartsThePane) {
  group(1, 0);
  open();
  delegate_.calls.clear();
  model_->startConfiguration();
  EXPECT_EQ(model_->selectedItem(), model_->cameras());
  // "Cameras" is row 0, and starting the configuration selects it because nothing was selected
  // before.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"select 0"}));
  EXPECT_EQ(config_.calls, (std::vector<std::string>{"device site"}));
  model_->resetSelection(-1);  // nothing hidden: nothing happens
  EXPECT_EQ(config_.calls.size(), 1u);
  // With a row given, the configuration pane is told again, which adds one call.
  model_->resetSelection(0);
  EXPECT_EQ(config_.calls.size(), 2u);
  model_->commitEdits();
  EXPECT_EQ(config_.calls.back(), "close");
  EXPECT_FALSE(model_->isModified());
}

TEST_F(TreeDataModelTest, NewDevicesGoFirstIntoGroupOneAndNewGroupsLast) {
  group(1, 0);
  group(2, 1);
  device(1, 1);
  device(1, 2);
  open();
  struct Case {
    std::vector<std::u16string> lines;
    const char* unitName;
    const char* friendlyName;
    uint32_t line;
    std::u16string name;
  };
  // The name of the chosen line comes first: "Only line" wins over the friendly name and "Line
  // two" over the unit name. Without line names the unit name is used, and if that is empty the
  // friendly name.
  const Case cases[] = {
      {{}, "Lobby cam", "", 1, u"Lobby cam"},
      {{u"Only line"}, "", "Friendly", 1, u"Only line"},
      {{}, "", "Friendly", 1, u"Friendly"},
      {{u"Line one", u"Line two"}, "Unit", "", 2, u"Line two"},
  };
  // The last byte of the MAC, counted up so that every added device gets an id of its own.
  uint8_t n = 10;
  for (const Case& c : cases) {
    cfg::DeviceConfigRecord record(utils::defaultHeap());
    record.networkAccess.init();
    const uint8_t mac[6] = {2, 0, 0, 0, 0, n++};
    std::memcpy(record.discovered.mac, mac, 6);
    std::snprintf(record.discovered.unitName, sizeof record.discovered.unitName, "%s", c.unitName);
    std::snprintf(record.discovered.friendlyName, sizeof record.discovered.friendlyName, "%s", c.friendlyName);
    // Lines are numbered from 1, so the name at position i belongs to line i + 1.
    for (uint32_t i = 0; i < c.lines.size(); ++i) ASSERT_TRUE(record.lineNames.append(c.lines[i].c_str(), i + 1));
    std::snprintf(record.networkAccess.user, sizeof record.networkAccess.user, "%s", "live");
    std::snprintf(record.networkAccess.password, sizeof record.networkAccess.password, "%s", "secret");
    delegate_.calls.clear();
    model_->addDevice(record, c.line);
    tree::DeviceData* added = model_->findDeviceDataById(lby::DeviceKey(mac, c.line).id);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(std::u16string(added->entry.name), c.name);
    EXPECT_EQ(parentOf(added), groupItem(1));
    // Each new device goes to place 0, so the one added before it moves down.
    EXPECT_EQ(position(added), 0u);
    EXPECT_TRUE(model_->nodeOf(added)->isInfoExpanded());
    EXPECT_EQ(added->entry.line, c.line);
    EXPECT_STREQ(added->entry.password, "secret");
    // The insertion is announced between begin and end, and the group is expanded after it. Both
    // rows are read after the addition, which matches the state the delegate sees.
    EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"begin", "insert " + std::to_string(model_->rowOf(added)) + " 2",
                                                         "end", "expand " + std::to_string(model_->rowOf(groupItem(1)))}));
  }
  // Two devices from the start and four added ones.
  EXPECT_EQ(lobby_->getDeviceCount(), 6);
  EXPECT_EQ(groupItem(1)->deviceCount, 6u);

  // The selected group becomes the parent of the groups added below.
  model_->selectItem(groupItem(2), static_cast<uint32_t>(model_->rowOf(groupItem(2))), true);
  // The same name is used twice: both groups must be made, and the second must land behind the
  // first.
  for (int i = 0; i < 2; ++i) {
    delegate_.calls.clear();
    tree::GroupData* created = model_->addGroup(u"Annex");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(parentOf(created), groupItem(2));
    TreeNode* parent = model_->nodeOf(groupItem(2));
    EXPECT_EQ(position(created), parent->getChildCount() - 1);
    EXPECT_EQ(delegate_.calls,
              (std::vector<std::string>{"begin", "insert " + std::to_string(model_->rowOf(created)) + " 3 selected", "end"}));
    EXPECT_EQ(lobby_->findGroupById(created->groupId)->parentId, 2u);
  }
}

TEST_F(ScriptedTreeTest, AnEditedDeviceIsMadeAgainAndARefusalKeepsTheOldOne) {
  group(1, 0);
  lby::LobbyDeviceEntry* entry = device(1, 1);
  std::snprintf(entry->user, sizeof entry->user, "%s", "old");
  open();
  tree::DeviceData* item = deviceItem(1);
  // The user value is how a device leads back to its item, so the device made anew has to carry
  // the same one.
  const uint64_t userValue = item->device->getUserData();
  cfg::DeviceConfigRecord record(utils::defaultHeap());
  record.networkAccess.init();
  std::snprintf(record.networkAccess.user, sizeof record.networkAccess.user, "%s", "new");
  record.networkAccess.localHttpPort = 8080;
  bool inPanes = true;
  model_->isDeviceInPanes = [&inPanes](tree::DeviceData*) { return inPanes; };
  // The panes refuse to let go of the device for the whole test, so the result depends on inPanes
  // alone.
  model_->releaseDeviceFromPanes = [](tree::DeviceData*) { return false; };
  model_->updateDevice(item, record);  // the pane keeps it: nothing happens
  EXPECT_STREQ(lobby_->getDevice(0).user, "old");
  inPanes = false;
  model_->updateDevice(item, record);
  EXPECT_STREQ(lobby_->getDevice(0).user, "new");
  EXPECT_STREQ(item->entry.user, "new");
  EXPECT_EQ(lobby_->getDevice(0).localHttpPort, 8080);
  EXPECT_STREQ(scriptedOf(item)->user, "new");
  EXPECT_EQ(item->device->getUserData(), userValue);
  std::snprintf(record.networkAccess.user, sizeof record.networkAccess.user, "%s", "refused");
  // The manager will refuse the next device. By then the old device has to be given up, so the
  // model must bring it back with its former entry and user value.
  scripted_.refuseNext = true;
  model_->updateDevice(item, record);
  EXPECT_STREQ(lobby_->getDevice(0).user, "new");
  ASSERT_NE(item->device, nullptr);
  EXPECT_STREQ(scriptedOf(item)->user, "new");
  EXPECT_EQ(item->device->getUserData(), userValue);
  // One device at the end: neither the replaced one nor the refused one is left in the manager.
  EXPECT_EQ(scripted_.getDeviceCount(), 1u);
}

TEST_F(TreeDataModelTest, SubgroupDepthAndMovesThatWouldPassIt) {
  group(1, 0);
  group(2, 1);  // depth 2
  group(10, 1);
  // The chain 10, 11, 12, 13 takes depths 2 to 5, and 5 is the deepest at which a group may stand.
  group(11, 10);
  group(12, 11);
  group(13, 12);  // three levels below group 10
  device(13, 1);
  open();
  EXPECT_TRUE(model_->canAddSubgroup(groupItem(12)));   // depth 4
  EXPECT_FALSE(model_->canAddSubgroup(groupItem(13)));  // depth 5
  // Drops a group just below the target's row, one level deeper. Taking the group out first moves
  // the rows below it up, so a downward move aims one lower: from row 3 to below row 5, to is 6
  // and 5 is passed.
  const auto moveUnder = [&](uint32_t moved, uint32_t target) {
    const int32_t from = model_->rowOf(groupItem(moved));
    const int32_t to = model_->rowOf(groupItem(target)) + 1;
    const int32_t depth = static_cast<int32_t>(model_->nodeOf(groupItem(target))->getDepth()) + 1;
    return model_->moveItem(from, from < to ? to - 1 : to, depth);
  };
  // Group 10 would go to depth 3 and group 13 with it to depth 6, one too deep.
  EXPECT_FALSE(moveUnder(10, 2));
  model_->nodeOf(groupItem(11))->setExpanded(false);
  EXPECT_FALSE(moveUnder(10, 2));  // collapsed groups count too
  EXPECT_EQ(parentOf(groupItem(10)), groupItem(1));
  model_->nodeOf(groupItem(11))->setExpanded(true);
  // Group 12 goes to depth 3 and group 13 to 4, which fits.
  EXPECT_TRUE(moveUnder(12, 2));
  EXPECT_EQ(parentOf(groupItem(12)), groupItem(2));
  EXPECT_EQ(lobby_->findGroupById(12)->parentId, 2u);
  // The one device is in group 13 and moves along with it: group 2 gains it, group 10 loses it,
  // and group 1, above both, still counts one.
  EXPECT_EQ(groupItem(2)->deviceCount, 1u);
  EXPECT_EQ(groupItem(10)->deviceCount, 0u);
  EXPECT_EQ(groupItem(1)->deviceCount, 1u);
}

TEST_F(TreeDataModelTest, MovedDevicesAndGroupsKeepTheirProblemsListedOnce) {
  group(1, 0);
  group(2, 1);
  group(3, 0);
  device(1, 1);
  device(2, 2);
  open();
  tree::DeviceData* problem = deviceItem(2);
  problem->status_ = {u"Not reachable", u"", 0, 3};
  problem->notifyObservers();
  ASSERT_EQ(model_->cameras()->statusEntries.size(), 1u);
  // A device dropped just below group 3's row, one level deeper, goes first into group 3.
  const int32_t from = model_->rowOf(deviceItem(1));
  const int32_t groupRow = model_->rowOf(groupItem(3));
  const int32_t depth = static_cast<int32_t>(model_->nodeOf(groupItem(3))->getDepth()) + 1;
  // The target row is the place after the device has been taken out. From above, the group's row
  // has moved up by one, so its old number already means just below it.
  EXPECT_TRUE(model_->moveItem(from, from < groupRow ? groupRow : groupRow + 1, depth));
  EXPECT_EQ(parentOf(deviceItem(1)), groupItem(3));
  EXPECT_EQ(position(deviceItem(1)), 0u);
  EXPECT_EQ(deviceItem(1)->entry.groupId, 3u);
  EXPECT_EQ(lobby_->findDevice(deviceItem(1)->deviceId)->groupId, 3u);
  EXPECT_EQ(groupItem(1)->deviceCount, 1u);
  EXPECT_EQ(groupItem(3)->deviceCount, 1u);
  // Group 2 with its problem device goes to the top level and back: "Cameras" lists it once.
  for (uint32_t targetDepth : {1u, 2u}) {
    const int32_t g2 = model_->rowOf(groupItem(2));
    const int32_t below = targetDepth == 1 ? model_->rowOf(groupItem(3)) : model_->rowOf(groupItem(1));
    EXPECT_TRUE(model_->moveItem(g2, g2 < below ? below : below + 1, static_cast<int32_t>(targetDepth)));
    EXPECT_EQ(model_->nodeOf(groupItem(2))->getDepth(), targetDepth);
    // A move has to take the problem off the old groups and add it to the new ones. A miss in
    // either half would show here as 0 or 2.
    EXPECT_EQ(model_->cameras()->statusEntries.size(), 1u);
    EXPECT_EQ(groupItem(1)->statusEntries.size(), targetDepth == 2 ? 1u : 0u);
    EXPECT_EQ(model_->cameras()->deviceCount, 2u);
  }
  // Kind 6 with severity 0 is the status of a connected device, and it must clear the entry
  // everywhere after the moves.
  problem->status_ = {u"", u"", 6, 0};
  problem->notifyObservers();
  EXPECT_EQ(model_->cameras()->statusEntries.size(), 0u);
}

class TreeRemovalTest : public TreeDataModelTest {
 protected:
  // The event loop is settled first so that the alert is really on the screen. The local shared
  // pointer ends on return, so the raw pointer is good only while the model still holds the alert;
  // null means that no question is open.
  UIAlertDialog* shownAlert() {
    harness_.settle();
    std::shared_ptr<UIAlertDialog> alert = model_->removalAlert();
    return alert.get();
  }
  // Answers the open question through the dialog's own button handler. The shared pointer keeps
  // the dialog alive even if the model drops it inside that call.
  void press(uint32_t button) {
    std::shared_ptr<UIAlertDialog> alert = model_->removalAlert();
    ASSERT_NE(alert, nullptr);
    alert->onButtonPressed(button, nullptr, false);
    harness_.settle();
  }

  uitest::ViewManagerHarness harness_;
};

// The pane closed while the question was open: Delete removes the device, which no pane holds
// any more and so none can release.
TEST_F(TreeRemovalTest, ADeviceWhosePaneClosedDuringTheAlertIsRemovedByDelete) {
  group(1, 0);
  device(1, 1);
  open();
  bool shown = true;
  int releases = 0;
  model_->isDeviceInPanes = [&shown](tree::DeviceData*) { return shown; };
  model_->releaseDeviceFromPanes = [&](tree::DeviceData*) {
    // If the model asked the panes at this point, the false below would keep the device. It must
    // first check again whether a pane shows the device at all, and the count of 0 proves that it
    // did.
    ++releases;
    return false;  // as the session screen answers for a device in no pane
  };
  // The second argument true takes the way of a user's removal, with the question; removeItem() is
  // the direct way without one.
  model_->removeItemAt(model_->rowOf(deviceItem(1)), true);
  ASSERT_NE(shownAlert(), nullptr);
  shown = false;
  press(DDB_OK);
  EXPECT_EQ(deviceItem(1), nullptr);
  EXPECT_EQ(releases, 0);
}

TEST_F(TreeRemovalTest, DevicesShownInPanesAreRemovedOnlyThroughTheAlert) {
  group(1, 0);
  group(2, 1);
  device(2, 1);
  device(2, 2);
  device(1, 3);
  device(1, 4);
  open();
  // The number of the one device shown in a pane, compared with the first byte of the device's id;
  // 0 means none.
  uint32_t inPanes = 1;
  bool release = false;
  std::vector<uint32_t> released;
  model_->isDeviceInPanes = [&inPanes](tree::DeviceData* d) { return d->entry.deviceId.bytes[0] == inPanes; };
  model_->releaseDeviceFromPanes = [&](tree::DeviceData* d) {
    released.push_back(d->entry.deviceId.bytes[0]);
    return release;
  };
  // Not in a pane: at once.
  model_->removeItemAt(model_->rowOf(deviceItem(4)), true);
  EXPECT_EQ(deviceItem(4), nullptr);
  EXPECT_EQ(model_->removalAlert(), nullptr);
  EXPECT_EQ(config_.calls.back(), "item removed 2");
  // Cancel keeps the device.
  model_->removeItemAt(model_->rowOf(deviceItem(1)), true);
  UIAlertDialog* alert = shownAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->getTitle(), u"Warning");
  EXPECT_EQ(alert->getMessageBox()->getLabel()->getText(), u"If you proceed, this device will also be removed from the image panes.");
  EXPECT_EQ(alert->getButtonMask(), static_cast<uint32_t>(DDB_OK | DDB_Cancel));
  // Cancel is the default, so confirming without reading does not delete anything.
  EXPECT_EQ(alert->getDefaultButton(), static_cast<uint32_t>(DDB_Cancel));
  EXPECT_EQ(alert->getButton(DDB_OK)->getTitle(), u"Delete");
  press(DDB_Cancel);
  EXPECT_NE(deviceItem(1), nullptr);
  EXPECT_TRUE(released.empty());
  // Delete while the pane keeps it: the device stays.
  model_->removeItemAt(model_->rowOf(deviceItem(1)), true);
  press(DDB_OK);
  EXPECT_NE(deviceItem(1), nullptr);
  // The panes were asked once, for the device in question, and their refusal left it in place.
  EXPECT_EQ(released, (std::vector<uint32_t>{1}));
  // Delete with a pane that lets go removes it.
  release = true;
  model_->removeItemAt(model_->rowOf(deviceItem(1)), true);
  press(DDB_OK);
  EXPECT_EQ(deviceItem(1), nullptr);
  EXPECT_EQ(released, (std::vector<uint32_t>{1, 1}));
  // An item that went while its question was open is not looked at again.
  inPanes = 3;
  model_->removeItemAt(model_->rowOf(deviceItem(3)), true);
  // Holding the dialog here lets the test press its button after the model has finished with the
  // question.
  std::shared_ptr<UIAlertDialog> pending = model_->removalAlert();
  ASSERT_NE(pending, nullptr);
  inPanes = 0;
  model_->removeItem(deviceItem(3));  // the configuration removes it first
  EXPECT_EQ(deviceItem(3), nullptr);
  pending->onButtonPressed(DDB_OK, nullptr, false);
  harness_.settle();
  // The late press asked no pane again, so the list is the same as before.
  EXPECT_EQ(released, (std::vector<uint32_t>{1, 1}));
  // Devices 4, 1 and 3 are gone, and device 2 is left.
  EXPECT_EQ(lobby_->getDeviceCount(), 1);
  EXPECT_NE(deviceItem(2), nullptr);
  // The site is left with a question open: its Delete does not reach the next visit's tree.
  inPanes = 2;
  model_->removeItemAt(model_->rowOf(deviceItem(2)), true);
  std::shared_ptr<UIAlertDialog> stale = model_->removalAlert();
  ASSERT_NE(stale, nullptr);
  model_->storeTreeState();
  devices_->destroyAllDevices(false);
  open();
  // Device 2 exists in the new tree as well, under the same id and possibly at the same index. The
  // old question must still not remove it.
  stale->onButtonPressed(DDB_OK, nullptr, false);
  harness_.settle();
  EXPECT_NE(deviceItem(2), nullptr);
  EXPECT_EQ(released, (std::vector<uint32_t>{1, 1}));
}

TEST_F(TreeRemovalTest, AGroupAsksOnceAndKeepsWhatCannotLeaveThePanes) {
  group(1, 0);
  group(2, 1);
  group(3, 2);
  group(4, 1);
  device(3, 1);
  device(3, 2);
  device(2, 3);
  device(1, 5);
  open();
  // A list this time, as a group can hold several devices. Only device 2 is shown in a pane.
  std::vector<uint32_t> inPanes = {2};
  bool release = false;
  model_->isDeviceInPanes = [&inPanes](tree::DeviceData* d) {
    return std::find(inPanes.begin(), inPanes.end(), d->entry.deviceId.bytes[0]) != inPanes.end();
  };
  model_->releaseDeviceFromPanes = [&release](tree::DeviceData*) { return release; };
  // An empty group goes at once.
  model_->removeItemAt(model_->rowOf(groupItem(4)), true);
  EXPECT_EQ(groupItem(4), nullptr);
  EXPECT_EQ(lobby_->findGroupById(4), nullptr);
  // A device that cannot leave its pane keeps its group and the groups above it.
  model_->removeItemAt(model_->rowOf(groupItem(2)), true);
  UIAlertDialog* alert = shownAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->getMessageBox()->getLabel()->getText(),
            u"If you proceed, all items belonging to this group will also be removed.");
  press(DDB_OK);
  EXPECT_EQ(model_->removalAlert(), nullptr);  // asked once
  EXPECT_NE(groupItem(2), nullptr);
  EXPECT_NE(groupItem(3), nullptr);
  EXPECT_NE(deviceItem(2), nullptr);
  // Devices 1 and 3 are in no pane and go, though their groups stay. Group 2 now counts just
  // device 2, which is in group 3 below it.
  EXPECT_EQ(deviceItem(1), nullptr);
  EXPECT_EQ(deviceItem(3), nullptr);
  EXPECT_EQ(groupItem(2)->deviceCount, 1u);
  // Released: everything goes; a second press while the alert leaves finds nothing more to do.
  release = true;
  model_->removeItemAt(model_->rowOf(groupItem(2)), true);
  std::shared_ptr<UIAlertDialog> again = model_->removalAlert();
  ASSERT_NE(again, nullptr);
  again->onButtonPressed(DDB_OK, nullptr, false);
  // The first press has already removed the groups and the device, so this one must not reach for
  // items that are gone.
  again->onButtonPressed(DDB_OK, nullptr, false);
  harness_.settle();
  EXPECT_EQ(groupItem(2), nullptr);
  EXPECT_EQ(groupItem(3), nullptr);
  EXPECT_EQ(deviceItem(2), nullptr);
  EXPECT_EQ(lobby_->findGroupById(2), nullptr);
  EXPECT_EQ(lobby_->findGroupById(3), nullptr);
  EXPECT_NE(deviceItem(5), nullptr);
  EXPECT_EQ(lobby_->getDeviceCount(), 1);
  EXPECT_EQ(model_->cameras()->deviceCount, 1u);
  // Several items went in one go, and the numbering must be without gaps again, with every
  // remaining item still finding its node.
  for (size_t i = 0; i < model_->itemCount(); ++i) {
    ASSERT_NE(model_->nodeOf(model_->item(i)), nullptr);
    EXPECT_EQ(model_->item(i)->index, i);
  }
  EXPECT_EQ(static_cast<tree::DeviceData*>(deviceItem(5))->device->getUserData(), deviceItem(5)->index);
}

}  // namespace
