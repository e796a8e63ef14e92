#pragma once

// What an animations block may do with the animation it prepares. Main thread only; owned by
// the animation manager.
class UIAnimationController {
 public:
  virtual ~UIAnimationController() = default;
  // Values assigned after this start at fraction f of the duration (option 8).
  virtual void setBeginFraction(float f) = 0;
  // Values assigned after this run for fraction f of the duration (option 8).
  virtual void setEndFraction(float f) = 0;
  // While paused (counted), assignments in the block take effect at once.
  virtual void setPaused(bool paused) = 0;
};
