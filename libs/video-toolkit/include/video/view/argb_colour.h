#pragma once

#include <cstdint>

#include "ui/core/ui_color.h"

namespace video {

// An overlay colour, ARGB with alpha in the top byte, as a UIColor (each byte / 255).
inline UIColor argbToColor(uint32_t argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
          static_cast<float>(argb >> 24) / 255.0f};
}

}  // namespace video
