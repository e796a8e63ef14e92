#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/i_tree_data_model_delegate.h"
#include "app/devicetree/tree_data_model.h"
#include "app/lobby/lobby_user_data.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/logger.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"

namespace {

constexpr uint32_t TEXT_NO_FAVORITES = 443;
constexpr uint32_t TEXT_NO_FAVORITES_DETAIL = 444;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

uint64_t hashOf(const sys::UUID& id) {
  uint64_t halves[2];
  std::memcpy(halves, id.bytes, 16);
  return halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull);
}

bool isCollapsedHere(const TreeNode* node) { return node->getStateFlag3() || !node->isExpanded(); }

// Copies at most capacity - 1 bytes of text and terminates.
void copyNarrow(char* destination, size_t capacity, const char* text) {
  size_t n = 0;
  while (n + 1 < capacity && text[n]) {
    destination[n] = text[n];
    ++n;
  }
  destination[n] = 0;
}

}  // namespace

const TreeDeviceState* TreeDataModel::findDeviceState(const sys::UUID& id) const {
  if (!userData_) return nullptr;
  const std::vector<TreeDeviceState>& states = userData_->getTreeState().deviceStates;
  auto it = deviceStateIndex_.find(hashOf(id));
  if (it == deviceStateIndex_.end()) return nullptr;
  for (size_t index : it->second) {
    if (index < states.size() && states[index].deviceId == id) return &states[index];
  }
  return nullptr;
}

TreeNode* TreeDataModel::addChildNode(TreeNode* parent, const TreeNode& node) {
  const TreeNode* before = parent->getChildCount() ? &parent->getChild(0) : nullptr;
  parent->addChild(node);
  TreeNode* added = &parent->getChild(parent->getChildCount() - 1);
  if (building_ && before && before != &parent->getChild(0)) {
    // The children moved: the cached group nodes among them are found again.
    for (size_t i = 0; i + 1 < parent->getChildCount(); ++i) {
      TreeNode& child = parent->getChild(i);
      if (const tree::GroupData* group = groupOf(&child)) groupNodes_[group->groupId] = &child;
    }
  }
  return added;
}

void TreeDataModel::reserveDeviceRows(TreeNode& node, const std::unordered_map<uint32_t, uint32_t>& devicesPerGroup) {
  // The children the group map points at, by place, to point at them again where they go.
  std::vector<std::pair<uint32_t, size_t>> mapped;
  for (size_t i = 0; i < node.getChildCount(); ++i) {
    const tree::GroupData* subgroup = groupOf(&node.getChild(i));
    if (!subgroup) continue;
    auto it = groupNodes_.find(subgroup->groupId);
    if (it != groupNodes_.end() && it->second == &node.getChild(i)) mapped.emplace_back(subgroup->groupId, i);
  }
  if (const tree::GroupData* group = groupOf(&node)) {
    auto it = devicesPerGroup.find(group->groupId);
    if (it != devicesPerGroup.end()) node.reserveChildren(node.getChildCount() + it->second);
  }
  for (const auto& [groupId, at] : mapped) groupNodes_[groupId] = &node.getChild(at);
  for (size_t i = 0; i < node.getChildCount(); ++i) {
    if (groupOf(&node.getChild(i))) reserveDeviceRows(node.getChild(i), devicesPerGroup);
  }
}

