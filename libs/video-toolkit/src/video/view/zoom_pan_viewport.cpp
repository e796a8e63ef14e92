/*
 * Turns touches, wheel steps and direct requests into the zoom, rotation and translation that
 * place a content rectangle in a viewport. touchInput records at most two touches in slots; step,
 * reached through advance, turns their movement into pan, pinch, coasting and double taps, then
 * lets springs pull the view back to its zoom limits and edges. evaluateRegion afterwards derives
 * the draw rectangle, or the visible part of the content for a callback. These paths share one
 * state: a content point is scaled by the zoom, turned by the matrix and shifted by the
 * translation. The focus is kept relative to the translation, so code that moves the translation
 * has to keep both consistent.
 */
#include "video/view/zoom_pan_viewport.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "ui/core/event/ui_input_event.h"

namespace {

// Compared with tapTimer_, which grows by the dt of step. advance passes a tenth of its argument,
// so 0.04 here is 0.4 in the caller's seconds.
constexpr float TAP_WINDOW = 0.04f;
constexpr float TAP_RADIUS_SQUARED = 1089.0f;  // 33 units
// Lower bound for two divisors in step: the gathered move time of a coasting slot, and the former
// distance between two fingers when rotating.
constexpr float MIN_MOVE_TIME = 1.1920929e-07f;

float squaredDistance(const float a[2], const float b[2]) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

float distance(const float a[2], const float b[2]) { return std::sqrt(squaredDistance(a, b)); }

float clampUnit(float value) { return value < 0 ? 0 : (value > 1 ? 1 : value); }

}  // namespace

ZoomPanViewport::ZoomPanViewport(Use use) {
  drawRect_ = {FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN};
  frameRect_ = drawRect_;
  if (use == Use::Video) {
    alignment_ = Align_Right;
    damping_ = 0.45f;
  }
  updateValid();
  reset();
}

// Forgets both touches and any tap sequence without moving the view, so a gesture begun under an
// old size cannot continue under a new one.
void ZoomPanViewport::clearTouches() {
  for (TouchSlot& slot : slots_) {
    slot = TouchSlot{};
    // A settled slot is skipped by the coasting branch of step, so cleared slots cannot move the
    // view.
    slot.settled = 1;
  }
  // A negative count makes the next press handled by step start a new tap sequence, whatever the
  // timer says.
  tapCount_ = -1;
  tapTimer_ = 0;
  changed_ = 0;
}

// step returns at once while this is false, because its limits divide by the content size and
// isAtFit divides by the viewport size too. Every change of either size has to be followed by this
// call.
void ZoomPanViewport::updateValid() {
  valid_ = contentWidth_ > 0 && contentHeight_ > 0 && viewportWidth_ > 0 && viewportHeight_ > 0;
}

// Turns a vector from content axes to screen axes. Both inputs are read before the output is
// written, so v and out may be the same array. With m12_ = 1, m21_ = -1 and a zero diagonal, (1,
// 0) becomes (0, 1).
void ZoomPanViewport::rotate(const float v[2], float out[2]) const {
  const float x = v[0];
  const float y = v[1];
  out[0] = m11_ * x + m21_ * y;
  out[1] = m12_ * x + m22_ * y;
}

// Multiplies by the transposed matrix, which undoes rotate just as long as the matrix is a pure
// rotation. That is why the zoom is kept apart and never multiplied into it.
void ZoomPanViewport::rotateBack(const float v[2], float out[2]) const {
  const float x = v[0];
  const float y = v[1];
  out[0] = m11_ * x + m12_ * y;
  out[1] = m21_ * x + m22_ * y;
}

// Returns to the unrotated fitted view and drops touches and a running double tap. The sizes have
// to be stored before the call, since fitZoom and the focus read them.
void ZoomPanViewport::reset() {
  clearTouches();
  doubleTapState_ = DoubleTap_None;
  holdTime_ = 0;
  UIPoint offset;
  zoomX_ = zoomY_ = fitZoom(&offset);
  m11_ = m22_ = 1;
  m12_ = m21_ = 0;
  tx_ = offset.x;
  ty_ = offset.y;
  // The focus becomes the viewport's centre, measured from the translation: with a width of 1000
  // and tx_ at 200 it is 300.
  focus_[0] = viewportWidth_ * 0.5f - tx_;
  focus_[1] = viewportHeight_ * 0.5f - ty_;
}

// Without an alignment the zoom is 1 and the content is centred. Otherwise the smaller ratio shows
// all of the content, and the larger one, in fill mode, covers the viewport. Content 1920x1080 in
// a viewport 960x960 has ratios 0.5 and 0.889: the fit is 960x540 with a vertical offset of 210,
// the fill about 1707x960 with a horizontal offset of about -373.
float ZoomPanViewport::fitZoom(UIPoint* offset) const {
  float zoom = 1;
  if (alignment_ != 0) {
    const float fitX = viewportWidth_ / contentWidth_;
    const float fitY = viewportHeight_ / contentHeight_;
    zoom = fillMode_ ? (fitX > fitY ? fitX : fitY) : (fitX < fitY ? fitX : fitY);
  }
  offset->x = (viewportWidth_ - contentWidth_ * zoom) * 0.5f;
  offset->y = (viewportHeight_ - contentHeight_ * zoom) * 0.5f;
  if (alignment_ != 0) {
    // The centred offset stands unless an edge flag replaces it. Right is tested before left and
    // bottom before top, so those win if both flags of an axis are set.
    if (alignment_ & Align_Right) {
      offset->x = viewportWidth_ - contentWidth_ * zoom;
    } else if (alignment_ & Align_Left) {
      offset->x = 0;
    }
    if (alignment_ & Align_Bottom) {
      offset->y = viewportHeight_ - contentHeight_ * zoom;
    } else if (alignment_ & Align_Top) {
      offset->y = 0;
    }
  }
  return zoom;
}

// The reset matters: another mode may have left a rotation or unequal zooms behind that the new
// mode would not expect.
void ZoomPanViewport::setMode(uint32_t mode) {
  mode_ = mode;
  reset();
}

