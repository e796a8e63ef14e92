#include "devicesim/fisheye_pattern.h"

#include <cmath>

namespace devicesim {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double HALF_PI = PI / 2;
constexpr double SECTOR_ANGLE = 2 * PI / FISHEYE_SECTORS;
constexpr double RING_ANGLE = HALF_PI / FISHEYE_RINGS;
constexpr double GRID_ANGLE = PI / 12;  // 15 degrees
constexpr uint16_t TAG_MOUNTING = 130;
constexpr uint16_t TAG_LENS = 134;
constexpr uint16_t LENS_ANGLE_SCALE = 512;  // angle = value × scale / 2^24 radians

// 3x5 digits 1 to 8, one row of 3 bits per entry.
const uint8_t DIGITS[8][5] = {{2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
                              {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}};

// Per sector a (Cb, Cr) pair, and per ring a luma level.
const uint8_t SECTOR_CHROMA[FISHEYE_SECTORS][2] = {{90, 200}, {60, 150}, {100, 80}, {160, 60},
                                                   {200, 100}, {190, 170}, {140, 210}, {110, 128}};
const uint8_t RING_LUMA[FISHEYE_RINGS] = {170, 120, 80};

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

struct Direction {
  bool inside;
  double azimuth;  // [0, 2pi), clockwise on the picture from +x
  double angle;    // from the optical axis
};

Direction directionAt(double x, double y, int width, int height) {
  const double radius = FISHEYE_CIRCLE_RADIUS * height;
  const double dx = x - width * 0.5;
  const double dy = y - height * 0.5;
  const double r = std::sqrt(dx * dx + dy * dy) / radius;
  if (r >= 1) return {false, 0, 0};
  double azimuth = std::atan2(dy, dx);
  if (azimuth < 0) azimuth += 2 * PI;
  return {true, azimuth, r * HALF_PI};
}

// Whether the sector's number covers the direction: the glyph stands in the middle ring, its
// rows running outwards from the axis and its columns along the azimuth, so that a view looking
// at the sector from the centre of the room reads it upright.
bool inLabel(const Direction& d) {
  const uint32_t sector = fisheyeSectorAt(d.azimuth) - 1;
  const double centreAzimuth = (sector + 0.5) * SECTOR_ANGLE;
  const double centreAngle = 1.5 * RING_ANGLE;
  const double cell = RING_ANGLE / 7;  // a glyph row: 5 rows fill most of the ring
  const double across = (d.azimuth - centreAzimuth) * std::sin(d.angle) / cell;
  const double outwards = (d.angle - centreAngle) / cell;
  const int col = static_cast<int>(std::floor(across + 1.5));
  const int row = static_cast<int>(std::floor(2.5 - outwards));  // the top row is farthest out
  if (col < 0 || col > 2 || row < 0 || row > 4) return false;
  // Seen from below, the azimuth runs clockwise on the picture; a view looking outwards has
  // its right-hand side at the larger azimuth.
  return DIGITS[sector][row] >> (2 - col) & 1;
}

}  // namespace

uint32_t fisheyeSectorAt(double azimuth) {
  double a = std::fmod(azimuth, 2 * PI);
  if (a < 0) a += 2 * PI;
  const uint32_t sector = static_cast<uint32_t>(a / SECTOR_ANGLE);
  return (sector < FISHEYE_SECTORS ? sector : FISHEYE_SECTORS - 1) + 1;
}

uint32_t fisheyeRingAt(double angle) {
  const uint32_t ring = static_cast<uint32_t>(angle < 0 ? 0 : angle / RING_ANGLE);
  return ring < FISHEYE_RINGS ? ring : FISHEYE_RINGS - 1;
}

void drawFisheyePattern(const PicturePlanes& p, uint32_t index, uint32_t count) {
  const double barAzimuth = 2 * PI * index / (count ? count : 1);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Direction d = directionAt(x + 0.5, y + 0.5, p.width, p.height);
      uint8_t luma = 16;
      if (d.inside) {
        const uint32_t ring = fisheyeRingAt(d.angle);
        const double gridAzimuth = std::fmod(d.azimuth, GRID_ANGLE) * std::sin(d.angle);
        const double gridAngle = std::fmod(d.angle, GRID_ANGLE);
        const bool grid = gridAzimuth < 0.006 || gridAngle < 0.006;
        const bool bar = ring == FISHEYE_RINGS - 1 &&
                         std::fabs(std::remainder(d.azimuth - barAzimuth, 2 * PI)) < 0.05;
        luma = inLabel(d) ? 235 : grid ? 30 : bar ? 220 : RING_LUMA[ring];
      }
      p.data[0][y * p.stride[0] + x] = luma;
    }
  }
  for (int y = 0; y < p.height / 2; ++y) {
    for (int x = 0; x < p.width / 2; ++x) {
      const Direction d = directionAt(2 * x + 1, 2 * y + 1, p.width, p.height);
      const uint32_t sector = fisheyeSectorAt(d.azimuth) - 1;
      p.data[1][y * p.stride[1] + x] = d.inside ? SECTOR_CHROMA[sector][0] : 128;
      p.data[2][y * p.stride[2] + x] = d.inside ? SECTOR_CHROMA[sector][1] : 128;
    }
  }
}

std::vector<uint8_t> fisheyeMetadataItems(int width, int height) {
  std::vector<uint8_t> items;
  // The lens: radii in units of the picture diagonal, an equidistant lens out to 90 degrees.
  const double diagonal = std::sqrt(double(width) * width + double(height) * height) / height;
  put16(items, TAG_LENS);
  put16(items, 4 + 4 * FISHEYE_LENS_POINTS + 8);
  put16(items, FISHEYE_LENS_POINTS);
  put16(items, LENS_ANGLE_SCALE);
  for (uint32_t i = 1; i <= FISHEYE_LENS_POINTS; ++i) {
    const double angle = HALF_PI * i / FISHEYE_LENS_POINTS;
    const double radius = FISHEYE_CIRCLE_RADIUS * i / FISHEYE_LENS_POINTS / diagonal;
    put16(items, static_cast<uint32_t>(std::lround(std::ldexp(angle, 24) / LENS_ANGLE_SCALE)));
    put16(items, static_cast<uint32_t>(std::lround(radius * 65536)));
  }
  put32(items, 16384);  // centre x + 0.5 in units of 1/32768: the picture's centre
  put32(items, 16384);
  // Mounting: pan, tilt and roll in units of 2pi/65536, then three values of 1/65536 and two
  // reserved bytes.
  put16(items, TAG_MOUNTING);
  put16(items, 20);
  put16(items, 0);
  put16(items, 16384);  // 90 degrees
  put16(items, 0);
  for (int i = 0; i < 3; ++i) put32(items, 0);
  put16(items, 0);  // the item's last two bytes are not read
  return items;
}

}  // namespace devicesim
