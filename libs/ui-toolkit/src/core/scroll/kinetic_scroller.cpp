/*
 * Moves a scroll position on its own after a drag. Samples collected while tracking give release a
 * velocity, and step then advances the motion in fixed time steps, gliding with friction or
 * springing back from beyond the ends. drag starts the same motion from a single delta. The
 * position is 0 at the start of the content and becomes negative as it scrolls.
 */
#include "ui/core/scroll/kinetic_scroller.h"

#include <cmath>

#include "foundation/platform/counter.h"

namespace {

float g_leftover = 0.0f;  // main thread only; shared by every scroller

float lengthSquared(const UIPoint& p) { return p.x * p.x + p.y * p.y; }

// For content at least as long as the viewport, the valid range runs from viewport - content to 0.
// With a viewport of 100 and content of 300, -230 gives -30, 20 gives 20, and -200 to 0 gives 0.
float axisExcess(float position, float viewport, float content) {
  const float belowStart = position + content - viewport;
  if (belowStart < 0.0f) return belowStart;
  if (position > 0.0f) return position;
  return 0.0f;
}

}  // namespace

void KineticScroller::init() {
  mass_ = 1.0f;
  stiffness_ = 225.0f;
  // 30 is 2 * sqrt(225), critical damping for a mass of 1, so the spring returns from rest without
  // swinging.
  damping_ = 30.0f;
  position_ = {};
  stepDisplacement_ = {};
  resetMotion();
  tracking_ = false;
  stopped_ = true;
}

void KineticScroller::setBounds(const UIPoint& viewport, const UIPoint& content, bool bounce) {
  viewport_ = viewport;
  content_ = content;
  bounce_ = bounce;
}

UIPoint KineticScroller::excess() const {
  return {axisExcess(position_.x, viewport_.x, content_.x), axisExcess(position_.y, viewport_.y, content_.y)};
}

void KineticScroller::resetMotion() {
  dragSum_ = {};
  dragTime_ = 0.0f;
  velocity_ = {};
  acceleration_ = {};
  springState_ = 0;
  sampleCount_ = 0;
}

void KineticScroller::beginTracking(uint64_t time) {
  tracking_ = true;
  sampleCount_ = 0;
  dragSum_ = {};
  dragTime_ = 0.0f;
  lastSampleTime_ = time;
}

void KineticScroller::addSample(const UIPoint& delta, uint32_t durationMs, uint64_t time) {
  // A turn of more than 45 degrees from the drag so far discards everything collected, this sample
  // included: a sum of (10, 0) followed by (0, 5) starts over.
  if (dragSum_.x != 0.0f || dragSum_.y != 0.0f) {
    const float dot = dragSum_.x * delta.x + dragSum_.y * delta.y;
    const float lengths = std::sqrt(lengthSquared(dragSum_)) * std::sqrt(lengthSquared(delta));
    // A zero delta has no direction: NaN compares false and the sample counts.
    if (std::acos(dot / lengths) > 0.7853982f) {
      resetMotion();
      return;
    }
  }
  dragSum_.x += delta.x;
  dragSum_.y += delta.y;
  ++sampleCount_;
  lastSampleTime_ = time;
  dragTime_ += durationMs * 0.001f;
}

void KineticScroller::release(uint64_t time) {
  if (!tracking_) {
    sampleCount_ = 0;
    tracking_ = false;
    return;
  }
  const uint64_t ms = sys::counterToMs(time - lastSampleTime_);
  springState_ = bounce_ && lengthSquared(excess()) > 0.25f ? 1 : 0;
  // A pause of over 40 ms before release cancels the glide. resetMotion also clears springState_,
  // but step finds the excess again and starts the spring; inside the bounds, step sees no
  // displacement and stops.
  if (ms > 40 || springState_ == 1) {
    resetMotion();
    stopped_ = false;
  } else if (sampleCount_ >= 1 && dragTime_ > 0.0f) {
    // The average over the drag: 30 units in 0.06 s give 500 per second.
    velocity_ = {dragSum_.x / dragTime_, dragSum_.y / dragTime_};
    acceleration_ = {velocity_.x / dragTime_, velocity_.y / dragTime_};
    stepDisplacement_ = dragSum_;
    stopped_ = false;
  }
  sampleCount_ = 0;
  tracking_ = false;
}

