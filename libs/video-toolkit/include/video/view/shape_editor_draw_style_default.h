#pragma once

#include "video/view/shape_editor.h"

namespace video {

// Shapes in white, highlighted ones in light red and invalid ones in red; polygons filled
// faintly; vertex markers while the editor is editable.
class ShapeEditorDrawStyleDefault final : public ShapeEditor::DrawStyle {
 public:
  static constexpr float MARKER_HALF_SIZE = 5.0f;

  void drawPolyline(const ShapeEditor* editor, gfx::ICanvas* canvas, const UIPoint* points,
                    uint32_t count, uint32_t markerStep, uint32_t flags, float alpha) override;
  void drawPolygon(const ShapeEditor* editor, gfx::ICanvas* canvas, const UIPoint* points,
                   uint32_t count, uint32_t markerStep, uint32_t flags, float alpha) override;
};

}  // namespace video
