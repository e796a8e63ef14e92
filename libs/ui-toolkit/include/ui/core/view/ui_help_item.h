#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"

// One help record a view's help provider fills for the help overlay and the tooltip. The texts
// are referenced, not copied: a provider hands out texts that outlive the request.
struct UIHelpItem {
  // flags bits.
  enum : uint32_t { HF_NoToolTip = 1 };
  // Maximum counts the askers pass.
  static constexpr uint32_t kToolTipCount = 1;
  static constexpr uint32_t kHelpCount = 4;

  const char16_t* text = nullptr;   // zero-terminated
  const char16_t* title = nullptr;  // zero-terminated, or null; also the tooltip text
  uint32_t flags = 0;
  UIPoint anchor;  // in the view's coordinates
};
