/*
 * Carries out the edits a user makes to the device tree: adding, changing, removing, reordering
 * and moving devices and groups, and choosing how the site is configured. Each edit touches
 * several parallel records, namely the tree node, the item in the group or category, the lobby
 * entry and, for devices, the video device, and they have to change together. Node pointers are
 * looked up again after children are removed or inserted, and the index cache is rebuilt before
 * rows are read from it. Removals go through a question to the user when a device is in panes or a
 * group has contents.
 */
#include <algorithm>
#include <cstring>

#include "app/devicetree/category_data.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/i_config_delegate.h"
#include "app/devicetree/i_tree_data_model_delegate.h"
#include "app/devicetree/tree_data_model.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/commondialogs.h"
#include "video/configuration/config_data.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_manager.h"

namespace {

constexpr uint32_t TEXT_DELETE = 59;
constexpr uint32_t TEXT_WARNING = 76;
constexpr uint32_t TEXT_DEVICE_IN_PANES = 120;
constexpr uint32_t TEXT_GROUP_CONTENTS = 121;
constexpr uint32_t GATEWAY_FIRMWARE_FOR_CONFIGURATION = 0x03010000;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// Stops at whichever comes first: the end of the text, limit characters, or capacity minus one, so
// there is room for the terminator. With a capacity of 128 and a limit of 127, a longer text
// leaves 127 characters and a zero. The capacity must be at least 1, and the text must not be
// null.
void copyNarrow(char* destination, size_t capacity, size_t limit, const char* text) {
  size_t n = 0;
  while (n < limit && n + 1 < capacity && text[n]) {
    destination[n] = text[n];
    ++n;
  }
  destination[n] = 0;
}

// Unlike copyNarrow it accepts a null text, which gives an empty string. Capacity counts 16-bit
// units and not bytes, which is why callers with a local array pass its sizeof divided by 2.
void copyWide(char16_t* destination, size_t capacity, size_t limit, const char16_t* text) {
  size_t n = 0;
  while (n < limit && n + 1 < capacity && text && text[n]) {
    destination[n] = text[n];
    ++n;
  }
  destination[n] = 0;
}

std::u16string widen(const char* text) {
  std::u16string out;
  // Each byte becomes one unit with the same value, without UTF-8 decoding. The cast to unsigned
  // matters where char is signed: byte 0xE9 gives 0x00E9, whereas a direct conversion would extend
  // the sign and give 0xFFE9.
  for (size_t i = 0; text[i]; ++i) out.push_back(static_cast<unsigned char>(text[i]));
  return out;
}

// Compares addresses and not keys, so child has to point at the node inside the parent; a copy is
// not found. A child that is not there gives the child count, one past the last position.
size_t childPosition(const TreeNode* parent, const TreeNode* child) {
  for (size_t i = 0; i < parent->getChildCount(); ++i) {
    if (&parent->getChild(i) == child) return i;
  }
  return parent->getChildCount();
}

// Inside-a-collapsed-parent flags of the subtree below node, from node's own state.
void refreshCollapsedFlags(TreeNode* node) {
  // A node that already lies in a collapsed parent passes that on even if it is expanded itself,
  // so the flag reaches every level below the collapsed one.
  const bool hidden = node->getStateFlag3() || !node->isExpanded();
  for (size_t i = 0; i < node->getChildCount(); ++i) {
    TreeNode& child = node->getChild(i);
    child.setStateFlag3(hidden);
    refreshCollapsedFlags(&child);
  }
  node->invalidateRunIndex(true);
}

// A node counts as inside itself, so moveItem's check also turns down a drop of a group onto
// itself.
bool isInside(const TreeNode* node, const TreeNode* ancestor) {
  for (const TreeNode* n = node; n; n = n->getParent()) {
    if (n == ancestor) return true;
  }
  return false;
}

// Counts levels of groups and ignores devices. A group holding only devices gives 0; one holding a
// subgroup that holds another subgroup gives 2, as the inner call returns 1 and the outer adds 1.
uint32_t deepestGroupBelow(const TreeNode& node, const TreeDataModel& model) {
  uint32_t deepest = 0;
  for (size_t i = 0; i < node.getChildCount(); ++i) {
    const TreeNode& child = node.getChild(i);
    const tree::Data* data = model.item(child.getKey().low);
    if (!data || data->dataType != tree::CT_Group) continue;
    deepest = std::max(deepest, 1 + deepestGroupBelow(child, model));
  }
  return deepest;
}

}  // namespace

