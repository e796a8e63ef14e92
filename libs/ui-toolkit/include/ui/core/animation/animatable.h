/*
 * Holds a property value as a current, start and target triple and lets the animation manager move
 * it. An assignment first registers with the manager, then either sets up a start and target for
 * the block being prepared, takes effect at once, or redirects a running animation. The track then
 * drives the value through apply, and finish and cancel settle it and release it. The policy
 * parameter decides at compile time what is shown in between.
 */
#pragma once

#include <cstdint>
#include <type_traits>

#include "ui/core/animation/i_animatable.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"
#include "ui/core/ui_vector3d.h"

namespace animation_detail {

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
inline UIPoint lerp(const UIPoint& a, const UIPoint& b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
inline UISize lerp(const UISize& a, const UISize& b, float t) {
  return {lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
}
inline UIVector3D lerp(const UIVector3D& a, const UIVector3D& b, float t) {
  return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)};
}
inline UIRect lerp(const UIRect& a, const UIRect& b, float t) {
  return {lerp(a.left, b.left, t), lerp(a.top, b.top, t), lerp(a.right, b.right, t), lerp(a.bottom, b.bottom, t)};
}
inline UIColor lerp(const UIColor& a, const UIColor& b, float t) {
  return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}
// Integers are blended as floats and truncated toward zero, so 0 to 255 at 0.5 gives 127;
// magnitudes above 2^24 can lose low bits.
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
T lerp(T a, T b, float t) {
  return static_cast<T>(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t);
}

}  // namespace animation_detail

// A property value that animations move: the current value (drawn), the start and the target
// (what queries read). Assignments inside an animation block join the animation being prepared.
// Main thread only; owned by the object whose property it is.
template <typename T, typename Policy = UIEasing::Interpolate>
class animatable final : public IAnimatable {
 public:
  explicit animatable(const T& initial = T{}) : value_(initial), from_(initial), to_(initial) {}
  ~animatable() override {
    // The manager was given this object's address and that of controller_, so it must forget both
    // before the memory goes away.
    if (controller_) UIAnimation::manager()->detachAnimatable(this, &controller_);
  }
  // A copy would carry a controller_ that the manager never registered for it.
  animatable(const animatable&) = delete;
  animatable& operator=(const animatable&) = delete;

  animatable& operator=(const T& v) {
    assign(v);
    return *this;
  }

  // The target: what property queries return.
  const T& target() const { return to_; }
  // The value on screen: what drawing reads.
  const T& current() const { return value_; }
  const T& start() const { return from_; }
  bool isAnimating() const { return controller_ != nullptr; }
  int32_t getStatus() const { return status_; }

  // Sets current, start and target at once (hidden views); a holding animation keeps the value
  // but has nothing left to move.
  void setImmediate(const T& v) { value_ = from_ = to_ = v; }

  void apply(float, float eased, UIEasing::EEasingStatus status) override {
    if (!controller_) return;
    // Finish and Abort are not recorded here; status_ returns to Finish in cancel.
    if (status == UIEasing::EES_Begin || status == UIEasing::EES_Update) status_ = status;
    if constexpr (std::is_same_v<Policy, UIEasing::LockMinimumTargetValue>) {
      value_ = to_;
    } else if constexpr (std::is_same_v<Policy, UIEasing::SetTargetWhenDone>) {
      // An abort shows the target too, not only a normal finish.
      value_ = (status == UIEasing::EES_Begin || status == UIEasing::EES_Update) ? from_ : to_;
    } else {
      // Exactly to_ at full progress, avoiding rounding in the lerp. Otherwise from 10 to 20 at
      // eased 0.25 gives 12.5, and a finish at eased 0 lands on the start.
      value_ = (status == UIEasing::EES_Finish && eased == 1.0f) ? to_ : animation_detail::lerp(from_, to_, eased);
    }
  }

  void finish(uint32_t result) override {
    // Cancelling goes back to the start; other results keep the value reached, which then becomes
    // the new start.
    if (result == EAS_Cancelled) value_ = from_;
    from_ = value_;
  }

  void cancel(uint32_t) override {
    controller_ = nullptr;
    status_ = UIEasing::EES_Finish;
  }

 private:
  void assign(const T& v) {
    UIAnimationManager* manager = UIAnimation::manager();
    // Read before trackAnimatable, which receives the address of controller_ and can change it.
    const bool held = controller_ != nullptr;
    const bool preparing = manager->trackAnimatable(this, &controller_);
    const bool idle = status_ == UIEasing::EES_Finish;
    if constexpr (std::is_same_v<Policy, UIEasing::LockMinimumTargetValue>) {
      // While animating, only a larger target is accepted: with target 100, 80 is dropped and 120
      // goes on.
      if (!idle && !(v > to_)) return;
    } else {
      if (!idle && v == to_) return;
    }
    if (preparing || status_ != UIEasing::EES_Update) {
      // A second assignment in one block must keep the first start: from 10, assigning 20 and then
      // 30 leaves from_ at 10, although value_ is already 20.
      if (!held) from_ = value_;
      to_ = v;
      value_ = v;
    } else if (controller_ && manager->isCurrentController(this, controller_)) {
      // Restarts from the value on screen to avoid a jump: at 15, a new target of 40 continues
      // from 15.
      from_ = value_;
      to_ = v;
    }
  }

  T value_;
  T from_;
  T to_;
  UIAnimationTrack* controller_ = nullptr;
  int32_t status_ = UIEasing::EES_Finish;
};
