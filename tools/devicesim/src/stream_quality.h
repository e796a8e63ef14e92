#pragma once

#include <cstdint>

namespace devicesim {

// The quality of a video session's stream as its commands set it: a query opens the exchange,
// then a threshold side (1 below, 3 from level 200 on), a level (10 to 2000), a grade (1 to 4)
// and a commit that applies what came before it. Values out of range are refused. Plain data,
// kept and guarded by the session's owner.
struct StreamQuality {
  static constexpr uint32_t CMD_QUERY = 0x0b4e0831;
  static constexpr uint32_t CMD_THRESHOLD = 0x06080831;
  static constexpr uint32_t CMD_LEVEL = 0x06120831;
  static constexpr uint32_t CMD_GRADE = 0x06060831;
  static constexpr uint32_t CMD_COMMIT = 0x06000831;

  static bool handles(uint32_t command);
  // The error code of the reply: 0, or ERROR_REFUSED for a value out of range.
  uint32_t apply(uint32_t command, uint32_t value);

  uint32_t pendingThreshold = 0, pendingLevel = 0, pendingGrade = 0;
  // As the last commit applied them; 0 before the first.
  uint32_t threshold = 0, level = 0, grade = 0;
  uint32_t commits = 0;
};

}  // namespace devicesim