// Local access gives CM_Devices. Remote access starts from CM_None and is raised only by what the
// site offers: without a gateway device the lobby must hold at least one device, and then the site
// type decides between CM_Gateway and CM_Remote. A gateway of kind 4 is enough by itself, while
// kind 3 also needs recent enough firmware.
void TreeDataModel::updateConfigurationMode() {
  uint32_t mode = CM_Devices;
  if (isRemoteAccess()) {
    mode = CM_None;
    if (lobbyInfo_.type != lby::LOBBY_TYPE_MANAGEMENT) {
      if (!gatewayDevice_) {
        if (lobby_->getDeviceCount() > 0) mode = lobbyInfo_.type == lby::LOBBY_TYPE_CLOUD_ACCOUNT ? CM_Gateway : CM_Remote;
      } else if (gatewayEntry_ && gatewayEntry_->kind == 4) {
        mode = CM_Gateway;
      } else if (gatewayEntry_ && gatewayEntry_->kind == 3) {
        video::DeviceDetails details;
        // Details that could not be gathered count as firmware 0, which is below the threshold, so
        // the mode stays CM_None.
        const uint32_t firmware = gatewayDevice_->getGatheredDetails(details) ? details.firmwareVersion : 0;
        if (firmware >= GATEWAY_FIRMWARE_FOR_CONFIGURATION) mode = CM_Gateway;
      }
    }
  }
  // Checked last because it overrides whatever was chosen above, local access included.
  if (lobbyInfo_.flags & lby::LOBBY_FLAG_NOT_PERSISTENT) mode = CM_None;
  configurationMode_ = mode;
  if (modeChanged) modeChanged(*this, mode);
}

std::u16string TreeDataModel::gatewayUrl() const {
  if (!isRemoteAccess()) return {};
  char url[256] = {};
  if (lobbyInfo_.type == lby::LOBBY_TYPE_CLOUD_ACCOUNT) {
    net::NetAddress address;
    // The portal's own page asks for the log-on: no credentials travel in the address.
    if (gatewayDevice_) {
      if (gatewayDevice_->getUrlRecord(address) && address.toURL(url, sizeof url, false)) return widen(url);
      return {};
    }
    const lby::LobbyAccount* account = lobbyManager_->getLobbyAccount(lobbyInfo_.siteId);
    return account ? widen(account->serverUrl) : std::u16string();
  }
  if (gatewayDevice_ && gatewayDevice_->getSettingsPageUrl(url, sizeof url, false)) return widen(url);
  return {};
}

// The selection is set to the cameras category even when that has no row; the delegate hears of it
// only for a valid row. Remote sites are handed the mode from updateConfigurationMode, so that has
// to have run before.
void TreeDataModel::startConfiguration() {
  selectedItem_ = cameras();
  const int32_t row = rowOf(selectedItem_);
  if (delegate_ && row >= 0) delegate_->selectRow(row, true);
  if (!configDelegate_) return;
  if (isRemoteAccess()) {
    configDelegate_->startRemoteSiteConfiguration(accessKind_, configurationMode_, gatewayUrl(), lobby_);
  } else {
    configDelegate_->startDeviceSiteConfiguration(lobby_);
  }
}

void TreeDataModel::resetSelection(int32_t row) {
  if (selectedItem_ && row != -1) startConfiguration();
}

void TreeDataModel::commitEdits() {
  if (configDelegate_) configDelegate_->closeConfiguration();
  modified_ = false;
  saveSite();
}

tree::GroupData* TreeDataModel::selectedGroup() const {
  return selectedItem_ && selectedItem_->dataType == tree::CT_Group ? static_cast<tree::GroupData*>(selectedItem_)
                                                                     : nullptr;
}

