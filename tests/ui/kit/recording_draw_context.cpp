/*
 * Turns draw calls into a list of entries that a test reads back, without drawing anything. Logged
 * calls go through record, which stamps the current paint, opacity, translation and snapping, and
 * the caller then fills in its own arguments. Geometries and render targets are small heap objects
 * handed out as opaque native pointers; creating one raises liveResources_ and releasing it lowers
 * it, so a test can compare counts to find leaks.
 */
#include "kit/recording_draw_context.h"

#include <cmath>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/ui_surface_cache.h"

namespace uitest {

RecordingDrawContext::RecordingDrawContext(UITextContext* textContext, UIGraphicsContext* graphicsContext)
    : UIDrawContext(textContext) {
  graphicsContext_ = graphicsContext;
  calls_.reserve(1024);
}

RecordingDrawContext::~RecordingDrawContext() = default;

void RecordingDrawContext::beginFrame(uint32_t width, uint32_t height, float scale) {
  const uint32_t pixels[2] = {width, height};
  prepareFrame(0.0f, pixels, scale);
}

// The returned reference points into calls_, so it must be filled in before the next record call,
// which may move the entries. Fields the caller leaves alone keep their defaults.
RecordingDrawContext::Call& RecordingDrawContext::record(Op op) {
  Call call{};
  call.op = op;
  call.paint = *getPaint();
  call.opacity = getOpacity();
  call.origin = origin_;
  call.subpixel = isSubpixel();
  calls_.push_back(call);
  return calls_.back();
}

void RecordingDrawContext::attachTarget(RenderSystem&, UIGraphicsContext* graphicsContext) {
  graphicsContext_ = graphicsContext;
  record(Op_AttachTarget);
}

void RecordingDrawContext::setTranslation(const UIPoint& origin) {
  // Stored before recording, so the entry's origin already shows the new translation, the same as
  // its from.
  origin_ = origin;
  record(Op_SetTranslation).from = origin;
}

void RecordingDrawContext::pushClipRect(const UIRect& rect) {
  ++clipDepth_;
  record(Op_PushClipRect).rect = rect;
}

void RecordingDrawContext::popClipRect() {
  // Each pop needs an earlier push; the depth must not go below zero.
  FATAL_ASSERT(clipDepth_ > 0);
  --clipDepth_;
  record(Op_PopClipRect);
}

void RecordingDrawContext::strokeLine(const UIPoint& from, const UIPoint& to) {
  Call& call = record(Op_StrokeLine);
  call.from = from;
  call.to = to;
}

void RecordingDrawContext::strokeRectPaint(const UIRect& rect, uint32_t edges) {
  Call& call = record(Op_StrokeRect);
  call.rect = rect;
  call.edges = edges;
}

void RecordingDrawContext::fillRectPaint(const UIRect& rect) { record(Op_FillRect).rect = rect; }

void RecordingDrawContext::strokeEllipsePaint(const UIRect& rect) { record(Op_StrokeEllipse).rect = rect; }

void RecordingDrawContext::fillEllipsePaint(const UIRect& rect) { record(Op_FillEllipse).rect = rect; }

void RecordingDrawContext::strokeGeometry(UINativeGeometry* geometry) { record(Op_StrokeGeometry).handle = geometry; }

void RecordingDrawContext::fillGeometry(UINativeGeometry* geometry) { record(Op_FillGeometry).handle = geometry; }

void RecordingDrawContext::fillEllipsePie(const UIRect& rect, float startAngle, float endAngle, float angleOffset) {
  Call& call = record(Op_FillPie);
  call.rect = rect;
  call.angles[0] = startAngle;
  call.angles[1] = endAngle;
  call.angles[2] = angleOffset;
}

void RecordingDrawContext::strokeEllipseArc(const UIRect& rect, float startAngle, float endAngle) {
  Call& call = record(Op_StrokeArc);
  call.rect = rect;
  call.angles[0] = startAngle;
  call.angles[1] = endAngle;
}

bool RecordingDrawContext::drawBitmap(UINativeRenderTarget* renderTarget, const UIRect* source,
                                      const UIRect* destination, float opacity, uint8_t interpolation,
                                      const float* matrix) {
  Call& call = record(Op_DrawBitmap);
  call.handle = renderTarget;
  // A missing rectangle is logged as a default one, so the entry doesn't tell null from an empty
  // rectangle.
  call.rect = source ? *source : UIRect{};
  call.rect2 = destination ? *destination : UIRect{};
  // Replaces the context opacity that record stamped with the one passed for this draw.
  call.opacity = opacity;
  call.interpolation = interpolation;
  call.hasMatrix = matrix != nullptr;
  // The failure is used up by one draw, and that draw is still logged and counted by drawCount.
  const bool ok = !failBitmap_;
  failBitmap_ = false;
  return ok;
}

// The call is logged before the point check: with one point the entry has edges 1 and that point
// in from, but the result is null and the live count stays the same.
UINativeGeometry* RecordingDrawContext::createPolygonGeometry(const UIPoint* points, uint32_t count, float) {
  Call& call = record(Op_CreatePolygon);
  call.edges = count;
  if (count > 0) call.from = points[0];
  if (count < 2) return nullptr;
  // Copies the points, so the caller's array may go away after the call.
  auto* geometry = new Geometry{std::vector<UIPoint>(points, points + count)};
  call.handle = geometry;
  ++liveResources_;
  return reinterpret_cast<UINativeGeometry*>(geometry);
}

void RecordingDrawContext::releaseResource(UINativeGeometry* geometry) {
  // The entry keeps only the address, which is freed just below; compare it with other entries but
  // don't read through it. Releasing null is logged without changing the live count.
  record(Op_ReleaseResource).handle = geometry;
  if (!geometry) return;
  delete reinterpret_cast<Geometry*>(geometry);
  --liveResources_;
}

void RecordingDrawContext::beginDisplay(const UIRect& rect) { record(Op_BeginDisplay).rect = rect; }

UINativeRenderTarget* RecordingDrawContext::createBitmapRenderTarget(const UISize& size) {
  // A scale that isn't set yet counts as 1. Pixel sizes round up so that a partly covered pixel
  // gets room: 10.5 x 20 at scale 1.5 is 15.75 x 30, so 16 x 30.
  const float scale = getScale() > 0.0f ? getScale() : 1.0f;
  auto* target = new RenderTarget{size, static_cast<uint32_t>(std::ceil(size.width * scale)),
                                  static_cast<uint32_t>(std::ceil(size.height * scale))};
  // The limit itself is allowed: with 64, a side of 64 passes and 65 is refused. A refused target
  // leaves no log entry and doesn't touch the live count.
  if (maxTargetPixels_ != 0 && (target->pixelWidth > maxTargetPixels_ || target->pixelHeight > maxTargetPixels_)) {
    delete target;
    return nullptr;
  }
  record(Op_CreateRenderTarget).handle = target;
  ++liveResources_;
  return reinterpret_cast<UINativeRenderTarget*>(target);
}

void RecordingDrawContext::releaseRenderTarget(UINativeRenderTarget* renderTarget) {
  record(Op_ReleaseRenderTarget).handle = renderTarget;
  if (!renderTarget) return;
  delete reinterpret_cast<RenderTarget*>(renderTarget);
  --liveResources_;
}

void RecordingDrawContext::getTargetPixelSize(UINativeRenderTarget* renderTarget, uint32_t* width,
                                              uint32_t* height) {
  // Null gives 0 x 0.
  const auto* target = reinterpret_cast<const RenderTarget*>(renderTarget);
  *width = target ? target->pixelWidth : 0;
  *height = target ? target->pixelHeight : 0;
}

std::shared_ptr<UISurfaceCache> RecordingDrawContext::createSurfaceCache(UINativeRenderTarget* renderTarget) {
  const auto* target = reinterpret_cast<const RenderTarget*>(renderTarget);
  // The cache gets the size in view units that the target was requested with, not its pixel size.
  return UISurfaceCache::create(this, renderTarget, target ? target->size : UISize{});
}

void RecordingDrawContext::beginDrawToBitmapRenderTarget(UINativeRenderTarget* renderTarget,
                                                         const UIColor* clearColor) {
  // The base goes first here and last in endDrawToBitmapRenderTarget, so both entries are recorded
  // between the two base calls. This entry still has the old translation, as origin_ is reset only
  // after it.
  UIDrawContext::beginDrawToBitmapRenderTarget(renderTarget, clearColor);
  Call& call = record(Op_BeginDrawToTarget);
  call.handle = renderTarget;
  // The clear colour travels in the paint field; without one, the entry shows the context's
  // current paint.
  if (clearColor) call.paint = UIPaint::solid(*clearColor, 0.0f);
  // As the real context: drawing into a target starts at its top-left corner.
  if (renderTarget) origin_ = {};
}

void RecordingDrawContext::endDrawToBitmapRenderTarget() {
  record(Op_EndDrawToTarget);
  UIDrawContext::endDrawToBitmapRenderTarget();
}

// The event's name is dropped; only its place in the order is kept.
void RecordingDrawContext::beginGpuEvent(const char*) { record(Op_BeginGpuEvent); }

void RecordingDrawContext::endGpuEvent() { record(Op_EndGpuEvent); }

size_t RecordingDrawContext::count(Op op) const {
  size_t n = 0;
  for (const Call& call : calls_) n += call.op == op;
  return n;
}

size_t RecordingDrawContext::drawCount() const {
  size_t n = 0;
  for (const Call& call : calls_) {
    // Clips, translations, resource calls and target changes fall to the default, so beginning a
    // target with a clear colour adds nothing to the count.
    switch (call.op) {
      case Op_StrokeLine:
      case Op_StrokeRect:
      case Op_FillRect:
      case Op_StrokeEllipse:
      case Op_FillEllipse:
      case Op_StrokeGeometry:
      case Op_FillGeometry:
      case Op_FillPie:
      case Op_StrokeArc:
      case Op_DrawBitmap:
        ++n;
        break;
      default:
        break;
    }
  }
  return n;
}

// Returns copies, which stay valid after clear() or further drawing.
std::vector<RecordingDrawContext::Call> RecordingDrawContext::callsOf(Op op) const {
  std::vector<Call> out;
  for (const Call& call : calls_) {
    if (call.op == op) out.push_back(call);
  }
  return out;
}

const char* RecordingDrawContext::name(Op op) {
  // The order must match Op, since the value is the index. An Op added without its name in the
  // same place shifts the later names, and the last one becomes null.
  static const char* const names[Op_Count] = {
      "attachTarget",    "setTranslation",       "pushClipRect",     "popClipRect",   "strokeLine",
      "strokeRect",      "fillRect",             "strokeEllipse",    "fillEllipse",   "strokeGeometry",
      "fillGeometry",    "fillPie",              "strokeArc",        "drawBitmap",    "createPolygon",
      "releaseResource", "beginDisplay",         "createRenderTarget", "releaseRenderTarget",
      "beginDrawToTarget", "endDrawToTarget",    "beginGpuEvent",    "endGpuEvent",
  };
  return op < Op_Count ? names[op] : "?";
}

}  // namespace uitest
