#include "video/device/device.h"

#include "video/device_details.h"

namespace video {

uint32_t Device::getType() const {
  DeviceDetails details;
  return getGatheredDetails(details) ? details.deviceType : 0;
}

bool Device::hasTypeMismatch() const {
  DeviceDetails details;
  return getGatheredDetails(details) && details.deviceType != getExpectedType();
}

}  // namespace video
