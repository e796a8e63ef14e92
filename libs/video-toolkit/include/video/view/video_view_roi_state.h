#pragma once

#include <cstdint>

#include "video/view/view_instance.h"
#include "video/view/zoom_pan_viewport.h"

namespace video {

// The undewarped picture of a pane, zoomed and panned digitally: pinch, drag, double tap and the
// wheel move it inside the instance, an overview frame shows the visible part while the user
// interacts, and the visible region is offered to the camera as its region of interest. Made by
// the default view-instance factory for kind 2. Main thread only.
class VideoViewROIState final : public ViewInstance {
 public:
  // Draws the overview: the whole picture as frame, the visible part inside it (view coordinates).
  class DrawStyle {
   public:
    virtual ~DrawStyle() = default;
    virtual void drawOverview(VideoViewROIState* instance, gfx::ICanvas* canvas, float alpha,
                              const UIRect& visibleRect, const UIRect& frameRect) = 0;
  };

  static constexpr uint64_t INSTANCE_FLAGS = 2;
  static constexpr float OVERVIEW_INSET = 0.33f;
  static constexpr float OVERVIEW_START = 1.5f;

  explicit VideoViewROIState(const ViewInstanceDescription& description);

  void setDrawStyle(DrawStyle* style) { drawStyle_ = style; }
  void resetZoom();
  // In fractions of the picture; (0, 0, 1, 1) resets. Always true.
  bool zoomToRect(float x, float y, float width, float height);
  ZoomPanViewport& viewport() { return viewport_; }
  float overviewAlpha() const { return overviewAlpha_; }

  uint64_t instanceFlags() const override { return INSTANCE_FLAGS; }
  const UIRect* videoRect() const override { return &videoRect_; }
  void viewToSource(const UIPoint* in, uint64_t count, UIPoint* out) const override;
  uint64_t sourceToView(const UIPoint* in, uint64_t count, UIPoint* out) const override;
  bool handleEvent(UIInputEvent* event, const UIPoint& point,
                   ViewInstance* sourceInstance) override;
  int32_t draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) override;
  void updateFrame(float seconds) override;
  void onRectChanged() override;
  void onVideoChanged() override;

 private:
  ZoomPanViewport viewport_{ZoomPanViewport::Use::Video};
  float overviewAlpha_ = 0;
  float pictureAspect_ = 0;
  int32_t connectionSign_ = 0;
  DrawStyle* drawStyle_ = nullptr;
  UIRect videoRect_;
  // Instance-normalized view point = source point * scale + offset.
  float scaleX_ = 1;
  float scaleY_ = 1;
  float offsetX_ = 0;
  float offsetY_ = 0;
};

}  // namespace video
