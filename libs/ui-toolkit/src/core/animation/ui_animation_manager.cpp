/*
 * Runs block-based animations on a fixed pool of tracks. animateWithDelay takes a free track, puts
 * it on the preparing_ stack and calls the block; for a value assigned there, trackAnimatable
 * decides whether the new track, the one already holding it, or none drives it. A started track
 * goes into running_, an ordered list of pool indices that advance steps through. Completions may
 * start or cancel animations during that walk, so while iterating_ is set, ended tracks stay
 * listed until the sweep that closes the advance.
 */
#include "ui/core/animation/ui_animation_manager.h"

#include <algorithm>

#include "foundation/platform/fatal_assert.h"
#include "core/profile_zone.h"
#include "ui/core/animation/i_animatable.h"

namespace UIAnimationParam {
// Option 8 combines only with 2 and 4; autoreverse needs 2.
inline bool validateAnimationOptions(uint32_t options) {
  // Autoreverse is therefore refused for a controller animation, even together with AO_Retarget.
  if ((options & UIAnimation::AO_Controller) &&
      (options & ~(UIAnimation::AO_Controller | UIAnimation::AO_Retarget | UIAnimation::AO_Continue))) {
    return false;
  }
  return !(options & UIAnimation::AO_AutoReverse) || (options & UIAnimation::AO_Retarget);
}
}  // namespace UIAnimationParam

UIAnimationManager* UIAnimation::manager() {
  static UIAnimationManager instance;
  return &instance;
}

uint64_t UIAnimation::animate(UIAnimationManager* manager, float duration, const UIAnimationBlock& animations,
                              const UIAnimationCompletion& completion, UIEasingFunction easing, uint32_t options,
                              const void* target) {
  return manager->animateWithDelay(0.0f, duration, animations, completion, easing, options, target);
}

void UIAnimationManager::validateOptions(uint32_t options) {
  FATAL_ASSERT_MSG(UIAnimationParam::validateAnimationOptions(options), "Invalid animation options combination!");
}

void UIAnimationManager::list(UIAnimationTrack* track) {
  if (track->listed_) unlist(track);  // freed and taken again while an advance iterated
  // An index is listed at most once, which keeps runningCount_ within the number of tracks.
  running_[runningCount_++] = static_cast<uint8_t>(track - tracks_);
  track->listed_ = true;
}

void UIAnimationManager::unlist(UIAnimationTrack* track) {
  const auto index = static_cast<uint8_t>(track - tracks_);
  uint8_t* end = running_ + runningCount_;
  uint8_t* it = std::find(running_, end, index);
  if (it == end) return;
  // Closes the gap and keeps the order: 3, 7, 5 without 7 becomes 3, 5.
  std::copy(it + 1, end, it);
  --runningCount_;
  track->listed_ = false;
}

void UIAnimationManager::unlistWhenDone(UIAnimationTrack* track) {
  // During an advance the entry stays where it is; the closing sweep removes it.
  if (!iterating_) unlist(track);
}

