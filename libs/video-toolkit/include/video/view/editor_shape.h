#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "ui/core/ui_point.h"

namespace video {

// One line, rectangle or polygon of a shape editor, in editor coordinates.
struct EditorShape {
  enum Kind : int32_t { Kind_Line = 0, Kind_Rectangle = 1, Kind_Polygon = 2 };
  enum Flags : uint32_t {
    Flag_Placeholder = 1,  // proposed by the program; its points are view fractions
    Flag_Invalid = 2,      // a polygon that is not simple, or a line shorter than 80 units
    Flag_Highlighted = 4,
  };
  static constexpr size_t INLINE_POINTS = 16;

  explicit EditorShape(int32_t shapeKind, int32_t shapeId) : id(shapeId), kind(shapeKind) {}
  EditorShape(const EditorShape&) = delete;
  EditorShape& operator=(const EditorShape&) = delete;

  utils::InlineVector<UIPoint, INLINE_POINTS> points;
  int32_t id;
  int32_t kind;
  uint32_t flags = 0;
};

}  // namespace video
