#pragma once

namespace video {

// A damped spring pulling value towards target.
struct SpringValue {
  float target = 0.0f;
  float value = 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  float velocity = 0.0f;
  float distance = 0.0f;
};

// Advances the spring by semi-implicit Euler steps of maxStep (of time when maxStep <= 0). Without
// repeat it takes one step; with repeat it goes on while time remains and the last step still
// moved the value, the last step taking what time is left.
void stepSpring(SpringValue& spring, float time, float maxStep, bool repeat);

}  // namespace video
