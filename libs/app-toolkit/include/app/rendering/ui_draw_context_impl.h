#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/rendering/ui_draw_context.h"

namespace utils {
class IHeap;
}  // namespace utils

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_surface cairo_surface_t;

// The drawing interface on Cairo: draws into the render system's surface or, while a surface
// cache is rendered, into an off-screen image surface. Beside the toolkit's primitives it hands out
// its Cairo objects (the current context, the surfaces behind render targets and bitmaps, the
// current paint as a Cairo source) for code that draws paths, gradients, off-screen targets and
// pixel bitmaps itself. Main thread only. Owned by the window; destroyed through its heap after
// every geometry and render target it made has been released.
class UIDrawContextImpl : public UIDrawContext {
 public:
  static UIDrawContextImpl* create(utils::IHeap* heap, UITextContext* textContext);
  static void destroy(UIDrawContextImpl* context);

  UIDrawContextImpl(utils::IHeap* heap, UITextContext* textContext);
  ~UIDrawContextImpl() override;

  void attachTarget(RenderSystem& renderSystem, UIGraphicsContext* graphicsContext) override;
  // The current target's cairo_t.
  void* getNativeContext() override;
  UINativeRenderTarget* getRenderTarget() override;
  // A cairo_pattern_t*, valid until the next call.
  void* getBrush(const UIColor& color) override;
  void setTranslation(const UIPoint& origin) override;
  void pushClipRect(const UIRect& rect) override;
  void popClipRect() override;
  void strokeLine(const UIPoint& from, const UIPoint& to) override;
  void strokeRectPaint(const UIRect& rect, uint32_t edges) override;
  void fillRectPaint(const UIRect& rect) override;
  void strokeEllipsePaint(const UIRect& rect) override;
  void fillEllipsePaint(const UIRect& rect) override;
  void strokeGeometry(UINativeGeometry* geometry) override;
  void fillGeometry(UINativeGeometry* geometry) override;
  void fillEllipsePie(const UIRect& rect, float startAngle, float endAngle, float angleOffset) override;
  void strokeEllipseArc(const UIRect& rect, float startAngle, float endAngle) override;
  bool drawBitmap(UINativeRenderTarget* renderTarget, const UIRect* source, const UIRect* destination,
                  float opacity, uint8_t interpolation, const float* matrix) override;
  // Perspective bitmaps are warped on the processor.
  bool supportsPerspective() override { return true; }
  UINativeGeometry* createPolygonGeometry(const UIPoint* points, uint32_t count, float strokeWidth) override;
  void releaseResource(UINativeGeometry* geometry) override;
  void prepareFrame(float frameTime, const uint32_t pixelSize[2], float scale) override;
  void beginDisplay(const UIRect& rect) override {}
  UINativeRenderTarget* createBitmapRenderTarget(const UISize& size) override;
  void releaseRenderTarget(UINativeRenderTarget* renderTarget) override;
  void getTargetPixelSize(UINativeRenderTarget* renderTarget, uint32_t* width, uint32_t* height) override;
  std::shared_ptr<UISurfaceCache> createSurfaceCache(UINativeRenderTarget* renderTarget) override;
  void beginDrawToBitmapRenderTarget(UINativeRenderTarget* renderTarget, const UIColor* clearColor) override;
  void endDrawToBitmapRenderTarget() override;
  // No graphics debugger listens on this platform.
  void beginGpuEvent(const char* name) override {}
  void endGpuEvent() override {}

  // Native access.
  cairo_t* cairo() const;
  static cairo_surface_t* surfaceOf(UINativeRenderTarget* renderTarget);
  static cairo_surface_t* surfaceOf(UINativeBitmap* bitmap);
  // Fills the current path of cairo() with the current paint (solid, bitmap or gradient) and
  // clears the path.
  void fillPathWithPaint();
  // The live geometries and render targets.
  uint32_t liveResourceCount() const { return liveResources_; }

 private:
  // Sets the stroke source (the paint's first colour) and width; false for an invisible paint.
  bool setStrokeSource(float width);
  bool fillPixelBox(double x0, double y0, double x1, double y1, const UIColor& color);
  UINativeRenderTarget* mainTarget() const;
  cairo_pattern_t* linearPattern(const UIPaint& paint);
  cairo_pattern_t* radialPattern(const UIPaint& paint);
  void warpPerspective(cairo_surface_t* source, const UIRect& sourceRect, const UIRect& destination,
                       const float* matrix, float opacity, bool nearest);

  utils::IHeap* heap_;
  RenderSystem* renderSystem_ = nullptr;
  cairo_pattern_t* solidBrush_ = nullptr;
  // Gradient sources kept while their colours do not change; moved by their pattern matrix.
  cairo_pattern_t* linear_ = nullptr;
  UIColor linearStops_[2];
  cairo_pattern_t* radial_ = nullptr;
  UIColor radialStops_[2];
  float radialInner_ = 0.0f;
};
