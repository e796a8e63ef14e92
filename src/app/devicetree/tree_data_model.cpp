/*
 * Maps between the list of tree items, the nodes of the toolkit tree and the rows of the table,
 * and writes tree state and site changes back. An item's index is its place in the list, the key
 * of its node and the user value of its video device, so deleting an item renumbers all three. A
 * row is found in two steps, from item to node by key and from node to row by the root. When the
 * site closes, the state is written before the items are destroyed, because it is read from them.
 */
#include "app/devicetree/tree_data_model.h"

#include <algorithm>
#include <cstring>

#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_description.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/i_config_delegate.h"
#include "app/devicetree/i_tree_data_model_delegate.h"
#include "app/lobby/lobby_user_data.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/commondialogs.h"
#include "video/device/device.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_manager.h"

namespace {

// Pre-order over every node below (and not including) node, collapsed and hidden ones too; the
// walk stops when visitor answers true. Nodes must not change meanwhile.
template <typename F>
bool walk(TreeNode& node, F&& visitor) {
  for (size_t i = 0; i < node.getChildCount(); ++i) {
    TreeNode& child = node.getChild(i);
    if (visitor(child) || walk(child, visitor)) return true;
  }
  return false;
}

}  // namespace

TreeDataModel::TreeDataModel(video::DeviceManager* deviceManager, lby::LobbyManager* lobbyManager,
                             utils::IHeap* heap)
    : deviceManager_(deviceManager),
      lobbyManager_(lobbyManager),
      items_(heap),
      description_(std::make_unique<DeviceDescription>()) {}

// The items must be destroyed here: ItemHeap's own destructor gives back the memory without
// running theirs.
TreeDataModel::~TreeDataModel() { clear(); }

// Without an open site the answer is false, so callers that need a site test lobby_ as well.
bool TreeDataModel::isRemoteAccess() const { return lobby_ && lobby_->isRemoteAccess(); }

// An UNSET index lies past the end of the list, so item() answers null for it. The cast relies on
// deleteItem keeping the index on the category.
tree::CategoryData* TreeDataModel::cameras() const {
  return static_cast<tree::CategoryData*>(item(camerasIndex_));
}

tree::CategoryData* TreeDataModel::favorites() const {
  return static_cast<tree::CategoryData*>(item(favoritesIndex_));
}

tree::InfoData* TreeDataModel::info() const { return static_cast<tree::InfoData*>(item(infoIndex_)); }

// The index is taken before the push, so with three items in the list the new one gets 3, its own
// place.
uint64_t TreeDataModel::appendItem(tree::Data* data) {
  FATAL_ASSERT(data);
  data->index = treeData_.size();
  treeData_.push_back(data);
  return data->index;
}

void TreeDataModel::destroyItems() {
  for (tree::Data* data : treeData_) {
    // A device that outlives its row has no row any more.
    if (data->dataType == tree::CT_Device) {
      auto* device = static_cast<tree::DeviceData*>(data);
      if (device->device) device->device->setUserData(0);
    }
  }
  // The destructors run from this list, so it is emptied only afterwards.
  items_.destroyAll(treeData_);
  treeData_.clear();
}

void TreeDataModel::clear() {
  // A removal question still open belongs to the tree that goes: its Delete only closes it.
  if (std::shared_ptr<UIAlertDialog> alert = removalAlert_.lock()) alert->setConfirmCallback({});
  removalAlert_.reset();
  selectedItem_ = nullptr;
  // Nodes go before items, so no node is left with a key whose item is already destroyed.
  root_.clearChildren();
  destroyItems();
  tree::DeviceData::resetSerialCounter();
  infoIndex_ = camerasIndex_ = favoritesIndex_ = UNSET;
  gatewayEntry_ = nullptr;
  gatewayDevice_ = nullptr;
}

// Only keys with a high part of 0 belong to items; the root's key and a null node both give null,
// as does an index past the list.
tree::Data* TreeDataModel::itemOf(const TreeNode* node) const {
  return node && node->getKey().high == 0 ? item(node->getKey().low) : nullptr;
}

tree::GroupData* TreeDataModel::groupOf(const TreeNode* node) const {
  tree::Data* data = itemOf(node);
  return data && data->dataType == tree::CT_Group ? static_cast<tree::GroupData*>(data) : nullptr;
}

TreeNode* TreeDataModel::nodeOf(const tree::Data* data) { return data ? nodeByKey(data->key()) : nullptr; }