void TreeDataModel::addDevice(const cfg::DeviceConfigRecord& record, uint32_t line) {
  if (!lobby_) return;
  char16_t name[128] = {};
  const cfg::LineNameList& lines = record.lineNames;
  // With several lines, the name of the matching line is taken, and it stays empty if none
  // matches. Otherwise a unit name wins, then the name of the only line, then the friendly name. A
  // unit with one named line and a unit name therefore gets the unit name.
  if (lines.size() > 1) {
    for (uint32_t i = 0; i < lines.size(); ++i) {
      if (lines[i].line == line) copyWide(name, sizeof name / 2, 127, lines[i].name);
    }
  } else if (record.discovered.unitName[0] == 0) {
    if (lines.size() == 1) {
      copyWide(name, sizeof name / 2, 127, lines[0].name);
    } else {
      copyWide(name, sizeof name / 2, 127, widen(record.discovered.friendlyName).c_str());
    }
  } else {
    utils::utf8ToWide(record.discovered.unitName, name, 128);
  }

  video::DeviceDesc desc;
  // The id is derived from the MAC and the line together, and the same id goes into the lobby
  // entry below, which is how findDevice later leads from the item to its entry.
  desc.deviceId = lby::DeviceKey(record.discovered.mac, line).id;
  std::memcpy(desc.expectedMac, record.discovered.mac, 6);
  // Only a pointer is stored, so the record must stay alive while desc is in use.
  desc.networkAccess = &record.networkAccess;
  desc.secure = record.secure;
  desc.line = static_cast<uint16_t>(line);
  const uint32_t kind = record.verifiedCapabilities.deviceType;
  // Only 1 to 4 are passed on as an expected type; a reported 5, for example, becomes 0.
  desc.expectedType = kind >= 1 && kind <= 4 ? kind : 0;
  copyWide(desc.name, 257, 256, name);
  video::Device* device = deviceManager_->createDevice(desc);
  if (!device) return;
  deviceManager_->addDevice(device);

  // The video device exists before its lobby entry, so when the lobby gives no entry the device
  // has to be taken back out of the manager here.
  lby::LobbyDeviceEntry* entry = lobby_->addDevice();
  if (!entry) {
    deviceManager_->destroyDevice(device, true);
    return;
  }
  lobbyManager_->setLobbyDeviceCount(lobbyInfo_.siteId, lobby_->getDeviceCount());
  copyWide(entry->name, lby::LOBBY_LABEL_UNITS, 64, name);
  entry->deviceId = desc.deviceId;
  std::memcpy(entry->mac, record.discovered.mac, 6);
  entry->line = static_cast<uint16_t>(line);
  entry->useHttps = record.secure;
  const video::NetworkAccess& access = record.networkAccess;
  copyNarrow(entry->externalHost, sizeof entry->externalHost, 127, access.remoteHost);
  // Shifting puts the high byte first whatever the byte order of the machine: 0x0A0B0C0D is stored
  // as 10, 11, 12, 13.
  const uint8_t ipv4[4] = {static_cast<uint8_t>(access.localIPv4 >> 24), static_cast<uint8_t>(access.localIPv4 >> 16),
                           static_cast<uint8_t>(access.localIPv4 >> 8), static_cast<uint8_t>(access.localIPv4)};
  std::memcpy(entry->localIpv4, ipv4, 4);
  std::memcpy(entry->localIpv6, access.localIPv6, 16);
  entry->localHttpPort = access.localHttpPort;
  entry->localHttpsPort = access.localHttpsPort;
  entry->externalHttpPort = access.remoteHttpPort;
  entry->externalHttpsPort = access.remoteHttpsPort;
  copyNarrow(entry->user, sizeof entry->user, 63, access.user);
  copyNarrow(entry->password, sizeof entry->password, 43, access.password);
  const tree::GroupData* group = selectedGroup();
  // Without a selected group the device goes to group 1, the one addGroupItem records as the
  // default group.
  entry->groupId = group ? group->groupId : 1;

  tree::DeviceData* item = addDeviceItem(device, *entry, true);
  if (!item || treeData_.back() != item) return;
  TreeNode* node = nodeOf(item);
  TreeNode* parent = node->getParent();
  // addDeviceItem appends the node at the end, and a new device is to stand first in its group.
  // The node is copied before it is removed, since the copy is what gets inserted; the old pointer
  // is of no use afterwards, hence the new lookup below.
  if (childPosition(parent, node) != 0) {
    const TreeNode copy(*node);
    parent->removeChild(copy);
    parent->insertChild(copy, 0);
  }
  node = nodeOf(item);
  node->setInfoExpanded(true);
  root_.rebuildIndexCache();
  if (!delegate_) return;
  const int32_t row = rowOf(item);
  delegate_->beginUpdates();
  delegate_->insertRow(row, tree::CT_Device, false);
  delegate_->endUpdates();
  const uint64_t parentRow = root_.getIndexOfNode(node->getParent());
  if (parentRow != kInvalidTreeIndex) delegate_->setItemExpanded(static_cast<int32_t>(parentRow), true);
}

