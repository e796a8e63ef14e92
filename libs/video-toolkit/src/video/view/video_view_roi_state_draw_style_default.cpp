/*
 * Draws the region-of-interest overview: an outlined frame for the whole picture and, over it, a
 * faintly filled and outlined rectangle for the visible part, both fading with alpha.
 */
#include "video/view/video_view_roi_state_draw_style_default.h"

#include "ui/core/rendering/i_canvas.h"
#include "ui/core/ui_color.h"

namespace video {

void VideoViewROIStateDrawStyleDefault::drawOverview(VideoViewROIState*, gfx::ICanvas* canvas,
                                                     float alpha, const UIRect& visibleRect,
                                                     const UIRect& frameRect) {
  if (!canvas || !(alpha > 0)) return;
  canvas->strokeRect(frameRect, {1, 1, 1, alpha}, 1.0f);
  canvas->fillRect(visibleRect, {1, 1, 1, 0.2f * alpha}, 0.0f);
  canvas->strokeRect(visibleRect, {1, 1, 1, alpha}, 1.0f);
}

}  // namespace video
