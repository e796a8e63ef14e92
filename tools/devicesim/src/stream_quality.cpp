/*
 * Collects stream settings in pending fields and applies them together on commit. Zero marks a
 * pending field as unset, which works because every accepted setting is nonzero.
 */
#include "stream_quality.h"

#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

constexpr uint32_t LEVEL_LOW = 10;
constexpr uint32_t LEVEL_HIGH = 2000;

}  // namespace

bool StreamQuality::handles(uint32_t command) {
  return command == CMD_QUERY || command == CMD_THRESHOLD || command == CMD_LEVEL || command == CMD_GRADE ||
         command == CMD_COMMIT;
}

uint32_t StreamQuality::apply(uint32_t command, uint32_t value) {
  constexpr uint32_t REFUSED = xcmplus::protocol::ERROR_REFUSED;
  switch (command) {
    case CMD_QUERY:
      return value == 1 ? 0 : REFUSED;
    case CMD_THRESHOLD:
      // A refusal returns before the assignment, so an earlier pending value survives it.
      if (value != 1 && value != 3) return REFUSED;
      pendingThreshold = value;
      return 0;
    case CMD_LEVEL:
      if (value < LEVEL_LOW || value > LEVEL_HIGH) return REFUSED;
      pendingLevel = value;
      return 0;
    case CMD_GRADE:
      if (value < 1 || value > 4) return REFUSED;
      pendingGrade = value;
      return 0;
    case CMD_COMMIT:
      // With only level 200 pending, threshold and grade keep their earlier values; a commit with
      // nothing pending still counts.
      if (pendingThreshold) threshold = pendingThreshold;
      if (pendingLevel) level = pendingLevel;
      if (pendingGrade) grade = pendingGrade;
      pendingThreshold = pendingLevel = pendingGrade = 0;
      ++commits;
      return 0;
    default:
      return REFUSED;
  }
}

}  // namespace devicesim
