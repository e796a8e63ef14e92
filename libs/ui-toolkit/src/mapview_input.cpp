// The map view's pointer, wheel and key input, and its run-time events.
#include <cmath>

#include "foundation/map/tile_data_provider.h"
#include "foundation/platform/counter.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/image_view.h"
#include "ui/map/i_ui_map_view_layer.h"
#include "ui/mapview_rhi.h"

namespace {

// Turns touches, wheel and keys into pans, flings and zooms of the map. A press resets the gesture
// state and offers a single touch to the layers; the layer that accepts is captured and receives
// the drags and the release in place of the map. Otherwise onPointerDrag pans or pinches, and
// onPointerUp decides between tap, fling and continued zoom. Pans and pinches are computed from
// savedRect_ and the press points, not from the previous step, so whatever starts or restarts a
// gesture must set these together.
constexpr float DRAG_THRESHOLD = 100.0f;
// Like the other drag, pinch and fling limits, this is compared with squared lengths, which saves
// a square root: 2500 stands for 50 units, against 10 for DRAG_THRESHOLD.
constexpr float DRAG_AFTER_PINCH_THRESHOLD = 2500.0f;
constexpr float PINCH_START = 144.0f;
constexpr float PINCH_REANCHOR = 3600.0f;
constexpr float FLING_SPEED = 36.0f;
constexpr float TWO_FINGER_TAP_ZOOM = 0.5f;
constexpr float DOUBLE_TAP_ZOOM = 2.0f;
constexpr float WHEEL_FACTOR = 0.35f;
constexpr float AUTO_SCROLL_LIMIT = 5.0f;
constexpr float PINCH_CONTINUATION_SECONDS = 0.35f;
constexpr uint32_t PHASE_MOVED = 2;

float squared(const UIPoint& p) { return p.x * p.x + p.y * p.y; }
UIPoint minus(const UIPoint& a, const UIPoint& b) { return {a.x - b.x, a.y - b.y}; }
UIPoint pointOf(const UITouchPoint& t) { return {static_cast<float>(t.x), static_cast<float>(t.y)}; }

float limited(float v) {
  if (v > AUTO_SCROLL_LIMIT) return AUTO_SCROLL_LIMIT;
  if (v < -AUTO_SCROLL_LIMIT) return -AUTO_SCROLL_LIMIT;
  return v;
}

}  // namespace

UIPoint UIMapView::localPoint(const UITouchPoint& touch) const {
  UIPoint out;
  convertFromWindow(&out, pointOf(touch));
  return out;
}

// Exactly zero on both axes switches scrolling off. Any other velocity is reversed and each axis
// is clamped on its own: 8, -3 is stored as -5, 3.
void UIMapView::setAutoScrollVelocity(const UIPoint* v) {
  if (v->x == 0.0f && v->y == 0.0f) {
    autoScroll_ = false;
    autoScrollVelocity_ = {0.0f, 0.0f};
    return;
  }
  autoScroll_ = true;
  autoScrollVelocity_ = {limited(-v->x), limited(-v->y)};
}

// Answers whether a drag is under way, starting one once the pointer has gone far enough. From
// 100, 100 to 108, 106 the squared distance is 64 + 36 = 100, which just reaches DRAG_THRESHOLD.
bool UIMapView::beginDrag(const UIPoint& p, float threshold) {
  if (dragging_) return true;
  if (squared(minus(p, pressPoint_)) < threshold) return false;
  dragging_ = true;
  viewPointToMap(&firstMapPosition_, &p, 0);
  // The press point moves up to the pointer, so the drag starts with a zero offset and the map
  // does not jump by the threshold distance.
  pressPoint_ = lastPoint_ = p;
  savedRect_ = mapRect_.current();
  return true;
}

// Makes the current rectangle and finger positions the new zero point of the pinch. Besides the
// start, onPointerDrag uses it to recover from positions it cannot compute a zoom from.
void UIMapView::beginPinch(const UIPoint& p1, const UIPoint& p2) {
  savedRect_ = mapRect_.current();
  pressPoint_ = p1;
  secondPressPoint_ = p2;
  viewPointToMap(&firstMapPosition_, &p1, 0);
  viewPointToMap(&secondMapPosition_, &p2, 0);
  lastPinchPoint_ = p2;
  lastPoint_ = p1;
}

bool UIMapView::findPinchTouches(const UIInputEvent* form, const UITouchPoint** first,
                                 const UITouchPoint** second) const {
  *first = findTouch(*form, firstTouchId_);
  *second = findTouch(*form, secondTouchId_);
  return *first && *second;
}

