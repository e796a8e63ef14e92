/*
 * Recognises PNG data by its signature and turns a square tile picture into RGBA pixels inside
 * memory the caller supplies. The header is checked against the expected side before the full
 * decode. A failure at any step leaves the zeroed result, so callers tell success by a non-null
 * pixel pointer.
 */
#include "foundation/map/tile_png.h"

#include <lodepng.h>

#include <cstdlib>
#include <cstring>

#include "foundation/utils/linear_heap.h"

namespace map {

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

bool isPngData(const void* bytes, uint32_t size) {
  return size >= 8 && std::memcmp(bytes, PNG_SIGNATURE, 8) == 0;
}

void decodePngTile(PngTile* out, const void* bytes, uint32_t size, uint32_t tileSize, void* buffer,
                   uint32_t bufferSize) {
  *out = PngTile{nullptr, 0, 0, 0};
  // The header alone tells the size: a picture that is not a tile is never decoded.
  unsigned width = 0;
  unsigned height = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  unsigned error = lodepng_inspect(&width, &height, &state, static_cast<const unsigned char*>(bytes), size);
  lodepng_state_cleanup(&state);
  // The product is taken in 64 bits so that it cannot wrap; a 256-pixel tile needs 256 * 256 * 4 =
  // 262144 bytes.
  if (error != 0 || width != tileSize || height != tileSize ||
      uint64_t(width) * height * 4 > bufferSize) {
    return;
  }
  // The heap runs over the caller's buffer, so the returned pixels last only as long as that
  // buffer.
  utils::LinearHeap heap(buffer, bufferSize, 0, nullptr);
  unsigned char* decoded = nullptr;
  error = lodepng_decode_memory(&decoded, &width, &height, static_cast<const unsigned char*>(bytes),
                                size, LCT_RGBA, 8);
  if (error == 0) {
    uint64_t total = uint64_t(width) * height * 4;
    void* pixels = heap.allocate(total, 8);
    if (pixels) {
      std::memcpy(pixels, decoded, total);
      *out = PngTile{static_cast<uint8_t*>(pixels), width, height, width * 4};
    }
  }
  std::free(decoded);
}

}  // namespace map
