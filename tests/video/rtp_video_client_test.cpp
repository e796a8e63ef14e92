/*
 * Checks the byte layouts that RtpVideoClient's static writers produce, without any connection.
 * Payloads are written to a fresh XcmOutputStream, copied out and compared with literal big-endian
 * bytes, so a changed field width or order shows up at once; the flag mapping is compared as plain
 * numbers.
 */
#include "video/rtp/rtp_video_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "xcmplus/xcm_output_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xcmplus::RtpVideoClient;
using xcmplus::XcmOutputStream;

Bytes bytesOf(const XcmOutputStream& out) { return Bytes(out.data(), out.data() + out.size()); }

TEST(RtpVideoClientPayloads, Position) {
  const float region[4] = {0.5f, 0.25f, 0.125f, 1.0f};
  const float flat[4] = {0.5f, 0.5f, 0.0f, 0.5f};
  // A param of 65535 means no milliseconds, and a region whose third value is 0 counts as none.
  // With both absent the payload stops after 8 bytes; either one brings the longer form, its
  // absent part zeroed. Region values are scaled by 32768: 0.5 becomes 0x4000.
  struct Case {
    const char* name;
    uint32_t time;
    uint16_t param;
    const float* region;
    Bytes want;
  } cases[] = {
      {"time only", 0x01020304, 65535, nullptr, {1, 2, 3, 4, 0, 0, 0, 0}},
      {"milliseconds",
       7,
       250,
       nullptr,
       {0, 0, 0, 7, 0, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"region without milliseconds",
       7,
       65535,
       region,
       {0, 0, 0, 7, 0, 0, 0, 0, 0x40, 0, 0x20, 0, 0x10, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"zero-width region is no region", 7, 65535, flat, {0, 0, 0, 7, 0, 0, 0, 0}},
      {"zero-width region with milliseconds",
       7,
       1,
       flat,
       {0, 0, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    XcmOutputStream out;
    RtpVideoClient::writePosition(out, c.time, c.param, c.region);
    EXPECT_EQ(bytesOf(out), c.want) << c.name;
  }
}

TEST(RtpVideoClientPayloads, TracksAreReorderedAndCutToSixteen) {
  uint8_t records[20][5];
  for (uint8_t i = 0; i < 20; ++i) {
    const uint8_t r[5] = {static_cast<uint8_t>(i), 10, 11, 12, 13};
    std::memcpy(records[i], r, 5);
  }
  XcmOutputStream out;
  RtpVideoClient::writeTracks(out, records, 20);
  const Bytes b = bytesOf(out);
  ASSERT_EQ(b.size(), 8u + 16 * 7);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0, 77, 0, 0, 1, 0, 0, 0}));
  // Record 15 is the last one written. Its leading number moves behind the four values, and
  // records 16 to 19 are dropped.
  EXPECT_EQ(Bytes(b.begin() + 8 + 15 * 7, b.end()), (Bytes{7, 0, 10, 11, 12, 13, 15}));
}

TEST(RtpVideoClientPayloads, StreamFlagsKeepBitsZeroOneAndMoveTwelveToTwo) {
  // Input bit 2 is not passed on, so 4 gives 0, while 0x1003 gives 3 plus the moved bit, 7.
  const struct {
    uint32_t in, out;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {0x1000, 4}, {0x1003, 7}, {0xffffefff, 3}};
  for (const auto& c : cases) EXPECT_EQ(RtpVideoClient::streamFlagsValue(c.in), c.out) << std::hex << c.in;
}

TEST(RtpVideoClientPayloads, ConnectParametersCarryTextsOnlyWithHostValues) {
  xcmplus::RtpSessionParams p{};
  p.line = 0x0102;
  p.stream = 3;
  std::strcpy(p.text1, "ab");
  std::strcpy(p.text2, "c");
  XcmOutputStream bare;
  RtpVideoClient::writeConnectParams(bare, p);
  // Only the low byte of line goes out: 0x0102 gives 2.
  EXPECT_EQ(bytesOf(bare), (Bytes{0, 2, 0, 3}));
  p.hostValueB = 9;
  XcmOutputStream full;
  RtpVideoClient::writeConnectParams(full, p);
  // One nonzero host value adds both 4-byte values and the texts. Each text's 2-byte length counts
  // its terminating zero, so "ab" has 3.
  EXPECT_EQ(bytesOf(full), (Bytes{0, 2, 0, 3, 0, 0, 0, 9, 0, 0, 0, 0, 0, 3, 'a', 'b', 0, 0, 2, 'c', 0}));
  // Unterminated texts are cut inside their fields.
  std::memset(p.text1, 'x', sizeof(p.text1));
  XcmOutputStream cut;
  RtpVideoClient::writeConnectParams(cut, p);
  EXPECT_EQ(cut.size(), 12u + 2 + 128 + 2 + 2);
}

}  // namespace
