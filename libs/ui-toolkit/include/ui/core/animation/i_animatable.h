#pragma once

#include <cstdint>

#include "ui/core/animation/ui_easing.h"

// A value that the animation manager moves. Main thread only.
class IAnimatable {
 public:
  virtual ~IAnimatable() = default;
  // Moves the current value to the eased progress.
  virtual void apply(float progress, float eased, UIEasing::EEasingStatus status) = 0;
  // The value leaves its animation early; result is the holding track's state.
  virtual void finish(uint32_t result) = 0;
  // The animation lets go of the value.
  virtual void cancel(uint32_t result) = 0;
};