bool TreeDataModel::setLobby(lby::Lobby* lobby, uint32_t accessKind, LobbyUserData* userData) {
  gatewayEntry_ = nullptr;
  gatewayDevice_ = nullptr;
  lobby_ = lobby;
  accessKind_ = accessKind;
  deviceManager_->setNetworkMode(accessKind == 1 ? 0 : 1);
  building_ = true;
  groupNodes_.clear();
  deviceStateIndex_.clear();
  const int groupCount = lobby->getGroupCount();
  const int deviceCount = lobby->getDeviceCount();
  buildSkeleton(lobby->getInfo(), static_cast<size_t>(groupCount) + 1 + static_cast<size_t>(deviceCount), userData);
  if (userData_) {
    const std::vector<TreeDeviceState>& states = userData_->getTreeState().deviceStates;
    for (size_t i = 0; i < states.size(); ++i) deviceStateIndex_[hashOf(states[i].deviceId)].push_back(i);
  }

  lby::LobbyGroupEntry rootGroup{};
  lby::copyText(rootGroup.name, lby::LOBBY_LABEL_UNITS, u"RootGrp");
  addGroupItem(rootGroup, false, true);

  // Parents first: groups are added in passes until a pass adds none, so the order of the site's
  // list does not matter; what is left has no parent or lies on a cycle.
  std::vector<int> pending;
  pending.reserve(static_cast<size_t>(groupCount));
  for (int i = 0; i < groupCount; ++i) pending.push_back(i);
  std::stable_sort(pending.begin(), pending.end(),
                   [&](int a, int b) { return lobby->getGroup(a).parentId < lobby->getGroup(b).parentId; });
  bool progress = true;
  while (!pending.empty() && progress) {
    progress = false;
    std::vector<int> later;
    for (int index : pending) {
      const lby::LobbyGroupEntry& entry = lobby->getGroup(index);
      if (entry.parentId != 0 && !findGroupNode(entry.parentId)) {
        later.push_back(index);
        continue;
      }
      addGroupItem(entry, false, entry.name[0] == 0 || entry.reserved == 1);
      progress = true;
    }
    pending.swap(later);
  }
  for (int index : pending) {
    char message[96];
    const int n = std::snprintf(message, sizeof message, "Device tree: group %u (parent %u) is not shown",
                                lobby->getGroup(index).groupId, lobby->getGroup(index).parentId);
    sys::Logger::instance()->log(sys::LOG_WARNING, message, static_cast<uint32_t>(n));
  }

  uint32_t routeMode = 0;
  for (int i = deviceCount - 1; i >= 0; --i) {
    lby::LobbyDeviceEntry& entry = lobby->getDevice(i);
    if (entry.siteHost != 1) continue;
    if (video::Device* device = createVideoDevice(entry, 0)) {
      gatewayEntry_ = &entry;
      gatewayDevice_ = device;
      routeMode = entry.kind == 3 ? 1 : entry.kind == 4 ? 2 : 0;
      break;
    }
  }

  if (groupCount == 0) {
    if (lby::LobbyGroupEntry* entry = lobby->addGroup()) addGroupItem(*entry, false, true);
  }

  std::unordered_map<uint32_t, uint32_t> devicesPerGroup;
  for (int i = 0; i < lobby->getDeviceCount(); ++i) {
    const lby::LobbyDeviceEntry& entry = lobby->getDevice(i);
    if (entry.siteHost != 1) ++devicesPerGroup[entry.groupId];
  }
  if (TreeNode* camerasNode = nodeOf(cameras())) reserveDeviceRows(*camerasNode, devicesPerGroup);
  for (int i = 0; i < lobby->getDeviceCount(); ++i) {
    const lby::LobbyDeviceEntry& entry = lobby->getDevice(i);
    if (entry.siteHost == 1) continue;
    if (video::Device* device = createVideoDevice(entry, routeMode)) addDeviceItem(device, entry, false);
  }

  root_.sortChildren(true, true);
  building_ = false;
  groupNodes_.clear();
  deviceStateIndex_.clear();
  int8_t indent = -2;
  if (gatewayEntry_ && gatewayEntry_->kind == 3) {
    setNamelessGroupsShown(true);
    indent = -1;
  }
  if (delegate_) delegate_->setIndentOffset(indent);
  root_.rebuildIndexCache();
  if (delegate_) delegate_->reloadData();
  updateConfigurationMode();
  return true;
}

