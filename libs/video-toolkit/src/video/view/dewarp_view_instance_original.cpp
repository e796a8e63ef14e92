/*
 * Shows the undistorted source picture fitted into the view and, in calibration mode, lets the
 * user adjust the lens circle and camera rotation over it. Drawing sets the image rectangle on
 * which the coordinate mapping and event handling depend. A pointer press picks an edit state,
 * drags change local copies of the centre, radius, scale or rotation, and the release hands them
 * to the shared state through commit. Lens parameters coming in overwrite those local copies.
 */
#include "video/view/dewarp_view_instance_original.h"

#include <cmath>
#include <cstring>

#include "foundation/graphics/dewarp/dewarp_geometry.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/rendering/i_canvas.h"
#include "ui/core/ui_color.h"
#include "video/view/dewarp_lens_state.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_draw_style.h"
#include "video/view/view_geometry.h"

namespace video {

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 2 * PI;
constexpr float GRIP_HALF_SIZE = 3.0f;
constexpr float WHEEL_TURN = 0.05f;
constexpr uint32_t RESET_BUTTON = 4;
// The touch record carries no contact size; the tolerance is that of a point contact.
constexpr float POINTER_SIZE = 0.0f;
constexpr float POINTER_TOLERANCE = 10.0f;

constexpr UIColor BLUE{0, 0, 1, 1};
constexpr UIColor BLUE_SHADE{0, 0, 1, 0.4f};
constexpr UIColor CYAN{0, 1, 1, 1};
constexpr UIColor WHITE{1, 1, 1, 1};

// Row-major, with the y axis flipped: rotate turns (x, y, z) into (x, -y, z).
const float IDENTITY_ROTATION[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};

}  // namespace

DewarpViewInstanceOriginal::DewarpViewInstanceOriginal(const ViewInstanceDescription& description,
                                                       DewarpVideoViewStateCompositing* compositing)
    : DewarpViewInstance(description, compositing) {}

void DewarpViewInstanceOriginal::setLensParameters(const DewarpLensState* lensState) {
  DewarpViewInstance::setLensParameters(lensState);
  // A null state reaches the base class but leaves the last calibration values in place here.
  if (!lensState) return;
  const dewarp::LensCalibration& c = lensState->calibration;
  // The calibration stores the centre as an offset from the picture's middle, so offset 0 becomes
  // 0.5 here; commit subtracts it again.
  centreX_ = c.offset[0] + 0.5f;
  centreY_ = c.offset[1] + 0.5f;
  radius_ = c.radius;
  aspect_ = c.aspect;
  std::memcpy(rotation_, c.cameraTransform, sizeof(rotation_));
  linearScale_ = c.lensScale;
}

void DewarpViewInstanceOriginal::getPtzPosition(float out[4]) const {
  // This view has no PTZ position, so a fixed zero is reported.
  out[0] = out[1] = out[2] = out[3] = 0;
}

void DewarpViewInstanceOriginal::viewToSource(const UIPoint* in, uint64_t count,
                                              UIPoint* out) const {
  const UIRect& r = rect_;
  // Until there is an image rectangle with area, the whole view stands in for it and the mapping
  // changes nothing.
  const UIRect& i = imageRect_.width() > 0 && imageRect_.height() > 0 ? imageRect_ : rect_;
  const float ox = (i.left - r.left) / r.width();
  const float oy = (i.top - r.top) / r.height();
  const float sx = i.width() / r.width();
  const float sy = i.height() / r.height();
  // Input is a fraction of the view, output a fraction of the picture. For a view from 0 to 200
  // with the image from 50 to 150, ox is 0.25 and sx 0.5, so 0.5 maps to 0.5 and 0 maps to -0.5,
  // which lies in the border. sourceToView is the exact inverse.
  for (uint64_t k = 0; k < count; ++k) out[k] = {(in[k].x - ox) / sx, (in[k].y - oy) / sy};
}

uint64_t DewarpViewInstanceOriginal::sourceToView(const UIPoint* in, uint64_t count,
                                                  UIPoint* out) const {
  const UIRect& r = rect_;
  const UIRect& i = imageRect_.width() > 0 && imageRect_.height() > 0 ? imageRect_ : rect_;
  const float ox = (i.left - r.left) / r.width();
  const float oy = (i.top - r.top) / r.height();
  const float sx = i.width() / r.width();
  const float sy = i.height() / r.height();
  for (uint64_t k = 0; k < count; ++k) out[k] = {in[k].x * sx + ox, in[k].y * sy + oy};
  return count;
}

void DewarpViewInstanceOriginal::sourceBounds(UIRect* out) const {
  static constexpr UIPoint EDGE[8] = {{0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f},
                                      {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}};
  // Corners that fall in the border map outside the picture; boundsOf clamps them to 0 to 1.
  boundsOf(EDGE, 8, out);
}

