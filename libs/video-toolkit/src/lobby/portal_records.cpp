/*
 * Resets portal group and device records, with DBL_MAX in the coordinates because zero would be a
 * valid position.
 */
#include <cfloat>
#include <cstring>

#include "video/lobby/portal_device.h"
#include "video/lobby/portal_group.h"

namespace lby {

void PortalGroup::init() {
  std::memset(this, 0, sizeof(*this));
  longitude = DBL_MAX;
  latitude = DBL_MAX;
}

void PortalDevice::init() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  longitude = DBL_MAX;
  latitude = DBL_MAX;
  // The memset above wipes these members too, so their own init() must come after it.
  relayAddress.init();
  peerRemoteAddress.init();
  peerLocalAddress.init();
  lobby = nullptr;
  peerExpiry = PORTAL_NO_TIME;
  reservedTime = PORTAL_NO_TIME;
}

}  // namespace lby
