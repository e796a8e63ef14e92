#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "foundation/utils/inline_vector.h"
#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/rendering/ui_paint.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

class RenderSystem;
class UIBitmap;
class UIGraphicsContext;
class UISurfaceCache;
class UITextContext;

namespace rhi {
struct Texture;
}  // namespace rhi

// The drawing interface handed to every view's draw operations: the frame's state (scale, pixel
// snapping, opacity, paint, drawn size, translation), the primitives of the platform
// implementation and the convenience operations built on them. Main thread only. Owned by the
// window; every geometry and render target it made must be released before it is destroyed.
class UIDrawContext {
 public:
  explicit UIDrawContext(UITextContext* textContext);
  // Fatal while geometries or render targets are alive.
  virtual ~UIDrawContext();
  UIDrawContext(const UIDrawContext&) = delete;
  UIDrawContext& operator=(const UIDrawContext&) = delete;

  // Primitives of the implementation. Every alpha drawn is multiplied by the opacity; an
  // invisible paint draws nothing.
  virtual void attachTarget(RenderSystem& renderSystem, UIGraphicsContext* graphicsContext) = 0;
  // The native context (a cairo_t* on Linux).
  virtual void* getNativeContext() = 0;
  virtual UINativeRenderTarget* getRenderTarget() = 0;
  // A native solid source of the colour with alpha x opacity.
  virtual void* getBrush(const UIColor& color) = 0;
  virtual void setTranslation(const UIPoint& origin) = 0;
  virtual void pushClipRect(const UIRect& rect) = 0;
  virtual void popClipRect() = 0;
  virtual void strokeLine(const UIPoint& from, const UIPoint& to) = 0;
  // edges: 1 left, 2 right, 4 top, 8 bottom, 15 all.
  virtual void strokeRectPaint(const UIRect& rect, uint32_t edges) = 0;
  virtual void fillRectPaint(const UIRect& rect) = 0;
  virtual void strokeEllipsePaint(const UIRect& rect) = 0;
  virtual void fillEllipsePaint(const UIRect& rect) = 0;
  virtual void strokeGeometry(UINativeGeometry* geometry) = 0;
  virtual void fillGeometry(UINativeGeometry* geometry) = 0;
  // Angles in radians, clockwise on screen.
  virtual void fillEllipsePie(const UIRect& rect, float startAngle, float endAngle, float angleOffset) = 0;
  virtual void strokeEllipseArc(const UIRect& rect, float startAngle, float endAngle) = 0;
  // A soft shadow around {origin, size} fading from color to outerColor over blur DIPs: eight
  // gradient fills, and the solid centre when the shadow is offset or spread.
  virtual void drawShadowFrame(const UIPoint& origin, const UISize& size, const UIPoint& offset, float blur,
                               float spread, const UIColor& color, const UIColor& outerColor);
  // Draws a render target's pixels; interpolation 0 nearest, 1 linear; matrix 4 x 4 or null.
  virtual bool drawBitmap(UINativeRenderTarget* renderTarget, const UIRect* source, const UIRect* destination,
                          float opacity, uint8_t interpolation, const float* matrix) = 0;
  virtual bool supportsPerspective() = 0;
  // A closed filled polygon; counts one live resource. Null for fewer than 2 points.
  virtual UINativeGeometry* createPolygonGeometry(const UIPoint* points, uint32_t count, float strokeWidth) = 0;
  virtual void releaseResource(UINativeGeometry* geometry) = 0;
  // Starts a frame of pixelSize {width, height} at scale device pixels per DIP.
  virtual void prepareFrame(float frameTime, const uint32_t pixelSize[2], float scale);
  virtual void beginDisplay(const UIRect& rect) = 0;
  virtual void endDraw();
  // Counts one live resource.
  virtual UINativeRenderTarget* createBitmapRenderTarget(const UISize& size) = 0;
  virtual void releaseRenderTarget(UINativeRenderTarget* renderTarget) = 0;
  virtual void getTargetPixelSize(UINativeRenderTarget* renderTarget, uint32_t* width, uint32_t* height) = 0;
  virtual std::shared_ptr<UISurfaceCache> createSurfaceCache(UINativeRenderTarget* renderTarget) = 0;
  // Saves the render state and redirects drawing into renderTarget; implementations call the
  // base first and then start the target, cleared with clearColor when given.
  virtual void beginDrawToBitmapRenderTarget(UINativeRenderTarget* renderTarget, const UIColor* clearColor);
  // Implementations finish the target and then call the base, which restores the saved state.
  virtual void endDrawToBitmapRenderTarget();
  virtual void beginGpuEvent(const char* name) = 0;
  virtual void endGpuEvent() = 0;