bool DewarpViewInstanceOriginal::addShape(VideoViewDrawStyle* style, const ViewShape& shape) {
  // Sixteen points is the most bendShape writes. The bent shape refers to this array, so it has to
  // stay alive through the base call.
  UIPoint bent[16];
  return ViewInstance::addShape(style, bendShape(shape, bent));
}

int32_t DewarpViewInstanceOriginal::draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) {
  if (record.pictureSize.width > 0 && record.pictureSize.height > 0 && rect_.width() > 0 &&
      rect_.height() > 0) {
    imageRect_ = fitAspectRect(rect_, record.pictureSize);
  } else {
    imageRect_ = rect_;
  }
  gfx::ICanvas* canvas = style ? style->canvas() : nullptr;
  if (video_ && canvas) canvas->strokeRect(imageRect_, WHITE, 1.0f);
  if (style) style->drawVideo(record, imageRect_);
  if (calibrationMode_ && canvas) drawCalibration(canvas);
  return 0;
}

void DewarpViewInstanceOriginal::rotate(const float in[3], float out[3]) const {
  for (int r = 0; r < 3; ++r) {
    out[r] = rotation_[3 * r] * in[0] + rotation_[3 * r + 1] * in[1] + rotation_[3 * r + 2] * in[2];
  }
}

void DewarpViewInstanceOriginal::drawCalibration(gfx::ICanvas* canvas) {
  const UIRect& i = imageRect_;
  const float h = i.height();
  canvas->strokeRect(i, BLUE, 0.5f);
  const UIPoint c{i.left + i.width() * centreX_, i.top + h * centreY_};
  // The radius is a fraction of the picture height in both directions, which keeps the circle
  // round at any aspect ratio.
  const float circle = h * radius_;
  const UIRect square{c.x - circle, c.y - circle, c.x + circle, c.y + circle};
  canvas->strokeEllipse(square, BLUE, 2.0f);
  if (editState_ == Edit_Move) canvas->fillEllipse(square, BLUE_SHADE, 0.0f);
  // Drawn 3.0 wide: the canvas takes no negative widths.
  if (editState_ == Edit_Resize) canvas->strokeEllipse(square, BLUE_SHADE, 3.0f);

  const float ring = h * linearScale_ * radius_;
  // The first three points are the handle's start, middle and end; the remaining steps run round
  // the rest of the ring.
  float angle = HANDLE_ANGLE - HANDLE_HALF_ANGLE;
  UIPoint previous{};
  float previousZ = 0;
  for (int k = 0; k < RING_POINTS; ++k) {
    const float v[3] = {std::sin(angle) * ring, std::cos(angle) * ring, 0};
    float m[3];
    rotate(v, m);
    const UIPoint point{c.x + m[0], c.y + m[1]};
    const float z = m[2];
    // The handle's two ends get spokes to the centre and its middle gets the square grip, so ring
    // segments start only at the fourth point.
    if (k == 0 || k == 2) {
      if (editState_ != Edit_Scale && editState_ != 4) {
        const UIPoint spoke[2] = {point, c};
        canvas->drawPolyline(spoke, 2, 1.0f, CYAN);
      }
    } else if (k == 1) {
      canvas->strokeRect({point.x - GRIP_HALF_SIZE, point.y - GRIP_HALF_SIZE,
                          point.x + GRIP_HALF_SIZE, point.y + GRIP_HALF_SIZE},
                         CYAN, 1.0f);
    } else {
      // The far side of the ring fades.
      const float alpha = ring > 0 ? ((z + previousZ) / (2 * ring) + 1) * 0.375f + 0.25f : 1.0f;
      const UIPoint segment[2] = {previous, point};
      canvas->drawPolyline(segment, 2, editState_ == Edit_Scale ? 3.0f : 1.0f, {1, 1, 0, alpha});
    }
    previous = point;
    previousZ = z;
    // After the handle's two half steps, 34 equal steps cover what is left of the full turn and
    // end on the first point again.
    angle += k < 2 ? HANDLE_HALF_ANGLE : (TWO_PI - 2 * HANDLE_HALF_ANGLE) / 34;
  }
}

// The stored rotation is row-major 3x3 while the matrix helpers use column-major 4x4, so it is
// transposed on the way in and back: rotation_[1], row 0 and column 1, goes to current[4]. The new
// turn is the left operand, so it applies after the existing rotation.
void DewarpViewInstanceOriginal::turn(const float matrix[16]) {
  float current[16] = {};
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) current[r + 4 * col] = rotation_[3 * r + col];
  }
  current[15] = 1;
  float product[16];
  gfx::mat4Multiply(product, matrix, current);
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) rotation_[3 * r + col] = product[r + 4 * col];
  }
}

