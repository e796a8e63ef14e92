#include "fakes/test_jpeg.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace jpegtest {

std::vector<uint8_t> makeJpeg(const JpegSpec& spec) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = spec.gray ? 1 : 3;
  cinfo.in_color_space = spec.gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  cinfo.write_JFIF_header = spec.jfif ? TRUE : FALSE;
  cinfo.density_unit = 1;
  cinfo.X_density = spec.densityX;
  cinfo.Y_density = spec.densityY;
  if (!spec.gray) {
    cinfo.comp_info[0].h_samp_factor = spec.hSampling;
    cinfo.comp_info[0].v_samp_factor = spec.vSampling;
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (!spec.app2.empty()) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 2, spec.app2.data(), static_cast<unsigned>(spec.app2.size()));
  }
  std::vector<uint8_t> row(spec.width * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      uint8_t rgb[3];
      patternRGB(x, cinfo.next_scanline, rgb);
      if (spec.gray) {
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
  std::free(buffer);
  return bytes;
}

}  // namespace jpegtest
