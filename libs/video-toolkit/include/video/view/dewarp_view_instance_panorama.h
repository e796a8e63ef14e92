#pragma once

#include <cstdint>

#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "video/view/dewarp_view_instance.h"

namespace video {

// A panorama of the fisheye picture: 180 degrees for a wall mount, a whole turn for ceiling and
// floor mounts (which wraps around at a seam). Drags pan it, the wheel and pinches zoom it about
// the pointer. Main thread only.
class DewarpViewInstancePanorama final : public DewarpViewInstance {
 public:
  static constexpr float MIN_ROUND_ZOOM = 0.21220659f;  // 2 / (3 pi)
  static constexpr float MIN_WALL_ZOOM = 0.01f;
  static constexpr float CROPPED_RADIUS = 0.52f;
  static constexpr int MAX_SEAM_SOURCE_POINTS = 42;
  static constexpr int MAX_SEAM_PIECE_POINTS = 168;

  DewarpViewInstancePanorama(const ViewInstanceDescription& description,
                             DewarpVideoViewStateCompositing* compositing);

  uint64_t instanceFlags() const override { return 4; }
  float zoomFactor() const override;
  bool addShape(VideoViewDrawStyle* style, const ViewShape& shape) override;
  void viewToSource(const UIPoint* in, uint64_t count, UIPoint* out) const override;
  uint64_t sourceToView(const UIPoint* in, uint64_t count, UIPoint* out) const override;
  bool handleEvent(UIInputEvent* event, const UIPoint& point,
                   ViewInstance* sourceInstance) override;
  int32_t draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) override;
  void update(const VideoDrawRecord& record) override;
  void onRectChanged() override { applyParams(nullptr, false); }
  void onVideoChanged() override;

  void getPtzPosition(float out[4]) const override;
  void setPtzPosition(const float in[4]) override;
  void sourceBounds(UIRect* out) const override;
  void setLensParameters(const DewarpLensState* lensState) override;

  // params (offsetX, offsetY, zoom) when given; then the scales from the lens and the view size.
  void applyParams(const float* params, bool replace);
  void setPanoramaOnly(bool on) { panoramaOnly_ = on ? 1 : 0; }
  bool panoramaOnly() const { return panoramaOnly_ != 0; }

  float zoom() const { return job_.view.fov; }
  float offsetX() const { return job_.view.azimuth; }
  float offsetY() const { return job_.view.vertical; }
  float horizontalScale() const { return job_.view.viewParam; }
  float verticalScale() const { return job_.view.maxFov; }

 private:
  bool isWall() const { return job_.lens.projection == 0; }
  // A ceiling or floor shape drawn at once, split into two pieces at the seam.
  void drawAcrossSeam(VideoViewDrawStyle* style, const ViewShape& shape);
  void drag(const UIPoint& point, const UIPoint& p, const ViewInstance* sourceInstance);
  void wheel(const UIInputEvent& event, UIPoint p);

  // The dewarp stage's parameter block: job header, lens (the mount as projection), the view's
  // zoom, offsetX, offsetY, horizontal and vertical scale, and the forward table.
  gfx::DewarpPanoramaJob job_;
  UIPoint lastPointer_;
  uint8_t panoramaOnly_ = 0;
};

}  // namespace video
