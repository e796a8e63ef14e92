/*
 * Decodes JPEG data from memory with libjpeg, either to packed pixels or to separate 4:2:0 planes.
 * Both decoders first reset the result, then read and check the header, obtain memory and read
 * rows, and mark the result valid near the end. Errors inside libjpeg leave through longjmp to the
 * decoder's setjmp, which releases the memory and leaves an invalid image. Metadata is taken from
 * the decompressor before it is destroyed, because the marker list goes with it. Images that own
 * heap memory are given back with the release functions.
 */
#include "foundation/graphics/jpeg/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "foundation/utils/heap.h"
#include "graphics/jpeg/jpeg_memory_source.h"

namespace gfx {

namespace {

// Also the size of the row pointer array on the stack, so a batch must not exceed it.
constexpr uint32_t MAX_ROWS_PER_READ = 8;
// Progressive pictures may carry scans without end; real ones have a few dozen.
constexpr int MAX_SCANS = 500;
// Counts the closing zero, which therefore has to match as well.
constexpr size_t MAKER_ID_SIZE = 11;
const char MAKER_ID[MAKER_ID_SIZE] = {'T', 'a', 'v', 'i', 'k', '_', 'C', 'C', 'T', 'V', 0};

// cinfo must stay the first member: the handlers get a pointer to it and cast that to the whole
// struct.
struct Decompression {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  jpeg_progress_mgr progress;
  jpeg_source_mgr source;
  jmp_buf jump;
};

// libjpeg requires that this handler does not return, and its default one ends the process. The
// jump lands in the setjmp of the running decoder.
[[noreturn]] void errorExit(j_common_ptr common) {
  char message[JMSG_LENGTH_MAX];
  (*common->err->format_message)(common, message);  // formatted, not shown
  longjmp(reinterpret_cast<Decompression*>(common)->jump, 1);
}

void outputMessage(j_common_ptr) {}

void progressMonitor(j_common_ptr common) {
  auto* d = reinterpret_cast<Decompression*>(common);
  // Too many scans are treated as a decoding error, which bounds the time one picture can take.
  if (d->cinfo.input_scan_number > MAX_SCANS) errorExit(common);
}

void begin(Decompression* d, const void* data, size_t size) {
  std::memset(d, 0, sizeof(*d));
  // The error manager is set first because creating the decompressor already reports through it.
  // Creation clears most of cinfo, so progress and source follow afterwards.
  d->cinfo.err = jpeg_std_error(&d->error);
  d->error.error_exit = &errorExit;
  d->error.output_message = &outputMessage;
  jpeg_create_decompress(&d->cinfo);
  d->progress.progress_monitor = &progressMonitor;
  d->cinfo.progress = &d->progress;
  setJpegMemorySource(&d->cinfo, &d->source, data, size);
}

// The product is taken in 64 bits so that it cannot wrap before the comparison.
bool sizeIsAcceptable(const jpeg_decompress_struct& cinfo) {
  return cinfo.image_width > 0 && cinfo.image_height > 0 && cinfo.image_width <= JPEG_MAX_SIDE &&
         cinfo.image_height <= JPEG_MAX_SIDE &&
         uint64_t(cinfo.image_width) * cinfo.image_height <= JPEG_MAX_PIXELS;
}

void clearMetadata(JpegMetadata* metadata) {
  metadata->jfifPresent = 0;
  metadata->densityX = 1;
  metadata->densityY = 1;
  metadata->payloadSize = 0;
}

// The decode of decodeJpeg and decodeJpegInto: pixels from the heap, or into the destination.
void decodeRGB(DecodedImage* out, utils::IHeap* heap, const void* data, size_t size,
               void* destination, size_t capacity, uint32_t format, bool alignRows) {
  // Starting from an empty result lets the early returns below simply leave.
  out->format = CS_Invalid;
  out->pixels = nullptr;
  out->width = out->height = out->stride = 0;
  out->allocation = {nullptr, heap};
  clearMetadata(&out->metadata);
  if (!data || size == 0) return;

  Decompression d;
  begin(&d, data, size);
  // Set before the jump point and read after it: kept in memory.
  void* volatile block = nullptr;
  // libjpeg errors arrive here as a second return. block is null when the caller supplied the
  // destination, so only heap memory is freed.
  if (setjmp(d.jump)) {
    jpeg_destroy_decompress(&d.cinfo);
    if (block && heap) heap->deallocate(block);
    out->format = CS_Invalid;
    out->pixels = nullptr;
    out->allocation.block = nullptr;
    return;
  }
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK || !sizeIsAcceptable(d.cinfo)) {
    jpeg_destroy_decompress(&d.cinfo);
    return;
  }
  // Trades some accuracy for speed, as does the plain upsampling.
  d.cinfo.dct_method = JDCT_IFAST;
  d.cinfo.do_fancy_upsampling = FALSE;
  d.cinfo.quantize_colors = FALSE;
  uint32_t made = format;
  switch (format) {
    case CS_Gray: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case CS_RGBA: d.cinfo.out_color_space = JCS_EXT_RGBA; break;
    case CS_RGBX: d.cinfo.out_color_space = JCS_EXT_RGBX; break;
    case CS_BGRA: d.cinfo.out_color_space = JCS_EXT_BGRA; break;
    default:
      d.cinfo.out_color_space = JCS_RGB;
      // Unlisted formats decode to RGB, and made records what was really produced.
      made = CS_RGB;
      break;
  }
  jpeg_start_decompress(&d.cinfo);
  uint64_t stride = uint64_t(d.cinfo.output_width) * d.cinfo.output_components;
  // Rounds up to a multiple of 4: five RGB pixels take 15 bytes and get a stride of 16.
  if (alignRows) stride = (stride + 3) & ~uint64_t(3);
  uint64_t bytes = stride * d.cinfo.output_height;
  // The size is made even, and the capacity test uses that figure: a single unaligned row of 15
  // bytes needs a destination of 16.
  bytes += bytes & 1;
  uint8_t* pixels = nullptr;
  if (destination) {
    if (bytes > capacity) {
      jpeg_destroy_decompress(&d.cinfo);
      return;
    }
    pixels = static_cast<uint8_t*>(destination);
  } else {
    block = heap->allocate(bytes, 8);
    if (!block) {
      jpeg_destroy_decompress(&d.cinfo);
      return;
    }
    pixels = static_cast<uint8_t*>(block);
  }
  const auto recommended = static_cast<uint32_t>(d.cinfo.rec_outbuf_height > 0 ? d.cinfo.rec_outbuf_height : 1);
  const uint32_t batch = recommended < MAX_ROWS_PER_READ ? recommended : MAX_ROWS_PER_READ;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW rows[MAX_ROWS_PER_READ];
    const uint32_t left = d.cinfo.output_height - d.cinfo.output_scanline;
    // The last batch may be shorter. The loop follows output_scanline, so it also copes when
    // libjpeg returns fewer rows than asked.
    const uint32_t count = left < batch ? left : batch;
    for (uint32_t i = 0; i < count; ++i) rows[i] = pixels + (d.cinfo.output_scanline + i) * stride;
    jpeg_read_scanlines(&d.cinfo, rows, count);
  }
  out->width = d.cinfo.output_width;
  out->height = d.cinfo.output_height;
  out->stride = static_cast<uint32_t>(stride);
  out->pixels = pixels;
  out->allocation.block = block;
  // Has to precede jpeg_finish_decompress, which releases the saved markers.
  readJpegMarkers(&d.cinfo, &out->metadata);
  jpeg_finish_decompress(&d.cinfo);
  jpeg_destroy_decompress(&d.cinfo);
  out->format = made;
}

}  // namespace

