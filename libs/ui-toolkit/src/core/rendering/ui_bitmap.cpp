/*
 * Creates bitmaps through the current graphics context and ties each native handle to a shared
 * object that gives the handle back to its owner on destruction. A loader asks the context for a
 * handle, has the context wrap it, and stores the result in a holder together with bounds taken
 * from the bitmap's size. A failed load empties the holder, so the previous content is dropped
 * either way. Saving goes the other way, from the holder through the bitmap's own owner.
 */
#include "ui/core/rendering/ui_bitmap.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_surface_cache.h"

namespace {

// The io manager's folder id of the program's data folder.
constexpr uint32_t DATA_FOLDER = 4;

// Wraps a fresh handle and hands it to the holder; false (holder empty) for a null handle.
bool holdNew(UIBitmapHolder& holder, UIGraphicsContext* context, UINativeBitmap* handle) {
  std::shared_ptr<UIBitmap> bitmap;
  if (handle) context->makeBitmap(bitmap, handle);
  UIBitmap::assign(holder, bitmap);
  // Read back from the holder, not from the handle, so a wrap that yields no bitmap also counts as
  // failure.
  return UIBitmap::isValid(holder);
}

}  // namespace

std::shared_ptr<UIBitmap> UIBitmap::create() { return std::make_shared<UIBitmap>(); }

// Without an owner there is nothing to release. With one, that context is called here, so it must
// still be alive when the last reference goes.
UIBitmap::~UIBitmap() {
  if (owner_) owner_->releaseBitmap(handle_);
}

void UIBitmap::attach(UINativeBitmap* bitmap, UIGraphicsContext* owner, const UISize& size) {
  UINativeBitmap* const handle = handle_;
  // A bitmap takes one handle in its life: a second attach would overwrite the first handle, which
  // would then never be released.
  FATAL_ASSERT(!handle && bitmap);
  handle_ = bitmap;
  owner_ = owner;
  size_ = size;
}

// Converts pixels to units of 1/96 inch, so 300 pixels at 144 dpi give 200. Both dpi values must
// be non-zero. Holders filled earlier keep their old bounds.
void UIBitmap::updateDipSize(const float dpi[2]) {
  if (!handle_) return;
  uint32_t width = 0;
  uint32_t height = 0;
  owner_->getPixelSize(handle_, &width, &height);
  size_ = {static_cast<float>(width) * 96.0f / dpi[0], static_cast<float>(height) * 96.0f / dpi[1]};
}

bool UIBitmap::createFromPixels(std::shared_ptr<UIBitmap>& out, uint32_t width, uint32_t height,
                                uint32_t rowPitch, const void* pixels, float dpiX, float dpiY) {
  // Cleared first so that no failure path leaves the caller with the old bitmap.
  out.reset();
  UIGraphicsContext* context = getGraphicsContext();
  if (!context) return false;
  if (UINativeBitmap* handle = context->createBitmap(width, height, rowPitch, pixels, dpiX, dpiY)) {
    context->makeBitmap(out, handle);
  }
  return out != nullptr;
}

bool UIBitmap::createFromPixels(UIBitmapHolder& holder, uint32_t width, uint32_t height,
                                uint32_t rowPitch, const void* pixels, float dpiX, float dpiY) {
  std::shared_ptr<UIBitmap> bitmap;
  createFromPixels(bitmap, width, height, rowPitch, pixels, dpiX, dpiY);
  assign(holder, bitmap);
  return isValid(holder);
}

bool UIBitmap::load(UIBitmapHolder& holder, const char16_t* path, const uint32_t* maximumSize) {
  UIGraphicsContext* context = getGraphicsContext();
  if (!context) {
    // Same outcome as a failed load, so callers need to test only one thing.
    reset(holder);
    return false;
  }
  return holdNew(holder, context, context->loadImage(path, maximumSize));
}

bool UIBitmap::loadNamed(UIBitmapHolder& holder, const char16_t* name, uint32_t flags) {
  UIGraphicsContext* context = getGraphicsContext();
  if (!context) {
    reset(holder);
    return false;
  }
  return holdNew(holder, context, context->acquireImage(name, flags, DATA_FOLDER));
}

bool UIBitmap::loadFromMemory(UIBitmapHolder& holder, const void* data, uint32_t size, uint32_t format) {
  UIGraphicsContext* context = getGraphicsContext();
  if (!context) {
    reset(holder);
    return false;
  }
  return holdNew(holder, context, context->loadImageFromMemory(data, size, format));
}

bool UIBitmap::save(const UIBitmapHolder& holder, io::IReadWriteStream* stream, uint32_t format) {
  if (!holder.bitmap) return false;
  // The handle belongs to the context that made it, which need not be the current one.
  UIGraphicsContext* owner = holder.bitmap->getOwner();
  return owner && owner->saveImage(holder.bitmap->getHandle(), stream, format);
}

// Copies a cache's render target into a bitmap. Null means that the copy or the wrap failed;
// graphicsContext itself must not be null.
std::shared_ptr<UIBitmap> UIBitmap::createFromNative(const UISurfaceCache& cache,
                                                     UIGraphicsContext* graphicsContext) {
  std::shared_ptr<UIBitmap> bitmap;
  UINativeBitmap* handle = graphicsContext->createBitmapFromRenderTarget(cache.getRenderTarget());
  if (!handle) return bitmap;
  graphicsContext->makeBitmap(bitmap, handle);
  if (!bitmap) return bitmap;
  uint32_t width = 0;
  uint32_t height = 0;
  cache.getPixelSize(&width, &height);
  const float scale = cache.getOwner() ? cache.getOwner()->getScale() : 0.0f;
  // The size is in scaled units: an 800x600 target at scale 2 becomes 400x300. Without an owner or
  // a positive scale, the size set during wrapping stays.
  if (scale > 0.0f) bitmap->size_ = {static_cast<float>(width) / scale, static_cast<float>(height) / scale};
  return bitmap;
}

void UIBitmap::assign(UIBitmapHolder& holder, const std::shared_ptr<UIBitmap>& bitmap) {
  holder.bitmap = bitmap;
  // The bounds are a snapshot of the size at this moment; a null bitmap gives empty bounds.
  holder.bounds = bitmap ? UIRect::fromSize(bitmap->getSize()) : UIRect{};
}

void UIBitmap::reset(UIBitmapHolder& holder) {
  holder.bitmap.reset();
  holder.bounds = {};
}

UIBitmapHolder UIBitmap::makeEmpty() { return {}; }

bool UIBitmap::isValid(const UIBitmapHolder& holder) { return holder.bitmap != nullptr; }
