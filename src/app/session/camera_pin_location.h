#pragma once

#include <cfloat>
#include <cstdint>

#include "foundation/utils/uuid.h"

namespace app {

constexpr uint64_t CAMERALAYER_MAX_NUM_CAMERA_PINS = 512;
constexpr uint64_t CAMERALAYER_MAX_LAYERS = 11;
// An index that names no pin.
constexpr uint64_t kNoPin = UINT64_MAX;

// Pin shapes, which are also the pin atlas cells; the grey variant of each is the next cell.
enum CameraPinShape : uint32_t {
  CPS_Directional = 0,  // 50-degree wedge
  CPS_HalfView = 2,     // 180 degrees
  CPS_FullView = 4,     // 360 degrees
};

// Where one camera's pin stands: normalized Web-Mercator map coordinates (DBL_MAX while
// unknown) and the heading in radians, clockwise on screen from east (the camera's azimuth
// negated).
struct CameraPinLocation {
  sys::UUID id{};
  double mapY = DBL_MAX;
  double mapX = DBL_MAX;
  float heading = 0.0f;
  uint32_t shape = CPS_Directional;
};

}  // namespace app
