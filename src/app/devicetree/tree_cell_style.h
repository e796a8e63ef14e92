#pragma once

#include <cstdint>

#include "ui/core/ui_color.h"

class UILabel;

namespace treecell {

// Colours of the tree rows.
UIColor palette(int32_t id);
constexpr UIColor kRed{226 / 255.0f, 0.0f, 21 / 255.0f, 1.0f};

// The row background and separator of a row at depth: palette 31 made lighter by
// (depth + 1) x 14/255, the separator by a further 20/255.
UIColor rowColor(int32_t depth);
UIColor separatorColor(int32_t depth);

// A white name label: leading, vertically centred.
void styleNameLabel(UILabel* label, uint32_t labelStyle, uint32_t fontClass);

// Autoresizing masks by the margins kept.
constexpr uint8_t kLeftTop = 5;
constexpr uint8_t kRightTop = 6;
constexpr uint8_t kLeftRightTop = 7;
constexpr uint8_t kLeftRightBottom = 11;
constexpr uint8_t kAll = 15;

}  // namespace treecell
