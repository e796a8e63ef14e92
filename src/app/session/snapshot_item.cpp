/*
 * Copies and resets the record of one grabbed pane; the copy constructor relies on the assignment,
 * so a new field must be added there to be copied at all.
 */
#include "app/session/snapshot_item.h"

#include <cstring>

#include "ui/core/rendering/ui_bitmap.h"

namespace app {

SnapshotItem::SnapshotItem() { clearSources(); }

SnapshotItem::SnapshotItem(const SnapshotItem& other) { *this = other; }

SnapshotItem& SnapshotItem::operator=(const SnapshotItem& other) {
  // Without this check, clearing sourceIndices below would empty the list about to be read.
  if (this == &other) return *this;
  session = other.session;
  pane = other.pane;
  device = other.device;
  deviceName = other.deviceName;
  std::memcpy(fileName, other.fileName, sizeof(fileName));
  std::memcpy(filePath, other.filePath, sizeof(filePath));
  selected = other.selected;
  disabled = other.disabled;
  std::memcpy(exportSources, other.exportSources, sizeof(exportSources));
  sourceIndices.clear();
  for (size_t i = 0; i < other.sourceIndices.size(); ++i) sourceIndices.push_back(other.sourceIndices[i]);
  chosenSource = other.chosenSource;
  frameTime = other.frameTime;
  // Both items share one bitmap afterwards.
  thumbnail = other.thumbnail;
  return *this;
}

SnapshotItem::~SnapshotItem() = default;

void SnapshotItem::clearSources() {
  std::memset(exportSources, 0, sizeof(exportSources));
  // Zero is not the empty mark for the number, so it is set after the memset.
  for (DeviceExportAccount& source : exportSources) source.number = 0xFFFFFFFF;
}

}  // namespace app
