/*
 * Steers a virtual camera inside a fisheye picture, so that part of the picture looks like the
 * output of a pan, tilt and zoom camera. The camera is held as a forward vector whose direction is
 * the aim and whose length sets the zoom, a longer one giving a narrower view. Drags, wheel steps,
 * joystick moves and absolute angles each propose a new vector, build a trial camera from it and
 * pass that through constrainForward. An accepted result is committed by applyForward, which
 * rebuilds the camera and requests a subview. update submits the job to the compositor, and draw
 * paints the composited result.
 */
#include "video/view/dewarp_view_instance_ptz.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/core/event/ui_input_event.h"
#include "video/view/dewarp_lens_state.h"
#include "video/view/dewarp_video_view_state_compositing.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/video_draw_record.h"
#include "video/view/view_instance_description.h"

namespace video {

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float HALF_PI = PI / 2;
// Smallest tilt that is still accepted. At zero tilt the camera looks along the polar axis, where
// pan has no meaning.
constexpr float MIN_TILT = 1.1920929e-07f;
constexpr float IDLE_DEFLECTION = 1e-6f;
constexpr float TOUCH_ZOOM_DIVISOR = 7.8539815f;  // 2.5 pi
constexpr float WHEEL_FACTOR = 1.1f;
constexpr float REDIRECTED_PINCH_FACTOR = 1.02f;

dewarp::Angles anglesAt(const UIPoint& p, const dewarp::VirtualCamera& camera,
                        const dewarp::LensCalibration* rotation) {
  const float point[2] = {p.x, p.y};
  dewarp::Angles a;
  dewarp::screenToAngles(point, camera, rotation, &a);
  return a;
}

void cartesian(const dewarp::Angles& a, float out[3]) { dewarp::sphericalToCartesian(a, out); }

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void rescale(float v[3], float length) {
  const float l = length3(v);
  // A zero or NaN length leaves the vector as it is instead of dividing by it.
  if (!(l > 0)) return;
  for (int i = 0; i < 3; ++i) v[i] *= length / l;
}

}  // namespace

DewarpViewInstancePTZ::DewarpViewInstancePTZ(const ViewInstanceDescription& description,
                                             DewarpVideoViewStateCompositing* compositing)
    : DewarpViewInstance(description, compositing) {
  std::memset(&job_, 0, sizeof(job_));
  job_.sourceRect[2] = -1;
  job_.sourceRect[3] = -1;
  dewarp::initDewarpParams(&job_.calibration, 1.0f);
  job_.calibration.radius = 1.0f;
  job_.mountType = DM_Ceiling;
  // Gives the camera a starting direction only; rebuildCamera works out the rest once a rectangle
  // or a lens arrives.
  job_.camera.forward[1] = 0.25f;
  job_.camera.forward[2] = 1.0f;
}

float DewarpViewInstancePTZ::aspect() const {
  const float h = rect_.bottom - rect_.top;
  return h > 0 ? (rect_.right - rect_.left) / h : 1.0f;
}

void DewarpViewInstancePTZ::rebuildCamera() {
  // Copied first because setCameraDirection writes to the same camera that the direction is read
  // from.
  const float f[3] = {job_.camera.forward[0], job_.camera.forward[1], job_.camera.forward[2]};
  dewarp::setCameraDirection(&job_.camera, f, aspect(), job_.mountType);
}

// Builds a candidate from the current aspect and mount type without touching job_, so a refused
// move leaves the view as it was.
dewarp::VirtualCamera DewarpViewInstancePTZ::trialCamera(const float f[3]) const {
  dewarp::VirtualCamera trial{};
  dewarp::setCameraDirection(&trial, f, aspect(), job_.mountType);
  return trial;
}

// The commit step shared by the moves. The camera must be rebuilt before the subview request and
// the highlight refresh, since both should see the new direction.
void DewarpViewInstancePTZ::applyForward(const float f[3]) {
  std::memcpy(job_.camera.forward, f, 3 * sizeof(float));
  rebuildCamera();
  requestSubview(false);
  refreshHighlight();
}

void DewarpViewInstancePTZ::clampFov(dewarp::VirtualCamera* camera) {
  const float fov = dewarp::cameraFov(*camera);
  if (fov < MIN_FOV) {
    dewarp::setCameraFov(MIN_FOV, camera);
  } else if (fov > MAX_FOV) {
    dewarp::setCameraFov(MAX_FOV, camera);
  }
}

