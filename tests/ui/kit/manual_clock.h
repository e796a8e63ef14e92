#pragma once

#include <cstdint>
#include <vector>

#include "foundation/utils/callback.h"

class UIAnimationManager;

namespace uitest {

// Time that only moves when a test says so. Each advance steps the animation manager by the
// frame time and then every ticker with (elapsed ms, ms since start), the way the main loop
// drives animations and the run loop. Main thread; owned by the test.
class ManualClock {
 public:
  using Ticker = utils::Callback<void(uint32_t elapsedMs, uint64_t timeMs)>;

  explicit ManualClock(UIAnimationManager* animations = nullptr);

  void advance(float seconds);
  // Advances count frames of seconds each.
  void advanceFrames(int count, float seconds);
  void addTicker(const Ticker& ticker) { tickers_.push_back(ticker); }

  double seconds() const { return seconds_; }
  uint64_t milliseconds() const { return static_cast<uint64_t>(seconds_ * 1000.0 + 0.5); }

 private:
  UIAnimationManager* animations_;
  double seconds_ = 0.0;
  std::vector<Ticker> tickers_;
};

}  // namespace uitest