// If the old content overflows the viewport on both axes, the zoom is changed inversely to the
// size, so a picture replaced by one of another resolution keeps its place on screen. In the other
// cases, including a first size after zero, the view goes back to the fit.
void ZoomPanViewport::setContentSize(const UISize& size) {
  const float oldWidth = contentWidth_;
  const float oldHeight = contentHeight_;
  const UISize onScreen = scaledContentSize();
  if (oldWidth != 0 && oldHeight != 0 && onScreen.width / viewportWidth_ > 1 &&
      onScreen.height / viewportHeight_ > 1) {
    // Zoomed in on both axes: keep the look.
    const float k = viewportWidth_ / oldWidth >= viewportHeight_ / oldHeight
                        ? oldWidth / size.width
                        : oldHeight / size.height;
    // Going from 1920x1080 to 960x540 gives k = 2, so the size on screen stays the same. If the
    // aspect ratio changes too, one axis keeps its size and the other does not.
    zoomX_ *= k;
    zoomY_ *= k;
    contentWidth_ = size.width;
    contentHeight_ = size.height;
    const UISize after = scaledContentSize();
    // Half the difference on each axis keeps the content's centre where it was.
    const float shift[2] = {(onScreen.width - after.width) * 0.5f,
                            (onScreen.height - after.height) * 0.5f};
    float rotated[2];
    // The shift is measured along the content's axes while the translation is in screen axes, so
    // it has to be rotated first.
    rotate(shift, rotated);
    tx_ += rotated[0];
    ty_ += rotated[1];
    focus_[0] += shift[0];
    focus_[1] += shift[1];
  } else {
    contentWidth_ = size.width;
    contentHeight_ = size.height;
    reset();
  }
  clearTouches();
  updateValid();
}

// A fitted view is fitted again to the new size. A zoomed view either scales with the height,
// which needs limitZoom_, or keeps its zoom and moves by half the growth. With neither flag just
// the size is stored. An unchanged size returns early and leaves the view and its touches alone.
void ZoomPanViewport::setViewportSize(const UISize& size, bool keepCentre, bool scaleWithHeight) {
  if (size.width == viewportWidth_ && size.height == viewportHeight_) return;
  const float oldWidth = viewportWidth_;
  const float oldHeight = viewportHeight_;
  // Has to be asked before the size members change, because isAtFit compares the content with the
  // stored viewport.
  const bool atFit = isAtFit(nullptr);
  if (scaleWithHeight && limitZoom_) {
    // A viewport without height had nothing to scale from: the view starts at the fit.
    if (atFit || !(oldHeight > 0)) {
      // reset reads the members, so the new size is stored before it rather than at the end of the
      // method.
      viewportWidth_ = size.width;
      viewportHeight_ = size.height;
      reset();
    } else {
      // A height going from 500 to 1000 gives k = 2: a zoom of 1.5 becomes 3 and, with keepCentre,
      // a tx_ of -100 becomes -200.
      const float k = size.height / oldHeight;
      zoomX_ *= k;
      zoomY_ *= k;
      if (keepCentre) {
        tx_ *= k;
        ty_ *= k;
      }
    }
  } else if (keepCentre) {
    if (atFit) {
      viewportWidth_ = size.width;
      viewportHeight_ = size.height;
      reset();
    } else {
      // A width going from 800 to 1000 moves the view by 100, so what was in the middle stays in
      // the middle.
      const float half[2] = {(size.width - oldWidth) * 0.5f, (size.height - oldHeight) * 0.5f};
      float rotated[2];
      rotate(half, rotated);
      tx_ += rotated[0];
      ty_ += rotated[1];
      // Current and previous touch positions move by the same amount. Shifting just one of them
      // would look like a finger movement to the next step.
      for (int a = 0; a < 2; ++a) {
        focus_[a] += half[a];
        for (int s = 0; s < 2; ++s) {
          slots_[s].position[a] += half[a];
          previousPosition_[s][a] += half[a];
        }
      }
      holdTime_ = 0;
    }
  }
  viewportWidth_ = size.width;
  viewportHeight_ = size.height;
  updateValid();
}

// Multiplies the zoom by factor while the content under point stays still. The bounds are the
// smaller fit and the same upper limit that step and zoomTo use; a change to that formula has to
// be made in all three.
void ZoomPanViewport::zoomAt(const UIPoint& point, float factor) {
  const float fitX = viewportWidth_ / contentWidth_;
  const float fitY = viewportHeight_ / contentHeight_;
  const float fit = fitX < fitY ? fitX : fitY;
  const float max = (fit + 1) * maxZoomFactor_;
  float z = zoomX_ * factor;
  if (z < fit) {
    if (limitZoom_) {
      z = fit;
    } else if (!(factor > 1)) {
      // Without limitZoom_ the zoom may already be below the fit. Shrinking further is refused,
      // but growing back is let through even if the result is still below it.
      return;
    }
  }
  if (z > max) {
    if (limitZoom_) {
      z = max;
    } else if (factor > 1) {
      return;
    }
  }
  // Taken from the limited zoom instead of factor, so the translation matches the zoom that is
  // really set.
  const float k = z / zoomX_;
  const UISize onScreen = scaledContentSize();
  const float w = onScreen.width;
  const float h = onScreen.height;
  // This reduces to tx_ -= (k - 1) * (point.x - tx_). With k = 1.3, point.x = 500 and tx_ = 100 it
  // gives -20; the point lay 400 from the edge before and lies 520 = 400 * 1.3 from it now.
  tx_ -= (w * k - w) * ((point.x - tx_) / w);
  ty_ -= (h * k - h) * ((point.y - ty_) / h);
  zoomX_ = zoomY_ = z;
  focus_[0] = viewportWidth_ * 0.5f - tx_;
  focus_[1] = viewportHeight_ * 0.5f - ty_;
  // A double tap still in progress would otherwise pull the zoom towards its own target in the
  // next step.
  doubleTapState_ = DoubleTap_None;
}

