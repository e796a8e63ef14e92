/*
 * Gives drawing code direct Cairo operations beyond the toolkit's own: gradients, paths with arcs,
 * transformed bitmaps and access to raw pixels. A path is recorded as segments first and replayed
 * into the Cairo context by buildPath when it is filled or stroked. Drawing goes to the context
 * taken at construction, scaled by the draw context's current opacity, and is wrapped in a save
 * and restore so that clip, source and matrix do not leak out. The pixel functions work on image
 * surfaces and flush Cairo before they read or hand out memory.
 */
#include "app/rendering/cairo_native_access.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "ui/core/rendering/ui_draw_context.h"

namespace {

constexpr float kIdentity[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// Positions outside 0 to 1 are pulled to the nearer end. Beyond the first and last stop the end
// colours continue, so a gradient shorter than the shape still covers it.
void addStops(cairo_pattern_t* pattern, const CairoGradientStop* stops, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const UIColor& c = stops[i].color;
    cairo_pattern_add_color_stop_rgba(pattern, std::clamp(stops[i].position, 0.0f, 1.0f), c.r, c.g, c.b, c.a);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
}

// (a then b) as one matrix of the path's form.
void concat(float out[6], const float a[6], const float b[6]) {
  // The result is built apart from out because CairoPath::transform passes the same array as out
  // and a; writing in place would spoil values that later terms still read.
  const float r[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                      a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                      a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  std::memcpy(out, r, sizeof(r));
}

void initMatrix(cairo_matrix_t* out, const float m[6]) { cairo_matrix_init(out, m[0], m[1], m[2], m[3], m[4], m[5]); }

// Lets through only image surfaces of the two formats with one 32-bit word per pixel, which
// copyBitmapRegion relies on when it addresses pixels as uint32_t.
cairo_surface_t* imageOf(UINativeBitmap* bitmap) {
  cairo_surface_t* surface = UIDrawContextImpl::surfaceOf(bitmap);
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  return format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24 ? surface : nullptr;
}

}  // namespace

// --- gradients --------------------------------------------------------------------------------

CairoGradient CairoGradient::linear(const UIPoint& start, const UIPoint& end, const CairoGradientStop* stops,
                                    uint32_t count) {
  // Two equal points give no direction to run along. The empty gradient returned is not valid, and
  // the fill functions draw nothing with it.
  if (!stops || count == 0 || (start.x == end.x && start.y == end.y)) return {};
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  addStops(pattern, stops, count);
  return CairoGradient(pattern);
}

CairoGradient CairoGradient::radial(const UIPoint& centre, float radius, const CairoGradientStop* stops,
                                    uint32_t count) {
  // Written as a negated comparison so that a NaN radius is turned away along with zero and
  // negative ones.
  if (!stops || count == 0 || !(radius > 0.0f)) return {};
  cairo_pattern_t* pattern = cairo_pattern_create_radial(centre.x, centre.y, 0.0, centre.x, centre.y, radius);
  addStops(pattern, stops, count);
  return CairoGradient(pattern);
}

CairoGradient::~CairoGradient() {
  if (pattern_) cairo_pattern_destroy(pattern_);
}

// The pattern changes owner and the source is left empty, so its destructor frees nothing. Without
// the self check an object moved onto itself would destroy the pattern it is to keep.
CairoGradient& CairoGradient::operator=(CairoGradient&& other) noexcept {
  if (this != &other) {
    if (pattern_) cairo_pattern_destroy(pattern_);
    pattern_ = other.pattern_;
    other.pattern_ = nullptr;
  }
  return *this;
}

// --- paths ------------------------------------------------------------------------------------

void CairoPath::moveTo(const UIPoint& p) {
  Segment s{SK_Move, {p.x, p.y}, {}};
  segments_.push_back(s);
}

void CairoPath::lineTo(const UIPoint& p) {
  Segment s{SK_Line, {p.x, p.y}, {}};
  segments_.push_back(s);
}

void CairoPath::arc(const UIPoint& centre, float radius, float a0, float a1, bool counterClockwise) {
  Segment s{counterClockwise ? SK_ArcNegative : SK_Arc, {centre.x, centre.y, radius, a0, a1}, {}};
  // An arc carries its own matrix, at first the identity, because after a skew or an uneven scale
  // it is no longer a circle that a centre and radius could describe.
  std::memcpy(s.m, kIdentity, sizeof(kIdentity));
  segments_.push_back(s);
}

void CairoPath::close() { segments_.push_back(Segment{SK_Close, {}, {}}); }

// Changes the segments recorded so far; later ones are not affected. Points are moved at once:
// with m = {2, 0, 0, 2, 10, 0} the point (3, 4) becomes (16, 8). Arcs only collect the matrix, and
// a close has no coordinates to move.
void CairoPath::transform(const float m[6]) {
  for (Segment& s : segments_) {
    if (s.kind == SK_Move || s.kind == SK_Line) {
      const float x = s.v[0];
      const float y = s.v[1];
      s.v[0] = x * m[0] + y * m[2] + m[4];
      s.v[1] = x * m[1] + y * m[3] + m[5];
    } else if (s.kind == SK_Arc || s.kind == SK_ArcNegative) {
      // The arc's earlier transforms come first and m after them, the same order in which the
      // points were moved.
      concat(s.m, s.m, m);
    }
  }
}

// --- drawing ----------------------------------------------------------------------------------

CairoNativeAccess::CairoNativeAccess(UIDrawContext* context) : context_(context) {
  // The Cairo context is looked up once. If the draw context changes its target later, this object
  // goes on drawing to the one it found here.
  if (auto* cairoContext = dynamic_cast<UIDrawContextImpl*>(context)) cr_ = cairoContext->cairo();
}

void CairoNativeAccess::setSource(const UIColor& color) {
  cairo_set_source_rgba(cr_, color.r, color.g, color.b, color.a * context_->getOpacity());
}

void CairoNativeAccess::buildPath(const CairoPath& path) {
  // Drops whatever path was left on the context, which would otherwise be filled or stroked along
  // with this one.
  cairo_new_path(cr_);
  for (const CairoPath::Segment& s : path.segments()) {
    switch (s.kind) {
      case CairoPath::SK_Move:
        cairo_move_to(cr_, s.v[0], s.v[1]);
        break;
      case CairoPath::SK_Line:
        cairo_line_to(cr_, s.v[0], s.v[1]);
        break;
      case CairoPath::SK_Arc:
      case CairoPath::SK_ArcNegative: {
        // The arc is added in its own transform; the path keeps device coordinates.
        cairo_save(cr_);
        cairo_matrix_t m;
        initMatrix(&m, s.m);
        // Only the arc's points go through this matrix. It is undone before the path is stroked,
        // so the line width is not stretched with the arc. Cairo joins an arc to the current
        // point, if there is one, by a straight line.
        cairo_transform(cr_, &m);
        if (s.kind == CairoPath::SK_Arc)
          cairo_arc(cr_, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4]);
        else
          cairo_arc_negative(cr_, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4]);
        cairo_restore(cr_);
        break;
      }
      case CairoPath::SK_Close:
        cairo_close_path(cr_);
        break;
    }
  }
}