// Density falls back to 1 by 1 unless a JFIF header gives two nonzero values. The payload comes
// from a saved APP2 marker that starts with the maker id; if several fit, the last one wins.
void readJpegMarkers(jpeg_decompress_struct* decompress, JpegMetadata* out) {
  clearMetadata(out);
  if (decompress->saw_JFIF_marker) {
    out->jfifPresent = 1;
    if (decompress->X_density != 0 && decompress->Y_density > 0) {
      out->densityX = decompress->X_density;
      out->densityY = decompress->Y_density;
    }
  }
  for (jpeg_saved_marker_ptr marker = decompress->marker_list; marker; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 2 || marker->data_length < MAKER_ID_SIZE ||
        marker->data_length != marker->original_length ||
        std::memcmp(marker->data, MAKER_ID, MAKER_ID_SIZE) != 0) {
      continue;
    }
    const uint32_t payload = marker->data_length - MAKER_ID_SIZE;
    // Checked before the copy, since payload has a fixed size.
    if (payload > JPEG_MAX_METADATA_PAYLOAD) continue;
    std::memcpy(out->payload, marker->data + MAKER_ID_SIZE, payload);
    out->payloadSize = payload;
  }
}

void decodeJpeg(DecodedImage* out, utils::IHeap* heap, const void* data, size_t size,
                uint32_t format, bool alignRows) {
  decodeRGB(out, heap, data, size, nullptr, 0, format, alignRows);
}

