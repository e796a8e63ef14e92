/*
 * Decodes JPEG pictures built in memory by makeJpeg and checks the three decoders: into pixels
 * from a heap, into a caller's buffer, and into separate YUV planes. The decoders report failure
 * through the result, with format CS_Invalid for pixels or 0 for planes, so format is what a
 * caller looks at first. Pictures decoded from a heap are given back with the release function
 * that matches their type. The end marker check is tested apart, as it works on the raw bytes.
 */
#include "foundation/graphics/jpeg/jpeg_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/utils/heap.h"
#include "fakes/test_jpeg.h"

namespace {

using jpegtest::JpegParams;
using jpegtest::makeJpeg;

TEST(JpegDecode, BGRAPixelsMatchThePattern) {
  JpegParams params;
  params.width = 40;
  params.height = 24;
  // Full quality keeps the coding loss small enough for the tolerance of 12 per channel below.
  params.quality = 100;
  const auto bytes = makeJpeg(params);
  gfx::DecodedImage image;
  gfx::decodeJpeg(&image, utils::defaultHeap(), bytes.data(), bytes.size(), gfx::CS_BGRA, false);
  ASSERT_EQ(image.format, gfx::CS_BGRA);
  EXPECT_EQ(image.width, 40u);
  EXPECT_EQ(image.height, 24u);
  EXPECT_EQ(image.stride, 160u);
  int worst = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixels + y * image.stride + x * 4;
      uint8_t rgb[3];
      jpegtest::patternRGB(x, y, rgb);
      // BGRA stores blue first, so p[2] is compared with the pattern's red and p[0] with its blue.
      worst = std::max({worst, std::abs(p[2] - rgb[0]), std::abs(p[1] - rgb[1]), std::abs(p[0] - rgb[2])});
      EXPECT_EQ(p[3], 255);
    }
  }
  EXPECT_LE(worst, 12);
  EXPECT_EQ(image.metadata.payloadSize, 0u);
  // Releasing also resets the result, so it reads as invalid afterwards.
  gfx::releaseDecodedImage(&image);
  EXPECT_EQ(image.format, gfx::CS_Invalid);
  EXPECT_EQ(image.pixels, nullptr);
}

TEST(JpegDecode, StrideByFormatAndAlignment) {
  JpegParams params;
  params.width = 33;
  params.height = 5;
  const auto bytes = makeJpeg(params);
  // A row of 33 pixels takes 99 bytes in RGB and 33 in gray; align rounds that up to a multiple of
  // 4, giving 100 and 36. Four-byte formats are at 132 either way. A format the decoder does not
  // know, such as 99, falls back to RGB.
  struct {
    uint32_t format;
    bool align;
    uint32_t made;
    uint32_t stride;
  } cases[] = {
      {gfx::CS_RGB, true, gfx::CS_RGB, 100},   {gfx::CS_RGB, false, gfx::CS_RGB, 99},
      {gfx::CS_Gray, true, gfx::CS_Gray, 36},  {gfx::CS_Gray, false, gfx::CS_Gray, 33},
      {gfx::CS_RGBA, false, gfx::CS_RGBA, 132}, {gfx::CS_RGBX, true, gfx::CS_RGBX, 132},
      {99, false, gfx::CS_RGB, 99},            {gfx::CS_Invalid, false, gfx::CS_RGB, 99},
  };
  for (const auto& c : cases) {
    gfx::DecodedImage image;
    gfx::decodeJpeg(&image, utils::defaultHeap(), bytes.data(), bytes.size(), c.format, c.align);
    EXPECT_EQ(image.format, c.made) << c.format;
    EXPECT_EQ(image.stride, c.stride) << c.format << " " << c.align;
    gfx::releaseDecodedImage(&image);
  }
}

TEST(JpegDecode, IntoCallerBuffer) {
  JpegParams params;
  params.width = 33;
  params.height = 3;
  const auto bytes = makeJpeg(params);
  std::vector<uint8_t> buffer(300);  // 99 x 3 = 297, rounded up to even 298
  gfx::DecodedImage image;
  // The size argument decides, not the real buffer of 300 bytes: 298 is just enough and 297 is
  // refused, although the rows themselves would fit.
  gfx::decodeJpegInto(&image, bytes.data(), bytes.size(), buffer.data(), 298, gfx::CS_RGB, false);
  EXPECT_EQ(image.format, gfx::CS_RGB);
  EXPECT_EQ(image.pixels, buffer.data());
  gfx::decodeJpegInto(&image, bytes.data(), bytes.size(), buffer.data(), 297, gfx::CS_RGB, false);
  EXPECT_EQ(image.format, gfx::CS_Invalid);
  EXPECT_EQ(image.pixels, nullptr);
  gfx::releaseDecodedImage(&image);
}

