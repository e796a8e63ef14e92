/*
 * Stands in for the graphics context in tests: bitmaps are plain heap objects with pixels, files
 * are entries a test has registered, and drawing only adds records to a list. Native handles are
 * the addresses of these bitmap objects. Pictures acquired by name are shared and counted, while
 * the others belong to a single holder and go with their first release. A count of live bitmaps
 * follows creation and release, and the destructor insists that it ends at zero.
 */
#include "kit/fake_graphics_context.h"

#include <algorithm>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/ui_rect.h"

namespace uitest {

namespace {
UINativeBitmap* toHandle(FakeGraphicsContext::Bitmap* bitmap) {
  // The native type is only a label for the pointer; the handle must be turned back into a Bitmap
  // before anything is read from it.
  return reinterpret_cast<UINativeBitmap*>(bitmap);
}
}  // namespace

FakeGraphicsContext::~FakeGraphicsContext() {
  for (Bitmap* bitmap : named_) {
    bitmap->references = 1;
    releaseBitmap(toHandle(bitmap));
  }
  const uint32_t _cnt = cnt_;
  // A bitmap that was created and never released keeps the count above zero and stops the run
  // here, which turns a leak into a visible failure.
  FATAL_ASSERT(_cnt == 0);
}

FakeGraphicsContext::Bitmap* FakeGraphicsContext::newBitmap(uint32_t width, uint32_t height, float dpiX,
                                                            float dpiY) {
  auto* bitmap = new Bitmap;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->dpiX = dpiX;
  bitmap->dpiY = dpiY;
  // Pixels start as zero, and most creators leave them so. The size is widened before multiplying
  // so that the product is not limited to 32 bits.
  bitmap->pixels.assign(static_cast<size_t>(width) * height, 0);
  ++cnt_;
  return bitmap;
}

const FakeGraphicsContext::File* FakeGraphicsContext::findFile(const std::u16string& path) const {
  for (const File& file : files_) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

void FakeGraphicsContext::addFile(const std::u16string& path, uint32_t width, uint32_t height, float dpi) {
  files_.push_back({path, width, height, dpi});
}

UINativeBitmap* FakeGraphicsContext::acquireImage(const char16_t* name, uint32_t flags, uint32_t) {
  for (Bitmap* bitmap : named_) {
    // Sharing goes by name alone: the flags are not compared, so a second call with other flags
    // gets the bitmap loaded first.
    if (bitmap->name == name) {
      ++bitmap->references;
      return toHandle(bitmap);
    }
  }
  std::u16string fileName = name;
  if (flags & 1u) fileName += u"@100.png";
  const File* file = findFile(fileName);
  if (!file) return nullptr;
  Bitmap* bitmap = newBitmap(file->width, file->height, file->dpi, file->dpi);
  bitmap->references = 1;
  bitmap->name = name;
  named_.push_back(bitmap);
  return toHandle(bitmap);
}

UINativeBitmap* FakeGraphicsContext::createBitmap(uint32_t width, uint32_t height, uint32_t rowPitch,
                                                  const void* pixels, float dpiX, float dpiY) {
  // The pitch is in bytes and may exceed width * 4 for padded rows, but not fall below it. A width
  // of 3 needs at least 12.
  if (failCreation_ || width == 0 || height == 0 || !pixels || rowPitch < width * 4) return nullptr;
  Bitmap* bitmap = newBitmap(width, height, dpiX, dpiY);
  const auto* rows = static_cast<const uint8_t*>(pixels);
  for (uint32_t y = 0; y < height; ++y) {
    // Copied row by row, because the source may have padding after each row while the stored
    // pixels have none.
    std::memcpy(&bitmap->pixels[static_cast<size_t>(y) * width], rows + static_cast<size_t>(y) * rowPitch,
                static_cast<size_t>(width) * 4);
  }
  return toHandle(bitmap);
}

// The expected data is a width and a height of 4 bytes each, followed by 4-byte pixels without
// padding. It is not a real image format, so tests have to build it themselves.
UINativeBitmap* FakeGraphicsContext::loadImageFromMemory(const void* data, uint32_t size, uint32_t) {
  if (!data || size < 8) return nullptr;
  uint32_t header[2];
  std::memcpy(header, data, sizeof(header));
  // Dividing avoids a product that could overflow. A 2 x 3 picture needs 8 + 24 = 32 bytes: 24 / 4
  // / 2 = 3 rows are enough, whereas 31 bytes give only 2 and are refused. Extra bytes are
  // ignored.
  if (header[0] == 0 || header[1] == 0 || (size - 8) / 4 / header[0] < header[1]) return nullptr;
  return createBitmap(header[0], header[1], header[0] * 4, static_cast<const uint8_t*>(data) + 8, 96.0f,
                      96.0f);
}

UINativeBitmap* FakeGraphicsContext::loadImage(const char16_t* path, const uint32_t* maximumSize) {
  const File* file = findFile(path);
  if (!file) return nullptr;
  uint32_t width = file->width;
  uint32_t height = file->height;
  if (maximumSize && (width > maximumSize[0] || height > maximumSize[1])) {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The longer side is set to its maximum and the other follows the aspect ratio, rounded down:
    // 400 x 100 with limits of 200 x 200 becomes 200 x 50.
    if (width > height) {
      width = maximumSize[0];
      height = static_cast<uint32_t>(static_cast<float>(maximumSize[0]) / aspect);
    } else {
      height = maximumSize[1];
      width = static_cast<uint32_t>(static_cast<float>(maximumSize[1]) * aspect);
    }
  }
  return toHandle(newBitmap(width, height, file->dpi, file->dpi));
}

UINativeBitmap* FakeGraphicsContext::wrapNativeBitmap(UINativeSurface* surface) {
  if (!surface) return nullptr;
  // The surface passed in must really be one of this class's bitmaps. Its pixels are copied, so
  // the two can be released independently.
  const Bitmap* source = reinterpret_cast<const Bitmap*>(surface);
  Bitmap* bitmap = newBitmap(source->width, source->height, source->dpiX, source->dpiY);
  bitmap->pixels = source->pixels;
  return toHandle(bitmap);
}

UINativeBitmap* FakeGraphicsContext::createBitmapFromRenderTarget(UINativeRenderTarget* renderTarget) {
  if (!renderTarget || targetWidth_ == 0 || targetHeight_ == 0) return nullptr;
  return toHandle(newBitmap(targetWidth_, targetHeight_, 96.0f, 96.0f));
}

bool FakeGraphicsContext::saveImage(UINativeBitmap* handle, io::IReadWriteStream*, uint32_t format) {
  // Saving nothing counts as success but is not added to saved_. Nothing is written to the stream
  // in any case, so tests can check the result and the count, not the output.
  if (!handle) return true;
  if (format != 1 && format != 2) return false;
  ++saved_;
  return true;
}

void FakeGraphicsContext::getPixelSize(UINativeBitmap* handle, uint32_t* width, uint32_t* height) {
  const Bitmap* bitmap = bitmapOf(handle);
  *width = bitmap ? bitmap->width : 0;
  *height = bitmap ? bitmap->height : 0;
}

void FakeGraphicsContext::makeBitmap(std::shared_ptr<UIBitmap>& out, UINativeBitmap* handle) {
  // Cleared first, so that a null handle leaves the caller with no bitmap and not with the
  // previous one.
  out.reset();
  const Bitmap* bitmap = bitmapOf(handle);
  if (!bitmap) return;
  out = UIBitmap::create();
  // The size is given in units of 1/96 inch: 200 pixels at 192 dpi make 100 units.
  out->attach(handle, this,
              {static_cast<float>(bitmap->width) * 96.0f / bitmap->dpiX,
               static_cast<float>(bitmap->height) * 96.0f / bitmap->dpiY});
}

void FakeGraphicsContext::releaseBitmap(UINativeBitmap* handle) {
  // Counts calls and not freed bitmaps, so null handles and releases of shared pictures are
  // included.
  ++releaseCalls_;
  Bitmap* bitmap = bitmapOf(handle);
  if (!bitmap) return;
  if (bitmap->references > 0) {
    if (--bitmap->references > 0) return;
    // The name entry has to go before the object is deleted, or the next acquireImage would
    // compare against freed memory. A picture acquired twice gets here on its second release.
    named_.erase(std::find(named_.begin(), named_.end(), bitmap));
  }
  delete bitmap;
  --cnt_;
}

void FakeGraphicsContext::drawBitmapAtOrigin(const std::shared_ptr<UIBitmap>& bitmap, float opacity,
                                             const UIRect* source, bool exact, UIDrawContext*) {
  if (!bitmap || !bitmap->getHandle()) return;
  // A missing source is recorded as a default rectangle, so a test cannot tell it from an empty
  // one that was passed in.
  drawn_.push_back({bitmap->getHandle(), UIRect::fromSize(bitmap->getSize()), source ? *source : UIRect{},
                    opacity, exact});
}

void FakeGraphicsContext::drawBitmapRegion(UINativeBitmap* handle, const UIRect* destination, float opacity,
                                           const UIRect* source, bool exact, UIDrawContext*) {
  if (!handle) return;
  // The source may be null, but the destination is read without a check and must be given.
  drawn_.push_back({handle, *destination, source ? *source : UIRect{}, opacity, exact});
}

void FakeGraphicsContext::drawTexture(const rhi::Texture*, uint32_t pixelWidth, uint32_t pixelHeight,
                                      const UIRect* normalisedSource, float opacity, const UIRect* destination,
                                      bool exact, UIDrawContext*) {
  UIRect source{};
  if (normalisedSource) {
    // The source arrives as fractions of the texture and is recorded in pixels: 0.25 of a 200
    // pixel width becomes 50.
    source = {normalisedSource->left * pixelWidth, normalisedSource->top * pixelHeight,
              normalisedSource->right * pixelWidth, normalisedSource->bottom * pixelHeight};
  }
  // Textures have no bitmap handle, so their records carry null, which tells them apart from
  // bitmap draws.
  drawn_.push_back({nullptr, *destination, source, opacity, exact});
}

}  // namespace uitest
