#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/utils/uuid.h"

struct TreeDeviceState;

// The stored device states of a site found by UUID while its tree is built. The tree stores them
// in the order of the site's devices, so the state after the last one found there is tried first;
// only when that fails is an open-addressed table of places made (the first state of a UUID
// winning). Each UUID is looked up at most once per build, as the device manager makes one device
// of a UUID: every state before the next one was then taken by another UUID, and a match there is
// the first of its UUID. The list must not change while the index is in use.
class DeviceStateIndex {
 public:
  void start(const std::vector<TreeDeviceState>& states);
  void clear();
  // The first state with the id, or null.
  const TreeDeviceState* find(const sys::UUID& id);
  // Warms the state that find will try first ahead lookups from now.
  void prefetchNext(size_t ahead) const;

 private:
  void makeTable();

  const TreeDeviceState* states_ = nullptr;  // the list's, while in use
  size_t count_ = 0;
  size_t next_ = 0;  // the place tried first
  std::vector<uint32_t> slots_;  // place + 1; 0 is free; empty until a lookup misses the order
};