  // State.
  UITextContext* getTextContext() const { return textContext_; }
  UIGraphicsContext* getGraphicsContext() const { return graphicsContext_; }
  float getFrameTime() const { return frameTime_; }
  float getScale() const { return scale_; }
  float getPixelSize() const { return pixelSize_; }
  float getOpacity() const { return opacity_; }
  void setOpacity(float opacity) { opacity_ = opacity; }
  const UIPaint* getPaint() const { return &paint_; }
  void setPaint(const UIPaint& paint) { paint_ = paint; }
  const UISize* getSize() const { return &size_; }
  void setSize(const UISize& size) { size_ = size; }
  void setSizeAndOpacity(const UISize& size, float opacity) {
    size_ = size;
    opacity_ = opacity;
  }
  const UIPoint* getOrigin() const { return &origin_; }
  const UISize& getTargetSize() const { return targetSize_; }
  void setPixelSnapping(bool subpixel) { snap_ = subpixel ? 0 : 1; }
  bool isSubpixel() const { return snap_ == 0; }

  // Convenience operations: the shape ones make the paint solid with the given width and leave
  // it so; text, bitmaps and snapping leave the paint alone.
  void fillRect(const UIRect& rect, const UIColor& color, float inset);
  void strokeRect(const UIRect& rect, const UIColor& color, float width);
  void strokeRectEdges(const UIRect& rect, const UIColor& color, float width, uint32_t edges);
  // Fills inset by the border width, then strokes on top.
  void drawRect(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width);
  void fillEllipse(const UIRect& rect, const UIColor& color, float inset);
  void strokeEllipse(const UIRect& rect, const UIColor& color, float width);
  void drawEllipse(const UIRect& rect, const UIColor& stroke, const UIColor& fill, float width);
  void drawLine(const UIPoint& from, const UIPoint& to, const UIColor& color, float width);
  void drawGeometry(UINativeGeometry* geometry, const UIColor& stroke, const UIColor& fill, float width);
  void drawPolygon(const UIPoint* points, uint32_t count, const UIColor& stroke, const UIColor& fill, float width);
  void strokeArc(const UIRect& rect, float startAngle, float endAngle, const UIColor& color, float width);
  void fillPie(const UIRect& rect, float startAngle, float endAngle, const UIColor& color, float width,
               float angleOffset);
  // A border of four filled bands inside rect, insets {left, top, right, bottom} times unit.
  void drawFrame(const UIRect& rect, const UIColor& color, const float insets[4], float unit);
  void drawText(const char16_t* text, uint32_t length, const UIRect& rect, uint32_t fontClass, const UIColor& color,
                uint32_t horizontalAlignment, uint32_t verticalAlignment);
  void drawTextLayout(UINativeTextLayout* layout, const UIPoint& origin, const UIColor& color);
  void drawBitmapInRect(const std::shared_ptr<UIBitmap>& bitmap, const UIRect& destination, float opacity,
                        float inset);
  // The bitmap in the rectangle, snapped to device pixels when the rectangle has its pixel size.
  void drawBitmapSnapped(const std::shared_ptr<UIBitmap>& bitmap, const UIRect& destination, float opacity) {
    drawBitmapInRect(bitmap, destination, opacity, 0.0f);
  }
  void drawBitmapRegion(UINativeBitmap* bitmap, const UIRect& destination, const UIRect& source, float opacity,
                        float inset);
  void drawBitmapFit(const rhi::Texture* texture, uint32_t pixelWidth, uint32_t pixelHeight,
                     const UIRect& destination, const UIRect* normalisedSource, float opacity, float inset);
  // Snaps left and top to device pixels and rounds the width and height away from zero.
  static void snapRect(const UIRect& rect, UIRect* out, float pixelSize);
  // The rectangle snapped while the context snaps, unchanged otherwise.
  UIRect snapToPixels(const UIRect& rect) const;
  // v snapped to device pixels of the context; inline, as the display pass snaps every view.
  float snap(float v) const { return pixelSize_ > 0.0f ? std::trunc(v / pixelSize_ + 0.5f) * pixelSize_ : v; }

 protected:
  // Implementations set these in attachTarget and their render target changes.
  UIGraphicsContext* graphicsContext_ = nullptr;
  UINativeRenderTarget* renderTarget_ = nullptr;
  UIPoint origin_;  // the current translation, kept by setTranslation
  // Geometries and render targets made and not yet released.
  uint32_t liveResources_ = 0;

 private:
  struct RenderState {
    float scale;
    float pixelSize;
    uint8_t snap;
    UIPaint paint;
    float opacity;
    UISize size;
    UINativeRenderTarget* renderTarget;
    UIPoint origin;
    UISize targetSize;
    float targetScale;
  };
  // The DIP destination and sampling shared by the bitmap draws.
  bool placeBitmap(uint32_t pixelWidth, uint32_t pixelHeight, UIRect* destination, float inset) const;

  UITextContext* textContext_;
  float frameTime_ = 0.0f;
  float scale_ = 0.0f;
  float pixelSize_ = 0.0f;
  uint8_t snap_ = 0;
  UIPaint paint_ = UIPaint::solid({1.0f, 1.0f, 1.0f, 1.0f}, 1.0f);
  float opacity_ = 1.0f;
  UISize size_;
  UISize targetSize_;
  float targetScale_ = 0.0f;
  utils::InlineVector<RenderState, 0> renderStateStack_;
};
