/*
 * Draws the toolkit's shapes, polygons and bitmaps through Cairo image surfaces. attachTarget ties
 * the context to a render system and prepareFrame picks up its current surface; drawing then goes
 * to renderTarget_, which can also be a bitmap target between the begin and end calls. Fills build
 * a path and leave it to fillPathWithPaint to choose the source, while strokes take theirs from
 * setStrokeSource. Solid boxes on whole pixels are written straight into memory by fillPixelBox,
 * with Cairo drawing whatever that declines. Gradient patterns are kept between calls and only
 * moved by their matrix while their colours stay the same.
 */
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "rendering/cairo/cairo_handles.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_surface_cache.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

void setColor(cairo_t* cr, const UIColor& c, float opacity) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * opacity); }

// Beyond these Cairo's transformation would be in error, and its context with it for good.
bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// The ellipse of centre (cx, cy) and radii (rx, ry) as the current path, from angle a0 clockwise
// to a1 (a whole ellipse for a0 = 0, a1 = 2 pi); nothing when any of them is not finite.
void ellipsePath(cairo_t* cr, double cx, double cy, double rx, double ry, double a0, double a1) {
  if (!finite(cx, cy) || !finite(rx, ry) || !finite(a0, a1)) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // A radius of zero would make this transform impossible to invert and leave the context in
  // error, so the callers rule it out first.
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0.0, 0.0, 1.0, a0, a1);
  // The path keeps its shape when the transform is undone, and a stroke that follows has the same
  // width all round instead of one stretched with the radii.
  cairo_restore(cr);
}

// An angle above 2 pi reduced by whole turns until it is at most 2 pi (above 0).
float withinOneTurn(float angle) {
  // NaN, negative angles and those within one turn pass unchanged.
  if (!(angle > kTwoPi)) return angle;
  const float reduced = std::fmod(angle, kTwoPi);
  // 7.0 comes down to about 0.717. An exact multiple of a turn leaves 0 and is given back as a
  // full turn, so an arc's end does not fall onto its start.
  return reduced > 0.0f ? reduced : kTwoPi;
}

UIColor scaledAlpha(const UIColor& c, float opacity) { return {c.r, c.g, c.b, c.a * opacity}; }

// A colour channel as cairo keeps it: 16 bits, rounded.
uint32_t channel16(double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

// Beyond this cairo's fixed-point coordinates no longer hold a box exactly.
constexpr double kPixelBoxLimit = 1 << 22;

// NaN fails the first comparison and infinity the second, so the casts to int32_t that follow in
// fillPixelBox stay in range.
bool wholePixel(double v) { return v == std::floor(v) && std::fabs(v) < kPixelBoxLimit; }

// Bilinear or nearest sample of a premultiplied ARGB32 image at pixel coordinates (x, y),
// transparent outside.
uint32_t sample(const uint8_t* data, int stride, int width, int height, float x, float y, bool nearest) {
  const auto at = [&](int px, int py) -> uint32_t {
    if (px < 0 || py < 0 || px >= width || py >= height) return 0;
    return reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(py) * stride)[px];
  };
  // Floor rather than a plain cast, which would pull -0.5 up to pixel 0 and smear the edge one
  // pixel outwards.
  if (nearest) return at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  // Pixel centres lie at halves: x = 2.5 gives x0 = 2 and ax = 0, pixel 2 alone, while x = 3.0
  // gives ax = 0.5, an equal mix of pixels 2 and 3.
  const float fx = x - 0.5f;
  const float fy = y - 0.5f;
  const int x0 = static_cast<int>(std::floor(fx));
  const int y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - static_cast<float>(x0);
  const float ay = fy - static_cast<float>(y0);
  const uint32_t p[4] = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
  const float w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
  uint32_t out = 0;
  // The four bytes are mixed alike and independently. That is right for premultiplied pixels,
  // where transparent neighbours add neither colour nor alpha.
  for (int shift = 0; shift < 32; shift += 8) {
    float v = 0.0f;
    for (int i = 0; i < 4; ++i) v += w[i] * static_cast<float>((p[i] >> shift) & 0xFF);
    out |= static_cast<uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)) << shift;
  }
  return out;
}

}  // namespace

UIDrawContextImpl* UIDrawContextImpl::create(utils::IHeap* heap, UITextContext* textContext) {
  return utils::heapNew<UIDrawContextImpl>(heap, heap, textContext);
}

// The context must come from create, because its memory goes back to the heap it remembers.
void UIDrawContextImpl::destroy(UIDrawContextImpl* context) {
  if (context) utils::heapDelete(context->heap_, context);
}

UIDrawContextImpl::UIDrawContextImpl(utils::IHeap* heap, UITextContext* textContext)
    : UIDrawContext(textContext), heap_(heap) {}

UIDrawContextImpl::~UIDrawContextImpl() {
  if (radial_) cairo_pattern_destroy(radial_);
  if (linear_) cairo_pattern_destroy(linear_);
  if (solidBrush_) cairo_pattern_destroy(solidBrush_);
}

UINativeRenderTarget* UIDrawContextImpl::mainTarget() const {
  return renderSystem_ ? renderSystem_->getTarget() : nullptr;
}

// Follows renderTarget_, which need not be the main target; null means there is nothing to draw
// on, and the drawing methods then do nothing.
cairo_t* UIDrawContextImpl::cairo() const { return renderTarget_ ? renderTarget_->cr : nullptr; }

cairo_surface_t* UIDrawContextImpl::surfaceOf(UINativeRenderTarget* renderTarget) {
  return renderTarget ? renderTarget->surface : nullptr;
}

