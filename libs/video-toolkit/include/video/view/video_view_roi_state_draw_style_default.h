#pragma once

#include "video/view/video_view_roi_state.h"

namespace video {

// The overview in white: the frame's outline, the visible part filled faintly and outlined.
class VideoViewROIStateDrawStyleDefault final : public VideoViewROIState::DrawStyle {
 public:
  void drawOverview(VideoViewROIState* instance, gfx::ICanvas* canvas, float alpha,
                    const UIRect& visibleRect, const UIRect& frameRect) override;
};

}  // namespace video
