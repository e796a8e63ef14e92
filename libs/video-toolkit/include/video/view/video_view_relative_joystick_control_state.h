#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"
#include "video/view/spring_value.h"
#include "video/view/video_view_layer.h"

struct UITouchPoint;

namespace video {

// An on-screen joystick with a zoom slider at the right edge: while a pointer holds it, its
// deflection (and the slider's position) is handed to move on every pass. Subclasses steer a PTZ
// camera or a virtual PTZ view. Takes every pointer and wheel event while enabled. Main thread
// only.
class VideoViewRelativeJoystickControlState : public VideoViewLayer {
 public:
  class DrawStyle {
   public:
    virtual ~DrawStyle() = default;
    virtual void drawJoystick(gfx::ICanvas* canvas, float alpha, const UIPoint& base,
                              const UIPoint& knob, float scale) = 0;
    virtual void drawZoomSlider(gfx::ICanvas* canvas, float fade, float value, float handleRadius,
                                const UIRect& sliderRect, bool active) = 0;
    virtual UISize joystickSize() = 0;
  };

  static constexpr float SLIDER_WIDTH = 40.0f;
  static constexpr float SLIDER_TOP = 40.0f;
  static constexpr float SLIDER_BOTTOM_GAP = 80.0f;
  static constexpr float SLIDER_HANDLE_RADIUS = 15.0f;
  static constexpr float SPRING_STEP = 4.0f;
  static constexpr float SPRING_STIFFNESS = 0.01f;
  static constexpr float SPRING_DAMPING = 0.2f;
  static constexpr float MOUSE_SCALE = 0.25f;

  VideoViewRelativeJoystickControlState();

  bool handleEvent(UIInputEvent* event, ViewInstanceList* instances) override;
  int32_t draw(gfx::ICanvas* canvas, const LayerDrawContext& context) override;
  void updateFrame(float seconds) override;
  void layout(const UISize& size) override;
  void attachInstances(ViewInstanceList* instances) override { reset(); }

  virtual void beginMove(bool zoomOnly) {}
  // Deflection x, y (up positive) and zoom, each about -1 to 1.
  virtual void move(float x, float y, float zoom, bool continuous) = 0;
  virtual void endMove() {}
  virtual void zoomBy(float value) { move(0, 0, value, true); }
  virtual void resetPosition(float value);
  virtual void setEnabled(bool enabled);

  bool isEnabled() const { return enabled_ != 0; }
  // Edges included.
  bool isInZoomSlider(float x, float y) const;
  void setDrawStyle(DrawStyle* style) { drawStyle_ = style; }

  const UIRect& sliderRect() const { return sliderRect_; }
  UIPoint centre() const { return centre_; }
  UIPoint knob() const { return {knobX_.value, knobY_.value}; }
  UIPoint output() const { return output_; }
  float fade() const { return fade_; }
  float zoomValue() const { return zoom_.value; }
  float scale() const { return scale_; }

 protected:
  void reset();

 private:
  void joystickPointer(const UITouchPoint& touch);
  void sliderPointer(const UITouchPoint& touch);
  void placeKnob(const UIPoint& point);

  UIPoint centre_;
  float fade_ = 1.0f;
  float sliderFade_ = 0.0f;
  SpringValue zoom_;
  UIPoint output_;
  uint8_t dragging_ = 0;
  uint64_t joystickTouch_ = 0;
  uint64_t sliderTouch_ = 0;
  SpringValue knobX_;
  SpringValue knobY_;
  DrawStyle* drawStyle_ = nullptr;
  uint8_t recentre_ = 0;
  float scale_ = 1.0f;
  UIRect sliderRect_;
  UIRect controlRect_;
  uint8_t enabled_ = 1;
};

}  // namespace video
