#pragma once

#include <cstdint>

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_controller.h"

class IAnimatable;

// One animation of the manager's pool: the values it moves, its curve and its timeline. Main
// thread only; owned by the animation manager and reused through generations.
class UIAnimationTrack final : public UIAnimationController {
 public:
  enum State : int32_t {
    S_Finishing = 0,
    S_Free = 1,
    S_Preparing = 2,
    S_Running = 3,
    S_Aborting = 4,
    S_Ended = 5,
  };
  static constexpr uint32_t MAX_ENTRIES = 256;

  struct Entry {
    IAnimatable* value;  // null once the value left the track
    float begin;
    float length;
  };

  void setBeginFraction(float f) override;
  void setEndFraction(float f) override;
  void setPaused(bool paused) override { pauseCount_ += paused ? 1 : -1; }

  State getState() const { return state_; }
  bool isFree() const { return state_ == S_Free; }
  bool isPaused() const { return pauseCount_ > 0; }
  float getDuration() const { return duration_; }
  float getElapsed() const { return elapsed_; }
  float getProgress() const { return progress_; }
  uint32_t getOptions() const { return options_; }
  const void* getTarget() const { return target_; }
  uint32_t getGeneration() const { return generation_; }
  int32_t getOwnedCount() const { return owned_; }

 private:
  friend class UIAnimationManager;

  void setUp(float delay, float duration, UIEasingFunction easing, float startProgress,
             const UIAnimationCompletion& completion, uint32_t options, const void* target);
  // The prepared block ended: the values take their start and the track runs.
  void start(uint32_t generation);
  float applyEasing(float t, UIEasing::EEasingStatus status) const;
  void applyAll(float progress, float eased, UIEasing::EEasingStatus status);
  Entry* findEntry(const IAnimatable* value);
  bool append(IAnimatable* value);
  void retime(IAnimatable* value, float duration);
  void update(float dt);
  void finish(uint32_t result);

  UIEasingFunction easing_ = nullptr;
  float duration_ = 0.0f;
  int32_t pauseCount_ = 0;
  float elapsed_ = 0.0f;
  float progress_ = 0.0f;
  float eased_ = 0.0f;
  State state_ = S_Free;
  float startProgress_ = 0.0f;
  float startEased_ = 0.0f;
  Entry entries_[MAX_ENTRIES] = {};
  int32_t count_ = 0;
  int32_t owned_ = 0;
  int32_t ownedSnapshot_ = 0;
  bool reversed_ = false;
  float beginTime_ = -1.0f;
  float endTime_ = -1.0f;
  UIAnimationCompletion completion_;
  uint32_t options_ = 0;
  const void* target_ = nullptr;
  uint32_t generation_ = 0;
  bool listed_ = false;  // in the manager's running list
};
