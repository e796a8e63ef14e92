#pragma once

#include "ui/core/ui_point.h"

namespace video {

constexpr int VCA_ARROW_POINTS = 6;

// The chevron at a view's edge pointing from its centre towards target (normalized view
// coordinates), sized for the view's zoom factor and width / height aspect; in normalized view
// coordinates.
void vcaArrowPoints(UIPoint target, float zoomFactor, float aspect, UIPoint out[VCA_ARROW_POINTS]);

}  // namespace video
