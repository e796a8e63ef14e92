#pragma once

#include "ui/core/any_data.h"

namespace tree {
class Data;
}

// The payload of a row dragged out of the device tree; the item outlives the drag.
class DeviceDataDragWrapper : public AnyData {
 public:
  explicit DeviceDataDragWrapper(tree::Data* item) : item(item) {}

  tree::Data* item;
};