// Shows a rectangle given in content units. An empty, negative or NaN size is refused before the
// view is touched.
void ZoomPanViewport::zoomTo(const UIPoint& originIn, const UISize& sizeIn) {
  if (!(sizeIn.width > 0) || !(sizeIn.height > 0)) return;
  reset();
  UIPoint origin = originIn;
  UISize size = sizeIn;
  float fitX = viewportWidth_ / contentWidth_;
  float fitY = viewportHeight_ / contentHeight_;
  if (mode_ == Mode_Uniform) {
    // Uniform zoom needs a rectangle of the content's aspect ratio, so the width is kept and the
    // height changed about its middle. In content 1920x1080 a rectangle 960 wide and 400 high at y
    // = 100 becomes 540 high at y = 30.
    const float height = size.width * contentHeight_ / contentWidth_;
    origin.y += (size.height - height) * 0.5f;
    size.height = height;
    fitX = fitY = fitX < fitY ? fitX : fitY;
  }
  const float limitX = (fitX + 1) * maxZoomFactor_;
  const float limitY = (fitY + 1) * maxZoomFactor_;
  zoomX_ = viewportWidth_ / size.width;
  if (zoomX_ > limitX) zoomX_ = limitX;
  zoomY_ = viewportHeight_ / size.height;
  if (zoomY_ > limitY) zoomY_ = limitY;
  if (mode_ == Mode_Uniform) zoomY_ = zoomX_;
  const float visibleHeight = viewportHeight_ / zoomY_;
  // Half of the height the viewport shows beyond the rectangle. The origin moves up by it to
  // centre the rectangle, provided the content reaches further than that above and below.
  const float d = (visibleHeight - size.height) * 0.5f;
  if (origin.y > d && contentHeight_ - d > origin.y + size.height) origin.y -= d;
  const float maxX = contentWidth_ - size.width;
  const float maxY = contentHeight_ - visibleHeight;
  // The upper bound is applied before zero, so that zero wins if the bound is negative because the
  // viewport shows more than the content holds.
  if (origin.x > maxX) origin.x = maxX;
  if (origin.x < 0) origin.x = 0;
  if (origin.y > maxY) origin.y = maxY;
  if (origin.y < 0) origin.y = 0;
  tx_ = -origin.x * zoomX_;
  ty_ = -origin.y * zoomY_;
  m11_ = m22_ = 1;
  m12_ = m21_ = 0;
  focus_[0] = viewportWidth_ * 0.5f - tx_;
  focus_[1] = viewportHeight_ * 0.5f - ty_;
}

// Records one touch event and leaves the view alone until step runs; several events may arrive
// between two steps. A known id updates its slot, another id takes the first free slot, and with
// both slots in use the touch is dropped.
void ZoomPanViewport::touchInput(uint64_t id, const UIPoint& point, uint32_t phase) {
  TouchSlot* slot = nullptr;
  for (TouchSlot& s : slots_) {
    if (s.id == id) {
      slot = &s;
      break;
    }
  }
  if (slot) {
    // A release or cancel does not move the slot, so its last dragged position counts.
    if (phase != Phase_Up && phase != Phase_Cancelled) {
      const float d[2] = {point.x - slot->position[0], point.y - slot->position[1]};
      // A positive dot product means the finger goes on in roughly the same direction. Moves of 3
      // and 4 add up to 7, while a following -2 starts again at -2, so coasting reflects just the
      // last stroke.
      const bool sameDirection = d[0] * slot->lastDelta[0] + d[1] * slot->lastDelta[1] > 0;
      for (int a = 0; a < 2; ++a) {
        slot->delta[a] = sameDirection ? slot->delta[a] + d[a] : d[a];
        // Zero after a press makes the next move start a new stroke, which discards the jump from
        // where the slot was last used.
        slot->lastDelta[a] = phase == Phase_Down ? 0 : d[a];
      }
      slot->position[0] = point.x;
      slot->position[1] = point.y;
    }
  } else {
    for (TouchSlot& s : slots_) {
      if (s.phase == Phase_Free) {
        slot = &s;
        break;
      }
    }
    if (!slot) return;  // a third touch
    const size_t index = static_cast<size_t>(slot - slots_);
    previousPosition_[index][0] = slot->position[0];
    previousPosition_[index][1] = slot->position[1];
    slot->delta[0] = slot->delta[1] = 0;
    slot->settled = 1;
    slot->id = id;
    slot->position[0] = point.x;
    slot->position[1] = point.y;
    slot->moved = 0;
  }
  // A new touch stays down until a step has seen it.
  if (phase != Phase_Moving || slot->moved) slot->phase = phase;
  // Until step has handled the press or release and set this flag again, a move cannot overwrite
  // that phase.
  if (phase == Phase_Down || phase == Phase_Up) slot->moved = 0;
}

