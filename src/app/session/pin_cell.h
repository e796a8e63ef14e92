#pragma once

#include "ui/core/rendering/ui_paint.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"

class UIDrawContext;

namespace app {

// One camera pin image: a dot with the view's wedge, half disc or disc under a gradient.
struct PinCellStyle {
  UIColor dot;
  UIPaint gradient;
  UIColor outline;
  float width;
  UIPoint centre;
  float heading;    // radians
  float viewAngle;  // radians; exactly 6.2831855 for the disc
  float half;       // the cell's half side, the radius of the half disc and the disc
  float dotRadius;
  const UIPoint* wedge;  // the wedge's three corners
};

void drawPinCell(UIDrawContext* ctx, const PinCellStyle& style);
// The 4 x 4 matrix (row vectors) that turns a point by degrees clockwise, then moves it to (x, y).
void pinCellMatrix(float out[16], float degrees, float x, float y);
// Copies the atlas cell into square turned by degrees clockwise and moved to (x, y), opacity 1,
// linear: under the native context's transform, or with the matrix where the context has none.
void drawPinCellTurned(UIDrawContext* ctx, UINativeRenderTarget* atlas, const UIRect& cell, const UIRect& square,
                       float degrees, float x, float y);

}  // namespace app
