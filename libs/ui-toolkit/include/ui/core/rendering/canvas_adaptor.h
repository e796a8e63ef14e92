/*
 * Lets code that knows only gfx::ICanvas draw through the toolkit's UIDrawContext. The adaptor
 * keeps just a borrowed context pointer, one origin offset and its own width and height. A saved
 * origin affects the setTranslation calls that follow it, so the order of these calls decides
 * where shapes land.
 */
#pragma once

#include "ui/core/rendering/i_canvas.h"
#include "ui/core/ui_point.h"

class UIDrawContext;

// Draws a gfx::ICanvas onto a UIDrawContext, adding the saved origin to every translation.
// Main thread, for one draw pass; made on the stack by its owner with the pass's draw context.
class CanvasAdaptor final : public gfx::ICanvas {
 public:
  // Stores the pointer unchecked and without ownership, so the context must outlive the adaptor.
  explicit CanvasAdaptor(UIDrawContext* drawContext) : drawContext_(drawContext) {}
  // Undoes nothing on the context: clips still pushed stay pushed, so pushes and pops must balance
  // beforehand.
  ~CanvasAdaptor() = default;

  bool resize(const uint32_t size[2]) override;
  void setSize(uint32_t width, uint32_t height) override;
  // The adaptor's own value, 0 after construction, not the context's target size.
  uint32_t getWidth() override { return width_; }
  uint32_t getHeight() override { return height_; }
  float getScale() override;
  void pushClipRect(const UIRect& rect) override;
  void popClipRect() override;
  void drawBitmap(const rhi::Texture* texture, int32_t pixelWidth, int32_t pixelHeight, const UIRect& destination,
                  const UIRect* normalisedSource, float opacity, float inset) override;
  void strokeRect(const UIRect& rect, const UIColor& color, float width) override;
  void fillRect(const UIRect& rect, const UIColor& color, float width) override;
  void drawRect(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width) override;
  void strokeEllipse(const UIRect& rect, const UIColor& color, float width) override;
  void fillEllipse(const UIRect& rect, const UIColor& color, float width) override;
  void drawEllipse(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width) override;
  void drawPolyline(const UIPoint* points, size_t count, float width, const UIColor& color) override;
  void strokePolygon(const UIPoint* points, size_t count, const UIColor& color, float width) override;
  void fillPolygon(const UIPoint* points, size_t count, const UIColor& color) override;
  void drawPolygon(const UIPoint* points, size_t count, const UIColor& stroke, const UIColor& fill,
                   float width) override;
  void saveOrigin() override;
  // Clears the offset instead of popping a stack, so saves do not nest. The context's current
  // translation stays until the next setTranslation.
  void restoreOrigin() override { savedOrigin_ = {}; }
  // With a saved origin of (10, 20), an origin of (5, 5) becomes (15, 25).
  void setTranslation(const UIPoint& origin) override;

 private:
  UIDrawContext* drawContext_;
  UIPoint savedOrigin_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};
