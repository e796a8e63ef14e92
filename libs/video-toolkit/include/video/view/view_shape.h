#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"

namespace video {

// One shape queued on a view instance for the control's flush pass. Colours are ARGB.
struct ViewShape {
  enum Type : uint32_t {
    Type_Polyline = 0,
    Type_Rectangle = 1,  // exactly two points: top-left and bottom-right
    Type_Polygon = 2,
  };

  uint32_t type;
  uint64_t pointCount;
  // Normalized source coordinates when handed to addShape; the queued copy points into the
  // instance's vertex store.
  UIPoint* points;
  uint32_t lineColour;
  uint32_t fillColour;  // alpha 0: no fill
  uint32_t markerStep;  // a marker square at every markerStep-th point; 0 for none
  float lineWidth;
};
static_assert(sizeof(ViewShape) == 40);

// A contiguous run of queued shapes, in queue order.
struct ViewShapeRange {
  ViewShape* begin;
  ViewShape* end;
};

}  // namespace video