// Changes the trial's tilt where a limit requires it and keeps its pan and length. accepted says
// that forward may be applied, while limited tells a drag that the view no longer follows the
// pointer, so the grab must be taken again. The two are independent: a refused move can still be
// limited.
DewarpViewInstancePTZ::Constrained DewarpViewInstancePTZ::constrainForward(
    const UIPoint& p, const dewarp::VirtualCamera& trial, bool damping,
    const ViewInstance* sourceInstance) const {
  Constrained result{false, false, {}};
  const bool pointerInside = p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
  const dewarp::Angles c = anglesAt({0.5f, 0.5f}, trial, nullptr);
  float theta = c.tilt;
  bool ruleApplied = false;
  const int32_t mount = job_.mountType;
  if (mount == DM_Ceiling || mount == DM_Floor) {
    const UIPoint edge = mount == DM_Ceiling ? UIPoint{0.5f, 0.0f} : UIPoint{0.5f, 1.0f};
    const dewarp::Angles e = anglesAt(edge, trial, &job_.calibration);
    // The view's edge stops at the horizon.
    if (e.tilt > HALF_PI) {
      // Takes the edge's overshoot off the centre's tilt. With the edge at 1.70 and the centre at
      // 1.20, the excess over 1.571 is 0.129, so the centre goes to 1.071.
      theta -= e.tilt - HALF_PI;
      ruleApplied = true;
    }
    if (damping) {
      const float current = anglesAt({0.5f, 0.5f}, job_.camera, nullptr).tilt;
      const UIPoint opposite = mount == DM_Ceiling ? UIPoint{0.5f, 1.0f} : UIPoint{0.5f, 0.0f};
      const float e2 = anglesAt(opposite, trial, nullptr).tilt;
      float r = e2 / current;
      // A current tilt of zero can make the ratio NaN, which fails this test and skips the
      // damping.
      if (r >= 0) {
        r = std::min(r, 1.0f);
        // Near the lens axis the view slows down instead of flipping over.
        if (r > 0.8f && current < 0.4f) {
          // With a current tilt of 0.3 and the opposite edge at 0.27, r is 0.9 and the tilt drops
          // by 0.1 * 0.5 * 0.03 = 0.0015. If the edge's tilt is the larger one, the difference
          // turns negative and the centre is pushed away from the axis.
          theta -= (r - 0.8f) * 0.5f * (current - e2);
          if (!sourceInstance) result.limited = true;
          ruleApplied = true;
        }
      }
    }
  } else {
    static constexpr UIPoint SIDES[6] = {{0, 0}, {0, 0.5f}, {0, 1}, {1, 0}, {1, 0.5f}, {1, 1}};
    float largest = -1;
    for (const UIPoint& side : SIDES) {
      // A wall view can pass the limit on either side, so the corners and middles of both sides
      // are tested and the worst one decides the correction.
      largest = std::max(largest, anglesAt(side, trial, &job_.calibration).tilt);
    }
    if (largest > HALF_PI) {
      theta = c.tilt - (largest - HALF_PI);
      if (pointerInside) result.limited = true;
      ruleApplied = true;
    }
  }
  // Covers a pointer dragged out of the view with no limit reached; taking the grab again stops
  // the distance from building up.
  if (!ruleApplied && !sourceInstance && !pointerInside) result.limited = true;
  if (!(theta > MIN_TILT)) return result;
  cartesian({c.pan, theta, c.length}, result.forward);
  result.accepted = true;
  return result;
}

// Takes the grab afresh from the camera as it now stands, so the next drag step starts from the
// limited view and does not jump. grabLength_ keeps its value from the press.
void DewarpViewInstancePTZ::reanchorGrab(const UIPoint& p, const ViewInstance* sourceInstance) {
  UIPoint q = p;
  if (sourceInstance &&
      sourceInstance->description().kind == ViewInstanceDescription::Kind_Panorama) {
    if (job_.mountType == DM_Ceiling) {
      if (p.y > 0.5f) q.x = 0.5f;
    } else if (job_.mountType == DM_Floor) {
      if (p.y < 0.5f) q.x = 0.5f;
    } else {
      // Being off centre on one axis centres the other, so a point off on both axes, such as (0.7,
      // 0.2), becomes (0.5, 0.5).
      if (p.x != 0.5f) q.y = 0.5f;
      if (p.y != 0.5f) q.x = 0.5f;
    }
  }
  const dewarp::Angles g =
      anglesAt(q, job_.camera, sourceInstance ? &job_.calibration : nullptr);
  cartesian(g, grabVector_);
  grabPointer_ = q;
}