cairo_surface_t* UIDrawContextImpl::surfaceOf(UINativeBitmap* bitmap) { return bitmap ? bitmap->surface : nullptr; }

void UIDrawContextImpl::attachTarget(RenderSystem& renderSystem, UIGraphicsContext* graphicsContext) {
  renderSystem_ = &renderSystem;
  renderTarget_ = mainTarget();
  graphicsContext_ = graphicsContext;
  // Attaching can happen more than once, so the patterns of the previous time are released before
  // they are replaced.
  if (solidBrush_) cairo_pattern_destroy(solidBrush_);
  solidBrush_ = cairo_pattern_create_rgba(1.0, 1.0, 1.0, 1.0);
  // Forget the gradient sources: the next visible gradient builds its own.
  if (linear_) cairo_pattern_destroy(linear_);
  if (radial_) cairo_pattern_destroy(radial_);
  linear_ = nullptr;
  radial_ = nullptr;
  linearStops_[0] = linearStops_[1] = {};
  radialStops_[0] = radialStops_[1] = {};
  radialInner_ = 0.5f;
}

void UIDrawContextImpl::prepareFrame(float frameTime, const uint32_t pixelSize[2], float scale) {
  UIDrawContext::prepareFrame(frameTime, pixelSize, scale);
  // A resize of the render system replaces its surface.
  renderTarget_ = mainTarget();
  if (cairo_t* cr = cairo()) {
    // The translation and fill rule of the last frame would otherwise still apply on a surface
    // that was kept.
    cairo_identity_matrix(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
}

void* UIDrawContextImpl::getNativeContext() { return cairo(); }

UINativeRenderTarget* UIDrawContextImpl::getRenderTarget() { return renderTarget_; }

// The pattern belongs to this context and lasts until the next getBrush, attachTarget or the
// destructor, so a caller that keeps it longer needs its own reference. The opacity is the one in
// force at the call.
void* UIDrawContextImpl::getBrush(const UIColor& color) {
  if (solidBrush_) cairo_pattern_destroy(solidBrush_);
  solidBrush_ = cairo_pattern_create_rgba(color.r, color.g, color.b, color.a * getOpacity());
  return solidBrush_;
}

// Sets the origin anew instead of adding to the last one. origin_ is kept as well because
// warpPerspective needs it to find the target's bounds in user space.
void UIDrawContextImpl::setTranslation(const UIPoint& origin) {
  origin_ = origin;
  if (cairo_t* cr = cairo()) {
    cairo_identity_matrix(cr);
    // A place that is not finite shows nothing: far off the target, yet within Cairo's
    // fixed-point range.
    constexpr double kNowhere = -1.0e6;
    if (finite(origin.x, origin.y))
      cairo_translate(cr, origin.x, origin.y);
    else
      cairo_translate(cr, kNowhere, kNowhere);
  }
}

void UIDrawContextImpl::pushClipRect(const UIRect& rect) {
  cairo_t* cr = cairo();
  if (!cr) return;
  // Counted on the target, not on this context, so that each target can have its own leftover
  // clips undone by cairo_handles::resetContext.
  ++renderTarget_->clipDepth;
  cairo_save(cr);
  // Without antialiasing the clip's edges fall on whole pixels, which is what lets fillPixelBox
  // treat it as a box of pixels.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Adds to any path already open, which would then become part of the clip, so a clip is pushed
  // between shapes and not while one is being built.
  cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_clip(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

void UIDrawContextImpl::popClipRect() {
  cairo_t* cr = cairo();
  // A pop without its push on this target changes nothing.
  if (!cr || renderTarget_->clipDepth == 0) return;
  --renderTarget_->clipDepth;
  // Only the clip is popped; a translation set inside the clip stays.
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  // The restore also brings back the source, line settings and fill rule from the time of the
  // push.
  cairo_restore(cr);
  cairo_set_matrix(cr, &matrix);
}

// Prepares colour and line style for a stroke. False means nothing is to be drawn, and callers
// then leave before they add a path. The paint's first colour is used whatever the paint's kind.
bool UIDrawContextImpl::setStrokeSource(float width) {
  cairo_t* cr = cairo();
  const UIPaint* paint = getPaint();
  if (!cr || !paint->isVisible()) return false;
  setColor(cr, paint->color, getOpacity());
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  return true;
}

// Returns a pattern this context owns, placed for the given paint, or null when start and end
// coincide. The same pattern is moved for each use, so it has to be drawn with before the next
// call.
cairo_pattern_t* UIDrawContextImpl::linearPattern(const UIPaint& paint) {
  const float opacity = getOpacity();
  const UIColor c0 = scaledAlpha(paint.color, opacity);
  const UIColor c1 = scaledAlpha(paint.color2, opacity);
  // The stops are compared with the opacity already in them, so a change of opacity rebuilds the
  // pattern just as a change of colour does.
  if (!linear_ || !(c0 == linearStops_[0]) || !(c1 == linearStops_[1])) {
    if (linear_) cairo_pattern_destroy(linear_);
    // A unit gradient from (0, 0) to (1, 0), placed by the pattern matrix.
    linear_ = cairo_pattern_create_linear(0.0, 0.0, 1.0, 0.0);
    cairo_pattern_add_color_stop_rgba(linear_, 0.0, c0.r, c0.g, c0.b, c0.a);
    cairo_pattern_add_color_stop_rgba(linear_, 1.0, c1.r, c1.g, c1.b, c1.a);
    cairo_pattern_set_extend(linear_, CAIRO_EXTEND_PAD);
    linearStops_[0] = c0;
    linearStops_[1] = c1;
  }
  const double dx = paint.end.x - paint.start.x;
  const double dy = paint.end.y - paint.start.y;
  if (dx == 0.0 && dy == 0.0) return nullptr;
  cairo_matrix_t toUser;
  // The matrix takes (0, 0) to the start and (1, 0) to the end; its second row is the direction at
  // right angles. Cairo wants the way from user space to the pattern, hence the inverse: from (10,
  // 20) to (110, 20), the point (60, 20) lands at 0.5.
  cairo_matrix_init(&toUser, dx, dy, -dy, dx, paint.start.x, paint.start.y);
  cairo_matrix_invert(&toUser);
  cairo_pattern_set_matrix(linear_, &toUser);
  return linear_;
}

cairo_pattern_t* UIDrawContextImpl::radialPattern(const UIPaint& paint) {
  const float opacity = getOpacity();
  const UIColor c0 = scaledAlpha(paint.color, opacity);
  const UIColor c1 = scaledAlpha(paint.color2, opacity);
  // Null makes fillPathWithPaint use the first colour alone; a NaN radius ends here too.
  if (!(paint.radius > 0.0f)) return nullptr;
  // The inner radius as a share of the outer: 25 of 100 gives 0.25, and the first colour stays
  // solid up to there before it fades to the second. It is a stop in the pattern, so a new value
  // calls for a rebuild.
  const float inner = paint.innerRadius > 0.0f ? paint.innerRadius / paint.radius : 0.0f;
  if (!radial_ || !(c0 == radialStops_[0]) || !(c1 == radialStops_[1]) || inner != radialInner_) {
    if (radial_) cairo_pattern_destroy(radial_);
    radial_ = cairo_pattern_create_radial(0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
    cairo_pattern_add_color_stop_rgba(radial_, 0.0, c0.r, c0.g, c0.b, c0.a);
    if (inner > 0.0f) cairo_pattern_add_color_stop_rgba(radial_, inner, c0.r, c0.g, c0.b, c0.a);
    cairo_pattern_add_color_stop_rgba(radial_, 1.0, c1.r, c1.g, c1.b, c1.a);
    cairo_pattern_set_extend(radial_, CAIRO_EXTEND_PAD);
    radialStops_[0] = c0;
    radialStops_[1] = c1;
    radialInner_ = inner;
  }
  cairo_matrix_t toUser;
  // Stretches the unit circle to the radius and moves its centre to the paint's start point; the
  // inverse is what Cairo expects, as for the linear pattern.
  cairo_matrix_init(&toUser, paint.radius, 0.0, 0.0, paint.radius, paint.start.x, paint.start.y);
  cairo_matrix_invert(&toUser);
  cairo_pattern_set_matrix(radial_, &toUser);
  return radial_;
}

// Fills the path the caller has built and leaves none behind. Gradients carry the opacity in their
// stops, plain colours have it multiplied in, and bitmaps get it when they are painted.
void UIDrawContextImpl::fillPathWithPaint() {
  cairo_t* cr = cairo();
  if (!cr) return;
  const UIPaint& paint = *getPaint();
  const float opacity = getOpacity();
  switch (paint.kind) {
    case UIPaint::PK_Bitmap: {
      cairo_surface_t* surface = surfaceOf(paint.bitmapHandle);
      if (!surface) break;
      const double w = cairo_image_surface_get_width(surface);
      const double h = cairo_image_surface_get_height(surface);
      double sx = 1.0;
      double sy = 1.0;
      cairo_surface_get_device_scale(surface, &sx, &sy);
      cairo_save(cr);
      // The path was laid down in the caller's coordinates and becomes the clip before the
      // bitmap's own placement changes the transform.
      cairo_clip(cr);
      // Mapped onto the destination when it has one, else at its natural size at the origin.
      if (paint.destination.right > paint.destination.left &&
          finite(paint.destination.width(), paint.destination.height()) &&
          finite(paint.destination.left, paint.destination.top)) {
        cairo_translate(cr, paint.destination.left, paint.destination.top);
        // The natural size is pixels divided by device scale: 200 pixels at scale 2 are 100 units,
        // so a destination 50 wide gives a factor of 0.5.
        cairo_scale(cr, (paint.destination.right - paint.destination.left) / (w / sx),
                    (paint.destination.bottom - paint.destination.top) / (h / sy));
      }
      cairo_set_source_surface(cr, surface, 0.0, 0.0);
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_paint_with_alpha(cr, opacity * paint.opacity);
      cairo_restore(cr);
      break;
    }
    case UIPaint::PK_LinearGradient:
    case UIPaint::PK_RadialGradient: {
      cairo_pattern_t* pattern =
          paint.kind == UIPaint::PK_LinearGradient ? linearPattern(paint) : radialPattern(paint);
      // A null pattern means the gradient has no extent, and the shape is filled with the first
      // colour instead of vanishing.
      if (pattern)
        cairo_set_source(cr, pattern);
      else
        setColor(cr, paint.color, opacity);
      cairo_fill(cr);
      break;
    }
    default:
      setColor(cr, paint.color, opacity);
      cairo_fill(cr);
      break;
  }
  // Filling and clipping already use up the path. This matters for a bitmap without a surface,
  // whose path would otherwise join the next shape.
  cairo_new_path(cr);
}

// The pixels that filling the user-space box with an opaque colour would give, written into an
// image target without cairo's set-up for each shape: only where every pixel is covered whole
// (box corners on device pixels under an axis-aligned transform, a clip of pixel rectangles),
// the colour is opaque and the operator is OVER, so that cairo itself would store the colour as
// it is. False, with nothing drawn, when any of that does not hold.
bool UIDrawContextImpl::fillPixelBox(double x0, double y0, double x1, double y1, const UIColor& color) {
  cairo_t* cr = cairo();
  // A path already begun would be filled by Cairo together with the box, so such a case is left to
  // it.
  if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
      cairo_has_current_point(cr)) {
    return false;
  }
  const float alpha = color.a * getOpacity();   // as setColor hands it to cairo
  // The blend stores the colour unchanged only at full alpha; anything less, or NaN, has to be
  // mixed with what is there.
  if (!(alpha >= 1.0f)) return false;
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) {
    return false;
  }
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  // These terms are zero unless there is a rotation or shear, under which the box would no longer
  // be one in pixels.
  if (ctm.xy != 0.0 || ctm.yx != 0.0) return false;
  double sx = 1.0, sy = 1.0, ox = 0.0, oy = 0.0;
  cairo_surface_get_device_scale(target, &sx, &sy);
  cairo_surface_get_device_offset(target, &ox, &oy);
  // cairo_user_to_device stops short of the surface's device scale and offset, so both are added
  // here: x = 5 with a translation of 10 and scale 2 gives 15, then pixel 30.
  const auto toPixels = [&](double& x, double& y) {
    cairo_user_to_device(cr, &x, &y);
    x = x * sx + ox;
    y = y * sy + oy;
  };
  toPixels(x0, y0);
  toPixels(x1, y1);
  // An edge at 30.5 covers half a pixel and needs Cairo's antialiasing.
  if (!wholePixel(x0) || !wholePixel(y0) || !wholePixel(x1) || !wholePixel(y1)) return false;
  // Cairo reports an error status when the clip is not made of rectangles. The list is in user
  // space and has to be freed on each way out.
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  const bool representable = clip->status == CAIRO_STATUS_SUCCESS;
  // The corners may come in either order, as with a line drawn from right to left.
  int32_t left = static_cast<int32_t>(std::min(x0, x1));
  int32_t top = static_cast<int32_t>(std::min(y0, y1));
  int32_t right = static_cast<int32_t>(std::max(x0, x1));
  int32_t bottom = static_cast<int32_t>(std::max(y0, y1));
  // Cairo's own bounds checks do not cover the direct writes below, so the box is cut to the
  // surface here.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, cairo_image_surface_get_width(target));
  bottom = std::min(bottom, cairo_image_surface_get_height(target));
  // A clip of more than one rectangle would need each part: cairo draws those.
  bool simple = representable && clip->num_rectangles <= 1;
  if (simple && clip->num_rectangles == 1) {
    const cairo_rectangle_t& c = clip->rectangles[0];
    double cx0 = c.x, cy0 = c.y, cx1 = c.x + c.width, cy1 = c.y + c.height;
    toPixels(cx0, cy0);
    toPixels(cx1, cy1);
    // The clip is whole pixels in the target; user space may hold them a rounding off.
    left = std::max(left, static_cast<int32_t>(std::lround(std::min(cx0, cx1))));
    top = std::max(top, static_cast<int32_t>(std::lround(std::min(cy0, cy1))));
    right = std::min(right, static_cast<int32_t>(std::lround(std::max(cx0, cx1))));
    bottom = std::min(bottom, static_cast<int32_t>(std::lround(std::max(cy0, cy1))));
  } else if (simple) {
    right = left;   // everything clipped away
  }
  cairo_rectangle_list_destroy(clip);
  if (!simple) return false;
  // Nothing remains to be drawn, which is also what Cairo would have done, so the box counts as
  // handled.
  if (left >= right || top >= bottom) return true;
  const UIColor& c = color;
  // The high byte of each 16-bit channel is kept: 0.5 becomes 32768, or 0x8000, and then 0x80.
  // Green already sits in the right bits and needs only the mask. At full alpha the premultiplied
  // colour equals the plain one.
  const uint32_t pixel = 0xff000000u | channel16(c.r) >> 8 << 16 | (channel16(c.g) & 0xff00) | channel16(c.b) >> 8;
  // Drawing that Cairo still holds back must reach the memory first, or it could land on top of
  // the box later.
  cairo_surface_flush(target);
  const ptrdiff_t stride = cairo_image_surface_get_stride(target);
  uint8_t* const first = cairo_image_surface_get_data(target) + top * stride + left * 4;
  // One row doubled by copies, then copied to the others.
  const size_t rowBytes = static_cast<size_t>(right - left) * 4;
  reinterpret_cast<uint32_t*>(first)[0] = pixel;
  // For a row of 20 bytes the copies are 4, 8 and then the remaining 4; the smaller of the two
  // sizes keeps the last copy inside the row.
  for (size_t done = 4; done < rowBytes; done *= 2) std::memcpy(first + done, first, std::min(done, rowBytes - done));
  for (int32_t y = top + 1; y < bottom; ++y) std::memcpy(first + (y - top) * stride, first, rowBytes);
  cairo_surface_mark_dirty_rectangle(target, left, top, right - left, bottom - top);
  return true;
}

// The paint's width counts device pixels, which getPixelSize turns into view units. Slanted lines
// keep their exact end points and always go through Cairo.
void UIDrawContextImpl::strokeLine(const UIPoint& from, const UIPoint& to) {
  const float w = getPaint()->width * getPixelSize();
  UIPoint a = from;
  UIPoint b = to;
  // Axis-parallel lines sit on the pixel grid (when snapping) and are moved by half their width,
  // so that a line of one device pixel covers exactly one row or column.
  const auto place = [this, w](float v) { return (isSubpixel() ? v : snap(v)) + w / 2; };
  if (a.y == b.y) {
    a.y = place(a.y);
    b.y = place(b.y);
    // Butt caps: the stroke is the box of the segment and the width.
    const double h = w / 2.0;
    // With width 1 and pixel size 1, a line at y = 10 has been placed at 10.5, and the box runs
    // from 10 to 11. Visibility is checked here because this way out comes before setStrokeSource.
    if (getPaint()->isVisible() && fillPixelBox(a.x, a.y - h, b.x, b.y + h, getPaint()->color)) return;
  } else if (a.x == b.x) {
    a.x = place(a.x);
    b.x = place(b.x);
    const double h = w / 2.0;
    if (getPaint()->isVisible() && fillPixelBox(a.x - h, a.y, b.x + h, b.y, getPaint()->color)) return;
  }
  if (!setStrokeSource(w)) return;
  cairo_t* cr = cairo();
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_stroke(cr);
}

// The bits of edges are 1 for left, 2 for right, 4 for top and 8 for bottom. The border lies
// wholly inside the snapped rectangle.
void UIDrawContextImpl::strokeRectPaint(const UIRect& rect, uint32_t edges) {
  const float w = getPaint()->width * getPixelSize();
  if (!setStrokeSource(w)) return;
  cairo_t* cr = cairo();
  const UIRect r = snapToPixels(rect);
  const float h = w / 2;
  if (edges == 15) {
    // Cairo centres a stroke on its path, so the path runs half a width inside: for 0 to 10 and a
    // width of 2 it goes from 1 to 9, and the ink covers 0 to 10.
    cairo_rectangle(cr, r.left + h, r.top + h, (r.right - r.left) - w, (r.bottom - r.top) - w);
    cairo_stroke(cr);
    return;
  }
  const float top = r.top + h;
  const float bottom = r.bottom - h;
  // Side edges stop short of drawn top and bottom edges, so no corner is painted twice.
  const float sideFrom = (edges & 4) ? top + h : top - h;
  // With r.top = 0 and w = 2 the top edge's centre line is at 1. The sides begin at 2 when that
  // edge is drawn and at 0 when it is not; the bottom mirrors this.
  const float sideTo = (edges & 8) ? bottom - h : bottom + h;
  const auto line = [cr](float x0, float y0, float x1, float y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
  };
  if (edges & 1) line(r.left + h, sideFrom, r.left + h, sideTo);
  if (edges & 2) line(r.right - h, sideFrom, r.right - h, sideTo);
  if (edges & 4) line(r.left, top, r.right, top);
  if (edges & 8) line(r.left, bottom, r.right, bottom);
  cairo_stroke(cr);
}

// The fill is inset by the paint's width on each side, which leaves room for a border of that
// width: a rectangle 100 wide with w = 1 is filled over 98. One too small for its insets draws
// nothing.
void UIDrawContextImpl::fillRectPaint(const UIRect& rect) {
  cairo_t* cr = cairo();
  if (!cr || !getPaint()->isVisible()) return;
  const float w = getPaint()->width * getPixelSize();
  const UIRect r = snapToPixels(rect);
  const float width = (r.right - r.left) - 2 * w;
  const float height = (r.bottom - r.top) - 2 * w;
  if (!(width > 0.0f) || !(height > 0.0f)) return;
  // Only a solid paint gives each pixel the same colour, so other kinds go the long way.
  if (getPaint()->kind == UIPaint::PK_Solid &&
      fillPixelBox(r.left + w, r.top + w, static_cast<double>(r.left + w) + width, static_cast<double>(r.top + w) + height,
                   getPaint()->color)) {
    return;
  }
  cairo_rectangle(cr, r.left + w, r.top + w, width, height);
  fillPathWithPaint();
}

void UIDrawContextImpl::strokeEllipsePaint(const UIRect& rect) {
  const float w = getPaint()->width * getPixelSize();
  if (!setStrokeSource(w)) return;
  // Three quarters of the width keeps the outer edge inside the rectangle: 100 wide with w = 4
  // gives a radius of 47, and ink out to 49.
  const float rx = (rect.right - rect.left) / 2 - 0.75f * w;
  const float ry = (rect.bottom - rect.top) / 2 - 0.75f * w;
  if (!(rx > 0.0f) || !(ry > 0.0f)) return;
  cairo_t* cr = cairo();
  ellipsePath(cr, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, rx, ry, 0.0, kTwoPi);
  cairo_stroke(cr);
}

void UIDrawContextImpl::fillEllipsePaint(const UIRect& rect) {
  cairo_t* cr = cairo();
  if (!cr || !getPaint()->isVisible()) return;
  const float w = getPaint()->width * getPixelSize();
  // For 100 wide and w = 4 the radius is 46, while a stroke of the same paint width reaches in to
  // 45. The overlap of a quarter width leaves no gap between fill and border.
  const float rx = (rect.right - rect.left) / 2 - w;
  const float ry = (rect.bottom - rect.top) / 2 - w;
  if (!(rx > 0.0f) || !(ry > 0.0f)) return;
  ellipsePath(cr, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, rx, ry, 0.0, kTwoPi);
  fillPathWithPaint();
}

// Angles are in radians and angleOffset turns both. The radii are one device pixel short of the
// snapped rectangle, whatever the paint's width.
void UIDrawContextImpl::fillEllipsePie(const UIRect& rect, float startAngle, float endAngle, float angleOffset) {
  cairo_t* cr = cairo();
  if (!cr || !getPaint()->isVisible()) return;
  const float p = getPixelSize();
  const UIRect r = snapToPixels(rect);
  const double cx = (r.left + r.right) / 2;
  const double cy = (r.top + r.bottom) / 2;
  const double rx = (r.right - r.left) / 2 - p;
  const double ry = (r.bottom - r.top) / 2 - p;
  if (!(rx > 0.0) || !(ry > 0.0)) return;
  const float sweep = endAngle - startAngle;
  // A full turn is drawn as a plain ellipse, without the seam from the centre that a wedge has.
  if (std::fabs(sweep) >= kTwoPi) {
    ellipsePath(cr, cx, cy, rx, ry, 0.0, kTwoPi);
  } else {
    cairo_move_to(cr, cx, cy);
    // The arc is joined to the centre by a line, and the close draws the other side. Cairo raises
    // an end below the start by whole turns, so from 1 to 0.5 it sweeps nearly all the way round.
    ellipsePath(cr, cx, cy, rx, ry, startAngle + angleOffset, endAngle + angleOffset);
    cairo_close_path(cr);
  }
  fillPathWithPaint();
}

void UIDrawContextImpl::strokeEllipseArc(const UIRect& rect, float startAngle, float endAngle) {
  // Arcs are one view unit wide whatever the paint's width.
  if (!setStrokeSource(1.0f)) return;
  // Angles that are not finite have no point; a huge one would never come down by steps of 2 pi.
  if (!finite(startAngle, endAngle)) return;
  // An arc from 5.0 to 1.0 passes through zero: the end becomes about 7.283 and is brought back to
  // 1.0 below. Cairo then adds the turn itself, and the arc runs from 5.0 to 7.283.
  if (endAngle < startAngle) endAngle += kTwoPi;
  startAngle = withinOneTurn(startAngle);
  endAngle = withinOneTurn(endAngle);
  const float p = getPixelSize();
  const UIRect r = snapToPixels(rect);
  const double rx = (r.right - r.left) / 2 - p;
  const double ry = (r.bottom - r.top) / 2 - p;
  if (!(rx > 0.0) || !(ry > 0.0)) return;
  cairo_t* cr = cairo();
  const double cx = (r.left + r.right) / 2;
  const double cy = (r.top + r.bottom) / 2;
  const float sweep = endAngle - startAngle;
  // Angles a full turn apart, such as 0 and 2 pi, give the whole ellipse.
  if (std::fabs(sweep) >= kTwoPi)
    ellipsePath(cr, cx, cy, rx, ry, 0.0, kTwoPi);
  else
    ellipsePath(cr, cx, cy, rx, ry, startAngle, endAngle);
  cairo_stroke(cr);
}

// Copies the points, so the caller's array need not outlive the call. The result belongs to the
// caller and goes back through releaseResource of this same context. Null when there are fewer
// than two points.
UINativeGeometry* UIDrawContextImpl::createPolygonGeometry(const UIPoint* points, uint32_t count, float strokeWidth) {
  if (!points || count < 2) return nullptr;
  auto* geometry = utils::heapNew<UINativeGeometry>(heap_);
  if (!geometry) return nullptr;
  geometry->points.assign(points, points + count);
  if (!isSubpixel() || strokeWidth != 0.0f) {
    // Odd-pixel strokes fall on pixel centres.
    const float shift = strokeWidth * getPixelSize() / 2;
    for (UIPoint& point : geometry->points) {
      if (!isSubpixel()) point = {snap(point.x), snap(point.y)};
      point.x += shift;
      point.y += shift;
    }
  }
  // One count for polygons and bitmap targets together; each release takes one off and asserts
  // that there was one.
  ++liveResources_;
  return geometry;
}

void UIDrawContextImpl::releaseResource(UINativeGeometry* geometry) {
  if (!geometry) return;
  utils::heapDelete(heap_, geometry);
  FATAL_ASSERT(liveResources_ > 0);
  --liveResources_;
}

namespace {
// Reads the first point without a check, which holds because createPolygonGeometry makes no
// polygon of fewer than two.
void polygonPath(cairo_t* cr, const UINativeGeometry& geometry) {
  cairo_move_to(cr, geometry.points[0].x, geometry.points[0].y);
  for (size_t i = 1; i < geometry.points.size(); ++i) cairo_line_to(cr, geometry.points[i].x, geometry.points[i].y);
  cairo_close_path(cr);
}
}  // namespace

void UIDrawContextImpl::strokeGeometry(UINativeGeometry* geometry) {
  const float w = getPaint()->width * getPixelSize();
  // setStrokeSource also fails when there is no Cairo context, so the calls below can count on
  // one.
  if (!geometry || !(w > 0.0f) || !setStrokeSource(w)) return;
  polygonPath(cairo(), *geometry);
  cairo_stroke(cairo());
}

void UIDrawContextImpl::fillGeometry(UINativeGeometry* geometry) {
  if (!geometry || !cairo() || !getPaint()->isVisible()) return;
  cairo_set_fill_rule(cairo(), CAIRO_FILL_RULE_WINDING);
  polygonPath(cairo(), *geometry);
  fillPathWithPaint();
}

// Source and destination are in view units, by default the whole bitmap at its natural size. The
// result is true in each case, even when nothing could be drawn.
bool UIDrawContextImpl::drawBitmap(UINativeRenderTarget* renderTarget, const UIRect* source,
                                   const UIRect* destination, float opacity, uint8_t interpolation,
                                   const float* matrix) {
  cairo_t* cr = cairo();
  cairo_surface_t* surface = surfaceOf(renderTarget);
  if (!cr || !surface) return true;
  double sx = 1.0;
  double sy = 1.0;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  const UIRect full{0.0f, 0.0f, static_cast<float>(cairo_image_surface_get_width(surface) / sx),
                    static_cast<float>(cairo_image_surface_get_height(surface) / sy)};
  const UIRect src = source ? *source : full;
  const UIRect dst = destination ? *destination : UIRect{0.0f, 0.0f, src.width(), src.height()};
  // An empty or infinite size would lead to a scale Cairo cannot invert, and the context would
  // stay in error.
  if (!(src.width() > 0.0f) || !(src.height() > 0.0f) || !(dst.width() > 0.0f) || !(dst.height() > 0.0f) ||
      !finite(dst.width() / src.width(), dst.height() / src.height()) || !finite(dst.left, dst.top) ||
      !finite(src.left, src.top))
    return true;
  cairo_surface_flush(surface);
  // The matrix has effect on the main target only; on a bitmap target the picture is drawn flat.
  if (matrix && renderTarget_ == mainTarget()) {
    warpPerspective(surface, src, dst, matrix, opacity, interpolation == 0);
    return true;
  }
  cairo_save(cr);
  cairo_rectangle(cr, dst.left, dst.top, dst.width(), dst.height());
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, dst.width() / src.width(), dst.height() / src.height());
  // The offset brings the source part's corner to the destination's: with src.left = 20, dst.left
  // = 100 and a scale of 2, source position 20 lands on 100 and 30 on 120. The clip hides the rest
  // of the bitmap.
  cairo_set_source_surface(cr, surface, -src.left, -src.top);
  cairo_pattern_set_filter(cairo_get_source(cr), interpolation == 0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
  return true;
}

// Cairo has no perspective transform, so the picture is computed here into a temporary image. Each
// target pixel is traced back through the inverse matrix to its place in the source, which leaves
// no holes where the picture is enlarged.
void UIDrawContextImpl::warpPerspective(cairo_surface_t* source, const UIRect& sourceRect, const UIRect& destination,
                                        const float* m, float opacity, bool nearest) {
  cairo_t* cr = cairo();
  // [x y 1] * H gives the projected point of (x, y) of the destination (z = 0, row vectors).
  const double h[9] = {m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]};
  // A determinant of about zero means the plane is seen edge-on or collapsed, and there is neither
  // anything to show nor an inverse.
  const double det = h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) +
                     h[2] * (h[3] * h[7] - h[4] * h[6]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
  const double inv[9] = {(h[4] * h[8] - h[5] * h[7]) / det, (h[2] * h[7] - h[1] * h[8]) / det,
                         (h[1] * h[5] - h[2] * h[4]) / det, (h[5] * h[6] - h[3] * h[8]) / det,
                         (h[0] * h[8] - h[2] * h[6]) / det, (h[2] * h[3] - h[0] * h[5]) / det,
                         (h[3] * h[7] - h[4] * h[6]) / det, (h[1] * h[6] - h[0] * h[7]) / det,
                         (h[0] * h[4] - h[1] * h[3]) / det};
  // Bounds of the projected destination, kept inside the target.
  const UISize& target = getTargetSize();
  double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
  const UIPoint corners[4] = {{destination.left, destination.top},
                              {destination.right, destination.top},
                              {destination.left, destination.bottom},
                              {destination.right, destination.bottom}};
  for (const UIPoint& c : corners) {
    const double wq = c.x * h[2] + c.y * h[5] + h[8];
    // A corner at or behind the eye has no usable projection, since dividing by w would mirror it.
    // The bounds then become the whole target, and the test per pixel decides.
    if (!(wq > 1e-9)) {
      minX = -origin_.x, minY = -origin_.y, maxX = target.width - origin_.x, maxY = target.height - origin_.y;
      break;
    }
    const double x = (c.x * h[0] + c.y * h[3] + h[6]) / wq;
    const double y = (c.x * h[1] + c.y * h[4] + h[7]) / wq;
    minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
  }
  // User space starts at origin_, so the target reaches from -origin_ to its size less origin_: an
  // origin of 30 on a width of 800 gives -30 to 770.
  minX = std::max(minX, static_cast<double>(-origin_.x));
  minY = std::max(minY, static_cast<double>(-origin_.y));
  maxX = std::min(maxX, static_cast<double>(target.width - origin_.x));
  maxY = std::min(maxY, static_cast<double>(target.height - origin_.y));
  const double scale = renderTarget_->scale;
  const int width = static_cast<int>(std::ceil((maxX - minX) * scale));
  const int height = static_cast<int>(std::ceil((maxY - minY) * scale));
  if (width <= 0 || height <= 0) return;
  // A new image surface is fully transparent, so pixels skipped by the loop let the background
  // through.
  cairo_surface_t* warped = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(warped) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(warped);
    return;
  }
  double ssx = 1.0;
  double ssy = 1.0;
  cairo_surface_get_device_scale(source, &ssx, &ssy);
  const uint8_t* src = cairo_image_surface_get_data(source);
  const int srcStride = cairo_image_surface_get_stride(source);
  const int srcWidth = cairo_image_surface_get_width(source);
  const int srcHeight = cairo_image_surface_get_height(source);
  uint8_t* out = cairo_image_surface_get_data(warped);
  const int outStride = cairo_image_surface_get_stride(warped);
  const double kx = sourceRect.width() / destination.width();
  const double ky = sourceRect.height() / destination.height();
  for (int j = 0; j < height; ++j) {
    auto* row = reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(j) * outStride);
    // Taken at the pixel's centre: at scale 2 the first row lies 0.25 units below minY.
    const double v = minY + (j + 0.5) / scale;
    for (int i = 0; i < width; ++i) {
      const double u = minX + (i + 0.5) / scale;
      const double wq = u * inv[2] + v * inv[5] + inv[8];
      // Points on the plane's horizon have no place in the source, and dividing by w would
      // overflow.
      if (!(std::fabs(wq) > 1e-12)) continue;
      const double x = (u * inv[0] + v * inv[3] + inv[6]) / wq;
      const double y = (u * inv[1] + v * inv[4] + inv[7]) / wq;
      if (x < destination.left || x >= destination.right || y < destination.top || y >= destination.bottom) continue;
      // From the destination to the source part in view units, then by the source's device scale
      // to its pixels.
      const double px = (sourceRect.left + (x - destination.left) * kx) * ssx;
      const double py = (sourceRect.top + (y - destination.top) * ky) * ssy;
      row[i] = sample(src, srcStride, srcWidth, srcHeight, static_cast<float>(px), static_cast<float>(py), nearest);
    }
  }
  cairo_surface_mark_dirty(warped);
  // Set after the pixels are written, so that minX and minY can be given in view units while each
  // computed pixel still spans one device pixel.
  cairo_surface_set_device_scale(warped, scale, scale);
  cairo_save(cr);
  cairo_set_source_surface(cr, warped, minX, minY);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
  cairo_surface_destroy(warped);
}

