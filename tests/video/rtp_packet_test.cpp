/*
 * Checks how a raw buffer is split into RTP header, extension and payload, and how the fixed
 * fields are read. Lengths that do not fit the buffer must yield an empty payload, never a pointer
 * past the end.
 */
#include "video/deencap/rtp_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using video::deencap::RtpPacket;

// The second byte, 0xe3, is the marker bit plus payload type 0x63. The 0x55 filler makes up
// whatever follows the fixed header.
std::vector<uint8_t> header(uint8_t byte0, size_t extra) {
  std::vector<uint8_t> p{byte0, 0xe3, 0xff, 0xfe, 0x01, 0x02, 0x03, 0x04, 0xaa, 0xbb, 0xcc, 0xdd};
  p.resize(12 + extra, 0x55);
  return p;
}

TEST(RtpPacket, SplitsHeaderExtensionAndPayload) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool hasHeader;
    // Counts everything before the payload. With a 2-word extension that is 12 + 4 + 8 = 24, of
    // which extensionLength covers the last 12.
    uint64_t headerLength;
    uint64_t extensionLength;
    uint64_t payloadLength;
  };
  auto withExtension = [](uint16_t words, size_t total) {
    auto p = header(0x90, total - 12);
    p[14] = static_cast<uint8_t>(words >> 8);
    p[15] = static_cast<uint8_t>(words);
    return p;
  };
  auto padded = [](uint8_t count, size_t total) {
    // 0xa0 sets the padding bit, and the last byte gives the padding length including itself. A
    // count of 3 in 8 bytes leaves 5. A count of 0 or above 8 leaves no payload.
    auto p = header(0xa0, total - 12);
    p.back() = count;
    return p;
  };
  const Case cases[] = {
      {"11 bytes", std::vector<uint8_t>(11, 0x80), false, 0, 0, 0},
      {"12 bytes", header(0x80, 0), true, 12, 0, 0},
      {"13 bytes, one CSRC", header(0x81, 1), true, 12, 0, 0},
      {"two CSRCs", header(0x82, 10), true, 20, 0, 2},
      {"extension of 2 words", withExtension(2, 12 + 4 + 8 + 5), true, 24, 12, 5},
      {"extension header cut", withExtension(0, 14), true, 12, 0, 0},
      {"extension past the end", withExtension(0xffff, 40), true, 12, 0, 0},
      {"padding of 3", padded(3, 20), true, 12, 0, 5},
      {"padding of all", padded(8, 20), true, 12, 0, 0},
      {"padding past the payload", padded(9, 20), true, 12, 0, 0},
      {"padding count 0", padded(0, 20), true, 12, 0, 0},
  };
  for (const Case& c : cases) {
    const RtpPacket p(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(p.header() != nullptr, c.hasHeader) << c.name;
    if (c.hasHeader) {
      EXPECT_EQ(p.headerLength(), c.headerLength) << c.name;
    }
    EXPECT_EQ(p.extensionLength(), c.extensionLength) << c.name;
    EXPECT_EQ(p.extension() != nullptr, c.extensionLength != 0) << c.name;
    EXPECT_EQ(p.payloadLength(), c.payloadLength) << c.name;
    EXPECT_EQ(p.payload() != nullptr, c.payloadLength != 0) << c.name;
    if (c.payloadLength) {
      EXPECT_EQ(p.payload(), c.bytes.data() + c.headerLength) << c.name;
    }
  }
}

TEST(RtpPacket, ReadsTheFixedFields) {
  const auto bytes = header(0x80, 4);
  const RtpPacket p(bytes.data(), bytes.size());
  EXPECT_EQ(p.sequenceNumber(), 0xfffe);
  EXPECT_EQ(p.timestamp(), 0x01020304u);
  EXPECT_EQ(p.ssrc(), 0xaabbccddu);
  EXPECT_TRUE(p.marker());
  EXPECT_EQ(p.payloadType(), 0x63);

  // All bits are set, so a getter that read the buffer despite the missing header would not return
  // zero.
  const std::vector<uint8_t> shortPacket(5, 0xff);
  const RtpPacket none(shortPacket.data(), shortPacket.size());
  EXPECT_EQ(none.sequenceNumber(), 0);
  EXPECT_EQ(none.timestamp(), 0u);
  EXPECT_EQ(none.ssrc(), 0u);
  EXPECT_FALSE(none.marker());
}

}  // namespace
