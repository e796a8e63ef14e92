#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"

struct UIInputEvent;

namespace video {

class IVideoViewStateTransform;
struct EditorShape;

// Draws a new line or polygon into its target from one freehand stroke: a press restarts the
// target, drags add a vertex where the stroke turns, the release merges close vertices and
// empties a result that is not valid. Main thread only.
class ShapeSketcher {
 public:
  static constexpr float MIN_STEP = 80.0f;  // view pixels between appended vertices
  static constexpr float STRAIGHT = 0.8f;

  void setTarget(EditorShape* target) { target_ = target; }
  EditorShape* target() const { return target_; }
  // Editor coordinates.
  void setBounds(const UIRect& bounds) { bounds_ = bounds; }
  void handleEvent(UIInputEvent* event, const IVideoViewStateTransform& transform);

 private:
  void updateValidity();

  EditorShape* target_ = nullptr;
  UIPoint anchor_;
  UIPoint previousAnchor_;
  UIPoint lastPointer_;
  UIPoint startPointer_;
  UIRect bounds_;
  int64_t trackedTouch_ = 0;
};

}  // namespace video
