/*
 * Narrows a requested time span to what the recording holds and turns replay positions into a
 * percentage of it.
 */
#include "video/export/export_span.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"

namespace video {

namespace {

constexpr uint32_t END_MARGIN = 2;  // seconds before the recording's end

}  // namespace

ExportSpan::ExportSpan(uint32_t start, uint32_t end, uint32_t position)
    : effectiveStart_(start), effectiveEnd_(end), position_(position) {}

void ExportSpan::applyRecording(uint32_t recordingStart, uint32_t recordingEnd) {
  effectiveStart_ = std::max(effectiveStart_, recordingStart);
  // The check keeps the unsigned subtraction from wrapping: a recording end of 1 gives 0, not a
  // huge number.
  effectiveEnd_ = std::min(effectiveEnd_, recordingEnd > END_MARGIN ? recordingEnd - END_MARGIN : 0);
  position_ = std::max(position_, recordingStart);
}

bool ExportSpan::onPosition(uint32_t position, uint32_t& percent) {
  position_ = position;
  if (position >= effectiveEnd_) return false;
  // A position before the start counts as no progress. From 100 to 300, position 150 gives 50 *
  // 100 / 200 = 25 percent.
  const uint64_t done = std::max(position, effectiveStart_) - effectiveStart_;
  const uint64_t length = effectiveEnd_ - effectiveStart_;  // above done: position < effective end
  const uint64_t progressInPct = length == 0 ? 0 : done * 100 / length;
  FATAL_ASSERT_MSG(progressInPct <= 100, "progressInPct >= 0 && progressInPct <= 100");
  percent = static_cast<uint32_t>(progressInPct);
  return true;
}

}  // namespace video
