#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "ui/core/ui_point.h"

// The native resources behind the toolkit's opaque handles on this platform.

// A Cairo image surface (ARGB32 premultiplied, the bytes of B8G8R8A8) with its drawing context.
// scale is device pixels per view unit, also set as the surface's device scale.
struct UINativeRenderTarget {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  float scale = 1.0f;
  uint32_t clipDepth = 0;  // clips pushed on cr and not yet popped
};

// A picture of the graphics context. references counts holders of a cached image (0 for
// uncached handles); dpi gives the size in view units (pixels x 96 / dpi).
struct UINativeBitmap {
  cairo_surface_t* surface = nullptr;
  uint32_t references = 0;
  uint8_t scalable = 0;
  float dpiX = 96.0f;
  float dpiY = 96.0f;
};

// A closed polygon, filled with the winding rule.
struct UINativeGeometry {
  std::vector<UIPoint> points;
};

namespace cairo_handles {
// A target of width x height pixels at scale; null when the surface cannot be made.
UINativeRenderTarget* createTarget(uint32_t width, uint32_t height, float scale);
void destroyTarget(UINativeRenderTarget* target);
// Makes the target's context fit for a new frame: the clips the last one left pushed are popped,
// and a context that Cairo has put into an error state (which it keeps for good) is made anew.
void resetContext(UINativeRenderTarget* target);
}  // namespace cairo_handles