uint64_t UIAnimationManager::animateWithDelay(float delay, float duration, const UIAnimationBlock& animations,
                                              const UIAnimationCompletion& completion, UIEasingFunction easing,
                                              uint32_t options, const void* target) {
  validateOptions(options);
  // Reset by the outermost call only, so an aborted nested block can still report to it.
  if (preparing_.empty()) tookOver_ = false;

  UIAnimationTrack* track = nullptr;
  if (duration > 0.0f) {
    for (UIAnimationTrack& candidate : tracks_) {
      if (candidate.isFree()) {
        track = &candidate;
        break;
      }
    }
  }
  if (!track) {
    // Runs without a track: the values take their new value at once.
    UIAnimationController* previous = forcedController_;
    // The old controller is put back afterwards because such blocks can nest. While forcedDepth_
    // is above 0, trackAnimatable declines each value, even if an outer block has a track.
    forcedController_ = (options & UIAnimation::AO_Controller) ? &substitute_ : nullptr;
    ++forcedDepth_;
    if (animations) animations(forcedController_);
    --forcedDepth_;
    forcedController_ = previous;
    // A duration of 0 counts as finished, while an exhausted pool reports EAS_Aborted although the
    // block has run. The completion gets no track, and the returned handle 0 is one that cancel
    // ignores.
    if (completion) completion(duration <= 0.0f ? EAS_Finished : EAS_Aborted, nullptr);
    ++finishedCount_;
    return 0;
  }

  float startProgress = 0.0f;
  UIEasingFunction curve = easing;
  // Picks up from the running animation of the same target that is furthest along.
  if ((options & UIAnimation::AO_Continue) && target) {
    const UIAnimationTrack* previous = nullptr;
    for (uint32_t i = 0; i < runningCount_; ++i) {
      const UIAnimationTrack& other = tracks_[running_[i]];
      if (other.state_ == UIAnimationTrack::S_Running && other.target_ == target &&
          (!previous || other.elapsed_ > previous->elapsed_)) {
        previous = &other;
      }
    }
    if (previous) {
      if (previous->elapsed_ >= 0.0f) {
        // With 0.5 of 2.0 elapsed, the new animation starts at progress 0.25 on the old curve and
        // lasts 1.5, without a delay.
        startProgress = previous->progress_;
        curve = previous->easing_;
        duration = previous->duration_ - previous->elapsed_;
        delay = 0.0f;
      } else {
        // The other one is still waiting: an elapsed_ of -0.3 means 0.3 of delay is left. The
        // caller's duration and curve stay.
        delay = -previous->elapsed_;
      }
    }
  }

  // From here on the track is not free, so a nested call in the block picks another one.
  track->setUp(delay, duration, curve, startProgress, completion, options, target);
  const PreparingEntry entry{track, false, false,
                             (options & UIAnimation::AO_Controller) ? track : nullptr};
  FATAL_ASSERT(preparing_.push_back(entry));
  const size_t depth = preparing_.size();
  if (animations) animations(entry.controller);
  // A nested call has to pop its own entry before the block returns.
  FATAL_ASSERT_MSG(preparing_.size() == depth && preparing_.back().track == track, "Stack corrupt");
  // Read after the block, because trackAnimatable sets abort and tookOver in the stack entry while
  // the block runs.
  const PreparingEntry done = preparing_.back();
  preparing_.pop_back();

  uint64_t handle = 0;
  if (!done.abort) {
    // Generation 0 marks a freed track, so the counter skips it when it wraps.
    if (++lastGeneration_ == 0) ++lastGeneration_;
    track->start(lastGeneration_);
    list(track);
    const uint64_t idx = static_cast<uint64_t>(track - tracks_);
    const uint32_t generation = track->generation_;
    FATAL_ASSERT(idx < 0xffffffffULL && idx < UIAnimation::MAX_NUMBER_TRACKS);
    FATAL_ASSERT(generation != 0);
    // Generation 5 on track 3 gives 0x0000000500000003. As the generation is not 0, neither is the
    // handle of a started animation.
    handle = (static_cast<uint64_t>(generation) << 32) | idx;
  } else {
    if (done.tookOver) tookOver_ = true;
    track->state_ = UIAnimationTrack::S_Aborting;
    // This track was never listed, so no advance would end it; it is finished and freed on the
    // spot.
    track->finish(EAS_Aborted);
    ++finishedCount_;
  }

  if (preparing_.empty()) {
    // A block that was abandoned after taking values from running animations leaves those
    // animations incomplete: they end as aborted in the next advance.
    for (uint32_t i = 0; i < runningCount_; ++i) {
      UIAnimationTrack& other = tracks_[running_[i]];
      if (!tookOver_) {
        // The present count becomes the baseline. After an abandoned block, a track that had 3
        // values and now owns 2 is below its baseline and gets aborted.
        other.ownedSnapshot_ = other.owned_;
      } else if (other.state_ == UIAnimationTrack::S_Running && other.owned_ < other.ownedSnapshot_) {
        other.state_ = UIAnimationTrack::S_Aborting;
      }
    }
  }
  return handle;
}

UIAnimationTrack* UIAnimationManager::trackFromHandle(uint64_t handle) {
  const uint64_t idx = handle & 0xffffffffULL;
  FATAL_ASSERT(idx < 0xffffffffULL && idx < UIAnimation::MAX_NUMBER_TRACKS);
  const auto generation = static_cast<uint32_t>(handle >> 32);
  // finish sets the generation to 0 and a reused track gets a new one, so an old handle finds
  // nothing.
  if (generation == 0 || tracks_[idx].generation_ != generation) return nullptr;
  return &tracks_[idx];
}

bool UIAnimationManager::cancel(uint64_t handle) {
  if (handle == 0) return false;
  UIAnimationTrack* track = trackFromHandle(handle);
  if (!track || !track->listed_) return false;
  track->finish(EAS_Cancelled);
  unlistWhenDone(track);
  return true;
}

void UIAnimationManager::cancelListed(const void* target, bool everyTarget) {
  uint8_t snapshot[UIAnimation::MAX_NUMBER_TRACKS];
  const uint32_t count = runningCount_;
  // finish runs completions that can change running_, so the loop works on a copy.
  std::copy(running_, running_ + count, snapshot);
  for (uint32_t i = 0; i < count; ++i) {
    UIAnimationTrack* track = &tracks_[snapshot[i]];
    // A finishing track is running its completion (which called this): it is free once that returns.
    if (!track->listed_ || track->state_ == UIAnimationTrack::S_Preparing ||
        track->state_ == UIAnimationTrack::S_Finishing)
      continue;
    if (!everyTarget && track->target_ != target) continue;
    track->finish(EAS_Cancelled);
    // A cancelled result never repeats, even with AO_Repeat, so finish must have freed the track.
    FATAL_ASSERT(track->isFree());
    unlistWhenDone(track);
  }
}