// Here the image does not own its pixels: block and heap stay null, so releaseDecodedImage frees
// nothing.
void decodeJpegInto(DecodedImage* out, const void* data, size_t size, void* destination,
                    size_t capacity, uint32_t format, bool alignRows) {
  if (!destination) {
    // Passing no data only resets out. With the data, a null destination would be taken as a
    // request to allocate from a heap that is null.
    decodeRGB(out, nullptr, nullptr, 0, nullptr, 0, format, alignRows);
    return;
  }
  decodeRGB(out, nullptr, data, size, destination, capacity, format, alignRows);
}

// Hands out the stored Y, U and V samples without colour conversion. Only three-component YCbCr
// with chroma halved both ways is accepted; other pictures leave format at 0.
void decodeJpegYUV420(DecodedImageYUV* out, utils::IHeap* heap, const void* data, size_t size) {
  std::memset(out, 0, offsetof(DecodedImageYUV, metadata));
  clearMetadata(&out->metadata);
  out->allocation = {nullptr, heap};
  if (!data || size == 0) return;

  Decompression d;
  begin(&d, data, size);
  void* volatile block = nullptr;
  if (setjmp(d.jump)) {
    jpeg_destroy_decompress(&d.cinfo);
    if (block) heap->deallocate(block);
    out->format = 0;
    out->y = out->u = out->v = nullptr;
    out->allocation.block = nullptr;
    return;
  }
  // Must come before the header is read, as markers are kept only once this is set. Longer ones
  // are cut to this length and then skipped by readJpegMarkers.
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, MAKER_ID_SIZE + JPEG_MAX_METADATA_PAYLOAD);
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK || !sizeIsAcceptable(d.cinfo) ||
      d.cinfo.num_components != 3 || d.cinfo.jpeg_color_space != JCS_YCbCr) {
    jpeg_destroy_decompress(&d.cinfo);
    return;
  }
  const jpeg_component_info* c = d.cinfo.comp_info;
  if (c[0].h_samp_factor != 2 || c[0].v_samp_factor != 2 || c[1].h_samp_factor != 1 ||
      c[1].v_samp_factor != 1 || c[2].h_samp_factor != 1 || c[2].v_samp_factor != 1) {
    jpeg_destroy_decompress(&d.cinfo);
    return;
  }
  d.cinfo.raw_data_out = TRUE;
  d.cinfo.out_color_space = JCS_YCbCr;
  d.cinfo.dct_method = JDCT_IFAST;
  d.cinfo.quantize_colors = FALSE;
  jpeg_start_decompress(&d.cinfo);

  // The decoder writes whole blocks of 8 samples per row of each component.
  const uint32_t yStride = c[0].width_in_blocks * DCTSIZE;
  // A width of 20 gives three luma blocks, stride 24, and two blocks per chroma plane, stride 16.
  const uint32_t uStride = c[1].width_in_blocks * DCTSIZE;
  const uint32_t vStride = c[2].width_in_blocks * DCTSIZE;
  const uint32_t height = d.cinfo.output_height;
  // Raw reads deliver 16 luma lines at a time, so a height of 50 needs 64 rows.
  const uint32_t rows = (height + 15) & ~15u;
  // Each chroma plane also gets space for rows lines, though half are used; the plane pointers
  // below rely on these sizes.
  const uint64_t bytes = (uint64_t(yStride) + uStride + vStride) * rows;
  block = heap->allocate(bytes, 16);
  if (!block) {
    jpeg_destroy_decompress(&d.cinfo);
    return;
  }
  auto* y = static_cast<uint8_t*>(block);
  uint8_t* u = y + uint64_t(yStride) * rows;
  uint8_t* v = u + uint64_t(uStride) * rows;
  const uint32_t chromaRows = rows / 2;
  while (d.cinfo.output_scanline < height) {
    const uint32_t line = d.cinfo.output_scanline;
    // Stops before a read that would write past the planes.
    if (line + 16 > rows || line / 2 + 8 > chromaRows) break;
    JSAMPROW yRows[16];
    JSAMPROW uRows[8];
    JSAMPROW vRows[8];
    for (uint32_t i = 0; i < 16; ++i) yRows[i] = y + uint64_t(line + i) * yStride;
    for (uint32_t i = 0; i < 8; ++i) {
      uRows[i] = u + uint64_t(line / 2 + i) * uStride;
      vRows[i] = v + uint64_t(line / 2 + i) * vStride;
    }
    JSAMPARRAY planes[3] = {yRows, uRows, vRows};
    // If no lines come back, the loop ends and the picture is returned with the rows read so far.
    if (jpeg_read_raw_data(&d.cinfo, planes, 16) == 0) break;
  }
  out->format = 1;
  out->y = y;
  out->u = u;
  out->v = v;
  out->width = d.cinfo.output_width;
  out->height = height;
  out->yStride = yStride;
  out->uStride = uStride;
  out->vStride = vStride;
  out->allocation.block = block;
  readJpegMarkers(&d.cinfo, &out->metadata);
  // Aborting does not insist on all rows having been read, whereas jpeg_finish_decompress would
  // raise an error after an early break.
  jpeg_abort_decompress(&d.cinfo);
  jpeg_destroy_decompress(&d.cinfo);
}

