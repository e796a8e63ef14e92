#pragma once

#include <cstdint>
#include <string>

#include "ui/core/ui_point.h"

// What a view's tooltip provider fills in when the tooltip or the help overlay asks for its text.
struct UIToolTipRequest {
  enum : uint32_t { TM_ToolTip = 1, TM_Help = 4 };

  std::u16string text;
  std::u16string secondText;
  uint32_t flags = 0;
  UIPoint position;
};
