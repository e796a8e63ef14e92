#pragma once

#include "video/view/video_view_relative_joystick_control_state.h"

namespace video {

// The joystick in white with red chevrons on the side the knob leans to, and the zoom slider as a
// track with a handle.
class VideoViewRelativePTZControlStateDrawStyleDefault final
    : public VideoViewRelativeJoystickControlState::DrawStyle {
 public:
  static constexpr float JOYSTICK_SIZE = 200.0f;
  static constexpr float RADIUS = 80.0f;
  static constexpr float KNOB_RADIUS = 30.0f;
  static constexpr float CHEVRON_ARM = 10.0f;

  void drawJoystick(gfx::ICanvas* canvas, float alpha, const UIPoint& base, const UIPoint& knob,
                    float scale) override;
  void drawZoomSlider(gfx::ICanvas* canvas, float fade, float value, float handleRadius,
                      const UIRect& sliderRect, bool active) override;
  UISize joystickSize() override { return {JOYSTICK_SIZE, JOYSTICK_SIZE}; }
};

}  // namespace video
