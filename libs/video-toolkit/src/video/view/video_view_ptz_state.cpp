/*
 * Turns taps on the video into camera commands, for frames that carry an orientation. A press
 * picks the instance under the pointer, which then serves to convert points to source coordinates;
 * a double tap either sends a command for the analytics object found there or turns the camera to
 * centre the point. The orientation block is refreshed on drawing, on attaching instances and on
 * each press, so that the angles are current when a move is computed.
 */
#include "video/view/video_view_ptz_state.h"

#include <cmath>
#include <cstring>

#include "ui/core/event/ui_event.h"
#include "video/decode/decoded_video_frame.h"
#include "video/vca/rtp_vca_frame_handler.h"
#include "video/vca/vca_shape_list.h"
#include "video/video_manager/video.h"
#include "video/view/ptz_angles.h"
#include "video/view/vca_display.h"
#include "video/view/view_instance.h"
#include "video/view/view_geometry.h"
#include "video/view/view_instance_list.h"

namespace video {

namespace {

// Copies the bytes instead of casting the pointer, since the block need not be aligned for float.
// The index counts floats: index 2 reads bytes 8 to 11.
float blockValue(const uint8_t* block, int index) {
  float value;
  std::memcpy(&value, block + index * sizeof(float), sizeof(float));
  return value;
}

bool containsWithEdges(const UIRect& r, const UIPoint& p) {
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

}  // namespace

void VideoViewPTZState::setEnabled(bool enabled) {
  if (enabled == (enabled_ != 0)) return;
  pressInstance_ = nullptr;
  enabled_ = enabled ? 1 : 0;
}

void VideoViewPTZState::attachInstances(ViewInstanceList*) {
  if (video_) video_->getFrameInfoBlock(currentBlock_);
  // The remembered instance may not belong to the new list.
  pressInstance_ = nullptr;
}

int32_t VideoViewPTZState::draw(gfx::ICanvas*, const LayerDrawContext&) {
  // getFrameInfoBlock answers only for frames that carry the orientation.
  if (video_) video_->getFrameInfoBlock(currentBlock_);
  return 0;
}

// Returns whether the event counts as handled, which with consumeEvents_ set can be true even if
// nothing was done. When disabled, it leaves the event as it came.
bool VideoViewPTZState::handleEvent(UIInputEvent* event, ViewInstanceList* instances) {
  if (!enabled_) return event->handled != 0;
  if (!event->handled) event->handled = consumeEvents_;
  if (!video_) return event->handled != 0;
  DecodedVideoFrame frame;
  if (!video_->getFrameInfo(&frame) || !(frame.flags & DecodedVideoFrame::Flag_Orientation)) {
    return event->handled != 0;
  }
  int16_t position[1][2];
  if (getTouchPositions(*event, position, 1) == 0) return event->handled != 0;
  const UIPoint p{static_cast<float>(position[0][0]), static_cast<float>(position[0][1])};
  const uint32_t type = event->type;
  if (type == UET_PointerDown) {
    // A press outside all instances leaves this null, and pickObject then finds nothing.
    pressInstance_ = nullptr;
    if (instances) {
      for (ViewInstance* instance : *instances) {
        if (containsWithEdges(*instance->rect(), p)) {
          pressInstance_ = instance;
          break;
        }
      }
    }
  }
  // Relies on the pointer event types being numbered consecutively from down to drag.
  if (type >= UET_PointerDown && type <= UET_PointerDrag) {
    if (event->pointer.touchCount == 1) {
      if (type == UET_PointerDown) {
        const VcaObject* object = pickObject(p);
        if (analyticsOverlay_) {
          if (object) {
            analyticsOverlay_->setSelection(&object->id, 1);
          } else {
            analyticsOverlay_->clearSelection();
          }
        }
        press(event, p, frame);
      }
    } else if (event->pointer.touchCount > 1) {
      // More than one touch sends a continuous move with all three motion values zero.
      video_->ptzMoveContinuous(0, 0, 0, true);
    }
    if (type == UET_PointerUp && analyticsOverlay_) analyticsOverlay_->clearSelection();
  }
  return event->handled != 0;
}

// Acts only on a tap count of exactly 2, so a third quick tap does not repeat the command. The
// event is then handled whatever consumeEvents_ says.
void VideoViewPTZState::press(UIInputEvent* event, const UIPoint& point,
                              const DecodedVideoFrame& frame) {
  pressPoint_ = point;
  video_->getFrameInfoBlock(currentBlock_);
  if (event->pointer.touches[0].tapCount != 2) return;
  event->handled = 1;
  if (const VcaObject* object = pickObject(pressPoint_)) {
    video_->ptzSendAuxCommand(object->id);
  } else {
    centreOn(pressPoint_, frame);
  }
}

UIPoint VideoViewPTZState::toSource(const UIPoint& point) const {
  if (!pressInstance_) return point;
  UIPoint q;
  // Two steps, view to normalized and normalized to source; the second converts q in place.
  pressInstance_->viewToNormalized(&point, 1, &q);
  pressInstance_->viewToSource(&q, 1, &q);
  return q;
}

const VcaObject* VideoViewPTZState::pickObject(const UIPoint& point) {
  const VcaShapeList* frame = video_->takeVcaFrame();
  if (!frame || !pressInstance_) return nullptr;
  const UIPoint q = toSource(point);
  return RtpVcaFrameHandler::hitTest(*frame, q.x, q.y);
}

// Treats f as a focal length in pixels and turns the point's offset from the picture centre into
// angles. With width 1920 and a block zoom of 0.5, f is 960; a point at uv.x 1 lies 960 off
// centre, so pan changes by atan2(960, 960), about 0.785 radians. A point in the centre leaves
// both angles as they are.
void VideoViewPTZState::centreOn(const UIPoint& point, const DecodedVideoFrame& frame) {
  const int32_t w = frame.width;
  const int32_t h = frame.height;
  const float aspect = pixelAspect(frame);
  float zoom = blockValue(currentBlock_, 2);
  float f = static_cast<float>(w) * zoom;
  const FrameMetadata& lens = frame.metadata.metadata;
  // The sensor values come from the camera: used only when they give a finite focal length.
  if ((lens.flags & FMD_Sensor) && lens.sensorValue1 > 0 && lens.sensorValue2 > 0) {
    const float a = lens.sensorValue1;
    const float b = lens.sensorValue2;
    zoom = lens.sensorValue3 / a;
    f = (a / b) * static_cast<float>(w) * zoom * 0.5f;
  }
  const UIPoint uv = toSource(point);
  float pan = blockValue(currentBlock_, 0) -
              std::atan2(uv.x * static_cast<float>(w) - static_cast<float>(w / 2), f);
  float tilt = blockValue(currentBlock_, 1) -
               std::atan2(uv.y * static_cast<float>(h) - static_cast<float>(h / 2), f * aspect);
  normalizePanTilt(pan, tilt);
  video_->ptzMoveToPosition(pan, tilt, zoom, 0, false, true);
}

}  // namespace video
