#pragma once

namespace video {

// The signed turn from a to b, taken the short way round.
float angleDifference(float a, float b);

// Wraps pan into [0, 2π) (from above -2π) and clamps tilt to [-π/2, π/2].
void normalizePanTilt(float& pan, float& tilt);

}  // namespace video
