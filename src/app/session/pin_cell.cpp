/*
 * Draws a camera pin into a cell and copies finished cells, turned, to the place where a pin
 * appears. The view angle selects a full disc, a half disc or a three-cornered wedge for the
 * gradient. The copy turns the cell through cairo's transform, or through an equal matrix where
 * the context has no cairo handle.
 */
#include "app/session/pin_cell.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

#include "ui/core/rendering/ui_draw_context.h"

namespace app {

namespace {

constexpr float kFullView = 6.2831855f;
// The two bounds are about 171 and 189 degrees; view angles between them get the half disc.
constexpr float kHalfViewLow = 2.984513f;
constexpr float kHalfViewHigh = 3.2986722f;
constexpr float kSideLineLength = 20.0f;
constexpr uint32_t kArcPoints = 33;

UIRect around(const UIPoint& c, float radius) { return {c.x - radius, c.y - radius, c.x + radius, c.y + radius}; }

// The geometry lives for this call alone; when it cannot be made, nothing is filled.
void fillWithPaint(UIDrawContext* ctx, const UIPoint* points, uint32_t count, const UIPaint& paint) {
  UINativeGeometry* geometry = ctx->createPolygonGeometry(points, count, 0.0f);
  if (!geometry) return;
  ctx->setPaint(paint);
  ctx->fillGeometry(geometry);
  ctx->releaseResource(geometry);
}

}  // namespace

void drawPinCell(UIDrawContext* ctx, const PinCellStyle& s) {
  const UIRect dot = around(s.centre, s.dotRadius);
  if (s.viewAngle == kFullView) {
    ctx->setPaint(s.gradient);
    ctx->fillEllipsePaint(around(s.centre, s.half));
    ctx->strokeEllipse(dot, s.outline, s.width);
    ctx->fillEllipse(dot, s.dot, 0.0f);
    return;
  }
  ctx->strokeEllipse(dot, s.outline, s.width);
  const float a = s.heading;
  const float f = s.viewAngle;
  // The side lines leave the centre at half the view angle on either side of the heading: heading
  // 0 with a view of pi / 2 gives -45 and +45 degrees, ending about 14.1 to the right and 14.1
  // above or below.
  const UIPoint left{s.centre.x + kSideLineLength * std::cos(a - f / 2.0f),
                     s.centre.y + kSideLineLength * std::sin(a - f / 2.0f)};
  const UIPoint right{s.centre.x + kSideLineLength * std::cos(a + f / 2.0f),
                      s.centre.y + kSideLineLength * std::sin(a + f / 2.0f)};
  ctx->drawLine(s.centre, left, s.outline, s.width);
  ctx->drawLine(s.centre, right, s.outline, s.width);
  // Drawn after the lines so that the dot lies over their common start.
  ctx->fillEllipse(dot, s.dot, 0.0f);
  // Neither fill reads the heading: the arc opens to the right, and the wedge corners are used as
  // the caller gives them.
  if (f >= kHalfViewLow && f <= kHalfViewHigh) {
    // From h above the centre clockwise along the arc to h below it.
    UIPoint arc[kArcPoints];
    for (uint32_t i = 0; i < kArcPoints; ++i) {
      // 33 points make 32 steps of 5.625 degrees: i = 0 is -90, i = 16 is 0 and i = 32 is 90.
      const float t = -std::numbers::pi_v<float> / 2.0f + std::numbers::pi_v<float> * i / (kArcPoints - 1);
      arc[i] = {s.centre.x + s.half * std::cos(t), s.centre.y + s.half * std::sin(t)};
    }
    fillWithPaint(ctx, arc, kArcPoints, s.gradient);
  } else {
    fillWithPaint(ctx, s.wedge, 3, s.gradient);
  }
}

void pinCellMatrix(float out[16], float degrees, float x, float y) {
  const float t = degrees * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(t);
  const float s = std::sin(t);
  // The translation sits in the last row because points are row vectors. At 90 degrees (1, 0) goes
  // to (0, 1), which is clockwise with y pointing down.
  const float m[16] = {c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, x, y, 0.0f, 1.0f};
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

void drawPinCellTurned(UIDrawContext* ctx, UINativeRenderTarget* atlas, const UIRect& cell, const UIRect& square,
                       float degrees, float x, float y) {
  auto* cr = static_cast<cairo_t*>(ctx->getNativeContext());
  if (!cr) {
    float matrix[16];
    pinCellMatrix(matrix, degrees, x, y);
    ctx->drawBitmap(atlas, &cell, &square, 1.0f, 1, matrix);
    return;
  }
  // The bitmap draw works in the current user space, on the window and in any target alike.
  cairo_save(cr);
  // Cairo applies the later call to the points first, so the cell is turned about its own origin
  // and then moved, as in pinCellMatrix.
  cairo_translate(cr, x, y);
  cairo_rotate(cr, degrees * std::numbers::pi / 180.0);
  ctx->drawBitmap(atlas, &cell, &square, 1.0f, 1, nullptr);
  cairo_restore(cr);
}

}  // namespace app
