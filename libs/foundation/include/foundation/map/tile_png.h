#pragma once

#include <cstdint>

namespace map {

// A decoded tile: 8-bit RGBA rows in the caller's buffer; pixels is null when decoding failed.
struct PngTile {
  uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  uint32_t rowPitch;
};

// True for at least 8 bytes that begin with the PNG signature.
bool isPngData(const void* bytes, uint32_t size);

// Decodes a PNG of tileSize x tileSize pixels into RGBA inside the buffer; fails for any other
// size (read from the header, before decoding) and when the pixels do not fit.
void decodePngTile(PngTile* out, const void* bytes, uint32_t size, uint32_t tileSize, void* buffer,
                   uint32_t bufferSize);

}  // namespace map
