/*
 * Tests VcdBitReader, a cursor over a caller's buffer that reads bit fields and big-endian
 * integers and can also write bytes. Small inputs worked out by hand fix its rules: bit and byte
 * operations share one cursor, and a failed one returns false and changes neither the cursor nor
 * the output. The later tests lean on the Cursor snapshot and on buffers whose remaining bits are
 * easy to count.
 */
#include "xcmplus/vcd_bit_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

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
  // Two bits of 0xa0 have been read; aligning drops the other six, and the next field starts at
  // 0x12.
  r.alignToByte();
  EXPECT_EQ(r.bytesLeft(), 16u);
  EXPECT_EQ(r.currentPointer(), bytes + 1);
  uint16_t v16;
  ASSERT_TRUE(r.readU16BE(v16));
  EXPECT_EQ(v16, 0x1234);
  uint32_t v32;
  ASSERT_TRUE(r.readU32BE(v32));
  EXPECT_EQ(v32, 0x56789abcu);
  // Passes over 0xde and 0xf0, so that the 64-bit field starts at 0x11.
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
  // A null buffer counts as empty, whatever size is given with it.
  VcdBitReader none(nullptr, 10);
  EXPECT_FALSE(none.readU8(v8));
  EXPECT_EQ(none.bytesLeft(), 0u);
}

// The cursor as a tuple, to show that a failed operation leaves it as it was.
struct Cursor {
  size_t bitsLeft;
  uint32_t position;
  const uint8_t* pointer;
  bool operator==(const Cursor&) const = default;
};

Cursor cursorOf(const VcdBitReader& r) { return {size_t(r.bitsLeft()), r.position(), r.currentPointer()}; }

TEST(VcdBitReaderTest, BitFieldsAcrossBytes) {
  const uint8_t bytes[] = {0b10110110, 0b01011100, 0b11000001};
  // position counts a partly read byte as taken, and bitPos says how many of its bits are used, 0
  // when it is used up. Skipping 6 bits and reading 12 takes the last two bits of byte 0, all of
  // byte 1 and two bits of byte 2: 18 bits, so position 3 and bitPos 2.
  struct Case {
    unsigned skip;   // bits read before
    unsigned count;
    uint32_t value;
    uint32_t position;
    uint32_t bitPos;
  } cases[] = {
      {0, 0, 0, 0, 0},        {0, 3, 0b101, 1, 3},    {6, 12, 0b100101110011, 3, 2},
      {0, 8, 0xb6, 1, 0},     {2, 2, 0b11, 1, 4},     {0, 24, 0xb65cc1, 3, 0},
      {7, 1, 0, 1, 0},        {6, 2, 0b10, 1, 0},
  };
  for (const Case& c : cases) {
    VcdBitReader r(bytes, sizeof bytes);
    ASSERT_TRUE(r.skipBits(c.skip));
    // A start value that no case expects, so even a read of 0 bits has to store its result, 0.
    uint32_t v = 77;
    ASSERT_TRUE(r.readBits(v, c.count)) << c.skip << "+" << c.count;
    EXPECT_EQ(v, c.value) << c.skip << "+" << c.count;
    EXPECT_EQ(r.position(), c.position) << c.skip << "+" << c.count;
    EXPECT_EQ(r.bitPos(), c.bitPos) << c.skip << "+" << c.count;
  }
}

TEST(VcdBitReaderTest, SignedFields) {
  // The top bit of the field is its sign: 1000 in 4 bits is 8 - 16 = -8, 0111 is 7, and a single 1
  // bit is -1. A field of no bits gives 0.
  const struct {
    uint8_t byte;
    unsigned count;
    int32_t value;
  } cases[] = {{0b10000000, 4, -8}, {0b01110000, 4, 7}, {0xff, 8, -1}, {0x80, 1, -1}, {0x00, 0, 0}};
  for (const auto& c : cases) {
    VcdBitReader r(&c.byte, 1);
    int32_t v = 5;
    ASSERT_TRUE(r.readSigned(v, c.count));
    EXPECT_EQ(v, c.value) << int(c.byte) << "/" << c.count;
  }
  const uint8_t wide[] = {0x80, 0, 0, 0};
  VcdBitReader r(wide, sizeof wide);
  int32_t v;
  ASSERT_TRUE(r.readSigned(v, 32));
  EXPECT_EQ(v, INT32_MIN);
}