// The video device is not changed in place but destroyed and made again from the updated lobby
// entry. A device shown in panes has to be released first, and a refusal leaves everything as it
// was. The item must have a lobby entry, or the assertion stops the program.
void TreeDataModel::updateDevice(tree::DeviceData* item, const cfg::DeviceConfigRecord& record) {
  if (isDeviceInPanes && isDeviceInPanes(item) && releaseDeviceFromPanes && !releaseDeviceFromPanes(item)) return;
  lby::LobbyDeviceEntry* lbyDev = lobby_ ? lobby_->findDevice(item->deviceId) : nullptr;
  FATAL_ASSERT_MSG(lbyDev, "lbyDev");
  const lby::LobbyDeviceEntry previous = *lbyDev;
  const video::NetworkAccess& access = record.networkAccess;
  copyNarrow(lbyDev->externalHost, sizeof lbyDev->externalHost, 127, access.remoteHost);
  lbyDev->externalHttpPort = access.remoteHttpPort;
  lbyDev->externalHttpsPort = access.remoteHttpsPort;
  const uint8_t ipv4[4] = {static_cast<uint8_t>(access.localIPv4 >> 24), static_cast<uint8_t>(access.localIPv4 >> 16),
                           static_cast<uint8_t>(access.localIPv4 >> 8), static_cast<uint8_t>(access.localIPv4)};
  std::memcpy(lbyDev->localIpv4, ipv4, 4);
  std::memcpy(lbyDev->localIpv6, access.localIPv6, 16);
  lbyDev->localHttpPort = access.localHttpPort;
  lbyDev->localHttpsPort = access.localHttpsPort;
  copyNarrow(lbyDev->user, sizeof lbyDev->user, 63, access.user);
  // Copies as many bytes as the smaller of the two fields holds; the forced zero in the last byte
  // ends the text even if the source fills the field.
  std::memcpy(lbyDev->password, access.password, std::min(sizeof lbyDev->password, sizeof access.password));
  lbyDev->password[sizeof lbyDev->password - 1] = 0;
  lbyDev->useHttps = record.secure;
  lbyDev->stream = static_cast<uint16_t>(record.stream);
  item->entry = *lbyDev;
  // The user value is the item's index in the tree data, set by newDeviceItem. createVideoDevice
  // resets it to 0, so it is saved before the old device goes and put back on the new one.
  const uint64_t userValue = item->device ? item->device->getUserData() : item->index;
  if (item->device) deviceManager_->destroyDevice(item->device, false);
  item->device = createVideoDevice(*lbyDev, 0);
  if (!item->device) {
    // The manager refused the remade device: the entry as it was comes back with its device.
    *lbyDev = previous;
    item->entry = previous;
    item->device = createVideoDevice(*lbyDev, 0);
  }
  if (item->device) item->device->setUserData(userValue);
  reloadRowOf(item);
}

tree::GroupData* TreeDataModel::addGroup(const char16_t* name) {
  if (!lobby_) return nullptr;
  lby::LobbyGroupEntry* entry = lobby_->addGroup();
  if (!entry) return nullptr;
  copyWide(entry->name, lby::LOBBY_LABEL_UNITS, 64, name);
  const tree::GroupData* parent = selectedGroup();
  entry->parentId = parent ? parent->groupId : 1;
  tree::GroupData* group = addGroupItem(*entry, true, false);
  if (!group) return nullptr;
  if (delegate_) delegate_->beginUpdates();
  TreeNode* node = nodeOf(group);
  // The largest 32-bit order sorts the new group behind its siblings, subgroups and devices alike.
  // The row is read only after the sort and the rebuild, because the sort can change it.
  node->setSiblingOrder(0x7FFFFFFF);
  node->getParent()->sortChildren(false, true);
  root_.rebuildIndexCache();
  const int32_t row = rowOf(group);
  if (delegate_) {
    delegate_->insertRow(row, tree::CT_Group, true);
    delegate_->endUpdates();
  }
  return group;
}

