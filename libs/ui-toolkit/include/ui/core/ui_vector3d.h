#pragma once

// Three floats: rotation angles in radians or an anchor point in fractions of a view's size.
struct UIVector3D {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend bool operator==(const UIVector3D&, const UIVector3D&) = default;
};
