#pragma once

#include <cstdint>
#include <vector>

#include "app/devicetree/tree_data.h"

namespace tree {

// The problem devices listed by a group or category, in order of first report.
class StatusEntries {
 public:
  // Adds or updates the device's entry from its status; the code that tells which (1 or 2).
  uint32_t set(DeviceData* device);
  // Updates the device's entry when it has one.
  void update(DeviceData* device);
  // True when the device had an entry.
  bool erase(const DeviceData* device);
  const StatusEntry* find(const DeviceData* device) const;
  size_t size() const { return entries_.size(); }
  const StatusEntry& operator[](size_t index) const { return entries_[index]; }
  const std::vector<StatusEntry>& all() const { return entries_; }

 private:
  std::vector<StatusEntry> entries_;
};

}  // namespace tree