void TreeDataModel::removeItem(tree::Data* data) { removeItemAt(rowOf(data), false); }

void TreeDataModel::clearSelection() {
  const int32_t row = selectedRow();
  if (delegate_ && row >= 0) delegate_->deselectRow(row);
}

bool TreeDataModel::canAddSubgroup(tree::Data* group) {
  TreeNode* item = nodeOf(group);
  FATAL_ASSERT_MSG(item, "item");
  // A child lies one level below its parent, so the parent must be above the limit for the child
  // to stay within it. moveGroup applies the same limit to a whole subtree.
  return item->getDepth() < MAX_GROUP_DEPTH;
}

// A device outside the panes and a group without children are removed at once. Otherwise the
// method returns with the question still open, and the removal happens in the confirm callback, so
// callers can't assume that the item is gone on return.
void TreeDataModel::removeItemAt(int32_t row, bool notifyConfig) {
  tree::Data* data = itemAtRow(row);
  if (!data) return;
  if (data->dataType == tree::CT_Device) {
    auto* device = static_cast<tree::DeviceData*>(data);
    if (!isDeviceInPanes || !isDeviceInPanes(device)) {
      removeDeviceItem(device->index, notifyConfig);
      return;
    }
    auto alert = std::make_shared<UIAlertDialog>(text(TEXT_WARNING), text(TEXT_DEVICE_IN_PANES), DDB_OK | DDB_Cancel,
                                                 DDB_Cancel, nullptr);
    alert->setButtonTitle(DDB_OK, text(TEXT_DELETE));
    // The item is found again by its id: the tree may have changed while the question was open.
    const sys::UUID id = device->deviceId;
    alert->setConfirmCallback([this, id, notifyConfig](UIDialog* dialog, AnyData*) {
      dialog->dismiss({});
      // A pane that closed meanwhile holds nothing to release.
      tree::DeviceData* item = findDeviceDataById(id);
      if (!item) return;
      const bool shown = isDeviceInPanes && isDeviceInPanes(item);
      if (!shown || (releaseDeviceFromPanes && releaseDeviceFromPanes(item))) removeDeviceItem(item->index, notifyConfig);
    });
    removalAlert_ = alert;
    alert->show(nullptr);
    return;
  }
  if (data->dataType != tree::CT_Group) return;
  TreeNode* node = nodeOf(data);
  if (!node || node->getChildCount() == 0) {
    removeGroupWithContents(data->index, notifyConfig);
    return;
  }
  auto alert = std::make_shared<UIAlertDialog>(text(TEXT_WARNING), text(TEXT_GROUP_CONTENTS), DDB_OK | DDB_Cancel,
                                               DDB_Cancel, nullptr);
  alert->setButtonTitle(DDB_OK, text(TEXT_DELETE));
  // The callback keeps the group's id and not its index or pointer, since either can be out of
  // date by the time the answer comes; a group that has gone meanwhile is simply not found.
  const uint32_t groupId = static_cast<tree::GroupData*>(data)->groupId;
  alert->setConfirmCallback([this, groupId, notifyConfig](UIDialog* dialog, AnyData*) {
    dialog->dismiss({});
    if (const tree::GroupData* group = groupOf(findGroupNode(groupId))) removeGroupWithContents(group->index, notifyConfig);
  });
  removalAlert_ = alert;
  alert->show(nullptr);
}

// Climbs from the parent past nodes that have no row, such as those inside a collapsed group, and
// selects the first one that is listed. The root itself is never selected.
void TreeDataModel::selectFirstListedAncestor(TreeNode* parent) {
  for (TreeNode* n = parent; n && n != &root_; n = n->getParent()) {
    const uint64_t row = root_.getIndexOfNode(n);
    if (row == kInvalidTreeIndex) continue;
    selectItem(itemOf(n), static_cast<uint32_t>(row), true);
    return;
  }
}

