#pragma once

#include <cstdint>

namespace sys {

// One localised pattern and the fields it shows.
struct DatePatternRow {
  uint32_t fields;
  const char16_t* pattern;
};

constexpr uint32_t MAX_DATE_PATTERNS = 38;

// The patterns of a date locale (0 de-DE, 1 en-GB, 2 en-US) and their count.
const DatePatternRow* datePatternTable(uint32_t dateLocale, uint32_t* count);

}  // namespace sys
