/*
 * Implements the canvas interface with calls that draw nothing and, for clips and shapes, add one
 * to a public counter. Code under test draws into it as usual, and the test then reads the four
 * totals. The counters start at zero and nothing here resets them, so they cover the whole life of
 * the object.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/core/rendering/i_canvas.h"

namespace viewtest {

// A canvas that only counts what it is asked to draw; it allocates nothing.
class CountingCanvas final : public gfx::ICanvas {
 public:
  bool resize(const uint32_t[2]) override { return true; }
  void setSize(uint32_t, uint32_t) override {}
  // The size stays 0 by 0 whatever resize and setSize were given, and resize still reports
  // success.
  uint32_t getWidth() override { return 0; }
  uint32_t getHeight() override { return 0; }
  float getScale() override { return 1; }
  void pushClipRect(const UIRect&) override { ++clips; }
  // Only pushes are counted, so clips says nothing about whether pushes and pops balance.
  void popClipRect() override {}
  void drawBitmap(const rhi::Texture*, int32_t, int32_t, const UIRect&, const UIRect*, float,
                  float) override {
    ++bitmaps;
  }
  void strokeRect(const UIRect&, const UIColor&, float) override { ++primitives; }
  void fillRect(const UIRect&, const UIColor&, float) override { ++primitives; }
  void drawRect(const UIRect&, const UIColor&, const UIColor&, float) override { ++primitives; }
  void strokeEllipse(const UIRect&, const UIColor&, float) override { ++primitives; }
  void fillEllipse(const UIRect&, const UIColor&, float) override { ++primitives; }
  void drawEllipse(const UIRect&, const UIColor&, const UIColor&, float) override { ++primitives; }
  void drawPolyline(const UIPoint*, size_t, float, const UIColor&) override { ++primitives; }
  void strokePolygon(const UIPoint*, size_t, const UIColor&, float) override { ++primitives; }
  void fillPolygon(const UIPoint*, size_t, const UIColor&) override { ++primitives; }
  void drawPolygon(const UIPoint*, size_t, const UIColor&, const UIColor&, float) override {
    // Only drawPolygon counts here; strokePolygon, fillPolygon and drawPolyline add to primitives.
    ++polygons;
  }
  void saveOrigin() override {}
  void restoreOrigin() override {}
  void setTranslation(const UIPoint&) override {}

  size_t clips = 0;
  size_t bitmaps = 0;
  size_t primitives = 0;
  size_t polygons = 0;
};

}  // namespace viewtest
