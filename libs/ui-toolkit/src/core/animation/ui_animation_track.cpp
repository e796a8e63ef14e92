/*
 * Drives a group of values along one timeline. setUp readies a free track, append collects the
 * values, start applies the first frame, and update moves elapsed_ on until finish either begins
 * another pass or runs the completion and frees the track. elapsed_ is negative during the delay.
 * Slots below count_ can be empty, so loops test the value pointer, while owned_ counts the filled
 * ones.
 */
#include "ui/core/animation/ui_animation_track.h"

#include <algorithm>
#include <utility>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/animation/i_animatable.h"

void UIAnimationTrack::setBeginFraction(float f) {
  const float time = duration_ * f;
  // A fraction below 0, or of 1 and more, is ignored. With a duration of 2.0, 0.25 gives 0.5.
  if (time >= 0.0f && time < duration_) beginTime_ = time;
}

void UIAnimationTrack::setEndFraction(float f) {
  const float time = duration_ * f;
  if (time > 0.0f && time <= duration_) endTime_ = time;
}

void UIAnimationTrack::setUp(float delay, float duration, UIEasingFunction easing, float startProgress,
                             const UIAnimationCompletion& completion, uint32_t options, const void* target) {
  FATAL_ASSERT(state_ == S_Free);
  duration_ = duration;
  elapsed_ = -delay;
  progress_ = 0.0f;
  eased_ = 0.0f;
  easing_ = easing ? easing : &UIEasing::linear;
  startProgress_ = startProgress;
  // Height of the curve where the continued animation stood; applyEasing subtracts it.
  startEased_ = startProgress > 0.0f ? easing_(startProgress, UIEasing::EES_Update) : 0.0f;
  std::fill(entries_, entries_ + count_, Entry{});
  count_ = owned_ = ownedSnapshot_ = 0;
  reversed_ = false;
  pauseCount_ = 0;
  // Negative means not set: update then starts the window at 0 and lets it run to the end.
  beginTime_ = endTime_ = -1.0f;
  completion_ = completion;
  options_ = options;
  target_ = target;
  state_ = S_Preparing;
}

void UIAnimationTrack::start(uint32_t generation) {
  FATAL_ASSERT(state_ == S_Preparing);
  ownedSnapshot_ = owned_;
  generation_ = generation;
  eased_ = applyEasing(0.0f, UIEasing::EES_Begin);
  // The begin values are applied at once, even if a delay follows.
  applyAll(0.0f, eased_, UIEasing::EES_Begin);
  state_ = S_Running;
}

float UIAnimationTrack::applyEasing(float t, UIEasing::EEasingStatus status) const {
  float e;
  if (!(startProgress_ > 0.0f)) {
    e = easing_(t, status);
  } else {
    // Continues another animation's curve from where it was, rescaled to run from 0 to 1.
    const float s = startProgress_;
    const float range = 1.0f - startEased_;
    // On a squared curve continued from 0.5, startEased_ is 0.25; t = 0.5 reads the curve at 0.75,
    // and (0.5625 - 0.25) / 0.75 is about 0.42. A curve already at 1 leaves no range to divide by.
    e = range > 0.0f ? (easing_(s + (1.0f - s) * t, status) - startEased_) / range : 1.0f;
  }
  return reversed_ ? 1.0f - e : e;
}

void UIAnimationTrack::applyAll(float progress, float eased, UIEasing::EEasingStatus status) {
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].value) entries_[i].value->apply(progress, eased, status);
  }
}

UIAnimationTrack::Entry* UIAnimationTrack::findEntry(const IAnimatable* value) {
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].value == value) return &entries_[i];
  }
  return nullptr;
}

bool UIAnimationTrack::append(IAnimatable* value) {
  // Emptied slots are not filled again, so a value that was taken away still uses up room.
  if (count_ >= static_cast<int32_t>(MAX_ENTRIES)) return false;
  entries_[count_++] = {value, beginTime_, endTime_};
  ++owned_;
  return true;
}

void UIAnimationTrack::retime(IAnimatable* value, float duration) {
  Entry* entry = findEntry(value);
  if (!entry) return;
  const float now = duration * progress_;
  const float begin = std::max(0.0f, entry->begin);
  const float length = std::max(0.0f, entry->length);
  // The window start moves up to the current point, and a set length shrinks by the same amount if
  // something remains of it.
  if (now > entry->begin) {
    entry->begin = now;
    if (length > now - begin) entry->length -= now - begin;
  }
  if (duration_ > duration && (begin + length > duration || entry->length < 0.0f)) {
    entry->length = duration - begin;
  }
}

