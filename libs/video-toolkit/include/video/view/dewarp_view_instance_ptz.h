#pragma once

#include <cstdint>

#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "video/view/dewarp_view_instance.h"

namespace video {

// A perspective sub-view of the fisheye picture that behaves like a PTZ camera inside the
// hemisphere the lens sees: drags look around, the wheel and pinches zoom about the pointer, a
// double press centres a point, and the dewarp state's joystick and PTZ interface steer it. Every
// change passes the hemisphere constraint. Main thread only.
class DewarpViewInstancePTZ final : public DewarpViewInstance {
 public:
  static constexpr float MIN_FOV = 0.7853982f;  // pi / 4
  static constexpr float MAX_FOV = 2.3561945f;  // 3 pi / 4

  DewarpViewInstancePTZ(const ViewInstanceDescription& description,
                        DewarpVideoViewStateCompositing* compositing);

  uint64_t instanceFlags() const override { return 0; }
  bool addShape(VideoViewDrawStyle* style, const ViewShape& shape) override;
  void viewToSource(const UIPoint* in, uint64_t count, UIPoint* out) const override;
  uint64_t sourceToView(const UIPoint* in, uint64_t count, UIPoint* out) const override;
  bool handleEvent(UIInputEvent* event, const UIPoint& point,
                   ViewInstance* sourceInstance) override;
  int32_t draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) override;
  void update(const VideoDrawRecord& record) override;
  void onRectChanged() override;
  void onVideoChanged() override;

  void getPtzPosition(float out[4]) const override;
  void setPtzPosition(const float in[4]) override;
  void sourceBounds(UIRect* out) const override;
  void beginPtzGesture(bool zoomOnly) override { gestureActive_ = 1; }
  bool movePtz(float dx, float dy, float dz, bool continuous) override;
  void endPtzGesture() override;
  bool setPtzAngles(float pan, float tilt, float zoom) override;
  bool getPtzAngles(float* pan, float* tilt, float* zoom) const override;
  bool getPtzLimits(float panRange[2], float tiltRange[2], float zoomRange[2]) const override;
  void setLensParameters(const DewarpLensState* lensState) override;

  const dewarp::VirtualCamera& camera() const { return job_.camera; }
  bool gestureActive() const { return gestureActive_ != 0; }

 private:
  struct Constrained {
    bool accepted;
    bool limited;
    float forward[3];
  };

  float aspect() const;
  void rebuildCamera();
  // Forward f becomes the view's direction; the outline in the other views follows.
  void applyForward(const float f[3]);
  dewarp::VirtualCamera trialCamera(const float f[3]) const;
  static void clampFov(dewarp::VirtualCamera* camera);
  // Keeps the view inside the lens's hemisphere; damping slows it near the lens axis.
  Constrained constrainForward(const UIPoint& p, const dewarp::VirtualCamera& trial, bool damping,
                               const ViewInstance* sourceInstance) const;
  void reanchorGrab(const UIPoint& p, const ViewInstance* sourceInstance);
  void wheel(const UIInputEvent& event, const UIPoint& p, const ViewInstance* sourceInstance);

  // The dewarp stage's parameter block: job header, lens, camera, mount type, forward table.
  gfx::DewarpVirtualPtzJob job_;
  uint32_t gestureActive_ = 0;
  float grabVector_[3] = {};
  float grabLength_ = 0;
  UIPoint grabPointer_;
  UIPoint lastPointer_;
  uint8_t ignoreDrag_ = 0;
};

}  // namespace video
