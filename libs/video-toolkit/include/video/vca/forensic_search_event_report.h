#pragma once

#include <cstdint>

namespace video {

// One interval in which a forensic search found what it looked for.
struct ForensicSearchResult {
  uint64_t start;     // 90 kHz ticks
  uint64_t end;
  uint32_t value;
  uint8_t data[4];
  uint8_t kind;       // 1..15
  uint8_t classId;
};

// What a forensic search reports to the main thread.
struct ForensicSearchEventReport {
  static constexpr uint32_t TYPE_RESULTS = 0;
  static constexpr uint32_t TYPE_ACCEPTED = 1;
  static constexpr uint32_t TYPE_LAST_RESULTS = 2;
  static constexpr uint32_t TYPE_PROGRESS = 4;
  static constexpr uint32_t TYPE_FAILURE = 6;
  static constexpr uint32_t ID_ASSIGNED = 1;   // type bits
  static constexpr uint32_t ENDED = 2;

  uint32_t searchId;
  uint32_t resultCount;
  ForensicSearchResult* results;   // resultCount records or null; freed after delivery
  uint32_t type;
  uint32_t deviceTime;             // seconds
  float progress;                  // 0..1, filled on the main thread
  int32_t zoneOffset;              // seconds
  uint32_t code;                   // progress code (type 4) or failure code (type 6)
};

// Called on the main thread; copies what it keeps of the report.
using ForensicSearchCallback = void (*)(void* context, const ForensicSearchEventReport& report);

}  // namespace video