bool DewarpViewInstancePTZ::handleEvent(UIInputEvent* event, const UIPoint& point,
                                        ViewInstance* sourceInstance) {
  const float w = rect_.right - rect_.left;
  const float h = rect_.bottom - rect_.top;
  if (!(w > 0) || !(h > 0)) return false;
  const UIPoint p{(point.x - rect_.left) / w, (point.y - rect_.top) / h};
  // Kept as a share of the rectangle, not in view units. Wheel events leave it alone.
  if (event->type != UET_Wheel) lastPointer_ = p;
  switch (event->type) {
    case UET_PointerDown: {
      ignoreDrag_ = 0;
      if (event->pointer.touches[0].tapCount < 2) {
        const dewarp::Angles g =
            anglesAt(p, job_.camera, sourceInstance ? &job_.calibration : nullptr);
        cartesian(g, grabVector_);
        grabLength_ = g.length;
        grabPointer_ = p;
      } else {
        // A double press turns the view to centre the point; the rest of the press does not drag.
        float f[3];
        cartesian(anglesAt(p, job_.camera, nullptr), f);
        const Constrained c = constrainForward(p, trialCamera(f), true, sourceInstance);
        if (c.accepted) applyForward(c.forward);
        // Stays set until the next press clears it.
        ignoreDrag_ = 1;
      }
      return true;
    }
    case UET_PointerDrag: {
      if (ignoreDrag_) return true;
      UIPoint q = p;
      if (sourceInstance) {
        // A redirected drag works with points mirrored through the centre, so a pointer at (0.7,
        // 0.4) is read as (0.3, 0.6) and the motion reverses. The grab vector is recomputed at
        // each step because the camera has moved since the last one.
        const dewarp::Angles g =
            anglesAt({1 - grabPointer_.x, 1 - grabPointer_.y}, job_.camera, nullptr);
        cartesian({g.pan, g.tilt, 1.0f}, grabVector_);
        q = {1 - p.x, 1 - p.y};
      }
      float v[3];
      cartesian(anglesAt(q, job_.camera, nullptr), v);
      float f[3];
      // Shifts the aim by the opposite of the pointer's movement, so the grabbed point follows the
      // pointer: if its vector's x grows from 0.2 to 0.3, forward's x drops by 0.1.
      for (int i = 0; i < 3; ++i) f[i] = job_.camera.forward[i] - (v[i] - grabVector_[i]);
      // Restores the length taken at the press, so a redirected drag does not build up a change of
      // zoom.
      if (sourceInstance) rescale(f, grabLength_);
      dewarp::VirtualCamera trial = trialCamera(f);
      clampFov(&trial);
      const Constrained c = constrainForward(p, trial, true, sourceInstance);
      if (c.accepted) applyForward(c.forward);
      if (c.limited) reanchorGrab(p, sourceInstance);
      return true;
    }
    case UET_PointerUp:
    case UET_PointerCancel:
      // Requests a subview for the final position, yet reports the event as not consumed.
      requestSubview(false);
      return false;
    case UET_Wheel:
      wheel(*event, p, sourceInstance);
      return false;
    default:
      return false;
  }
}

