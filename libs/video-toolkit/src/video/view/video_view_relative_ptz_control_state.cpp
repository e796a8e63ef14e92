#include "video/view/video_view_relative_ptz_control_state.h"

#include "video/video_manager/video.h"

namespace video {

void VideoViewRelativePTZControlState::move(float x, float y, float zoom, bool continuous) {
  if (!video_) return;
  // At rest the joystick moves (0, 0, 0) every pass; the camera needs to hear it once.
  const bool stop = x == 0 && y == 0 && zoom == 0;
  if (stop && stopped_) return;
  stopped_ = stop;
  video_->ptzMoveContinuousFine(x, y, zoom, continuous);
}

void VideoViewRelativePTZControlState::zoomBy(float value) {
  if (video_) video_->ptzMoveContinuousScaled(0, 0, value);
}

void VideoViewRelativePTZControlState::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  VideoViewRelativeJoystickControlState::setEnabled(enabled);
  if (!video_) return;
  video_->ptzMoveContinuousFine(0, 0, 0, false);
  stopped_ = true;
}

}  // namespace video
