/*
 * Renders a region of the test pattern at a given moment as a JPEG. replayRegionOf reads the
 * region from a query string, in units of 1/32768 of the picture; replaySnapshotRegion draws the
 * whole picture into planes, cuts the region out and samples it row by row into the encoder. The
 * size of the whole picture is chosen from the region, so a small region still shows detail.
 */
#include "replay_region.h"

#include <algorithm>
#include <cstdlib>

#include "devicesim/picture_planes.h"
#include "jpeg_memory_writer.h"
#include "test_pattern.h"

namespace devicesim {

namespace {

constexpr uint8_t FPS = 25;
constexpr int QUALITY = 95;
constexpr uint32_t UNIT = 32768;

// The name must start the query or follow a separator, so xhSize= does not pass for hSize=. The
// first match wins, and a value without digits reads as 0.
bool number(const std::string& query, const char* name, uint32_t* out) {
  const std::string key = std::string(name) + "=";
  for (size_t at = query.find(key); at != std::string::npos; at = query.find(key, at + key.size())) {
    if (at == 0 || query[at - 1] == '&' || query[at - 1] == '?') {
      *out = static_cast<uint32_t>(std::strtoul(query.c_str() + at + key.size(), nullptr, 10));
      return true;
    }
  }
  return false;
}

}  // namespace

bool replayRegionOf(const std::string& query, ReplayRegion* out) {
  // Filled locally so that out stays untouched on failure. A centre may be 0, but a size of 0 is
  // refused because the height later serves as a divisor.
  ReplayRegion r{};
  if (!number(query, "hPos", &r.centreX) || !number(query, "vPos", &r.centreY) || !number(query, "hSize", &r.width) ||
      !number(query, "vSize", &r.height) || r.width == 0 || r.height == 0) {
    return false;
  }
  *out = r;
  return true;
}

std::vector<uint8_t> replaySnapshotRegion(uint32_t seconds, uint32_t milliseconds, uint32_t height,
                                          const ReplayRegion& region) {
  const uint32_t outHeight = std::clamp<uint32_t>(height, 16, 1080) & ~1u;
  // The whole picture is drawn large enough for the region to have the asked height.
  const uint32_t regionHeight = std::min(region.height, UNIT);
  // Height 540 with a region height of 8192 gives a picture 2160 high and 3840 wide. Smaller
  // regions meet the 2160 limit and are enlarged by the sampling below.
  const uint32_t fullHeight =
      std::clamp<uint32_t>(static_cast<uint32_t>(uint64_t{outHeight} * UNIT / regionHeight), 16, 2160) & ~1u;
  const uint32_t fullWidth = (fullHeight * 16 / 9) & ~1u;
  std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(size_t{fullWidth} * fullHeight),
                                    std::vector<uint8_t>(size_t{fullWidth} * fullHeight / 4),
                                    std::vector<uint8_t>(size_t{fullWidth} * fullHeight / 4)};
  const int w = static_cast<int>(fullWidth), h = static_cast<int>(fullHeight);
  PicturePlanes picture{{planes[0].data(), planes[1].data(), planes[2].data()}, {w, w / 2, w / 2}, w, h};
  // A frame lasts 40 ms, so 2 s 500 ms is frame 50 + 12 = 62. The number wraps every hour, which
  // keeps it small.
  const uint64_t index = uint64_t(seconds) * FPS + uint64_t(milliseconds % 1000) * FPS / 1000;
  const uint32_t frame = static_cast<uint32_t>(index % (uint64_t(FPS) * 3600));
  drawTestPattern(picture, frame, frame * 2 + 2, FPS);

  // The region in pixels, inside the picture.
  auto span = [](uint32_t centre, uint32_t size, uint32_t full, uint32_t* from, uint32_t* to) {
    // Centre 16384 and size 8192 on 3840 pixels give 1440 to 2400. The clamps leave at least one
    // pixel, so the division by y1 - y0 is never by zero.
    const int64_t c = int64_t{centre} * full / UNIT;
    const int64_t half = int64_t{std::min(size, UNIT)} * full / UNIT / 2;
    *from = static_cast<uint32_t>(std::clamp<int64_t>(c - half, 0, full - 1));
    *to = static_cast<uint32_t>(std::clamp<int64_t>(c + half, *from + 1, full));
  };
  uint32_t x0, x1, y0, y1;
  span(region.centreX, region.width, fullWidth, &x0, &x1);
  span(region.centreY, region.height, fullHeight, &y0, &y1);
  const uint32_t outWidth = std::max<uint32_t>(16, static_cast<uint32_t>(uint64_t{x1 - x0} * outHeight / (y1 - y0)) & ~1u);

  JpegMemoryWriter writer;
  jpeg_compress_struct& cinfo = writer.info();
  cinfo.image_width = static_cast<JDIMENSION>(outWidth);
  cinfo.image_height = static_cast<JDIMENSION>(outHeight);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  // libjpeg derives its defaults from the input colour space, so that has to be set before.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, QUALITY, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t{outWidth} * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Multiplying before dividing keeps y below y1. The colour planes have half the resolution,
    // hence the halved coordinates.
    const uint32_t y = y0 + static_cast<uint32_t>(uint64_t{cinfo.next_scanline} * (y1 - y0) / outHeight);
    for (uint32_t ox = 0; ox < outWidth; ++ox) {
      const uint32_t x = x0 + static_cast<uint32_t>(uint64_t{ox} * (x1 - x0) / outWidth);
      row[ox * 3] = planes[0][size_t{y} * fullWidth + x];
      row[ox * 3 + 1] = planes[1][size_t{y / 2} * (fullWidth / 2) + x / 2];
      row[ox * 3 + 2] = planes[2][size_t{y / 2} * (fullWidth / 2) + x / 2];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  return writer.finish();
}

}  // namespace devicesim
