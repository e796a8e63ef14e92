#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_size.h"

class UIGraphicsContext;
class UISurfaceCache;
struct UIBitmapHolder;

namespace io {
class IReadWriteStream;
}  // namespace io

// A picture held by shared pointers; an empty pointer means no picture. The last reference
// gives the native bitmap back to the graphics context that made it, so every UIBitmap must be
// gone before that context. Main thread only.
class UIBitmap : public std::enable_shared_from_this<UIBitmap> {
 public:
  // A new bitmap with no handle and no owner, allocated with its control block.
  static std::shared_ptr<UIBitmap> create();

  UIBitmap() = default;
  ~UIBitmap();
  UIBitmap(const UIBitmap&) = delete;
  UIBitmap& operator=(const UIBitmap&) = delete;

  // Fills a new bitmap with its native bitmap; fatal when it already has one or bitmap is null.
  void attach(UINativeBitmap* bitmap, UIGraphicsContext* owner, const UISize& size);
  // Recomputes the DIP size from the owner's pixel size at dpi {x, y}.
  void updateDipSize(const float dpi[2]);

  UINativeBitmap* getHandle() const { return handle_; }
  UIGraphicsContext* getOwner() const { return owner_; }
  const UISize& getSize() const { return size_; }

  // Through the process-wide graphics context. Each leaves the result empty on failure.
  // Pixels are 32-bit BGRA rows, alpha ignored, copied.
  static bool createFromPixels(std::shared_ptr<UIBitmap>& out, uint32_t width, uint32_t height,
                               uint32_t rowPitch, const void* pixels, float dpiX, float dpiY);
  static bool createFromPixels(UIBitmapHolder& holder, uint32_t width, uint32_t height,
                               uint32_t rowPitch, const void* pixels, float dpiX, float dpiY);
  static bool load(UIBitmapHolder& holder, const char16_t* path, const uint32_t* maximumSize);
  // flags bit 0: the name has no extension; the scale suffix and ".png" are appended.
  static bool loadNamed(UIBitmapHolder& holder, const char16_t* name, uint32_t flags);
  // format 0 detects, 1 PNG, 2 JPEG.
  static bool loadFromMemory(UIBitmapHolder& holder, const void* data, uint32_t size, uint32_t format);
  // format 1 PNG, 2 JPEG; false for an empty holder.
  static bool save(const UIBitmapHolder& holder, io::IReadWriteStream* stream, uint32_t format);

  // A bitmap over a surface cache's pixels, its DIP size the pixel size divided by the scale of
  // the draw context that owns the cache. Empty when the render target gives no bitmap.
  static std::shared_ptr<UIBitmap> createFromNative(const UISurfaceCache& cache,
                                                    UIGraphicsContext* graphicsContext);

  static void assign(UIBitmapHolder& holder, const std::shared_ptr<UIBitmap>& bitmap);
  static void reset(UIBitmapHolder& holder);
  static void reset(std::shared_ptr<UIBitmap>& bitmap) { bitmap.reset(); }
  static UIBitmapHolder makeEmpty();
  static bool isValid(const UIBitmapHolder& holder);
  static bool isValid(const std::shared_ptr<UIBitmap>& bitmap) { return bitmap != nullptr; }

 private:
  UINativeBitmap* handle_ = nullptr;
  UIGraphicsContext* owner_ = nullptr;
  UISize size_;
};
