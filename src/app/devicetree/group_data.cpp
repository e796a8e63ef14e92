/*
 * Keeps a group's device count and its list of problem devices in step with its whole subtree. A
 * change in a device or subgroup arrives through an observer callback, is applied to the group's
 * own count and entries, is announced to the host and is then relayed upward, where a parent's
 * onChildEvent does the same. Events of kind 0 concern a device (codes 1 to 3 its status entry, 4
 * added, 5 removed), those of kind 1 a subgroup (0 attached, 1 detached). The bulk build steps
 * bypass this path and rely on recount.
 */
#include "app/devicetree/group_data.h"

#include "app/devicetree/device_data.h"
#include "foundation/platform/fatal_assert.h"

namespace tree {

GroupData::GroupData(const lby::LobbyGroupEntry& entry, IDataHost* host)
    : Data(CT_Group), groupId(entry.groupId), parentId(entry.parentId), host(host) {
  lby::copyText(name, lby::LOBBY_LABEL_UNITS, entry.name);
}

GroupData::~GroupData() {
  devices.destroy();
  subgroups.destroy();
  observers.destroy();
}

bool GroupData::hasDevice(const DeviceData* device) const {
  for (const DeviceData* d : devices) {
    if (d == device) return true;
  }
  return false;
}

bool GroupData::hasSubgroup(const GroupData* group) const {
  for (const GroupData* g : subgroups) {
    if (g == group) return true;
  }
  return false;
}

void GroupData::relay(const ChangeEvent& event) {
  for (size_t i = 0; i < observers.size(); ++i) {
    // Copied out first, since the callback may change the list it came from.
    const Observer observer = observers[i];
    observer.callback(event, observer.context);
  }
}

void GroupData::addDevice(DeviceData* device) {
  if (hasDevice(device)) return;
  FATAL_ASSERT(devices.push_back(device));
  device->addObserver(&GroupData::onDeviceChanged, this);
  ++deviceCount;
  // Picks up a problem the device already has; its status event thus goes out before the code 4
  // that raises the counts above.
  onDeviceChanged(device, this);
  host->dataChanged(this);
  relay(ChangeEvent{0, device, 4});
}

void GroupData::adoptDevice(DeviceData* device) {
  FATAL_ASSERT(device->status_.severity == 0 && device->observers.empty());
  // The first observer: nothing to replace.
  FATAL_ASSERT(device->observers.push_back(DeviceObserver{this, &GroupData::onDeviceChanged}));
}

// deviceCount stays behind until recount runs.
void GroupData::appendDevice(DeviceData* device) { FATAL_ASSERT(devices.push_back(device)); }

uint32_t GroupData::recount() {
  deviceCount = static_cast<uint32_t>(devices.size());
  // Two devices of its own and subgroups of 3 and 4 give 9; each subgroup's count is renewed on
  // the way.
  for (GroupData* subgroup : subgroups) deviceCount += subgroup->recount();
  return deviceCount;
}

void GroupData::removeDevice(DeviceData* device) {
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i] != device) continue;
    devices.erase(i);
    device->removeObserver(&GroupData::onDeviceChanged, this);
    --deviceCount;
    // The entry goes first: groups above drop theirs on code 3 before code 5 lowers their counts.
    if (statusEntries.erase(device)) relay(ChangeEvent{0, device, 3});
    host->dataChanged(this);
    relay(ChangeEvent{0, device, 5});
    return;
  }
}

void GroupData::addSubgroup(GroupData* child) {
  if (hasSubgroup(child)) return;
  FATAL_ASSERT(subgroups.push_back(child));
  child->addObserver(&GroupData::onChildEvent, this);
  // A child with 3 devices lifts a count of 2 to 5; the kind 1 event relayed at the end makes a
  // parent group add the same 3.
  deviceCount += child->deviceCount;
  // The child's problem devices now lie below this group and the groups above it too.
  for (const StatusEntry& entry : child->statusEntries.all()) {
    statusEntries.set(entry.device);
    relay(ChangeEvent{0, entry.device, 1});
  }
  host->dataChanged(this);
  relay(ChangeEvent{1, child, 0});
}

void GroupData::removeSubgroup(GroupData* child) {
  for (size_t i = 0; i < subgroups.size(); ++i) {
    if (subgroups[i] != child) continue;
    // Cut first, so that later events of the child no longer reach this group. The child must stay
    // alive through the last relay, as a parent group reads its deviceCount there.
    child->removeObserver(&GroupData::onChildEvent, this);
    deviceCount -= child->deviceCount;
    subgroups.erase(i);
    // No entry may outlive its device's place below this group.
    for (const StatusEntry& entry : child->statusEntries.all()) {
      if (statusEntries.erase(entry.device)) relay(ChangeEvent{0, entry.device, 3});
    }
    host->dataChanged(this);
    relay(ChangeEvent{1, child, 1});
    return;
  }
}

void GroupData::addObserver(void (*callback)(const ChangeEvent&, void*), void* context) {
  for (Observer& observer : observers) {
    // The context alone identifies an observer here, while removeObserver needs the callback to
    // match too.
    if (observer.context == context) {
      observer.callback = callback;
      return;
    }
  }
  FATAL_ASSERT(observers.push_back(Observer{context, callback}));
}

void GroupData::removeObserver(void (*callback)(const ChangeEvent&, void*), void* context) {
  for (size_t i = 0; i < observers.size(); ++i) {
    if (observers[i].context == context && observers[i].callback == callback) {
      observers.erase(i);
      return;
    }
  }
}

void GroupData::setName(const char16_t* text) {
  lby::copyText(name, lby::LOBBY_LABEL_UNITS, text ? text : u"");
  // Only the host hears of a new name; nothing is relayed to the observers.
  host->dataChanged(this);
}

void GroupData::onDeviceChanged(DeviceData* device, void* context) {
  auto* group = static_cast<GroupData*>(context);
  uint32_t code = 0;
  if (device->status_.severity > 0) {
    // set answers the code to relay; 0 remains when there is neither a problem nor an entry to
    // erase.
    code = group->statusEntries.set(device);
  } else if (group->statusEntries.erase(device)) {
    code = 3;
  }
  group->host->dataChanged(group);
  group->relay(ChangeEvent{0, device, code});
}

void GroupData::onChildEvent(const ChangeEvent& event, void* context) {
  auto* group = static_cast<GroupData*>(context);
  if (event.sourceKind == 0) {
    DeviceData* device = event.device();
    switch (event.code) {
      case 1: group->statusEntries.set(device); break;
      case 2: group->statusEntries.update(device); break;
      case 3: group->statusEntries.erase(device); break;
      case 4: ++group->deviceCount; break;
      case 5: --group->deviceCount; break;
      default: break;
    }
  } else if (event.code == 0) {
    group->deviceCount += event.group()->deviceCount;
  } else if (event.code == 1) {
    group->deviceCount -= event.group()->deviceCount;
  }
  group->host->dataChanged(group);
  group->relay(event);
}

}  // namespace tree
