#pragma once

#include <cstdint>

#include "video/session/video_session_listener.h"

namespace video {

constexpr uint32_t MAX_REGIONS_OF_INTEREST = 64;

// Four picture fractions (0 to 1) in the order the caller gives them.
struct RegionOfInterest {
  float values[4];
};

inline constexpr RegionOfInterest DEFAULT_REGION_OF_INTEREST = {{0, 0, -1, -1}};

// Tells the camera which part of its picture the session wants, per region. Main thread.
class IRegionOfInterestController : public IVideoSessionListener {
 public:
  virtual RegionOfInterest getRegion(uint32_t index) const = 0;
  // reset clears an earlier refusal of the region.
  virtual bool setRegion(uint32_t index, const RegionOfInterest& region, bool reset) = 0;
};

}  // namespace video
