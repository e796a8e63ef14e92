#pragma once

#include "video/view/view_shape.h"

struct UIRect;

namespace gfx {
class ICanvas;
}

namespace video {

struct VideoDrawRecord;

// How the control's picture and queued shapes reach the screen, through the canvas the video
// view sets for the duration of one paint (null otherwise).
class VideoViewDrawStyle {
 public:
  virtual ~VideoViewDrawStyle() = default;
  virtual void drawVideo(const VideoDrawRecord& record, const UIRect& rect) = 0;
  // Shapes in view coordinates.
  virtual void drawShapes(const ViewShapeRange& shapes) = 0;

  void setCanvas(gfx::ICanvas* canvas) { canvas_ = canvas; }
  gfx::ICanvas* canvas() const { return canvas_; }

 private:
  gfx::ICanvas* canvas_ = nullptr;
};

}  // namespace video