// Advances the view by dt. The order matters: the slots are sorted into moving, coasting and
// pressed, then a gesture changes zoom and translation, then the zoom limits act, and the edge
// springs run last on the result. Positions become previous positions at the very end, because all
// gestures are differences of the two.
void ZoomPanViewport::step(float dt) {
  if (!valid_) return;
  int moving = 0;
  int coasting = 0;
  int pressed = 0;
  int first = -1;
  int second = -1;
  tapTimer_ += dt;
  for (int s = 0; s < 2; ++s) {
    TouchSlot& slot = slots_[s];
    bool active = false;
    if (slot.phase == Phase_Free) {
      if (!slot.settled && damping_ < 1 && slot.moveTime > MIN_MOVE_TIME) {
        // moveTime is a sum of squared time steps, so v * dt * dt is the average movement per
        // step: a stroke of 20 over four equal steps has a moveTime of 4 * dt * dt and yields 5.
        float v[2] = {slot.delta[0] / slot.moveTime, slot.delta[1] / slot.moveTime};
        const float speedSquared = v[0] * v[0] + v[1] * v[1];
        // The threshold is this sum, not the squared diagonal.
        slot.settled =
            speedSquared < viewportWidth_ * viewportWidth_ + 2 * viewportHeight_ ? 1 : 0;
        // The speed used for movement is capped, but whether the slot has settled was decided with
        // the uncapped value.
        const float maxSpeed = 0.5f * viewportWidth_ * viewportHeight_;
        if (speedSquared > maxSpeed * maxSpeed) {
          const float k = maxSpeed / std::sqrt(speedSquared);
          v[0] *= k;
          v[1] *= k;
        }
        if (!slot.settled) {
          for (int a = 0; a < 2; ++a) {
            // Verlet integration: the last movement is repeated and the acceleration term added.
            // It relies on previousPosition_ still holding the position of the step before.
            slot.position[a] =
                2 * slot.position[a] - previousPosition_[s][a] + v[a] * dt * dt;
            // moveTime no longer grows for a free slot, so shrinking delta lowers the speed step
            // by step until the threshold settles the slot. With a damping of 0.45, 55 percent is
            // left each time.
            slot.delta[a] *= 1 - damping_;
          }
          ++coasting;
          active = true;
        }
      }
    } else {
      // The two are equal after the first move of a stroke, as touchInput sets both to the same
      // movement there. Timing restarts with the stroke.
      if (slot.phase == Phase_Down ||
          (slot.delta[0] == slot.lastDelta[0] && slot.delta[1] == slot.lastDelta[1])) {
        slot.moveTime = 0;
      } else {
        slot.moveTime += dt * dt;
      }
      switch (slot.phase) {
        case Phase_Moving:
          if (slot.moved) {
            slot.settled = 1;
            ++moving;
            active = true;
            // A finger that has strayed beyond the radius is dragging, which ends the tap
            // sequence.
            if (squaredDistance(tapPosition_, slot.position) > TAP_RADIUS_SQUARED) tapCount_ = -1;
          }
          break;
        case Phase_Up:
          // The timer restarts at a release, so the window spans two releases. A release after the
          // window leaves the count at 0 and starts the timer; another one near it and in time
          // raises the count to 1.
          if (tapTimer_ < TAP_WINDOW &&
              squaredDistance(tapPosition_, slot.position) < TAP_RADIUS_SQUARED) {
            ++tapCount_;
          }
          tapPosition_[0] = slot.position[0];
          tapPosition_[1] = slot.position[1];
          if (tapCount_ >= 0) tapTimer_ = 0;
          // Lets the slot coast once it is free, which it becomes at the end of this step.
          slot.settled = 0;
          slot.moved = 1;
          break;
        case Phase_Cancelled:
          slot.settled = 0;
          slot.moved = 1;
          break;
        // A press is not marked active: the position may have jumped from the slot's last use, and
        // that must not move the view.
        case Phase_Down:
          slot.delta[0] = slot.delta[1] = 0;
          if (tapTimer_ > TAP_WINDOW || tapCount_ < 0) {
            tapPosition_[0] = slot.position[0];
            tapPosition_[1] = slot.position[1];
            tapCount_ = 0;
          } else if (squaredDistance(tapPosition_, slot.position) > TAP_RADIUS_SQUARED) {
            tapCount_ = 0;
          }
          slot.moved = 1;
          ++pressed;
          break;
        default:
          break;
      }
    }
    if (active) {
      if (first < 0) {
        first = s;
      } else {
        second = s;
      }
    }
  }

  // The timer was set to 0 by the release itself, so this fires in the step after it, when that
  // slot is already free.
  if (tapTimer_ > 0 && tapCount_ > 0) {  // a second tap has ended
    holdTime_ = 0;
    // Counting the double tap as a press keeps the slots from coasting into its zoom.
    ++pressed;
    tapCount_ = -1;
    doubleTapState_ = DoubleTap_Requested;
  }

  // The state before the gesture. While a touch is active, the springs measure from here how much
  // of the step's change to take back.
  const float z0[2] = {zoomX_, zoomY_};
  const float t0[2] = {tx_, ty_};
  changed_ = 0;
  // A new press stops a view that is still coasting, so coasting slots are left out.
  const int n = pressed > 0 ? moving : moving + coasting;

  if (n == 1 && first >= 0) {
    const TouchSlot& slot = slots_[first];
    // A fitted view cannot be dragged by one finger. After zooming in, the view follows the finger
    // and the focus stays under it.
    if (!isAtFit(nullptr)) {
      tx_ += slot.position[0] - previousPosition_[first][0];
      ty_ += slot.position[1] - previousPosition_[first][1];
      focus_[0] = slot.position[0] - tx_;
      focus_[1] = slot.position[1] - ty_;
    }
  } else if (n >= 2 && first >= 0 && second >= 0) {
    const float* pi = slots_[first].position;
    const float* pj = slots_[second].position;
    const float* qi = previousPosition_[first];
    const float* qj = previousPosition_[second];
    const float mid[2] = {(pi[0] + pj[0]) * 0.5f, (pi[1] + pj[1]) * 0.5f};
    const float previousMid[2] = {(qi[0] + qj[0]) * 0.5f, (qi[1] + qj[1]) * 0.5f};
    // The former finger positions are brought into the unrotated but still scaled content axes.
    // Comparing them with the present screen positions therefore yields the whole new angle and
    // not an increment, so the matrix is replaced instead of multiplied and rounding does not pile
    // up. The scale is relative: fingers going from 100 to 150 apart multiply the zoom by 1.5.
    if (mode_ == Mode_RotateScale) {
      float qiRel[2] = {qi[0] - tx_, qi[1] - ty_};
      float qjRel[2] = {qj[0] - tx_, qj[1] - ty_};
      float qiBack[2];
      float qjBack[2];
      rotateBack(qiRel, qiBack);
      rotateBack(qjRel, qjBack);
      const float a[2] = {qjBack[0] - qiBack[0], qjBack[1] - qiBack[1]};
      const float b[2] = {pj[0] - pi[0], pj[1] - pi[1]};
      const float lengthA = std::sqrt(a[0] * a[0] + a[1] * a[1]);
      if (lengthA > MIN_MOVE_TIME) {
        const float s = std::sqrt(b[0] * b[0] + b[1] * b[1]) / lengthA;
        const float theta = std::atan2(b[1], b[0]) - std::atan2(a[1], a[0]);
        zoomX_ *= s;
        zoomY_ *= s;
        m11_ = m22_ = std::cos(theta);
        m12_ = std::sin(theta);
        m21_ = -m12_;
        const float scaled[2] = {s * qiBack[0], s * qiBack[1]};
        float mapped[2];
        rotate(scaled, mapped);
        // Solved so that the content point formerly under the first finger lies under it again.
        tx_ = pi[0] - mapped[0];
        ty_ = pi[1] - mapped[1];
      }
    } else {
      const float d0 = distance(qi, qj);
      float sx = 1;
      float sy = 1;
      bool apply = true;
      if (d0 <= 0.001f) {
        // Fingers on one spot give no usable ratio, so just the movement of their midpoint is
        // applied, and not to a fitted view.
        apply = !isAtFit(nullptr);
      } else if (mode_ == Mode_Uniform) {
        sx = sy = distance(pi, pj) / d0;
      }
      const UISize onScreen = scaledContentSize();
      if (d0 > 0.001f && mode_ == Mode_PerAxis) {
        // The change in finger spread is added to the size on screen: at a width of 1000, a spread
        // going from 200 to 300 gives 1.1. Dividing by the spread instead would explode for
        // fingers that lie almost level or upright.
        sx = 1 - (std::fabs(qj[0] - qi[0]) - std::fabs(pj[0] - pi[0])) / onScreen.width;
        sy = 1 - (std::fabs(qj[1] - qi[1]) - std::fabs(pj[1] - pi[1])) / onScreen.height;
      }
      if (apply) {
        const float w = onScreen.width;
        const float h = onScreen.height;
        // Zooms about the midpoint and follows its movement. With tx_ = 0, sx = 1.1 and a midpoint
        // going from 390 to 400, the result is -40 + 10 = -30.
        tx_ = tx_ - (sx * w - w) * ((mid[0] - tx_) / w) - (previousMid[0] - mid[0]);
        ty_ = ty_ - (sy * h - h) * ((mid[1] - ty_) / h) - (previousMid[1] - mid[1]);
        zoomX_ *= sx;
        zoomY_ *= sy;
      }
    }
    focus_[0] = mid[0] - tx_;
    focus_[1] = mid[1] - ty_;
  }

  if (n >= 1) {
    changed_ = 1;
    // Any drag, pinch or coasting takes over from a double tap.
    doubleTapState_ = DoubleTap_None;
  }

  const int active = moving + pressed;
  // Covers just the gesture's zoom, as the springs have not run yet. The edge springs below wait
  // for a step without such a change.
  bool unchanged = zoomX_ == z0[0] && zoomY_ == z0[1];
  if (holdTime_ > 0) {
    changed_ = 1;
    unchanged = false;
    holdTime_ -= dt;
  }

  // Limits.
  const float fitX = viewportWidth_ / contentWidth_;
  const float fitY = viewportHeight_ / contentHeight_;
  const float fill = fitX > fitY ? fitX : fitY;
  float lower[2];
  if (mode_ == Mode_PerAxis) {
    lower[0] = fitX;
    lower[1] = fitY;
  } else {
    lower[0] = lower[1] = fitX < fitY ? fitX : fitY;
  }
  // With a fit of 0.5 and a factor of 4 the limit is 6. Adding 1 to the fit leaves room to zoom
  // even if the fit itself is tiny.
  float upper[2] = {(lower[0] + 1) * maxZoomFactor_, (lower[1] + 1) * maxZoomFactor_};
  float zoom[2] = {zoomX_, zoomY_};
  // The springs correct both axes as soon as one is out of range, so an axis within range gets its
  // own zoom as its limit and feels no force. With fits of 0.5 and zooms of 0.4 and 2, the lower
  // limits become 0.5 and 2; otherwise the second axis would be pulled down as well.
  if (mode_ == Mode_PerAxis) {
    for (int a = 0; a < 2; ++a) {
      if (zoom[a] > lower[a]) lower[a] = zoom[a];
      if (zoom[a] < upper[a]) upper[a] = zoom[a];
    }
  }

  // A double tap sets no zoom itself. It moves one of the limits, and the springs below carry the
  // zoom there over several steps.
  if (doubleTapState_ != DoubleTap_None && coasting == 0) {
    if (doubleTapState_ == DoubleTap_Requested) {
      if (zoomX_ >= lower[0] + 0.1f * fill) {
        doubleTapState_ = DoubleTap_ZoomingOut;
      } else {
        doubleTapState_ = DoubleTap_ZoomingIn;
        const UISize onScreen = scaledContentSize();
        // Aim past the tap so that the zoom about the focus brings the tapped part into view.
        const bool vertical = fitX <= fitY;
        const float size = vertical ? onScreen.height : onScreen.width;
        const float extent = vertical ? viewportHeight_ : viewportWidth_;
        const float offset = vertical ? ty_ : tx_;
        const float ratio = size / extent;
        tapPosition_[vertical ? 1 : 0] = extent * 0.5f <= size * 0.5f + offset
                                             ? offset * 4 * ratio
                                             : extent - (extent - (size + offset)) * 4 * ratio;
      }
    }
    if (doubleTapState_ == DoubleTap_ZoomingIn) {
      // Raising the lower limit to the larger fit makes the springs zoom in until the viewport is
      // covered.
      lower[0] = lower[1] = fill;
    } else if (doubleTapState_ == DoubleTap_ZoomingOut) {
      // The upper limit drops to the lower one, so the springs zoom out.
      upper[0] = lower[0];
      upper[1] = lower[1];
    }
    // Computed again in each step of the animation, because tx_ and ty_ move with the zoom while
    // the anchor has to stay fixed on screen.
    focus_[0] = tapPosition_[0] - tx_;
    focus_[1] = tapPosition_[1] - ty_;
  }

  // Zoom springs.
  const float zBefore[2] = {zoomX_, zoomY_};
  float err = 0;
  if (zoom[0] < lower[0] || zoom[1] < lower[1]) {
    float c[2];
    for (int a = 0; a < 2; ++a) {
      // Without a touch, a share of damping_ of the gap is closed per step: from 0.4 towards 0.5
      // at a damping of 0.45 gives 0.445. With a touch, part of the gesture is taken back instead:
      // a pinch from 0.5 to 0.4 ends at 0.455, so the limit feels elastic.
      c[a] = active < 1 ? (lower[a] - zoom[a]) * damping_ : (z0[a] - zoom[a]) * (1 - damping_);
    }
    if (limitZoom_ || c[0] > 0 || c[1] > 0) {
      zoom[0] += c[0];
      zoom[1] += c[1];
    }
    // The squared gap that is left. It tells whether another step is needed and when a double tap
    // is done.
    err += (lower[0] - zoom[0]) * (lower[0] - zoom[0]) + (lower[1] - zoom[1]) * (lower[1] - zoom[1]);
  }
  if (zoom[0] > upper[0] || zoom[1] > upper[1]) {
    float c[2];
    for (int a = 0; a < 2; ++a) {
      c[a] = active < 1 ? (upper[a] - zoom[a]) * damping_ : (z0[a] - zoom[a]) * (1 - damping_);
    }
    if (limitZoom_ || c[0] < 0 || c[1] < 0) {
      zoom[0] += c[0];
      zoom[1] += c[1];
    }
    err += (upper[0] - zoom[0]) * (upper[0] - zoom[0]) + (upper[1] - zoom[1]) * (upper[1] - zoom[1]);
  }

  // Re-anchoring: the content point at the focus stays in place.
  float f[2] = {focus_[0], focus_[1]};
  // The focus is kept in screen axes, but scaling it acts along the content's axes.
  if (mode_ == Mode_RotateScale) rotateBack(focus_, f);
  float fNew[2];
  // With a focus of 300 and a zoom going from 1 to 1.1, the focus becomes 330 and the translation
  // changes by -30, so their sum on screen is the same. An unchanged zoom skips the division and
  // its rounding.
  for (int a = 0; a < 2; ++a) fNew[a] = zoom[a] == zBefore[a] ? f[a] : f[a] * zoom[a] / zBefore[a];
  float move[2] = {f[0] - fNew[0], f[1] - fNew[1]};
  if (mode_ == Mode_RotateScale) {
    float rotated[2];
    rotate(move, rotated);
    move[0] = rotated[0];
    move[1] = rotated[1];
    rotate(fNew, focus_);
  } else {
    focus_[0] = fNew[0];
    focus_[1] = fNew[1];
  }
  tx_ += move[0];
  ty_ += move[1];
  zoomX_ = zoom[0];
  zoomY_ = zoom[1];

  if (err > 0.001f) changed_ = 1;
  if (doubleTapState_ != DoubleTap_None) {
    // Ends when no gap is left at all. While the gap is noticeable, the edge springs stay off,
    // since they would work against the zoom about the anchor.
    if (err <= 0) doubleTapState_ = DoubleTap_None;
    if (err > 0.001f) unchanged = false;
  }
  // A zoom of zero, infinity or NaN would spoil every later step, as each one multiplies the last.
  // The zooms from the start of the step are restored.
  if (!std::isnormal(zoomX_)) {
    zoomX_ = z0[0];
    zoomY_ = z0[1];
  }

  // Alignment springs.
  if (alignment_ != 0 && unchanged && mode_ != Mode_RotateScale) {
    const UISize onScreen = scaledContentSize();
    const float w = onScreen.width;
    const float h = onScreen.height;
    float x = tx_;
    float y = ty_;
    if (alignment_ != Align_Centre && w < viewportWidth_) {
      // Half the slack is added so that edge alignment can be treated as centring below. In a
      // viewport 1000 wide, content 600 wide at rest on the right has tx_ = 400: x becomes 200,
      // the gaps are 200 and -200, and their sum is zero.
      if (alignment_ & Align_Right) {
        x += (w - viewportWidth_) * 0.5f;
      } else if (alignment_ & Align_Left) {
        x += (viewportWidth_ - w) * 0.5f;
      }
    }
    if (alignment_ != Align_Centre && h < viewportHeight_) {
      if (alignment_ & Align_Bottom) {
        y += (h - viewportHeight_) * 0.5f;
      } else if (alignment_ & Align_Top) {
        y += (viewportHeight_ - h) * 0.5f;
      }
    }
    const float left = x > 0 ? x : 0;
    const float top = y > 0 ? y : 0;
    float right = x + w - viewportWidth_;
    // A positive value means the content reaches past the far edge, so there is no gap to close.
    if (right > 0.001f) right = 0;
    float bottom = y + h - viewportHeight_;
    if (bottom > 0.001f) bottom = 0;
    // The step's movement with its sign reversed, including the shift made by the zoom springs.
    const float m[2] = {t0[0] - tx_, t0[1] - ty_};
    float c[2] = {0, 0};
    const bool nearGap = left > 0.001f || top > 0.001f;
    const bool farGap = right < -0.001f || bottom < -0.001f;
    if (nearGap) {
      // Together with the subtraction of m further down, this takes back (1 - damping_) of the
      // movement. At a damping of 0.45, a drag of 10 past the edge moves the view by 4.5.
      if (active > 0) {
        c[0] = (2 - damping_) * m[0];
        c[1] = (2 - damping_) * m[1];
      } else {
        c[0] = -damping_ * left;
        c[1] = -damping_ * top;
      }
    }
    if (farGap) {
      if (active > 0) {
        c[0] = (2 - damping_) * m[0];
        c[1] = (2 - damping_) * m[1];
      } else if (!nearGap) {
        c[0] = -damping_ * right;
        c[1] = -damping_ * bottom;
      } else {
        // Gaps on both sides have opposite signs, so their sum vanishes once the content is
        // balanced between them.
        c[0] = -0.5f * damping_ * (left + right);
        c[1] = -0.5f * damping_ * (top + bottom);
      }
    }
    if (nearGap || farGap) {
      c[0] -= m[0];
      c[1] -= m[1];
      // An axis without a gap is left alone even if the other one needs correcting.
      if (left == 0 && right == 0) c[0] = 0;
      if (top == 0 && bottom == 0) c[1] = 0;
      tx_ += c[0];
      ty_ += c[1];
      if (c[0] * c[0] + c[1] * c[1] > 0.01f) changed_ = 1;
      // A drag held back at an edge counts as a press, so the other slot does not go on coasting
      // meanwhile.
      if (moving > 0) ++pressed;
    }
  }

  for (int s = 0; s < 2; ++s) {
    TouchSlot& slot = slots_[s];
    if (slot.phase == Phase_Up) {
      // A release is seen by exactly one step. From the next one on, the slot counts as free and
      // may coast.
      slot.phase = Phase_Free;
      slot.settled = 0;
    }
    previousPosition_[s][0] = slot.position[0];
    previousPosition_[s][1] = slot.position[1];
    if (pressed > 0) slot.settled = 1;  // no slot coasts after a press
  }
}

