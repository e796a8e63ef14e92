#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/rendering/ui_native_handles.h"

struct UIRect;
class UIBitmap;
class UIDrawContext;
class UITextContext;

namespace io {
class IOManager;
class IReadWriteStream;
}  // namespace io

namespace rhi {
struct Texture;
}  // namespace rhi

// Interface for bitmaps: images loaded from files, memory and the data folder, bitmaps from
// pixels and from render targets, images saved into streams, bitmaps and textures drawn.
// Main thread only. One per window, owned by the window through a shared pointer; every
// UIBitmap it made must be gone before it is destroyed.
class UIGraphicsContext {
 public:
  virtual ~UIGraphicsContext() = default;

  // Native access for code that draws with the platform's own interface; each is null where the
  // platform has no such object.
  virtual UINativeFactory* getD2DFactory() = 0;
  virtual UINativeDeviceContext* getD2DDeviceContext() = 0;
  // The handle's surface; null for a null handle.
  virtual UINativeSurface* getNativeBitmap(UINativeBitmap* handle) = 0;
  // A new uncached handle holding a reference to the surface; null for null. Counts one live bitmap.
  virtual UINativeBitmap* wrapNativeBitmap(UINativeSurface* surface) = 0;
  virtual UINativeDevice* getD3DDevice() = 0;
  virtual UINativeDeviceImmediateContext* getD3DDeviceContext() = 0;

  virtual void setIOManager(io::IOManager* ioManager) = 0;
  virtual UITextContext* getTextContext() = 0;

  // A shared image of the data folder by name (the same handle for the same name, counted);
  // flags bit 0 appends the current scale suffix and ".png". Null when it cannot be loaded.
  virtual UINativeBitmap* acquireImage(const char16_t* name, uint32_t flags, uint32_t folderId) = 0;
  // A bitmap from a copy of 32-bit BGRA rows (alpha ignored) at the given dots per inch; null on
  // failure. Counts one live bitmap.
  virtual UINativeBitmap* createBitmap(uint32_t width, uint32_t height, uint32_t rowPitch,
                                       const void* pixels, float dpiX, float dpiY) = 0;
  // format 0 detects, 1 PNG, 2 JPEG. Null when the bytes do not decode.
  virtual UINativeBitmap* loadImageFromMemory(const void* data, uint32_t size, uint32_t format) = 0;
  // maximumSize {width, height} or null. Null when the file is missing or does not decode.
  virtual UINativeBitmap* loadImage(const char16_t* path, const uint32_t* maximumSize) = 0;
  virtual UINativeBitmap* createBitmapFromRenderTarget(UINativeRenderTarget* renderTarget) = 0;
  // format 1 PNG, 2 JPEG; true without writing for a null handle.
  virtual bool saveImage(UINativeBitmap* handle, io::IReadWriteStream* stream, uint32_t format) = 0;
  virtual void setScale(float scale) = 0;
  // The bitmap's pixel size; (0, 0) for null.
  virtual void getPixelSize(UINativeBitmap* handle, uint32_t* width, uint32_t* height) = 0;
  // Wraps a handle in a UIBitmap owned by this context with the bitmap's size in DIPs; leaves
  // out empty for a null handle.
  virtual void makeBitmap(std::shared_ptr<UIBitmap>& out, UINativeBitmap* handle) = 0;
  // Gives a handle back; null is ignored. Called by UIBitmap on its last reference.
  virtual void releaseBitmap(UINativeBitmap* handle) = 0;

  virtual void drawBitmapAtOrigin(const std::shared_ptr<UIBitmap>& bitmap, float opacity,
                                  const UIRect* source, bool exact, UIDrawContext* drawContext) = 0;
  // exact selects nearest-neighbour sampling, otherwise linear.
  virtual void drawBitmapRegion(UINativeBitmap* handle, const UIRect* destination, float opacity,
                                const UIRect* source, bool exact, UIDrawContext* drawContext) = 0;
  virtual void drawTexture(const rhi::Texture* texture, uint32_t pixelWidth, uint32_t pixelHeight,
                           const UIRect* normalisedSource, float opacity, const UIRect* destination,
                           bool exact, UIDrawContext* drawContext) = 0;
};

// The process-wide graphics context that the bitmap operations use; set once by the view
// manager's initialisation (and by tests). Main thread only.
void setGraphicsContext(UIGraphicsContext* context);
UIGraphicsContext* getGraphicsContext();
