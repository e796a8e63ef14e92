#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"

// The physics of flick scrolling: drag samples become a release velocity, and the position then
// advances in fixed 16 ms steps under friction until it rests; outside its bounds, with bounce
// on, a critically damped spring pulls it back. A plain value embedded by scroll and map views.
// Main thread only: the time left over below one step is shared by every scroller.
class KineticScroller {
 public:
  static constexpr float STEP_SECONDS = 0.016f;

  void init();
  void setBounds(const UIPoint& viewport, const UIPoint& content, bool bounce);
  void setPosition(const UIPoint& position) { position_ = position; }
  const UIPoint& getPosition() const { return position_; }
  const UIPoint& getCurrentVelocity() const { return velocity_; }
  const UIPoint& getStepDisplacement() const { return stepDisplacement_; }
  bool isStopped() const { return stopped_; }
  int32_t getSpringState() const { return springState_; }

  void beginTracking(uint64_t time);
  void addSample(const UIPoint& delta, uint32_t durationMs, uint64_t time);
  void release(uint64_t time);
  // True when the position moved.
  bool step(uint32_t elapsedMs);
  // A fling without tracking (the mouse wheel).
  void drag(const UIPoint& delta, float dt);
  void stop();
  void clearVelocity();

 private:
  UIPoint excess() const;
  void resetMotion();

  float mass_ = 1.0f;
  float stiffness_ = 225.0f;
  float damping_ = 30.0f;
  UIPoint acceleration_;
  UIPoint velocity_;
  UIPoint position_;
  UIPoint stepDisplacement_;
  uint32_t sampleCount_ = 0;
  UIPoint dragSum_;
  float dragTime_ = 0.0f;
  UIPoint viewport_;
  UIPoint content_;
  bool tracking_ = false;
  bool stopped_ = true;
  bool bounce_ = false;
  int32_t springState_ = 0;  // 0 free, 1 springing back, -1 and -2 flung while springing
  uint64_t lastSampleTime_ = 0;
};
