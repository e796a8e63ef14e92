/*
 * Converts between degrees and Web Mercator tile coordinates, where the world is 2^zoom units wide
 * and y grows southwards. Latitude 0, longitude 0 at zoom 3 gives x = 4 and y = 4.
 */
#include "foundation/map/web_mercator.h"

#include <algorithm>
#include <cmath>

namespace map {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;

double scaleOf(uint32_t zoom) { return zoom > 0 ? std::pow(2.0, static_cast<double>(zoom)) : 1.0; }

}  // namespace

MercatorPoint geoToMapPoint(double latitude, double longitude, uint32_t zoom) {
  // The clamp keeps the logarithm finite near the poles; longitude is not limited.
  const double phi = std::clamp(latitude, -MAX_MERCATOR_LATITUDE, MAX_MERCATOR_LATITUDE) * PI / 180.0;
  const double n = scaleOf(zoom);
  MercatorPoint p;
  p.x = (longitude + 180.0) / 360.0 * n;
  p.y = (1.0 - std::log(1.0 / std::cos(phi) + std::tan(phi)) / PI) * 0.5 * n;
  p.zoom = zoom;
  return p;
}

void mapPointToGeo(const MercatorPoint& point, double* latitude, double* longitude) {
  const double n = scaleOf(point.zoom);
  *longitude = point.x / n * 360.0 - 180.0;
  // The arctangent of sinh(t) below undoes the logarithm in geoToMapPoint.
  const double t = PI - point.y * TWO_PI / n;
  *latitude = std::atan((std::exp(t) - std::exp(-t)) * 0.5) * DEGREES_PER_RADIAN;
}

}  // namespace map
