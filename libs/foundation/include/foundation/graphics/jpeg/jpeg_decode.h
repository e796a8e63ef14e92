#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/graphics/jpeg/decoded_image.h"

struct jpeg_decompress_struct;

namespace gfx {

// Pictures wider or higher than this, or larger than JPEG_MAX_PIXELS, are refused.
constexpr uint32_t JPEG_MAX_SIDE = 16384;
constexpr uint64_t JPEG_MAX_PIXELS = 64ull << 20;

// Decoders of JPEG bytes from any source; none throws, each answers through the picture's format
// or pixels. A truncated picture decodes to full size. Any thread.
//
// The picture in the format (CS_Gray, CS_RGBA, CS_RGBX, CS_BGRA; any other value gives CS_RGB),
// rows aligned to 4 bytes when asked, pixels from the heap. CS_Invalid on any failure.
void decodeJpeg(DecodedImage* out, utils::IHeap* heap, const void* data, size_t size,
                uint32_t format, bool alignRows);
// The same into the caller's buffer; no pixels when it does not fit or the data is bad.
void decodeJpegInto(DecodedImage* out, const void* data, size_t size, void* destination,
                    size_t capacity, uint32_t format, bool alignRows);
// The Y, U and V planes of a 4:2:0 picture with the maker's metadata; format 0 when the picture
// is not 4:2:0 YCbCr, the data is bad or memory is short. Strides cover the rows the decoder
// writes (whole 8-sample blocks).
void decodeJpegYUV420(DecodedImageYUV* out, utils::IHeap* heap, const void* data, size_t size);
void releaseDecodedImage(DecodedImage* image);
void releaseDecodedImageYUV(DecodedImageYUV* image);
// Whether the bytes end with a JPEG's end-of-image marker and at most 62 bytes after it. The
// decoders fill a cut-off picture with grey instead of failing; this tells a whole one.
bool hasJpegEnd(const void* data, size_t size);
// The JFIF densities and the maker's APP2 payload of a decompression whose header was read.
void readJpegMarkers(jpeg_decompress_struct* decompress, JpegMetadata* out);

}  // namespace gfx