UINativeRenderTarget* UIDrawContextImpl::createBitmapRenderTarget(const UISize& size) {
  UINativeRenderTarget* main = mainTarget();
  // A bitmap target takes the main target's scale so that drawing it back is one pixel to one.
  // Without a main target the context's scale serves, or 1 if that is not positive.
  const float scale = main ? main->scale : (getScale() > 0.0f ? getScale() : 1.0f);
  const double w = std::ceil(static_cast<double>(size.width) * scale);
  const double h = std::ceil(static_cast<double>(size.height) * scale);
  // Checked while still in double, because converting a value too large for uint32_t is undefined;
  // NaN fails the first tests.
  if (!(w >= 1.0) || !(h >= 1.0) || w > RenderSystem::MAX_TEXTURE_SIZE || h > RenderSystem::MAX_TEXTURE_SIZE)
    return nullptr;
  UINativeRenderTarget* target =
      cairo_handles::createTarget(static_cast<uint32_t>(w), static_cast<uint32_t>(h), scale);
  if (target) ++liveResources_;
  return target;
}

void UIDrawContextImpl::releaseRenderTarget(UINativeRenderTarget* renderTarget) {
  if (!renderTarget) return;
  cairo_handles::destroyTarget(renderTarget);
  FATAL_ASSERT(liveResources_ > 0);
  --liveResources_;
}