// Clearing block makes a second release harmless, and pixels in a caller's destination are left
// alone.
void releaseDecodedImage(DecodedImage* image) {
  if (!image) return;
  if (image->allocation.block && image->allocation.heap) {
    image->allocation.heap->deallocate(image->allocation.block);
  }
  image->allocation.block = nullptr;
  image->pixels = nullptr;
  image->format = CS_Invalid;
}

void releaseDecodedImageYUV(DecodedImageYUV* image) {
  if (!image) return;
  if (image->allocation.block && image->allocation.heap) {
    image->allocation.heap->deallocate(image->allocation.block);
  }
  image->allocation.block = nullptr;
  image->y = image->u = image->v = nullptr;
  image->format = 0;
}

bool hasJpegEnd(const void* data, size_t size) {
  // Bytes after the end-of-image marker that a whole picture may still carry.
  constexpr size_t TRAILER_LIMIT = 62;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Of 100 bytes, pairs are tried from the end back to offset 36, which leaves 62 bytes behind the
  // marker. Fewer than 2 bytes give false without reading anything.
  const size_t stop = size > TRAILER_LIMIT + 2 ? size - TRAILER_LIMIT - 2 : 0;
  for (size_t i = size; i >= stop + 2; --i) {
    if (bytes[i - 2] == 0xFF && bytes[i - 1] == 0xD9) return true;
  }
  return false;
}

}  // namespace gfx
