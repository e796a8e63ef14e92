#pragma once

#include <cstdint>

#include "video/view/dewarp_view_instance.h"

namespace video {

class DewarpVideoViewState;

// The whole fisheye picture, fitted into the view; in calibration mode also the lens editor: the
// image circle can be moved and resized, and the ring (the lens scale and the mounting rotation)
// scaled and turned; the result goes to the dewarp state when an edit ends. Main thread only.
class DewarpViewInstanceOriginal final : public DewarpViewInstance {
 public:
  enum EditState : int32_t {
    Edit_Idle = 0,
    Edit_Resize = 1,
    Edit_Move = 2,
    Edit_Scale = 3,
    Edit_Rotate = 5,
  };
  static constexpr float HANDLE_HALF_ANGLE = 0.15f;
  static constexpr float HANDLE_ANGLE = -1.5707964f;
  static constexpr int RING_POINTS = 37;

  DewarpViewInstanceOriginal(const ViewInstanceDescription& description,
                             DewarpVideoViewStateCompositing* compositing);

  uint64_t instanceFlags() const override { return 12; }
  bool addShape(VideoViewDrawStyle* style, const ViewShape& shape) override;
  void viewToSource(const UIPoint* in, uint64_t count, UIPoint* out) const override;
  uint64_t sourceToView(const UIPoint* in, uint64_t count, UIPoint* out) const override;
  bool handleEvent(UIInputEvent* event, const UIPoint& point,
                   ViewInstance* sourceInstance) override;
  int32_t draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) override;

  void getPtzPosition(float out[4]) const override;
  void setPtzPosition(const float in[4]) override {}
  void sourceBounds(UIRect* out) const override;
  void setLensParameters(const DewarpLensState* lensState) override;

  void setState(DewarpVideoViewState* state) { state_ = state; }
  int32_t editState() const { return editState_; }
  UIPoint centre() const { return {centreX_, centreY_}; }
  float radius() const { return radius_; }
  float linearScale() const { return linearScale_; }
  const float* rotation() const { return rotation_; }
  const UIRect& imageRect() const { return imageRect_; }

 private:
  void drawCalibration(gfx::ICanvas* canvas);
  void commit();
  // rotation = turn (a column-major 4 x 4 matrix) applied after the current rotation.
  void turn(const float matrix[16]);
  // The rotation as a column-major 4 x 4 matrix times (x, y, z, 1).
  void rotate(const float in[3], float out[3]) const;

  DewarpVideoViewState* state_ = nullptr;
  float centreX_ = 0.5f;
  float centreY_ = 0.5f;
  float radius_ = 0.5f;
  float aspect_ = 1.0f;
  float linearScale_ = 0.63661975f;
  float rotation_[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
  int32_t editState_ = Edit_Idle;
  UIPoint lastPointer_;
  float lastDistance_ = 0;
  float lastAngle_ = 0;
  UIRect imageRect_;
};

}  // namespace video
