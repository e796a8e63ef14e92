#pragma once

#include <cstddef>

#include <cstdio>

#include <jpeglib.h>

namespace gfx {

// Reads the decompression's input from a memory block; past its end it warns once per request
// and supplies an end-of-image marker, so that a truncated picture decodes as far as it goes.
void setJpegMemorySource(jpeg_decompress_struct* decompress, jpeg_source_mgr* source,
                         const void* data, size_t size);

}  // namespace gfx
