/*
 * Lets the user sketch a line or a field over the picture and turns it into the script of a video
 * analysis search. setSearchMode puts up a proposed shape, pointer events go to the editor and the
 * sketcher, which work on the same current shape, and startSearch writes the script from the
 * shapes the editor then holds. Points of a proposed shape are fractions of the target instance's
 * view, while drawn points are in picture units within area_, so the two need different
 * conversions. draw sets area_ from the picture size, so script coordinates depend on an earlier
 * draw.
 */
#include "video/view/video_view_search_state.h"

#include <cfloat>
#include <cstdarg>
#include <cstdio>

#include "ui/core/event/ui_event.h"
#include "video/video_manager/video.h"
#include "video/view/layer_draw_context.h"
#include "video/view/search_kind.h"
#include "video/view/view_instance.h"
#include "video/view/view_instance_list.h"
#include "video/view/view_shape.h"

namespace video {

namespace {

// Script coordinates are whole numbers of 16 bits. A value without a whole 32-bit one (the area
// and the proposed shapes before the first picture) is 0.
int coordinate(float v) {
  // The test comes before the cast because converting a float outside the 32-bit range is
  // undefined; NaN fails it too. Only the low 16 bits are kept, so coordinates hold their value
  // within -32768..32767.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

// The right and bottom edges count as inside, so a point on a border shared by two instances lies
// in both, and handleEvent takes the first in list order.
bool containsWithEdges(const UIRect& r, float x, float y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

// The area starts inverted, so it differs from a real picture rectangle and the first draw passes
// the true one to the editor and the sketcher.
VideoViewSearchState::VideoViewSearchState(utils::IHeap* heap)
    : heap_(heap ? heap : utils::defaultHeap()),
      taskScript_(heap_, 1),
      area_{FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN} {
  editor_.init(heap_, nullptr);
}

// Replaces all shapes with the proposal for the kind, a diagonal line or a centred square in view
// fractions; other kinds leave no shape. handleEvent calls it again with the same kind when a
// sketch comes to nothing.
void VideoViewSearchState::setSearchMode(int32_t kind) {
  currentShape_ = nullptr;
  searchKind_ = kind;
  editor_.clear();
  if (kind == SK_CrossingLine) {
    currentShape_ = editor_.addShape(EditorShape::Kind_Line);
    if (currentShape_) {
      editor_.pushPoint(currentShape_, {0.2f, 0.2f});
      editor_.pushPoint(currentShape_, {0.8f, 0.8f});
    }
  } else if (kind == SK_ObjectInField) {
    currentShape_ = editor_.addShape(EditorShape::Kind_Polygon);
    if (currentShape_) {
      for (const UIPoint& p : {UIPoint{0.2f, 0.2f}, UIPoint{0.8f, 0.2f}, UIPoint{0.8f, 0.8f},
                               UIPoint{0.2f, 0.8f}}) {
        editor_.pushPoint(currentShape_, p);
      }
    }
  }
  if (currentShape_) currentShape_->flags = EditorShape::Flag_Placeholder;
  // Runs with null as well, so the sketcher does not hold on to a shape that the clear above
  // removed.
  sketcher_.setTarget(currentShape_);
}

void VideoViewSearchState::setEditable(bool editable) {
  editable_ = editable ? 1 : 0;
  editor_.setEditable(editable);
}

void VideoViewSearchState::startSearch(uint32_t from, uint32_t to) {
  if (!video_) return;
  video_->startVcaSearch(from, to, buildSearchTaskScript());
}

void VideoViewSearchState::stopSearch() {
  if (video_) video_->stopVcaSearch();
}

// The last element of taskScript_ is the terminator. Each piece takes its place and adds a new
// one, so data() is a C string after every call.
void VideoViewSearchState::append(const char* format, ...) {
  char piece[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(piece, sizeof(piece), format, args);
  va_end(args);
  if (n <= 0) return;
  // vsnprintf returns the length it wanted, not what it wrote, so a longer piece is cut to the 255
  // characters the buffer holds.
  const size_t length = static_cast<size_t>(n) < sizeof(piece) ? static_cast<size_t>(n) : sizeof(piece) - 1;
  // Keep the terminator last.
  if (!taskScript_.empty()) taskScript_.pop_back();
  // One reservation covers the piece and its terminator, so the pushes below need no checks. If it
  // fails, the terminator goes back into the slot just vacated and the script merely lacks this
  // piece.
  if (!taskScript_.reserve(taskScript_.size() + length + 1)) {
    taskScript_.push_back('\0');
    return;
  }
  for (size_t i = 0; i < length; ++i) taskScript_.push_back(piece[i]);
  taskScript_.push_back('\0');
}

UIPoint VideoViewSearchState::picturePoint(const EditorShape& shape, const UIPoint& p) const {
  if (!(shape.flags & EditorShape::Flag_Placeholder)) return p;
  // A search started before the user drew covers what the proposed shape shows.
  UIPoint q = p;
  if (targetInstance_) targetInstance_->viewToSource(&q, 1, &q);
  // Without zoom, the proposed point (0.2, 0.8) on a 1920x1080 picture becomes (384, 864).
  return {area_.left + q.x * area_.width(), area_.top + q.y * area_.height()};
}

// The returned text lives in taskScript_ and holds until the next build. A search for any motion
// gets the terminator alone, without even a Resolution line.
const char* VideoViewSearchState::buildSearchTaskScript() {
  taskScript_.clear();
  taskScript_.push_back('\0');
  if (searchKind_ == SK_AnyMotion) return taskScript_.data();
  append("Resolution := { Min(%d,%d) Max(%d,%d) };\n", coordinate(area_.left),
         coordinate(area_.top), coordinate(area_.right), coordinate(area_.bottom));
  for (size_t s = 0; s < editor_.shapeCount(); ++s) {
    const EditorShape& shape = *editor_.shapeAt(s);
    if (shape.kind == EditorShape::Kind_Line && shape.points.size() >= 2) {
      const UIPoint a = picturePoint(shape, shape.points[0]);
      const UIPoint b = picturePoint(shape, shape.points[1]);
      const int ax = coordinate(a.x), ay = coordinate(a.y), bx = coordinate(b.x), by = coordinate(b.y);
      append("Line #%d := { Point(%d,%d) Point(%d,%d) };\n", shape.id, ax, ay, bx, by);
      // The detectors below refer to a Field, so a line is also written as one under the same
      // number, each end given twice to make four corners enclosing no area.
      append("Field #%d := { Point(%d, %d) Point(%d,%d) Point(%d,%d) Point(%d,%d) "
             "ObjectSet(BoundingBox) };\n",
             shape.id, ax, ay, ax, ay, bx, by, bx, by);
    } else if (shape.kind == EditorShape::Kind_Polygon) {
      append("Field #%d := { ", shape.id);
      for (const UIPoint& point : shape.points) {
        const UIPoint p = picturePoint(shape, point);
        append("Point(%d,%d) ", coordinate(p.x), coordinate(p.y));
      }
      append(" };\n");
    }
  }
  const int n = currentShape_ ? currentShape_->id : 0;
  switch (searchKind_) {
    case SK_CrossingLine:
      append("FlowDetector #1 := { Field #%d };\nMotionDetector #1 := { Field #%d };\n"
             "external SimpleState #1 := DetectedFlow #1;\n"
             "external SimpleState #2 := DetectedMotion #1;\n"
             "external Event #%d := CrossedLine #%d;",
             n, n, 1, n);
      break;
    case SK_ObjectInField:
      append("FlowDetector #1 := { Field #%d }; \nMotionDetector #1 := { Field #%d }; \n"
             "external SimpleState #1 := DetectedFlow #1; \n"
             "external SimpleState #2 := DetectedMotion #1; \n"
             "external ObjectState #3 := InsideField #%d;",
             n, n, n);
      break;
    case SK_Face:
      append("external Event #%d := BestFace;", 1);
      break;
    default:
      break;
  }
  return taskScript_.data();
}

bool VideoViewSearchState::handleEvent(UIInputEvent* event, ViewInstanceList* instances) {
  if (!editable_) return event->handled != 0;
  int16_t position[1][2];
  const bool hasPosition = getTouchPositions(*event, position, 1) != 0;
  // A press chooses the instance under the pointer, and the moves and release that follow keep it,
  // so a drag that leaves the instance is still converted with the same geometry. A press outside
  // every instance clears the target.
  if (event->type == UET_PointerDown) {
    targetInstance_ = nullptr;
    if (instances && hasPosition) {
      for (ViewInstance* instance : *instances) {
        if (containsWithEdges(*instance->rect(), position[0][0], position[0][1])) {
          targetInstance_ = instance;
          break;
        }
      }
    }
  }
  if (!targetInstance_) return event->handled != 0;
  if (event->isPointer() && !(event->pointer.buttons & UIInputEvent::B_Left)) {
    return event->handled != 0;
  }
  const bool ends = event->type == UET_PointerUp || event->type == UET_PointerCancel;
  // handled is cleared so that it shows whether the editor took this event. The sketcher gets what
  // the editor left, and the end of a gesture in either case; the earlier value returns if neither
  // took it.
  const uint8_t before = event->handled;
  event->handled = 0;
  editor_.handleEvent(event, *this);
  if (!event->handled || ends) sketcher_.handleEvent(event, *this);
  if (!event->handled) event->handled = before;
  if (ends && currentShape_) {
    // Fewer than two points make no line and fewer than three no polygon, so such a gesture brings
    // the proposal back.
    const size_t points = currentShape_->points.size();
    const bool empty = (currentShape_->kind == EditorShape::Kind_Line && points < 2) ||
                       (currentShape_->kind == EditorShape::Kind_Polygon && points < 3);
    if (empty) setSearchMode(searchKind_);
  }
  if (event->isPointer()) event->handled = 1;
  return event->handled != 0;
}

int32_t VideoViewSearchState::draw(gfx::ICanvas*, const LayerDrawContext& context) {
  const UIRect picture = UIRect::fromSize(context.pictureSize);
  if (!(picture == area_)) {
    area_ = picture;
    editor_.setArea(area_);
    sketcher_.setBounds(area_);
  }
  if (!context.instanceList) return 0;
  const float w = area_.width();
  const float h = area_.height();
  for (size_t s = 0; s < editor_.shapeCount(); ++s) {
    const EditorShape& shape = *editor_.shapeAt(s);
    const bool placeholder = (shape.flags & EditorShape::Flag_Placeholder) != 0;
    UIPoint points[MAX_DRAWN_POINTS + 1];
    size_t n = shape.points.size() < MAX_DRAWN_POINTS ? shape.points.size() : MAX_DRAWN_POINTS;
    if (n == 0) continue;
    if (placeholder) {
      if (!targetInstance_) continue;
      for (size_t i = 0; i < n; ++i) points[i] = shape.points[i];
      // The proposal is closed here, which is why the array has room for one more point.
      points[n++] = shape.points[0];
      targetInstance_->viewToSource(points, n, points);
    } else {
      if (!(w > 0) || !(h > 0)) continue;
      for (size_t i = 0; i < n; ++i) {
        points[i] = {(shape.points[i].x - area_.left) / w, (shape.points[i].y - area_.top) / h};
      }
    }
    // The type follows the point count. A drawn line has 2 points and stays a polyline; a proposed
    // one has 3 after closing and goes out as a polygon running there and back, unfilled like
    // every proposal.
    ViewShape drawn{n == 2 ? ViewShape::Type_Polyline : ViewShape::Type_Polygon, n, points, 0, 0,
                    0, 1.0f};
    if (!editable_) {
      drawn.lineColour = LINE_COLOUR_FIXED;
    } else {
      const bool highlighted = shape.flags == EditorShape::Flag_Highlighted;
      drawn.lineColour = highlighted ? LINE_COLOUR_HIGHLIGHTED : LINE_COLOUR;
      drawn.fillColour = !placeholder && !highlighted ? FILL_COLOUR : 0;
      drawn.markerStep = placeholder ? 0 : 1;
    }
    // addShape copies the points, so handing it this local array is enough.
    for (ViewInstance* instance : *context.instanceList) instance->addShape(context.style, drawn);
  }
  return 0;
}

void VideoViewSearchState::layout(const UISize& size) {
  layoutSize_ = size;
  editor_.setArea(area_);
  sketcher_.setBounds(area_);
}

void VideoViewSearchState::attachInstances(ViewInstanceList* instances) {
  targetInstance_ = instances && instances->size() > 0 ? (*instances)[0] : nullptr;
}

// Goes from picture units to source fractions, through the instance's zoom, then into its
// rectangle; viewToState takes the same steps backwards. With no target instance both return the
// point unchanged.
void VideoViewSearchState::stateToView(UIPoint* out, const UIPoint& in) const {
  if (!targetInstance_) {
    *out = in;
    return;
  }
  UIPoint q{(in.x - area_.left) / area_.width(), (in.y - area_.top) / area_.height()};
  targetInstance_->sourceToView(&q, 1, &q);
  targetInstance_->normalizedToView(&q, 1, out);
}

void VideoViewSearchState::viewToState(UIPoint* out, const UIPoint& in) const {
  if (!targetInstance_) {
    *out = in;
    return;
  }
  UIPoint q;
  targetInstance_->viewToNormalized(&in, 1, &q);
  targetInstance_->viewToSource(&q, 1, &q);
  *out = {area_.left + q.x * area_.width(), area_.top + q.y * area_.height()};
}

}  // namespace video
