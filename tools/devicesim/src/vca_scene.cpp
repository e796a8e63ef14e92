/*
 * Computes the objects present in one frame of the loop: the moving bar, a visitor that comes and
 * goes with device time, and a marker that circles once per loop. A scene depends only on the
 * arguments, so equal arguments give equal scenes. placeObjects is a separate step on a finished
 * scene that turns box centres into geographic positions.
 */
#include "devicesim/vca_scene.h"

#include <algorithm>
#include <cmath>

#include "devicesim/colour_bars.h"

namespace devicesim {

namespace {

// Corners are inclusive, hence the -1: x = 10 and w = 5 end at 14. The first corner is repeated to
// close the outline.
VcaSceneObject rectangle(uint32_t id, uint8_t classCode, int32_t x, int32_t y, uint32_t w, uint32_t h) {
  const int32_t right = x + static_cast<int32_t>(w) - 1;
  const int32_t bottom = y + static_cast<int32_t>(h) - 1;
  return {id, classCode, x, y, w, h, {{x, y}, {right, y}, {right, bottom}, {x, bottom}, {x, y}}};
}

}  // namespace

bool VcaScene::visitorPresent(uint64_t deviceTimeMs) {
  return (deviceTimeMs / 1000) % SCENE_PERIOD < VISITOR_SECONDS;
}

VcaSceneFrame VcaScene::frame(uint16_t width, uint16_t height, uint32_t index, uint32_t count,
                              uint64_t deviceTimeMs) {
  VcaSceneFrame f{width, height, {}};
  // The bar as the test pattern draws it, above the colour bars.
  const uint32_t top = std::max<uint32_t>(colourBarsLayout(width, height).top, 1);
  const int32_t barX = static_cast<int32_t>(index * uint32_t{width} / (count ? count : 1));
  // Clipped at the right edge: at width 640 the bar is 65 wide, but frame 119 of 120 puts it at x
  // = 634, leaving 6.
  const uint32_t barWidth = std::min<uint32_t>(width / 10 + 1, width - static_cast<uint32_t>(barX));
  f.objects.push_back(rectangle(BAR_ID, 7, barX, 0, barWidth, top));
  if (visitorPresent(deviceTimeMs)) {
    const uint32_t w = std::max(width / 8, 2);
    const uint32_t h = std::max(top / 2, 2u);
    f.objects.push_back(rectangle(VISITOR_ID, VISITOR_CLASS, width / 16, static_cast<int32_t>(top / 4), w, h));
  }
  // An octagon on a circle through the loop.
  const double angle = 2 * 3.14159265358979 * index / (count ? count : 1);
  // At least 2, so that k is at least 1 and the eight corners stay distinct.
  const int32_t r = std::max(height / 12, 2);
  const int32_t cx = width / 2 + static_cast<int32_t>(std::lround(width / 5.0 * std::cos(angle)));
  const int32_t cy = height / 2 + static_cast<int32_t>(std::lround(height / 6.0 * std::sin(angle)));
  VcaSceneObject marker{MARKER_ID, 9, cx - r, cy - r, 2u * r + 1, 2u * r + 1, {}};
  const int32_t k = r / 2;
  marker.outline = {{cx - k, cy - r}, {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy + k},
                    {cx + k, cy + r}, {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy - k},
                    {cx - k, cy - r}};
  f.objects.push_back(std::move(marker));
  return f;
}

void VcaScene::placeObjects(VcaSceneFrame& frame, double latitude, double longitude) {
  constexpr double PI = 3.14159265358979323846;
  constexpr double METRES_PER_DEGREE = 111320.0;
  const double w = frame.width ? frame.width : 1, h = frame.height ? frame.height : 1;
  for (VcaSceneObject& o : frame.objects) {
    const double east = ((o.x + o.width / 2.0) / w - 0.5) * GROUND_METRES;
    // The picture's bottom edge lies at the camera's latitude, its top edge GROUND_METRES / 2
    // further north.
    const double north = (1.0 - (o.y + o.height / 2.0) / h) * GROUND_METRES / 2;
    const double lat = latitude + north / METRES_PER_DEGREE;
    // Degrees of longitude shrink with the cosine of the latitude: at 60 degrees the same metres
    // span twice as many.
    const double lon = longitude + east / (METRES_PER_DEGREE * std::cos(latitude * PI / 180.0));
    o.geo = true;
    // Radians, as the encoder's halfTurns takes them.
    o.latitude = lat * PI / 180.0;
    o.longitude = lon * PI / 180.0;
    o.altitude = 0;
  }
}

}  // namespace devicesim
