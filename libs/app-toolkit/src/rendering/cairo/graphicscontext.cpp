/*
 * Turns image files, memory blocks, raw pixels and GPU textures into Cairo surfaces and paints
 * them. Loaded surfaces are wrapped in a UINativeBitmap by newHandle, can be attached to a
 * UIBitmap by makeBitmap, and reach the screen through drawSurface. acquireImage shares handles by
 * name under a reference count, and setScale swaps the surface inside the scalable ones while the
 * handle stays the same. releaseBitmap undoes both kinds of creation, and liveBitmaps_ counts the
 * handles still out, which must be zero when the context ends. drawTexture makes no handle: it
 * wraps the texture's memory or a scratch buffer for a single paint.
 */
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/platform/render_system.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/io/io_manager.h"
#include "foundation/io/stream.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/text_conversion.h"
#include "rendering/cairo/box_halving.h"
#include "rendering/cairo/cairo_handles.h"
#include "rendering/cairo/image_codec.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/ui_rect.h"

namespace {

// Counted in UTF-16 units. The UTF-8 buffers take three times as much, since one unit becomes at
// most three bytes and a surrogate pair four bytes for its two units.
constexpr uint32_t kPathCapacity = 256;
// Must stay ascending, because setScale takes the first entry that is large enough. Each value
// also needs its row in dpiOfPath, or its files would load at 96 dpi and show too large.
constexpr uint32_t kScalePercents[] = {100, 125, 140, 180, 200};

bool endsWith(const std::u16string_view text, const std::u16string_view suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// JPEG by the file name's ending exactly as written; every other name is read as PNG.
uint32_t formatOfPath(std::u16string_view path) {
  return endsWith(path, u".jpg") || endsWith(path, u".jpeg") || endsWith(path, u".JPG") ? image_codec::IF_Jpeg
                                                                                         : image_codec::IF_Png;
}

// 96 x the scale of an "@NNN" suffix (the last at sign after the first character), else 96.
float dpiOfPath(std::u16string_view path) {
  const size_t at = path.rfind(u'@');
  if (at == std::u16string_view::npos || at == 0 || path.size() < at + 4) return 96.0f;
  const std::u16string_view digits = path.substr(at + 1, 3);
  static const struct {
    const char16_t* digits;
    float scale;
  } kSuffixes[] = {{u"100", 1.0f}, {u"125", 1.25f}, {u"140", 1.4f}, {u"180", 1.8f}, {u"200", 2.0f}};
  for (const auto& suffix : kSuffixes)
    if (digits == suffix.digits) return 96.0f * suffix.scale;
  return 96.0f;
}

// "@NNN.png" of a scale percent.
std::u16string scaleSuffix(uint32_t percent) {
  // For 125 the digits are 125 / 100 = 1, 125 / 10 % 10 = 2 and 125 % 10 = 5, giving "@125.png".
  // This holds for percents of three digits only.
  return {u'@', static_cast<char16_t>(u'0' + percent / 100), static_cast<char16_t>(u'0' + percent / 10 % 10),
          static_cast<char16_t>(u'0' + percent % 10), u'.', u'p', u'n', u'g'};
}

// An ARGB32 surface over a buffer of its own that is not cleared, freed with the surface; or null.
cairo_surface_t* unclearedSurface(int width, int height) {
  static cairo_user_data_key_t kBufferKey;
  // Cairo chooses the row length, and answers -1 for a width it cannot represent.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (stride <= 0) return nullptr;
  void* buffer = std::malloc(static_cast<size_t>(stride) * static_cast<size_t>(height));
  if (!buffer) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(buffer),
                                                                 CAIRO_FORMAT_ARGB32, width, height, stride);
  // Only a successful cairo_surface_set_user_data hands the buffer to the surface. On either
  // failure the surface does not own it, so it is freed by hand, after the surface that points at
  // it.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kBufferKey, buffer, std::free) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    std::free(buffer);
    return nullptr;
  }
  return surface;
}

