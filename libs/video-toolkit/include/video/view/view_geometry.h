#pragma once

#include <cstddef>

#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

namespace video {

struct DecodedVideoFrame;

// Width over height of one pixel of the frame, from its display aspect ratio aspectX : aspectY
// (1 when the frame gives none).
float pixelAspect(const DecodedVideoFrame& frame);

// The largest rectangle of size's proportions inside rect, centred across the direction it
// does not fill.
UIRect fitAspectRect(const UIRect& rect, const UISize& size);

// n points evenly spaced from `from` to `to`, both ends included (a single point is `from`).
void interpolatePoints(UIPoint* out, size_t n, UIPoint from, UIPoint to);

// The outline of rect clockwise from its top-left corner, (n - 1) / 4 steps per edge; returns the
// number of points written, 4 * ((n - 1) / 4) + 2, which must fit in n.
int rectOutlinePoints(UIPoint* out, size_t n, const UIRect& rect);

}  // namespace video
