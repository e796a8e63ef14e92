#include "xcmplus/frame_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using xcmplus::Frame;
using xcmplus::FrameDecoder;

std::vector<uint8_t> encode(const Frame& f, const std::string& payload) {
  std::vector<uint8_t> out;
  xcmplus::encodeFrame(out, f, payload.data(), static_cast<uint32_t>(payload.size()));
  return out;
}

TEST(FrameDecoderTest, FramesSurviveAnySplitOfTheStream) {
  Frame a;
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
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{27}, stream.size()}) {
    SCOPED_TRACE(chunk);
    FrameDecoder decoder;
    std::vector<Frame> frames;
    std::vector<std::string> payloads;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      decoder.feed(stream.data() + at, std::min(chunk, stream.size() - at));
      Frame f;
      while (decoder.next(f)) {
        frames.push_back(f);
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

}  // namespace
