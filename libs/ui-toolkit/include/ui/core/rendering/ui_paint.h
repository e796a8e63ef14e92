#pragma once

#include <cstdint>

#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"

// The draw context's current paint, copied by value. width counts device pixels: the stroke
// width for strokes, the inset of the filled shape on every side for fills.
struct UIPaint {
  enum Kind : uint32_t { PK_Solid = 0, PK_Bitmap = 1, PK_LinearGradient = 2, PK_RadialGradient = 3 };

  uint32_t kind = PK_Solid;
  UIColor color{1.0f, 1.0f, 1.0f, 1.0f};  // solid; the first (start, centre) gradient colour
  UIColor color2;                         // the second (end, rim) gradient colour
  UIPoint start;                          // linear start; radial centre
  UIPoint end;                            // linear end
  float innerRadius = 0.0f;               // radial: solid first colour out to here
  float radius = 0.0f;
  UINativeBitmap* bitmapHandle = nullptr;
  UIRect destination;  // where the bitmap is mapped
  float opacity = 1.0f;
  float width = 1.0f;

  static UIPaint solid(const UIColor& color, float width);
  static UIPaint bitmap(UINativeBitmap* handle, float opacity, const UIRect& destination, float width);
  static UIPaint linearGradient(const UIColor& first, const UIPoint& start, const UIColor& second,
                                const UIPoint& end, float width);
  static UIPaint radialGradient(const UIColor& first, const UIColor& second, const UIPoint& centre,
                                float innerRadius, float radius, float width);

  // Primitives draw nothing with an invisible paint.
  bool isVisible() const;
};
