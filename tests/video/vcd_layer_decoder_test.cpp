#include "video/vca/vcd_layer_decoder_rtp.h"

#include <gtest/gtest.h>

#include <vector>

#include "bit_writer.h"
#include "vca_test_packets.h"

namespace {

using video::vca::C_VCDLayerDecoder;
using video::vca::C_VCDLayerDecoder_RTP;
using namespace vcatest;

std::vector<uint8_t> bytes(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

class VcdLayerDecoderTest : public ::testing::Test {
 protected:
  bool feed(const std::vector<uint8_t>& packet) { return decoder.decode(packet.data(), uint32_t(packet.size())); }
  std::vector<uint8_t> blockBytes() const {
    return {decoder.blockPointer(), decoder.blockPointer() + decoder.blockLength()};
  }

  uint8_t buffer[C_VCDLayerDecoder::BUFFER_SIZE];
  C_VCDLayerDecoder_RTP decoder{buffer};
};

TEST_F(VcdLayerDecoderTest, BlocksOfOnePacketInTurn) {
  ASSERT_TRUE(feed(rtp(1, join(block(7, bytes(3)), block(9, bytes(2, 50), false, false, 2)))));
  ASSERT_TRUE(decoder.blockComplete());
  EXPECT_EQ(decoder.tag(), 7);
  EXPECT_EQ(decoder.layer(), 0);
  EXPECT_EQ(blockBytes(), bytes(3));
  ASSERT_TRUE(decoder.nextLayerBlock());
  EXPECT_EQ(decoder.tag(), 9);
  EXPECT_EQ(decoder.layer(), 2);
  EXPECT_EQ(blockBytes(), bytes(2, 50));
  EXPECT_FALSE(decoder.nextLayerBlock());
  EXPECT_EQ(decoder.lastSequence(), 1);
  EXPECT_EQ(decoder.lastTimestamp(), 9000u);
  EXPECT_EQ(decoder.errorBits(), 0u);
}

TEST_F(VcdLayerDecoderTest, BlockInThreeFragmentsIsDeliveredOnceComplete) {
  const auto data = bytes(300);
  const std::vector<uint8_t> a(data.begin(), data.begin() + 100), b(data.begin() + 100, data.begin() + 250),
      c(data.begin() + 250, data.end());
  feed(rtp(10, block(4, a, false, true)));
  EXPECT_FALSE(decoder.blockComplete());
  feed(rtp(11, block(4, b, true, true)));
  EXPECT_FALSE(decoder.blockComplete());
  ASSERT_TRUE(feed(rtp(12, block(4, c, true, false))));
  ASSERT_TRUE(decoder.blockComplete());
  EXPECT_EQ(blockBytes(), data);
  EXPECT_FALSE(decoder.nextLayerBlock());
  EXPECT_EQ(decoder.errorBits(), 0u);
}

TEST_F(VcdLayerDecoderTest, BlockSplitRawAcrossPacketsWaitsForItsBytes) {
  const auto whole = join(block(3, bytes(40)), block(5, bytes(4, 9)));
  const std::vector<uint8_t> first(whole.begin(), whole.begin() + 21), second(whole.begin() + 21, whole.end());
  EXPECT_FALSE(feed(rtp(65535, first)));
  EXPECT_FALSE(decoder.blockComplete());
  ASSERT_TRUE(feed(rtp(0, second)));   // 65535 -> 0 is no gap
  EXPECT_EQ(decoder.tag(), 3);
  EXPECT_EQ(blockBytes(), bytes(40));
  ASSERT_TRUE(decoder.nextLayerBlock());
  EXPECT_EQ(blockBytes(), bytes(4, 9));
  EXPECT_EQ(decoder.errorBits(), 0u);
}

TEST_F(VcdLayerDecoderTest, LostAndMisplacedFragments) {
  // A continuation of another tag drops the partial block.
  feed(rtp(1, block(4, bytes(10), false, true)));
  EXPECT_FALSE(feed(rtp(2, block(6, bytes(10), true, false))));
  EXPECT_EQ(decoder.errorBits(), C_VCDLayerDecoder::ERROR_FRAGMENT);
  EXPECT_FALSE(decoder.blockComplete());
  // A gap discards the partial data and the error bits; the continuation after it is an orphan.
  feed(rtp(3, block(4, bytes(10), false, true)));
  EXPECT_FALSE(feed(rtp(5, block(4, bytes(10), true, false))));
  EXPECT_FALSE(decoder.blockComplete());
  EXPECT_EQ(decoder.errorBits(), C_VCDLayerDecoder::ERROR_FRAGMENT);
  // A new block start while one is partial.
  decoder.reset();
  feed(rtp(6, block(4, bytes(10), false, true)));
  ASSERT_TRUE(feed(rtp(7, block(8, bytes(2)))));
  EXPECT_EQ(decoder.tag(), 8);
  EXPECT_EQ(blockBytes(), bytes(2));
  EXPECT_EQ(decoder.errorBits(), C_VCDLayerDecoder::ERROR_FRAGMENT);
}

TEST_F(VcdLayerDecoderTest, OverflowEmptiesTheBufferOrFails) {
  // Partial blocks of 4000 bytes fill the buffer; the next one fits only after the reset.
  feed(rtp(1, block(4, bytes(4000), false, true)));
  feed(rtp(2, block(4, bytes(4000), true, true)));
  ASSERT_TRUE(feed(rtp(3, block(9, bytes(400)))));
  EXPECT_EQ(decoder.errorBits(), C_VCDLayerDecoder::ERROR_OVERFLOW);
  EXPECT_EQ(blockBytes(), bytes(400));
  // A payload larger than the buffer itself.
  std::vector<uint8_t> huge(C_VCDLayerDecoder::BUFFER_SIZE + 1);
  EXPECT_FALSE(feed(rtp(4, huge)));
  EXPECT_EQ(decoder.errorBits() & C_VCDLayerDecoder::ERROR_OVERFLOW, C_VCDLayerDecoder::ERROR_OVERFLOW);
}

TEST_F(VcdLayerDecoderTest, PacketHeaders) {
  ASSERT_TRUE(feed(rtp(1, block(7, bytes(3)))));
  // Another payload type leaves every state alone.
  EXPECT_FALSE(feed(rtp(2, block(9, bytes(1)), false, 96, 77)));
  EXPECT_EQ(decoder.lastSequence(), 1);
  EXPECT_EQ(decoder.lastTimestamp(), 9000u);
  EXPECT_EQ(decoder.tag(), 7);
  EXPECT_FALSE(feed(std::vector<uint8_t>(11, 0x80)));
  // CSRC list and header extension are skipped; padding is no payload.
  auto packet = rtp(2, block(5, bytes(2)), true);
  packet[0] = 0x80 | 0x20 | 0x10 | 1;
  const uint8_t csrcAndExtension[] = {0, 0, 0, 1, 0xbe, 0xde, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8};
  packet.insert(packet.begin() + 12, std::begin(csrcAndExtension), std::end(csrcAndExtension));
  packet.insert(packet.end(), {0xff, 0xff, 3});
  ASSERT_TRUE(feed(packet));
  EXPECT_TRUE(decoder.lastMarker());
  EXPECT_EQ(decoder.tag(), 5);
  EXPECT_EQ(blockBytes(), bytes(2));
  EXPECT_FALSE(decoder.nextLayerBlock()) << "the padding was taken for a block";
  // An extension longer than the packet.
  auto cut = rtp(3, block(5, bytes(2)));
  cut[0] = 0x90;
  cut.insert(cut.begin() + 12, {0xbe, 0xde, 0xff, 0xff});
  EXPECT_FALSE(feed(cut));
}

TEST_F(VcdLayerDecoderTest, TypedReadersCheckTagAndBounds) {
  feed(rtp(1, frameHeader(640, 360)));
  video::vca::VcdFrameHeader header;
  ASSERT_TRUE(decoder.readFrameHeader(header));
  EXPECT_EQ(header.width, 640);
  EXPECT_EQ(header.height, 360);
  uint32_t mask;
  EXPECT_FALSE(decoder.readMask(mask));

  // Tag 3 grid: 2 x 3 cells of one bit with 8-bit parameters; a grid past the bound is refused.
  BitWriter grid;
  grid.u(1, 0).u(3, 1).u(8, 2).u(8, 3).u(32, 0).u(6, 0b101101);
  feed(rtp(2, block(3, grid.finish())));
  static video::vca::VcdGrid g;
  ASSERT_TRUE(decoder.readGrid(g));
  EXPECT_EQ(g.header.cellCount, 6u);
  EXPECT_EQ(g.header.params[0], 2u);
  EXPECT_EQ(g.header.params[1], 3u);
  const uint8_t cells[] = {1, 0, 1, 1, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g.cells[i], cells[i]) << i;
  BitWriter large;
  large.u(1, 0).u(3, 1).u(8, 255).u(8, 255).u(32, 0).u(32, 0);   // 255 x 255 cells
  feed(rtp(3, block(3, large.finish())));
  EXPECT_FALSE(decoder.readGrid(g));

  // Tag 50: at most 32 values and the closing 0.
  std::vector<uint8_t> list = {0, 0, 0, 1, 0xff, 0xff, 0b10100000, 7};
  for (int i = 0; i < 40; ++i) putU16(list, 100 + i);
  feed(rtp(4, block(50, list)));
  video::vca::VcdCounterList counters;
  ASSERT_TRUE(decoder.readCounterList(counters));
  EXPECT_EQ(counters.b, 0xffff % 8192);
  EXPECT_TRUE(counters.flags[0]);
  EXPECT_FALSE(counters.flags[1]);
  EXPECT_TRUE(counters.flags[2]);
  EXPECT_EQ(counters.c, 7);
  EXPECT_EQ(counters.count, 32u);
  EXPECT_EQ(counters.values[31], 131);
  EXPECT_EQ(counters.values[32], 0);

  // Tag 10: a bit toggled per entry.
  std::vector<uint8_t> toggles;
  for (uint8_t bit : {1, 33, 4}) {
    putU32(toggles, 5);
    toggles.push_back(bit);
  }
  feed(rtp(5, block(10, toggles)));
  video::vca::VcdToggleMask toggle;
  ASSERT_TRUE(decoder.readToggleMask(toggle));
  EXPECT_EQ(toggle.entryCount, 3u);
  EXPECT_EQ(toggle.mask, 1u << 4);

  // Tag 56: at most three flag bytes.
  feed(rtp(6, block(56, {2, 0x85, 0x03})));
  video::vca::VcdFlagBytes flagBytes;
  ASSERT_TRUE(decoder.readFlagBytes(flagBytes));
  EXPECT_TRUE(flagBytes.flags[0]);
  EXPECT_EQ(flagBytes.values[0], 5);
  EXPECT_EQ(flagBytes.values[1], 3);
  feed(rtp(7, block(56, {4, 1, 2, 3, 4})));
  EXPECT_FALSE(decoder.readFlagBytes(flagBytes));

  // Tag 51 into a caller array of 3: two values and the closing 0.
  std::vector<uint8_t> values;
  for (int v : {9, 8, 7, 6}) putU16(values, v);
  feed(rtp(8, block(51, values)));
  uint16_t out[3];
  uint32_t count = 0;
  ASSERT_TRUE(decoder.readValueList(out, 3, count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(out[1], 8);
  EXPECT_EQ(out[2], 0);
}

TEST_F(VcdLayerDecoderTest, ShapeListBoxesFromCornersAndDeltas) {
  // Corner and size given (flags 0x1a): the centre comes from them, the far corner from the size.
  std::vector<uint8_t> payload;
  putU32(payload, 1);
  putU32(payload, 2);
  payload.push_back(0x1a);
  // 5-bit coordinate width 7 (8 bits), 5-bit delta width 3 (4 bits); x0 10, y0 20, w 6, h 8;
  // then one more box with deltas +1, -1, +2, 0, and the end bit.
  BitWriter boxes;
  boxes.u(5, 7).u(5, 3).u(8, 10).u(8, 20).u(8, 6).u(8, 8).u(1, 1).u(4, 1).u(4, 15).u(4, 2).u(4, 0).u(1, 0);
  const auto coded = boxes.finish();
  payload.insert(payload.end(), coded.begin(), coded.end());
  feed(rtp(1, block(6, payload)));
  static video::vca::VcdShapeList shapes;
  ASSERT_TRUE(decoder.readShapeList(shapes));
  ASSERT_EQ(shapes.boxCount, 2u);
  EXPECT_EQ(shapes.boxes[0].x0, 10);
  EXPECT_EQ(shapes.boxes[0].x1, 16);
  EXPECT_EQ(shapes.boxes[0].y1, 28);
  EXPECT_EQ(shapes.boxes[0].cx, 13);
  EXPECT_EQ(shapes.boxes[0].cy, 24);
  EXPECT_EQ(shapes.boxes[1].x0, 11);
  EXPECT_EQ(shapes.boxes[1].y0, 19);
  EXPECT_EQ(shapes.boxes[1].w, 8);
  EXPECT_EQ(shapes.boxes[1].x1, 19);
}

// Sums of 32-bit stream values past the int32_t range are clamped to it, not overflowed.
TEST_F(VcdLayerDecoderTest, ShapeListSumsBeyond32BitsAreClamped) {
  std::vector<uint8_t> payload;
  putU32(payload, 1);
  putU32(payload, 2);
  payload.push_back(0x1e);   // corner, size, signed offset
  // 32-bit coordinates, 32-bit deltas, 16-bit offsets; x0 = y0 = w = h = INT32_MAX, offset
  // INT16_MAX; then a box with deltas +INT32_MAX on x0 and y0.
  BitWriter boxes;
  boxes.u(5, 31).u(5, 31).u(4, 15);
  for (int i = 0; i < 4; ++i) boxes.u(32, 0x7fffffff);
  boxes.u(16, 0x7fff).u(16, 0x7fff);
  boxes.u(1, 1).u(32, 0x7fffffff).u(32, 0x7fffffff).u(32, 0).u(32, 0).u(16, 0x8000).u(16, 0x8000).u(1, 0);
  const auto coded = boxes.finish();
  payload.insert(payload.end(), coded.begin(), coded.end());
  feed(rtp(1, block(6, payload)));
  static video::vca::VcdShapeList shapes;
  ASSERT_TRUE(decoder.readShapeList(shapes));
  ASSERT_EQ(shapes.boxCount, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const video::vca::VcdShapeBox& box = shapes.boxes[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(box.x0, INT32_MAX);
    EXPECT_EQ(box.x1, INT32_MAX);
    EXPECT_EQ(box.cx, INT32_MAX);
    EXPECT_EQ(box.cy, INT32_MAX);
  }
}

}  // namespace
