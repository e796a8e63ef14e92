#include "xcmplus/xcm_input_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "xcmplus/exception.h"
#include "xcmplus/xcm_output_stream.h"

using namespace xcmplus;

namespace {

TEST(XcmStreamsTest, WrittenValuesReadBackBigEndian) {
  XcmOutputStream out;
  out.writeU8(0xab).writeU16(0x1234).writeU32(0xdeadbeef).writeU64(0x0102030405060708ull);
  out.writeS32(-2).writeF32(1.5f).writeString("abc").writeBytes("\x01\x02", 2);
  const uint8_t expectedStart[] = {0xab, 0x12, 0x34, 0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_GE(out.size(), sizeof expectedStart);
  EXPECT_EQ(0, std::memcmp(out.data(), expectedStart, sizeof expectedStart));

  XcmInputStream in(out.data(), out.size());
  EXPECT_EQ(in.readU8(), 0xab);
  EXPECT_EQ(in.readU16(), 0x1234);
  EXPECT_EQ(in.readU32(), 0xdeadbeefu);
  EXPECT_EQ(in.readU64(), 0x0102030405060708ull);
  EXPECT_EQ(in.readS32(), -2);
  EXPECT_EQ(in.readF32(), 1.5f);
  char text[8];
  EXPECT_EQ(in.readString(text, sizeof text), 4u);
  EXPECT_STREQ(text, "abc");
  uint8_t two[2];
  in.readBytes(two, 2);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(in.unread(), 0u);
}

TEST(XcmStreamsTest, ReadPastTheEndThrowsAndKeepsThePosition) {
  const uint8_t bytes[] = {1, 2, 3};
  struct Case {
    const char* name;
    void (*read)(XcmInputStream&);
  } cases[] = {
      {"u32", [](XcmInputStream& in) { in.readU32(); }},
      {"u64", [](XcmInputStream& in) { in.readU64(); }},
      {"skip", [](XcmInputStream& in) { in.skip(3); }},
      {"bytes", [](XcmInputStream& in) {
         uint8_t b[3];
         in.readBytes(b, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XcmInputStream in(bytes, sizeof bytes);
    in.readU8();
    EXPECT_THROW(c.read(in), Exception);
    EXPECT_EQ(in.position(), 1u);
    EXPECT_EQ(in.readU16(), 0x0203);
  }
  XcmInputStream empty;
  EXPECT_THROW(empty.readU8(), Exception);
}

TEST(XcmStreamsTest, ReadStringCutsToCapacityAndStopsAtTheEnd) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t capacity;
    const char* text;
    size_t consumed;
  } cases[] = {
      {{'h', 'e', 'l', 'l', 'o', 0, 'x'}, 4, "hel", 6},   // cut, consumes through the NUL
      {{'a', 'b'}, 8, "ab", 2},                            // no NUL: the rest of the block
      {{0}, 8, "", 1},
      {{}, 8, "", 0},
  };
  for (const Case& c : cases) {
    XcmInputStream in(c.bytes.data(), c.bytes.size());
    char out[8] = {'?'};
    EXPECT_EQ(in.readString(out, c.capacity), c.consumed);
    EXPECT_STREQ(out, c.text);
  }
}

}  // namespace
