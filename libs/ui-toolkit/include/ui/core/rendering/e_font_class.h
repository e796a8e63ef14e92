#pragma once

#include <cstdint>

// Font classes of the text context: 0 to 4 text, 5 to 10 the icon font (8 the common icon
// size), CustomStart to CustomEnd - 1 defined at run time.
enum EFontClass : uint32_t {
  CustomStart = 12,
  CustomEnd = 22,
};
