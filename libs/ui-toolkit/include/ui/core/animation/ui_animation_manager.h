#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_track.h"

class IAnimatable;

// A fixed pool of 64 animation tracks, the nesting of animation blocks and the per-frame advance.
// Main thread only. One per process, made by UIAnimation::manager and destroyed at exit.
class UIAnimationManager {
 public:
  UIAnimationManager() = default;
  UIAnimationManager(const UIAnimationManager&) = delete;
  UIAnimationManager& operator=(const UIAnimationManager&) = delete;

  uint64_t animateWithDelay(float delay, float duration, const UIAnimationBlock& animations,
                            const UIAnimationCompletion& completion, UIEasingFunction easing,
                            uint32_t options, const void* target);
  // False for 0, a stale handle or a track that does not run; else it ends with EAS_Cancelled.
  bool cancel(uint64_t handle);
  void cancelAll();
  // Cancels every animation of target. Returns false.
  bool stopAnimationsOf(const void* target);
  UIAnimationController* currentController() const;
  // A track runs, or one finished during the last advance.
  bool isBusy() const { return runningCount_ > 0 || finishedCount_ > 0; }
  // Steps every running animation by dt seconds.
  void advance(float dt);
  UIAnimationTrack* trackFromHandle(uint64_t handle);

  // For animatable values. trackAnimatable is called by every assignment and answers whether
  // the value joined (or stays in) the animation being prepared; false means the assignment
  // takes effect outside any block.
  bool trackAnimatable(IAnimatable* value, UIAnimationTrack** controller);
  bool isCurrentController(IAnimatable* value, UIAnimationTrack* track);
  void detachAnimatable(IAnimatable* value, UIAnimationTrack** controller);

 private:
  struct PreparingEntry {
    UIAnimationTrack* track;
    bool abort;
    bool tookOver;
    UIAnimationController* controller;
  };

  static void validateOptions(uint32_t options);
  void list(UIAnimationTrack* track);
  void unlist(UIAnimationTrack* track);
  // Leaves the running list now, or after the advance that is iterating.
  void unlistWhenDone(UIAnimationTrack* track);
  void cancelListed(const void* target, bool everyTarget);

  UIAnimationTrack tracks_[UIAnimation::MAX_NUMBER_TRACKS];
  // The running tracks' indexes in start order.
  uint8_t running_[UIAnimation::MAX_NUMBER_TRACKS] = {};
  uint32_t runningCount_ = 0;
  utils::InlineVector<PreparingEntry, 64> preparing_;
  UIAnimationTrack substitute_;  // the controller of blocks that run without a track
  UIAnimationController* forcedController_ = nullptr;
  int32_t forcedDepth_ = 0;
  bool iterating_ = false;
  bool tookOver_ = false;
  uint32_t lastGeneration_ = 0;
  uint32_t finishedCount_ = 0;
};