void UIMapView::continuePinchZoom() {
  UIPoint a, b;
  mapPointToView(&a, &firstMapPosition_);
  mapPointToView(&b, &secondMapPosition_);
  const UIPoint anchor{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
  // When the fingers had spread but were closing at the end, the last change decides the
  // direction: scale 1.4 with velocity -0.1 becomes 0.9, so the animation zooms out.
  if (pinchScale_ > 1.0f && pinchScaleVelocity_ < 0.0f) pinchScale_ = pinchScaleVelocity_ + 1.0f;
  const AnimationParams params{UIEasing::cubicOut, PINCH_CONTINUATION_SECONDS};
  zoomAtPoint(&anchor, pinchScale_, true, &params);
}

bool UIMapView::onPointerDown(const UIInputEvent* form) {
  // pointerHandled_ is cleared here as well; while it is set, the drags and the release of a press
  // are ignored.
  pinching_ = twoFingerTapPending_ = pointerHandled_ = pinchZooming_ = flinging_ = panningAfterPinch_ = false;
  // A press starts from rest: a release without a step of its own neither flings nor zooms.
  dragVelocity_ = pinchVelocity_ = {0.0f, 0.0f};
  UIAnimation::manager()->stopAnimationsOf(this);
  const UISize& size = *getSize();
  int inside = 0;
  for (int16_t i = 0; i < form->pointer.touchCount && i < UIInputEvent::MAX_TOUCHES; ++i) {
    const UITouchPoint& touch = form->pointer.touches[i];
    const UIPoint p = localPoint(touch);
    // Touches outside the view are skipped, and the first two inside become the gesture's fingers.
    // Further ones are counted but not used.
    if (p.x < 0.0f || p.y < 0.0f || p.x > size.width || p.y > size.height) continue;
    if (inside == 0) {
      pressPoint_ = p;
      firstTouchId_ = touch.id;
    } else if (inside == 1) {
      secondPressPoint_ = p;
      secondTouchId_ = touch.id;
      pinching_ = true;
    }
    ++inside;
  }
  if (!interactionEnabled_) {
    moved_ = false;
    return false;
  }
  // Two fingers belong to the map: this returns before any layer is asked. Until they move far
  // enough to pinch, they count as a pending tap.
  if (pinching_) {
    becomeFirstResponder();
    twoFingerTapPending_ = true;
    lastPoint_ = pressPoint_;
    lastSecondPoint_ = secondPressPoint_;
    return true;
  }
  if (inside == 0) {
    moved_ = false;
    return false;
  }
  UIInputEvent local = *form;
  convertEventToLocal(*form, &local);
  for (IUIMapViewLayer* layer : layers_) {
    // Layers are asked in list order and the first to accept ends the search, so the ones after it
    // do not see the press.
    if (layer->onPointerDown(&local)) {
      capturedLayer_ = layer;
      break;
    }
  }
  becomeFirstResponder();
  const UITouchPoint& first = form->pointer.touches[0];
  kinetic_.beginTracking(first.time);
  // moved_ still describes the previous press here, so a second tap counts only if no drag came
  // after the first. That is why it is reset after this test and not before.
  if (first.tapCount >= 2 && !capturedLayer_ && !moved_) doubleTapPending_ = true;
  moved_ = false;
  return true;
}

void UIMapView::onPointerDrag(const UIInputEvent* form) {
  if (pointerHandled_) return;
  const UITouchPoint& first = form->pointer.touches[0];
  const UIPoint p = localPoint(first);
  if (capturedLayer_) {
    UIInputEvent local = *form;
    convertEventToLocal(*form, &local);
    capturedLayer_->onPointerDrag(&local);
    return;
  }
  moved_ = true;
  if (!pinching_ && !panningAfterPinch_) {
    if (!beginDrag(p, DRAG_THRESHOLD)) return;
    const uint32_t dt = static_cast<uint32_t>(sys::counterToMs(first.time - first.previousTime));
    // Previous minus current, so the sign is opposite to the finger's: 4 units to the right give
    // -4. The step that starts a drag yields zero, since beginDrag has just set lastPoint_ to p.
    dragVelocity_ = minus(lastPoint_, p);
    kinetic_.addSample(dragVelocity_, dt, first.time);
    lastPoint_ = p;
    // The whole way since the press is applied to savedRect_, so errors of single steps do not add
    // up.
    const UIPoint offset = minus(p, pressPoint_);
    UIMapViewRectF64 candidate;
    translateContentRect(&offset, &savedRect_, &candidate);
    applyCandidate(candidate);
    return;
  }
  // One finger is left after a pinch. It must travel the longer distance before it pans, so a
  // finger lifted slightly late does not shift the map.
  if (!pinching_) {
    if (!beginDrag(p, DRAG_AFTER_PINCH_THRESHOLD)) return;
    panningAfterPinch_ = false;
    kinetic_.stop();
    kinetic_.beginTracking(first.time);
    // Continues from the new press point; the old value dates from the pinch and would give the
    // next step a false velocity.
    lastPoint_ = pressPoint_;
    return;
  }
  const UITouchPoint* t1 = nullptr;
  const UITouchPoint* t2 = nullptr;
  if (!findPinchTouches(form, &t1, &t2)) return;
  const UIPoint p1 = localPoint(*t1);
  const UIPoint p2 = localPoint(*t2);
  // A step without movement is dropped before the velocities are touched, so they keep the last
  // real motion for the release.
  if (p1 == lastPoint_ && p2 == lastSecondPoint_) return;
  dragVelocity_ = minus(lastPoint_, p1);
  if (!pinchZooming_) {
    // Until the pinch starts, the last points stay at the press, so small steps add up. Fingers 8
    // and 9 units away give 64 + 81 = 145 and start it; below that the release still counts as a
    // tap.
    if (squared(minus(lastSecondPoint_, p2)) + squared(dragVelocity_) <= PINCH_START) return;
    pinchZooming_ = true;
    twoFingerTapPending_ = false;
    beginPinch(p1, p2);
  }
  lastSecondPoint_ = p2;
  const UIPoint P1 = pressPoint_;
  const UIPoint P2 = secondPressPoint_;
  const UIPoint d = minus(P2, P1);
  const float L = std::sqrt(squared(d));
  // Touches on one point give no line to project on: start again from here.
  if (L < 1.0f) {
    beginPinch(p1, p2);
    return;
  }
  const UIPoint u{-d.x / L, -d.y / L};
  const UIPoint q2 = minus(p2, P2);
  // Projects the second finger onto the line between the press points, so only movement along it
  // zooms. With presses at 0, 0 and 100, 0 and the second finger now at 150, 20, along is 1.5 and
  // Q is 150, 0; with the first finger unmoved the scale is 150 / 100 = 1.5.
  const float along = (L - (u.x * q2.x + u.y * q2.y)) / L;
  const UIPoint Q{P1.x + d.x * along, P1.y + d.y * along};
  const float reach = squared(minus(Q, p1));
  // Under 60 units between the fingers, the pinch starts afresh from here without zooming.
  if (reach < PINCH_REANCHOR) {
    beginPinch(p1, p2);
    return;
  }
  const UIMapViewRectF64 before = mapRect_.current();
  const UIPoint offset = minus(p1, P1);
  UIMapViewRectF64 moved;
  translateContentRect(&offset, &savedRect_, &moved);
  // The pan comes first: it puts the saved rectangle back at its starting scale, shifted by the
  // first finger. The anchor below is looked up in that rectangle, and the scale since the start
  // of the pinch is applied to it once.
  assignNow(moved);
  updateVisibleRect();
  const float scale = std::sqrt(reach) / L;
  UIPoint anchor;
  mapPointToView(&anchor, &firstMapPosition_);
  if (zoomAtPoint(&anchor, scale, false, nullptr)) {
    // The differences need the previous scale and pinch point, so they are taken before those are
    // overwritten.
    pinchScaleVelocity_ = scale - pinchScale_;
    pinchScale_ = scale;
    pinchVelocity_ = minus(lastPinchPoint_, Q);
    lastPoint_ = p1;
    lastPinchPoint_ = Q;
  } else {
    // A refused zoom also takes back the pan made for it, and the pinch restarts from the present
    // finger positions.
    assignNow(before);
    beginPinch(p1, p2);
  }
}

void UIMapView::onPointerUp(const UIInputEvent* form) {
  if (pointerHandled_) return;
  if (capturedLayer_) {
    UIInputEvent local = *form;
    convertEventToLocal(*form, &local);
    IUIMapViewLayer* layer = capturedLayer_;
    // The capture ends before the layer runs, so its handler already finds the map without a
    // captured layer.
    capturedLayer_ = nullptr;
    layer->onPointerUp(&local);
    return;
  }
  if (twoFingerTapPending_) {
    twoFingerTapPending_ = false;
    const UIPoint middle{(pressPoint_.x + secondPressPoint_.x) / 2.0f, (pressPoint_.y + secondPressPoint_.y) / 2.0f};
    zoomAtPoint(&middle, TWO_FINGER_TAP_ZOOM, true, nullptr);
    return;
  }
  // This is also the base for a pan by the finger that stays down, together with the press point
  // set further below.
  savedRect_ = mapRect_.current();
  const float s1 = squared(dragVelocity_);
  const float s2 = squared(pinchVelocity_);
  const UITouchPoint& first = form->pointer.touches[0];
  if (form->pointer.touchCount < 2) {
    if (first.tapCount >= 2 && !dragging_ && doubleTapPending_) {
      zoomAtPoint(&pressPoint_, DOUBLE_TAP_ZOOM, true, nullptr);
      doubleTapPending_ = false;
      return;
    }
    dragging_ = false;
    // A fling needs a last step of more than 6 units, as 6 squared is 36.
    if (!panningAfterPinch_ && s1 > FLING_SPEED) {
      kinetic_.setPosition(pressPoint_);
      kinetic_.release(first.time);
      flinging_ = true;
    } else if (panningAfterPinch_ && s1 + s2 > FLING_SPEED) {
      continuePinchZoom();
    }
    return;
  }
  const UITouchPoint* t1 = nullptr;
  const UITouchPoint* t2 = nullptr;
  if (!findPinchTouches(form, &t1, &t2)) return;
  if (t1->phase == PHASE_MOVED || t2->phase == PHASE_MOVED) {
    panningAfterPinch_ = true;
    // The finger that is still moving carries on as the start of a possible pan.
    pressPoint_ = localPoint(t1->phase == PHASE_MOVED ? *t1 : *t2);
  } else if (s1 + s2 > FLING_SPEED) {
    continuePinchZoom();
  }
  pinching_ = false;
}

// Ends the drag without the tap, zoom or fling decisions of onPointerUp.
void UIMapView::onPointerCancel(const UIInputEvent* form, uint32_t) {
  dragging_ = false;
  if (capturedLayer_) {
    UIInputEvent local = *form;
    convertEventToLocal(*form, &local);
    capturedLayer_->onPointerCancel(&local);
  }
  kinetic_.release(form->pointer.touches[0].time);
}

bool UIMapView::onPointerHover(const UIInputEvent* form) {
  if (!interactionEnabled_) return false;
  const UIPoint p = localPoint(form->pointer.touches[0]);
  const UISize& size = *getSize();
  if (p.x < 0.0f || p.y < 0.0f || p.x > size.width || p.y > size.height) return false;
  UIInputEvent local = *form;
  convertEventToLocal(*form, &local);
  for (IUIMapViewLayer* layer : layers_) {
    if (layer->onPointerHover(&local)) return true;
  }
  return false;
}

bool UIMapView::onKeyDown(const UIInputEvent* form) {
  bool handled = false;
  // The layer is called before handled is looked at, so every layer gets the key; with the
  // operands swapped, the first success would keep it from the rest.
  for (IUIMapViewLayer* layer : layers_) handled = layer->onKeyDown(form) || handled;
  return handled;
}

bool UIMapView::onEvent(const UIInputEvent* form) {
  switch (form->type) {
    case UET_Wheel: {
      if (!interactionEnabled_ || dragging_) return false;
      const UIPoint window{static_cast<float>(form->wheel.x), static_cast<float>(form->wheel.y)};
      if (!containsWindowPoint(window)) return false;
      UIPoint p;
      convertFromWindow(&p, window);
      // A delta of 1 zooms by 1.35 and one of -1 by 0.65, about the pointer and without animation.
      zoomAtPoint(&p, form->wheel.verticalDelta * WHEEL_FACTOR + 1.0f, false, nullptr);
      return true;
    }
    case UET_ScaleChanged:
      for (IUIMapViewLayer* layer : layers_) layer->onEvent(form);
      // The logo was chosen for the old window scale, so it is rebuilt by force. The attribution
      // is used only between lock and unlock.
      if (attributionLogo_ && tileDataProvider_) {
        const map::TileAttribution* attribution = tileDataProvider_->lockAttribution();
        updateAttribution(attribution, true);
        tileDataProvider_->unlockAttribution();
      }
      return true;
    case UET_WindowGoingAway:
      showConnectionErrorCover(0);
      forgetServices();
      return false;
    default:
      return false;
  }
}
