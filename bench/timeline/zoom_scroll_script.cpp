#include "zoom_scroll_script.h"

#include <algorithm>
#include <cmath>

namespace bench {

std::vector<std::unique_ptr<fakes::SyntheticPlaybackProvider>> makeSessions(uint64_t monthStart) {
  std::vector<std::unique_ptr<fakes::SyntheticPlaybackProvider>> sessions;
  for (uint32_t i = 0; i < kSessions; ++i) {
    sessions.push_back(std::make_unique<fakes::SyntheticPlaybackProvider>(i));
    sessions.back()->fillRecordings(monthStart, 30);
  }
  return sessions;
}

std::vector<TimeRange> zoomScrollScript(uint64_t monthStart) {
  const double month = 30.0 * kDay;
  const double middle = monthStart + month / 2;
  const double target = monthStart + 5.0 * kDay;
  const double minute = kMinute;
  std::vector<TimeRange> ranges;
  const auto add = [&](double centre, double span) {
    centre = std::clamp(centre, monthStart + span / 2, monthStart + month - span / 2);
    ranges.push_back({static_cast<uint64_t>(centre - span / 2), static_cast<uint64_t>(centre + span / 2)});
  };
  // In: 250 frames, the span shrinking geometrically while the centre moves to the target.
  for (uint32_t i = 0; i < 250; ++i) {
    const double u = i / 249.0;
    add(middle + (target - middle) * u, month * std::pow(minute / month, u));
  }
  // Pans at one to ten minutes, back and forth around the target.
  for (uint32_t i = 0; i < 100; ++i) {
    const double span = minute * (1.0 + 9.0 * (i / 99.0));
    add(target + std::sin(i * 0.125) * 30.0 * minute, span);
  }
  // Out: 250 frames back to the whole month, with a sideways pan of a fifth of the span every 25.
  for (uint32_t i = 0; i < 250; ++i) {
    const double u = i / 249.0;
    const double span = minute * 10.0 * std::pow(month / (minute * 10.0), u);
    const double pan = ((i / 25) % 2 ? 0.2 : -0.2) * span * std::sin((i % 25) * 3.14159 / 25.0);
    add(target + (middle - target) * u + pan, span);
  }
  return ranges;
}

}  // namespace bench