// The pixels into target as opaque, their alpha ignored: Cairo's copy of an RGB24 view where the
// rows start on words, else word by word.
void copyOpaque(const void* pixels, uint32_t rowPitch, cairo_surface_t* target) {
  const int width = cairo_image_surface_get_width(target);
  const int height = cairo_image_surface_get_height(target);
  // Cairo reads pixels as 32-bit words and refuses a stride that is not a multiple of four, so
  // both the start address and the pitch have to fit. The stride parameter is an int, hence the
  // INT32_MAX bound below.
  const bool aligned = reinterpret_cast<uintptr_t>(pixels) % 4 == 0 && rowPitch % 4 == 0;
  cairo_surface_t* source =
      aligned && rowPitch <= INT32_MAX ? cairo_image_surface_create_for_data(static_cast<unsigned char*>(const_cast<void*>(pixels)),
                                                                   CAIRO_FORMAT_RGB24, width, height,
                                                                   static_cast<int>(rowPitch))
                            : nullptr;
  bool copied = false;
  if (source && cairo_surface_status(source) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(target);
    // SOURCE replaces the target's content instead of blending with it, which matters because the
    // target's buffer may hold uninitialised memory. An RGB24 source has no alpha, so the ARGB32
    // target receives 255 there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    copied = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }
  if (source) cairo_surface_destroy(source);
  // Reached without a copy when the rows are unaligned or Cairo reported an error; the loop below
  // then writes every pixel itself.
  if (copied) return;
  uint8_t* dst = cairo_image_surface_get_data(target);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(target));
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    // Such rows need not start on a word.
    const uint8_t* s = static_cast<const uint8_t*>(pixels) + y * rowPitch;
    auto* d = reinterpret_cast<uint32_t*>(dst + y * stride);
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      uint32_t pixel;
      // memcpy reads the word from any address, where a uint32_t pointer would need alignment. The
      // OR then sets the alpha byte: 0x00336699 becomes 0xFF336699.
      std::memcpy(&pixel, s + x * 4, sizeof(pixel));
      d[x] = pixel | 0xFF000000u;
    }
  }
  // Cairo must be told about pixels written behind its back, or it may go on using what it had
  // cached for the surface.
  cairo_surface_mark_dirty(target);
}

// Maps the source rectangle onto the destination, both in user units. With a source 50 wide and a
// destination from 10 to 110, sx is 2, so the point 25 units into the source lands at 10 + 25 x 2
// = 60.
void drawSurface(cairo_t* cr, cairo_surface_t* surface, const UIRect& destination, const UIRect& source,
                 float opacity, cairo_filter_t filter) {
  // Cairo keeps a transformation that is not finite as an error of the context for good.
  const double sx = destination.width() / source.width();
  const double sy = destination.height() / source.height();
  // The comparisons are negated so that NaN fails them too. A zero source width makes sx infinite
  // or NaN, and nothing is drawn.
  if (!(source.width() > 0.0f) || !(source.height() > 0.0f) || !(destination.width() > 0.0f) ||
      !(destination.height() > 0.0f) || !std::isfinite(sx) || !std::isfinite(sy) ||
      !std::isfinite(destination.left) || !std::isfinite(destination.top) || !std::isfinite(source.left) ||
      !std::isfinite(source.top))
    return;
  cairo_save(cr);
  // The clip is set before the translate and scale, while coordinates are still the destination's.
  // It is needed because the paint below is unbounded and PAD would spread the edge pixels over
  // the whole target.
  cairo_rectangle(cr, destination.left, destination.top, destination.width(), destination.height());
  cairo_clip(cr);
  cairo_translate(cr, destination.left, destination.top);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, surface, -source.left, -source.top);
  // Filter and extend belong to the pattern that cairo_set_source_surface has just created, so
  // they have to be set after it. PAD makes bilinear sampling at the border repeat the edge pixels
  // instead of mixing in transparency.
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

}  // namespace

std::shared_ptr<UIGraphicsContextImpl> UIGraphicsContextImpl::create(RenderSystem* renderSystem,
                                                                     UITextContext* textContext) {
  return std::make_shared<UIGraphicsContextImpl>(renderSystem, textContext);
}

