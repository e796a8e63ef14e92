/*
 * Draws a new line or polygon into target_ from a single finger's stroke. The press clears the
 * shape and sets the first point, drags stretch the line or add polygon vertices, and each drag
 * refreshes Flag_Invalid. The release tidies a polygon and empties a shape still marked invalid.
 * trackedTouch_ is 0 while no stroke runs; anchor_ and previousAnchor_ remember, in view
 * coordinates, where the latest vertices were set.
 */
#include "video/view/shape_sketcher.h"

#include <algorithm>
#include <cmath>

#include "ui/core/event/ui_event.h"
#include "video/view/editor_shape.h"
#include "video/view/i_video_view_state_transform.h"
#include "video/view/shape_editor.h"
#include "video/view/simple_polygon.h"

namespace video {

namespace {

UIPoint clampInto(const UIRect& r, UIPoint p) {
  if (r.isEmpty()) return p;
  return {std::clamp(p.x, r.left, r.right), std::clamp(p.y, r.top, r.bottom)};
}

// An empty rectangle sets no limit, in keeping with clampInto.
bool inside(const UIRect& r, const UIPoint& p) {
  return r.isEmpty() || (p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom);
}

// Very short vectors come back unscaled, which avoids dividing by a length near zero.
UIPoint normalizedIfLong(UIPoint v) {
  const float l2 = v.x * v.x + v.y * v.y;
  if (l2 < 0.001f) return v;
  const float l = std::sqrt(l2);
  return {v.x / l, v.y / l};
}

}  // namespace

// Clears the flag before testing, so a shape can become valid again during the stroke. A polygon
// with fewer than three points counts as invalid, since isSimplePolygon rejects it.
void ShapeSketcher::updateValidity() {
  EditorShape& shape = *target_;
  shape.flags &= ~static_cast<uint32_t>(EditorShape::Flag_Invalid);
  if (shape.kind == EditorShape::Kind_Polygon) {
    if (!isSimplePolygon(shape.points.data(), static_cast<int32_t>(shape.points.size()))) {
      shape.flags |= EditorShape::Flag_Invalid;
    }
  } else if (shape.kind == EditorShape::Kind_Line && shape.points.size() >= 2) {
    const float dx = shape.points[1].x - shape.points[0].x;
    const float dy = shape.points[1].y - shape.points[0].y;
    if (dx * dx + dy * dy < ShapeEditor::MIN_LENGTH * ShapeEditor::MIN_LENGTH) {
      shape.flags |= EditorShape::Flag_Invalid;
    }
  }
}

void ShapeSketcher::handleEvent(UIInputEvent* event, const IVideoViewStateTransform& transform) {
  if (!target_ || !event->isPointer() || event->pointer.touchCount < 1) return;
  EditorShape& shape = *target_;
  if (event->type == UET_PointerDown) {
    // A second finger pressed during a stroke must not restart it.
    if (trackedTouch_ != 0) return;
    const UITouchPoint& touch = event->pointer.touches[0];
    const UIPoint view{static_cast<float>(touch.x), static_cast<float>(touch.y)};
    UIPoint p;
    transform.viewToState(&p, view);
    p = clampInto(bounds_, p);
    trackedTouch_ = static_cast<int64_t>(touch.id);
    shape.flags = 0;
    shape.points.clear();
    // A line gets both ends at once, on the same spot, so that drags can simply overwrite
    // points[1].
    if (shape.kind == EditorShape::Kind_Line) {
      shape.points.push_back(p);
      shape.flags = EditorShape::Flag_Invalid;  // too short so far
    }
    shape.points.push_back(p);
    anchor_ = previousAnchor_ = lastPointer_ = startPointer_ = view;
    return;
  }
  if (trackedTouch_ == 0) return;
  // The stroke follows its own finger wherever it stands in the event's list; events without that
  // finger are ignored.
  const UITouchPoint* touch = findTouch(*event, static_cast<uint64_t>(trackedTouch_));
  if (!touch) return;
  const UIPoint view{static_cast<float>(touch->x), static_cast<float>(touch->y)};
  if (event->type == UET_PointerDrag) {
    UIPoint p;
    transform.viewToState(&p, view);
    if (shape.kind == EditorShape::Kind_Line) {
      // A line's end is clamped to the bounds, while a polygon skips positions outside them.
      if (shape.points.size() >= 2) shape.points[1] = clampInto(bounds_, p);
    } else if (shape.kind == EditorShape::Kind_Polygon && inside(bounds_, p) &&
               !shape.points.empty()) {
      bool straight = false;
      if (shape.points.size() >= 3) {
        const UIPoint d1 = normalizedIfLong({anchor_.x - previousAnchor_.x, anchor_.y - previousAnchor_.y});
        const UIPoint d2 = normalizedIfLong({view.x - previousAnchor_.x, view.y - previousAnchor_.y});
        // Compares the direction from the previous anchor to the last one with that to the
        // pointer. For (0,0), (10,0) and a pointer at (20,1) the dot product is about 0.999; above
        // STRAIGHT, the pointer is taken to go on along the same line.
        straight = std::fabs(d1.x * d2.x + d1.y * d2.y) > STRAIGHT;
      }
      const float dx = view.x - anchor_.x;
      const float dy = view.y - anchor_.y;
      // A new vertex needs a bend, enough distance from the last anchor and room in the shape.
      // Otherwise the last vertex follows the pointer while the anchors stay, so a straight
      // stretch costs no extra vertices.
      if (!straight && dx * dx + dy * dy > MIN_STEP * MIN_STEP &&
          shape.points.size() < EditorShape::INLINE_POINTS) {
        shape.points.push_back(p);
        previousAnchor_ = anchor_;
        anchor_ = view;
      } else {
        shape.points.back() = p;
      }
    }
    lastPointer_ = view;
    updateValidity();
    return;
  }
  if (event->type == UET_PointerUp || event->type == UET_PointerCancel) {
    if (shape.kind == EditorShape::Kind_Polygon) {
      ShapeEditor::mergeCloseVertices(&shape, ShapeEditor::MERGE_DISTANCE, transform);
    }
    // The flag dates from the last drag, or from the press if there was none; it isn't recomputed
    // after the merge.
    if (shape.flags & EditorShape::Flag_Invalid) shape.points.clear();
    trackedTouch_ = 0;
  }
}

}  // namespace video
