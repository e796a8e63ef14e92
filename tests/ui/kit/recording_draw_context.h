#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/rendering/ui_draw_context.h"

namespace uitest {

// A draw context that logs every primitive with its arguments and the state it was drawn with
// (paint, opacity, translation, snapping). Geometries and render targets are counted like the
// real ones. Main thread; owned by the test or benchmark.
class RecordingDrawContext : public UIDrawContext {
 public:
  enum Op {
    Op_AttachTarget,
    Op_SetTranslation,
    Op_PushClipRect,
    Op_PopClipRect,
    Op_StrokeLine,
    Op_StrokeRect,
    Op_FillRect,
    Op_StrokeEllipse,
    Op_FillEllipse,
    Op_StrokeGeometry,
    Op_FillGeometry,
    Op_FillPie,
    Op_StrokeArc,
    Op_DrawBitmap,
    Op_CreatePolygon,
    Op_ReleaseResource,
    Op_BeginDisplay,
    Op_CreateRenderTarget,
    Op_ReleaseRenderTarget,
    Op_BeginDrawToTarget,
    Op_EndDrawToTarget,
    Op_BeginGpuEvent,
    Op_EndGpuEvent,
    Op_Count,
  };

  struct Call {
    Op op;
    UIRect rect;        // the rectangle, the source of a bitmap draw, the clip
    UIRect rect2;       // the destination of a bitmap draw
    UIPoint from;       // line start, translation, first polygon point
    UIPoint to;         // line end
    uint32_t edges;     // strokeRect edges, polygon point count
    float angles[3];    // start, end, offset
    uint8_t interpolation;
    bool hasMatrix;
    const void* handle;  // geometry or render target
    // State at the call.
    UIPaint paint;
    float opacity;
    UIPoint origin;
    bool subpixel;
  };

  explicit RecordingDrawContext(UITextContext* textContext = nullptr, UIGraphicsContext* graphicsContext = nullptr);
  ~RecordingDrawContext() override;

  // Calls prepareFrame with a target of width x height pixels.
  void beginFrame(uint32_t width, uint32_t height, float scale);

  void attachTarget(RenderSystem& renderSystem, UIGraphicsContext* graphicsContext) override;
  void* getNativeContext() override { return nullptr; }
  UINativeRenderTarget* getRenderTarget() override { return renderTarget_; }
  void* getBrush(const UIColor&) override { return nullptr; }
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
  bool drawBitmap(UINativeRenderTarget* renderTarget, const UIRect* source, const UIRect* destination, float opacity,
                  uint8_t interpolation, const float* matrix) override;
  bool supportsPerspective() override { return true; }
  UINativeGeometry* createPolygonGeometry(const UIPoint* points, uint32_t count, float strokeWidth) override;
  void releaseResource(UINativeGeometry* geometry) override;
  void beginDisplay(const UIRect& rect) override;
  UINativeRenderTarget* createBitmapRenderTarget(const UISize& size) override;
  void releaseRenderTarget(UINativeRenderTarget* renderTarget) override;
  void getTargetPixelSize(UINativeRenderTarget* renderTarget, uint32_t* width, uint32_t* height) override;
  std::shared_ptr<UISurfaceCache> createSurfaceCache(UINativeRenderTarget* renderTarget) override;
  void beginDrawToBitmapRenderTarget(UINativeRenderTarget* renderTarget, const UIColor* clearColor) override;
  void endDrawToBitmapRenderTarget() override;
  void beginGpuEvent(const char* name) override;
  void endGpuEvent() override;

  const std::vector<Call>& calls() const { return calls_; }
  size_t count(Op op) const;
  // Calls that put pixels on the target (lines, rectangles, ellipses, geometries, arcs, bitmaps).
  size_t drawCount() const;
  std::vector<Call> callsOf(Op op) const;
  void clear() { calls_.clear(); }
  uint32_t liveCount() const { return liveResources_; }
  // The clip depth now (pushes minus pops).
  int clipDepth() const { return clipDepth_; }
  // The next drawBitmap fails (as when a device is lost).
  void failNextBitmapDraw() { failBitmap_ = true; }
  // Render targets wider or higher than this many device pixels are refused, as a device's
  // texture limit refuses them (0: no limit).
  void setMaxTargetPixels(uint32_t pixels) { maxTargetPixels_ = pixels; }
  static const char* name(Op op);

 private:
  struct RenderTarget {
    UISize size;
    uint32_t pixelWidth;
    uint32_t pixelHeight;
  };
  struct Geometry {
    std::vector<UIPoint> points;
  };
  Call& record(Op op);

  std::vector<Call> calls_;
  int clipDepth_ = 0;
  bool failBitmap_ = false;
  uint32_t maxTargetPixels_ = 0;
};

}  // namespace uitest
