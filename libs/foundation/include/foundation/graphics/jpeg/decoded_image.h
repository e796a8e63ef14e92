#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace gfx {

enum ColorSpace : uint32_t {
  CS_Invalid = 0,  // no picture
  CS_Gray = 1,
  CS_RGB = 2,
  CS_RGBA = 3,
  CS_RGBX = 4,
  CS_BGRA = 5,
};

constexpr uint32_t JPEG_MAX_METADATA_PAYLOAD = 2048;

// The density from the JFIF marker and the device maker's APP2 payload ("Tavik_CCTV\0" stripped).
struct JpegMetadata {
  uint16_t jfifPresent;
  uint16_t densityX;  // 1 when unknown
  uint16_t densityY;  // 1 when unknown
  uint32_t payloadSize;
  uint8_t payload[JPEG_MAX_METADATA_PAYLOAD];
};

// Pixel memory that a decoder took from a heap; block is null for a caller's buffer.
struct ImageAllocation {
  void* block;
  utils::IHeap* heap;
};

// A decoded picture. Owned by the caller, who gives the pixels back with releaseDecodedImage.
struct DecodedImage {
  uint32_t format;  // ColorSpace
  uint8_t* pixels;  // first row; null when there is no picture
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  JpegMetadata metadata;
  ImageAllocation allocation;
};

// A 4:2:0 picture as three planes in one block (Y, then U, then V).
struct DecodedImageYUV {
  uint32_t format;  // 1 when filled, 0 when not
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  uint32_t width;
  uint32_t height;
  uint32_t yStride;
  uint32_t uStride;
  uint32_t vStride;
  JpegMetadata metadata;
  ImageAllocation allocation;
};

inline uint32_t bytesPerPixel(uint32_t format) {
  return format == CS_Gray ? 1 : format == CS_RGB ? 3 : 4;
}

}  // namespace gfx