void UIDrawContextImpl::getTargetPixelSize(UINativeRenderTarget* renderTarget, uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  if (!renderTarget) return;
  *width = static_cast<uint32_t>(cairo_image_surface_get_width(renderTarget->surface));
  *height = static_cast<uint32_t>(cairo_image_surface_get_height(renderTarget->surface));
}

std::shared_ptr<UISurfaceCache> UIDrawContextImpl::createSurfaceCache(UINativeRenderTarget* renderTarget) {
  if (!renderTarget) return nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  getTargetPixelSize(renderTarget, &width, &height);
  // The size is taken back from the pixels and so includes the rounding up: 100.5 units at scale
  // 1.5 make 151 pixels, or about 100.67 units.
  return UISurfaceCache::create(this, renderTarget,
                                {static_cast<float>(width) / renderTarget->scale,
                                 static_cast<float>(height) / renderTarget->scale});
}

void UIDrawContextImpl::beginDrawToBitmapRenderTarget(UINativeRenderTarget* renderTarget, const UIColor* clearColor) {
  UIDrawContext::beginDrawToBitmapRenderTarget(renderTarget, clearColor);
  if (!renderTarget) return;
  // Comes before the context is read, since a context in error is replaced by a new one.
  cairo_handles::resetContext(renderTarget);
  cairo_t* cr = renderTarget->cr;
  cairo_identity_matrix(cr);
  cairo_reset_clip(cr);
  if (clearColor) {
    cairo_save(cr);
    // Replaces the pixels, alpha included. With the usual OVER operator a transparent clear colour
    // would leave the old picture in place.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, clearColor->r, clearColor->g, clearColor->b, clearColor->a);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  setTranslation({snap(0.0f), snap(0.0f)});
  uint32_t width = 0;
  uint32_t height = 0;
  getTargetPixelSize(renderTarget, &width, &height);
  setSize({static_cast<float>(width) / renderTarget->scale, static_cast<float>(height) / renderTarget->scale});
}

void UIDrawContextImpl::endDrawToBitmapRenderTarget() {
  // Brings drawing that Cairo still holds back into the pixels, ahead of the base call so that it
  // applies to the target just drawn on.
  if (renderTarget_) cairo_surface_flush(renderTarget_->surface);
  UIDrawContext::endDrawToBitmapRenderTarget();
}
