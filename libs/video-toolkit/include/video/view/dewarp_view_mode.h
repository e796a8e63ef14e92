#pragma once

#include <cstdint>

namespace video {

// The preset layouts, by the number the image-settings menu and the video view store.
enum DewarpViewMode : uint32_t {
  DVM_Original = 0,
  DVM_Sector1x1 = 1,
  DVM_Sectors2x2 = 2,
  DVM_Panorama = 3,
  DVM_DoublePanorama = 4,
  DVM_Corridor = 5,
  DVM_Combination = 6,
  DVM_Calibration = 7,  // not offered in the menu
};

// The menu text id of a preset; 0 for DVM_Calibration and values outside the enumeration.
uint32_t dewarpViewModeTextId(uint32_t mode);

}  // namespace video