// With the structure at version 7, the first lookup records 7 as walked and searches the tree, the
// second finds it recorded and builds the table, and the third reads the table directly. Keys with
// a high part other than 0 bypass both steps.
TreeNode* TreeDataModel::nodeByKey(const TreeKey& key) {
  const uint64_t version = TreeNode::structureVersion();
  if (key.high != 0) return root_.findByKey(key);
  if (version != nodeTableVersion_) {
    if (version != walkedVersion_) {
      walkedVersion_ = version;
      return root_.findByKey(key);
    }
    rebuildNodeTable();
  }
  // Keys past the items known at the build are not in the table.
  return key.low < nodeTable_.size() ? nodeTable_[key.low] : root_.findByKey(key);
}

void TreeDataModel::rebuildNodeTable() {
  nodeTable_.assign(treeData_.size(), nullptr);
  // The root's own key has high bits set and is never an item's.
  walk(root_, [&](TreeNode& node) {
    const TreeKey& key = node.getKey();
    // The first node met in pre-order keeps the slot, so the table gives the same node as
    // findByKey when a key occurs twice.
    if (key.high == 0 && key.low < nodeTable_.size() && !nodeTable_[key.low]) nodeTable_[key.low] = &node;
    return false;
  });
  nodeTableVersion_ = TreeNode::structureVersion();
}

// The result is -1 both for an item without a node and for a node to which the root gives no
// index.
int32_t TreeDataModel::rowOf(const tree::Data* data) {
  TreeNode* node = nodeOf(data);
  if (!node) return -1;
  const uint64_t row = root_.getIndexOfNode(node);
  return row == kInvalidTreeIndex ? -1 : static_cast<int32_t>(row);
}

tree::Data* TreeDataModel::itemAtRow(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= root_.listedCount()) return nullptr;
  return itemOf(root_.getNodeAtIndex(static_cast<uint64_t>(row)));
}

int32_t TreeDataModel::selectedRow() { return selectedItem_ ? rowOf(selectedItem_) : -1; }

void TreeDataModel::reloadRowOf(const tree::Data* data) {
  if (!delegate_) return;
  const int32_t row = rowOf(data);
  if (row >= 0) delegate_->reloadRow(row);
}

// While building_ is set the answer comes from groupNodes_ alone, so a group must be entered there
// before it can be found. Otherwise the tree is walked, collapsed branches included, and the first
// match in pre-order wins.
TreeNode* TreeDataModel::findGroupNode(uint32_t groupId) {
  if (building_) {
    auto it = groupNodes_.find(groupId);
    return it == groupNodes_.end() ? nullptr : it->second;
  }
  TreeNode* found = nullptr;
  walk(root_, [&](TreeNode& node) {
    const tree::GroupData* group = groupOf(&node);
    if (group && group->groupId == groupId) found = &node;
    return found != nullptr;
  });
  return found;
}

// Closes the gap that the item leaves. Deleting index 4 of 7 items turns 5 and 6 into 4 and 5, in
// the items, in their devices' user values, in the node keys and in the remembered indices.
void TreeDataModel::deleteItem(tree::Data* data) {
  const uint64_t removed = data->index;
  FATAL_ASSERT(removed < treeData_.size() && treeData_[removed] == data);
  // Cleared while the pointer can still be compared; afterwards it would point at a destroyed
  // item.
  if (selectedItem_ == data) selectedItem_ = nullptr;
  items_.destroy(data);
  treeData_.erase(treeData_.begin() + static_cast<std::ptrdiff_t>(removed));
  for (uint64_t i = removed; i < treeData_.size(); ++i) {
    tree::Data* later = treeData_[i];
    later->index = i;
    if (later->dataType == tree::CT_Device) {
      auto* device = static_cast<tree::DeviceData*>(later);
      if (device->device) device->device->setUserData(i);
    }
  }
  // The item's own node must be out of the tree by now: a key equal to removed is left as it is
  // and would name the item that has just moved into that place.
  walk(root_, [&](TreeNode& node) {
    const TreeKey& key = node.getKey();
    if (key.high == 0 && key.low > removed) node.setKey(TreeKey{0, key.low - 1});
    return false;
  });
  // A remembered index that named the deleted item becomes UNSET, and one above it follows its
  // item down. UNSET itself is skipped because it is the largest value and would otherwise be
  // decremented.
  for (uint64_t* index : {&infoIndex_, &defaultGroupIndex_, &camerasIndex_, &favoritesIndex_}) {
    if (*index == removed) {
      *index = UNSET;
    } else if (*index != UNSET && *index > removed) {
      --*index;
    }
  }
  root_.rebuildIndexCache();
}

