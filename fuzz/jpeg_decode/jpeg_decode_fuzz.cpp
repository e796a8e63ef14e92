// Decodes outside bytes as a JPEG picture with every decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/graphics/jpeg/jpeg_decode.h"
#include "foundation/utils/heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::DecodedImage image;
  gfx::decodeJpeg(&image, utils::defaultHeap(), data, size, gfx::CS_BGRA, true);
  if (image.format != gfx::CS_Invalid) {
    // Touch the last byte of the last row: it must lie inside the block.
    volatile uint8_t last = image.pixels[uint64_t(image.stride) * (image.height - 1) + image.width * 4 - 1];
    (void)last;
  }
  gfx::releaseDecodedImage(&image);

  gfx::DecodedImageYUV yuv;
  gfx::decodeJpegYUV420(&yuv, utils::defaultHeap(), data, size);
  if (yuv.format == 1 && yuv.metadata.payloadSize > gfx::JPEG_MAX_METADATA_PAYLOAD) __builtin_trap();
  gfx::releaseDecodedImageYUV(&yuv);

  std::vector<uint8_t> buffer(64 * 1024);
  gfx::decodeJpegInto(&image, data, size, buffer.data(), buffer.size(), gfx::CS_Gray, false);
  gfx::releaseDecodedImage(&image);
  return 0;
}
