/*
 * Checks the RTP payloads that packetiseJpeg() makes from a JPEG file. Each payload is read field
 * by field, its scan data is added to what came before, and the sum must equal the scan data at
 * the end of the file. The quantisation tables expected in the first payload are taken from the
 * file by tablesOf(). A second test gives pictures that the format cannot describe and expects a
 * refusal with no payloads.
 */
#include "devicesim/jpeg_packetiser.h"

#include <gtest/gtest.h>

#include <vector>

#include "stream_generator.h"

namespace {

using streamgen::Bytes;

// The quantisation tables of a JPEG file as its DQT segments hold them (zig-zag order).
std::vector<Bytes> tablesOf(const Bytes& jpeg) {
  std::vector<Bytes> tables;
  // Starts after the two-byte start-of-image marker and stops at the start of scan, 0xda, since no
  // segment lengths can be followed through the entropy-coded data.
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at + 1] != 0xda;) {
    const size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
    if (jpeg[at + 1] == 0xdb) {
      // One segment may hold several tables, each an id byte and 64 values. The length counts its
      // own two bytes but not the marker, so the segment ends at at + 2 + length.
      for (size_t t = at + 4; t + 65 <= at + 2 + length; t += 65) {
        tables.emplace_back(jpeg.begin() + static_cast<long>(t) + 1, jpeg.begin() + static_cast<long>(t) + 65);
      }
    }
    at += 2 + length;
  }
  return tables;
}

// The range must lie inside b; nothing checks it.
Bytes slice(const Bytes& b, size_t from, size_t n) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

TEST(JpegPacketiser, PayloadsCarryTheHeadersOfRfc2435) {
  const struct {
    const char* name;
    unsigned restartInterval;
    bool yuv422;
    uint8_t q;
    // 0 is 4:2:2 and 1 is 4:2:0; restart intervals add 64, so 4:2:0 with them is 65.
    uint8_t type;
  } cases[] = {
      {"4:2:0, tables in band", 0, false, 255, 1},
      {"4:2:2, Q factor", 0, true, 80, 0},
      {"4:2:0, restart intervals", 3, false, 255, 65},
      {"4:2:2, restart intervals, Q factor", 2, true, 80, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    streamgen::JpegOptions o;
    o.width = 96;
    o.height = 64;
    o.restartInterval = c.restartInterval;
    o.yuv422 = c.yuv422;
    const Bytes jpeg = streamgen::encodeJpeg(o);
    std::vector<Bytes> payloads;
    ASSERT_TRUE(devicesim::packetiseJpeg(jpeg.data(), jpeg.size(), c.q, 200, payloads));
    ASSERT_GT(payloads.size(), 2u);
    const std::vector<Bytes> tables = tablesOf(jpeg);
    ASSERT_EQ(tables.size(), 2u);
    // Counts scan bytes only: headers and tables do not move the fragment offset.
    uint32_t offset = 0;
    Bytes scan;
    for (size_t i = 0; i < payloads.size(); ++i) {
      const Bytes& p = payloads[i];
      ASSERT_LE(p.size(), 200u);
      EXPECT_EQ(p[0], 0) << i;
      EXPECT_EQ(static_cast<uint32_t>(p[1] << 16 | p[2] << 8 | p[3]), offset) << i;
      EXPECT_EQ(p[4], c.type) << i;
      EXPECT_EQ(p[5], c.q) << i;
      EXPECT_EQ(p[6], 96 / 8) << i;
      EXPECT_EQ(p[7], 64 / 8) << i;
      size_t at = 8;
      if (c.restartInterval) {
        EXPECT_EQ(p[8] << 8 | p[9], static_cast<int>(c.restartInterval)) << i;
        EXPECT_EQ(p[10] << 8 | p[11], 0xffff) << i;   // F, L, count 0x3fff
        at += 4;
      }
      // Tables travel only in the first payload, and only for Q from 128 up. Their header gives
      // 8-bit precision and length 128, so 4 + 128 = 132 bytes are passed over.
      if (i == 0 && c.q >= 128) {
        EXPECT_EQ(slice(p, at, 4), (Bytes{0, 0, 0, 128}));
        EXPECT_EQ(slice(p, at + 4, 64), tables[0]);
        EXPECT_EQ(slice(p, at + 68, 64), tables[1]);
        at += 132;
      }
      const Bytes data = slice(p, at, p.size() - at);
      scan.insert(scan.end(), data.begin(), data.end());
      offset += static_cast<uint32_t>(p.size() - at);
    }
    // The scan data whole, without the end-of-image marker.
    ASSERT_GT(jpeg.size(), scan.size() + 2);
    // The scan data ends two bytes before the end of the file, where the end-of-image marker
    // stands.
    EXPECT_EQ(slice(jpeg, jpeg.size() - 2 - scan.size(), scan.size()), scan);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xff);
    EXPECT_EQ(jpeg.back(), 0xd9);
  }
}

TEST(JpegPacketiser, RefusesPicturesRfc2435CannotCarry) {
  streamgen::JpegOptions progressive;
  progressive.progressive = true;
  streamgen::JpegOptions odd;
  // Width is sent in units of 8 pixels, and 90 is 11 units and 2 pixels over.
  odd.width = 90;
  const Bytes good = streamgen::encodeJpeg({});
  const struct {
    const char* name;
    Bytes jpeg;
    // With Q 255 the first payload needs at least 8 + 4 + 128 = 140 bytes of headers and tables,
    // so a limit of 140 leaves no room for scan data.
    size_t maxPayload;
  } cases[] = {
      {"progressive", streamgen::encodeJpeg(progressive), 1400},
      {"width not a multiple of 8", streamgen::encodeJpeg(odd), 1400},
      {"cut before the scan", Bytes(good.begin(), good.begin() + 300), 1400},
      {"not a JPEG file", Bytes(good.begin() + 2, good.end()), 1400},
      {"payload too small for the headers", good, 140},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> payloads;
    EXPECT_FALSE(devicesim::packetiseJpeg(c.jpeg.data(), c.jpeg.size(), 255, c.maxPayload, payloads));
    EXPECT_TRUE(payloads.empty());
  }
}

}  // namespace