void TreeDataModel::buildSkeleton(const lby::LobbyInfo& info, size_t sizeHint, LobbyUserData* userData) {
  selectedItem_ = nullptr;
  root_.clearChildren();
  destroyItems();
  tree::DeviceData::resetSerialCounter();
  infoIndex_ = defaultGroupIndex_ = camerasIndex_ = favoritesIndex_ = UNSET;
  lobbyInfo_ = info;
  if (userData) userData_ = userData;
  treeData_.reserve(sizeHint + 3);
  camerasIndex_ = appendItem(utils::heapNew<tree::CategoryData>(heap_, 0, this, 0));
  favoritesIndex_ = appendItem(utils::heapNew<tree::CategoryData>(heap_, 1, this, 1));

  const std::vector<TreeCategoryState>* categories = userData_ ? &userData_->getTreeState().categoryStates : nullptr;
  // Two records naming both categories; anything else (a damaged file) gives the defaults.
  const bool stored = categories && categories->size() == 2 &&
                      (*categories)[0].category <= 1 && (*categories)[1].category <= 1 &&
                      (*categories)[0].category != (*categories)[1].category;
  for (uint64_t i = 0; i < 2; ++i) {
    TreeNode node(TreeKey{0, stored ? (*categories)[i].category : i});
    if (stored) {
      node.setExpanded((*categories)[i].expanded != 0);
      node.setSiblingOrder((*categories)[i].siblingOrder);
    }
    root_.addChild(node);
  }

  auto* hint = utils::heapNew<tree::InfoData>(heap_);
  FATAL_ASSERT(hint);
  hint->setText(text(TEXT_NO_FAVORITES));
  hint->setDetailText(text(TEXT_NO_FAVORITES_DETAIL));
  infoIndex_ = appendItem(hint);
  TreeNode* favoritesNode = nodeOf(favorites());
  TreeNode node(hint->key());
  node.setStateFlag3(isCollapsedHere(favoritesNode));
  node.setStateFlag2(userData_ && userData_->getFavorites().getNumFavorites() > 0);
  favoritesNode->addChild(node);
}

tree::GroupData* TreeDataModel::addGroupItem(const lby::LobbyGroupEntry& entry, bool rebuild, bool hidden) {
  TreeNode* parentNode = entry.parentId == 0 ? nodeOf(cameras()) : findGroupNode(entry.parentId);
  if (!parentNode) return nullptr;
  tree::GroupData* parentGroup = entry.parentId == 0 ? nullptr : groupOf(parentNode);
  auto* group = utils::heapNew<tree::GroupData>(heap_, entry, this);
  FATAL_ASSERT(group);
  const uint64_t index = appendItem(group);
  if (entry.groupId == 1) defaultGroupIndex_ = index;
  TreeNode node(group->key());
  node.setStateFlag2(hidden);
  node.setStateFlag3(isCollapsedHere(parentNode));
  if (userData_) {
    for (const TreeGroupState& state : userData_->getTreeState().groupStates) {
      if (state.groupId != entry.groupId) continue;
      node.setExpanded(state.expanded != 0);
      node.setSiblingOrder(state.siblingOrder);
      break;
    }
  }
  if (entry.parentId == 0 && std::u16string_view(group->name) == u"RootGrp") {
    node.setExpanded(true);
    node.setSiblingOrder(0);
  }
  TreeNode* added = addChildNode(parentNode, node);
  if (building_) groupNodes_[entry.groupId] = added;
  if (parentGroup) {
    parentGroup->addSubgroup(group);
  } else {
    cameras()->attachGroup(group);
  }
  if (rebuild) root_.rebuildIndexCache();
  return group;
}

tree::DeviceData* TreeDataModel::addDeviceItem(video::Device* device, const lby::LobbyDeviceEntry& entry, bool rebuild) {
  TreeNode* groupNode = findGroupNode(entry.groupId);
  tree::GroupData* group = groupOf(groupNode);
  if (!group) return nullptr;
  auto* item = utils::heapNew<tree::DeviceData>(heap_, device, entry);
  FATAL_ASSERT(item);
  const uint64_t index = appendItem(item);
  device->setUserData(index);
  item->deviceId = entry.deviceId;
  TreeNode node(item->key());
  node.setStateFlag3(isCollapsedHere(groupNode));
  if (const TreeDeviceState* state = findDeviceState(entry.deviceId)) {
    node.setInfoExpanded(state->infoOpen != 0);
    node.setSiblingOrder(static_cast<int32_t>(state->siblingOrder));
    item->viewLayout.copyFrom(state->viewLayout);
    item->showVca = state->showVca;
  }
  addChildNode(groupNode, node);
  group->addDevice(item);
  if (rebuild) root_.rebuildIndexCache();
  return item;
}

