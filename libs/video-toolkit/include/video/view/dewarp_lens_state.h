#pragma once

#include <cstdint>

#include "foundation/graphics/dewarp/dewarp_geometry.h"

namespace video {

// The lens model every dewarp sub-view of a view reads.
struct DewarpLensState {
  int32_t mountType;  // DM_Wall, DM_Ceiling or DM_Floor, never DM_Automatic
  dewarp::LensCalibration calibration;
  dewarp::DewarpLensDistortionLookUp forwardTable;  // angle to image radius
  dewarp::DewarpLensDistortionLookUp inverseTable;  // image radius to angle
};

}  // namespace video
