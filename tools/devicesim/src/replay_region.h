#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devicesim {

// A region of the replay picture in units of 1/32768: centre and size.
struct ReplayRegion {
  uint32_t centreX;
  uint32_t centreY;
  uint32_t width;
  uint32_t height;
};

// The region a "/replay.jpg" query asks for with "hPos", "vPos", "hSize" and "vSize"; false
// when it names none (or an empty one).
bool replayRegionOf(const std::string& query, ReplayRegion* out);

// The recording's picture at a moment, cropped to the region and scaled to the given height
// (at least 16 pixels each way), as a baseline JPEG.
std::vector<uint8_t> replaySnapshotRegion(uint32_t seconds, uint32_t milliseconds, uint32_t height,
                                          const ReplayRegion& region);

}  // namespace devicesim
