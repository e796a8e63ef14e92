/*
 * Derives a map position for a site from its devices: each listed device is looked up, its
 * position converted to degrees, and the bounding box grown around it. The result is the middle of
 * that box, not the average of the points.
 */
#include "app/session/site_map_center.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"

namespace app {

namespace {

constexpr uint32_t GEOGRAPHIC = 2;
constexpr double NONE = DBL_MAX;

}  // namespace

bool siteMapCenter(lby::Lobby& lobby, const video::DeviceManager& devices, double* latitude,
                   double* longitude) {
  const lby::LobbyInfo& info = lobby.getInfo();
  if (info.hasValidLocation()) return false;
  float minLatitude = FLT_MAX, maxLatitude = FLT_MIN, minLongitude = FLT_MAX, maxLongitude = FLT_MIN;
  // NONE marks that no device has been accepted yet; it lies outside the range of degrees, so no
  // real position can be mistaken for it.
  double lastLatitude = NONE, lastLongitude = NONE;
  // The record's count and the list's own may differ on a damaged site: the smaller one is read.
  const int count = std::min(info.deviceCount, lobby.getDeviceCount());
  for (int i = 0; i < count; ++i) {
    const video::Device* device = devices.findDevice(lobby.getDevice(i).deviceId);
    if (!device) continue;
    video::DeviceDetails details;
    if (!device->getGatheredDetails(details) || details.positionKind != GEOGRAPHIC) continue;
    // The details hold radians, so a latitude of pi / 4 becomes 45 degrees.
    const double degreesLatitude = details.position.geographic.latitude * 180.0 / std::numbers::pi;
    const double degreesLongitude = details.position.geographic.longitude * 180.0 / std::numbers::pi;
    // A position that no map shows (the camera has no pin for it) places no site; NaN fails too.
    if (!(std::fabs(degreesLatitude) <= 90.0) || !(std::fabs(degreesLongitude) <= 180.0)) continue;
    const float pointLatitude = static_cast<float>(degreesLatitude);
    const float pointLongitude = static_cast<float>(degreesLongitude);
    // The first accepted point replaces all four starting limits, so none of them enters the
    // result.
    if (lastLatitude == NONE) {
      minLatitude = maxLatitude = pointLatitude;
      minLongitude = maxLongitude = pointLongitude;
    } else {
      minLatitude = std::min(minLatitude, pointLatitude);
      maxLatitude = std::max(maxLatitude, pointLatitude);
      minLongitude = std::min(minLongitude, pointLongitude);
      maxLongitude = std::max(maxLongitude, pointLongitude);
    }
    lastLatitude = pointLatitude;
    lastLongitude = pointLongitude;
  }
  // Latitudes 10, 20 and 60 give (10 + 60) * 0.5 = 40, though their mean is 30; a single device
  // gives its own position.
  if (lastLatitude == NONE || lastLongitude == NONE) return false;
  *latitude = (minLatitude + maxLatitude) * 0.5f;
  *longitude = (minLongitude + maxLongitude) * 0.5f;
  return true;
}

}  // namespace app