// Tells whether the view is the fitted one, within 0.75 units on the limiting axis and with at
// least one translation near zero. corners may be null and is filled just when the answer is true;
// evaluateRegion relies on its array staying as it was otherwise.
bool ZoomPanViewport::isAtFit(UIPoint* corners) const {
  const UISize onScreen = scaledContentSize();
  // Compares the aspect ratios to find the limiting axis. Content 1920x1080 in a square viewport
  // gives 1.78 without fill mode, so the width has to match.
  const float r = fillMode_ ? (viewportWidth_ / viewportHeight_) * (contentHeight_ / contentWidth_)
                            : (viewportHeight_ / viewportWidth_) * (contentWidth_ / contentHeight_);
  const bool fits = (std::fabs(onScreen.width - viewportWidth_) < 0.75f && r >= 1) ||
                    (std::fabs(onScreen.height - viewportHeight_) < 0.75f && r <= 1);
  const bool placed = std::fabs(tx_) < 0.001f || std::fabs(ty_) < 0.001f;
  if (!fits || !placed) return false;
  if (corners) {
    UIPoint offset;
    fitZoom(&offset);
    // Taken from the ideal offset instead of the translation, so small leftovers of the springs do
    // not show.
    corners[0] = offset;
    corners[1] = {offset.x + onScreen.width, offset.y};
    corners[2] = {offset.x, offset.y + onScreen.height};
    corners[3] = {offset.x + onScreen.width, offset.y + onScreen.height};
  }
  return true;
}

