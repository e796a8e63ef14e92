/*
 * Encodes frames and feeds their bytes to a decoder in pieces, to show that the cuts do not matter
 * and that an impossible length stops the stream. On the wire a frame is a 4-byte length, highest
 * byte first, then a 24-byte header and the payload; the length counts header and payload but not
 * itself. After each feed(), next() hands out the complete frames until it returns false. failed()
 * then tells a broken stream from one that only needs more bytes, and reset() makes the decoder
 * usable again.
 */
#include "xcmplus/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using xcmplus::Frame;
using xcmplus::FrameDecoder;

// The payload comes from the string and not from f, so callers fill in only the header fields.
std::vector<uint8_t> encode(const Frame& f, const std::string& payload) {
  std::vector<uint8_t> out;
  xcmplus::encodeFrame(out, f, payload.data(), static_cast<uint32_t>(payload.size()));
  return out;
}

TEST(FrameDecoderTest, FramesSurviveAnySplitOfTheStream) {
  Frame a;
  // The fields get different values, so two of them swapped by the encoder or the decoder would be
  // noticed.
  a.kind = 2;
  a.requestId = 0xbeef;
  a.command = 0x00bc0c30;
  a.value = 7;
  a.line = 3;
  a.status = 1;
  a.errorCode = 257;
  Frame b;
  b.kind = 3;
  b.command = 0x01c10030;
  std::vector<uint8_t> stream = encode(a, "payload");
  std::vector<uint8_t> second = encode(b, "");
  stream.insert(stream.end(), second.begin(), second.end());
  // The frames take 35 and 28 bytes. Pieces of 27 cut the first one inside its header, while the
  // whole stream of 63 delivers both in one feed.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{27}, stream.size()}) {
    SCOPED_TRACE(chunk);
    FrameDecoder decoder;
    std::vector<Frame> frames;
    std::vector<std::string> payloads;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      decoder.feed(stream.data() + at, std::min(chunk, stream.size() - at));
      Frame f;
      // A single feed can complete more than one frame, so next() is called until it has nothing
      // left.
      while (decoder.next(f)) {
        frames.push_back(f);
        // A stored Frame holds only a pointer to its payload, so the text is copied before the
        // next feed.
        payloads.emplace_back(reinterpret_cast<const char*>(f.payload), f.payloadSize);
      }
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, 2);
    EXPECT_EQ(frames[0].requestId, 0xbeef);
    EXPECT_EQ(frames[0].command, 0x00bc0c30u);
    EXPECT_EQ(frames[0].value, 7u);
    EXPECT_EQ(frames[0].line, 3);
    EXPECT_EQ(frames[0].status, 1u);
    EXPECT_EQ(frames[0].errorCode, 257u);
    EXPECT_EQ(payloads[0], "payload");
    EXPECT_EQ(frames[1].command, 0x01c10030u);
    EXPECT_EQ(payloads[1], "");
    EXPECT_FALSE(decoder.failed());
  }
}

TEST(FrameDecoderTest, ImpossibleLengthBreaksTheStream) {
  // 23 is one less than a bare header and the third value one more than the largest frame. Adding
  // the 4 length bytes to the last one would overflow 32 bits.
  for (uint32_t length : {0u, 23u, xcmplus::FRAME_HEADER_SIZE + xcmplus::FRAME_MAX_PAYLOAD + 1, 0xffffffffu}) {
    SCOPED_TRACE(length);
    uint8_t bytes[32] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                         static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    FrameDecoder decoder;
    decoder.feed(bytes, sizeof bytes);
    Frame f;
    EXPECT_FALSE(decoder.next(f));
    EXPECT_TRUE(decoder.failed());
  }
}

TEST(FrameDecoderTest, LengthLimitsAndCutOffPoints) {
  Frame header;
  header.command = 0x00bc0c30;
  struct Case {
    const char* name;
    uint32_t payloadSize;
    size_t firstPart;  // bytes fed before the rest
    uint32_t earlierPayloadSize = 0;  // when not 0, a frame of this payload taken before
  };
  const Case cases[] = {
      // The earlier frame's length 0x108 stays in the buffer behind the 3 bytes fed.
      {"empty payload after 240 bytes, cut in the length", 0, 3, 240},
      {"empty payload, cut in the length", 0, 3},
      {"empty payload, cut after the length", 0, 4},
      {"empty payload, cut one byte before the end", 0, 4 + 23},
      {"one byte, cut before it", 1, 4 + 24},
      {"largest payload, whole", xcmplus::FRAME_MAX_PAYLOAD, 4 + 24 + xcmplus::FRAME_MAX_PAYLOAD},
      {"largest payload, cut one byte before the end", xcmplus::FRAME_MAX_PAYLOAD,
       4 + 24 + xcmplus::FRAME_MAX_PAYLOAD - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string payload(c.payloadSize, '\0');
    // Gives neighbouring bytes different values, so a payload shifted by a byte would not compare
    // equal.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    const std::vector<uint8_t> stream = encode(header, payload);
    FrameDecoder decoder;
    Frame f;
    // The new frame's length is 24, so its first 3 bytes are zero. A decoder that read a fourth
    // byte too early would find the old 0x08, take the length as 8 and call the stream broken.
    if (c.earlierPayloadSize) {
      const std::vector<uint8_t> earlier = encode(header, std::string(c.earlierPayloadSize, 'e'));
      decoder.feed(earlier.data(), earlier.size());
      ASSERT_TRUE(decoder.next(f));
      ASSERT_EQ(f.payloadSize, c.earlierPayloadSize);
    }
    decoder.feed(stream.data(), c.firstPart);
    if (c.firstPart < stream.size()) {
      EXPECT_FALSE(decoder.next(f));
      EXPECT_FALSE(decoder.failed());
      decoder.feed(stream.data() + c.firstPart, stream.size() - c.firstPart);
    }
    ASSERT_TRUE(decoder.next(f));
    EXPECT_EQ(f.command, 0x00bc0c30u);
    ASSERT_EQ(f.payloadSize, c.payloadSize);
    EXPECT_EQ(std::memcmp(f.payload, payload.data(), payload.size()), 0);
    EXPECT_FALSE(decoder.next(f));
    EXPECT_FALSE(decoder.failed());
  }
}

TEST(FrameDecoderTest, ResetAfterABrokenStreamDecodesAgain) {
  FrameDecoder decoder;
  const uint8_t broken[8] = {0, 0, 0, 23};  // one byte short of a header
  decoder.feed(broken, sizeof broken);
  Frame f;
  EXPECT_FALSE(decoder.next(f));
  EXPECT_TRUE(decoder.failed());
  // Has to drop the 8 bytes already fed as well as the failure, or the bad length would still
  // stand in front of the new frame.
  decoder.reset();
  EXPECT_FALSE(decoder.failed());
  Frame header;
  header.command = 0x01c10030;
  const std::vector<uint8_t> stream = encode(header, "ok");
  decoder.feed(stream.data(), stream.size());
  ASSERT_TRUE(decoder.next(f));
  EXPECT_EQ(f.command, 0x01c10030u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.payload), f.payloadSize), "ok");
}

}  // namespace
