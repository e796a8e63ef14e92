/*
 * Layout runs on each call, even one that paints nothing, because the needs-display test comes
 * after it and so sees what layout changed.
 */
#include "kit/frame_driver.h"

#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/view/ui_view.h"

namespace uitest {

bool runFrame(UIView* root, UIDrawContext* ctx, uint32_t pixelWidth, uint32_t pixelHeight, float scale) {
  root->updateLayout(false);
  if (!root->needsDisplay(true) && !UIAnimation::manager()->isBusy()) return false;
  const uint32_t pixels[2] = {pixelWidth, pixelHeight};
  ctx->prepareFrame(0.0f, pixels, scale);
  // Caches go through the same context, after its frame is prepared.
  root->updateSurfaceCaches(ctx);
  ctx->beginDisplay(UIRect::none());
  const UIPoint zero{};
  root->display(ctx, &zero);
  ctx->endDraw();
  return true;
}

}  // namespace uitest
