#pragma once

#include "ui/core/ui_size.h"
#include "video/view/video_view_draw_style.h"

namespace video {

// Draws pictures and shapes with the canvas's primitives; without a canvas nothing is drawn.
// Main thread only.
class VideoViewDrawStyleDefault final : public VideoViewDrawStyle {
 public:
  static constexpr float MARKER_HALF_SIZE = 5.0f;

  void drawVideo(const VideoDrawRecord& record, const UIRect& rect) override;
  void drawShapes(const ViewShapeRange& shapes) override;

  // The largest size, in the canvas's pixels, at which a whole picture texture was drawn since the
  // last resetDrawnSize (zero when none was).
  const UISize& drawnSize() const { return drawnSize_; }
  void resetDrawnSize() { drawnSize_ = {}; }

 private:
  UISize drawnSize_{};
};

}  // namespace video
