/*
 * Builds paint values, one factory per kind, and tells whether a paint would show at all. Each
 * factory starts from a default paint and sets only the fields its kind uses, so the others keep
 * their defaults.
 */
#include "ui/core/rendering/ui_paint.h"

UIPaint UIPaint::solid(const UIColor& color, float width) {
  UIPaint paint;
  paint.kind = PK_Solid;
  paint.color = color;
  paint.width = width;
  return paint;
}

UIPaint UIPaint::bitmap(UINativeBitmap* handle, float opacity, const UIRect& destination, float width) {
  UIPaint paint;
  paint.kind = PK_Bitmap;
  paint.bitmapHandle = handle;
  paint.opacity = opacity;
  paint.destination = destination;
  paint.width = width;
  return paint;
}

UIPaint UIPaint::linearGradient(const UIColor& first, const UIPoint& start, const UIColor& second,
                                const UIPoint& end, float width) {
  UIPaint paint;
  paint.kind = PK_LinearGradient;
  paint.color = first;
  paint.color2 = second;
  paint.start = start;
  paint.end = end;
  paint.width = width;
  return paint;
}

UIPaint UIPaint::radialGradient(const UIColor& first, const UIColor& second, const UIPoint& centre,
                                float innerRadius, float radius, float width) {
  UIPaint paint;
  paint.kind = PK_RadialGradient;
  paint.color = first;
  paint.color2 = second;
  // The centre is stored in start, the field a linear gradient uses for its first point.
  paint.start = centre;
  paint.innerRadius = innerRadius;
  paint.radius = radius;
  paint.width = width;
  return paint;
}

// A bitmap paint is judged by opacity alone, not by color. A gradient shows if either end has some
// alpha, so a fade from opaque to transparent counts.
bool UIPaint::isVisible() const {
  switch (kind) {
    case PK_Solid:
      return color.a > 0.0f;
    case PK_Bitmap:
      return opacity > 0.0f;
    default:
      return color.a > 0.0f || color2.a > 0.0f;
  }
}
