#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "foundation/utils/heap.h"

// A draw context on the render system's surface, without a window: a frame of width x height
// view units at the given scale, cleared to transparent; bitmaps of UIBitmap draws come from the
// graphics context when one is given.
class SurfaceFixture {
 public:
  void start(uint32_t width, uint32_t height, float scale, UIGraphicsContext* graphics = nullptr) {
    pixels_[0] = static_cast<uint32_t>(width * scale);
    pixels_[1] = static_cast<uint32_t>(height * scale);
    render_.resize(static_cast<float>(pixels_[0]), static_cast<float>(pixels_[1]), 96.0f * scale, 96.0f * scale);
    if (!context_) context_ = UIDrawContextImpl::create(utils::defaultHeap(), nullptr);
    context_->attachTarget(render_, graphics);
    context_->prepareFrame(0.0f, pixels_, scale);
    render_.beginDraw({0.0f, 0.0f, 0.0f, 0.0f});
  }
  ~SurfaceFixture() { UIDrawContextImpl::destroy(context_); }

  // The premultiplied pixel at device pixel (x, y) as 0xAARRGGBB.
  uint32_t pixel(int x, int y) const {
    cairo_surface_t* surface = render_.getSurface();
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
  uint32_t alpha(int x, int y) const { return pixel(x, y) >> 24; }
  int width() const { return static_cast<int>(pixels_[0]); }
  int height() const { return static_cast<int>(pixels_[1]); }
  // Sum of alpha over [x0, x1) x [y0, y1).
  uint64_t coverage(int x0, int y0, int x1, int y1) const {
    uint64_t sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += alpha(x, y);
    return sum;
  }

  RenderSystem render_;
  UIDrawContextImpl* context_ = nullptr;
  uint32_t pixels_[2] = {};
};