// Finds a factor k for the forward vector's length, then shifts the aim so that the zoom centres
// on the pointer. A result that breaks a limit is dropped and the view stays as it was.
void DewarpViewInstancePTZ::wheel(const UIInputEvent& event, const UIPoint& p,
                                  const ViewInstance* sourceInstance) {
  const float deltaY = event.wheel.verticalDelta;
  const float deltaX = event.wheel.horizontalDelta;
  float k;
  if (event.wheel.source == 1 && !sourceInstance) {
    const float l = length3(job_.camera.forward);
    const float fw = (rect_.right - rect_.left) * l / TOUCH_ZOOM_DIVISOR;
    const float fh = (rect_.bottom - rect_.top) * l / TOUCH_ZOOM_DIVISOR;
    // With forward length 1 in a view about 785 units square, fw and fh are 100. Deltas of 10 then
    // give k = 2 / (1.1 + 1.1), about 0.909, which shortens forward and widens the view.
    k = 2 / ((fh + deltaY) / fh + (fw + deltaX) / fw);
  } else if (event.wheel.source == 1) {
    k = deltaY > 0 ? REDIRECTED_PINCH_FACTOR : 1 / REDIRECTED_PINCH_FACTOR;
  } else {
    // Just the sign of the delta counts. The two factors are reciprocal, so one step each way
    // cancels out in k.
    k = deltaY > 0 ? WHEEL_FACTOR : 1 / WHEEL_FACTOR;
  }
  if (!std::isfinite(k) || !(k > 0)) return;
  float f[3];
  if (job_.mountType == DM_Wall) {
    dewarp::Angles a = anglesAt(p, job_.camera, nullptr);
    float near[3];
    float far[3];
    cartesian(a, near);
    a.length /= k;
    cartesian(a, far);
    // Adds the point's vector times 1 - 1/k, which is 0.091 of it for k = 1.1. This lengthens
    // forward and pulls it towards the pointer.
    for (int i = 0; i < 3; ++i) f[i] = job_.camera.forward[i] + near[i] - far[i];
  } else {
    dewarp::VirtualCamera zoomed = job_.camera;
    for (int i = 0; i < 3; ++i) zoomed.forward[i] *= k;
    const dewarp::Angles a = anglesAt({0.5f, 0.5f}, zoomed, nullptr);
    const dewarp::Angles b = anglesAt(p, zoomed, nullptr);
    const dewarp::Angles c = anglesAt(p, job_.camera, nullptr);
    // Corrects the centre by how far the pointer's angles shift during the zoom. If its pan goes
    // from 0.50 to 0.48 and the centre is at 0.30, the new centre is 0.32.
    cartesian({c.pan - b.pan + a.pan, c.tilt - b.tilt + a.tilt, a.length}, f);
  }
  const dewarp::VirtualCamera trial = trialCamera(f);
  // The scene point under the pointer must stay in view, and the zoom within its limits.
  const float point[2] = {p.x, p.y};
  float fish[2];
  dewarp::viewToFisheye(point, job_.camera, job_.calibration, &job_.lens, fish);
  float back[2];
  const dewarp::DewarpLensDistortionLookUp* inverse = lensState_ ? &lensState_->inverseTable : nullptr;
  // The source point found with the current camera is projected through the trial one, and landing
  // on or beyond the border cancels the step.
  if (!dewarp::fisheyeToView(fish, trial, job_.calibration, inverse, back) || !(back[0] > 0) ||
      !(back[0] < 1) || !(back[1] > 0) || !(back[1] < 1)) {
    return;
  }
  const float fov = dewarp::cameraFov(trial);
  // Unlike a drag, which clamps the field of view, a wheel step past the limit is discarded whole.
  if (fov < MIN_FOV || fov > MAX_FOV) return;
  const Constrained c = constrainForward(p, trial, true, sourceInstance);
  if (c.accepted) applyForward(c.forward);
}

