#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/devicetree/device_state_index.h"
#include "app/devicetree/group_index.h"
#include "app/devicetree/i_config_result_delegate.h"
#include "app/devicetree/item_heap.h"
#include "app/devicetree/tree_data.h"
#include "app/favorites/i_favorite_delegate.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/treeitem.h"
#include "video/lobby/lobby_info.h"

class DeviceDescription;
class IConfigDelegate;
class ITreeDataModelDelegate;
class LobbyUserData;
struct TreeDeviceState;
struct TreeGroupState;
class UIAlertDialog;
namespace lby {
class Lobby;
class LobbyManager;
struct LobbyDeviceEntry;
struct LobbyGroupEntry;
}
namespace utils {
class IHeap;
}
namespace video {
class Device;
class DeviceManager;
}
namespace tree {
class CategoryData;
class DeviceData;
class GroupData;
class InfoData;
}

// Configuration modes of a site.
enum ConfigurationMode : uint32_t {
  CM_None = 0,     // cannot be configured
  CM_Devices = 1,  // devices and groups are edited here
  CM_Remote = 2,   // reached remotely without a gateway
  CM_Gateway = 3,  // a cloud-portal site or a site behind a capable gateway
};

// The device tree of the open site: owns every tree item (in creation order, numbered by their
// place), the toolkit tree that holds hierarchy, expansion and order (each node keyed {0, index},
// each device's user value its item's index), and the site's devices. Keeps the tree in step with
// the site, the devices, the favorites and the user's edits and tells its delegate (the tree
// table) which rows change. Main thread only.
class TreeDataModel : public tree::IDataHost, public IFavoriteDelegate, public IConfigResultDelegate {
 public:
  static constexpr uint64_t UNSET = ~uint64_t{0};
  static constexpr uint32_t MAX_GROUP_DEPTH = 5;

  // The managers and the heap are not owned and outlive the model.
  TreeDataModel(video::DeviceManager* deviceManager, lby::LobbyManager* lobbyManager, utils::IHeap* heap);
  ~TreeDataModel() override;
  TreeDataModel(const TreeDataModel&) = delete;
  TreeDataModel& operator=(const TreeDataModel&) = delete;

  // Installed by the owner; empty until then.
  utils::Callback<void(TreeDataModel&, uint32_t)> modeChanged;
  utils::Callback<bool(tree::DeviceData*)> isDeviceInPanes;
  utils::Callback<bool(tree::DeviceData*)> releaseDeviceFromPanes;

  void setDelegate(ITreeDataModelDelegate* delegate) { delegate_ = delegate; }
  void setConfigDelegate(IConfigDelegate* delegate) { configDelegate_ = delegate; }

  // Builds the tree of a newly opened site with the user data's tree state (user data may be
  // null). accessKind 1: the local network; anything else: remote. Always true.
  bool setLobby(lby::Lobby* lobby, uint32_t accessKind, LobbyUserData* userData);
  // When the site closes: saves the site if the tree changed it, writes the tree state into the
  // user data and clears the model.
  void storeTreeState();
  // Writes the tree's state (rows expanded, info panels, orders, the cameras' view layouts and
  // overlay flags) into the user data and keeps the tree; false (nothing written) without a built
  // tree or user data.
  bool captureTreeState();
  void clear();

  bool isRemoteAccess() const;
  // The selected item's row, -1 without one.
  int32_t selectedRow();
  void selectItem(tree::Data* item, uint32_t row, bool select);

  tree::DeviceData* findDeviceDataById(const sys::UUID& id) const;
  // The first device item whose device has the same address record (port, flags, host, user and
  // password) and expected type as device; false when none does.
  bool findDeviceDataForDevice(video::Device* device, uint8_t deviceType, sys::UUID* outId) const;
  // Stores a device's new addresses in its site entry (not on a site reached remotely); the same
  // addresses again change nothing.
  void updateDeviceAddress(video::Device* device, uint32_t ipv4, const uint8_t ipv6[16]);