void TreeDataModel::removeDeviceItem(uint64_t index, bool notifyConfig) {
  tree::Data* data = item(index);
  FATAL_ASSERT_MSG(data && data->dataType == tree::CT_Device, "devData");
  auto* device = static_cast<tree::DeviceData*>(data);
  TreeNode* node = nodeOf(device);
  FATAL_ASSERT_MSG(node, "item");
  TreeNode* parent = node->getParent();
  FATAL_ASSERT_MSG(parent && (parent->getChildCount() > 0), "parent && (parent->getNumberOfChildren() > 0)");
  // The row has to be read while the node is still in the tree, as the delegate needs it at the
  // end to delete the right one. A negative value means the device had no row, and then none is
  // deleted.
  const int32_t row = rowOf(device);
  tree::GroupData* group = groupOf(parent);
  if (!parent->removeChild(*node)) return;
  if (group) group->removeDevice(device);
  if (device->device) deviceManager_->destroyDevice(device->device, false);
  device->device = nullptr;
  const sys::UUID id = device->deviceId;
  lobby_->removeDevice(id);
  lobbyManager_->setLobbyDeviceCount(lobbyInfo_.siteId, lobby_->getDeviceCount());
  if (notifyConfig && configDelegate_) configDelegate_->itemRemoved(device);
  if (delegate_) delegate_->itemRemoved(device);
  if (selectedItem_ == device) selectFirstListedAncestor(parent);
  // Comes after the delegates and the selection have been dealt with, since they still use the
  // item; nothing below may touch it.
  deleteItem(device);
  if (delegate_ && row >= 0) delegate_->deleteRow(row, tree::CT_Device);
}

// Follows the same order as removeDeviceItem. It doesn't look after anything below the group, so
// the group must be empty; removeGroupWithContents checks this before each call.
void TreeDataModel::removeGroupItem(uint64_t index, bool notifyConfig) {
  tree::Data* data = item(index);
  FATAL_ASSERT_MSG(data && data->dataType == tree::CT_Group, "grpData");
  auto* group = static_cast<tree::GroupData*>(data);
  TreeNode* node = nodeOf(group);
  FATAL_ASSERT_MSG(node, "item");
  TreeNode* parent = node->getParent();
  FATAL_ASSERT_MSG(parent, "parent");
  const int32_t row = rowOf(group);
  tree::GroupData* parentGroup = groupOf(parent);
  if (!parent->removeChild(*node)) return;
  if (parentGroup) {
    parentGroup->removeSubgroup(group);
  } else {
    cameras()->detachGroup(group);
  }
  lobby_->removeGroup(group->groupId);
  if (notifyConfig && configDelegate_) configDelegate_->itemRemoved(group);
  if (delegate_) delegate_->itemRemoved(group);
  if (selectedItem_ == group) selectFirstListedAncestor(parent);
  deleteItem(group);
  if (delegate_ && row >= 0) delegate_->deleteRow(row, 0);
}

void TreeDataModel::removeGroupWithContents(uint64_t index, bool notifyConfig) {
  tree::Data* top = item(index);
  TreeNode* topNode = nodeOf(top);
  if (!topNode) return;
  // Children before their parents, by item: removals renumber indices but not items.
  std::vector<tree::Data*> below;
  // Walks the subtree without recursion; each stack entry holds a node and the next child to
  // visit. For a top group with A, which holds device d, followed by B, the list becomes d, A, B.
  // A push can move the stack's storage, so the references to its last entry are not used after
  // it.
  std::vector<std::pair<TreeNode*, size_t>> stack{{topNode, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next < node->getChildCount()) {
      TreeNode* child = &node->getChild(next++);
      stack.push_back({child, 0});
      continue;
    }
    if (node != topNode) below.push_back(itemOf(node));
    stack.pop_back();
  }
  for (tree::Data* data : below) {
    if (!data) continue;
    if (data->dataType == tree::CT_Device) {
      auto* device = static_cast<tree::DeviceData*>(data);
      const bool shown = isDeviceInPanes && isDeviceInPanes(device);
      if (!shown || (releaseDeviceFromPanes && releaseDeviceFromPanes(device))) {
        removeDeviceItem(device->index, true);
      }
    } else if (data->dataType == tree::CT_Group) {
      // A group keeps the devices that could not leave the panes, and stays with them.
      TreeNode* node = nodeOf(data);
      if (node && node->getChildCount() == 0) removeGroupItem(data->index, true);
    }
  }
  // The removals may have moved nodes, so the top node is looked up again. If anything below
  // stayed, the top group stays too. notifyConfig applies to this group only; its contents are
  // reported to the configuration in any case.
  topNode = nodeOf(top);
  if (topNode && topNode->getChildCount() == 0) removeGroupItem(top->index, notifyConfig);
}

