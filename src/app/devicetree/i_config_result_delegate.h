#pragma once

#include <cstdint>

namespace cfg {
struct DeviceConfigRecord;
}
namespace tree {
class Data;
class DeviceData;
class GroupData;
}

// How the configuration pages change the tree and the site.
class IConfigResultDelegate {
 public:
  virtual ~IConfigResultDelegate() = default;
  // Adds the record's video line as a device of the selected group (group 1 without one).
  virtual void addDevice(const cfg::DeviceConfigRecord& record, uint32_t line) = 0;
  virtual void updateDevice(tree::DeviceData* item, const cfg::DeviceConfigRecord& record) = 0;
  // A new group below the selected group (group 1 without one), last among its siblings.
  virtual tree::GroupData* addGroup(const char16_t* name) = 0;
  virtual void removeItem(tree::Data* item) = 0;
  virtual void clearSelection() = 0;
  // True while the group's depth is below 5.
  virtual bool canAddSubgroup(tree::Data* group) = 0;
};
