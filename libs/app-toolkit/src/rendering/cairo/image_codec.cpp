/*
 * Moves pictures between PNG or JPEG bytes and Cairo image surfaces. Decoding picks a codec from
 * the caller's format or the leading signature, lets the library unpack into a temporary buffer,
 * copies that row by row into a new surface and frees the buffer. Shrinking and decoding both get
 * their surface from newSurface, which applies the limits of sizeAllowed. The encoders go the
 * other way and flush the surface before they read its memory. Failure comes back as null or
 * false, and a returned surface belongs to the caller, who must destroy it.
 */
#include "rendering/cairo/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <lodepng.h>

#include "app/rendering/ui_graphics_context_impl.h"
#include "foundation/graphics/jpeg/jpeg_decode.h"
#include "foundation/utils/heap.h"

namespace image_codec {
namespace {

cairo_surface_t* newSurface(uint32_t width, uint32_t height) {
  // Zero is refused here because sizeAllowed lets it through, and a surface without pixels has no
  // data to write to.
  if (!sizeAllowed(width, height) || width == 0 || height == 0) return nullptr;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // Cairo reports a failed creation through an error surface, not a null pointer, so the status
  // decides, and the error surface is still destroyed.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_destroy(surface);
  return nullptr;
}

cairo_surface_t* decodePng(const uint8_t* data, size_t size) {
  unsigned width = 0;
  unsigned height = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  // Inspecting reads the header alone, so an oversized picture is turned away before lodepng
  // unpacks it.
  const unsigned headerError = lodepng_inspect(&width, &height, &state, data, size);
  lodepng_state_cleanup(&state);
  if (headerError || !sizeAllowed(width, height)) return nullptr;
  unsigned char* rgba = nullptr;
  // The decoder writes width and height again, so the limit is checked on the values that size the
  // copy below. The buffer comes from malloc, and freeing it is harmless if it is still null.
  if (lodepng_decode32(&rgba, &width, &height, data, size) != 0 || !sizeAllowed(width, height)) {
    free(rgba);
    return nullptr;
  }
  cairo_surface_t* surface = newSurface(width, height);
  if (surface) {
    uint8_t* dst = cairo_image_surface_get_data(surface);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    for (size_t y = 0; y < height; ++y) {
      // Source rows are packed at width * 4 bytes, while the surface's rows are stride bytes
      // apart, so the two offsets are computed separately.
      const uint8_t* s = rgba + y * width * 4;
      auto* d = reinterpret_cast<uint32_t*>(dst + y * stride);
      for (size_t x = 0; x < width; ++x, s += 4) {
        const uint32_t a = s[3];
        // Cairo wants colour multiplied by alpha. With c = 200 and a = 128 this gives (25600 +
        // 127) / 255 = 100. The largest case, 255 and 255, gives 255, so no channel spills into
        // its neighbour when the word is packed.
        const auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
        d[x] = (a << 24) | (pm(s[0]) << 16) | (pm(s[1]) << 8) | pm(s[2]);
      }
    }
    // Cairo has to be told that its pixels were changed directly, or it may go on using cached
    // contents.
    cairo_surface_mark_dirty(surface);
  }
  free(rgba);
  return surface;
}

cairo_surface_t* decodeJpegImage(const uint8_t* data, size_t size) {
  if (!gfx::hasJpegEnd(data, size)) return nullptr;
  gfx::DecodedImage image;
  gfx::decodeJpeg(&image, utils::defaultHeap(), data, size, gfx::CS_BGRA, true);
  // Success is judged from the image's fields, not from a return value. The image is released on
  // both ways out.
  if (image.format != gfx::CS_BGRA || !image.pixels) {
    gfx::releaseDecodedImage(&image);
    return nullptr;
  }
  cairo_surface_t* surface = newSurface(image.width, image.height);
  if (surface) {
    uint8_t* dst = cairo_image_surface_get_data(surface);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    for (size_t y = 0; y < image.height; ++y) {
      const auto* s = reinterpret_cast<const uint32_t*>(image.pixels + y * image.stride);
      auto* d = reinterpret_cast<uint32_t*>(dst + y * stride);
      // Setting the top byte makes each pixel opaque: 0x00123456 becomes 0xFF123456. At full
      // alpha, straight and premultiplied colour are equal, so no multiplication is needed.
      for (size_t x = 0; x < image.width; ++x) d[x] = s[x] | 0xFF000000u;
    }
    cairo_surface_mark_dirty(surface);
  }
  gfx::releaseDecodedImage(&image);
  return surface;
}

// The manager must stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit
// casts that to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// jump leads back to the setjmp in encodeJpeg.
void jpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

void jpegSilence(j_common_ptr, int) {}

}  // namespace

bool sizeAllowed(uint64_t width, uint64_t height) {
  return width <= UIGraphicsContextImpl::MAX_IMAGE_SIDE && height <= UIGraphicsContextImpl::MAX_IMAGE_SIDE &&
         width * height * 4 <= UIGraphicsContextImpl::MAX_IMAGE_BYTES;
}

cairo_surface_t* decode(const uint8_t* data, size_t size, uint32_t format) {
  if (!data || size == 0) return nullptr;
  if (format == IF_Detect) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is tested before the bytes, so short input is never read past its end. Data with
    // neither signature keeps IF_Detect and ends in the default case as null.
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0)
      format = IF_Png;
    else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
      format = IF_Jpeg;
  }
  switch (format) {
    case IF_Png:
      return decodePng(data, size);
    case IF_Jpeg:
      return decodeJpegImage(data, size);
    default:
      return nullptr;
  }
}

