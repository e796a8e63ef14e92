#pragma once

#include <cstdint>

#include "foundation/utils/callback.h"
#include "ui/core/animation/ui_easing.h"

class UIAnimationController;
class UIAnimationManager;

// What a completion receives.
enum UIAnimationResult : uint32_t {
  EAS_Finished = 0,
  EAS_Replaced = 1,   // every value was taken over by a newer animation
  EAS_Cancelled = 2,
  EAS_Aborted = 3,    // the animation did not run, or was abandoned
};

using UIAnimationBlock = utils::Callback<void(UIAnimationController*)>;
using UIAnimationCompletion = utils::Callback<void(uint32_t result, UIAnimationController*)>;

// Entry points of the animation manager. Main thread only.
struct UIAnimation {
  static constexpr uint32_t MAX_NUMBER_TRACKS = 64;

  // Option bits of animate.
  static constexpr uint32_t AO_Retarget = 0x2;     // outside assignments retarget the running value
  static constexpr uint32_t AO_Continue = 0x4;     // continue the running animation of the same target
  static constexpr uint32_t AO_Controller = 0x8;   // the block gets the controller; per-value windows
  static constexpr uint32_t AO_Repeat = 0x20;
  static constexpr uint32_t AO_AutoReverse = 0x40;

  // The process-wide manager, made on first use.
  static UIAnimationManager* manager();

  // Runs animations at once and animates every value it assigns over duration seconds; returns
  // the handle, or 0 when the block ran without an animation (duration 0, no free track, aborted).
  static uint64_t animate(UIAnimationManager* manager, float duration, const UIAnimationBlock& animations,
                          const UIAnimationCompletion& completion, UIEasingFunction easing,
                          uint32_t options, const void* target);
};
