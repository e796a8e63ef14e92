/*
 * Provides an on-screen joystick and zoom slider that steer by relative movement. Touches are
 * assigned to one control by id and only update the stored output and zoom; updateFrame passes
 * these to move on each pass, so holding a finger still keeps the movement going. The same pass
 * steps the springs behind the knob and runs the fades that draw uses. Layout and a change of the
 * enabled state both reset everything.
 */
#include "video/view/video_view_relative_joystick_control_state.h"

#include <initializer_list>

#include "ui/core/event/ui_input_event.h"

namespace video {

namespace {

constexpr float DEFAULT_JOYSTICK_SIZE = 200.0f;
// Above 1 on purpose: draw caps the opacity at 1, so a recentred joystick stays at full strength
// for 0.5 seconds before it dims.
constexpr float RECENTRED_FADE = 1.5f;
constexpr float JOYSTICK_ALPHA = 0.45f;

// Puts value and target at the same place with no velocity, so the spring has nothing left to do.
void settle(SpringValue& spring, float at) {
  spring.target = at;
  spring.value = at;
  spring.velocity = 0;
  spring.distance = 0;
}

float clampUnit(float v) { return v < -1 ? -1 : (v > 1 ? 1 : v); }

}  // namespace

VideoViewRelativeJoystickControlState::VideoViewRelativeJoystickControlState() {
  sliderRect_ = UIRect::none();
  controlRect_ = UIRect::none();
}

void VideoViewRelativeJoystickControlState::reset() {
  // Makes the next updateFrame centre the joystick again and start its longer fade.
  recentre_ = 1;
  for (SpringValue* spring : {&knobX_, &knobY_, &zoom_}) {
    spring->stiffness = SPRING_STIFFNESS;
    spring->damping = SPRING_DAMPING;
  }
  fade_ = 1.0f;
  sliderFade_ = 0.0f;
  settle(zoom_, 0);
  output_ = {};
  dragging_ = 0;
  centre_ = {(controlRect_.left + controlRect_.right) * 0.5f,
             (controlRect_.top + controlRect_.bottom) * 0.5f};
  placeKnob(centre_);
  // Zero means that no touch holds the control.
  joystickTouch_ = 0;
  sliderTouch_ = 0;
}

void VideoViewRelativeJoystickControlState::placeKnob(const UIPoint& point) {
  settle(knobX_, point.x);
  settle(knobY_, point.y);
}

// The rectangles must be set before reset, which takes the centre from controlRect_. A drag in
// progress is dropped.
void VideoViewRelativeJoystickControlState::layout(const UISize& size) {
  controlRect_ = {0, 0, size.width, size.height};
  sliderRect_ = {size.width - SLIDER_WIDTH, SLIDER_TOP, size.width,
                 size.height - SLIDER_BOTTOM_GAP};
  reset();
}

bool VideoViewRelativeJoystickControlState::isInZoomSlider(float x, float y) const {
  return x >= sliderRect_.left && x <= sliderRect_.right && y >= sliderRect_.top &&
         y <= sliderRect_.bottom;
}

// Stored negated because updateFrame negates again: 0.5 is kept as -0.5 and reaches move as 0.5.
void VideoViewRelativeJoystickControlState::resetPosition(float value) {
  zoom_.target = -value;
  zoom_.value = -value;
  zoom_.velocity = 0;
  zoom_.distance = 0;
}

// Setting the current state again returns early, so it does not interrupt a drag.
void VideoViewRelativeJoystickControlState::setEnabled(bool enabled) {
  if (enabled == (enabled_ != 0)) return;
  reset();
  enabled_ = enabled ? 1 : 0;
}

// While enabled it takes every event, even those it has no use for. A wheel event is a complete
// move of its own, with begin, zoom and end.
bool VideoViewRelativeJoystickControlState::handleEvent(UIInputEvent* event, ViewInstanceList*) {
  if (!enabled_) return false;
  event->handled = 1;
  if (event->type == UET_Wheel) {
    beginMove(true);
    zoomBy(event->wheel.verticalDelta * 10.0f);
    endMove();
    return true;
  }
  if (!event->isPointer()) return true;
  int count = event->pointer.touchCount;
  if (count > UIInputEvent::MAX_TOUCHES) count = UIInputEvent::MAX_TOUCHES;
  for (int i = 0; i < count; ++i) {
    const UITouchPoint& touch = event->pointer.touches[i];
    // A touch stays with the control it began on, even after leaving its area, so one finger can
    // steer while another zooms. A new touch outside the slider takes over the joystick.
    if (joystickTouch_ != 0 && touch.id == joystickTouch_) {
      joystickPointer(touch);
    } else if (sliderTouch_ != 0 && touch.id == sliderTouch_) {
      sliderPointer(touch);
    } else if (touch.phase == TP_Began) {
      if (isInZoomSlider(touch.x, touch.y)) {
        sliderTouch_ = touch.id;
        sliderPointer(touch);
      } else {
        joystickTouch_ = touch.id;
        joystickPointer(touch);
      }
    }
  }
  // With no touch on a control its contribution is zeroed, so nothing keeps moving the camera.
  if (!sliderTouch_) settle(zoom_, 0);
  if (!joystickTouch_) output_ = {};
  scale_ = event->pointer.deviceKind == UIInputEvent::DK_None ? 1.0f : MOUSE_SCALE;
  return true;
}

void VideoViewRelativeJoystickControlState::joystickPointer(const UITouchPoint& touch) {
  const UIPoint p{static_cast<float>(touch.x), static_cast<float>(touch.y)};
  switch (touch.phase) {
    case TP_Began:
      recentre_ = 0;
      // The joystick centres itself where the finger lands, so a press alone gives no deflection.
      centre_ = p;
      dragging_ = 1;
      fade_ = 1.0f;
      placeKnob(p);
      beginMove(false);
      break;
    case TP_Moved: {
      if (!dragging_) break;
      placeKnob(p);
      const UISize size = drawStyle_ ? drawStyle_->joystickSize()
                                     : UISize{DEFAULT_JOYSTICK_SIZE, DEFAULT_JOYSTICK_SIZE};
      // Half the joystick size counts as 1, and y is flipped so that up is positive. At size 200,
      // 50 to the right and 25 up gives (0.5, 0.25).
      output_ = {(p.x - centre_.x) / (size.width * 0.5f), -(p.y - centre_.y) / (size.height * 0.5f)};
      fade_ = 1.0f;
      break;
    }
    case TP_Ended:
    case TP_Cancelled:
      // Only the targets move, so the knob springs back visibly while the output is already zero.
      knobX_.target = centre_.x;
      knobY_.target = centre_.y;
      dragging_ = 0;
      output_ = {};
      joystickTouch_ = 0;
      endMove();
      break;
    default:
      break;
  }
}

void VideoViewRelativeJoystickControlState::sliderPointer(const UITouchPoint& touch) {
  switch (touch.phase) {
    case TP_Began:
      beginMove(true);
      [[fallthrough]];
    case TP_Moved: {
      // Maps the slider's top to -1 and its bottom to 1. With a slider from 60 to 260, y 110 gives
      // (110 - 160) / 100 = -0.5, which updateFrame passes on as zoom 0.5.
      const float middle = (sliderRect_.top + sliderRect_.bottom) * 0.5f;
      const float half = (sliderRect_.bottom - sliderRect_.top) * 0.5f;
      // A slider without height (a pane 120 high) keeps its handle in the middle.
      settle(zoom_, half > 0 ? clampUnit((static_cast<float>(touch.y) - middle) / half) : 0.0f);
      break;
    }
    case TP_Ended:
    case TP_Cancelled:
      sliderTouch_ = 0;
      settle(zoom_, 0);
      endMove();
      break;
    default:
      break;
  }
}

void VideoViewRelativeJoystickControlState::updateFrame(float seconds) {
  if (!enabled_) return;
  // One fixed step per pass, whatever the elapsed time.
  stepSpring(knobX_, SPRING_STEP, -1.0f, false);
  stepSpring(knobY_, SPRING_STEP, -1.0f, false);
  stepSpring(zoom_, SPRING_STEP, -1.0f, false);
  // Done after the springs have stepped, so the knob ends this pass exactly at the centre.
  if (recentre_) {
    fade_ = RECENTRED_FADE;
    dragging_ = 0;
    centre_ = {(controlRect_.left + controlRect_.right) * 0.5f,
               (controlRect_.top + controlRect_.bottom) * 0.5f};
    placeKnob(centre_);
    recentre_ = 0;
  }
  // A held joystick does not fade. The slider fades at half the rate.
  if (!dragging_) {
    // Both fades stop at 0, so an idle joystick stops asking for frames.
    fade_ -= seconds;
    if (fade_ < 0) fade_ = 0;
    sliderFade_ -= seconds * 0.5f;
    if (sliderFade_ < 0) sliderFade_ = 0;
  }
  // Called on every enabled pass, with zeros when idle. It uses the zoom target, so the spring
  // affects only the drawn handle.
  move(output_.x, output_.y, -zoom_.target, true);
}

// Returns 1 while a fade is under way, to ask for another frame, and 0 once both are at rest.
int32_t VideoViewRelativeJoystickControlState::draw(gfx::ICanvas* canvas,
                                                    const LayerDrawContext&) {
  if (drawStyle_) {
    drawStyle_->drawJoystick(canvas, (fade_ < 1 ? fade_ : 1) * JOYSTICK_ALPHA, centre_, knob(),
                             scale_);
    drawStyle_->drawZoomSlider(canvas, sliderFade_, zoom_.value, SLIDER_HANDLE_RADIUS, sliderRect_,
                               sliderTouch_ != 0);
  }
  // Exact comparison works because 1 and 0 are assigned as such; the 1.5 after recentring counts
  // as still fading.
  const bool still = fade_ == 1.0f || fade_ == 0.0f;
  return still && (sliderFade_ >= 1 || sliderFade_ <= 0) ? 0 : 1;
}

}  // namespace video
