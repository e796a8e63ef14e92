#pragma once

#include <cstdint>

namespace video {

// What kind of view instance to make and where it sits on the control's grid; copied into the
// instance.
struct ViewInstanceDescription {
  enum Kind : uint64_t {
    Kind_RegionOfInterest = 2,
    Kind_VirtualPtz = 4,
    Kind_Panorama = 8,
    Kind_Original = 16,
  };

  uint64_t kind;
  uint8_t column;
  uint8_t row;
  uint8_t columnSpan;
  uint8_t rowSpan;
  uint8_t reserved[4];  // 0; not read
};
static_assert(sizeof(ViewInstanceDescription) == 16);

}  // namespace video
