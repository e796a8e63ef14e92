#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/ui_rect.h"

namespace uitest {

// A graphics context whose bitmaps are plain pixel copies. It counts live bitmaps like the real
// one and logs the bitmap draws it is asked for. Main thread; owned by the test.
class FakeGraphicsContext : public UIGraphicsContext {
 public:
  struct Bitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    float dpiX = 96.0f;
    float dpiY = 96.0f;
    std::vector<uint32_t> pixels;  // BGRA, tightly packed
    uint32_t references = 0;       // holders of a named image; 0 for the others
    std::u16string name;
  };
  struct DrawnBitmap {
    const UINativeBitmap* handle;
    UIRect destination;
    UIRect source;
    float opacity;
    bool exact;
  };

  FakeGraphicsContext() = default;
  // Every bitmap must be released by now, as with the real context.
  ~FakeGraphicsContext() override;

  static Bitmap* bitmapOf(UINativeBitmap* handle) { return reinterpret_cast<Bitmap*>(handle); }

  // The fake's native surface is its Bitmap record; it has no factory, device context or device.
  UINativeFactory* getD2DFactory() override { return nullptr; }
  UINativeDeviceContext* getD2DDeviceContext() override { return nullptr; }
  UINativeSurface* getNativeBitmap(UINativeBitmap* handle) override {
    return reinterpret_cast<UINativeSurface*>(handle);
  }
  // A new handle with a copy of the surface's pixels.
  UINativeBitmap* wrapNativeBitmap(UINativeSurface* surface) override;
  UINativeDevice* getD3DDevice() override { return nullptr; }
  UINativeDeviceImmediateContext* getD3DDeviceContext() override { return nullptr; }
  void setIOManager(io::IOManager* ioManager) override { ioManager_ = ioManager; }
  UITextContext* getTextContext() override { return textContext; }
  UINativeBitmap* acquireImage(const char16_t* name, uint32_t flags, uint32_t folderId) override;
  UINativeBitmap* createBitmap(uint32_t width, uint32_t height, uint32_t rowPitch, const void* pixels,
                               float dpiX, float dpiY) override;
  // The fake "decodes" a 8-byte header {u32 width, u32 height} followed by BGRA pixels.
  UINativeBitmap* loadImageFromMemory(const void* data, uint32_t size, uint32_t format) override;
  // Files are not read: paths registered with addFile load as bitmaps of that size.
  UINativeBitmap* loadImage(const char16_t* path, const uint32_t* maximumSize) override;
  UINativeBitmap* createBitmapFromRenderTarget(UINativeRenderTarget* renderTarget) override;
  bool saveImage(UINativeBitmap* handle, io::IReadWriteStream* stream, uint32_t format) override;
  void setScale(float scale) override { scale_ = scale; }
  void getPixelSize(UINativeBitmap* handle, uint32_t* width, uint32_t* height) override;
  void makeBitmap(std::shared_ptr<UIBitmap>& out, UINativeBitmap* handle) override;
  void releaseBitmap(UINativeBitmap* handle) override;
  void drawBitmapAtOrigin(const std::shared_ptr<UIBitmap>& bitmap, float opacity, const UIRect* source,
                          bool exact, UIDrawContext* drawContext) override;
  void drawBitmapRegion(UINativeBitmap* handle, const UIRect* destination, float opacity,
                        const UIRect* source, bool exact, UIDrawContext* drawContext) override;
  void drawTexture(const rhi::Texture* texture, uint32_t pixelWidth, uint32_t pixelHeight,
                   const UIRect* normalisedSource, float opacity, const UIRect* destination, bool exact,
                   UIDrawContext* drawContext) override;

  // A file that loadImage and acquireImage find, with the given pixel size and dpi.
  void addFile(const std::u16string& path, uint32_t width, uint32_t height, float dpi);
  // createBitmapFromRenderTarget makes bitmaps of this pixel size (at 96 dpi); none while 0.
  void setRenderTargetBitmapSize(uint32_t width, uint32_t height) {
    targetWidth_ = width;
    targetHeight_ = height;
  }
  // createBitmap fails from now on (as when the device is lost).
  void failCreation(bool fail) { failCreation_ = fail; }

  uint32_t liveCount() const { return cnt_; }
  uint32_t releaseCalls() const { return releaseCalls_; }
  const std::vector<DrawnBitmap>& drawn() const { return drawn_; }
  int savedCount() const { return saved_; }

  // The text context handed out to views (none unless a test sets it).
  UITextContext* textContext = nullptr;

 private:
  struct File {
    std::u16string path;
    uint32_t width;
    uint32_t height;
    float dpi;
  };
  Bitmap* newBitmap(uint32_t width, uint32_t height, float dpiX, float dpiY);
  const File* findFile(const std::u16string& path) const;

  uint32_t cnt_ = 0;
  uint32_t releaseCalls_ = 0;
  int saved_ = 0;
  bool failCreation_ = false;
  uint32_t targetWidth_ = 0;
  uint32_t targetHeight_ = 0;
  float scale_ = 1.0f;
  io::IOManager* ioManager_ = nullptr;
  std::vector<File> files_;
  std::vector<Bitmap*> named_;
  std::vector<DrawnBitmap> drawn_;
};

// Makes a context process-wide for one scope, restoring the previous one after.
class ScopedGraphicsContext {
 public:
  explicit ScopedGraphicsContext(UIGraphicsContext* context) : previous_(getGraphicsContext()) {
    setGraphicsContext(context);
  }
  ~ScopedGraphicsContext() { setGraphicsContext(previous_); }
  ScopedGraphicsContext(const ScopedGraphicsContext&) = delete;
  ScopedGraphicsContext& operator=(const ScopedGraphicsContext&) = delete;

 private:
  UIGraphicsContext* previous_;
};

}  // namespace uitest
