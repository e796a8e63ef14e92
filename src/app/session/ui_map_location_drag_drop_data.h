#pragma once

#include "ui/core/any_data.h"
#include "ui/map/map_view_geometry.h"

namespace app {

// The payload of a map dragged onto the wall: the area it showed, in normalized map coordinates.
class UIMapLocationDragDropData : public AnyData {
 public:
  UIMapViewRectF64 rect{0.0, 0.0, 1.0, 1.0};
};

}  // namespace app