// Only a selection is handled; a call with select false changes nothing. Devices, groups and the
// cameras category can be selected.
void TreeDataModel::selectItem(tree::Data* data, uint32_t row, bool select) {
  if (!select || !data) return;
  const bool selectable = data->dataType == tree::CT_Device || data->dataType == tree::CT_Group ||
                          (data->dataType == tree::CT_Category && data->index == camerasIndex_);
  if (selectable) {
    selectedItem_ = data;
    if (configDelegate_) configDelegate_->showItemProperties(data, static_cast<int32_t>(row), select);
    if (delegate_) delegate_->selectRow(static_cast<int32_t>(row), true);
    return;
  }
  if (!delegate_) return;
  // The table has already marked the tapped row or may have, so the mark is taken off and put back
  // on the row of the item that is still selected, if that row is listed.
  delegate_->deselectRow(static_cast<int32_t>(row));
  if (selectedItem_) {
    const int32_t selected = rowOf(selectedItem_);
    if (selected >= 0) delegate_->selectRow(selected, true);
  }
}

void TreeDataModel::dataChanged(tree::Data* data) {
  // The table is loaded whole once the build ends.
  if (building_) return;
  // Tested for every kind of item, so a delegate must be installed before anything reports a
  // change outside the build.
  FATAL_ASSERT_MSG(delegate_ != nullptr, "delegate_ != nullptr");
  if (data->dataType == tree::CT_Group) {
    auto* group = static_cast<tree::GroupData*>(data);
    // A group's name and parent are written into the site entry before the row is redrawn. Without
    // an open site or a matching entry neither happens. A category is only redrawn, and other
    // kinds are ignored.
    lby::LobbyGroupEntry* entry = lobby_ ? lobby_->findGroupById(group->groupId) : nullptr;
    if (!entry) return;
    lby::copyText(entry->name, lby::LOBBY_LABEL_UNITS, group->name);
    entry->parentId = group->parentId;
  } else if (data->dataType != tree::CT_Category) {
    return;
  }
  reloadRowOf(data);
}

tree::DeviceData* TreeDataModel::findDeviceDataById(const sys::UUID& id) const {
  for (tree::Data* data : treeData_) {
    if (data->dataType == tree::CT_Device && static_cast<tree::DeviceData*>(data)->deviceId == id) {
      return static_cast<tree::DeviceData*>(data);
    }
  }
  return nullptr;
}

// Items without a video device or without an address record are passed over. outId is written only
// when the result is true, and the device asked about can match its own item.
bool TreeDataModel::findDeviceDataForDevice(video::Device* device, uint8_t deviceType, sys::UUID* outId) const {
  net::NetAddress wanted;
  if (!device || !device->getUrlRecord(wanted)) return false;
  for (tree::Data* data : treeData_) {
    if (data->dataType != tree::CT_Device) continue;
    auto* candidate = static_cast<tree::DeviceData*>(data);
    net::NetAddress address;
    if (!candidate->device || !candidate->device->getUrlRecord(address)) continue;
    if (address.port == wanted.port && address.flags == wanted.flags &&
        std::strcmp(address.hostname, wanted.hostname) == 0 && std::strcmp(address.user, wanted.user) == 0 &&
        std::strcmp(address.password, wanted.password) == 0 &&
        candidate->device->getExpectedType() == deviceType) {
      *outId = candidate->deviceId;
      return true;
    }
  }
  return false;
}

void TreeDataModel::updateDeviceAddress(video::Device* device, uint32_t ipv4, const uint8_t ipv6[16]) {
  if (!lobby_ || isRemoteAccess() || !device) return;
  lby::LobbyDeviceEntry* entry = lobby_->findDevice(*device->getId());
  if (!entry) return;
  // The most significant byte comes first: 0x01020304 is stored as 1, 2, 3, 4.
  const uint8_t bytes[4] = {static_cast<uint8_t>(ipv4 >> 24), static_cast<uint8_t>(ipv4 >> 16),
                            static_cast<uint8_t>(ipv4 >> 8), static_cast<uint8_t>(ipv4)};
  // The site is saved only for a change.
  if (std::memcmp(entry->localIpv4, bytes, 4) == 0 && std::memcmp(entry->localIpv6, ipv6, 16) == 0) return;
  std::memcpy(entry->localIpv4, bytes, 4);
  std::memcpy(entry->localIpv6, ipv6, 16);
  // The item holds its own copy of the site entry, so both are changed to keep them equal.
  if (tree::DeviceData* item = findDeviceDataById(*device->getId())) {
    std::memcpy(item->entry.localIpv4, bytes, 4);
    std::memcpy(item->entry.localIpv6, ipv6, 16);
  }
  // Nothing is saved here; storeTreeState sees the flag and saves when the site closes.
  modified_ = true;
}

