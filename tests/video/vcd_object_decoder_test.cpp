/*
 * Checks how C_VCDObjectDecoder walks one object record. Its init takes the id and the optional
 * value, hasField and nextField step through the fields, and a typed reader such as readOutline
 * unpacks the current one. The tests assemble records in memory from field fragments, some of them
 * packed bit by bit, and compare the decoded values with the numbers that went in. Damaged records
 * show which errorBits a walk leaves behind, and the last test probes the largest counts an
 * outline may announce.
 */
#include "video/vca/vcd_object_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "bit_writer.h"
#include "vca_test_packets.h"
#include "video/vca/vcd_huffman_code.h"

namespace {

using video::vca::C_VCDObjectDecoder;
using namespace vcatest;

// The step of 7 is odd, so values repeat only after 256 bytes: index 37 gives 259, stored as 3. A
// lost, doubled or shifted byte therefore shows in a comparison.
std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7);
  return v;
}

// Copies the current field's data out of the decoder's reader, so that the result stays valid
// after nextField moves on.
std::vector<uint8_t> dataOf(const C_VCDObjectDecoder& d) {
  VcdBitReader r = d.getFieldData();
  return {r.data(), r.data() + r.size()};
}

TEST(VcdObjectDecoderTest, FragmentsAreJoinedInPlace) {
  const auto data = bytes(100);
  // 100 bytes become fragments of 63 and 37. The last two arguments of fieldFragment mark a
  // continuation and that more follows, so the first piece has (false, true) and the second (true,
  // false).
  const std::vector<uint8_t> a(data.begin(), data.begin() + 63), b(data.begin() + 63, data.end());
  auto record = objectRecord(77, join(fieldFragment(9, a, false, true), fieldFragment(9, b, true, false),
                                      fieldFragment(6, {1, 2})));
  C_VCDObjectDecoder d;
  ASSERT_TRUE(d.init(record.data(), uint32_t(record.size())));
  EXPECT_EQ(d.getObjectId(), 77u);
  EXPECT_FALSE(d.hasOptionalValue());
  ASSERT_TRUE(d.hasField());
  EXPECT_EQ(d.getFieldType(), 9);
  EXPECT_EQ(dataOf(d), data);
  // Both fragments count as one field: a single step passes them and lands on type 6, whose two
  // bytes are the attribute and the code.
  ASSERT_TRUE(d.nextField());
  uint8_t attribute, code;
  ASSERT_TRUE(d.readClass(attribute, code));
  EXPECT_EQ(attribute, 1);
  EXPECT_EQ(code, 2);
  // Running out of fields at the record's end is normal and must leave errorBits at 0.
  EXPECT_FALSE(d.nextField());
  EXPECT_EQ(d.errorBits(), 0u);
}

TEST(VcdObjectDecoderTest, RecordErrors) {
  // ERROR_FRAGMENT stands for pieces that are present but do not belong together, ERROR_TRUNCATED
  // for a record that ends too early. The bytes 0x09, 0x05, 1 announce five data bytes of type 9
  // and hold one.
  const struct {
    const char* name;
    std::vector<uint8_t> fields;
    uint32_t errors;
  } cases[] = {
      {"continuation first", fieldFragment(9, {1}, true), C_VCDObjectDecoder::ERROR_FRAGMENT},
      {"other type in a continuation", join(fieldFragment(9, {1}, false, true), fieldFragment(8, {2}, true)),
       C_VCDObjectDecoder::ERROR_FRAGMENT},
      {"start in place of a continuation", join(fieldFragment(9, {1}, false, true), fieldFragment(9, {2})),
       C_VCDObjectDecoder::ERROR_FRAGMENT},
      {"fragment past the end", join(fieldFragment(9, {1, 2, 3}), std::vector<uint8_t>{0x09, 0x05, 1}),
       C_VCDObjectDecoder::ERROR_TRUNCATED},
      {"half a header", std::vector<uint8_t>{0x09}, C_VCDObjectDecoder::ERROR_TRUNCATED},
      {"more without a next fragment", fieldFragment(9, {1}, false, true), C_VCDObjectDecoder::ERROR_TRUNCATED},
  };
  for (const auto& c : cases) {
    auto record = objectRecord(1, c.fields);
    C_VCDObjectDecoder d;
    // init accepts these records because their object header is intact; the damage lies in the
    // fields and is found while walking them.
    ASSERT_TRUE(d.init(record.data(), uint32_t(record.size())));
    while (d.hasField()) d.nextField();
    EXPECT_EQ(d.errorBits(), c.errors) << c.name;
  }
  // Three bytes cannot hold the four-byte object id, so init itself refuses the record.
  std::vector<uint8_t> shortRecord = {0, 0, 1};
  C_VCDObjectDecoder d;
  EXPECT_FALSE(d.init(shortRecord.data(), uint32_t(shortRecord.size())));
}

