#pragma once

#include <cstdint>
#include <string>

#include "ui/treeitem.h"

namespace tree {

// Kinds of tree items (Data::dataType).
enum DataType : uint32_t {
  CT_Category = 1,
  CT_Device = 2,
  CT_Group = 3,
  CT_Favorite = 4,
  CT_Info = 5,
};

class Data;
class DeviceData;
class GroupData;

// What the items tell their owner: a row to redraw (and, for a group, its name and parent to write
// back into the site).
class IDataHost {
 public:
  virtual ~IDataHost() = default;
  virtual void dataChanged(Data* item) = 0;
};

// A change relayed up the observer chain. sourceKind 0: a device (codes 0 re-evaluated, nothing
// changed; 1 a new problem; 2 a listed problem changed; 3 a problem cleared; 4 a device added
// below; 5 a device removed from below); sourceKind 1: a group (0 attached below, 1 detached).
struct ChangeEvent {
  uint32_t sourceKind;
  Data* source;
  uint32_t code;

  DeviceData* device() const;
  GroupData* group() const;
};

// An observer of a group: its context and what it is told.
struct Observer {
  void* context;
  void (*callback)(const ChangeEvent& event, void* context);
};

// An observer of a device (the groups that hold it).
struct DeviceObserver {
  void* context;
  void (*callback)(DeviceData* device, void* context);
};

// A device below a group or category that currently reports a problem. Never outlives the
// device's place below that group or category.
struct StatusEntry {
  uint32_t severity;  // above 0
  DeviceData* device;
  std::u16string text;
};

// One row of the device tree. The model creates every item, numbers it by its place in the item
// list and destroys it; the row's tree node carries the key {0, index}.
class Data {
 public:
  explicit Data(uint32_t type) : dataType(type) {}
  virtual ~Data() = default;
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  TreeKey key() const { return TreeKey{0, index}; }

  const uint32_t dataType;
  uint64_t index = ~uint64_t{0};  // unset until the model assigns it
};

}  // namespace tree
