#pragma once

#include <cstdint>
#include <vector>

#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"

class UIDrawContext;
class UIDrawContextImpl;
class UIGraphicsContext;
typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;

// A colour stop of a gradient: position 0 to 1 along it, and the colour there.
struct CairoGradientStop {
  float position;
  UIColor color;
};

// A gradient source: linear between two points or radial around a centre, in view units of the
// context it fills; beyond the first and last stops their colours continue. Colours are
// interpolated in their sRGB encoding. Move-only; main thread.
class CairoGradient {
 public:
  // Invalid for fewer than one stop, equal points or a radius that is not positive.
  static CairoGradient linear(const UIPoint& start, const UIPoint& end, const CairoGradientStop* stops,
                              uint32_t count);
  static CairoGradient radial(const UIPoint& centre, float radius, const CairoGradientStop* stops, uint32_t count);

  CairoGradient() = default;
  ~CairoGradient();
  CairoGradient(CairoGradient&& other) noexcept : pattern_(other.pattern_) { other.pattern_ = nullptr; }
  CairoGradient& operator=(CairoGradient&& other) noexcept;
  CairoGradient(const CairoGradient&) = delete;
  CairoGradient& operator=(const CairoGradient&) = delete;

  bool isValid() const { return pattern_ != nullptr; }
  cairo_pattern_t* pattern() const { return pattern_; }

 private:
  explicit CairoGradient(cairo_pattern_t* pattern) : pattern_(pattern) {}
  cairo_pattern_t* pattern_ = nullptr;
};

// An outline of lines and circular arcs in view units, recorded until it is filled or stroked.
// Angles are radians, growing clockwise on screen (0 along +x). Main thread.
class CairoPath {
 public:
  void moveTo(const UIPoint& p);
  void lineTo(const UIPoint& p);
  // The arc of the circle around centre from angle a0 to a1: clockwise, or counter-clockwise
  // when counterClockwise is set; a line joins it to the current point.
  void arc(const UIPoint& centre, float radius, float a0, float a1, bool counterClockwise = false);
  void close();
  // Maps the path through {m11, m12, m21, m22, dx, dy}: (x, y) -> (x m11 + y m21 + dx, x m12 + y m22 + dy).
  void transform(const float matrix[6]);
  bool isEmpty() const { return segments_.empty(); }
  void clear() { segments_.clear(); }

  enum Kind : uint8_t { SK_Move, SK_Line, SK_Arc, SK_ArcNegative, SK_Close };
  struct Segment {
    Kind kind;
    float v[5];  // x, y; or centre x, centre y, radius, a0, a1
    float m[6];  // arcs: the transform applied to them
  };
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  std::vector<Segment> segments_;
};

// The operations that code reaching past the toolkit's primitives draws with on this platform:
// gradient fills, paths with arcs, transformed bitmaps, bitmaps over pixel rows and region copies.
// Made over a draw context for one drawing operation; on a context that is not the Cairo one, or
// without a target, it is false and its drawing operations do nothing. Every alpha is multiplied
// by the context's opacity. Main thread only.
class CairoNativeAccess {
 public:
  explicit CairoNativeAccess(UIDrawContext* context);

  explicit operator bool() const { return cr_ != nullptr; }
  cairo_t* cairo() const { return cr_; }

  void fillRect(const UIRect& rect, const CairoGradient& gradient);
  // Winding fill rule.
  void fillPath(const CairoPath& path, const UIColor& color);
  void fillPath(const CairoPath& path, const CairoGradient& gradient);
  void strokePath(const CairoPath& path, const UIColor& color, float width);
  // Draws the source rectangle of the bitmap (in its pixels; the whole bitmap when null) so that
  // its pixel (u, v) lands at (u m11 + v m21 + dx, u m12 + v m22 + dy) in view units.
  void drawBitmapTransformed(UINativeBitmap* bitmap, const UIRect* source, const float matrix[6], float opacity,
                             bool bilinear);

  // A bitmap of the graphics context over the caller's 32-bit BGRA rows, not copied: the rows
  // must outlive it. With ignoreAlpha the fourth byte is not read and the bitmap is opaque;
  // otherwise the rows are premultiplied. dpi 96 is one pixel per view unit. Counts one live
  // bitmap of the graphics context; null for a stride below width x 4 or not a multiple of 4.
  static UINativeBitmap* wrapPixels(UIGraphicsContext* graphics, uint32_t width, uint32_t height, uint32_t stride,
                                    void* pixels, bool ignoreAlpha, float dpi);
  // The premultiplied ARGB rows of an off-screen target (after its drawing ended).
  static bool targetPixels(UINativeRenderTarget* target, const uint8_t** data, uint32_t* stride, uint32_t* width,
                           uint32_t* height);
  // Replaces the destination's pixels at the pixel point with the source's pixels of the pixel
  // rectangle (the whole source when null), clipped to both bitmaps. False for a null bitmap or
  // an empty overlap.
  static bool copyBitmapRegion(UINativeBitmap* destination, const UIPoint& at, UINativeBitmap* source,
                               const UIRect* sourceRect);

 private:
  void setSource(const UIColor& color);
  void buildPath(const CairoPath& path);

  UIDrawContext* context_ = nullptr;
  cairo_t* cr_ = nullptr;
};
