#pragma once

#include <cstdint>
#include <vector>

namespace devicesim {

// The recording's picture at a moment as a baseline JPEG of the given height (16:9, at least
// 16 x 16 and at most 1080 high): the test pattern of that frame at 25 frames a second, whose
// burnt-in clock shows the moment's minutes, seconds and frame.
std::vector<uint8_t> replaySnapshot(uint32_t seconds, uint32_t milliseconds, uint32_t height);
// Frame `index` of the test pattern's loop of `count` frames as such a JPEG.
std::vector<uint8_t> testPatternJpeg(uint32_t index, uint32_t count, uint32_t height);

}  // namespace devicesim
