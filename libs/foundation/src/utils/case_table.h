#pragma once

#include <cstdint>

namespace utils::detail {

// count code points start, start + step, ... map to themselves + delta.
struct CaseRun {
  uint32_t start;
  uint16_t count;
  uint8_t step;
  int32_t delta;
};

// A code point whose lower-case form is more than one code point.
struct CaseMulti {
  uint32_t codePoint;
  uint32_t count;
  uint32_t lower[3];
};

extern const CaseRun CASE_RUNS[];      // sorted by start
extern const uint32_t CASE_RUN_COUNT;
extern const CaseMulti CASE_MULTIS[];  // sorted by code point
extern const uint32_t CASE_MULTI_COUNT;

}  // namespace utils::detail