TEST(VcdObjectDecoderTest, OptionalValueWithFlag0x20) {
  // Four bytes of id, the flag byte 0x20, then the optional value in big-endian order: 0, 0, 1, 0
  // is 256. No field follows, which is not an error.
  std::vector<uint8_t> record = {0, 0, 0, 5, 0x20, 0, 0, 1, 0};
  C_VCDObjectDecoder d;
  ASSERT_TRUE(d.init(record.data(), uint32_t(record.size())));
  EXPECT_TRUE(d.hasOptionalValue());
  EXPECT_EQ(d.getOptionalValue(), 256u);
  EXPECT_FALSE(d.hasField());
  EXPECT_EQ(d.errorBits(), 0u);
  // Seven bytes leave two of the four value bytes the flag promises, so init has to fail instead
  // of reading on.
  record.resize(7);
  EXPECT_FALSE(d.init(record.data(), uint32_t(record.size())));
}

TEST(VcdObjectDecoderTest, TypedFieldReaders) {
  // Outline type 18: 8-bit coordinates (a = 1), 4-bit sizes (b = 0), three points with 3-bit deltas.
  BitWriter outline;
  // The 8-bit y coordinate is signed: 0xfe reads as -2. The 4-bit width 5 and height 6 follow.
  outline.u(2, 1).u(2, 0).u(8, 10).u(8, 0xfe).u(4, 5).u(4, 6).u(4, 0).u(4, 0).u(8, 0).u(8, 0);
  // The 16-bit 3 is the point count. The closing 4-bit field holds one less than the delta width,
  // so 2 means 3 bits.
  outline.u(4, 1).u(4, 2).u(8, 0).u(16, 3).u(4, 2);
  // Pairs of signed 3-bit deltas: 7 is -1 and 4 is -4. They read as (1, -1), (3, 0) and (-4, 1).
  outline.u(3, 1).u(3, 7).u(3, 3).u(3, 0).u(3, 4).u(3, 1);
  // Position type 20: local and geo.
  std::vector<uint8_t> position = {0xc0};
  putU32(position, 0x00018000);   // 1.5
  putU32(position, 0xffff0000);   // -1
  putU32(position, 0);
  // A quarter of 2^32 reads as pi / 2, so the 32-bit range spans a full turn.
  putU32(position, 0x40000000);   // latitude pi / 2
  putU32(position, 0);
  putU32(position, 0);
  putU32(position, 0);
  putU32(position, 0x00020000);   // height 2
  // Strings type 8: 192 symbols of code 4.
  std::vector<uint8_t> symbols(192);
  for (size_t i = 0; i < symbols.size(); ++i) symbols[i] = static_cast<uint8_t>(i % 5);
  std::vector<uint8_t> coded(200);
  const uint32_t bits = video::vca::vcdHuffmanCode(4)->encode(coded.data(), uint32_t(coded.size()),
                                                              symbols.data(), 192, 0);
  // encode returns a length in bits; rounding up keeps the last, partly filled byte.
  coded.resize((bits + 7) / 8);
  // The prefix names code 4, the one used for encoding above. Both must agree or the symbols
  // decode to something else.
  auto strings = join(std::vector<uint8_t>{0, 4}, coded);
  std::vector<uint8_t> fields;
  for (const auto& [type, data] : {std::pair<uint8_t, std::vector<uint8_t>>{18, outline.finish()},
                                   {20, position}, {8, strings}, {0, {0, 1, 0, 2, 0, 3}}}) {
    // Cuts a field into pieces of at most 63 bytes. A piece is a continuation when off is above 0
    // and announces more while data remains, so a short field gets neither mark.
    for (size_t off = 0; off < data.size(); off += 63) {
      const size_t take = std::min<size_t>(63, data.size() - off);
      fields = join(fields, fieldFragment(type, {data.begin() + off, data.begin() + off + take}, off > 0,
                                          off + take < data.size()));
    }
  }
  auto record = objectRecord(3, fields);
  C_VCDObjectDecoder d;
  ASSERT_TRUE(d.init(record.data(), uint32_t(record.size())));

  static video::vca::VcdOutline o;
  ASSERT_TRUE(d.readOutline(o));
  EXPECT_EQ(o.header.x, 10);
  EXPECT_EQ(o.header.y, -2);
  EXPECT_EQ(o.header.width, 5u);
  EXPECT_EQ(o.header.count, 3u);
  EXPECT_EQ(o.header.deltaBits, 3);
  // Running sums that start at the header's x and y: (10, -2) + (1, -1) = (11, -3), then + (3, 0)
  // = (14, -3), then + (-4, 1) = (10, -2).
  const int32_t points[3][2] = {{11, -3}, {14, -3}, {10, -2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(o.points[i][0], points[i][0]) << i;
    EXPECT_EQ(o.points[i][1], points[i][1]) << i;
  }
  uint8_t attribute, code;
  // A reader refuses a field of another type. This is not a record error: errorBits is still 0 at
  // the end of the test.
  EXPECT_FALSE(d.readClass(attribute, code));

  ASSERT_TRUE(d.nextField());
  video::vca::VcdPosition p;
  ASSERT_TRUE(d.readPosition(p));
  EXPECT_TRUE(p.local);
  EXPECT_FLOAT_EQ(p.x, 1.5f);
  EXPECT_FLOAT_EQ(p.y, -1.0f);
  EXPECT_NEAR(p.latitude, std::numbers::pi / 2, 1e-12);
  EXPECT_FLOAT_EQ(p.height, 2.0f);

  ASSERT_TRUE(d.nextField());
  static video::vca::VcdHuffmanStrings s;
  ASSERT_TRUE(d.readLongString(s));
  EXPECT_EQ(s.firstCode, 4);
  EXPECT_TRUE(std::equal(symbols.begin(), symbols.end(), s.first));

  ASSERT_TRUE(d.nextField());
  uint16_t a, b;
  uint32_t scaled;
  ASSERT_TRUE(d.readSize(a, b, scaled));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  // The third 16-bit value, 3, comes back multiplied by 600.
  EXPECT_EQ(scaled, 1800u);
  EXPECT_FALSE(d.nextField());
  EXPECT_EQ(d.errorBits(), 0u);
}

// An outline's data split into fields of at most 63 bytes, joined by the decoder.
std::vector<uint8_t> outlineField(uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  // Empty data yields no fragment at all. The 2047 direction codes need about 780 bytes, hence
  // thirteen fragments, the last one short.
  for (size_t at = 0; at < data.size(); at += 63) {
    const size_t n = std::min<size_t>(63, data.size() - at);
    const std::vector<uint8_t> part(data.begin() + at, data.begin() + at + n);
    out = join(out, fieldFragment(type, part, at > 0, at + n < data.size()));
  }
  return out;
}

TEST(VcdObjectDecoderTest, OutlineCountsAreBounded) {
  // Delta points (type 18): 4-bit coordinates, 4-bit sizes, n points of 1-bit deltas.
  const auto deltaPoints = [](uint32_t n) {
    BitWriter outline;
    outline.u(2, 0).u(2, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0);
    outline.u(4, 0).u(4, 0).u(8, 0).u(16, n).u(4, 0);
    // Two deltas per point, one for x and one for y.
    for (uint32_t i = 0; i < 2 * n; ++i) outline.u(1, 0);
    return outline.finish();
  };
  // Direction codes (type 4): 8-bit sizes give a 16-bit count; n codes of 3 bits.
  const auto directionCodes = [](uint32_t n) {
    BitWriter outline;
    outline.u(2, 0).u(2, 1).u(4, 0).u(4, 0);
    for (int i = 0; i < 6; ++i) outline.u(8, 0);
    outline.u(16, 0).u(16, n);
    for (uint32_t i = 0; i < n; ++i) outline.u(3, i % 8);
    return outline.finish();
  };
  // Pairs on both sides of each limit: 63 delta points and 2047 direction codes are read, one more
  // is refused although the data for it is present.
  const struct {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> data;
    bool read;
  } cases[] = {
      {"64 delta points", 18, deltaPoints(64), false},
      {"63 delta points", 18, deltaPoints(63), true},
      {"2048 direction codes", 4, directionCodes(2048), false},
      {"2047 direction codes", 4, directionCodes(2047), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = objectRecord(1, outlineField(c.type, c.data));
    // The record fills a heap block of its own length, so that a read past it meets the redzone.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[record.size()]);
    std::memcpy(exact.get(), record.data(), record.size());
    C_VCDObjectDecoder d;
    ASSERT_TRUE(d.init(exact.get(), uint32_t(record.size())));
    ASSERT_TRUE(d.hasField());
    static video::vca::VcdOutline o;
    EXPECT_EQ(d.readOutline(o), c.read);
    if (c.read && c.type == 4) {
      EXPECT_EQ(o.header.count, 2047u);
      // The last code sits at index 2046, and 2046 % 8 = 6. Being nonzero, it cannot be mistaken
      // for a cleared entry.
      EXPECT_EQ(o.codes[2046], 2046 % 8);
    }
  }
}

}  // namespace