  // Device status.
  void updateDeviceStatus(video::Device* device, uint32_t state);
  void refreshDeviceStates();

  // Configuration and edits.
  uint32_t configurationMode() const { return configurationMode_; }
  void updateConfigurationMode();
  void startConfiguration();
  void resetSelection(int32_t row);
  void commitEdits();
  void removeItemAt(int32_t row, bool notifyConfig);
  bool moveItem(int32_t fromRow, int32_t toRow, int32_t targetDepth);

  // tree::IDataHost
  void dataChanged(tree::Data* item) override;
  // IFavoriteDelegate
  void favoriteAdded(const char16_t* name, const uint32_t& handle, bool initial) override;
  void favoriteChanged(const char16_t* name, const uint32_t& handle) override;
  void favoriteRemoved(const char16_t* name, const uint32_t& handle) override;
  // IConfigResultDelegate
  void addDevice(const cfg::DeviceConfigRecord& record, uint32_t line) override;
  void updateDevice(tree::DeviceData* item, const cfg::DeviceConfigRecord& record) override;
  tree::GroupData* addGroup(const char16_t* name) override;
  void removeItem(tree::Data* item) override;
  void clearSelection() override;
  bool canAddSubgroup(tree::Data* group) override;

  // The tree, its items and what the table reads.
  TreeRoot& root() { return root_; }
  size_t itemCount() const { return treeData_.size(); }
  tree::Data* item(uint64_t index) const { return index < treeData_.size() ? treeData_[index] : nullptr; }
  tree::Data* itemAtRow(int32_t row);
  TreeNode* nodeOf(const tree::Data* item);
  // The first node in pre-order with key, as TreeNode::findByKey finds it; an item's key costs
  // one walk after the tree's structure changed and then nothing until it changes again.
  TreeNode* nodeByKey(const TreeKey& key);
  // The item's row, -1 when it has none.
  int32_t rowOf(const tree::Data* item);
  tree::Data* selectedItem() const { return selectedItem_; }
  tree::CategoryData* cameras() const;
  tree::CategoryData* favorites() const;
  tree::InfoData* info() const;
  uint64_t infoIndex() const { return infoIndex_; }
  uint64_t defaultGroupIndex() const { return defaultGroupIndex_; }
  uint64_t camerasIndex() const { return camerasIndex_; }
  uint64_t favoritesIndex() const { return favoritesIndex_; }
  lby::Lobby* lobby() const { return lobby_; }
  const lby::LobbyInfo& lobbyInfo() const { return lobbyInfo_; }
  video::Device* gatewayDevice() const { return gatewayDevice_; }
  bool isModified() const { return modified_; }
  // The removal question while it is shown.
  std::shared_ptr<UIAlertDialog> removalAlert() const { return removalAlert_.lock(); }
  // The gateway's address for the configuration pane: empty unless the site is reached remotely;
  // never with credentials.
  std::u16string gatewayUrl() const;

 private:
  struct GroupPlace;

  // Build.
  void buildSkeleton(const lby::LobbyInfo& info, size_t sizeHint, LobbyUserData* userData);
  tree::GroupData* addGroupItem(const lby::LobbyGroupEntry& entry, bool rebuild, bool hidden);
  tree::DeviceData* addDeviceItem(video::Device* device, const lby::LobbyDeviceEntry& entry, bool rebuild);
  video::Device* createVideoDevice(const lby::LobbyDeviceEntry& entry, uint32_t routeMode);
  void setNamelessGroupsShown(bool show);
  TreeNode* findGroupNode(uint32_t groupId);
  // The tree's state into the user data, which must be set.
  void writeTreeState();
  // Adds a copy of node below parent and returns it; during the build the group nodes that moved
  // with the parent's children are found again.
  TreeNode* addChildNode(TreeNode* parent, const TreeNode& node);
  // A device item appended to treeData_ (its index the device's user value) with the stored state.
  tree::DeviceData* newDeviceItem(video::Device* device, const lby::LobbyDeviceEntry& entry,
                                  const TreeDeviceState* state);
  // A device node waiting for the build to place it: its group's and its own item index, with the
  // stored state's part of the node, so that placing touches neither items nor states.
  struct PendingDevice {
    uint32_t groupIndex;
    uint32_t index;
    int32_t order;
    bool infoOpen;
  };
  // The build's last step: below node, each group's devices get their nodes in site order (pending
  // sorted by group; firstOfGroup by group index gives each group's run), with room for them made
  // once per group, and the children of every node are sorted and numbered as sortChildren(true,
  // true) would, each node's before any device is placed below them.
  void placeDevices(TreeNode& node, const std::vector<PendingDevice>& pending, const std::vector<uint32_t>& firstOfGroup);
  const TreeDeviceState* findDeviceState(const sys::UUID& id);
  const TreeGroupState* findGroupState(uint32_t groupId) const;
  void destroyItems();
  // Saves the site through the lobby manager unless it is reached remotely or not kept on disk.
  void saveSite();
  uint64_t appendItem(tree::Data* item);
  void deleteItem(tree::Data* item);

