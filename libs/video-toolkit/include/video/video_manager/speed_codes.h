#pragma once

#include <cstdint>

namespace video {

// Speed codes of the playback bar's slider (position p in [-1, 1]): 100 is normal speed, 100 to
// 200 slow forward, codes from 1000000 fast forward, negative codes reverse.
int32_t speedSliderStep(float position);
int32_t encodeSpeedValue(float position);
float decodeSpeedValue(int32_t code);

}  // namespace video
