/*
 * Answers type questions from gathered details; until those are available, the type is 0 and no
 * mismatch is reported.
 */
#include "video/device/device.h"

#include "video/device_details.h"

namespace video {

uint32_t Device::getType() const {
  DeviceDetails details;
  return getGatheredDetails(details) ? details.deviceType : 0;
}

bool Device::hasTypeMismatch() const {
  const uint32_t expected = getExpectedType();
  DeviceDetails details;
  return expected != 0 && getGatheredDetails(details) && details.deviceType != expected;
}

}  // namespace video
