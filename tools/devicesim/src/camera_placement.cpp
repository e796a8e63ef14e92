#include "camera_placement.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "xcmplus/xcm_output_stream.h"

namespace devicesim {

namespace {

constexpr double TWO_POW_63 = 9223372036854775808.0;
constexpr double TWO_POW_32 = 4294967296.0;
constexpr double RING_METRES = 60.0;

// An angle of 0 .. 2 pi as the orientation reply's u32 fraction of a turn.
uint32_t turns(double radians) {
  double t = std::fmod(radians / (2.0 * std::numbers::pi), 1.0);
  if (t < 0.0) t += 1.0;
  return static_cast<uint32_t>(t * TWO_POW_32);
}

// An angle of -pi .. pi as the position reply's u64 fraction of pi (negative ones past pi).
uint64_t halfTurns(double radians) {
  if (radians < 0.0) radians += 2.0 * std::numbers::pi;
  return static_cast<uint64_t>(radians / std::numbers::pi * TWO_POW_63);
}

}  // namespace

CameraPlacement cameraPlacement(size_t index, uint32_t fisheyeCamera) {
  const size_t fisheye = fisheyeCamera ? fisheyeCamera - 1 : 2;
  CameraPlacement p{CameraMount::Directional, SITE_LATITUDE, SITE_LONGITUDE, 0.0};
  if (index == fisheye) {
    p.mount = CameraMount::CeilingFisheye;
  } else if (index == 1) {
    p.mount = CameraMount::NoPosition;
  } else if (index == 3) {
    p.mount = CameraMount::WallFisheye;
  }
  // On a ring around the place, one every 47 degrees, each looking outward.
  const double bearing = static_cast<double>(index) * 47.0 * std::numbers::pi / 180.0;
  const double metresPerDegree = 111320.0;
  p.latitude += RING_METRES * std::cos(bearing) / metresPerDegree;
  p.longitude += RING_METRES * std::sin(bearing) / (metresPerDegree * std::cos(SITE_LATITUDE * std::numbers::pi / 180.0));
  p.azimuth = std::fmod(static_cast<double>(index) * 47.0, 360.0);
  return p;
}

bool answerCameraPlacement(uint32_t command, const CameraPlacement& p, xcmplus::XcmOutputStream& s) {
  const bool fisheye = p.mount == CameraMount::CeilingFisheye || p.mount == CameraMount::WallFisheye;
  switch (command) {
    case 0x0bdf0c30:
      if (p.mount == CameraMount::NoPosition) {
        s.writeU16(4).writeU16(0);
      } else {
        s.writeU16(24).writeU16(2);
        s.writeU64(halfTurns(p.longitude * std::numbers::pi / 180.0));
        s.writeU64(halfTurns(p.latitude * std::numbers::pi / 180.0));
        s.writeU32(static_cast<uint32_t>(3.5 * 65536.0));
      }
      return true;
    case 0x0be50c30: {
      const double pan = p.azimuth * std::numbers::pi / 180.0;
      if (!fisheye) {
        s.writeU16(8).writeU16(1).writeU32(turns(pan));
      } else {
        // Pan, tilt, roll: a ceiling lens looks straight down, a wall lens ahead.
        const double tilt = p.mount == CameraMount::CeilingFisheye ? std::numbers::pi / 2.0 : 0.0;
        s.writeU16(16).writeU16(2).writeU32(turns(pan)).writeU32(turns(tilt)).writeU32(0);
      }
      return true;
    }
    case 0x0be60c30: {
      if (!fisheye) return false;
      // Half the horizontal view angle last: 90 degrees each side, a fisheye.
      const char* text = "1.2;90;";
      const uint16_t length = static_cast<uint16_t>(4 + std::strlen(text) + 1);
      s.writeU16(length).writeU16(1).writeString(text);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace devicesim
