#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_description.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/i_tree_data_model_delegate.h"
#include "app/devicetree/tree_data_model.h"
#include "app/lobby/lobby_user_data.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/logger.h"
#include "foundation/utils/prefetch.h"
#include "foundation/utils/text_conversion.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"

namespace {

constexpr uint32_t TEXT_NO_FAVORITES = 443;
constexpr uint32_t TEXT_NO_FAVORITES_DETAIL = 444;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

bool isCollapsedHere(const TreeNode* node) { return node->getStateFlag3() || !node->isExpanded(); }

// Asks for every cache line of an entry, for reading.
void prefetchEntry(const lby::LobbyDeviceEntry* entry) {
  const auto* bytes = reinterpret_cast<const char*>(entry);
#pragma GCC unroll 16
  for (size_t offset = 0; offset < sizeof *entry; offset += 64) utils::prefetch(bytes + offset);
  utils::prefetch(bytes + sizeof *entry - 1);
}

// How far ahead of the device being made its entry, its group's slot and its stored state are
// warmed.
constexpr int ENTRY_AHEAD = 16;
constexpr int GROUP_AHEAD = 4;
constexpr size_t STATE_AHEAD = 4;
// How far ahead the search for the gateway warms the entries it reads.
constexpr int SCAN_AHEAD = 16;

// A device's node: collapsed as its group, its info panel and order as stored.
void setDeviceNode(TreeNode* node, uint64_t index, int32_t order, bool infoOpen, bool collapsed) {
  node->setKey(TreeKey{0, index});
  node->setStateFlag3(collapsed);
  node->setInfoExpanded(infoOpen);
  node->setSiblingOrder(order);
}

// The same in a node of its own, for a device added alone.
TreeNode deviceNode(uint64_t index, int32_t order, bool infoOpen, bool collapsed) {
  TreeNode node(TreeKey{0, 0});
  setDeviceNode(&node, index, order, infoOpen, collapsed);
  return node;
}

// Sorts node's children as sortChildren(false, true) does, without its walk of everything below
// when they stay in place: the same sort over their orders and places gives the order it leaves;
// the children are then numbered, or given their ranks in it and sorted by the tree.
void orderChildren(TreeNode& node, std::vector<std::pair<int32_t, uint32_t>>& ranks) {
  const size_t count = node.getChildCount();
  ranks.clear();
  for (size_t i = 0; i < count; ++i) ranks.emplace_back(node.getChild(i).getSiblingOrder(), static_cast<uint32_t>(i));
  std::sort(ranks.begin(), ranks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bool inPlace = true;
  for (size_t r = 0; r < count && inPlace; ++r) inPlace = ranks[r].second == r;
  if (inPlace) {
    for (size_t i = 0; i < count; ++i) node.getChild(i).setSiblingOrder(static_cast<int32_t>(i));
    return;
  }
  for (size_t r = 0; r < count; ++r) node.getChild(ranks[r].second).setSiblingOrder(static_cast<int32_t>(r));
  node.sortChildren(false, true);
}

}  // namespace

const TreeDeviceState* TreeDataModel::findDeviceState(const sys::UUID& id) {
  if (!userData_) return nullptr;
  if (building_) return deviceStates_.find(id);
  for (const TreeDeviceState& state : userData_->getTreeState().deviceStates) {
    if (state.deviceId == id) return &state;
  }
  return nullptr;
}

const TreeGroupState* TreeDataModel::findGroupState(uint32_t groupId) const {
  if (!userData_) return nullptr;
  // The record's one byte against the whole id: a larger id matches none.
  if (groupId > 0xFF) return nullptr;
  if (building_) return groupStates_[groupId];
  for (const TreeGroupState& state : userData_->getTreeState().groupStates) {
    if (state.groupId == groupId) return &state;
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

void TreeDataModel::placeDevices(TreeNode& node, const std::vector<PendingDevice>& pending,
                                 const std::vector<uint32_t>& firstOfGroup) {
  const uint64_t groupsEnd = firstOfGroup.size() - 1;
  const uint64_t index = node.getKey().low;
  tree::GroupData* group = index < groupsEnd ? groupOf(&node) : nullptr;
  if (group && firstOfGroup[index] != firstOfGroup[index + 1]) {
    const uint32_t first = firstOfGroup[index];
    const uint32_t end = firstOfGroup[index + 1];
    for (uint32_t i = first; i < end; ++i) group->appendDevice(static_cast<tree::DeviceData*>(treeData_[pending[i].index]));
    // The order the tree's sort would give the subgroups and the devices after them; when it
    // leaves the subgroups in front, the devices' nodes are added in it and nothing moves.
    const size_t subgroups = node.getChildCount();
    siblingRanks_.clear();
    for (size_t i = 0; i < subgroups; ++i) siblingRanks_.emplace_back(node.getChild(i).getSiblingOrder(), static_cast<uint32_t>(i));
    for (uint32_t i = first; i < end; ++i) siblingRanks_.emplace_back(pending[i].order, static_cast<uint32_t>(subgroups + i - first));
    std::sort(siblingRanks_.begin(), siblingRanks_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool inFront = true;
    for (size_t r = 0; r < subgroups && inFront; ++r) inFront = siblingRanks_[r].second == r;
    // The group's device nodes are made in place, together: the subgroups' nodes move once, before
    // anything below them is placed.
    const bool collapsed = isCollapsedHere(&node);
    TreeNode* leaves = node.addLeaves(end - first);
    for (size_t r = subgroups; r < siblingRanks_.size(); ++r) {
      const PendingDevice& device = pending[first + (inFront ? siblingRanks_[r].second : r) - subgroups];
      setDeviceNode(&leaves[r - subgroups], device.index, inFront ? static_cast<int32_t>(r) : device.order,
                    device.infoOpen, collapsed);
    }
    if (inFront) {
      for (size_t i = 0; i < subgroups; ++i) node.getChild(i).setSiblingOrder(static_cast<int32_t>(i));
    } else {
      orderChildren(node, siblingRanks_);
    }
  } else {
    orderChildren(node, siblingRanks_);
  }
  // Each node is sorted before any device is placed deeper, so that the sort's walk below it stays
  // short.
  for (size_t i = 0; i < node.getChildCount(); ++i) {
    if (node.getChild(i).getKey().low < groupsEnd) placeDevices(node.getChild(i), pending, firstOfGroup);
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
  const int groupCount = lobby->getGroupCount();
  const int deviceCount = lobby->getDeviceCount();
  buildSkeleton(lobby->getInfo(), static_cast<size_t>(groupCount) + 1 + static_cast<size_t>(deviceCount), userData);
  groupStates_.fill(nullptr);
  if (userData_) {
    deviceStates_.start(userData_->getTreeState().deviceStates);
    for (const TreeGroupState& state : userData_->getTreeState().groupStates) {
      if (!groupStates_[state.groupId]) groupStates_[state.groupId] = &state;
    }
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

  // From the last entry back, the entries some way ahead of the one read warmed; each entry is
  // looked up once, when it is asked for, and kept in a window until it is read.
  uint32_t routeMode = 0;
  lby::LobbyDeviceEntry* scanned[SCAN_AHEAD];
  for (int i = deviceCount - 1; i >= 0 && i >= deviceCount - SCAN_AHEAD; --i) {
    scanned[i % SCAN_AHEAD] = &lobby->getDevice(i);
    utils::prefetch(&scanned[i % SCAN_AHEAD]->siteHost);
  }
  for (int i = deviceCount - 1; i >= 0; --i) {
    lby::LobbyDeviceEntry& entry = *scanned[i % SCAN_AHEAD];
    if (i >= SCAN_AHEAD) {
      scanned[i % SCAN_AHEAD] = &lobby->getDevice(i - SCAN_AHEAD);
      utils::prefetch(&scanned[i % SCAN_AHEAD]->siteHost);
    }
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

  // Devices: items in site order, each observed by its group without telling anyone; then group by
  // group their nodes and memberships, and the counts once. The entries and the stored states
  // expected next are warmed some devices ahead, so that making one seldom waits for memory.
  const size_t groupsEnd = treeData_.size();
  groupIndex_.reset(groupNodes_.size());
  for (const auto& [groupId, node] : groupNodes_) {
    if (const tree::GroupData* group = groupOf(node)) groupIndex_.set(groupId, static_cast<uint32_t>(group->index));
  }
  // The entries are kept in a window as in the scan; the group slot of the entry some way ahead is
  // warmed from its entry, whose line has come by then.
  std::vector<PendingDevice> placing;
  placing.reserve(static_cast<size_t>(deviceCount));
  const lby::LobbyDeviceEntry* ahead[ENTRY_AHEAD];
  for (int i = 0; i < ENTRY_AHEAD && i < deviceCount; ++i) {
    ahead[i] = &lobby->getDevice(i);
    prefetchEntry(ahead[i]);
  }
  for (int i = 0; i < deviceCount; ++i) {
    const lby::LobbyDeviceEntry& entry = *ahead[i % ENTRY_AHEAD];
    if (i + ENTRY_AHEAD < deviceCount) {
      ahead[i % ENTRY_AHEAD] = &lobby->getDevice(i + ENTRY_AHEAD);
      prefetchEntry(ahead[i % ENTRY_AHEAD]);
    }
    if (i + GROUP_AHEAD < deviceCount) groupIndex_.prefetch(ahead[(i + GROUP_AHEAD) % ENTRY_AHEAD]->groupId);
    deviceStates_.prefetchNext(STATE_AHEAD);
    if (entry.siteHost == 1) continue;
    video::Device* device = createVideoDevice(entry, routeMode);
    if (!device) continue;
    const uint32_t groupIndex = groupIndex_.find(entry.groupId);
    if (groupIndex == GroupIndex::NONE) continue;
    auto* group = static_cast<tree::GroupData*>(treeData_[groupIndex]);
    const TreeDeviceState* state = findDeviceState(entry.deviceId);
    tree::DeviceData* item = newDeviceItem(device, entry, state);
    group->adoptDevice(item);
    placing.push_back(PendingDevice{groupIndex, static_cast<uint32_t>(item->index),
                                    state ? static_cast<int32_t>(state->siblingOrder) : 0,
                                    state && state->infoOpen != 0});
  }
  // Sorted by group, keeping site order within each: a counting sort over the groups' indices.
  std::vector<uint32_t> firstOfGroup(groupsEnd + 1, 0);
  for (const PendingDevice& p : placing) ++firstOfGroup[p.groupIndex + 1];
  for (size_t g = 1; g <= groupsEnd; ++g) firstOfGroup[g] += firstOfGroup[g - 1];
  std::vector<PendingDevice> byGroup(placing.size());
  std::vector<uint32_t> next(firstOfGroup.begin(), firstOfGroup.end() - 1);
  for (const PendingDevice& p : placing) byGroup[next[p.groupIndex]++] = p;
  placeDevices(root_, byGroup, firstOfGroup);
  TreeNode* camerasNode = nodeOf(cameras());
  uint32_t devicesBelow = 0;
  for (size_t i = 0; i < camerasNode->getChildCount(); ++i) {
    if (tree::GroupData* group = groupOf(&camerasNode->getChild(i))) devicesBelow += group->recount();
  }
  cameras()->deviceCount = devicesBelow;

  building_ = false;
  groupNodes_.clear();
  groupIndex_.reset(0);
  deviceStates_.clear();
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
  camerasIndex_ = appendItem(items_.make<tree::CategoryData>(0, this, 0));
  favoritesIndex_ = appendItem(items_.make<tree::CategoryData>(1, this, 1));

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

  auto* hint = items_.make<tree::InfoData>();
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
  auto* group = items_.make<tree::GroupData>(entry, this);
  FATAL_ASSERT(group);
  const uint64_t index = appendItem(group);
  if (entry.groupId == 1) defaultGroupIndex_ = index;
  TreeNode node(group->key());
  node.setStateFlag2(hidden);
  node.setStateFlag3(isCollapsedHere(parentNode));
  if (const TreeGroupState* state = findGroupState(entry.groupId)) {
    node.setExpanded(state->expanded != 0);
    node.setSiblingOrder(state->siblingOrder);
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

tree::DeviceData* TreeDataModel::newDeviceItem(video::Device* device, const lby::LobbyDeviceEntry& entry,
                                               const TreeDeviceState* state) {
  auto* item = items_.make<tree::DeviceData>(device, entry);
  FATAL_ASSERT(item);
  device->setUserData(appendItem(item));
  item->deviceId = entry.deviceId;
  if (state) {
    item->viewLayout.copyFrom(state->viewLayout);
    item->showVca = state->showVca;
  }
  return item;
}

tree::DeviceData* TreeDataModel::addDeviceItem(video::Device* device, const lby::LobbyDeviceEntry& entry, bool rebuild) {
  TreeNode* groupNode = findGroupNode(entry.groupId);
  tree::GroupData* group = groupOf(groupNode);
  if (!group) return nullptr;
  const TreeDeviceState* state = findDeviceState(entry.deviceId);
  tree::DeviceData* item = newDeviceItem(device, entry, state);
  addChildNode(groupNode, deviceNode(item->index, state ? static_cast<int32_t>(state->siblingOrder) : 0,
                                     state && state->infoOpen != 0, isCollapsedHere(groupNode)));
  group->addDevice(item);
  if (rebuild) root_.rebuildIndexCache();
  return item;
}

video::Device* TreeDataModel::createVideoDevice(const lby::LobbyDeviceEntry& entry, uint32_t routeMode) {
  const video::DeviceDesc& desc = description_->describe(entry, routeMode, gatewayDevice_);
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
