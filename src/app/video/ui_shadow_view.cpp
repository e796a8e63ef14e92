/*
 * Paints a vertical fade with a line along its lower edge, both scaled to the view's current size.
 */
#include "app/video/ui_shadow_view.h"

#include "app/rendering/cairo_native_access.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"

namespace app {

UIShadowView::UIShadowView(const UIPoint& origin, const UISize& size) : UIView(origin, size) {
  setCacheMode(kCacheMode);
}

UIShadowView::~UIShadowView() = default;

void UIShadowView::onDraw(UIDrawContext* ctx) {
  const UISize& size = *getSize();
  const CairoGradientStop stops[] = {{0.0f, {0.2f, 0.2f, 0.2f, 0.0f}}, {1.0f, {0.2f, 0.2f, 0.2f, 0.5f}}};
  // Without native drawing, or when the gradient cannot be made, only the line is drawn.
  CairoNativeAccess native(ctx);
  if (native) {
    // The gradient runs over the full height, so it reaches half opacity exactly at the lower
    // edge.
    const CairoGradient gradient = CairoGradient::linear({0.0f, 0.0f}, {0.0f, size.height}, stops, 2);
    native.fillRect({0.0f, 0.0f, size.width, size.height}, gradient);
  }
  UIColor line;
  UIStyle::color(&line, 19);
  // One unit above the edge keeps the line inside: a height of 6 puts it at 5.
  ctx->drawLine({0.0f, size.height - 1.0f}, {size.width, size.height - 1.0f}, line, 1.0f);
}

}  // namespace app
