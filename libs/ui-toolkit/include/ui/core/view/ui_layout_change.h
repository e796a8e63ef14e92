#pragma once

#include <cstdint>

#include "ui/core/ui_size.h"

// What changed for a layoutSubviews call.
struct UILayoutChange {
  static constexpr uint32_t LC_Size = 1;
  static constexpr uint32_t LC_Position = 2;

  uint32_t flags = 0;
  UISize oldSize;  // the target size before the change
};