TEST(VcdBitReaderTest, ByteReadsAfterPartialBits) {
  const uint8_t bytes[] = {0xa5, 0x12, 0x34, 0x56};
  VcdBitReader r(bytes, sizeof bytes);
  uint32_t bits;
  ASSERT_TRUE(r.readBits(bits, 3));
  EXPECT_EQ(r.bytesLeft(), 3u);
  // The pointer stays on the partly read byte, while bytesLeft() counts only the untouched ones
  // after it.
  EXPECT_EQ(r.currentPointer(), bytes);
  uint16_t v16;
  ASSERT_TRUE(r.readU16BE(v16));   // from the partly read byte
  EXPECT_EQ(v16, 0xa512);
  uint32_t v32 = 3;
  EXPECT_FALSE(r.readU32BE(v32));   // one whole byte follows the partial one
  EXPECT_EQ(v32, 3u);
  uint8_t v8;
  // The two bytes left were too few for the 32-bit read, but they can still be read one at a time.
  ASSERT_TRUE(r.readU8(v8));
  EXPECT_EQ(v8, 0x34);
  ASSERT_TRUE(r.readU8(v8));
  EXPECT_EQ(v8, 0x56);
  EXPECT_FALSE(r.readU8(v8));
}

TEST(VcdBitReaderTest, FailedOperationsLeaveTheCursor) {
  uint8_t bytes[] = {1, 2, 3, 4};
  VcdBitReader r(bytes, sizeof bytes);
  uint32_t bits;
  ASSERT_TRUE(r.readBits(bits, 5));
  const Cursor before = cursorOf(r);
  uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  uint64_t v64 = 1;
  // After 5 bits, 27 of the 32 are left. 33 is more than the output can hold, and 32 and 28 are
  // more than what is left.
  EXPECT_FALSE(r.readBits(bits, 33));
  EXPECT_FALSE(r.readBits(bits, 32));
  EXPECT_FALSE(r.readU64BE(v64));
  EXPECT_FALSE(r.readBytes(out, 4));
  EXPECT_FALSE(r.readBytes(nullptr, 1));
  EXPECT_FALSE(r.skipBits(28));
  EXPECT_FALSE(r.skipBytes(4));
  EXPECT_FALSE(r.writeBytes(out, 5));
  EXPECT_FALSE(r.writeBytes(nullptr, 1));
  EXPECT_EQ(cursorOf(r), before);
  EXPECT_EQ(v64, 1u);
  EXPECT_EQ(out[0], 9);
  // Exactly the bits that are left: reaching the end is allowed, going past it is not.
  ASSERT_TRUE(r.skipBits(27));
  EXPECT_EQ(r.bitsLeft(), 0u);
}

TEST(VcdBitReaderTest, WritesConsumeAndRewind) {
  uint8_t buffer[8] = {};
  VcdBitReader w(buffer, sizeof buffer);
  const uint8_t a[] = {1, 2, 3};
  ASSERT_TRUE(w.writeBytes(a, 3));
  ASSERT_TRUE(w.writeBytes(a, 3));
  EXPECT_FALSE(w.writeBytes(a, 3));   // 6 + 3 > 8
  // The source lies in the buffer being written: its bytes 2 and 3 are copied to the last two
  // places.
  ASSERT_TRUE(w.writeBytes(buffer + 1, 2));   // overlapping move
  EXPECT_EQ(w.position(), 8u);
  const uint8_t expected[] = {1, 2, 3, 1, 2, 3, 2, 3};
  EXPECT_TRUE(std::equal(buffer, buffer + 8, expected));

  VcdBitReader r(buffer, sizeof buffer);
  ASSERT_TRUE(r.skipBytes(3));
  // Drops the part already read: the data now starts at buffer + 3, and 8 - 3 = 5 bytes remain.
  r.consume();
  EXPECT_EQ(r.size(), 5u);
  EXPECT_EQ(r.data(), buffer + 3);
  uint8_t copy[2];
  ASSERT_TRUE(r.readBytes(copy, 2));
  EXPECT_EQ(copy[1], 2);
  // Goes back to the start that consume() set, not to the start of the original buffer.
  r.rewindBits();
  EXPECT_EQ(r.currentPointer(), buffer + 3);
  r.setSize(1);
  EXPECT_EQ(r.bytesLeft(), 1u);
  r.clear();
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.data(), nullptr);
}

}  // namespace
