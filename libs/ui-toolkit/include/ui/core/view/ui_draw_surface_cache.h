#pragma once

#include <memory>

#include "ui/core/ui_size.h"

class UISurfaceCache;

// A view's cached surface: the bitmap its drawing was rendered into and the sizes that place it.
struct UIDrawSurfaceCache {
  std::shared_ptr<UISurfaceCache> renderTarget;  // empty without a surface of the view's own
  UISize renderedSize;  // the view's target size when the surface was made
  UISize contentSize;   // the area the surface holds, in DIPs
  UISize sourceSize;    // the source rectangle drawn from the surface
};