UIGraphicsContextImpl::UIGraphicsContextImpl(RenderSystem* renderSystem, UITextContext* textContext)
    : renderSystem_(renderSystem), textContext_(textContext) {}

UIGraphicsContextImpl::~UIGraphicsContextImpl() {
  // Every cached entry is released once; an image a bitmap still holds stays alive, and the
  // live count below reports it instead of freeing pixels under that bitmap.
  std::vector<UINativeBitmap*> cached;
  // The handles are copied first because releaseBitmap removes entries from imageEntries_ and
  // reorders it, which would break a loop running over it.
  cached.reserve(imageEntries_.size());
  for (const auto& entry : imageEntries_) cached.push_back(entry.handle);
  for (UINativeBitmap* handle : cached) releaseBitmap(handle);
  imageNames_.clear();
  imageEntries_.clear();
  scalableImages_.clear();
  const uint32_t _cnt = liveBitmaps_;
  FATAL_ASSERT(_cnt == 0);
}

// Takes over the caller's reference on the surface, which releaseBitmap later drops. The device
// scale makes Cairo measure the surface in units of 1/96 inch: at 192 dpi it is 2, so 200 pixels
// span 100 units.
UINativeBitmap* UIGraphicsContextImpl::newHandle(cairo_surface_t* surface, float dpi) {
  auto* handle = new UINativeBitmap;
  handle->surface = surface;
  handle->dpiX = handle->dpiY = dpi;
  cairo_surface_set_device_scale(surface, dpi / 96.0f, dpi / 96.0f);
  ++liveBitmaps_;
  return handle;
}

UINativeDeviceContext* UIGraphicsContextImpl::getD2DDeviceContext() {
  // The result is a cairo_t behind an opaque type, so a user has to cast it back before drawing
  // with it.
  return renderSystem_ ? reinterpret_cast<UINativeDeviceContext*>(renderSystem_->getCairo()) : nullptr;
}

UINativeSurface* UIGraphicsContextImpl::getNativeBitmap(UINativeBitmap* handle) {
  return handle ? nativeSurface(handle->surface) : nullptr;
}

// Shares the surface and takes a reference of its own, so the caller keeps theirs. The dpi is read
// back from the device scale: 1.25 gives 120.
UINativeBitmap* UIGraphicsContextImpl::wrapNativeBitmap(UINativeSurface* native) {
  cairo_surface_t* surface = cairoSurface(native);
  if (!surface) return nullptr;
  double sx = 1.0;
  double sy = 1.0;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  auto* handle = new UINativeBitmap;
  handle->surface = cairo_surface_reference(surface);
  handle->dpiX = static_cast<float>(96.0 * sx);
  handle->dpiY = static_cast<float>(96.0 * sy);
  ++liveBitmaps_;
  return handle;
}

// Returns a surface the caller owns, or null. The dpi is written only on success, so callers set
// their default beforehand.
cairo_surface_t* UIGraphicsContextImpl::loadSurface(const char16_t* path, const uint32_t* maximumSize,
                                                    float* dpi) const {
  char utf8[kPathCapacity * 3];
  if (!path || utils::wideToUtf8(path, utf8, sizeof(utf8)) == 0) return nullptr;
  std::vector<uint8_t> bytes;
  // Nothing that decodes within the limits is larger than the decoded limit itself.
  if (!image_codec::readFile(utf8, MAX_IMAGE_BYTES, &bytes)) return nullptr;
  const std::u16string_view name(path);
  cairo_surface_t* surface = image_codec::decode(bytes.data(), bytes.size(), formatOfPath(name));
  if (!surface) return nullptr;
  // A null maximumSize means no limit. Exceeding it on one side is enough to shrink; the full-size
  // surface is then released, and a failed shrink fails the whole load.
  if (maximumSize && (static_cast<uint32_t>(cairo_image_surface_get_width(surface)) > maximumSize[0] ||
                      static_cast<uint32_t>(cairo_image_surface_get_height(surface)) > maximumSize[1])) {
    cairo_surface_t* scaled = image_codec::shrinkToFit(surface, maximumSize[0], maximumSize[1]);
    cairo_surface_destroy(surface);
    surface = scaled;
    if (!surface) return nullptr;
  }
  *dpi = dpiOfPath(name);
  return surface;
}

