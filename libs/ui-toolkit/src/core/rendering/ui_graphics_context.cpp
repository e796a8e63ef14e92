/*
 * Holds the current context pointer without owning it; it is null until one is set.
 */
#include "ui/core/rendering/ui_graphics_context.h"

namespace {
UIGraphicsContext* g_graphicsContext = nullptr;  // main thread only
}  // namespace

void setGraphicsContext(UIGraphicsContext* context) { g_graphicsContext = context; }

UIGraphicsContext* getGraphicsContext() { return g_graphicsContext; }