void UIAnimationTrack::update(float dt) {
  if (state_ == S_Free) return;
  FATAL_ASSERT(state_ != S_Finishing);
  elapsed_ += dt;
  if (state_ != S_Running) {
    // Reached one advance after the track ended or was marked as aborting.
    elapsed_ = duration_;
    finish(state_ == S_Aborting ? EAS_Aborted : EAS_Finished);
    return;
  }
  if (elapsed_ < 0.0f) return;
  if (elapsed_ >= duration_) {
    progress_ = 1.0f;
    state_ = S_Ended;  // finishes in the next advance, so the final values show for one frame
  } else {
    progress_ = elapsed_ / duration_;
  }
  eased_ = applyEasing(progress_, UIEasing::EES_Update);
  if (!(options_ & UIAnimation::AO_Controller)) {
    applyAll(progress_, eased_, UIEasing::EES_Update);
  } else {
    // Each value runs in its own window of the timeline; neighbours with one window share a value.
    float lastBegin = -1.0f;
    float lastLength = -1.0f;
    float eased = 0.0f;
    for (int32_t i = 0; i < count_; ++i) {
      const Entry& entry = entries_[i];
      if (!entry.value) continue;
      const float begin = std::max(0.0f, entry.begin);
      float length = entry.length;
      // No length, or one that runs past the end, means up to the end of the track.
      if (length < 0.0f || begin + length > duration_) length = duration_ - begin;
      if (i == 0 || begin != lastBegin || length != lastLength) {
        float t;
        if (elapsed_ < begin) {
          t = 0.0f;
        } else if (elapsed_ >= begin + length) {
          t = 1.0f;
        } else {
          // An empty window was caught by the branch before, so length is above 0. At 1.0, a
          // window from 0.5 with length 1.0 gives 0.5.
          t = (elapsed_ - begin) / length;
        }
        eased = applyEasing(t, UIEasing::EES_Update);
        lastBegin = begin;
        lastLength = length;
      }
      entry.value->apply(progress_, eased, UIEasing::EES_Update);
    }
  }
  ownedSnapshot_ = owned_;
}

void UIAnimationTrack::finish(uint32_t result) {
  // A callback can cancel its own track; the nested call must not run the completion again.
  if (state_ == S_Finishing) return;
  progress_ = 1.0f;
  const bool autoReverse = (options_ & UIAnimation::AO_AutoReverse) && !reversed_;
  const bool repeat = ((options_ & UIAnimation::AO_Repeat) || autoReverse) && result == EAS_Finished;
  if (!repeat) {
    // Cut short on its forward pass, an autoreversing animation goes back to its start:
    // applyEasing mirrors a final 1 to 0.
    if (autoReverse) reversed_ = true;
    state_ = S_Finishing;
  }
  const UIEasing::EEasingStatus status = result == EAS_Finished ? UIEasing::EES_Finish : UIEasing::EES_Abort;
  eased_ = applyEasing(1.0f, status);
  for (int32_t i = 0; i < count_; ++i) {
    Entry& entry = entries_[i];
    if (!entry.value) continue;
    FATAL_ASSERT(result != UIAnimationResult::EAS_Replaced);
    entry.value->apply(1.0f, eased_, status);
    if (!repeat) {
      entry.value->cancel(result);
      entry = {};
    }
  }
  if (!repeat) {
    count_ = owned_ = ownedSnapshot_ = 0;
    // Moved out so that the freed track no longer holds it. The state is still S_Finishing during
    // the call, so a new animation cannot take this track.
    const UIAnimationCompletion completion = std::move(completion_);
    if (completion) completion(result, this);
    state_ = S_Free;
    generation_ = 0;
    return;
  }
  if (options_ & UIAnimation::AO_AutoReverse) reversed_ = !reversed_;
  ownedSnapshot_ = owned_;
  // In this state, detaching the last value from a callback does not finish the track.
  state_ = S_Preparing;
  // Back to 0 and not to the negative delay, so only the first pass waits.
  elapsed_ = 0.0f;
  progress_ = 0.0f;
  applyAll(0.0f, eased_, UIEasing::EES_Begin);
  state_ = S_Running;
}