void UIAnimationManager::cancelAll() {
  // Has no effect when called from a completion during an advance; stopAnimationsOf does work
  // there.
  if (!iterating_) cancelListed(nullptr, true);
}

bool UIAnimationManager::stopAnimationsOf(const void* target) {
  cancelListed(target, false);
  return false;
}

UIAnimationController* UIAnimationManager::currentController() const {
  // A block without a track hides the outer blocks, even when its own controller is null.
  if (forcedDepth_ > 0) return forcedController_;
  if (!preparing_.empty()) return preparing_.begin()[preparing_.size() - 1].controller;
  return nullptr;
}

void UIAnimationManager::advance(float dt) {
  ProfileZone zone("UIAnimationManager::advance");
  iterating_ = true;
  finishedCount_ = 0;
  // Steps the tracks that ran when the advance began; tracks started by completions meanwhile
  // take their first step in the next advance.
  struct Step {
    uint8_t index;
    uint32_t generation;
  };
  Step steps[UIAnimation::MAX_NUMBER_TRACKS];
  const uint32_t count = runningCount_;
  for (uint32_t i = 0; i < count; ++i) steps[i] = {running_[i], tracks_[running_[i]].generation_};
  for (uint32_t i = 0; i < count; ++i) {
    UIAnimationTrack& track = tracks_[steps[i].index];
    // A completion earlier in this advance ended the track, and perhaps a new animation has taken
    // it since.
    if (track.generation_ != steps[i].generation) continue;
    track.update(dt);
    FATAL_ASSERT_MSG(track.getState() != UIAnimationTrack::S_Finishing, "Running task is leaking!");
  }
  iterating_ = false;
  for (uint32_t i = 0; i < runningCount_;) {
    UIAnimationTrack& track = tracks_[running_[i]];
    if (track.isFree()) {
      // The next entry moves into position i, so i is not advanced.
      unlist(&track);
      ++finishedCount_;
    } else {
      ++i;
    }
  }
}

// Returns true when the value belongs to the current block's track or the block was just marked as
// aborted, and false when the block makes no entry for it.
bool UIAnimationManager::trackAnimatable(IAnimatable* value, UIAnimationTrack** controller) {
  UIAnimationTrack* holder = *controller;
  if (forcedDepth_ > 0 || preparing_.empty() || preparing_.back().track->isPaused()) {
    // A block without a track, or a paused one: the assignment takes effect at once, also
    // for a value that a running animation holds.
    if (holder && (forcedDepth_ > 0 || !preparing_.empty())) detachAnimatable(value, controller);
    return false;
  }
  PreparingEntry& block = preparing_.back();
  UIAnimationTrack* track = block.track;
  if (holder == track) {
    // Assigned twice in one block: the entry is reused, so owned_ counts the value once.
    UIAnimationTrack::Entry* entry = track->findEntry(value);
    FATAL_ASSERT(entry);
    entry->begin = std::min(entry->begin, track->beginTime_);
    entry->length = std::min(entry->length, track->endTime_);
    return true;
  }
  // The longer remaining time wins, and a tie goes to the new track. A holder with 1.5 left keeps
  // the value against a duration of 1.0 with a delay of 0.2, since the negative elapsed_ makes
  // that 1.2; the holder only retimes it.
  if (holder && holder->duration_ - holder->elapsed_ > track->duration_ - track->elapsed_) {
    holder->retime(value, track->duration_);
    return false;
  }
  if (holder) detachAnimatable(value, controller);
  // A full track abandons the whole block; animateWithDelay acts on abort once the block has
  // returned.
  if (!track->append(value)) {
    value->cancel(EAS_Aborted);
    block.abort = true;
    return true;
  }
  *controller = track;
  if (holder) block.tookOver = true;
  return true;
}

// More than a query: with AO_Retarget it also moves the start of the value's window up to the
// current progress.
bool UIAnimationManager::isCurrentController(IAnimatable* value, UIAnimationTrack* track) {
  if (!(track->options_ & UIAnimation::AO_Retarget)) return false;
  track->retime(value, track->duration_);
  return true;
}

void UIAnimationManager::detachAnimatable(IAnimatable* value, UIAnimationTrack** controller) {
  UIAnimationTrack* track = *controller;
  if (!track) return;
  UIAnimationTrack::Entry* entry = track->findEntry(value);
  if (entry) {
    value->finish(static_cast<uint32_t>(track->state_));
    *entry = {};
    // The slot is emptied, not removed, so a loop over the entries keeps its indices.
    --track->owned_;
  }
  value->cancel(static_cast<uint32_t>(track->state_));
  *controller = nullptr;
  if (track->owned_ == 0 && track->state_ != UIAnimationTrack::S_Preparing &&
      track->state_ != UIAnimationTrack::S_Finishing && !track->isFree()) {
    // No value is left at this point, which finish demands for EAS_Replaced.
    track->finish(preparing_.empty() ? EAS_Cancelled : EAS_Replaced);
    unlistWhenDone(track);
  }
}
