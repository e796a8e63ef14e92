#pragma once

#include <cstdint>

namespace devicesim {

// A replay speed code as a rate in hundredths of normal speed (100 normal, negative reverse):
// codes from 1000000 are offset-coded (1000000 + x plays at x / 100), codes from 100000 count
// whole times normal speed above 100000, smaller codes (the slider's steps, 100 normal) are the
// rate itself. The sign is kept.
int32_t replayRateOf(int32_t code);

}  // namespace devicesim