// A released touch does not count, even while its slot still coasts.
bool ZoomPanViewport::hasActiveTouch() const {
  for (const TouchSlot& slot : slots_) {
    if (slot.phase == Phase_Down || slot.phase == Phase_Moving) return true;
  }
  return false;
}

// Writes the corners in the order top left, top right, bottom left, bottom right, as seen before
// rotation. evaluateRegion depends on that order when it reads entries 0 and 3. Too small an array
// is left untouched and gives 0.
int32_t ZoomPanViewport::contentCorners(UIPoint* out, int32_t n) const {
  if (n < 4) return 0;
  const UISize onScreen = scaledContentSize();
  const float corners[4][2] = {
      {0, 0}, {onScreen.width, 0}, {0, onScreen.height}, {onScreen.width, onScreen.height}};
  for (int i = 0; i < 4; ++i) {
    float mapped[2];
    rotate(corners[i], mapped);
    out[i] = {mapped[0] + tx_, mapped[1] + ty_};
  }
  return 4;
}

// Sizes and translation as fractions of the viewport: content 2000 wide on screen in a viewport of
// 1000 gives 2, and a tx_ of 100 gives 0.1. The rotation is not part of it.
ZoomPanViewport::NormalizedTransform ZoomPanViewport::normalizedTransform() const {
  const UISize onScreen = scaledContentSize();
  return {onScreen.width / viewportWidth_, onScreen.height / viewportHeight_,
          tx_ / viewportWidth_, ty_ / viewportHeight_};
}