TEST(JpegDecode, TruncatedPictureDecodesToFullSize) {
  JpegParams params;
  params.width = 64;
  params.height = 64;
  const auto bytes = makeJpeg(params);
  // The frame header near the start carries the size, so a picture cut after it still gets its
  // full dimensions. All three cuts count as success.
  for (size_t keep : {bytes.size() * 3 / 4, bytes.size() / 2, size_t(700)}) {
    gfx::DecodedImage image;
    gfx::decodeJpeg(&image, utils::defaultHeap(), bytes.data(), keep, gfx::CS_BGRA, false);
    ASSERT_EQ(image.format, gfx::CS_BGRA) << keep;
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    gfx::releaseDecodedImage(&image);
  }
}

// A whole picture ends with its end-of-image marker, or carries at most 62 bytes after it.
TEST(JpegDecode, AWholePictureEndsWithItsEndMarker) {
  JpegParams params;
  const auto whole = makeJpeg(params);
  ASSERT_TRUE(gfx::hasJpegEnd(whole.data(), whole.size()));
  // One byte less splits the two-byte marker.
  EXPECT_FALSE(gfx::hasJpegEnd(whole.data(), whole.size() - 1));
  EXPECT_FALSE(gfx::hasJpegEnd(whole.data(), whole.size() / 2));
  for (const size_t trailer : {size_t(1), size_t(62), size_t(63)}) {
    std::vector<uint8_t> bytes = whole;
    bytes.resize(whole.size() + trailer, 0);
    EXPECT_EQ(gfx::hasJpegEnd(bytes.data(), bytes.size()), trailer <= 62) << trailer;
  }
  const uint8_t marker[] = {0xFF, 0xD9};
  // The marker alone passes: the function judges the end of the data and does not ask for a
  // picture before it.
  EXPECT_TRUE(gfx::hasJpegEnd(marker, 2));
  EXPECT_FALSE(gfx::hasJpegEnd(marker, 1));
  EXPECT_FALSE(gfx::hasJpegEnd(marker, 0));
}

// A copy of a small picture with the frame header's height and width replaced.
std::vector<uint8_t> withFrameSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
  for (size_t i = 0; i + 9 < bytes.size(); ++i) {
    // FF C0 opens a baseline frame header: two bytes of length and one of precision follow, then
    // height and width, high byte first. A width of 16385 is stored as 0x40 0x01. Only the first
    // match changes, and the loop bound keeps i + 8 inside the data.
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return bytes;
}

TEST(JpegDecode, BadInputFailsCleanly) {
  const auto good = makeJpeg(JpegParams{});
  // The frame header claims a length of 1, less than the two bytes of the length field itself.
  const std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01, 0x02, 0x03};
  const std::vector<uint8_t> notJpeg(100, 0x55);
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, garbage, notJpeg, std::vector<uint8_t>(good.begin(), good.begin() + 20),
      withFrameSize(good, 65535, 65535), withFrameSize(good, 16385, 8), withFrameSize(good, 0, 16)};
  for (const auto& input : inputs) {
    gfx::DecodedImage image;
    gfx::decodeJpeg(&image, utils::defaultHeap(), input.data(), input.size(), gfx::CS_BGRA, true);
    EXPECT_EQ(image.format, gfx::CS_Invalid) << input.size();
    EXPECT_EQ(image.pixels, nullptr);
    gfx::DecodedImageYUV yuv;
    gfx::decodeJpegYUV420(&yuv, utils::defaultHeap(), input.data(), input.size());
    EXPECT_EQ(yuv.format, 0u);
  }
}

