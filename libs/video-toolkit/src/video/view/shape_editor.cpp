/*
 * Keeps a list of shapes and edits them by touch: a press near a vertex drags that vertex, a press
 * inside a shape moves the whole shape through viewport_. handleEvent converts positions to state
 * coordinates and hands them to beginTouch or moveTouch, while reach for picking and merging is
 * measured in view coordinates. activeShape_, draggedVertex_ and trackedTouch_ hold the gesture; a
 * whole-shape move is told from a vertex drag by draggedVertex_ staying at -1. updateFrame steps
 * the viewport whose mapping places a moving shape.
 */
#include "video/view/shape_editor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/core/event/ui_input_event.h"
#include "video/view/i_video_view_state_transform.h"
#include "video/view/simple_polygon.h"

namespace video {

namespace {

constexpr float VERTEX_TOLERANCE = 40.0f;
constexpr float UPDATE_STEP = 0.4f;

float squared(const UIPoint& a, const UIPoint& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// An empty rectangle means no limit. The check must come first, because std::clamp needs its lower
// bound not to exceed the upper one.
UIPoint clampInto(const UIRect& r, UIPoint p) {
  if (r.isEmpty()) return p;
  return {std::clamp(p.x, r.left, r.right), std::clamp(p.y, r.top, r.bottom)};
}

// Even-odd rule.
bool contains(const utils::InlineVector<UIPoint, EditorShape::INLINE_POINTS>& points,
              const UIPoint& p) {
  const size_t n = points.size();
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const UIPoint& a = points[i];
    const UIPoint& b = points[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

bool isSimple(const EditorShape& shape) {
  return isSimplePolygon(shape.points.data(), static_cast<int32_t>(shape.points.size()));
}

uint32_t phaseOf(uint32_t type) {
  switch (type) {
    case UET_PointerDown:
      return ZoomPanViewport::Phase_Down;
    case UET_PointerUp:
      return ZoomPanViewport::Phase_Up;
    default:
      return ZoomPanViewport::Phase_Moving;
  }
}

}  // namespace

// The starting area has its right edge far left of its left edge, so its width is negative;
// setArea takes that as no area yet and stores the first real one without scaling.
ShapeEditor::ShapeEditor() : area_{FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN} {
  viewport_.setAlignmentFlags(0);
  viewport_.setZoomLimit(false, 4.0f);
  viewport_.setMode(ZoomPanViewport::Mode_RotateScale);
  viewport_.setViewportSize({800, 600}, false, true);
  clear();
}

ShapeEditor::~ShapeEditor() { clear(); }

void ShapeEditor::init(utils::IHeap* heap, DrawStyle* drawStyle) {
  // Shapes must go back to the heap they came from, so they are deleted before heap_ changes.
  clear();
  heap_ = heap ? heap : utils::defaultHeap();
  drawStyle_ = drawStyle;
}

// Also ends a running gesture, since activeShape_ would otherwise point at a deleted shape, and
// restarts the numbering of each kind.
void ShapeEditor::clear() {
  for (EditorShape* shape : shapes_) utils::heapDelete(heap_, shape);
  shapes_.clear();
  activeShape_ = nullptr;
  draggedVertex_ = -1;
  nextId_[0] = nextId_[1] = nextId_[2] = 0;
}

// Returns null for an unknown kind, a full list or a failed allocation. The kind is checked first
// because it indexes nextId_. The counter goes up only after the shape is stored, so a failed call
// uses up no number; the first shape of a kind gets 1.
EditorShape* ShapeEditor::addShape(int32_t kind) {
  if (kind < EditorShape::Kind_Line || kind > EditorShape::Kind_Polygon ||
      shapes_.size() == MAX_SHAPES) {
    return nullptr;
  }
  EditorShape* shape = utils::heapNew<EditorShape>(heap_, kind, nextId_[kind] + 1);
  if (!shape) return nullptr;
  if (!shapes_.push_back(shape)) {
    utils::heapDelete(heap_, shape);
    return nullptr;
  }
  ++nextId_[kind];
  return shape;
}

bool ShapeEditor::pushPoint(EditorShape* shape, const UIPoint& point) {
  return shape->points.push_back(point);
}

// Keeps shapes at the same relative place when the area changes: with the left edge at 0 and the
// width going from 100 to 200, x = 25 becomes 50. Placeholders keep their coordinates.
void ShapeEditor::setArea(const UIRect& rect) {
  if (rect == area_) return;
  const UIRect old = area_;
  area_ = rect;
  // Before the first area there is nothing to move from.
  if (!(old.width() > 0) || !(old.height() > 0)) return;
  const float sx = rect.width() / old.width();
  const float sy = rect.height() / old.height();
  for (EditorShape* shape : shapes_) {
    if (shape->flags & EditorShape::Flag_Placeholder) continue;
    for (UIPoint& p : shape->points) {
      p = {(p.x - old.left) * sx + rect.left, (p.y - old.top) * sy + rect.top};
    }
  }
}

void ShapeEditor::updateFrame() {
  if (editable_) viewport_.step(UPDATE_STEP);
}

// Handles down, up and drag; other pointer events end here. The first touch drives the editing,
// and the viewport gets the whole set up to MAX_TOUCHES, so several fingers can act on a
// whole-shape move.
void ShapeEditor::handleEvent(UIInputEvent* event, const IVideoViewStateTransform& transform) {
  if (!editable_ || !event->isPointer()) return;
  const uint32_t type = event->type;
  if (type != UET_PointerDown && type != UET_PointerUp && type != UET_PointerDrag) return;
  int count = event->pointer.touchCount;
  if (count < 1) return;
  if (count > UIInputEvent::MAX_TOUCHES) count = UIInputEvent::MAX_TOUCHES;
  const UITouchPoint& first = event->pointer.touches[0];
  // The window's touch records carry no contact size.
  const Touch touch{first.id, {static_cast<float>(first.x), static_cast<float>(first.y)}, 0.0f};
  UIPoint p;
  transform.viewToState(&p, touch.position);
  if (type == UET_PointerDown) {
    // Only a press with a single finger can pick something; further fingers just feed the viewport
    // below.
    if (count == 1 && beginTouch(p, touch, transform)) event->handled = 1;
  } else if (type == UET_PointerUp) {
    // Lifting the finger that dragged a polygon vertex joins vertices dropped on top of each
    // other. This must run before the two resets below, which erase what the test relies on.
    if (activeShape_ && draggedVertex_ >= 0 && trackedTouch_ == static_cast<int64_t>(touch.id) &&
        activeShape_->kind == EditorShape::Kind_Polygon) {
      mergeCloseVertices(activeShape_, std::max(MERGE_DISTANCE, 2 * touch.size), transform);
    }
    trackedTouch_ = -1;
    draggedVertex_ = -1;
    // activeShape_ outlives the release and is cleared by the next press that finds no gesture
    // running.
    if (activeShape_) event->handled = 1;
  } else if (moveTouch(p, touch)) {
    event->handled = 1;
  }
  // The viewport is fed last because beginTouch may give it a new content size and reset it, and
  // the press has to count for the new state. A drag therefore places the shape from the mapping
  // as it stood before this event.
  for (int i = 0; i < count; ++i) {
    const UITouchPoint& t = event->pointer.touches[i];
    UIPoint q;
    transform.viewToState(&q, {static_cast<float>(t.x), static_cast<float>(t.y)});
    viewport_.touchInput(t.id, q, phaseOf(type));
  }
}

// Decides what a press takes hold of: first the nearest vertex, then the first shape whose inside
// contains the point. Returns true if the press belongs to the editor, and during a running
// gesture it does so without picking anew.
bool ShapeEditor::beginTouch(const UIPoint& p, const Touch& touch,
                             const IVideoViewStateTransform& transform) {
  // A touch without size reaches 40 view units; one of size 5 reaches (5 + 10) * 2 = 30. The
  // square is kept so that no root is needed.
  const float reach = touch.size <= 0 ? VERTEX_TOLERANCE : (touch.size + 10) * 2;
  const float tolerance = reach * reach;
  if (activeShape_ && trackedTouch_ >= 0) return true;
  EditorShape* picked = nullptr;
  int32_t vertex = -1;
  if (draggedVertex_ < 0 && trackedTouch_ < 0) {
    activeShape_ = nullptr;
    float best = FLT_MAX;
    for (EditorShape* shape : shapes_) {
      for (size_t i = 0; i < shape->points.size(); ++i) {
        const float d = squared(shape->points[i], p);
        // With <=, the later of two equally near vertices wins, so of two shapes sharing a corner
        // the one further back in the list is taken.
        if (d <= best) {
          best = d;
          picked = shape;
          vertex = static_cast<int32_t>(i);
        }
      }
    }
    if (picked) {
      UIPoint view;
      transform.stateToView(&view, picked->points[static_cast<size_t>(vertex)]);
      // The nearest vertex was found in state coordinates, but the finger's reach applies on
      // screen, so the distance is checked again after conversion. If that vertex belongs to a
      // placeholder, no other vertex is tried and the press goes on to the inside test.
      if (squared(view, touch.position) > tolerance ||
          (picked->flags & EditorShape::Flag_Placeholder)) {
        picked = nullptr;
      }
    }
  }
  if (picked) {
    activeShape_ = picked;
    draggedVertex_ = vertex;
    trackedTouch_ = static_cast<int64_t>(touch.id);
    return true;
  }
  for (EditorShape* shape : shapes_) {
    // Lines and shapes with fewer than three points have no inside; they can be taken by their
    // vertices only.
    if (shape->kind == EditorShape::Kind_Line || shape->points.size() < 3 ||
        !contains(shape->points, p)) {
      continue;
    }
    // A placeholder containing the point ends the search with nothing picked, so shapes after it
    // in the list aren't reached.
    if (shape->flags & EditorShape::Flag_Placeholder) {
      activeShape_ = nullptr;
    } else if (shape != activeShape_) {
      // A whole-shape move: the viewport turns the touches into a translation and scale.
      moveOrigin_.clear();
      // The inverted start values make the first point set all four sides.
      UIRect box{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
      for (const UIPoint& q : shape->points) {
        moveOrigin_.push_back(q);
        box = {std::min(box.left, q.x), std::min(box.top, q.y), std::max(box.right, q.x),
               std::max(box.bottom, q.y)};
      }
      viewport_.setContentSize(box.size());
      viewport_.reset();
      // Marks the gesture as running without naming a finger. draggedVertex_ is -1 here, so
      // moveTouch never compares this 0 with a touch id.
      trackedTouch_ = 0;
      activeShape_ = shape;
    }
    return activeShape_ != nullptr;
  }
  activeShape_ = nullptr;
  return false;
}

// Follows a drag. A whole-shape move accepts every finger, whereas a vertex drag ignores fingers
// other than the one that began it.
bool ShapeEditor::moveTouch(const UIPoint& p, const Touch& touch) {
  if (!activeShape_) return trackedTouch_ >= 0;
  if (draggedVertex_ < 0) {
    const size_t n = std::min(moveOrigin_.size(), activeShape_->points.size());
    // Points are mapped from the copies taken at the press, not from their current places, so the
    // movement isn't applied twice over. The shorter length guards against a point count that
    // changed meanwhile.
    for (size_t i = 0; i < n; ++i) activeShape_->points[i] = viewport_.mapPoint(moveOrigin_[i]);
  } else if (trackedTouch_ == static_cast<int64_t>(touch.id)) {
    dragVertex(p);
  }
  return trackedTouch_ >= 0 || activeShape_ != nullptr;
}

// Moves the vertex to the target clamped into the area, and puts it back if the shape would become
// invalid: a polygon that is no longer simple, a line shorter than MIN_LENGTH, or a rectangle with
// too short a side. Returns whether the vertex ended at the clamped target.
bool ShapeEditor::dragVertex(const UIPoint& target) {
  EditorShape& shape = *activeShape_;
  const size_t i = static_cast<size_t>(draggedVertex_);
  if (i >= shape.points.size()) return false;
  const UIPoint before = shape.points[i];
  const UIPoint p = clampInto(area_, target);
  shape.points[i] = p;
  if (shape.kind == EditorShape::Kind_Polygon) {
    if (!isSimple(shape)) shape.points[i] = before;
  } else if (shape.kind == EditorShape::Kind_Line) {
    if (shape.points.size() >= 2 && squared(shape.points[0], shape.points[1]) < MIN_LENGTH * MIN_LENGTH) {
      shape.points[i] = before;
    }
  } else if (shape.points.size() == 4) {
    // The neighbours slide along their sides, so the corners stay right angles.
    const size_t next = (i + 1) % 4;
    const size_t previous = (i + 3) % 4;
    const UIPoint opposite = shape.points[(i + 2) % 4];
    // Projects the new corner onto the side from neighbour k to the opposite corner. With corners
    // (0,0), (10,0), (10,10), (0,10) and the first dragged to (2,3), the neighbours become (10,3)
    // and (2,10).
    auto slide = [&](size_t k, UIPoint* moved) {
      const UIPoint c = shape.points[k];
      const float length = std::sqrt(squared(c, opposite));
      if (!(length > 0)) return false;
      const UIPoint u{(opposite.x - c.x) / length, (opposite.y - c.y) / length};
      const float along = (p.x - c.x) * u.x + (p.y - c.y) * u.y;
      *moved = {c.x + along * u.x, c.y + along * u.y};
      // What is left of the side, 10 - 3 = 7 in that example, must exceed MIN_LENGTH. A negative
      // along lengthens the side and passes.
      return length - along > MIN_LENGTH || along < 0;
    };
    UIPoint movedNext;
    UIPoint movedPrevious;
    // Both results are computed before either is stored, so a refusal needs to restore just the
    // dragged corner.
    if (slide(next, &movedNext) && slide(previous, &movedPrevious)) {
      shape.points[next] = movedNext;
      shape.points[previous] = movedPrevious;
    } else {
      shape.points[i] = before;
    }
  }
  return shape.points[i] == p;
}

// Joins neighbouring vertices that lie within minDistance on screen, and leaves shapes of three
// points or fewer as they are. The result is built in a local array, so returning early leaves the
// shape unchanged.
void ShapeEditor::mergeCloseVertices(EditorShape* shape, float minDistance,
                                     const IVideoViewStateTransform& transform) {
  const size_t n = shape->points.size();
  if (n <= 3) return;
  UIPoint kept[EditorShape::INLINE_POINTS * 4];
  const size_t room = sizeof(kept) / sizeof(kept[0]);
  size_t count = 0;
  const float limit = minDistance * minDistance;
  kept[count++] = shape->points[0];
  for (size_t i = 1; i < n && count < room; ++i) {
    UIPoint a;
    UIPoint b;
    transform.stateToView(&a, kept[count - 1]);
    transform.stateToView(&b, shape->points[i]);
    if (squared(a, b) <= limit) {
      const UIPoint& q = shape->points[i];
      // Each merge averages with the result so far, not with the whole group: x values 0, 2 and 4,
      // if all are close enough, give 1 and then 2.5.
      kept[count - 1] = {(kept[count - 1].x + q.x) * 0.5f, (kept[count - 1].y + q.y) * 0.5f};
    } else {
      kept[count++] = shape->points[i];
    }
  }
  // A polygon keeps three points at least: fewer would be no area, yet pass for a valid one.
  if (count < 3) return;
  // The loop never compares the last kept point with the first, though they are neighbours too.
  // Here the last is dropped, not averaged, and only while three points remain.
  if (count > 3) {
    UIPoint a;
    UIPoint b;
    transform.stateToView(&a, kept[0]);
    transform.stateToView(&b, kept[count - 1]);
    if (squared(a, b) < limit) --count;
  }
  shape->points.clear();
  for (size_t i = 0; i < count; ++i) shape->points.push_back(kept[i]);
}

}  // namespace video