bool DewarpViewInstancePTZ::movePtz(float dx, float dy, float dz, bool continuous) {
  const dewarp::Angles c = anglesAt({0.5f, 0.5f}, job_.camera, nullptr);
  // An idle joystick leaves the view alone.
  if (continuous && std::fabs(dx) + std::fabs(dy) + std::fabs(dz) <= IDLE_DEFLECTION) return false;
  const float w = std::min(rect_.right - rect_.left, 200.0f);
  const float s = std::min(w * 0.04f, 26.0f);
  if (!(s > 0)) return false;
  // For a view at least 200 wide s is 8, so a forward length of 1 gives f = 0.875 and a speed of
  // about 0.031, while 4 gives 0.5 and 0.01.
  float f = 1 - std::min(c.length, 4.0f) / s;
  if (f > 1) f = 1;
  if (f < 0) f = 1 / (s * s);
  // A wide view (short forward) moves fastest, so the picture moves at a similar apparent speed.
  const float speed = f * f * 0.04f;
  dx = std::clamp(dx, -1.0f, 1.0f);
  dy = std::clamp(dy, -1.0f, 1.0f);
  float p[3];
  if (job_.mountType == DM_Wall) {
    cartesian(c, p);
    // The step is measured on the vector, so a longer forward needs a larger one: about 0.097 at
    // length 1 and 0.173 at length 4, for s = 8. In a very small view speed can exceed 0.04, and
    // the max then keeps the root from turning into NaN.
    const float step = std::sqrt(std::max(0.04f - speed, 0.0f));
    p[0] += dx * step;
    p[1] += dy * step;
    // Sets the length explicitly, so the sideways step does not alter the zoom and dz alone does.
    rescale(p, dz * 0.04f + c.length);
  } else {
    // A floor mount reverses both pan and tilt, matching the signs in getPtzAngles and
    // setPtzAngles.
    const float signedSpeed = job_.mountType == DM_Floor ? -speed : speed;
    float pan = c.pan + dx * signedSpeed;
    while (pan < -PI) pan += 2 * PI;
    cartesian({pan, c.tilt + dy * signedSpeed, c.length + dz * 0.04f}, p);
  }
  dewarp::VirtualCamera trial = trialCamera(p);
  clampFov(&trial);
  // The centre stands in for the pointer, as a joystick has none; this also keeps the
  // outside-pointer rule from applying.
  const Constrained constrained = constrainForward({0.5f, 0.5f}, trial, true, nullptr);
  if (constrained.accepted) applyForward(constrained.forward);
  return constrained.accepted;
}

void DewarpViewInstancePTZ::endPtzGesture() {
  requestSubview(false);
  gestureActive_ = 0;
}

// Zoom runs from 0 at MIN_FOV to 1 at MAX_FOV, so a larger value means a wider view. A wall mount
// measures its angles from the z axis, the others from the spherical angles of the view's centre.
bool DewarpViewInstancePTZ::getPtzAngles(float* pan, float* tilt, float* zoom) const {
  if (job_.mountType == DM_Wall) {
    float n[3] = {job_.camera.forward[0], job_.camera.forward[1], job_.camera.forward[2]};
    rescale(n, 1.0f);
    *pan = std::atan2(n[0], n[2]);
    *tilt = HALF_PI - std::acos(std::clamp(n[1], -1.0f, 1.0f));
  } else {
    const dewarp::Angles a = anglesAt({0.5f, 0.5f}, job_.camera, nullptr);
    const float sign = job_.mountType == DM_Floor ? -1.0f : 1.0f;
    *pan = sign * a.pan;
    *tilt = sign * a.tilt;
  }
  *zoom = (dewarp::cameraFov(job_.camera) - MIN_FOV) / (MAX_FOV - MIN_FOV);
  return true;
}

bool DewarpViewInstancePTZ::setPtzAngles(float pan, float tilt, float zoom) {
  zoom = std::clamp(zoom, 0.0f, 1.0f);
  float f[3];
  if (job_.mountType == DM_Wall) {
    f[0] = std::sin(pan) * std::cos(tilt);
    f[1] = std::sin(tilt);
    f[2] = std::cos(pan) * std::cos(tilt);
  } else if (job_.mountType == DM_Floor) {
    // Keeps the view off the polar axis, where pan would be lost and constrainForward would refuse
    // the move. A tilt of -0.005 becomes -0.01, which the sign change below turns into 0.01.
    if (std::fabs(tilt) < 0.01f) tilt = -0.01f;
    cartesian({-pan, -tilt, 1.0f}, f);
  } else {
    if (std::fabs(tilt) < 0.01f) tilt = 0.01f;
    cartesian({pan, tilt, 1.0f}, f);
  }
  dewarp::VirtualCamera trial = trialCamera(f);
  // The vectors above have unit length and carry direction alone; the zoom is put in here.
  dewarp::setCameraFov(MIN_FOV + (MAX_FOV - MIN_FOV) * zoom, &trial);
  // Damping is off because it would bend an absolute position away from the requested angles. The
  // horizon limit still applies.
  const Constrained c = constrainForward({0.5f, 0.5f}, trial, false, nullptr);
  if (!c.accepted) return false;
  applyForward(c.forward);
  return true;
}

