/*
 * Draws with cairo into a surface in memory and shows it through an SDL streaming texture of the
 * same size. A frame goes from beginDraw, or beginRedraw to keep the old pixels, through endDraw
 * to present, which uploads the surface. resize may come before init: the surface is then made
 * alone, and init adds the texture once there is a renderer.
 */
#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <utility>

#include "app/platform/render_system.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/fatal_graphics_error.h"
#include "foundation/platform/profiler_hook.h"
#include "rendering/cairo/cairo_handles.h"

RenderSystem::RenderSystem() { sys::ProfileZone zone("RenderSystem::RenderSystem"); }

RenderSystem::~RenderSystem() {
  cairo_handles::destroyTarget(target_);
  // The texture goes first, because destroying an SDL renderer also frees its textures and would
  // leave texture_ dangling.
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

// Null until a resize with a non-empty size has made the target. A change of size replaces the
// surface, so fetch it again afterwards.
cairo_surface_t* RenderSystem::getSurface() const { return target_ ? target_->surface : nullptr; }

cairo_t* RenderSystem::getCairo() const { return target_ ? target_->cr : nullptr; }

bool RenderSystem::init(SDL_Window* window) {
  FATAL_ASSERT(window && !renderer_);
  renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) return false;
  window_ = window;
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  resize(static_cast<float>(width), static_cast<float>(height), 96.0f, 96.0f);
  // A surface sized before the window keeps its size, so resize made no texture for it.
  if (!texture_) makeTexture();
  return true;
}

void RenderSystem::resize(float width, float height, float dpiX, float dpiY) {
  sys::ProfileZone zone("RenderSystem::resize");
  // Negative sizes become 0 before the cast, which is undefined for them; fractions are dropped,
  // so 800.7 gives 800.
  const auto w = static_cast<uint32_t>(std::max(width, 0.0f));
  const auto h = static_cast<uint32_t>(std::max(height, 0.0f));
  // One scale for both axes: view units are square.
  const float scale = dpiX > 0.0f ? dpiX / 96.0f : 1.0f;
  (void)dpiY;
  // An empty size keeps the old surface and texture, and only the scale below is updated.
  if (w > 0 && h > 0 && (w != width_ || h != height_)) {
    makeSurface(w, h);
    makeTexture();
  }
  scale_ = scale;
  // makeSurface ran with the earlier scale, so new and kept targets alike get the current one
  // here. At 144 dpi the scale is 1.5, and 1200 pixels span 800 view units.
  if (target_) {
    target_->scale = scale;
    cairo_surface_set_device_scale(target_->surface, scale, scale);
  }
}

void RenderSystem::makeSurface(uint32_t width, uint32_t height) {
  const uint32_t w = std::min(width, MAX_TEXTURE_SIZE);
  const uint32_t h = std::min(height, MAX_TEXTURE_SIZE);
  UINativeRenderTarget* target = cairo_handles::createTarget(w, h, scale_);
  if (!target) sys::fatalGraphicsError("RenderSystem: no backbuffer available - w: %u h: %u\n", w, h);
  if (target_) {
    // The frame's target stays the same record with the new surface in it: a draw context keeps
    // it as its current target until its next frame, and may draw before that (a screenshot).
    std::swap(*target_, *target);
    // After the swap this record holds the old surface and context, so those are what is released.
    cairo_handles::destroyTarget(target);
  } else {
    target_ = target;
  }
  // The clamped size is stored, so that makeTexture matches the surface and not the size asked
  // for.
  width_ = w;
  height_ = h;
}

void RenderSystem::makeTexture() {
  if (!renderer_ || width_ == 0) return;
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               static_cast<int>(width_), static_cast<int>(height_));
  if (!texture_)
    sys::fatalGraphicsError("RenderSystem: resize swapchain failed (%s) - w: %u h: %u\n", SDL_GetError(), width_,
                            height_);
}

void RenderSystem::onRenderTargetsReset() { makeTexture(); }

void RenderSystem::beginRedraw() {
  FATAL_ASSERT(target_);
  // State left by the last frame is dropped but its pixels stay. The device scale belongs to the
  // surface, so the identity matrix does not undo it.
  cairo_handles::resetContext(target_);
  cairo_identity_matrix(target_->cr);
  cairo_reset_clip(target_->cr);
}

void RenderSystem::beginDraw(const UIColor& clearColor) {
  beginRedraw();
  cairo_t* cr = target_->cr;
  cairo_save(cr);
  // SOURCE replaces the pixels, alpha included; the default operator would blend a translucent
  // clear colour with the previous frame.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, clearColor.r, clearColor.g, clearColor.b, clearColor.a);
  cairo_paint(cr);
  cairo_restore(cr);
}

void RenderSystem::endDraw() {
  // Cairo requires a flush before the pixels are read directly, as present does.
  if (target_) cairo_surface_flush(target_->surface);
}

bool RenderSystem::present() {
  sys::ProfileZone zone("Swap Buffers");
  if (renderer_ && texture_ && target_) {
    const void* pixels = cairo_image_surface_get_data(target_->surface);
    const int pitch = cairo_image_surface_get_stride(target_->surface);
    if (SDL_UpdateTexture(texture_, nullptr, pixels, pitch) != 0) {
      // A failed upload is tried once more on a new texture; the surface still holds the whole
      // frame, so nothing needs redrawing.
      makeTexture();
      SDL_UpdateTexture(texture_, nullptr, pixels, pitch);
    }
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }
  return false;
}
