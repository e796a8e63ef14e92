#include "video/vca/vcd_object_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bit_writer.h"
#include "vca_test_packets.h"
#include "video/vca/vcd_huffman_code.h"

namespace {

using video::vca::C_VCDObjectDecoder;
using namespace vcatest;

std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7);
  return v;
}

std::vector<uint8_t> dataOf(const C_VCDObjectDecoder& d) {
  VcdBitReader r = d.getFieldData();
  return {r.data(), r.data() + r.size()};
}

TEST(VcdObjectDecoderTest, FragmentsAreJoinedInPlace) {
  const auto data = bytes(100);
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
  ASSERT_TRUE(d.nextField());
  uint8_t attribute, code;
  ASSERT_TRUE(d.readClass(attribute, code));
  EXPECT_EQ(attribute, 1);
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(d.nextField());
  EXPECT_EQ(d.errorBits(), 0u);
}

TEST(VcdObjectDecoderTest, RecordErrors) {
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
    ASSERT_TRUE(d.init(record.data(), uint32_t(record.size())));
    while (d.hasField()) d.nextField();
    EXPECT_EQ(d.errorBits(), c.errors) << c.name;
  }
  std::vector<uint8_t> shortRecord = {0, 0, 1};
  C_VCDObjectDecoder d;
  EXPECT_FALSE(d.init(shortRecord.data(), uint32_t(shortRecord.size())));
}

TEST(VcdObjectDecoderTest, OptionalValueWithFlag0x20) {
  std::vector<uint8_t> record = {0, 0, 0, 5, 0x20, 0, 0, 1, 0};
  C_VCDObjectDecoder d;
  ASSERT_TRUE(d.init(record.data(), uint32_t(record.size())));
  EXPECT_TRUE(d.hasOptionalValue());
  EXPECT_EQ(d.getOptionalValue(), 256u);
  EXPECT_FALSE(d.hasField());
  EXPECT_EQ(d.errorBits(), 0u);
  record.resize(7);
  EXPECT_FALSE(d.init(record.data(), uint32_t(record.size())));
}

TEST(VcdObjectDecoderTest, TypedFieldReaders) {
  // Outline type 18: 8-bit coordinates (a = 1), 4-bit sizes (b = 0), three points with 3-bit deltas.
  BitWriter outline;
  outline.u(2, 1).u(2, 0).u(8, 10).u(8, 0xfe).u(4, 5).u(4, 6).u(4, 0).u(4, 0).u(8, 0).u(8, 0);
  outline.u(4, 1).u(4, 2).u(8, 0).u(16, 3).u(4, 2);
  outline.u(3, 1).u(3, 7).u(3, 3).u(3, 0).u(3, 4).u(3, 1);
  // Position type 20: local and geo.
  std::vector<uint8_t> position = {0xc0};
  putU32(position, 0x00018000);   // 1.5
  putU32(position, 0xffff0000);   // -1
  putU32(position, 0);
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
  coded.resize((bits + 7) / 8);
  auto strings = join(std::vector<uint8_t>{0, 4}, coded);
  std::vector<uint8_t> fields;
  for (const auto& [type, data] : {std::pair<uint8_t, std::vector<uint8_t>>{18, outline.finish()},
                                   {20, position}, {8, strings}, {0, {0, 1, 0, 2, 0, 3}}}) {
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
  const int32_t points[3][2] = {{11, -3}, {14, -3}, {10, -2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(o.points[i][0], points[i][0]) << i;
    EXPECT_EQ(o.points[i][1], points[i][1]) << i;
  }
  uint8_t attribute, code;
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
  EXPECT_EQ(scaled, 1800u);
  EXPECT_FALSE(d.nextField());
  EXPECT_EQ(d.errorBits(), 0u);
}

TEST(VcdObjectDecoderTest, OutlineCountsAreBounded) {
  BitWriter outline;   // 64 points announced: refused
  outline.u(2, 0).u(2, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0).u(4, 0);
  outline.u(4, 0).u(4, 0).u(8, 0).u(16, 64).u(4, 0);
  for (int i = 0; i < 128; ++i) outline.u(1, 0);
  auto record = objectRecord(1, fieldFragment(18, outline.finish()));
  C_VCDObjectDecoder d;
  ASSERT_TRUE(d.init(record.data(), uint32_t(record.size())));
  static video::vca::VcdOutline o;
  EXPECT_FALSE(d.readOutline(o));
}

}  // namespace
