/*
 * Converts points between the view, one instance's rectangle and the source picture, and queues
 * shapes for drawing. addShape copies shapes into fixed arrays; flushShapes transforms them, hands
 * them to the style in one call and empties the arrays. The source transforms here are plain
 * copies, and an instance with zoom, such as VideoViewROIState, supplies its own. Activation goes
 * through the control, which keeps the active instance.
 */
#include "video/view/view_instance.h"

#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_draw_style.h"

namespace video {

ViewInstance::ViewInstance(const ViewInstanceDescription& description)
    : description_(description) {}

// Full arrays are flushed first to make room; without a style that cannot happen, so the shape is
// refused with false. A shape too large even for empty arrays fails the assertion.
bool ViewInstance::addShape(VideoViewDrawStyle* style, const ViewShape& shape) {
  if (shapeCount_ == SHAPE_SIZE || vertexCount_ + 1 + shape.pointCount >= VTX_SIZE) {
    if (!style) return false;
    flushShapes(style);
  }
  const uint64_t size = vertexCount_ + shape.pointCount;
  const uint64_t extraSizeForPolygons = 1;
  FATAL_ASSERT_MSG(shapeCount_ < SHAPE_SIZE && size + extraSizeForPolygons < VTX_SIZE,
                   "shapes_.size() < SHAPE_SIZE && size + extraSizeForPolygons < VTX_SIZE");
  ViewShape& queued = shapes_[shapeCount_++];
  queued = shape;
  // The copied struct still points at the caller's array, which may be a local one, so it is
  // redirected to this instance's own storage.
  queued.points = vertices_ + vertexCount_;
  if (shape.pointCount) std::memcpy(queued.points, shape.points, shape.pointCount * sizeof(UIPoint));
  vertexCount_ += shape.pointCount;
  // A polygon that the transform cuts keeps room for its closing point.
  if (shape.type == ViewShape::Type_Polygon) ++vertexCount_;
  return true;
}

void ViewInstance::viewToSource(const UIPoint* in, uint64_t count, UIPoint* out) const {
  if (in != out) std::memcpy(out, in, count * sizeof(UIPoint));
}

uint64_t ViewInstance::sourceToView(const UIPoint* in, uint64_t count, UIPoint* out) const {
  if (in != out) std::memcpy(out, in, count * sizeof(UIPoint));
  return count;
}

void ViewInstance::activate() {
  if (!control_ || control_->activeInstance() == this) return;
  control_->setActiveInstance(this);
  control_->onActiveInstanceChanged(this);
  control_->clearCapturingLayer();
}

// Acts only for the instance that is active now, so a late call cannot end another's turn.
void ViewInstance::deactivate() {
  if (!control_ || control_->activeInstance() != this) return;
  control_->setActiveInstance(nullptr);
  control_->onActiveInstanceChanged(nullptr);
}

void ViewInstance::refreshHighlight() {
  if (control_) control_->onActiveInstanceChanged(this);
}

void ViewInstance::flushShapes(VideoViewDrawStyle* style) {
  if (style) {
    const UIRect& r = rect_;
    for (size_t s = 0; s < shapeCount_; ++s) {
      ViewShape& shape = shapes_[s];
      // Works in place on the queued copies, and may return fewer points than it was given.
      uint64_t n = sourceToView(shape.points, shape.pointCount, shape.points);
      // A polygon cut by the transform is closed again, in the room addShape kept for it.
      if (shape.type == ViewShape::Type_Polygon && n > 0 && n < shape.pointCount) {
        shape.points[n] = shape.points[0];
        ++n;
      }
      shape.pointCount = n;
      for (uint64_t i = 0; i < n; ++i) {
        UIPoint& p = shape.points[i];
        // Fractions become view coordinates: with left 100 and right 300, 0.25 lands at 150.
        p = {r.left + p.x * (r.right - r.left), r.top + p.y * (r.bottom - r.top)};
      }
    }
    style->drawShapes({shapes_, shapes_ + shapeCount_});
  }
  // Without a style the queued shapes are dropped undrawn.
  shapeCount_ = 0;
  vertexCount_ = 0;
}

void ViewInstance::normalizedToView(const UIPoint* in, uint64_t count, UIPoint* out) const {
  const float w = rect_.right - rect_.left;
  const float h = rect_.bottom - rect_.top;
  for (uint64_t i = 0; i < count; ++i) out[i] = {rect_.left + in[i].x * w, rect_.top + in[i].y * h};
}

void ViewInstance::viewToNormalized(const UIPoint* in, uint64_t count, UIPoint* out) const {
  const float w = rect_.right - rect_.left;
  const float h = rect_.bottom - rect_.top;
  for (uint64_t i = 0; i < count; ++i) {
    out[i] = {(in[i].x - rect_.left) / w, (in[i].y - rect_.top) / h};
  }
}

}  // namespace video