void TreeDataModel::saveSite() {
  // A site reached remotely is saved by its back-end, and one that is not kept on disk has no file.
  if (lobby_ && !isRemoteAccess() && lobby_->getInfo().isPersistent()) lobbyManager_->saveLobby(lobby_);
}

// Saving the site depends on modified_, while the tree state is written whenever there is user
// data. clear comes last because it empties the list that writeTreeState reads.
void TreeDataModel::storeTreeState() {
  if (modified_) {
    modified_ = false;
    saveSite();
  }
  if (userData_) writeTreeState();
  clear();
}

bool TreeDataModel::captureTreeState() {
  // Without a built tree there is nothing to take: the state read with the site stays.
  if (!userData_ || !lobby_ || treeData_.empty()) return false;
  writeTreeState();
  return true;
}

// Replaces the stored state with one record per item that has a node, visiting items in creation
// order. On a site reached remotely, devices and groups are stored with order 0, while categories
// and favorites keep theirs.
void TreeDataModel::writeTreeState() {
  TreeState& state = userData_->getTreeState();
  state.clear();
  const bool remote = isRemoteAccess();
  for (tree::Data* data : treeData_) {
    TreeNode* node = nodeOf(data);
    if (!node) continue;
    const auto order = static_cast<uint32_t>(node->getSiblingOrder());
    switch (data->dataType) {
      case tree::CT_Device: {
        auto* device = static_cast<tree::DeviceData*>(data);
        TreeDeviceState& record = state.deviceStates.emplace_back();
        record.deviceId = device->deviceId;
        record.infoOpen = node->isInfoExpanded() ? 1 : 0;
        record.siblingOrder = remote ? 0 : order;
        record.viewLayout.copyFrom(device->viewLayout);
        record.showVca = device->showVca;
        break;
      }
      case tree::CT_Category:
        state.categoryStates.push_back(TreeCategoryState{static_cast<tree::CategoryData*>(data)->kind,
                                                         static_cast<uint8_t>(order), node->isExpanded() ? uint8_t{1} : uint8_t{0}});
        break;
      case tree::CT_Group: {
        const auto* group = static_cast<tree::GroupData*>(data);
        // The file keeps one byte of the id: a larger id would name another group.
        if (group->groupId > 0xFF) break;
        state.groupStates.push_back(TreeGroupState{static_cast<uint8_t>(group->groupId),
                                                   static_cast<uint8_t>(remote ? 0 : order),
                                                   node->isExpanded() ? uint8_t{1} : uint8_t{0}});
        break;
      }
      case tree::CT_Favorite: {
        TreeFavoriteState& record = state.favoriteStates.emplace_back();
        lby::copyText(record.name, FAVORITE_NAME_UNITS, static_cast<tree::FavoriteData*>(data)->name.c_str());
        record.siblingOrder = static_cast<uint8_t>(order);
        break;
      }
      default:
        break;
    }
  }
  // The records were added in creation order, so they are sorted by sibling order here; the stable
  // sort leaves equal orders as they were created.
  std::stable_sort(state.categoryStates.begin(), state.categoryStates.end(),
                   [](const TreeCategoryState& a, const TreeCategoryState& b) { return a.siblingOrder < b.siblingOrder; });
  std::stable_sort(state.favoriteStates.begin(), state.favoriteStates.end(),
                   [](const TreeFavoriteState& a, const TreeFavoriteState& b) { return a.siblingOrder < b.siblingOrder; });
  // Favorites are renumbered from 1 without gaps, so orders 0, 2 and 5 are stored as 1, 2 and 3.
  for (size_t i = 0; i < state.favoriteStates.size(); ++i) state.favoriteStates[i].siblingOrder = static_cast<uint8_t>(i + 1);
}
