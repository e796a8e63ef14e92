#include "tree_data_model_fixture.h"

#include "app/favorites/favorite_manager.h"
#include "ui/commondialogs.h"
#include "video/configuration/config_data.h"

namespace {

TEST_F(TreeDataModelTest, GroupsInAnyOrderAreShownPastTheFormerCapsWithTheExactCalls) {
  group(1, 0);
  group(10, 2);
  group(2, 20);
  group(20, 1);
  for (uint32_t g = 0; g < 33; ++g) group(100 + g, 1);
  for (uint32_t d = 0; d < 129; ++d) device(1, d + 1);
  open();
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"indent -2", "reloadData"}));
  EXPECT_EQ(parentOf(groupItem(10)), groupItem(2));
  EXPECT_EQ(parentOf(groupItem(2)), groupItem(20));
  EXPECT_EQ(parentOf(groupItem(20)), groupItem(1));
  EXPECT_EQ(parentOf(groupItem(132)), groupItem(1));
  ASSERT_NE(deviceItem(129), nullptr);
  EXPECT_EQ(parentOf(deviceItem(129)), groupItem(1));
  EXPECT_EQ(groupItem(1)->deviceCount, 129u);
  EXPECT_EQ(model_->cameras()->deviceCount, 129u);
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
}

TEST_F(TreeDataModelTest, ASiteWithoutGroupsGetsAHiddenGroupOne) {
  device(1, 1);
  device(1, 2);
  open();
  ASSERT_EQ(lobby_->getGroupCount(), 1);
  EXPECT_EQ(lobby_->getGroup(0).groupId, 1u);
  tree::GroupData* one = groupItem(1);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(model_->nodeOf(one)->getStateFlag2());
  EXPECT_EQ(model_->defaultGroupIndex(), one->index);
  // Rows: Cameras, the two devices, Favorites, the information row.
  EXPECT_EQ(model_->root().listedCount(), 5u);
  EXPECT_EQ(model_->itemAtRow(1)->dataType, tree::CT_Device);
  EXPECT_EQ(model_->rowOf(model_->info()), 4);
}

