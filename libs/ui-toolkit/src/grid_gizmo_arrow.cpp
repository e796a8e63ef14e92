/*
 * Draws a double-headed arrow between the centres of two rectangles. setEnds stores the rectangles
 * and marks the shape dirty; the next onDraw turns them into a ten-point outline, has the draw
 * context build a geometry from it and keeps the resulting polygon for later draws. The view
 * ignores user interaction.
 */
#include "ui/grid_gizmo_arrow.h"

#include <cmath>

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_polygon.h"
#include "ui/core/style/ui_style.h"

UIGridGizmoArrow::UIGridGizmoArrow(UIPoint origin, UISize size) : UIView(origin, size) {
  setUserInteraction(UI_Ignore);
  setCacheMode(0);
}

UIGridGizmoArrow::~UIGridGizmoArrow() = default;

void UIGridGizmoArrow::setEnds(const UIRect& from, const UIRect& to) {
  from_ = from;
  to_ = to;
  dirty_ = true;
  setNeedsDisplay(false);
}

// Walks the outline from tip a along one side to tip b and back along the other. Centres (0, 0)
// and (100, 0) give s = (24, 0), e = (76, 0) and n = (0, -1), so the first side runs (24, -14),
// (24, -6), (76, -6), (76, -14).
void UIGridGizmoArrow::arrowPoints(UIPoint out[10], const UIRect& from, const UIRect& to) {
  const UIPoint a{(from.left + from.right) * 0.5f, (from.top + from.bottom) * 0.5f};
  const UIPoint b{(to.left + to.right) * 0.5f, (to.top + to.bottom) * 0.5f};
  float dx = b.x - a.x;
  float dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 0.0f) {
    dx /= length;
    dy /= length;
  } else {
    // Coinciding centres have no direction; the x axis stands in and the division by zero is
    // avoided.
    dx = 1.0f;
    dy = 0.0f;
  }
  const UIPoint n{dy, -dx};
  const UIPoint s{a.x + 24.0f * dx, a.y + 24.0f * dy};
  const UIPoint e{b.x - 24.0f * dx, b.y - 24.0f * dy};
  const auto at = [&n](const UIPoint& p, float k) { return UIPoint{p.x + k * n.x, p.y + k * n.y}; };
  out[0] = a;
  out[1] = at(s, 14.0f);
  out[2] = at(s, 6.0f);
  out[3] = at(e, 6.0f);
  out[4] = at(e, 14.0f);
  out[5] = b;
  out[6] = at(e, -14.0f);
  out[7] = at(e, -6.0f);
  out[8] = at(s, -6.0f);
  out[9] = at(s, -14.0f);
}

void UIGridGizmoArrow::onDraw(UIDrawContext* ctx) {
  if (dirty_ || !polygon_) {
    UIPoint points[10];
    arrowPoints(points, from_, to_);
    // Dropped first, so a failed creation leaves no polygon; the empty polygon_ then makes the
    // next draw try again.
    polygon_.reset();
    if (UINativeGeometry* geometry = ctx->createPolygonGeometry(points, 10, 2.0f)) UIPolygon::create(ctx, polygon_, geometry);
    // Rebuilt only when the ends change.
    dirty_ = false;
  }
  if (!polygon_) return;
  UIColor fill, outline;
  UIStyle::color(&fill, 19);
  UIStyle::color(&outline, 18);
  ctx->drawGeometry(polygon_->getGeometry(), outline, fill, 2.0f);
}