bool DewarpViewInstancePTZ::getPtzLimits(float panRange[2], float tiltRange[2],
                                         float zoomRange[2]) const {
  // An unknown mount type fails before the output arrays are written.
  if (job_.mountType != DM_Wall && job_.mountType != DM_Ceiling && job_.mountType != DM_Floor) {
    return false;
  }
  panRange[0] = -PI;
  panRange[1] = PI;
  tiltRange[0] = -HALF_PI;
  tiltRange[1] = HALF_PI;
  zoomRange[0] = 0;
  zoomRange[1] = 1;
  return true;
}

void DewarpViewInstancePTZ::setLensParameters(const DewarpLensState* lensState) {
  DewarpViewInstance::setLensParameters(lensState);
  if (!lensState) return;
  job_.calibration = lensState->calibration;
  job_.lens = lensState->forwardTable;
  job_.mountType = lensState->mountType;
  // The mount type feeds into the camera, so it has to be rebuilt before the new subview is
  // requested.
  rebuildCamera();
  requestSubview(false);
}

void DewarpViewInstancePTZ::getPtzPosition(float out[4]) const {
  out[0] = job_.camera.forward[0];
  out[1] = job_.camera.forward[1];
  out[2] = job_.camera.forward[2];
  out[3] = 0;
}

// Copies the forward vector and nothing else. The rest of the camera keeps its old values until
// rebuildCamera runs, and in[3] is ignored.
void DewarpViewInstancePTZ::setPtzPosition(const float in[4]) {
  std::memcpy(job_.camera.forward, in, 3 * sizeof(float));
}

void DewarpViewInstancePTZ::sourceBounds(UIRect* out) const {
  static constexpr UIPoint EDGE[8] = {{0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f},
                                      {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}};
  boundsOf(EDGE, 8, out);
}

bool DewarpViewInstancePTZ::addShape(VideoViewDrawStyle* style, const ViewShape& shape) {
  UIPoint bent[16];
  return ViewInstance::addShape(style, bendShape(shape, bent));
}

void DewarpViewInstancePTZ::viewToSource(const UIPoint* in, uint64_t count, UIPoint* out) const {
  for (uint64_t i = 0; i < count; ++i) {
    const float p[2] = {in[i].x, in[i].y};
    float q[2];
    dewarp::viewToFisheye(p, job_.camera, job_.calibration, &job_.lens, q);
    out[i] = {q[0], q[1]};
  }
}

// Goes through the whole input even after a failure. A point that cannot be projected is copied
// unchanged, so out is filled completely, but the returned count does not tell which entries were
// converted.
uint64_t DewarpViewInstancePTZ::sourceToView(const UIPoint* in, uint64_t count,
                                             UIPoint* out) const {
  const dewarp::DewarpLensDistortionLookUp* inverse = lensState_ ? &lensState_->inverseTable : nullptr;
  uint64_t inFront = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const float p[2] = {in[i].x, in[i].y};
    float q[2];
    if (dewarp::fisheyeToView(p, job_.camera, job_.calibration, inverse, q)) {
      out[i] = {q[0], q[1]};
      ++inFront;
    } else {
      out[i] = in[i];
    }
  }
  return inFront;
}

int32_t DewarpViewInstancePTZ::draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) {
  drawComposited(style, record);
  return static_cast<int32_t>(gestureActive_);
}

void DewarpViewInstancePTZ::update(const VideoDrawRecord& record) {
  if (!compositing_) return;
  UIRect sourceRect;
  float bounds[4];
  prepareJob(record, &sourceRect, bounds);
  compositing_->submitVirtualPtz(record.texture, record.texture2, sourceRect, regionInTarget_,
                                 bounds, job_);
}

// The camera depends on the aspect, so it is rebuilt first and its field of view checked
// afterwards. If the new shape pushes it out of range, a clamped copy supplies the forward vector,
// and applyForward rebuilds and requests again.
void DewarpViewInstancePTZ::onRectChanged() {
  rebuildCamera();
  requestSubview(false);
  const float fov = dewarp::cameraFov(job_.camera);
  if (fov >= MIN_FOV && fov <= MAX_FOV) return;
  dewarp::VirtualCamera clamped = job_.camera;
  clampFov(&clamped);
  applyForward(clamped.forward);
}

void DewarpViewInstancePTZ::onVideoChanged() {
  // Without a request object or an assigned subview index there is nothing to renew.
  if (!subviewRequests_ || subviewIndex_ < 0) return;
  rebuildCamera();
  requestSubview(false);
}

}  // namespace video
