#pragma once

// Easing curves handed to UIAnimation::animate and the value policies of animatable. The curves
// map t in 0..1 onto 0..1 and ignore the status. Pure functions; any thread.
struct UIEasing {
  enum EEasingStatus : int {
    EES_Begin = 0,   // first application when an animation starts or restarts
    EES_Update = 1,  // each frame
    EES_Finish = 2,  // normal end
    EES_Abort = 3,   // any other end
  };

  static float linear(float t, EEasingStatus = EES_Update) { return t; }
  static float cubicInOut(float t, EEasingStatus = EES_Update) {
    if (t < 0.5f) return 4.0f * t * t * t;
    const float u = 2.0f * t - 2.0f;
    return (u * u * u + 2.0f) / 2.0f;
  }
  static float cubicOut(float t, EEasingStatus = EES_Update) {
    const float u = t - 1.0f;
    return u * u * u + 1.0f;
  }
  static float cubicIn(float t, EEasingStatus = EES_Update) { return t * t * t; }
  static float quadIn(float t, EEasingStatus = EES_Update) { return t * t; }
  static float quadOut(float t, EEasingStatus = EES_Update) { return t * (2.0f - t); }
  static float quadInOut(float t, EEasingStatus = EES_Update) {
    return t < 0.5f ? 2.0f * t * t : 4.0f * t - 2.0f * t * t - 1.0f;
  }

  // Value policies (the second parameter of animatable).
  // The value moves from its start to its target along the eased progress.
  struct Interpolate {};
  // The value shows its target from the first application, and while animated only grows.
  struct LockMinimumTargetValue {};
  // The value keeps its start while animated and takes its target when the animation ends.
  struct SetTargetWhenDone {};
};

using UIEasingFunction = float (*)(float t, UIEasing::EEasingStatus status);
