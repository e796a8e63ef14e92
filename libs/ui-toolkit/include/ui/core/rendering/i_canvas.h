#pragma once

#include <cstddef>
#include <cstdint>

struct UIColor;
struct UIPoint;
struct UIRect;

namespace rhi {
struct Texture;
}  // namespace rhi

namespace gfx {

// A small drawing interface for code that does not know the toolkit (the video overlays):
// rectangles, ellipses, polylines, polygons, textures, clipping and a translation, in points.
// Main thread, inside a draw pass. Never destroyed through this interface.
class ICanvas {
 public:
  virtual bool resize(const uint32_t size[2]) = 0;
  virtual void setSize(uint32_t width, uint32_t height) = 0;
  virtual uint32_t getWidth() = 0;
  virtual uint32_t getHeight() = 0;
  virtual float getScale() = 0;
  virtual void pushClipRect(const UIRect& rect) = 0;
  virtual void popClipRect() = 0;
  // normalisedSource in fractions of the texture, or null for all of it.
  virtual void drawBitmap(const rhi::Texture* texture, int32_t pixelWidth, int32_t pixelHeight,
                          const UIRect& destination, const UIRect* normalisedSource, float opacity, float inset) = 0;
  virtual void strokeRect(const UIRect& rect, const UIColor& color, float width) = 0;
  virtual void fillRect(const UIRect& rect, const UIColor& color, float width) = 0;
  virtual void drawRect(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width) = 0;
  virtual void strokeEllipse(const UIRect& rect, const UIColor& color, float width) = 0;
  virtual void fillEllipse(const UIRect& rect, const UIColor& color, float width) = 0;
  virtual void drawEllipse(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width) = 0;
  virtual void drawPolyline(const UIPoint* points, size_t count, float width, const UIColor& color) = 0;
  virtual void strokePolygon(const UIPoint* points, size_t count, const UIColor& color, float width) = 0;
  virtual void fillPolygon(const UIPoint* points, size_t count, const UIColor& color) = 0;
  virtual void drawPolygon(const UIPoint* points, size_t count, const UIColor& stroke, const UIColor& fill,
                           float width) = 0;
  // Later translations are relative to the translation now.
  virtual void saveOrigin() = 0;
  virtual void restoreOrigin() = 0;
  virtual void setTranslation(const UIPoint& origin) = 0;

 protected:
  ~ICanvas() = default;
};

}  // namespace gfx
