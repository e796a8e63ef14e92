/*
 * Feeds libjpeg straight from the caller's block, with no buffer in between; only pointers to the
 * block and the source struct are kept, so both must outlive the decompression.
 */
#include "graphics/jpeg/jpeg_memory_source.h"

#include <jerror.h>

namespace gfx {

namespace {

const JOCTET END_OF_IMAGE[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr decompress) {
  WARNMS(decompress, JWRN_JPEG_EOF);
  decompress->src->next_input_byte = END_OF_IMAGE;
  decompress->src->bytes_in_buffer = sizeof(END_OF_IMAGE);
  // TRUE tells libjpeg that bytes are ready; FALSE would suspend decoding.
  return TRUE;
}

void skipInputData(j_decompress_ptr decompress, long count) {
  jpeg_source_mgr* source = decompress->src;
  if (count <= 0) return;
  // With 3 bytes left, a skip of 5 uses them up and leaves 2, which the supplied marker covers
  // exactly; the next read refills.
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    fillInputBuffer(decompress);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

}  // namespace

void setJpegMemorySource(jpeg_decompress_struct* decompress, jpeg_source_mgr* source,
                         const void* data, size_t size) {
  source->init_source = &initSource;
  source->fill_input_buffer = &fillInputBuffer;
  source->skip_input_data = &skipInputData;
  source->resync_to_restart = &jpeg_resync_to_restart;
  source->term_source = &termSource;
  source->next_input_byte = static_cast<const JOCTET*>(data);
  source->bytes_in_buffer = size;
  decompress->src = source;
}

}  // namespace gfx