video::Device* TreeDataModel::createVideoDevice(const lby::LobbyDeviceEntry& entry, uint32_t routeMode) {
  video::NetworkAccess access;
  access.init();
  access.localIPv4 = static_cast<uint32_t>(entry.localIpv4[0]) << 24 | static_cast<uint32_t>(entry.localIpv4[1]) << 16 |
                     static_cast<uint32_t>(entry.localIpv4[2]) << 8 | entry.localIpv4[3];
  std::memcpy(access.localIPv6, entry.localIpv6, 16);
  access.localHttpPort = entry.localHttpPort;
  access.localHttpsPort = entry.localHttpsPort;
  access.remoteHttpPort = entry.externalHttpPort;
  access.remoteHttpsPort = entry.externalHttpsPort;
  copyNarrow(access.remoteHost, sizeof access.remoteHost, entry.externalHost);
  copyNarrow(access.remoteUser, sizeof access.remoteUser, entry.externalUser);
  copyNarrow(access.remotePassword, sizeof access.remotePassword, entry.externalPassword);
  copyNarrow(access.user, sizeof access.user, entry.user);
  copyNarrow(access.password, sizeof access.password, entry.password);

  video::DeviceDesc desc;
  desc.deviceId = entry.deviceId;
  desc.networkAccess = &access;
  desc.secure = entry.useHttps;
  std::memcpy(desc.expectedMac, entry.mac, 6);
  desc.line = entry.line;
  static constexpr uint32_t TYPES[5] = {0, 1, 2, 4, 3};
  desc.expectedType = entry.kind <= 4 ? TYPES[entry.kind] : 0;
  desc.flags = entry.reserved4 | (entry.siteHost == 1 ? 14u : 0u);
  lby::copyText(desc.name, 257, entry.name);
  if (routeMode != 0 && gatewayDevice_) {
    desc.managementInfo.type = routeMode;
    desc.managementInfo.cameraNumber = entry.hostNumber;
    desc.managementInfo.manager = gatewayDevice_;
    if (routeMode == 1) {
      desc.managementInfo.id = entry.reserved0;
      std::memcpy(&desc.managementInfo.cameraIdHigh, entry.backendBlock, 8);
      std::memcpy(&desc.managementInfo.cameraIdLow, entry.backendBlock + 8, 8);
    }
  }
  if (!sys::isValidUUID(desc.deviceId)) return nullptr;
  video::Device* device = deviceManager_->createDevice(desc);
  if (!device) return nullptr;
  device->setUserData(0);
  if (entry.name[0]) {
    char name[3 * lby::LOBBY_LABEL_UNITS + 1];
    utils::wideToUtf8(entry.name, name, sizeof name);
    device->setName(name);
  }
  device->setPermissions(entry.reserved2, static_cast<uint32_t>(entry.reserved3));
  deviceManager_->addDevice(device);
  return device;
}

void TreeDataModel::setNamelessGroupsShown(bool show) {
  std::vector<TreeNode*> changed;
  std::vector<TreeNode*> stack;
  stack.push_back(&root_);
  while (!stack.empty()) {
    TreeNode* node = stack.back();
    stack.pop_back();
    for (size_t i = 0; i < node->getChildCount(); ++i) stack.push_back(&node->getChild(i));
    const tree::GroupData* group = groupOf(node);
    if (!group || !lobby_) continue;
    const lby::LobbyGroupEntry* entry = lobby_->findGroupById(group->groupId);
    if (!entry || entry->name[0] != 0 || group->groupId == 0) continue;
    node->setStateFlag2(!show);
    node->invalidateRunIndex(true);
    changed.push_back(node);
  }
  if (!delegate_) return;
  std::vector<int32_t> rows;
  for (TreeNode* node : changed) {
    const uint64_t row = root_.getIndexOfNode(node);
    if (row != kInvalidTreeIndex) rows.push_back(static_cast<int32_t>(row));
  }
  delegate_->beginUpdates();
  for (int32_t row : rows) delegate_->reloadRow(row);
  delegate_->endUpdates();
}