bool KineticScroller::step(uint32_t elapsedMs) {
  if (stopped_ || tracking_ || elapsedMs == 0) return false;
  float t = elapsedMs * 0.001f + g_leftover;
  if (t < STEP_SECONDS) {
    g_leftover = t;
    return false;
  }
  const float dt = STEP_SECONDS;
  bool moved = false;
  while (t >= dt) {
    t -= dt;
    // After a stop the loop still uses up the time, so the shared remainder stays below one step.
    if (stopped_) continue;
    const UIPoint e = excess();
    bool spring = bounce_ && lengthSquared(e) > 0.25f;
    // The states -1 and -2 come from drag and hold the spring off. It resumes once an axis has
    // positive excess for -1, or negative excess for -2.
    if (spring && springState_ == -1) {
      spring = e.x > 0.0f || e.y > 0.0f;
      if (spring) springState_ = 0;
    } else if (spring && springState_ == -2) {
      spring = e.x < 0.0f || e.y < 0.0f;
      if (spring) springState_ = 0;
    }
    if (spring) {
      if (springState_ == 0) {
        // Needed because glide velocity has the opposite sign to position, while spring velocity
        // has the same sign.
        resetMotion();
        springState_ = 1;
      }
      velocity_.x += (-stiffness_ * e.x - damping_ * velocity_.x) * dt;
      velocity_.y += (-stiffness_ * e.y - damping_ * velocity_.y) * dt;
      position_.x += velocity_.x * dt;
      position_.y += velocity_.y * dt;
      moved = true;
      continue;
    }
    const UIPoint d{0.5f * acceleration_.x * dt * dt + velocity_.x * dt,
                    0.5f * acceleration_.y * dt * dt + velocity_.y * dt};
    stepDisplacement_ = d;
    // A step of at most one unit ends the glide, before the position is changed.
    if (lengthSquared(d) <= 1.0f) {
      resetMotion();
      stopped_ = true;
      continue;
    }
    // The mass cancels out in the next line, so friction depends on velocity alone.
    const UIPoint force{-0.0981f * mass_ * velocity_.x * 62.5f, -0.0981f * mass_ * velocity_.y * 62.5f};
    const UIPoint next{force.x / mass_, force.y / mass_};
    velocity_.x += 0.5f * (acceleration_.x + next.x) * dt;
    velocity_.y += 0.5f * (acceleration_.y + next.y) * dt;
    acceleration_ = next;
    position_.x -= d.x;
    position_.y -= d.y;
    moved = true;
  }
  g_leftover = t;
  return moved;
}

// dt must be non-zero. A push past the end on either axis rejects the whole delta: with a viewport
// of 100, content of 300 and position -200, a positive delta is ignored.
void KineticScroller::drag(const UIPoint& delta, float dt) {
  if (tracking_) return;
  const int px = static_cast<int>(position_.x);
  const int py = static_cast<int>(position_.y);
  if ((px >= 0 && delta.x < 0.0f) || (content_.x <= viewport_.x - px && delta.x > 0.0f)) return;
  if ((py >= 0 && delta.y < 0.0f) || (content_.y <= viewport_.y - py && delta.y > 0.0f)) return;
  if (springState_ == 1) {
    if (delta.y * velocity_.y >= 0.0f && velocity_.x * delta.x >= 0.0f) {
      springState_ = 0;
    } else {
      springState_ = delta.x < 0.0f || delta.y < 0.0f ? -1 : -2;
    }
  } else {
    springState_ = 0;
  }
  velocity_ = {delta.x / dt, delta.y / dt};
  acceleration_ = {velocity_.x / dt, velocity_.y / dt};
  stepDisplacement_ = delta;
  stopped_ = false;
}

// stopped_ isn't set here; the next full step within the bounds finds no displacement and sets it.
void KineticScroller::stop() { resetMotion(); }

void KineticScroller::clearVelocity() {
  velocity_ = {};
  acceleration_ = {};
}
