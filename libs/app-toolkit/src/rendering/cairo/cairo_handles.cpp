/*
 * Makes, resets and frees the Cairo surface and context pair behind a render target. The target
 * owns both: the context is destroyed before its surface, and a failed surface yields null with
 * nothing left to free.
 */
#include "rendering/cairo/cairo_handles.h"

#include "app/platform/render_system.h"

namespace cairo_handles {

UINativeRenderTarget* createTarget(uint32_t width, uint32_t height, float scale) {
  if (width == 0 || height == 0 || width > RenderSystem::MAX_TEXTURE_SIZE ||
      height > RenderSystem::MAX_TEXTURE_SIZE)
    return nullptr;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_set_device_scale(surface, scale, scale);
  auto* target = new UINativeRenderTarget;
  target->surface = surface;
  target->cr = cairo_create(surface);
  target->scale = scale;
  return target;
}

void resetContext(UINativeRenderTarget* target) {
  if (!target) return;
  // Each pushed clip did one cairo_save, so the same number of restores brings back the state
  // below them. A target with no clips left skips this.
  for (; target->clipDepth > 0; --target->clipDepth) cairo_restore(target->cr);
  if (cairo_status(target->cr) == CAIRO_STATUS_SUCCESS) return;
  cairo_destroy(target->cr);
  target->cr = cairo_create(target->surface);
}

void destroyTarget(UINativeRenderTarget* target) {
  if (!target) return;
  cairo_destroy(target->cr);
  cairo_surface_destroy(target->surface);
  delete target;
}

}  // namespace cairo_handles
