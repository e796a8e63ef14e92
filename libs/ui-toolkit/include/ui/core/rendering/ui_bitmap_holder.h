#pragma once

#include <memory>

#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/ui_rect.h"

// The bitmap a view keeps with its bounds {0, 0, DIP width, DIP height}, all zero when empty.
// Changed through the UIBitmap operations. Main thread only.
struct UIBitmapHolder {
  std::shared_ptr<UIBitmap> bitmap;
  UIRect bounds;
};