UINativeBitmap* UIGraphicsContextImpl::loadImage(const char16_t* path, const uint32_t* maximumSize) {
  FATAL_ASSERT_MSG(ioManager_, "No io::IOManager specified!");
  float dpi = 96.0f;
  cairo_surface_t* surface = loadSurface(path, maximumSize, &dpi);
  return surface ? newHandle(surface, dpi) : nullptr;
}

UINativeBitmap* UIGraphicsContextImpl::loadImageFromMemory(const void* data, uint32_t size, uint32_t format) {
  // Formats 1 and 2 are passed on as they are; any other value lets the codec detect the format
  // from the data. Memory has no file name to take a scale from, so the dpi is 96.
  cairo_surface_t* surface = image_codec::decode(static_cast<const uint8_t*>(data), size,
                                                 format == 1 || format == 2 ? format : image_codec::IF_Detect);
  return surface ? newHandle(surface, 96.0f) : nullptr;
}

UINativeBitmap* UIGraphicsContextImpl::createBitmap(uint32_t width, uint32_t height, uint32_t rowPitch,
                                                    const void* pixels, float dpiX, float dpiY) {
  // The size check must precede the casts to int below. The row length is multiplied in 64 bits so
  // that it cannot wrap, and a pitch shorter than a row would make the copy read past the rows.
  if (!pixels || width == 0 || height == 0 || !image_codec::sizeAllowed(width, height) ||
      static_cast<uint64_t>(rowPitch) < static_cast<uint64_t>(width) * 4 || !(dpiX > 0.0f) || !(dpiY > 0.0f))
    return nullptr;
  // Every pixel is written below, so the buffer is not cleared first.
  cairo_surface_t* surface = unclearedSurface(static_cast<int>(width), static_cast<int>(height));
  if (!surface) return nullptr;
  copyOpaque(pixels, rowPitch, surface);
  // newHandle knows a single dpi for both axes, so the vertical one and the device scale are set
  // again afterwards.
  UINativeBitmap* handle = newHandle(surface, dpiX);
  handle->dpiY = dpiY;
  cairo_surface_set_device_scale(surface, dpiX / 96.0f, dpiY / 96.0f);
  return handle;
}

// Makes no snapshot: the handle refers to the target's own surface, so later drawing into the
// target shows in the bitmap too. The flush completes pending drawing first.
UINativeBitmap* UIGraphicsContextImpl::createBitmapFromRenderTarget(UINativeRenderTarget* renderTarget) {
  if (!renderTarget || !renderTarget->surface) return nullptr;
  cairo_surface_flush(renderTarget->surface);
  return wrapNativeBitmap(nativeSurface(renderTarget->surface));
}

void UIGraphicsContextImpl::buildDataPath(uint32_t folderId, const std::u16string& name, char16_t* out,
                                          uint64_t capacity) const {
  FATAL_ASSERT_MSG(ioManager_, "No io::IOManager specified!");
  const bool built = ioManager_->buildPathW(folderId, name.c_str(), out, capacity);
  FATAL_ASSERT(built);
}

UINativeBitmap* UIGraphicsContextImpl::acquireImage(const char16_t* name, uint32_t flags, uint32_t folderId) {
  // The key is the name without its scale suffix, so an image is still found after setScale has
  // changed the percent. A hit adds a reference, and each successful call needs its own
  // releaseBitmap.
  const std::u16string key(name);
  for (size_t i = 0; i < imageNames_.size(); ++i) {
    if (imageNames_[i] == key) {
      ++imageEntries_[i].handle->references;
      return imageEntries_[i].handle;
    }
  }
  std::u16string fileName = key;
  if (flags & 1) fileName += scaleSuffix(scalePercent_);
  char16_t path[kPathCapacity];
  buildDataPath(folderId, fileName, path, kPathCapacity);
  float dpi = 96.0f;
  cairo_surface_t* surface = loadSurface(path, nullptr, &dpi);
  // A failed load is not remembered, so the next call for the name tries the file again.
  if (!surface) return nullptr;
  UINativeBitmap* handle = newHandle(surface, dpi);
  handle->references = 1;
  // imageNames_ and imageEntries_ are parallel: the same index must mean the same image in both,
  // so they grow and shrink together.
  imageNames_.push_back(key);
  imageEntries_.push_back({handle, flags});
  if (flags & 1) {
    handle->scalable = 1;
    scalableImages_.push_back({handle, key});
  }
  return handle;
}