TEST(JpegDecode, YUV420PlanesCoverTheDecodersRows) {
  // Luma rows are rounded up to a multiple of 8, and so are chroma rows after halving the width
  // upwards: 33 gives 40, and 17 gives 24; 1366 gives 1368, and 683 gives 688.
  struct {
    uint32_t width;
    uint32_t height;
    uint32_t yStride;
    uint32_t chromaStride;
  } cases[] = {{33, 17, 40, 24}, {1366, 20, 1368, 688}, {1918, 9, 1920, 960}, {16, 16, 16, 8}};
  for (const auto& c : cases) {
    JpegParams params;
    params.width = c.width;
    params.height = c.height;
    const auto bytes = makeJpeg(params);
    gfx::DecodedImageYUV image;
    gfx::decodeJpegYUV420(&image, utils::defaultHeap(), bytes.data(), bytes.size());
    ASSERT_EQ(image.format, 1u) << c.width;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.yStride, c.yStride);
    EXPECT_EQ(image.uStride, c.chromaStride);
    EXPECT_EQ(image.vStride, c.chromaStride);
    // Luma follows the pattern's red-green mix: brighter to the right.
    EXPECT_LT(image.y[0], image.y[c.width - 1]) << c.width;
    gfx::releaseDecodedImageYUV(&image);
  }
  JpegParams subsampled422;
  subsampled422.vSampling = 1;
  JpegParams gray;
  gray.gray = true;
  // Planes are handed out only for 4:2:0 pictures. One with full vertical chroma resolution, or
  // without chroma, fails rather than being converted.
  for (const JpegParams& params : {subsampled422, gray}) {
    const auto bytes = makeJpeg(params);
    gfx::DecodedImageYUV image;
    gfx::decodeJpegYUV420(&image, utils::defaultHeap(), bytes.data(), bytes.size());
    EXPECT_EQ(image.format, 0u);
    EXPECT_EQ(image.y, nullptr);
  }
}

TEST(JpegDecode, MakersMetadataAndDensity) {
  // The signature is 11 bytes, ten characters and the terminator, and the payload is what follows:
  // 100 - 11 = 89. 2048 bytes are kept whole, 2049 are dropped whole, not cut. The last two
  // segments have another signature of the same length and one shorter than 11 bytes.
  struct {
    std::vector<uint8_t> app2;
    uint32_t payload;
  } cases[] = {
      {[] {
         std::vector<uint8_t> d(100, 0x5A);
         std::memcpy(d.data(), "Tavik_CCTV", 11);
         return d;
       }(),
       89},
      {[] {
         std::vector<uint8_t> d(11 + 2048, 1);
         std::memcpy(d.data(), "Tavik_CCTV", 11);
         return d;
       }(),
       2048},
      {[] {
         std::vector<uint8_t> d(11 + 2049, 1);
         std::memcpy(d.data(), "Tavik_CCTV", 11);
         return d;
       }(),
       0},
      {std::vector<uint8_t>{'O', 't', 'h', 'e', 'r', '_', 'C', 'C', 'T', 'V', 0, 1, 2}, 0},
      {std::vector<uint8_t>{'T', 'a', 'v', 'i', 'k'}, 0},
  };
  for (const auto& c : cases) {
    JpegParams params;
    params.app2 = c.app2;
    params.densityX = 72;
    params.densityY = 144;
    const auto bytes = makeJpeg(params);
    gfx::DecodedImageYUV yuv;
    gfx::decodeJpegYUV420(&yuv, utils::defaultHeap(), bytes.data(), bytes.size());
    ASSERT_EQ(yuv.format, 1u);
    EXPECT_EQ(yuv.metadata.payloadSize, c.payload) << c.app2.size();
    if (c.payload) {
      EXPECT_EQ(std::memcmp(yuv.metadata.payload, c.app2.data() + 11, c.payload), 0);
    }
    EXPECT_EQ(yuv.metadata.jfifPresent, 1);
    EXPECT_EQ(yuv.metadata.densityX, 72);
    EXPECT_EQ(yuv.metadata.densityY, 144);
    gfx::releaseDecodedImageYUV(&yuv);
    // The RGB decoders keep no APP2 segments.
    gfx::DecodedImage rgb;
    gfx::decodeJpeg(&rgb, utils::defaultHeap(), bytes.data(), bytes.size(), gfx::CS_RGB, false);
    EXPECT_EQ(rgb.metadata.payloadSize, 0u);
    gfx::releaseDecodedImage(&rgb);
  }
  JpegParams noJfif;
  noJfif.jfif = false;
  const auto bytes = makeJpeg(noJfif);
  gfx::DecodedImage image;
  gfx::decodeJpeg(&image, utils::defaultHeap(), bytes.data(), bytes.size(), gfx::CS_RGB, false);
  EXPECT_EQ(image.metadata.jfifPresent, 0);
  // Without a JFIF header there is no density to read, and 1 is reported.
  EXPECT_EQ(image.metadata.densityX, 1);
  gfx::releaseDecodedImage(&image);
}

}  // namespace