bool DewarpViewInstanceOriginal::handleEvent(UIInputEvent* event, const UIPoint&, ViewInstance*) {
  int16_t position[1][2];
  const UIRect& i = imageRect_;
  // Pointer positions are divided by the image size below, so events are refused while the image
  // rectangle has no area.
  if (getTouchPositions(*event, position, 1) == 0 || !(i.width() > 0) || !(i.height() > 0)) {
    return false;
  }
  const UIPoint p{(position[0][0] - i.left) / i.width(), (position[0][1] - i.top) / i.height()};
  if (!calibrationMode_) {
    lastPointer_ = p;
    return false;
  }
  const float a = i.width() / i.height();
  // Horizontal distance is multiplied by the aspect so that both axes count in picture heights,
  // like radius_. With an aspect of 1.5, a gap of 0.1 of the width counts as 0.15.
  const float dx = (centreX_ - p.x) * a;
  const float dy = centreY_ - p.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float phi = std::atan2(dy, dx);
  // The tolerance is fixed in screen units and converted to picture heights: 10 on an image 500
  // high is 0.02.
  const float tolerance = (POINTER_SIZE + POINTER_TOLERANCE) / i.height();
  bool handled = false;
  switch (event->type) {
    case UET_PointerDown: {
      editState_ = Edit_Idle;
      const float reach = radius_ * linearScale_;
      const float v[3] = {std::sin(HANDLE_ANGLE) * reach, std::cos(HANDLE_ANGLE) * reach, 0};
      float grip[3];
      rotate(v, grip);
      const float gx = (p.x - (centreX_ + grip[0] / a)) * a;
      const float gy = p.y - (centreY_ + grip[1]);
      // The grip is tested first because it can lie on or inside the circle, where the later tests
      // would otherwise claim the press. The circle's edge comes next, then its interior; a press
      // elsewhere stays idle and is not handled.
      if (std::sqrt(gx * gx + gy * gy) < tolerance) {
        editState_ = Edit_Scale;
      } else if (std::fabs(d - radius_) < tolerance) {
        editState_ = Edit_Resize;
      } else if (d < radius_) {
        // phi points from the pointer to the centre, whereas the grip angle points outwards, so
        // half a turn is taken off and the result brought back into range. A grip angle of -1
        // becomes -4.14 and then 2.14.
        float psi = std::atan2(grip[1], grip[0]) - PI;
        if (psi < -PI) psi += TWO_PI;
        editState_ = std::fabs(psi - phi) < HANDLE_HALF_ANGLE ? Edit_Rotate : Edit_Move;
      }
      handled = editState_ != Edit_Idle;
      break;
    }
    case UET_PointerDrag:
      if (editState_ == Edit_Move) {
        centreX_ += p.x - lastPointer_.x;
        centreY_ += p.y - lastPointer_.y;
      } else if (editState_ == Edit_Resize) {
        // Drags add the change since the previous handled event, not the total since the press, so
        // lastDistance_, lastAngle_ and lastPointer_ have to be refreshed after each one.
        radius_ += d - lastDistance_;
      } else if (editState_ == Edit_Scale) {
        linearScale_ += d - lastDistance_;
      } else if (editState_ == Edit_Rotate) {
        float m[16];
        gfx::mat4RotationY(m, lastAngle_ - phi);
        turn(m);
      }
      handled = true;
      break;
    case UET_Wheel: {
      float m[16];
      gfx::mat4RotationX(m, WHEEL_TURN * event->wheel.verticalDelta);
      turn(m);
      // With no drag going on, no release would commit the turn, so it is committed at once.
      // During a drag it waits for the pointer-up.
      if (editState_ == Edit_Idle) commit();
      handled = true;
      break;
    }
    case UET_PointerUp:
      // The reset comes before the commit so that the committed calibration contains it.
      if (event->pointer.buttons & RESET_BUTTON) {
        std::memcpy(rotation_, IDENTITY_ROTATION, sizeof(rotation_));
      }
      // The state is tested before it is cleared, because it tells whether a press started an
      // edit.
      if (editState_ != Edit_Idle) commit();
      editState_ = Edit_Idle;
      handled = true;
      break;
    default:
      return false;
  }
  if (handled) {
    lastDistance_ = d;
    lastAngle_ = phi;
    lastPointer_ = p;
  }
  return handled;
}

void DewarpViewInstanceOriginal::commit() {
  if (!state_) return;
  dewarp::LensCalibration c;
  c.radius = radius_;
  c.aspect = imageRect_.width() / imageRect_.height();
  c.offset[0] = centreX_ - 0.5f;
  c.offset[1] = centreY_ - 0.5f;
  std::memcpy(c.cameraTransform, rotation_, sizeof(c.cameraTransform));
  c.lensScale = linearScale_;
  // Only a changed radius or lens scale, or having no lens state yet, asks for a rebuild; moving
  // the centre or rotating does not. Exact float comparison works because untouched values are
  // plain copies from the calibration.
  const bool rebuild = !lensState_ || radius_ != lensState_->calibration.radius ||
                       linearScale_ != lensState_->calibration.lensScale;
  state_->applyCalibration(c, rebuild);
}

}  // namespace video