void TreeDataModel::reorderSiblings(TreeNode* node, TreeNode* target, bool after) {
  // The target's ancestor among the node's siblings.
  TreeNode* sibling = target;
  while (sibling && sibling->getParent() != node->getParent()) sibling = sibling->getParent();
  // Nothing moves when the target lies outside the parent's subtree, or when it is the node itself
  // or something below it.
  if (!sibling || sibling == node) return;
  // The nodes are passed as copies because the move shifts the very children that node and sibling
  // point to.
  const TreeNode copy(*node);
  const TreeNode destination(*sibling);
  node->getParent()->moveNode(copy, destination, after);
  root_.rebuildIndexCache();
}

// Returns true when the item was moved or already stands where asked, and false when the drop is
// not allowed. The row gives the place in the list, but the same gap between two rows can belong
// to several levels, so targetDepth decides which parent is meant.
bool TreeDataModel::moveItem(int32_t fromRow, int32_t toRow, int32_t targetDepth) {
  const auto listed = static_cast<int32_t>(root_.listedCount());
  if (fromRow < 0 || fromRow >= listed || toRow < 0) return false;
  TreeNode* node = root_.getNodeAtIndex(static_cast<uint64_t>(fromRow));
  tree::Data* data = itemOf(node);
  if (!data) return false;
  const auto depth = static_cast<int32_t>(node->getDepth());
  if (fromRow == toRow && targetDepth == depth) return true;
  // A row past the end has no node; categories and favorites then go behind the last listed one.
  TreeNode* atTo = toRow < listed ? root_.getNodeAtIndex(static_cast<uint64_t>(toRow)) : nullptr;

  if (data->dataType == tree::CT_Category || data->dataType == tree::CT_Favorite) {
    if (fromRow == toRow) return true;
    TreeNode* target = atTo ? atTo : root_.getNodeAtIndex(static_cast<uint64_t>(listed - 1));
    if (data->dataType == tree::CT_Favorite && target->getParent() != node->getParent()) return false;
    const bool after = !atTo || (data->dataType == tree::CT_Category ? fromRow <= toRow : fromRow < toRow);
    reorderSiblings(node, target, after);
    return true;
  }
  if (data->dataType != tree::CT_Device && data->dataType != tree::CT_Group) return false;

  // The reference is the row that will lie directly above the dropped item. Moving up from 7 to 3,
  // that is row 2. Moving down from 3 to 7, it is row 7, since taking the item out shifts that row
  // up by one. Row 0 has nothing above it and is turned down.
  const int32_t referenceRow = fromRow >= toRow ? toRow - 1 : toRow;
  if (referenceRow < 0 || referenceRow >= listed) return false;
  TreeNode* reference = root_.getNodeAtIndex(static_cast<uint64_t>(referenceRow));
  // A drop directly under a category heading is treated as a drop at the default group.
  if (itemOf(reference) && itemOf(reference)->dataType == tree::CT_Category) {
    reference = nodeOf(item(defaultGroupIndex_));
    if (!reference) return false;
  }
  const auto referenceDepth = static_cast<int32_t>(reference->getDepth());
  if (referenceDepth == targetDepth && reference->getParent() == node->getParent()) {
    if (fromRow != toRow) {
      reorderSiblings(node, atTo ? atTo : reference, !atTo || fromRow <= toRow);
      return true;
    }
    if (targetDepth == depth) return true;
  }
  if (fromRow == toRow && targetDepth == depth) return true;

  TreeNode* destination = nullptr;
  size_t position = 0;
  // Deeper than the reference means first child of it, which only a group can take. The same depth
  // means right behind it. Shallower means climbing to the ancestor at the wanted depth and
  // landing behind that: with a reference at depth 4 and a target of 3, the anchor is the
  // reference's parent and the destination is the parent of that.
  if (targetDepth > referenceDepth) {
    if (!groupOf(reference)) return false;
    destination = reference;
  } else if (targetDepth == referenceDepth) {
    destination = reference->getParent();
    position = childPosition(destination, reference) + 1;
  } else {
    TreeNode* anchor = reference->getParent();
    while (anchor && anchor != &root_ && static_cast<int32_t>(anchor->getDepth()) > targetDepth) anchor = anchor->getParent();
    if (!anchor || anchor == &root_ || !groupOf(anchor)) return false;
    if (anchor->getParent() == node->getParent()) {
      if (anchor != node) reorderSiblings(node, anchor, true);
      return true;
    }
    destination = anchor->getParent();
    position = childPosition(destination, anchor) + 1;
  }
  // A group dropped into its own subtree would be cut off from the tree together with its new
  // parent.
  if (!destination || isInside(destination, node)) return false;
  const tree::Data* destinationItem = itemOf(destination);
  if (!destinationItem) return false;
  if (data->dataType == tree::CT_Device) {
    if (destinationItem->dataType != tree::CT_Group) return false;
    moveDevice(node, destination, static_cast<int32_t>(position));
    return true;
  }
  if (destinationItem->dataType != tree::CT_Group && destinationItem->index != camerasIndex_) return false;
  return moveGroup(node, destination, static_cast<int32_t>(position));
}

