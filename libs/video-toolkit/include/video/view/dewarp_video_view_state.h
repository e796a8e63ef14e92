#pragma once

#include <cstdint>

#include "ui/core/gesture/pinch_gesture_recognizer.h"
#include "video/view/dewarp_lens_state.h"
#include "video/view/dewarp_video_view_state_compositing_default.h"
#include "video/view/dewarp_view_instance_factory.h"
#include "video/view/video_view_relative_joystick_control_state.h"
#include "video/view/view_instance_list.h"

namespace video {

class DewarpViewInstance;
class DewarpViewInstancePTZ;
class ViewLayout;
struct FrameMetadata;

// The layer through which a video view shows a fisheye camera dewarped: it owns the lens model
// its sub-views share, the instance list the control shows while dewarping is on, the compositing
// target and a pinch recognizer, and through its joystick base steers one virtual PTZ view. Its
// PTZ interface lets the pane's PTZ controls steer virtual PTZ views by index. Main thread only.
class DewarpVideoViewState final : public VideoViewRelativeJoystickControlState {
 public:
  static constexpr float CEILING_RADIUS = 0.6f;  // a larger image circle means a wall mount
  static constexpr float UNKNOWN_POSITION = 3.4028235e38f;
  static constexpr size_t MAX_LAYOUT_ENTRIES = 6;

  // Without a compositing target the state uses one of its own.
  explicit DewarpVideoViewState(DewarpVideoViewStateCompositing* compositing = nullptr);
  ~DewarpVideoViewState() override;

  bool setLayout(const ViewLayout& layout, bool apply);
  // At most MAX_LAYOUT_ENTRIES entries; false when the layout cannot hold them.
  bool getLayout(ViewLayout* out, bool withCalibration) const;
  bool setViewMode(uint32_t mode);
  ViewInstanceList* instanceList() { return &instances_; }
  bool isCalibrationMode() const { return calibrationMode_ != 0; }
  void setCalibrationMode(bool on);
  void setMountType(uint8_t mount);
  // The camera's reported orientation (pan, tilt, roll); true when it changed the mount.
  bool setCameraPosition(const float position[3]);
  // The frame's lens description (offsets, control points, radius); aspect is the picture's
  // width / height or 0 when unknown.
  void applyLensDescription(const FrameMetadata& description, float aspect, bool guessMount);
  void applyCalibration(const dewarp::LensCalibration& calibration, bool rebuildTables);
  void resetForNewVideo(float aspect);
  void setCompositingTarget(DrawStyle* joystickStyle, rhi::Device* device,
                            gfx::ImageProcessing* imageProcessing,
                            gfx::ImageProcessingDewarp* dewarpStage);
  void releaseCompositing();
  rhi::Texture* compositeOutput() const;

  bool handleEvent(UIInputEvent* event, ViewInstanceList* instances) override;
  int32_t draw(gfx::ICanvas* canvas, const LayerDrawContext& context) override;
  void layout(const UISize& size) override;
  void attachInstances(ViewInstanceList* instances) override;
  void update(const UISize& viewSize, const VideoDrawRecord& record) override;
  void beginMove(bool zoomOnly) override;
  void move(float x, float y, float zoom, bool continuous) override;
  void endMove() override;
  void setEnabled(bool enabled) override;

  bool setPtzAngles(size_t index, float pan, float tilt, float zoom);
  bool getPtzAngles(size_t index, float* pan, float* tilt, float* zoom) const;
  bool getPtzLimits(size_t index, float panRange[2], float tiltRange[2], float zoomRange[2]) const;
  bool movePtzStep(size_t index, float dx, float dy, float dz);

  const DewarpLensState& lensState() const { return lensState_; }
  bool mountAutomatic() const { return mountAutomatic_ != 0; }
  bool joystickShown() const { return joystickShown_ != 0; }
  int32_t dewarpedCount() const { return dewarpedCount_; }
  DewarpViewInstancePTZ* currentPtzView() const { return currentPtzView_; }
  const float* cameraPosition() const { return cameraPosition_; }

 private:
  void buildLinearTables();
  void passLensState();
  void forgetPosition();
  // The joystick lets go of its view; a gesture it was steering ends there.
  void releasePtzView();
  DewarpViewInstance* instanceAt(size_t index) const;
  void routePinch(const UIInputEvent& event);

  DewarpVideoViewStateCompositingDefault ownCompositing_;
  DewarpVideoViewStateCompositing* compositing_;
  DewarpViewInstanceFactory factory_;
  DewarpLensState lensState_;
  uint8_t calibrationMode_ = 0;
  uint8_t joystickShown_ = 1;
  uint8_t mountAutomatic_ = 1;
  float cameraPosition_[3];
  ViewInstanceList instances_;
  UISize viewSize_;
  ui::PinchGestureRecognizer pinch_;
  DewarpViewInstancePTZ* currentPtzView_ = nullptr;
  int32_t dewarpedCount_ = 0;
};

}  // namespace video