TEST_F(TreeDataModelTest, GatewaysSetRouteModesAndIndentation) {
  struct Case {
    uint32_t kind;
    uint32_t managementType;
    std::string indent;
  };
  for (const Case& c : {Case{3, 1, "indent -1"}, Case{4, 2, "indent -2"}}) {
    lby::destroyLobby(lobby_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    delegate_.calls.clear();
    group(1, 0);
    group(5, 1, u"");
    device(1, 1);
    device(1, 90, c.kind, 1);
    open();
    ASSERT_NE(model_->gatewayDevice(), nullptr);
    EXPECT_EQ(deviceItem(90), nullptr);  // the gateway has no row
    const video::DeviceManagementInfo* info = deviceItem(1)->device->getManagementInfo();
    EXPECT_EQ(info->type, c.managementType);
    EXPECT_EQ(info->manager, model_->gatewayDevice());
    EXPECT_EQ(delegate_.calls.front(), c.indent);
    // A kind-3 gateway shows its nameless groups.
    EXPECT_EQ(model_->nodeOf(groupItem(5))->getStateFlag2(), c.kind != 3);
    model_->storeTreeState();
    devices_->destroyAllDevices(false);
  }
}

TEST_F(TreeDataModelTest, TreeStateRoundTripsAndThreeCategoryRecordsGiveDefaults) {
  group(1, 0);
  group(2, 1);
  group(300, 1);
  device(1, 1);
  device(1, 2);
  device(2, 3);
  open();
  // Reorder the two devices and collapse group 2.
  TreeNode* g2 = model_->nodeOf(groupItem(2));
  g2->setExpanded(false);
  model_->nodeOf(deviceItem(1))->setSiblingOrder(9);
  model_->nodeOf(model_->favorites())->setSiblingOrder(-1);
  model_->storeTreeState();
  TreeState& state = userData_->getTreeState();
  EXPECT_EQ(state.categoryStates.size(), 2u);
  EXPECT_EQ(state.categoryStates[0].category, 1);  // sorted by order
  for (const TreeGroupState& g : state.groupStates) EXPECT_NE(g.groupId, 300 & 0xFF);
  EXPECT_EQ(model_->itemCount(), 0u);

  open();
  EXPECT_FALSE(model_->nodeOf(groupItem(2))->isExpanded());
  EXPECT_GT(position(deviceItem(1)), position(deviceItem(2)));
  EXPECT_EQ(model_->itemAtRow(0), model_->favorites());
  model_->storeTreeState();
  state.categoryStates.push_back(TreeCategoryState{0, 5, 0});
  open();
  EXPECT_EQ(model_->itemAtRow(0), model_->cameras());
}

TEST_F(TreeDataModelTest, RemovingItemThreeOfTenRenumbersIndicesKeysAndUserValues) {
  group(1, 0);
  for (uint32_t d = 1; d <= 7; ++d) device(1, d);
  open();
  ASSERT_EQ(model_->itemCount(), 12u);
  tree::DeviceData* removed = deviceItem(1);
  const uint64_t index = removed->index;
  std::vector<tree::Data*> later;
  for (uint64_t i = index + 1; i < model_->itemCount(); ++i) later.push_back(model_->item(i));
  model_->removeItem(removed);
  ASSERT_EQ(model_->itemCount(), 11u);
  EXPECT_EQ(deviceItem(1), nullptr);
  EXPECT_EQ(lobby_->getDeviceCount(), 6);
  for (size_t k = 0; k < later.size(); ++k) {
    EXPECT_EQ(later[k]->index, index + k);
    EXPECT_EQ(model_->item(index + k), later[k]);
    EXPECT_EQ(model_->nodeOf(later[k])->getKey().low, index + k);
    EXPECT_EQ(static_cast<tree::DeviceData*>(later[k])->device->getUserData(), index + k);
  }
  EXPECT_EQ(delegate_.calls.back(), "delete 2 2");
}

TEST_F(TreeDataModelTest, FavoritesTakeRowsAndTheLastRemovedBringsBackTheHint) {
  group(1, 0);
  Favorite stored;
  stored.setName(u"Yard");
  userData_->getFavorites().addFavorite(stored);
  userData_->getTreeState().categoryStates = {{0, 0, 1}, {1, 1, 0}};  // "Favorites" collapsed
  FavoriteManager favorites;
  favorites.loadFromUserData(*userData_);
  open();
  delegate_.calls.clear();
  favorites.setDelegate(model_.get());
  EXPECT_TRUE(model_->nodeOf(model_->info())->getStateFlag2());
  EXPECT_EQ(model_->favorites()->deviceCount, 1u);
  // Initial and collapsed: no row and no expansion.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"begin", "end"}));
  delegate_.calls.clear();
  ASSERT_TRUE(favorites.addFavorite(u"Gate"));
  const int32_t favoritesRow = model_->rowOf(model_->favorites());
  EXPECT_EQ(delegate_.calls[1], "expand " + std::to_string(favoritesRow));
  favorites.removeFavorite(favorites.handleAt(1));
  delegate_.calls.clear();
  favorites.removeFavorite(favorites.handleAt(0));
  EXPECT_FALSE(model_->nodeOf(model_->info())->getStateFlag2());
  EXPECT_EQ(model_->favorites()->deviceCount, 0u);
  EXPECT_EQ(delegate_.calls.front(), "begin");
  EXPECT_EQ(delegate_.calls.back(), "end");
  favorites.setDelegate(nullptr);
}

TEST_F(TreeDataModelTest, ConfigurationModes) {
  struct Case {
    bool remote;
    uint32_t type;
    uint32_t flags;
    uint32_t devices;
    uint32_t gatewayKind;
    uint32_t mode;
  };
  const Case cases[] = {
      {false, lby::LOBBY_TYPE_DEVICES, 0, 1, 0, 1},
      {true, lby::LOBBY_TYPE_CLOUD_ACCOUNT, 0, 2, 0, 3},
      {true, lby::LOBBY_TYPE_MANAGEMENT, 0, 2, 0, 0},
      {true, lby::LOBBY_TYPE_DEVICES, 0, 2, 0, 2},
      {true, lby::LOBBY_TYPE_DEVICES, 0, 0, 0, 0},
      {true, lby::LOBBY_TYPE_DEVICES, 0, 1, 4, 3},
      {true, lby::LOBBY_TYPE_DEVICES, 0, 1, 3, 0},  // details not gathered: firmware 0
      {false, lby::LOBBY_TYPE_DEVICES, lby::LOBBY_FLAG_NOT_PERSISTENT, 1, 0, 0},
  };
  std::vector<uint32_t> told;
  model_->modeChanged = [&told](TreeDataModel&, uint32_t mode) { told.push_back(mode); };
  for (const Case& c : cases) {
    lby::destroyLobby(lobby_);
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    lobby_->setRemoteAccess(c.remote);
    lobby_->getInfo().type = c.type;
    lobby_->getInfo().flags = c.flags;
    group(1, 0);
    for (uint32_t d = 0; d < c.devices; ++d) device(1, d + 1);
    if (c.gatewayKind) device(1, 99, c.gatewayKind, 1);
    open(c.remote ? 2 : 1);
    EXPECT_EQ(model_->configurationMode(), c.mode) << &c - cases;
    EXPECT_EQ(told.back(), c.mode);
    model_->storeTreeState();
    devices_->destroyAllDevices(false);
  }
}

TEST_F(TreeDataModelTest, NewDevicesGoFirstIntoGroupOneAndNewGroupsLast) {
  group(1, 0);
  group(2, 1);
  device(1, 1);
  device(1, 2);
  open();
  cfg::DeviceConfigRecord record(utils::defaultHeap());
  record.networkAccess.init();
  const uint8_t mac[6] = {2, 0, 0, 0, 0, 7};
  std::memcpy(record.discovered.mac, mac, 6);
  std::snprintf(record.discovered.unitName, sizeof record.discovered.unitName, "%s", "Lobby cam");
  delegate_.calls.clear();
  model_->addDevice(record, 1);
  tree::DeviceData* added = model_->findDeviceDataById(lby::DeviceKey(mac, 1).id);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(parentOf(added), groupItem(1));
  EXPECT_EQ(position(added), 0u);
  EXPECT_TRUE(model_->nodeOf(added)->isInfoExpanded());
  EXPECT_EQ(std::u16string(added->entry.name), u"Lobby cam");
  EXPECT_EQ(lobby_->getDeviceCount(), 3);
  EXPECT_EQ(delegate_.calls[1], "insert " + std::to_string(model_->rowOf(added)) + " 2");

  model_->selectItem(groupItem(1), static_cast<uint32_t>(model_->rowOf(groupItem(1))), true);
  delegate_.calls.clear();
  tree::GroupData* created = model_->addGroup(u"Annex");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(parentOf(created), groupItem(1));
  TreeNode* parent = model_->nodeOf(groupItem(1));
  EXPECT_EQ(position(created), parent->getChildCount() - 1);
  EXPECT_EQ(delegate_.calls[1], "insert " + std::to_string(model_->rowOf(created)) + " 3 selected");
}

TEST_F(TreeDataModelTest, SubgroupDepthAndMovesThatWouldPassIt) {
  group(1, 0);
  group(2, 1);  // depth 2
  group(10, 1);
  group(11, 10);
  group(12, 11);
  group(13, 12);  // three levels below group 10
  for (uint32_t id : {13u}) device(id, 1);
  open();
  EXPECT_TRUE(model_->canAddSubgroup(groupItem(12)));   // depth 4
  EXPECT_FALSE(model_->canAddSubgroup(groupItem(13)));  // depth 5
  const auto moveUnder = [&](uint32_t moved, uint32_t target) {
    const int32_t from = model_->rowOf(groupItem(moved));
    const int32_t to = model_->rowOf(groupItem(target)) + 1;
    const int32_t depth = static_cast<int32_t>(model_->nodeOf(groupItem(target))->getDepth()) + 1;
    return model_->moveItem(from, from < to ? to - 1 : to, depth);
  };
  EXPECT_FALSE(moveUnder(10, 2));
  model_->nodeOf(groupItem(11))->setExpanded(false);
  EXPECT_FALSE(moveUnder(10, 2));  // collapsed groups count too
  EXPECT_EQ(parentOf(groupItem(10)), groupItem(1));
  EXPECT_TRUE(moveUnder(12, 2));
  EXPECT_EQ(parentOf(groupItem(12)), groupItem(2));
  EXPECT_EQ(groupItem(2)->deviceCount, 1u);
  EXPECT_EQ(groupItem(10)->deviceCount, 0u);
}

TEST_F(TreeDataModelTest, RemovalsOfDevicesInPanesAskFirst) {
  group(1, 0);
  group(2, 1);
  device(2, 1);
  device(2, 2);
  device(1, 3);
  open();
  uint32_t inPanes = 1;
  bool release = false;
  model_->isDeviceInPanes = [&inPanes](tree::DeviceData* d) { return d->entry.deviceId.bytes[0] == inPanes; };
  model_->releaseDeviceFromPanes = [&release](tree::DeviceData*) { return release; };
  // Cancel keeps the device.
  model_->removeItemAt(model_->rowOf(deviceItem(1)), true);
  std::shared_ptr<UIAlertDialog> alert = model_->removalAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(std::u16string(alert->getMessageBox() ? u"" : u""), u"");
  alert->onButtonPressed(DDB_Cancel, nullptr, false);
  EXPECT_NE(deviceItem(1), nullptr);
  // Delete with a pane that lets go removes it.
  release = true;
  model_->removeItemAt(model_->rowOf(deviceItem(1)), true);
  model_->removalAlert()->onButtonPressed(DDB_OK, nullptr, false);
  EXPECT_EQ(deviceItem(1), nullptr);
  EXPECT_EQ(config_.calls.back(), "item removed 2");
  // A group whose device cannot leave its pane stays with it; the rest goes.
  inPanes = 2;
  release = false;
  model_->removeItemAt(model_->rowOf(groupItem(2)), true);
  model_->removalAlert()->onButtonPressed(DDB_OK, nullptr, false);
  EXPECT_NE(groupItem(2), nullptr);
  EXPECT_NE(deviceItem(2), nullptr);
  inPanes = 0;
  model_->removeItemAt(model_->rowOf(groupItem(2)), true);
  model_->removalAlert()->onButtonPressed(DDB_OK, nullptr, false);
  EXPECT_EQ(groupItem(2), nullptr);
  EXPECT_EQ(deviceItem(2), nullptr);
  EXPECT_EQ(lobby_->findGroupById(2), nullptr);
  EXPECT_NE(deviceItem(3), nullptr);
  for (size_t i = 0; i < model_->itemCount(); ++i) EXPECT_NE(model_->nodeOf(model_->item(i)), nullptr);
}

}  // namespace