  // Edits.
  void removeDeviceItem(uint64_t index, bool notifyConfig);
  void removeGroupItem(uint64_t index, bool notifyConfig);
  void removeGroupWithContents(uint64_t index, bool notifyConfig);
  void moveDevice(TreeNode* node, TreeNode* destination, int32_t position);
  bool moveGroup(TreeNode* node, TreeNode* destination, int32_t position);
  void reorderSiblings(TreeNode* node, TreeNode* target, bool after);
  void selectFirstListedAncestor(TreeNode* parent);
  tree::GroupData* selectedGroup() const;

  tree::Data* itemOf(const TreeNode* node) const;
  tree::GroupData* groupOf(const TreeNode* node) const;
  void reloadRowOf(const tree::Data* item);
  void rebuildNodeTable();

  video::DeviceManager* deviceManager_;
  lby::LobbyManager* lobbyManager_;
  ItemHeap items_;  // from the model's heap
  std::unique_ptr<DeviceDescription> description_;  // what createVideoDevice hands the manager
  lby::Lobby* lobby_ = nullptr;
  LobbyUserData* userData_ = nullptr;
  lby::LobbyInfo lobbyInfo_;
  uint32_t accessKind_ = 0;
  lby::LobbyDeviceEntry* gatewayEntry_ = nullptr;
  video::Device* gatewayDevice_ = nullptr;
  uint32_t configurationMode_ = CM_None;
  ITreeDataModelDelegate* delegate_ = nullptr;
  IConfigDelegate* configDelegate_ = nullptr;
  tree::Data* selectedItem_ = nullptr;
  std::vector<tree::Data*> treeData_;
  TreeRoot root_;
  bool modified_ = false;
  uint64_t infoIndex_ = UNSET;
  uint64_t defaultGroupIndex_ = UNSET;
  uint64_t camerasIndex_ = UNSET;
  uint64_t favoritesIndex_ = UNSET;
  std::weak_ptr<UIAlertDialog> removalAlert_;
  // Item index -> first node with the item's key, good while TreeNode::structureVersion() equals
  // nodeTableVersion_. The first lookup after a change walks the tree as findByKey does; the
  // second at the same version builds the table, so a change followed by one lookup costs no more
  // than before.
  std::vector<TreeNode*> nodeTable_;
  uint64_t nodeTableVersion_ = ~uint64_t{0};
  uint64_t walkedVersion_ = ~uint64_t{0};
  // While setLobby builds: nothing is reported item by item, group nodes and items are found by id,
  // and the stored states by id (a group's by its one-byte id, the first record winning).
  bool building_ = false;
  std::unordered_map<uint32_t, TreeNode*> groupNodes_;
  GroupIndex groupIndex_;  // the groups' items by id once every group node is in place
  DeviceStateIndex deviceStates_;
  std::vector<std::pair<int32_t, uint32_t>> siblingRanks_;  // one node's children by order while placed
  std::array<const TreeGroupState*, 256> groupStates_{};
};
