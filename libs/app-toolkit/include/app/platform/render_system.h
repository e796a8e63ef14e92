#pragma once

#include <cstdint>

#include "ui/core/ui_color.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct UINativeRenderTarget;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// The window's graphics objects: an SDL renderer with vertical sync and one streaming ARGB8888
// texture, updated from a Cairo image surface of the client's pixel size into which every frame is
// drawn between beginDraw and endDraw. Without init it draws into the surface only (screenshots,
// tests). Main thread only. Embedded in the application; the window initialises and resizes it.
class RenderSystem {
 public:
  // Largest texture side that the rest of the system may ask for.
  static constexpr uint32_t MAX_TEXTURE_SIZE = 16384;

  RenderSystem();
  ~RenderSystem();
  RenderSystem(const RenderSystem&) = delete;
  RenderSystem& operator=(const RenderSystem&) = delete;

  // Creates the renderer and texture on the window; false when the window takes no renderer.
  bool init(SDL_Window* window);
  // Sizes in pixels; dpi 96 is one pixel per view unit. 0 x 0 (minimised) keeps the buffers.
  void resize(float width, float height, float dpiX, float dpiY);
  void beginDraw(const UIColor& clearColor);
  // beginDraw for a frame that paints every pixel: the surface is not cleared first.
  void beginRedraw();
  void endDraw();
  // Uploads the surface and presents it with vertical sync. False: the caller never has to wait
  // for the next frame itself.
  bool present();
  // The renderer lost its targets or its device (SDL_RENDER_TARGETS_RESET / DEVICE_RESET): the
  // texture is made again.
  void onRenderTargetsReset();

  // The frame's target: the surface as the draw context draws into it.
  UINativeRenderTarget* getTarget() const { return target_; }
  cairo_surface_t* getSurface() const;
  cairo_t* getCairo() const;
  uint32_t getPixelWidth() const { return width_; }
  uint32_t getPixelHeight() const { return height_; }
  float getScale() const { return scale_; }
  SDL_Window* getWindow() const { return window_; }
  SDL_Renderer* getRenderer() const { return renderer_; }

  // Capabilities read by the services set-up.
  uint32_t maxTextureWidth() const { return MAX_TEXTURE_SIZE; }
  uint32_t maxTextureHeight() const { return MAX_TEXTURE_SIZE; }
  uint64_t dedicatedVideoMemory() const { return 0; }
  // Textures are memory of the CPU device, which holds NV12; nothing renders into NV12.
  bool nv12TexturesSupported() const { return true; }
  bool nv12RenderTargetsSupported() const { return false; }

 private:
  void makeSurface(uint32_t width, uint32_t height);
  void makeTexture();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  UINativeRenderTarget* target_ = nullptr;  // owns the surface and its cairo_t
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  float scale_ = 1.0f;
};
