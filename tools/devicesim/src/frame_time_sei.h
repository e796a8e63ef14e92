#pragma once

#include <cstdint>
#include <vector>

namespace devicesim {

// An H.264 SEI NAL unit (user data unregistered, the device family's metadata UUID) that carries
// the picture's wall-clock time as a metadata time item: NTP seconds and fraction, zone 0, then
// the picture's other metadata items as given (the reader keeps one such message per picture).
std::vector<uint8_t> frameTimeSei(double epochMs, const std::vector<uint8_t>& otherItems = {});

}  // namespace devicesim
