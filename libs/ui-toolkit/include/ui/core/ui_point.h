#pragma once

// A position in device-independent units.
struct UIPoint {
  float x = 0.0f;
  float y = 0.0f;

  friend bool operator==(const UIPoint&, const UIPoint&) = default;
};
