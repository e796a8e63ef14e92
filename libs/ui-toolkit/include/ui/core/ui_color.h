#pragma once

// A colour as four floats 0..1, not premultiplied.
struct UIColor {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  friend bool operator==(const UIColor&, const UIColor&) = default;
};
