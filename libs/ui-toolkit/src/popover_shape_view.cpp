/*
 * Draws the popover's background as one polygon, the body plus an arrow, and tells taps on the
 * body from taps outside it. bodyRect() cuts the arrow's strip off the view's bounds, and drawing,
 * shadow and hit test all start from that rectangle. The style is read through a pointer shared
 * with the controller, so a new placement shows up once a layout marks the outline dirty.
 */
#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_polygon.h"
#include "ui/core/style/ui_style.h"
#include "ui/popovercontroller.h"

using ShapeView = UIPopoverControllerBase::UIPopoverShapeView;

namespace {
constexpr float kArrow = UIPopoverControllerBase::kArrowSize;
}

ShapeView::UIPopoverShapeView(UIPoint origin, UISize size, const UIPopoverStyle* style)
    : UIView(origin, size), style_(style) {}

ShapeView::~UIPopoverShapeView() = default;

// The strip is taken off a single edge; no arrow, or a value with several bits set, leaves the
// full size as the body.
UIRect ShapeView::bodyRect(const UISize& size, int32_t arrowDirection) {
  UIRect body = UIRect::fromSize(size);
  switch (arrowDirection) {
    case UIPopoverStyle::AD_Top:
      body.top += kArrow;
      break;
    case UIPopoverStyle::AD_Bottom:
      body.bottom -= kArrow;
      break;
    case UIPopoverStyle::AD_Left:
      body.left += kArrow;
      break;
    case UIPopoverStyle::AD_Right:
      body.right -= kArrow;
      break;
    default:
      break;
  }
  return body;
}

uint32_t ShapeView::buildOutline(UIPoint out[kMaxOutlinePoints], const UIRect& body, const UIPopoverStyle& style) {
  // The edges are tested as bits so that a malformed direction cannot slip through.
  const int32_t edge = style.arrowDirection < 0 ? 0 : style.arrowDirection;
  // The offset is how far the panel was moved from its ideal place, so subtracting it puts the tip
  // back on the source. A 200 wide panel moved right by 70 has its tip at 100 - 70 = 30.
  const float ax = body.left + body.width() / 2.0f - style.arrowOffsetX;
  const float ay = body.top + body.height() / 2.0f - style.arrowOffsetY;
  const float l = body.left, t = body.top, r = body.right, b = body.bottom;
  // Sixteen places hold the 4 corners plus 3 points for each of the 4 edges, so even a direction
  // with all bits set stays inside this array.
  UIPoint points[16];
  uint32_t i = 0;
  // The points run clockwise from the top left corner, and each arrow is inserted between the two
  // corners of its edge.
  points[i++] = {l, t};
  if (edge & UIPopoverStyle::AD_Top) {
    points[i++] = {ax - kArrow, t};
    points[i++] = {ax, t - kArrow};
    points[i++] = {ax + kArrow, t};
  }
  points[i++] = {r, t};
  if (edge & UIPopoverStyle::AD_Right) {
    points[i++] = {r, ay - kArrow};
    points[i++] = {r + kArrow, ay};
    points[i++] = {r, ay + kArrow};
  }
  points[i++] = {r, b};
  if (edge & UIPopoverStyle::AD_Bottom) {
    points[i++] = {ax + kArrow, b};
    points[i++] = {ax, b + kArrow};
    points[i++] = {ax - kArrow, b};
  }
  points[i++] = {l, b};
  if (edge & UIPopoverStyle::AD_Left) {
    points[i++] = {l, ay + kArrow};
    points[i++] = {l - kArrow, ay};
    points[i++] = {l, ay - kArrow};
  }
  // Four corners and one arrow make 7 points. The check comes before the copy, so that more than
  // one arrow cannot overrun the caller's array.
  FATAL_ASSERT(i <= 7);
  for (uint32_t k = 0; k < i; ++k) out[k] = points[k];
  return i;
}

void ShapeView::drawShadow(UIDrawContext* ctx, const UIPoint* origin, const UISize* size) {
  const UIRect body = bodyRect(*size, style_->arrowDirection);
  const UIPoint at{origin->x + body.left, origin->y + body.top};
  const UISize bodySize = body.size();
  UIView::drawShadow(ctx, &at, &bodySize);
}

void ShapeView::onDraw(UIDrawContext* ctx) {
  if (outlineDirty_) {
    const UIRect body = bodyRect(*getSize(), style_->arrowDirection);
    UIPoint points[kMaxOutlinePoints];
    const uint32_t count = buildOutline(points, body, *style_);
    outline_.reset();
    if (UINativeGeometry* geometry = ctx->createPolygonGeometry(points, count, 0.0f)) {
      UIPolygon::create(ctx, outline_, geometry);
    }
    // Cleared even if no geometry was created; nothing is drawn then until the next layout.
    outlineDirty_ = false;
  }
  if (!outline_) return;
  UIColor fill = style_->backgroundColor;
  // The test is on the permitted directions, not the chosen one: a panel that may have an arrow
  // takes the opaque arrow colour for its whole shape, even when it ends up centred.
  if (style_->permittedArrowDirections != UIPopoverStyle::AD_NoArrow) {
    fill = {style_->arrowColor.r, style_->arrowColor.g, style_->arrowColor.b, 1.0f};
  }
  ctx->drawGeometry(outline_->getGeometry(), UIStyle::CLEAR, fill, 0.0f);
}

void ShapeView::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  outlineDirty_ = true;
}

bool ShapeView::onPointerDown(const UIInputEvent* form) {
  UIPoint local;
  const bool inside = isTouchInside(*form, &local, 0);
  const UIRect body = bodyRect(*getSize(), style_->arrowDirection);
  const bool onBody = inside && local.x >= body.left && local.x <= body.right && local.y >= body.top &&
                      local.y <= body.bottom;
  // The arrow's strip lies outside the body, so a tap there counts as an outside tap.
  if (onBody) return true;
  if (outsideTapCallback) outsideTapCallback();
  return false;
}