// The input is a point of the viewport with the content centred in it at zoom 1. With widths of
// 1000 and 600 the margin is 200, so an x of 200 is the content's left edge and lands on tx_ if
// nothing is rotated.
UIPoint ZoomPanViewport::mapPoint(const UIPoint& point) const {
  const float p[2] = {(point.x - (viewportWidth_ - contentWidth_) * 0.5f) * zoomX_,
                      (point.y - (viewportHeight_ - contentHeight_) * 0.5f) * zoomY_};
  float mapped[2];
  rotate(p, mapped);
  return {mapped[0] + tx_, mapped[1] + ty_};
}

// Negative means left or top, positive right or bottom, zero centred. The view does not jump here;
// the setting takes effect at the next fit or through the edge springs of step.
void ZoomPanViewport::setAlignment(int32_t horizontal, int32_t vertical, bool fill) {
  const uint32_t v = vertical < 0 ? Align_Top : (vertical > 0 ? Align_Bottom : Align_Centre);
  const uint32_t h = horizontal < 0 ? Align_Left : (horizontal > 0 ? Align_Right : Align_Centre);
  alignment_ = v | h;
  fillMode_ = fill;
}

void ZoomPanViewport::setPictureSize(int32_t width, int32_t height, bool resetView) {
  setContentSize({static_cast<float>(width), static_cast<float>(height)});
  if (resetView) reset();
}

// Takes fractions of the content: x = 0.25 and width = 0.5 of 1920 are 480 and 960. The full
// rectangle goes through reset, so it gets the fit with its alignment instead of a zoom to its
// width.
bool ZoomPanViewport::zoomToRect(float x, float y, float width, float height) {
  if (x == 0 && y == 0 && width == 1 && height == 1) {
    reset();
  } else {
    zoomTo({x * contentWidth_, y * contentHeight_},
           {width * contentWidth_, height * contentHeight_});
  }
  return true;
}

// A mere move of the frame leaves the view as it is, since setViewportSize returns early for the
// same size. handleEvent needs the stored rectangle to make touches relative to the frame.
void ZoomPanViewport::setFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
  setViewportSize({static_cast<float>(width), static_cast<float>(height)}, true, true);
  frameRect_ = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
                static_cast<float>(y + height)};
}

