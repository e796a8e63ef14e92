#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Image files to and from Cairo ARGB32 surfaces (premultiplied B8G8R8A8). Every decoder treats its
// bytes as outside input: the header's size is checked against the limits before any pixel
// buffer is made, and truncated or corrupt data gives null.
namespace image_codec {

enum Format : uint32_t { IF_Detect = 0, IF_Png = 1, IF_Jpeg = 2 };

// True for width x height within the side limit and the decoded-size limit (64-bit arithmetic).
bool sizeAllowed(uint64_t width, uint64_t height);
// A new surface (device scale 1) or null.
cairo_surface_t* decode(const uint8_t* data, size_t size, uint32_t format);
// A new surface of the size that fits maxWidth x maxHeight keeping the aspect (the first axis
// that overflows decides, then the other is fitted too), averaged down; null on failure.
cairo_surface_t* shrinkToFit(cairo_surface_t* surface, uint32_t maxWidth, uint32_t maxHeight);
bool encodePng(cairo_surface_t* surface, std::vector<uint8_t>* out);
bool encodeJpeg(cairo_surface_t* surface, int quality, std::vector<uint8_t>* out);
// Reads a whole file of at most limit bytes.
bool readFile(const char* path, uint64_t limit, std::vector<uint8_t>* out);

}  // namespace image_codec
