#pragma once

#include <cstddef>
#include <cstdint>

namespace xcmplus {
class XcmOutputStream;
}

namespace devicesim {

// Where a camera of a placed site stands: cameras around one place with their headings, camera 2
// without a position, the fisheye camera (camera 3 unless the options name another) on the
// ceiling with its full orientation and camera 4 a fisheye on a wall.
enum class CameraMount { Directional, NoPosition, CeilingFisheye, WallFisheye };

struct CameraPlacement {
  CameraMount mount;
  double latitude;   // degrees
  double longitude;  // degrees
  double azimuth;    // degrees, clockwise from north
};

// The site's place.
constexpr double SITE_LATITUDE = 52.5200;
constexpr double SITE_LONGITUDE = 13.4050;

// index is 0-based; fisheyeCamera the options' 1-based fisheye camera (0: camera 3).
CameraPlacement cameraPlacement(size_t index, uint32_t fisheyeCamera);
// The position (0x0bdf0c30), orientation (0x0be50c30) and lens (0x0be60c30) replies of a placed
// camera; false for other commands.
bool answerCameraPlacement(uint32_t command, const CameraPlacement& placement, xcmplus::XcmOutputStream& s);

}  // namespace devicesim
