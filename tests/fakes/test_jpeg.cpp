/*
 * Encodes the test pattern to a JPEG in memory through libjpeg, in the order that library demands:
 * settings after the defaults, extra markers between the start and the first row, the buffer read
 * after the finish.
 */
#include "fakes/test_jpeg.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace jpegtest {

std::vector<uint8_t> makeJpeg(const JpegParams& params) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  // Set before the compressor is created, which can already report errors; the standard handler
  // exits the process on a fatal one.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = params.width;
  cinfo.image_height = params.height;
  cinfo.input_components = params.gray ? 1 : 3;
  cinfo.in_color_space = params.gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, params.quality, TRUE);
  cinfo.write_JFIF_header = params.jfif ? TRUE : FALSE;
  cinfo.density_unit = 1;
  cinfo.X_density = params.densityX;
  cinfo.Y_density = params.densityY;
  if (!params.gray) {
    // The chroma components keep their factors of 1, so 2 by 2 here gives 4:2:0.
    cinfo.comp_info[0].h_samp_factor = params.hSampling;
    cinfo.comp_info[0].v_samp_factor = params.vSampling;
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (!params.app2.empty()) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 2, params.app2.data(), static_cast<unsigned>(params.app2.size()));
  }
  std::vector<uint8_t> row(params.width * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (uint32_t x = 0; x < params.width; ++x) {
      uint8_t rgb[3];
      patternRGB(x, cinfo.next_scanline, rgb);
      if (params.gray) {
        row[x] = rgb[0];
      } else {
        row[x * 3] = rgb[0];
        row[x * 3 + 1] = rgb[1];
        row[x * 3 + 2] = rgb[2];
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest allocated this buffer with malloc, and destroying the compressor does not free
  // it.
  std::free(buffer);
  return bytes;
}

}  // namespace jpegtest