bool ZoomPanViewport::handleEvent(UIInputEvent* event) {
  uint32_t phase;
  switch (event->type) {
    case UET_PointerDown:
      phase = Phase_Down;
      break;
    case UET_PointerUp:
      phase = Phase_Up;
      break;
    case UET_PointerDrag:
      phase = Phase_Moving;
      break;
    case UET_PointerCancel:
      phase = Phase_Cancelled;
      break;
    case UET_Wheel:
      // A wheel step of 1 multiplies the zoom by 1.3, a step of -1 by 0.7. Other sources are
      // reported as not handled.
      if (event->wheel.source == 0) {
        // Not made relative to the frame: the wheel's position is used as it stands.
        zoomAt({static_cast<float>(event->wheel.x), static_cast<float>(event->wheel.y)},
               1 + 0.3f * event->wheel.verticalDelta);
        event->handled = 1;
        return true;
      }
      event->handled = 0;
      return false;
    default:
      event->handled = 0;
      return false;
  }
  int count = event->pointer.touchCount;
  // The reported count may exceed the array, so the loop is bounded by its size.
  if (count > UIInputEvent::MAX_TOUCHES) count = UIInputEvent::MAX_TOUCHES;
  for (int i = 0; i < count; ++i) {
    const UITouchPoint& touch = event->pointer.touches[i];
    touchInput(touch.id, {touch.x - frameRect_.left, touch.y - frameRect_.top}, phase);
  }
  event->handled = 1;
  return true;
}

// Time is scaled by a tenth before it reaches step, whose constants are tuned to that. The
// rectangle is derived afterwards, so it shows the view of this same frame.
void ZoomPanViewport::advance(float seconds, const float* frameRegion) {
  step(seconds * 0.1f);
  evaluateRegion(frameRegion);
}

// If the content does not exceed the viewport on both axes, it is drawn as it lies, at scale 1. If
// it does, the result is the smallest rectangle of the content's shape that covers the viewport,
// with the centre and scale of the part of the content it shows.
void ZoomPanViewport::evaluateRegion(const float* frameRegion) {
  UIPoint corners[4];
  contentCorners(corners, 4);
  float x0 = corners[0].x;
  float y0 = corners[0].y;
  float w = corners[3].x - x0;
  float h = corners[3].y - y0;
  UIPoint region{0.5f, 0.5f};
  float scale = 1;
  UIRect rect;
  if (w <= viewportWidth_ || h <= viewportHeight_) {
    regionActive_ = 0;
    // Beyond the answer, this replaces the corners with the exact fitted ones if the view is at
    // the fit.
    const bool fit = isAtFit(corners);
    if (!fit && (w > viewportWidth_ || h > viewportHeight_)) regionActive_ = 1;
    rect = {corners[0].x, corners[0].y, corners[3].x, corners[3].y};
  } else {
    const float aspect = contentWidth_ / contentHeight_;
    UISize fillSize;
    if (viewportWidth_ / viewportHeight_ <= aspect) {
      fillSize = {viewportHeight_ * aspect, viewportHeight_};
      scale = viewportHeight_ / h;
    } else {
      fillSize = {viewportWidth_, viewportWidth_ / aspect};
      scale = viewportWidth_ / w;
    }
    rect.left = (viewportWidth_ - fillSize.width) * 0.5f;
    rect.top = (viewportHeight_ - fillSize.height) * 0.5f;
    rect.right = rect.left + fillSize.width;
    rect.bottom = rect.top + fillSize.height;
    // The covering rectangle must not reach beyond the content, so it is pushed inwards and x0
    // changes by the same amount in the opposite direction. In a viewport 1000x1000 with content
    // 3000x1500 at x0 = -200, the rectangle -500 to 1500 becomes -200 to 1800 and x0 becomes -500.
    float d = x0 - rect.left;
    if (d > 0) {
      rect.left += d;
      rect.right += d;
      x0 -= d;
    }
    d = y0 - rect.top;
    if (d > 0) {
      rect.top += d;
      rect.bottom += d;
      y0 -= d;
    }
    d = rect.right - corners[3].x;
    if (d > 0) {
      rect.left -= d;
      rect.right -= d;
      x0 += d;
    }
    d = rect.bottom - corners[3].y;
    if (d > 0) {
      rect.top -= d;
      rect.bottom -= d;
      y0 += d;
    }
    // The centre of the rectangle as a fraction of the content. In that example x is 1/6 +
    // 500/3000, about 0.333, the middle of the first 2000 of 3000 units.
    region = {clampUnit((viewportWidth_ / w) * 0.5f - x0 / w),
              clampUnit((viewportHeight_ / h) * 0.5f - y0 / h)};
    regionActive_ = 1;
  }

  UIRect display = rect;
  if (frameRegion && frameRegion[2] > 0 && regionActive_) {
    const UISize scaled = scaledContentSize();
    // frameRegion describes the part the frame holds, by centre and scale. The rectangle moves by
    // the difference of the centres: 0.5 against 0.4 at a scaled width of 3000 is 300. It grows by
    // half the difference in scale on each side.
    const float o[2] = {(frameRegion[0] - region.x) * scaled.width,
                        (frameRegion[1] - region.y) * scaled.height};
    if (frameRegion[2] - scale != 0 && frameRegion[3] - scale != 0) {
      const float e[2] = {(frameRegion[2] - scale) * scaled.width * 0.5f,
                          (frameRegion[3] - scale) * scaled.height * 0.5f};
      display = {rect.left + o[0] - e[0], rect.top + o[1] - e[1], rect.right + o[0] + e[0],
                 rect.bottom + o[1] + e[1]};
    }
  }
  // If the callback accepts the region, the frame holds just that part and is drawn into the
  // adjusted rectangle. Otherwise the frame is taken as the whole content and drawn at its full
  // size on screen.
  if (regionCallback_) {
    const float values[4] = {region.x, region.y, scale, 0};
    if (regionCallback_(regionContext_, values, 0)) {
      drawRect_ = display;
      return;
    }
  }
  if (scale == 1) {
    drawRect_ = rect;
  } else {
    contentCorners(corners, 4);
    drawRect_ = {corners[0].x, corners[0].y, corners[3].x, corners[3].y};
  }
}
