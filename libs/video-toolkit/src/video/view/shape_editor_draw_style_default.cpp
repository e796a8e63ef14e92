/*
 * Draws the editor's outlines, fills and square vertex markers on a canvas. Both public methods
 * choose a colour from the shape's flags, draw the shape and then add markers on top in the same
 * colour; without a canvas they do nothing.
 */
#include "video/view/shape_editor_draw_style_default.h"

#include "ui/core/rendering/i_canvas.h"
#include "ui/core/ui_color.h"

namespace video {

namespace {

constexpr float HIGHLIGHT_GREEN_BLUE = 0.2627451f;

// Flag_Invalid is tested first, so a shape that is both invalid and highlighted shows red.
UIColor outlineColour(uint32_t flags, float alpha) {
  if (flags & EditorShape::Flag_Invalid) return {1, 0, 0, alpha};
  if (flags & EditorShape::Flag_Highlighted) {
    return {1, HIGHLIGHT_GREEN_BLUE, HIGHLIGHT_GREEN_BLUE, alpha < 0 ? 0 : alpha};
  }
  return {1, 1, 1, alpha};
}

// Markers appear only while the editor is editable. The count check also matters for the step
// below: a single point would give a step of 0 and the loop would never end.
void drawMarkers(const ShapeEditor* editor, gfx::ICanvas* canvas, const UIPoint* points,
                 uint32_t count, uint32_t markerStep, const UIColor& colour) {
  if (!editor->isEditable() || count <= 1 || markerStep < 1) return;
  // A step past the end is cut back so that both end points get a marker: five points with a step
  // of 10 use 4 and mark points 0 and 4.
  const uint32_t step = markerStep >= count ? count - 1 : markerStep;
  for (uint32_t i = 0; i < count; i += step) {
    const float h = ShapeEditorDrawStyleDefault::MARKER_HALF_SIZE;
    canvas->fillRect({points[i].x - h, points[i].y - h, points[i].x + h, points[i].y + h}, colour,
                     0.0f);
  }
}

}  // namespace

void ShapeEditorDrawStyleDefault::drawPolyline(const ShapeEditor* editor, gfx::ICanvas* canvas,
                                               const UIPoint* points, uint32_t count,
                                               uint32_t markerStep, uint32_t flags, float alpha) {
  if (!canvas) return;
  const UIColor colour = outlineColour(flags, alpha);
  canvas->drawPolyline(points, count, 1.0f, colour);
  drawMarkers(editor, canvas, points, count, markerStep, colour);
}

void ShapeEditorDrawStyleDefault::drawPolygon(const ShapeEditor* editor, gfx::ICanvas* canvas,
                                              const UIPoint* points, uint32_t count,
                                              uint32_t markerStep, uint32_t flags, float alpha) {
  if (!canvas) return;
  const UIColor colour = outlineColour(flags, alpha);
  UIColor fill = colour;
  // The fill keeps the outline's hue at a fifth of its opacity: alpha 0.5 gives 0.1.
  fill.a *= 0.2f;
  canvas->drawPolygon(points, count, colour, fill, 1.0f);
  drawMarkers(editor, canvas, points, count, markerStep, colour);
}

}  // namespace video
