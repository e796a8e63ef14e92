#pragma once

#include <cstdint>
#include <vector>

#include "foundation/utils/uuid.h"

struct TreeDeviceState;

// The stored device states of a site found by UUID while its tree is built: an open-addressed
// table of places in the list, the first state of a UUID winning. The list must not change while
// the index is in use.
class DeviceStateIndex {
 public:
  void build(const std::vector<TreeDeviceState>& states);
  void clear();
  // The first state with the id, or null.
  const TreeDeviceState* find(const sys::UUID& id) const;

 private:
  const std::vector<TreeDeviceState>* states_ = nullptr;
  std::vector<uint32_t> slots_;  // place + 1; 0 is free
};
