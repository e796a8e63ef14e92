#pragma once

#include <cstdint>

namespace map {

// The latitude where the Web-Mercator square ends; latitudes are held within it before they are
// projected, so that the poles stay on the map.
constexpr double MAX_MERCATOR_LATITUDE = 85.05112878;

// A point of the Web-Mercator square at a zoom: x east from longitude -180, y south from the
// square's top, both 0 to 1 at zoom 0 and scaled by 2^zoom above.
struct MercatorPoint {
  double x = 0.0;
  double y = 0.0;
  uint32_t zoom = 0;
};

// Degrees to the square; the latitude is held within +-MAX_MERCATOR_LATITUDE. Any thread.
MercatorPoint geoToMapPoint(double latitude, double longitude, uint32_t zoom = 0);
// The inverse, in degrees.
void mapPointToGeo(const MercatorPoint& point, double* latitude, double* longitude);

}  // namespace map
