#pragma once

#include "ui/core/ui_color.h"

// How far a text colour stands out from its background, by the sRGB relative luminance.
struct UIContrast {
  // 0 (black) to 1 (white); alpha is ignored.
  static float luminance(const UIColor& color);
  // The contrast ratio of two opaque colours, 1 to 21.
  static float ratio(const UIColor& a, const UIColor& b);
  // Text colour on the opaque background: preferred when it reaches the ratio, else preferred
  // darkened (on a light background) or lightened toward white (on a dark one) just enough.
  static UIColor readableOn(const UIColor& background, const UIColor& preferred, float minimum = 4.5f);
};
