#pragma once

#include <cstdint>
#include <vector>

#include "devicesim/vca_metadata_encoder.h"

namespace devicesim {

// The objects that the simulated analytics sees in the test pattern: the moving bar (class 7), a
// visitor (class 2, a person) that stands in the picture during the first VISITOR_SECONDS of
// every SCENE_PERIOD seconds of device time, and a marker (unknown class) that circles. Frame
// index and count are those of the video loop, so that the boxes line up with the picture.
struct VcaScene {
  static constexpr uint32_t SCENE_PERIOD = 10;
  static constexpr uint32_t VISITOR_SECONDS = 4;
  static constexpr uint32_t BAR_ID = 1;
  static constexpr uint32_t VISITOR_ID = 2;
  static constexpr uint32_t MARKER_ID = 3;
  static constexpr uint8_t VISITOR_CLASS = 2;

  static VcaSceneFrame frame(uint16_t width, uint16_t height, uint32_t index, uint32_t count,
                             uint64_t deviceTimeMs);
  static bool visitorPresent(uint64_t deviceTimeMs);
  // Gives every object a geographic position near the camera's own (degrees): the picture spans
  // GROUND_METRES across and half that deep in front of the camera, so objects move on a map.
  static constexpr double GROUND_METRES = 30.0;
  static void placeObjects(VcaSceneFrame& frame, double latitude, double longitude);
};

}  // namespace devicesim