cairo_surface_t* shrinkToFit(cairo_surface_t* surface, uint32_t maxWidth, uint32_t maxHeight) {
  const uint32_t width = static_cast<uint32_t>(cairo_image_surface_get_width(surface));
  const uint32_t height = static_cast<uint32_t>(cairo_image_surface_get_height(surface));
  if (maxWidth == 0 || maxHeight == 0) return nullptr;
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  uint64_t w = width;
  uint64_t h = height;
  // The longer axis is set to its maximum first. For 400 x 200 into 100 x 30 the aspect is 2,
  // which gives 100 x 50; the height is still too large, so the last step makes it 60 x 30. A
  // source smaller than the box is enlarged by the same steps.
  if (aspect > 1.0f) {
    w = maxWidth;
    h = static_cast<uint64_t>(static_cast<float>(maxWidth) / aspect);
  } else {
    h = maxHeight;
    w = static_cast<uint64_t>(static_cast<float>(maxHeight) * aspect);
  }
  // The other axis is fitted as well, so both stay within the maximum.
  if (w > maxWidth) {
    h = h * maxWidth / w;
    w = maxWidth;
  }
  if (h > maxHeight) {
    w = w * maxHeight / h;
    h = maxHeight;
  }
  // A very thin picture can round down to zero: 1000 x 1 into 100 x 100 gives a height of 0, which
  // is raised to 1.
  cairo_surface_t* scaled = newSurface(static_cast<uint32_t>(std::max<uint64_t>(w, 1)),
                                       static_cast<uint32_t>(std::max<uint64_t>(h, 1)));
  if (!scaled) return nullptr;
  cairo_t* cr = cairo_create(scaled);
  // The scale comes from the final whole-pixel size, so the source covers the target exactly. It
  // must be set before the source, whose placement is fixed by the matrix in force at that moment.
  cairo_scale(cr, static_cast<double>(cairo_image_surface_get_width(scaled)) / width,
              static_cast<double>(cairo_image_surface_get_height(scaled)) / height);
  cairo_set_source_surface(cr, surface, 0.0, 0.0);
  // GOOD averages every source pixel when shrinking (a box filter).
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Without padding, samples beyond the border count as transparent and the edges fade.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(scaled);
  return scaled;
}

bool encodePng(cairo_surface_t* surface, std::vector<uint8_t>* out) {
  cairo_surface_flush(surface);
  const size_t width = static_cast<size_t>(cairo_image_surface_get_width(surface));
  const size_t height = static_cast<size_t>(cairo_image_surface_get_height(surface));
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  const uint8_t* src = cairo_image_surface_get_data(surface);
  if (!src || width == 0 || height == 0) return false;
  // An RGB24 surface's fourth byte is unused: its pixels are opaque.
  const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  std::vector<uint8_t> rgba(width * height * 4);
  for (size_t y = 0; y < height; ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(src + y * stride);
    uint8_t* d = rgba.data() + y * width * 4;
    for (size_t x = 0; x < width; ++x, d += 4) {
      const uint32_t p = s[x];
      const uint32_t a = opaque ? 0xFFu : p >> 24;
      // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) / 128 =
      // 199. Zero alpha holds no colour and would divide by zero, so it yields 0.
      const auto un = [a](uint32_t c) { return a ? static_cast<uint8_t>((c * 255 + a / 2) / a) : uint8_t{0}; };
      d[0] = un((p >> 16) & 0xFF);
      d[1] = un((p >> 8) & 0xFF);
      d[2] = un(p & 0xFF);
      d[3] = static_cast<uint8_t>(a);
    }
  }
  unsigned char* png = nullptr;
  size_t pngSize = 0;
  const unsigned error =
      lodepng_encode32(&png, &pngSize, rgba.data(), static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The output is replaced only on success; on failure the caller's vector is untouched.
  if (!error) out->assign(png, png + pngSize);
  free(png);
  return error == 0;
}

bool encodeJpeg(cairo_surface_t* surface, int quality, std::vector<uint8_t>* out) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint8_t* src = cairo_image_surface_get_data(surface);
  if (!src || width <= 0 || height <= 0) return false;
  jpeg_compress_struct info;
  JpegError error;
  unsigned char* buffer = nullptr;
  unsigned long bufferSize = 0;
  // The error manager is installed before jpeg_create_compress, since that call can already report
  // an error.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegSilence;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &bufferSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  // The surface's bytes as they lie in memory: B, G, R and the unused alpha.
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  // The defaults depend on in_color_space, so it is set before this call, and the quality after
  // it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = src + static_cast<size_t>(info.next_scanline) * static_cast<size_t>(stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Finishing writes out the remaining data and settles buffer and bufferSize, so the copy has to
  // come later.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out->assign(buffer, buffer + bufferSize);
  free(buffer);
  return true;
}

bool readFile(const char* path, uint64_t limit, std::vector<uint8_t>* out) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  // Empty files are refused, and the limit is applied before the vector grows. A failed ftell
  // gives -1 and fails the same test.
  ok = ok && size > 0 && static_cast<uint64_t>(size) <= limit && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    // A short read counts as failure, but the vector has been resized by then, so its contents
    // mean nothing when false is returned.
    ok = std::fread(out->data(), 1, out->size(), file) == out->size();
  }
  std::fclose(file);
  return ok;
}

}  // namespace image_codec
