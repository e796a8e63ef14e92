/*
 * Maps a moment of the recording to a frame number of the 25-per-second test pattern, draws that
 * frame into three planes and compresses it with libjpeg. replaySnapshot() does only the frame
 * arithmetic and hands over to testPatternJpeg(), which callers with their own frame number can
 * use directly. Each call owns its planes and its writer, so nothing is shared between calls.
 */
#include "replay_snapshot.h"

#include <algorithm>

#include "jpeg_memory_writer.h"
#include "test_pattern.h"

namespace devicesim {

namespace {
constexpr uint8_t FPS = 25;
constexpr int QUALITY = 95;
}  // namespace

std::vector<uint8_t> replaySnapshot(uint32_t seconds, uint32_t milliseconds, uint32_t height) {
  // Milliseconds past 999 wrap and do not carry into the seconds; 2 s and 500 ms give 50 + 12 =
  // frame 62.
  const uint64_t index = uint64_t(seconds) * FPS + uint64_t(milliseconds % 1000) * FPS / 1000;
  // A loop twice as long as the moment keeps the moving bar near the middle, clear of the clock.
  const uint32_t frame = static_cast<uint32_t>(index % (uint64_t(FPS) * 3600));
  return testPatternJpeg(frame, frame * 2 + 2, height);
}

std::vector<uint8_t> testPatternJpeg(uint32_t index, uint32_t count, uint32_t height) {
  // Both sizes are forced even because the colour planes have half the width and height; 1080
  // gives 1920 x 1080, and 16 gives 28 x 16.
  const int h = static_cast<int>(std::clamp<uint32_t>(height, 16, 1080)) & ~1;
  const int w = (h * 16 / 9) & ~1;
  std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(static_cast<size_t>(w * h)),
                                    std::vector<uint8_t>(static_cast<size_t>(w * h / 4)),
                                    std::vector<uint8_t>(static_cast<size_t>(w * h / 4))};
  PicturePlanes picture{{planes[0].data(), planes[1].data(), planes[2].data()}, {w, w / 2, w / 2}, w, h};
  drawTestPattern(picture, index, count, FPS);

  JpegMemoryWriter writer;
  jpeg_compress_struct& cinfo = writer.info();
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, QUALITY, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < w; ++x) {
      row[x * 3] = planes[0][y * w + x];
      // Four neighbouring pixels share one colour sample, hence the halved x and y.
      row[x * 3 + 1] = planes[1][(y / 2) * (w / 2) + x / 2];
      row[x * 3 + 2] = planes[2][(y / 2) * (w / 2) + x / 2];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  return writer.finish();
}

}  // namespace devicesim
