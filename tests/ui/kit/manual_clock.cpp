/*
 * Moves time by hand, animations first and tickers second.
 */
#include "kit/manual_clock.h"

#include "ui/core/animation/ui_animation_manager.h"

namespace uitest {

ManualClock::ManualClock(UIAnimationManager* animations)
    : animations_(animations ? animations : UIAnimation::manager()) {}

void ManualClock::advance(float seconds) {
  const uint64_t before = milliseconds();
  seconds_ += seconds;
  animations_->advance(seconds);
  // Elapsed is the difference of rounded totals, so rounding doesn't add up: three steps of 0.0166
  // s give 17, 16 and 17 ms.
  const uint64_t now = milliseconds();
  for (const Ticker& ticker : tickers_) ticker(static_cast<uint32_t>(now - before), now);
}

void ManualClock::advanceFrames(int count, float seconds) {
  for (int i = 0; i < count; ++i) advance(seconds);
}

}  // namespace uitest
