#include "xcmplus/vcd_bit_reader.h"

#include <gtest/gtest.h>

namespace {

TEST(VcdBitReaderTest, ReadsBitsAndBigEndianFields) {
  const uint8_t bytes[] = {0xa0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x11, 0x22, 0x33,
                           0x44, 0x55, 0x66, 0x77, 0x88};
  VcdBitReader r(bytes, sizeof bytes);
  bool bit;
  ASSERT_TRUE(r.readBool(bit));
  EXPECT_TRUE(bit);
  ASSERT_TRUE(r.readBool(bit));
  EXPECT_FALSE(bit);
  r.alignToByte();
  EXPECT_EQ(r.bytesLeft(), 16u);
  EXPECT_EQ(r.currentPointer(), bytes + 1);
  uint16_t v16;
  ASSERT_TRUE(r.readU16BE(v16));
  EXPECT_EQ(v16, 0x1234);
  uint32_t v32;
  ASSERT_TRUE(r.readU32BE(v32));
  EXPECT_EQ(v32, 0x56789abcu);
  ASSERT_TRUE(r.skipBytes(2));
  uint64_t v64;
  ASSERT_TRUE(r.readU64BE(v64));
  EXPECT_EQ(v64, 0x1122334455667788ull);
  EXPECT_EQ(r.bytesLeft(), 0u);
}

TEST(VcdBitReaderTest, ShortBlockFailsAndLeavesOutputUnchanged) {
  const uint8_t bytes[] = {0xff, 0xff, 0xff};
  VcdBitReader r(bytes, sizeof bytes);
  uint32_t v32 = 7;
  EXPECT_FALSE(r.readU32BE(v32));
  EXPECT_EQ(v32, 7u);
  uint64_t v64 = 9;
  EXPECT_FALSE(r.readU64BE(v64));
  EXPECT_EQ(v64, 9u);
  EXPECT_FALSE(r.skipBytes(4));
  uint16_t v16 = 0;
  ASSERT_TRUE(r.readU16BE(v16));   // the failed reads did not move the position
  EXPECT_EQ(v16, 0xffff);
  uint8_t v8 = 0;
  ASSERT_TRUE(r.readU8(v8));
  bool bit = true;
  EXPECT_FALSE(r.readBool(bit));
  EXPECT_TRUE(bit);
  EXPECT_FALSE(r.readU8(v8));
  VcdBitReader none(nullptr, 10);
  EXPECT_FALSE(none.readU8(v8));
  EXPECT_EQ(none.bytesLeft(), 0u);
}

}  // namespace
