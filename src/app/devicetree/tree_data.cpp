/*
 * Casts an event's source to the type its sourceKind names, giving null for the other kind.
 */
#include "app/devicetree/tree_data.h"

#include "app/devicetree/device_data.h"
#include "app/devicetree/group_data.h"

namespace tree {

DeviceData* ChangeEvent::device() const { return sourceKind == 0 ? static_cast<DeviceData*>(source) : nullptr; }

GroupData* ChangeEvent::group() const { return sourceKind == 1 ? static_cast<GroupData*>(source) : nullptr; }

}  // namespace tree
