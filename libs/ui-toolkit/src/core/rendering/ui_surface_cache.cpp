/*
 * Ties a render target and its size to the draw context that releases it on destruction, so the
 * context must outlive the cache; without an owner, the pixel size is reported as 0x0.
 */
#include "ui/core/rendering/ui_surface_cache.h"

#include "ui/core/rendering/ui_draw_context.h"

std::shared_ptr<UISurfaceCache> UISurfaceCache::create(UIDrawContext* owner, UINativeRenderTarget* renderTarget,
                                                       const UISize& size) {
  auto cache = std::make_shared<UISurfaceCache>();
  cache->size_ = size;
  cache->renderTarget_ = renderTarget;
  cache->owner_ = owner;
  return cache;
}

UISurfaceCache::~UISurfaceCache() {
  if (owner_) owner_->releaseRenderTarget(renderTarget_);
}

void UISurfaceCache::getPixelSize(uint32_t* width, uint32_t* height) const {
  *width = 0;
  *height = 0;
  if (owner_) owner_->getTargetPixelSize(renderTarget_, width, height);
}
