/*
 * Ties a render target to the draw context that made it; that context must outlive the atlas.
 */
#include "app/session/pin_atlas.h"

#include "ui/core/rendering/ui_draw_context.h"

namespace app {

PinAtlas::PinAtlas(UIDrawContext* context, UINativeRenderTarget* target, float cell)
    : context_(context), target_(target), cell_(cell) {}

PinAtlas::~PinAtlas() {
  if (context_ && target_) context_->releaseRenderTarget(target_);
}

}  // namespace app
