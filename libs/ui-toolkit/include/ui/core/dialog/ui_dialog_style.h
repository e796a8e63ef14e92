#pragma once

#include <cstdint>

#include "ui/core/ui_color.h"

// The look every dialog shares: the button row's top border, its height and the buttons' sizes.
// Built once on first use by UIDialog::getStyle; read-only afterwards.
struct UIDialogStyle {
  uint8_t rowBorderEdges;  // the top edge
  UIColor rowBorderColor;
  float rowBorderWidth;
  float rowHeight;
  float minimumButtonWidth;
  float buttonHeight;
};
