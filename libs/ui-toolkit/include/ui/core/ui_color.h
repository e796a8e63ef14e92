#pragma once

// Hue, saturation and value, each 0..1.
struct UIHSV {
  float h = 0.0f;
  float s = 0.0f;
  float v = 0.0f;
};

// A colour as four floats 0..1, not premultiplied.
struct UIColor {
  static void rgbToHsv(UIHSV* out, float r, float g, float b);
  // Alpha is ignored.
  static void toHSV(UIHSV* out, const UIColor& color);
  // Alpha 1.
  static UIColor fromHSV(const UIHSV& hsv);

  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  friend bool operator==(const UIColor&, const UIColor&) = default;
};
