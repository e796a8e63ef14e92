#pragma once

#include <cstdint>

#include "ui/core/ui_color.h"

// The look of the forms the form layouter builds, filled on first use from the palette.
struct UIFormStyle {
  uint32_t sectionTitleFontClass;
  float sectionTitleFontSize;  // 0: the class's default
  UIColor sectionTitleColor;
  uint8_t sectionTitleBorderEdges;
  UIColor sectionTitleBorderColor;
  uint32_t rowLabelFontClass;
  UIColor textColor;
  // Descriptions and notes in the small font: a grey that still reads, 5.9:1 on white.
  UIColor secondaryTextColor;
  UIColor separatorColor;
  bool separatorsStretch;
};

const UIFormStyle& formStyle();
