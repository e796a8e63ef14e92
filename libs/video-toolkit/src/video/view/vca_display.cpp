/*
 * Draws the objects of a video's analysis frame over each view instance and reports taps on them.
 * draw outlines an object where its box is visible and otherwise puts an arrow at that instance's
 * edge. observeEvent pairs a press with its release and, for a tap, maps the point back into
 * source coordinates, where tagAt looks for a hit. Both paths go through copyPoints, which fills
 * the shared buffer points_, so its contents last only until the next object is copied.
 */
#include "video/view/vca_display.h"

#include <algorithm>
#include <cmath>

#include "ui/core/event/ui_event.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "video/vca/vca_shape_list.h"
#include "video/video_manager/video.h"
#include "video/view/layer_draw_context.h"
#include "video/view/vca_arrow.h"
#include "video/view/vca_colours.h"
#include "video/view/view_instance.h"
#include "video/view/view_instance_list.h"

namespace video {

namespace {

// Even-odd rule, edges from the last point to the first and then consecutive.
bool insidePolygon(const UIPoint* points, uint32_t count, const UIPoint& p) {
  bool inside = false;
  for (uint32_t i = 0, j = count - 1; i < count; j = i++) {
    const UIPoint& a = points[i];
    const UIPoint& b = points[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

// Gives 0 when there is no camera or its details can't be had; tagAt then returns 0 for hits on
// objects with no value of their own.
uint8_t deviceTypeOf(IVideo* video) {
  Device* camera = video->getSource().camera;
  DeviceDetails details;
  if (!camera || !camera->getGatheredDetails(details)) return 0;
  return static_cast<uint8_t>(details.deviceType);
}

}  // namespace

// Ids beyond MAX_SELECTION are dropped. A count of 0 clears the selection, which makes draw colour
// the objects as if all were selected.
void VCADisplay::setSelection(const uint32_t* ids, uint32_t count) {
  selectionCount_ = std::min(count, MAX_SELECTION);
  std::copy(ids, ids + selectionCount_, selection_);
}

bool VCADisplay::isSelected(uint32_t id) const {
  return std::find(selection_, selection_ + selectionCount_, id) != selection_ + selectionCount_;
}

// Copies an object's outline into points_ and returns its length, cut to MAX_OBJECT_POINTS.
// firstCoordinate counts single floats, not points: a value of 4 starts at the third point's x. A
// result of 0 means there is nothing to use.
uint32_t VCADisplay::copyPoints(const VcaShapeList& frame, uint32_t object) {
  const VcaObject& o = frame.objects[object];
  // The sums are done in 64 bits so that a huge firstCoordinate can't wrap round and pass the
  // range check.
  const uint64_t n = std::min<uint64_t>(o.pointCount, MAX_OBJECT_POINTS);
  const uint64_t coordinates = 2ull * std::min(frame.pointCount, VcaShapeList::MAX_POINTS);
  // Indices come from the camera: an object reaching past the coordinates is not drawn.
  if (static_cast<uint64_t>(o.firstCoordinate) + 2 * n > coordinates) return 0;
  const float* values = &frame.points[0].x;
  for (uint64_t i = 0; i < n; ++i) {
    points_[i] = {values[o.firstCoordinate + 2 * i], values[o.firstCoordinate + 2 * i + 1]};
  }
  return static_cast<uint32_t>(n);
}

int32_t VCADisplay::draw(gfx::ICanvas*, const LayerDrawContext& context) {
  if (!enabled_ || !video_ || !context.instanceList) return 0;
  const VcaShapeList* frame = video_->takeVcaFrame();
  if (!frame) return 0;
  const uint32_t objects = std::min(frame->objectCount, VcaShapeList::MAX_OBJECTS);
  for (uint32_t i = 0; i < objects; ++i) {
    const VcaObject& o = frame->objects[i];
    const uint32_t n = copyPoints(*frame, i);
    if (n == 0) continue;
    const bool selected = isSelected(o.id);
    const uint32_t colour = vcaObjectColour(selected, selectionCount_ != 0, o.value24);
    for (ViewInstance* instance : *context.instanceList) {
      UIPoint box[2] = {{o.x0, o.y0}, {o.x1, o.y1}};
      // The box decides visibility, and both corners have to convert. It is overwritten in place,
      // which is why it is built anew for each instance.
      if (instance->sourceToView(box, 2, box) == 2) {
        const float minX = std::min(box[0].x, box[1].x);
        const float maxX = std::max(box[0].x, box[1].x);
        const float minY = std::min(box[0].y, box[1].y);
        const float maxY = std::max(box[0].y, box[1].y);
        // Overlap with the view's 0 to 1 square is enough, even if both corners lie outside it.
        if (minX <= 1 && maxX >= 0 && minY <= 1 && maxY >= 0) {
          // The outline is passed in source coordinates, as points_ holds them.
          instance->addShape(context.style,
                             {ViewShape::Type_Polygon, n, points_, colour, 0, 0, LINE_WIDTH});
          continue;
        }
      }
      // Not shown here: an arrow at the instance's edge, pointing towards the object.
      UIPoint probes[3] = {{0.5f, 0.5f}, {0.7f, 0.5f}, {0.5f, 0.7f}};
      instance->viewToSource(probes, 3, probes);
      const UIPoint c = probes[0];
      const auto squared = [](UIPoint a, UIPoint b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
      };
      // The probes show how far 0.2 of the view reaches in the source, to the right and downwards.
      // The shorter distance is used, to keep the target close to the view's centre.
      const float r2 = std::min(squared(probes[1], c), squared(probes[2], c));
      const UIPoint m{(o.x0 + o.x1) * 0.5f - c.x, (o.y0 + o.y1) * 0.5f - c.y};
      const float m2 = m.x * m.x + m.y * m.y;
      // An object centred exactly on the view's centre has no direction to point in, and the
      // division below would fail.
      if (!(m2 > 0)) continue;
      // Shortens the way to the object to the probed distance, because the object itself may not
      // convert to view coordinates. With r2 = 0.01 and m = (0.3, 0.4), m2 is 0.25, reach is 0.2
      // and the target lies (0.06, 0.08) from c.
      const float reach = std::sqrt(r2 / m2);
      UIPoint target{c.x + m.x * reach, c.y + m.y * reach};
      if (instance->sourceToView(&target, 1, &target) != 1) continue;
      const UIRect& r = *instance->rect();
      UIPoint arrow[VCA_ARROW_POINTS];
      vcaArrowPoints(target, instance->zoomFactor(), (r.right - r.left) / (r.bottom - r.top),
                     arrow);
      // The arrow was laid out in view coordinates, while addShape gets source coordinates here as
      // it does for outlines.
      instance->viewToSource(arrow, VCA_ARROW_POINTS, arrow);
      instance->addShape(context.style,
                         {ViewShape::Type_Polygon, VCA_ARROW_POINTS, arrow, VCA_ARROW_LINE,
                          selected ? VCA_ARROW_FILL_SELECTED : VCA_ARROW_FILL, 0, LINE_WIDTH});
    }
  }
  return 0;
}

// Returns the tag of the object under q, or 0 without a hit. An object's own value24 is used if
// nonzero, else deviceType.
uint8_t VCADisplay::tagAt(const VcaShapeList& frame, const UIPoint& q, uint8_t deviceType) {
  uint8_t result = 0;
  const uint32_t objects = std::min(frame.objectCount, VcaShapeList::MAX_OBJECTS);
  for (uint32_t i = 0; i < objects; ++i) {
    const VcaObject& o = frame.objects[i];
    // The cheap box test spares copying and testing outlines that can't contain the point.
    if (q.x < o.x0 || q.x > o.x1 || q.y < o.y0 || q.y > o.y1) continue;
    const uint32_t n = copyPoints(frame, i);
    if (n == 0 || !insidePolygon(points_, n, q)) continue;
    result = o.value24 != 0 ? o.value24 : deviceType;
    // Later hits replace earlier ones until one has a value of its own that differs from
    // deviceType. With deviceType 2 and hits of value 0, 2 and 5, the result goes 2, 2, 5 and the
    // search stops.
    if (o.value24 != 0 && o.value24 != deviceType) break;
  }
  return result;
}

// The press only stores its position; the release does the work, and counts as a tap if the
// pointer ended within TAP_DISTANCE_SQUARED of it.
void VCADisplay::observeEvent(UIInputEvent* event, ViewInstanceList* instances) {
  if (!enabled_ || !video_) return;
  int16_t position[1][2];
  if (getTouchPositions(*event, position, 1) == 0) return;
  const UIPoint p{static_cast<float>(position[0][0]), static_cast<float>(position[0][1])};
  if (event->type == UET_PointerDown) {
    pressPoint_ = p;
    return;
  }
  if (event->type != UET_PointerUp || !instances) return;
  const float dx = p.x - pressPoint_.x;
  const float dy = p.y - pressPoint_.y;
  if (!(dx * dx + dy * dy < TAP_DISTANCE_SQUARED)) return;
  const uint8_t deviceType = deviceTypeOf(video_);
  const VcaShapeList* frame = video_->takeVcaFrame();
  if (!frame) return;
  uint8_t result = 0;
  for (ViewInstance* instance : *instances) {
    UIPoint q;
    // Two conversions lead from the pointer position to the source: first to the instance's
    // normalized coordinates, then through its view mapping.
    instance->viewToNormalized(&p, 1, &q);
    instance->viewToSource(&q, 1, &q);
    // Positions that fall outside the picture can't hit an object in this instance.
    if (q.x >= 0 && q.x <= 1 && q.y >= 0 && q.y <= 1) {
      const uint8_t found = tagAt(*frame, q, deviceType);
      // Where instances overlap, the last one with a hit decides.
      if (found != 0) result = found;
    }
  }
  // One report for the tap, once every instance was tested: the callback may lay the view out
  // anew, which takes the instances and the frame away.
  if (result != 0 && tapCallback) tapCallback(result);
}

}  // namespace video