void TreeDataModel::moveDevice(TreeNode* node, TreeNode* destination, int32_t position) {
  auto* device = static_cast<tree::DeviceData*>(itemOf(node));
  tree::GroupData* target = groupOf(destination);
  tree::GroupData* source = groupOf(node->getParent());
  // The item has its own copy of the entry, so the group id is changed both there and in the
  // lobby's entry.
  device->entry.groupId = target->groupId;
  if (lby::LobbyDeviceEntry* entry = lobby_->findDevice(device->deviceId)) entry->groupId = target->groupId;
  TreeNode* parent = node->getParent();
  // The position was counted with the node still in place. Moving the first of three children
  // behind the third asks for position 3, but once it is removed the others fill 0 and 1, so it
  // has to be 2.
  if (parent == destination && childPosition(parent, node) < static_cast<size_t>(position)) --position;
  // Removing the node can move others in memory, destination among them, so it is found again by
  // its key.
  const TreeKey destinationKey = destination->getKey();
  const TreeNode copy(*node);
  parent->removeChild(copy);
  destination = root_.findByKey(destinationKey);
  destination->insertChild(copy, position);
  if (source) source->removeDevice(device);
  target->addDevice(device);
  // Expanded so that the moved device can be seen. The collapsed flags depend on this, and the
  // rebuilt index on both, which fixes the order of these three calls.
  destination->setExpanded(true);
  refreshCollapsedFlags(destination);
  root_.rebuildIndexCache();
}

bool TreeDataModel::moveGroup(TreeNode* node, TreeNode* destination, int32_t position) {
  // Every group below counts, collapsed or not: the deepest group stays at depth 5.
  const uint32_t below = deepestGroupBelow(*node, *this);
  // The moved group lands one level below the destination, and its deepest subgroup another below
  // levels down, so destination depth + 1 + below must not exceed MAX_GROUP_DEPTH. The test comes
  // before any change, so a refused move leaves nothing half done.
  if (destination->getDepth() + below >= MAX_GROUP_DEPTH) return false;
  auto* group = static_cast<tree::GroupData*>(itemOf(node));
  tree::GroupData* target = groupOf(destination);
  tree::GroupData* source = groupOf(node->getParent());
  // A destination that is not a group is the cameras category, which is written as parent id 0.
  const uint32_t parentId = target ? target->groupId : 0;
  group->parentId = parentId;
  if (lby::LobbyGroupEntry* entry = lobby_->findGroupById(group->groupId)) entry->parentId = parentId;
  TreeNode* parent = node->getParent();
  if (parent == destination && childPosition(parent, node) < static_cast<size_t>(position)) --position;
  const TreeKey destinationKey = destination->getKey();
  const TreeNode copy(*node);
  parent->removeChild(copy);
  destination = root_.findByKey(destinationKey);
  destination->insertChild(copy, position);
  // Leaving or reaching the top level gives up or takes the "Cameras" observer, so each problem
  // device is listed there once.
  if (source) {
    source->removeSubgroup(group);
  } else {
    cameras()->detachGroup(group);
  }
  if (target) {
    target->addSubgroup(group);
  } else {
    cameras()->attachGroup(group);
  }
  destination->setExpanded(true);
  refreshCollapsedFlags(destination);
  root_.rebuildIndexCache();
  return true;
}
