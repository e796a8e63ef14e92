#pragma once

#include <cstdint>

namespace video {

// The analytics overlay's colours, ARGB.
constexpr uint32_t VCA_OBJECT_BLUE = 0xFF045D8Cu;
constexpr uint32_t VCA_OBJECT_FAINT = 0x66FFFFFFu;
constexpr uint32_t VCA_OBJECT_FLAGGED = 0xFFE20015u;
constexpr uint32_t VCA_ARROW_LINE = 0xAAFFFFFFu;
constexpr uint32_t VCA_ARROW_FILL = 0xFF045D8Cu;
constexpr uint32_t VCA_ARROW_FILL_SELECTED = 0xAA045D8Cu;

// An object's outline colour: red when its flag byte is set, else blue unless other objects are
// selected, which leaves it faint.
uint32_t vcaObjectColour(bool selected, bool selectionExists, uint8_t flag);

}  // namespace video
