#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/rendering/ui_graphics_context.h"

class RenderSystem;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

// Bitmaps on Cairo image surfaces: PNG (LodePNG) and JPEG (libjpeg-turbo) decoded to
// premultiplied BGRA, the named-image cache of the data folder with its scale variants, PNG and
// JPEG encoding into streams, and bitmaps and CPU textures drawn through a draw context. Images
// are outside input: sizes are checked before any buffer is made. Main thread only. Made by the
// window and held in a shared pointer; every UIBitmap must be gone before it is destroyed.
class UIGraphicsContextImpl : public UIGraphicsContext {
 public:
  // Decoded images wider or higher than this are refused.
  static constexpr uint32_t MAX_IMAGE_SIDE = 16384;
  static constexpr uint64_t MAX_IMAGE_BYTES = 256ull << 20;
  static constexpr int JPEG_QUALITY = 90;

  // renderSystem may be null (decoding and off-screen drawing only).
  static std::shared_ptr<UIGraphicsContextImpl> create(RenderSystem* renderSystem, UITextContext* textContext);

  UIGraphicsContextImpl(RenderSystem* renderSystem, UITextContext* textContext);
  ~UIGraphicsContextImpl() override;
  UIGraphicsContextImpl(const UIGraphicsContextImpl&) = delete;
  UIGraphicsContextImpl& operator=(const UIGraphicsContextImpl&) = delete;

  // The Cairo objects behind the opaque native handles.
  static cairo_surface_t* cairoSurface(UINativeSurface* surface) { return reinterpret_cast<cairo_surface_t*>(surface); }
  static UINativeSurface* nativeSurface(cairo_surface_t* surface) { return reinterpret_cast<UINativeSurface*>(surface); }

  // Cairo has no factory and the CPU graphics device is not the window's: both are null.
  UINativeFactory* getD2DFactory() override { return nullptr; }
  // The render system's cairo_t (a cairo_t*), null without a render system or a frame surface.
  UINativeDeviceContext* getD2DDeviceContext() override;
  // A cairo_surface_t*.
  UINativeSurface* getNativeBitmap(UINativeBitmap* handle) override;
  UINativeBitmap* wrapNativeBitmap(UINativeSurface* surface) override;
  UINativeDevice* getD3DDevice() override { return nullptr; }
  UINativeDeviceImmediateContext* getD3DDeviceContext() override { return nullptr; }

  void setIOManager(io::IOManager* ioManager) override { ioManager_ = ioManager; }
  UITextContext* getTextContext() override { return textContext_; }
  UINativeBitmap* acquireImage(const char16_t* name, uint32_t flags, uint32_t folderId) override;
  UINativeBitmap* createBitmap(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels, float dpiX,
                               float dpiY) override;
  UINativeBitmap* loadImageFromMemory(const void* data, uint32_t size, uint32_t format) override;
  UINativeBitmap* loadImage(const char16_t* path, const uint32_t* maximumSize) override;
  UINativeBitmap* createBitmapFromRenderTarget(UINativeRenderTarget* renderTarget) override;
  // False for a null handle, an unknown format or a failed write.
  bool saveImage(UINativeBitmap* handle, io::IReadWriteStream* stream, uint32_t format) override;
  void setScale(float scale) override;
  void getPixelSize(UINativeBitmap* handle, uint32_t* width, uint32_t* height) override;
  void makeBitmap(std::shared_ptr<UIBitmap>& out, UINativeBitmap* handle) override;
  void releaseBitmap(UINativeBitmap* handle) override;
  void drawBitmapAtOrigin(const std::shared_ptr<UIBitmap>& bitmap, float opacity, const UIRect* source, bool exact,
                          UIDrawContext* drawContext) override;
  void drawBitmapRegion(UINativeBitmap* handle, const UIRect* destination, float opacity, const UIRect* source,
                        bool exact, UIDrawContext* drawContext) override;
  // Draws a B8G8R8A8 texture of the CPU device straight from its memory.
  void drawTexture(const rhi::Texture* texture, uint32_t pixelWidth, uint32_t pixelHeight,
                   const UIRect* normalisedSource, float opacity, const UIRect* destination, bool exact,
                   UIDrawContext* drawContext) override;

  uint32_t liveBitmapCount() const { return liveBitmaps_; }
  uint32_t scalePercent() const { return scalePercent_; }
  float getScale() const { return scale_; }

 private:
  struct CacheEntry {
    UINativeBitmap* handle;
    uint32_t flags;
  };
  struct ScalableImage {
    UINativeBitmap* handle;
    std::u16string name;
  };

  // Loads a file (UTF-16 path) into a new surface; null on any failure.
  cairo_surface_t* loadSurface(const char16_t* path, const uint32_t* maximumSize, float* dpi) const;
  UINativeBitmap* newHandle(cairo_surface_t* surface, float dpi);
  // The data folder's path of name into out; fatal when the io manager cannot build it.
  void buildDataPath(uint32_t folderId, const std::u16string& name, char16_t* out, uint64_t capacity) const;

  uint32_t liveBitmaps_ = 0;  // handles made and not yet released
  RenderSystem* renderSystem_;
  UITextContext* textContext_;
  io::IOManager* ioManager_ = nullptr;
  std::vector<std::u16string> imageNames_;  // parallel to imageEntries_
  std::vector<CacheEntry> imageEntries_;
  std::vector<ScalableImage> scalableImages_;  // in load order
  uint32_t scalePercent_ = 100;
  float scale_ = 1.0f;
  std::vector<uint8_t> textureScratch_;  // R8G8B8A8 textures in Cairo's order, one draw at a time
  std::vector<uint8_t> shrinkScratch_;   // box halvings of a texture, one draw at a time
};