void CairoNativeAccess::fillRect(const UIRect& rect, const CairoGradient& gradient) {
  if (!cr_ || !gradient.isValid() || !(rect.right > rect.left) || !(rect.bottom > rect.top)) return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  // The shape becomes a clip and the gradient is painted through it, because cairo_fill takes no
  // opacity and the gradient's stops do not include the context's.
  cairo_clip(cr_);
  cairo_set_source(cr_, gradient.pattern());
  cairo_paint_with_alpha(cr_, context_->getOpacity());
  cairo_restore(cr_);
}

void CairoNativeAccess::fillPath(const CairoPath& path, const UIColor& color) {
  if (!cr_ || path.isEmpty()) return;
  cairo_save(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  buildPath(path);
  setSource(color);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void CairoNativeAccess::fillPath(const CairoPath& path, const CairoGradient& gradient) {
  if (!cr_ || path.isEmpty() || !gradient.isValid()) return;
  cairo_save(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  buildPath(path);
  // Clips to the path under the winding rule set above, then paints, so that the opacity can be
  // applied to the gradient as a whole.
  cairo_clip(cr_);
  cairo_set_source(cr_, gradient.pattern());
  cairo_paint_with_alpha(cr_, context_->getOpacity());
  cairo_restore(cr_);
}

void CairoNativeAccess::strokePath(const CairoPath& path, const UIColor& color, float width) {
  if (!cr_ || path.isEmpty() || !(width > 0.0f)) return;
  cairo_save(cr_);
  buildPath(path);
  setSource(color);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

// The matrix takes source pixels to the context's user space; source is a part of the bitmap in
// pixels, or null for all of it. The part is cut to the bitmap's bounds without moving the rest.
void CairoNativeAccess::drawBitmapTransformed(UINativeBitmap* bitmap, const UIRect* source, const float matrix[6],
                                              float opacity, bool bilinear) {
  cairo_surface_t* surface = UIDrawContextImpl::surfaceOf(bitmap);
  if (!cr_ || !surface || !matrix) return;
  const float width = static_cast<float>(cairo_image_surface_get_width(surface));
  const float height = static_cast<float>(cairo_image_surface_get_height(surface));
  UIRect src = source ? *source : UIRect{0.0f, 0.0f, width, height};
  src.left = std::max(src.left, 0.0f);
  src.top = std::max(src.top, 0.0f);
  src.right = std::min(src.right, width);
  src.bottom = std::min(src.bottom, height);
  if (!(src.right > src.left) || !(src.bottom > src.top)) return;
  cairo_matrix_t m;
  initMatrix(&m, matrix);
  // Inverting serves as a test only and overwrites m, which is therefore set again below. A matrix
  // with no inverse handed to cairo_transform would put the context into a lasting error state.
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
  initMatrix(&m, matrix);
  cairo_surface_flush(surface);
  cairo_save(cr_);
  cairo_transform(cr_, &m);
  // The source's own scale is undone: one unit is one of its pixels.
  double sx = 1.0;
  double sy = 1.0;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, src.left, src.top, src.right - src.left, src.bottom - src.top);
  cairo_clip(cr_);
  // Cairo measures the bitmap in units of its device scale: 100 pixels at scale 2 count as 50
  // units, and scaling by 2 makes them 100 again. This follows the clip, whose rectangle is
  // already in pixels.
  cairo_scale(cr_, sx, sy);
  cairo_set_source_surface(cr_, surface, 0.0, 0.0);
  cairo_pattern_set_filter(cairo_get_source(cr_), bilinear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  // Bilinear samples at the bitmap's border repeat the edge pixels instead of fading into
  // transparency.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr_, opacity * context_->getOpacity());
  cairo_restore(cr_);
}

// --- bitmaps and targets ----------------------------------------------------------------------

UINativeBitmap* CairoNativeAccess::wrapPixels(UIGraphicsContext* graphics, uint32_t width, uint32_t height,
                                              uint32_t stride, void* pixels, bool ignoreAlpha, float dpi) {
  // The row size is compared in 64 bits, so a huge width times 4 cannot wrap round and pass as a
  // small stride.
  if (!graphics || !pixels || width == 0 || height == 0 || stride % 4 != 0 ||
      static_cast<uint64_t>(stride) < static_cast<uint64_t>(width) * 4 ||
      width > UIGraphicsContextImpl::MAX_IMAGE_SIDE || height > UIGraphicsContextImpl::MAX_IMAGE_SIDE ||
      !(dpi > 0.0f))
    return nullptr;
  // Cairo works on the caller's memory and makes no copy here, so pixels must stay valid while
  // this surface is in use.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                          ignoreAlpha ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                          static_cast<int>(width), static_cast<int>(height), static_cast<int>(stride));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // At 192 dpi the scale is 2, and 200 pixels measure 100 view units.
  cairo_surface_set_device_scale(surface, dpi / 96.0f, dpi / 96.0f);
  UINativeBitmap* handle = graphics->wrapNativeBitmap(UIGraphicsContextImpl::nativeSurface(surface));
  cairo_surface_destroy(surface);  // the handle holds its own reference
  return handle;
}

bool CairoNativeAccess::targetPixels(UINativeRenderTarget* target, const uint8_t** data, uint32_t* stride,
                                     uint32_t* width, uint32_t* height) {
  cairo_surface_t* surface = UIDrawContextImpl::surfaceOf(target);
  if (!surface) return false;
  // Completes pending drawing before the memory is read. The pointer belongs to the target's
  // surface and is no longer valid once that is destroyed. Without a surface the outputs are left
  // as they were.
  cairo_surface_flush(surface);
  *data = cairo_image_surface_get_data(surface);
  *stride = static_cast<uint32_t>(cairo_image_surface_get_stride(surface));
  *width = static_cast<uint32_t>(cairo_image_surface_get_width(surface));
  *height = static_cast<uint32_t>(cairo_image_surface_get_height(surface));
  return *data != nullptr;
}

// Copies pixels as they are, with no blending or scaling. Coordinates are pixels, cut to whole
// numbers towards zero; false means that nothing was copied.
bool CairoNativeAccess::copyBitmapRegion(UINativeBitmap* destination, const UIPoint& at, UINativeBitmap* source,
                                         const UIRect* sourceRect) {
  cairo_surface_t* dst = imageOf(destination);
  cairo_surface_t* src = imageOf(source);
  if (!dst || !src) return false;
  const int srcWidth = cairo_image_surface_get_width(src);
  const int srcHeight = cairo_image_surface_get_height(src);
  const int dstWidth = cairo_image_surface_get_width(dst);
  const int dstHeight = cairo_image_surface_get_height(dst);
  int x0 = 0;
  int y0 = 0;
  int x1 = srcWidth;
  int y1 = srcHeight;
  if (sourceRect) {
    x0 = std::max(0, static_cast<int>(sourceRect->left));
    y0 = std::max(0, static_cast<int>(sourceRect->top));
    x1 = std::min(srcWidth, static_cast<int>(sourceRect->right));
    y1 = std::min(srcHeight, static_cast<int>(sourceRect->bottom));
  }
  int dx = static_cast<int>(at.x);
  int dy = static_cast<int>(at.y);
  // Clip on the destination's left and top, then its right and bottom.
  if (dx < 0) x0 -= dx, dx = 0;
  if (dy < 0) y0 -= dy, dy = 0;
  // The room left in the destination limits the end: with a width of 100, dx 80 and x0 5, x1 is at
  // most 25, which makes 20 columns.
  x1 = std::min(x1, x0 + (dstWidth - dx));
  y1 = std::min(y1, y0 + (dstHeight - dy));
  if (x1 <= x0 || y1 <= y0) return false;
  cairo_surface_flush(src);
  cairo_surface_flush(dst);
  const uint8_t* srcData = cairo_image_surface_get_data(src);
  uint8_t* dstData = cairo_image_surface_get_data(dst);
  const int srcStride = cairo_image_surface_get_stride(src);
  const int dstStride = cairo_image_surface_get_stride(dst);
  // An opaque source keeps its pixels opaque in a destination with alpha.
  const bool opaque = cairo_image_surface_get_format(src) == CAIRO_FORMAT_RGB24 &&
                      cairo_image_surface_get_format(dst) == CAIRO_FORMAT_ARGB32;
  for (int y = y0; y < y1; ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(srcData + static_cast<ptrdiff_t>(y) * srcStride) + x0;
    auto* d = reinterpret_cast<uint32_t*>(dstData + static_cast<ptrdiff_t>(dy + y - y0) * dstStride) + dx;
    if (opaque) {
      // The top byte of an RGB24 pixel is unused and may hold anything, so alpha is set to 255
      // here.
      for (int x = 0; x < x1 - x0; ++x) d[x] = s[x] | 0xFF000000u;
    } else {
      std::memcpy(d, s, static_cast<size_t>(x1 - x0) * 4);
    }
  }
  // Tells Cairo that its pixels were changed behind its back, so that it drops anything it had
  // derived from them.
  cairo_surface_mark_dirty(dst);
  return true;
}
