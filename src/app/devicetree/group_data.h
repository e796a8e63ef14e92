#pragma once

#include <cstdint>

#include "app/devicetree/status_entries.h"
#include "app/devicetree/tree_data.h"
#include "foundation/utils/inline_vector.h"
#include "video/lobby/lobby_entries.h"

namespace tree {

// A group of the site. It observes its devices and subgroups, counts the devices below it, lists
// those that report a problem and relays every change to its own observers (its parent group, or
// the "Cameras" category for a top-level group).
class GroupData final : public Data {
 public:
  GroupData(const lby::LobbyGroupEntry& entry, IDataHost* host);
  ~GroupData() override;

  void addDevice(DeviceData* device);
  void removeDevice(DeviceData* device);
  // For a bulk build, in two steps that tell no one: a new device without a problem is observed
  // (adoptDevice) and later listed (appendDevice), each group's devices in their order; then
  // recount() once all are in.
  void adoptDevice(DeviceData* device);
  void appendDevice(DeviceData* device);
  // Takes deviceCount afresh from the members, down the subgroups; answers it.
  uint32_t recount();
  // The child's problem devices are listed up the new chain when it is attached and unlisted up
  // the old one when it is detached, so no entry outlives its device's place.
  void addSubgroup(GroupData* child);
  void removeSubgroup(GroupData* child);
  // An existing observer of the same context gets the callback replaced.
  void addObserver(void (*callback)(const ChangeEvent&, void*), void* context);
  void removeObserver(void (*callback)(const ChangeEvent&, void*), void* context);
  // At most 64 characters (null: the empty name); tells the host.
  void setName(const char16_t* name);

  // Observer callbacks; context is the group.
  static void onDeviceChanged(DeviceData* device, void* group);
  static void onChildEvent(const ChangeEvent& event, void* group);

  bool hasDevice(const DeviceData* device) const;
  bool hasSubgroup(const GroupData* group) const;
  void relay(const ChangeEvent& event);

  uint32_t groupId;
  uint32_t parentId;
  char16_t name[lby::LOBBY_LABEL_UNITS] = {};
  IDataHost* host;
  utils::InlineVector<DeviceData*, 128> devices;
  utils::InlineVector<GroupData*, 32> subgroups;
  StatusEntries statusEntries;
  uint32_t deviceCount = 0;
  utils::InlineVector<Observer, 32> observers;
};

}  // namespace tree
