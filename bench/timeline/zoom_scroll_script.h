#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fakes/synthetic_playback_provider.h"

namespace bench {

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kDay = 24 * 60 * kMinute;
constexpr uint32_t kSessions = 16;
constexpr uint32_t kScriptFrames = 600;
constexpr float kWidth = 1920.0f;
constexpr float kHeight = 120.0f;

struct TimeRange {
  uint64_t start;
  uint64_t end;
};

// Sixteen sessions over 30 days from monthStart: touching one-minute slices with a 10-minute gap
// every 6 hours, and a 20-second event every 5 minutes.
std::vector<std::unique_ptr<fakes::SyntheticPlaybackProvider>> makeSessions(uint64_t monthStart);

// The 600 visible ranges, one a frame: from the whole month down to one minute 25 days before its
// end, panning there, and out again to the whole month with sideways pans on the way.
std::vector<TimeRange> zoomScrollScript(uint64_t monthStart);

}  // namespace bench
