#pragma once

#include "ui/core/view/ui_draw_surface_cache.h"

// A view whose surface could not be made at its rendered size (larger than a device target can
// be) keeps no surface and a negative content size; the display pass then draws it itself.
namespace surface_refusal {

inline void mark(UIDrawSurfaceCache* cache) { cache->contentSize = {-1.0f, -1.0f}; }
inline void clear(UIDrawSurfaceCache* cache) { cache->contentSize = {}; }
inline bool isRefused(const UIDrawSurfaceCache& cache) { return !cache.renderTarget && cache.contentSize.width < 0.0f; }

}  // namespace surface_refusal
