#pragma once

#include "video/view/video_view_relative_joystick_control_state.h"

namespace video {

// The joystick steering a PTZ camera with continuous moves; the wheel zooms it in steps. A
// return of the joystick to rest sends one stop. Main thread only.
class VideoViewRelativePTZControlState final : public VideoViewRelativeJoystickControlState {
 public:
  void move(float x, float y, float zoom, bool continuous) override;
  void zoomBy(float value) override;
  void setEnabled(bool enabled) override;

 private:
  bool stopped_ = true;  // the last move sent was a stop (or none was sent)
};

}  // namespace video
