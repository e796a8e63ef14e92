/*
 * Keeps at most one status entry per device, found by a linear search on the device pointer. Each
 * entry holds its own copy of the text, so a later change of the device's status shows only after
 * set or update.
 */
#include "app/devicetree/status_entries.h"

#include "app/devicetree/device_data.h"
#include "foundation/platform/fatal_assert.h"

namespace tree {

namespace {

const char16_t* statusText(const DeviceData* devData) {
  FATAL_ASSERT_MSG(devData->status_.text_ != nullptr, "devData->status_.text_ != NULL");
  return devData->status_.text_;
}

}  // namespace

// The result matches the codes of ChangeEvent: 1 for a new problem, 2 for one already listed.
uint32_t StatusEntries::set(DeviceData* device) {
  for (StatusEntry& entry : entries_) {
    if (entry.device == device) {
      entry.text = statusText(device);
      entry.severity = device->status_.severity;
      return 2;
    }
  }
  entries_.push_back(StatusEntry{device->status_.severity, device, statusText(device)});
  return 1;
}

void StatusEntries::update(DeviceData* device) {
  for (StatusEntry& entry : entries_) {
    if (entry.device == device) {
      entry.text = statusText(device);
      entry.severity = device->status_.severity;
    }
  }
}

bool StatusEntries::erase(const DeviceData* device) {
  return std::erase_if(entries_, [device](const StatusEntry& entry) { return entry.device == device; }) > 0;
}

// The pointer goes into the vector, so a later set or erase can invalidate it.
const StatusEntry* StatusEntries::find(const DeviceData* device) const {
  for (const StatusEntry& entry : entries_) {
    if (entry.device == device) return &entry;
  }
  return nullptr;
}

}  // namespace tree