void UIGraphicsContextImpl::setScale(float scale) {
  scale_ = scale;
  // Rounds up to the next available step, so pictures are shrunk rather than enlarged within the
  // range. A scale of 1.5 gives 150 and picks 180; 0.75 is raised to 100, and 2.5 is cut to 200.
  const int clamped = std::clamp(static_cast<int>(scale * 100.0f), 100, 200);
  uint32_t percent = 200;
  for (uint32_t p : kScalePercents) {
    if (p >= static_cast<uint32_t>(clamped)) {
      percent = p;
      break;
    }
  }
  // Different scales can share a step, as 1.5 and 1.75 both pick 180; the files are then not read
  // again.
  if (percent == scalePercent_) return;
  scalePercent_ = percent;
  for (ScalableImage& image : scalableImages_) {
    char16_t path[kPathCapacity];
    buildDataPath(io::FID_ProgramData, image.name + scaleSuffix(percent), path, kPathCapacity);
    if (image.handle->surface) cairo_surface_destroy(image.handle->surface);
    image.handle->surface = nullptr;
    float dpi = 96.0f;
    // Holders keep the handle and see the new pixels; a failed load leaves it without any.
    if (cairo_surface_t* surface = loadSurface(path, nullptr, &dpi)) {
      image.handle->surface = surface;
      image.handle->dpiX = image.handle->dpiY = dpi;
      cairo_surface_set_device_scale(surface, dpi / 96.0f, dpi / 96.0f);
    }
  }
}

// Reports real pixels, untouched by the device scale, and 0 x 0 for a handle without a surface, as
// a failed reload in setScale leaves it.
void UIGraphicsContextImpl::getPixelSize(UINativeBitmap* handle, uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  if (!handle || !handle->surface) return;
  *width = static_cast<uint32_t>(cairo_image_surface_get_width(handle->surface));
  *height = static_cast<uint32_t>(cairo_image_surface_get_height(handle->surface));
}

void UIGraphicsContextImpl::makeBitmap(std::shared_ptr<UIBitmap>& out, UINativeBitmap* handle) {
  // Cleared first, so a missing image leaves the caller with null rather than the previous bitmap.
  out.reset();
  if (!handle || !handle->surface) return;
  uint32_t width = 0;
  uint32_t height = 0;
  getPixelSize(handle, &width, &height);
  out = UIBitmap::create();
  // The size is given in 1/96 inch: 280 pixels at 134.4 dpi become 280 x 96 / 134.4 = 200 units.
  out->attach(handle, this,
              {static_cast<float>(width) * 96.0f / handle->dpiX, static_cast<float>(height) * 96.0f / handle->dpiY});
}

void UIGraphicsContextImpl::releaseBitmap(UINativeBitmap* handle) {
  if (!handle) return;
  // Only handles in the cache are counted down here. One acquired twice goes from 2 to 1 and
  // returns below; the second release brings it to 0, removes its entry and goes on to free it.
  if (handle->references > 0 && !imageEntries_.empty()) {
    for (size_t i = 0; i < imageEntries_.size(); ++i) {
      if (imageEntries_[i].handle != handle) continue;
      if (--handle->references == 0) {
        // The last element fills the gap, which costs nothing to shift but changes the order. Both
        // vectors must be treated alike to stay parallel.
        imageNames_[i] = std::move(imageNames_.back());
        imageNames_.pop_back();
        imageEntries_[i] = imageEntries_.back();
        imageEntries_.pop_back();
      }
      break;
    }
  }
  if (handle->references > 0) return;
  // The entry has to go before the handle is deleted, since setScale writes through every pointer
  // in scalableImages_.
  if (handle->scalable) {
    for (auto it = scalableImages_.begin(); it != scalableImages_.end(); ++it) {
      if (it->handle == handle) {
        scalableImages_.erase(it);
        break;
      }
    }
  }
  if (handle->surface) cairo_surface_destroy(handle->surface);
  delete handle;
  FATAL_ASSERT(liveBitmaps_ > 0);
  --liveBitmaps_;
}

