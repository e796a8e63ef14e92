#pragma once

#include "ui/core/ui_point.h"

namespace video {

// Maps points between a shape editor's coordinates and view pixels; the base copies them.
class IVideoViewStateTransform {
 public:
  virtual ~IVideoViewStateTransform() = default;
  virtual void stateToView(UIPoint* out, const UIPoint& in) const { *out = in; }
  virtual void viewToState(UIPoint* out, const UIPoint& in) const { *out = in; }
};

}  // namespace video