bool UIGraphicsContextImpl::saveImage(UINativeBitmap* handle, io::IReadWriteStream* stream, uint32_t format) {
  // Nothing to save is a failure: the caller must not report an empty file as saved.
  if (!handle || !handle->surface || !stream || (format != 1 && format != 2)) return false;
  std::vector<uint8_t> bytes;
  // Format 1 is PNG and 2 is JPEG. The picture is encoded completely in memory first, so an
  // encoding error writes nothing to the stream, and a short write counts as failure.
  const bool encoded = format == 1 ? image_codec::encodePng(handle->surface, &bytes)
                                   : image_codec::encodeJpeg(handle->surface, JPEG_QUALITY, &bytes);
  return encoded && stream->write(bytes.data(), bytes.size()) == bytes.size();
}

void UIGraphicsContextImpl::drawBitmapAtOrigin(const std::shared_ptr<UIBitmap>& bitmap, float opacity,
                                               const UIRect* source, bool exact, UIDrawContext* drawContext) {
  if (!bitmap || !bitmap->getHandle()) return;
  const UIRect destination = UIRect::fromSize(bitmap->getSize());
  drawBitmapRegion(bitmap->getHandle(), &destination, opacity, source, exact, drawContext);
}

void UIGraphicsContextImpl::drawBitmapRegion(UINativeBitmap* handle, const UIRect* destination, float opacity,
                                             const UIRect* source, bool exact, UIDrawContext* drawContext) {
  if (!handle || !handle->surface || !drawContext || !destination) return;
  // The current render target: a surface cache or screenshot being drawn holds the picture.
  auto* cr = static_cast<cairo_t*>(drawContext->getNativeContext());
  if (!cr) return;
  uint32_t width = 0;
  uint32_t height = 0;
  getPixelSize(handle, &width, &height);
  // The whole picture in the units its device scale gives it: 250 pixels at 120 dpi are 200 units.
  // A source rectangle from the caller is read in the same units.
  const UIRect all{0.0f, 0.0f, static_cast<float>(width) * 96.0f / handle->dpiX,
                   static_cast<float>(height) * 96.0f / handle->dpiY};
  drawSurface(cr, handle->surface, *destination, source ? *source : all, opacity,
              exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
}

void UIGraphicsContextImpl::drawTexture(const rhi::Texture* texture, uint32_t pixelWidth, uint32_t pixelHeight,
                                        const UIRect* normalisedSource, float opacity, const UIRect* destination,
                                        bool exact, UIDrawContext* drawContext) {
  const rhi::NativeTexture* native = rhi::getNativeTexture(texture);
  if (!native || !native->data || !destination || !drawContext) return;
  const bool bgra = native->format == rhi::FORMAT_B8G8R8A8_UNORM;
  if (!bgra && native->format != rhi::FORMAT_R8G8B8A8_UNORM) return;
  // The render system's own context, never the current render target of a surface cache.
  auto* cr = renderSystem_ ? renderSystem_->getCairo() : static_cast<cairo_t*>(drawContext->getNativeContext());
  // Cairo needs strides in whole words, and the side limit keeps the sizes within the int
  // parameters used below.
  if (!cr || native->rowPitch % 4 != 0 || native->width > MAX_IMAGE_SIDE || native->height > MAX_IMAGE_SIDE) return;
  // B8G8R8A8 is drawn from the texture's own memory as opaque pixels, nothing copied; R8G8B8A8
  // (map tiles, pictures with transparency) through a premultiplied copy in Cairo's order.
  uint8_t* pixels = native->data;
  uint32_t pitch = native->rowPitch;
  if (!bgra) {
    pitch = native->width * 4;
    // The scratch buffer is a member, so its memory is reused by later draws. Its content is valid
    // only until the next R8G8B8A8 texture is drawn.
    textureScratch_.resize(static_cast<size_t>(pitch) * native->height);
    for (uint32_t y = 0; y < native->height; ++y) {
      const uint8_t* in = native->data + static_cast<size_t>(y) * native->rowPitch;
      uint32_t* out = reinterpret_cast<uint32_t*>(textureScratch_.data() + static_cast<size_t>(y) * pitch);
      for (uint32_t x = 0; x < native->width; ++x, in += 4) {
        const uint32_t a = in[3];
        // Cairo's ARGB32 expects colours already multiplied by alpha. Adding 127 rounds to
        // nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100, and alpha 255 leaves 200
        // unchanged.
        const uint32_t r = (in[0] * a + 127) / 255, g = (in[1] * a + 127) / 255, b = (in[2] * a + 127) / 255;
        out[x] = a << 24 | r << 16 | g << 8 | b;
      }
    }
    pixels = textureScratch_.data();
  }
  // The fractions are scaled by the size passed in, not by native->width and height: 0.25 to 0.75
  // of a pixelWidth of 640 is 160 to 480. No source means the full size.
  const UIRect n = normalisedSource ? *normalisedSource : UIRect{0.0f, 0.0f, 1.0f, 1.0f};
  const auto w = static_cast<float>(pixelWidth);
  const auto h = static_cast<float>(pixelHeight);
  UIRect source{w * n.left, h * n.top, w * n.right, h * n.bottom};
  // A scaled picture is painted bilinear, from its box halvings where it shrinks by more than 2
  // (video frames into small panes): a bilinear shrink beyond 2 aliases, and Cairo's GOOD filter is
  // many times slower. A shrink beyond 2 on one axis only keeps GOOD.
  box_halving::Picture level{pixels, pitch, native->width, native->height};
  cairo_filter_t filter = CAIRO_FILTER_NEAREST;
  // Checked before the shrink factors, which divide by the shown size.
  if (!(destination->width() > 0.0f) || !(destination->height() > 0.0f)) return;
  if (!exact) {
    // The destination's width and height are sent through the transformation as two separate
    // vectors, and their lengths are taken with hypot, so the factors also hold under rotation. A
    // source 1920 wide shown 240 units wide at a scale of 1.5 covers 360 pixels, a factor of 5.33.
    double shownX = destination->width(), shownY = 0.0, acrossX = 0.0, acrossY = destination->height();
    cairo_user_to_device_distance(cr, &shownX, &shownY);
    cairo_user_to_device_distance(cr, &acrossX, &acrossY);
    // The transformation leaves out the target's own device scale.
    double scaleX = 1.0, scaleY = 1.0;
    cairo_surface_get_device_scale(cairo_get_group_target(cr), &scaleX, &scaleY);
    const auto factorX = static_cast<float>(source.width() / std::hypot(shownX * scaleX, shownY * scaleY));
    const auto factorY = static_cast<float>(source.height() / std::hypot(acrossX * scaleX, acrossY * scaleY));
    uint32_t halvings = 0;
    level = box_halving::halveForShrink(level, factorX, factorY, &shrinkScratch_, &halvings);
    // The source rectangle has to follow the smaller picture. After two halvings the scale is 4: 0
    // to 1920 becomes 0 to 480, and a factor of 5.33 leaves 1.33, which bilinear handles.
    const auto scale = static_cast<float>(1u << halvings);
    source = {source.left / scale, source.top / scale, source.right / scale, source.bottom / scale};
    filter = factorX / scale > 2.0f || factorY / scale > 2.0f ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR;
  }
  // A view without a copy, over the texture or one of the scratch buffers, so it is destroyed
  // before returning. It gets no device scale, which is why the source here is in pixels and not
  // in 1/96 inch as in drawBitmapRegion.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(level.pixels), bgra ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
      static_cast<int>(level.width), static_cast<int>(level.height), static_cast<int>(level.pitch));
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    drawSurface(cr, surface, *destination, source, opacity, filter);
  cairo_surface_destroy(surface);
}
