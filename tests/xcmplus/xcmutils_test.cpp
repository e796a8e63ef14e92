#include "xcmplus/xcmutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "video/device_details.h"
#include "xcmplus/exception.h"
#include "xcmplus/vcd_bit_reader.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

using xcmplus::XcmInputStream;
using xcmplus::XcmOutputStream;

namespace {

bool sameBytes(const video::DeviceDetails& a, const video::DeviceDetails& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

video::DeviceDetails cleared() {
  // Padding bytes zeroed too, so that sameBytes compares only the fields.
  video::DeviceDetails d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d = video::DeviceDetails();
  return d;
}

TEST(XcmutilsTest, ProductTable) {
  struct Case {
    uint8_t code;
    int result;
    uint32_t type;
    uint16_t lines, countA;
    uint8_t flag2, flag3, bits;
  } cases[] = {
      {21, 1, 2, 4, 0, 0, 0, 1}, {53, 1, 1, 1, 0, 0, 0, 1}, {64, 1, 1, 1, 0, 0, 0, 1},
      {38, 1, 2, 2, 0, 0, 0, 1}, {39, 1, 2, 4, 2, 0, 1, 1}, {41, 1, 1, 1, 0, 1, 0, 1},
      {78, 1, 3, 0, 2, 0, 1, 0}, {80, 1, 1, 1, 0, 0, 1, 1}, {252, 0, 4, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.code});
    video::DeviceDetails d = cleared();
    EXPECT_EQ(xcmutils::getProductCapabilities(c.code, d), c.result);
    EXPECT_EQ(d.deviceType, c.type);
    EXPECT_EQ(d.videoLineCount, c.lines);
    EXPECT_EQ(d.countA, c.countA);
    EXPECT_EQ(d.flag2, c.flag2);
    EXPECT_EQ(d.flag3, c.flag3);
    EXPECT_EQ(d.bits9[0], c.bits);
    EXPECT_EQ(d.bits9[1], c.bits);
  }
  for (uint8_t code : {uint8_t{0}, uint8_t{20}, uint8_t{77}, uint8_t{253}}) {
    video::DeviceDetails d = cleared();
    video::DeviceDetails before = d;
    EXPECT_EQ(xcmutils::getProductCapabilities(code, d), 0);
    EXPECT_TRUE(sameBytes(d, before)) << int{code};
  }
}

TEST(XcmutilsTest, VersionAndProductTexts) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t version;
  } versions[] = {
      {"19000560", true, 0x053C0013}, {"03000710", true, 0x070A0003}, {"19000560tail", true, 0x053C0013},
      {"1900056", false, 0}, {"19a00560", false, 0}, {"", false, 0},
  };
  for (const Case& c : versions) {
    uint32_t v = 0;
    EXPECT_EQ(xcmutils::parseVersionString(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.version) << c.text;
  }
  struct Hex {
    const char* text;
    bool ok;
    uint8_t code;
  } products[] = {{"0000FC00000", true, 252}, {"0000fc", true, 252}, {"000035", true, 0x35},
                  {"0000G1", false, 0}, {"00003", false, 0}};
  for (const Hex& c : products) {
    uint8_t code = 0;
    EXPECT_EQ(xcmutils::parseHexByte(c.text, code), c.ok) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
}

TEST(XcmutilsTest, ResolutionCodeAndBigEndianValues) {
  video::DeviceDetails none = cleared();
  video::DeviceDetails hd = cleared();
  hd.maxWidth = 1920;
  hd.maxHeight = 1080;
  struct Case {
    uint16_t w, h;
    const video::DeviceDetails* d;
    uint32_t code;
  } cases[] = {
      {1920, 1080, &none, 1025}, {2048, 1080, &none, 1792}, {1920, 1200, &none, 1024},
      {1280, 720, &hd, 1793}, {1920, 1080, &hd, 1793}, {2560, 1440, &hd, 1792}, {1280, 1200, &hd, 1792},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xcmutils::selectResolutionCode(c.w, c.h, *c.d), c.code) << c.w << "x" << c.h;
  }
  const uint8_t b[] = {1, 2, 3, 4, 5};
  uint32_t expected[] = {0, 1, 0x102, 0x10203, 0x1020304, 0};
  for (size_t n = 0; n <= 5; ++n) {
    EXPECT_EQ(xcmutils::readBigEndian(b, n), expected[n]) << n;
  }
}

std::vector<uint8_t> capabilityReply() {
  XcmOutputStream s;
  s.writeU32(9);
  s.writeU16(1).writeU16(1).writeU8(1);                  // type 1 -> 2
  s.writeU16(2).writeU16(1).writeU8(2);                  // mode 2 = 2, flag 2
  s.writeU16(5).writeU16(2).writeU16(4);                 // video lines
  s.writeU16(9).writeU16(1).writeU8(0x0a);               // bits 9.1 and 9.3
  s.writeU16(14).writeU16(1).writeU8(0);                 // mode 14 = 2
  s.writeU16(26).writeU16(16);                           // line 3 listed in the second entry
  s.writeBytes("\x01\x00\x01\x00\x03\x00\x00\x00", 8).writeBytes("\x03\x00\x01\x00\x03\x00\x00\x00", 8);
  s.writeU16(27).writeU16(8).writeU16(0).writeU16(1920).writeU16(0).writeU16(1080);
  s.writeU16(20).writeU16(5).writeBytes("\x00\x00\x00\x00\x07", 5);   // over 4 bytes: 0
  s.writeU16(99).writeU16(3).writeBytes("abc", 3);                   // unknown: skipped
  return std::vector<uint8_t>(s.data(), s.data() + s.size());
}

TEST(XcmutilsTest, CapabilityListFillsTheDetails) {
  std::vector<uint8_t> reply = capabilityReply();
  video::DeviceDetails d = cleared();
  XcmInputStream in(reply.data(), reply.size());
  ASSERT_TRUE(xcmutils::parseCapabilityList(in, d, 3));
  EXPECT_EQ(d.deviceType, 2u);
  EXPECT_EQ(d.mode2, 2u);
  EXPECT_EQ(d.flag2, 1);
  EXPECT_EQ(d.videoLineCount, 4);
  EXPECT_EQ(d.bits9[0], 0);
  EXPECT_EQ(d.bits9[1], 1);
  EXPECT_EQ(d.bits9[3], 1);
  EXPECT_EQ(d.mode14, 2u);
  EXPECT_EQ(d.lineFlag, 1);
  EXPECT_EQ(d.maxWidth, 1920);
  EXPECT_EQ(d.maxHeight, 1080);
  EXPECT_EQ(d.value20, 0u);

  video::DeviceDetails other = cleared();
  XcmInputStream again(reply.data(), reply.size());
  ASSERT_TRUE(xcmutils::parseCapabilityList(again, other, 2));
  EXPECT_EQ(other.lineFlag, 0);
}

TEST(XcmutilsTest, CapabilityListFailures) {
  std::vector<uint8_t> reply = capabilityReply();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {
      {"count 0", {0, 0, 0, 0, 0}, true},
      {"under 5 bytes", {0, 0, 0, 0}, false},
      {"ends early", std::vector<uint8_t>(reply.begin(), reply.begin() + 20), false},
      {"entry past the end", {0, 0, 0, 1, 0, 5, 0, 9, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    video::DeviceDetails d = cleared();
    XcmInputStream in(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(xcmutils::parseCapabilityList(in, d, 0), c.ok);
    if (c.ok) {
      EXPECT_TRUE(sameBytes(d, cleared()));
    }
  }
}

TEST(XcmutilsTest, FirmwareRules) {
  struct Case {
    uint8_t code;
    uint32_t type;
    uint32_t version;
    uint32_t features;
    uint8_t flagA, flagB;
  } cases[] = {
      {53, 1, 0x053C0013, 2, 1, 1},   // 5.60.19
      {53, 1, 0x053C0012, 0, 1, 1},
      {53, 1, 0x05460028, 0, 1, 1},   // 5.70.40 ends the first window
      {53, 1, 0x055D001A, 6, 1, 1},   // 5.93.26, also >= 5.80.73
      {38, 2, 0x055D001A, 0, 1, 1},
      {0xfc, 4, 0x030A0000, 2, 1, 1},
      {0xfc, 4, 0x030B0000, 6, 1, 1},
      {0xfc, 4, 0x03000000, 0, 0, 0},
      {0, 0, 0x01000000, 0, 0, 1},
  };
  for (const Case& c : cases) {
    video::DeviceDetails d = cleared();
    d.deviceType = c.type;
    EXPECT_TRUE(xcmutils::applyFirmwareCapabilities(c.code, c.version, d));
    EXPECT_EQ(d.firmwareFeatures, c.features) << std::hex << c.version;
    EXPECT_EQ(d.firmwareFlagA, c.flagA) << std::hex << c.version;
    EXPECT_EQ(d.firmwareFlagB, c.flagB) << std::hex << c.version;
  }
}

TEST(XcmutilsTest, Utf16StringsAreCutAndTerminated) {
  const uint8_t bytes[] = {0, 'a', 0, 'b', 0, 'c', 0, 0, 0, 'z'};
  char16_t out[8];
  XcmInputStream in(bytes, sizeof bytes);
  EXPECT_EQ(xcmutils::readString(in, out, 8), 4u);
  EXPECT_EQ(std::u16string(out), u"abc");
  EXPECT_EQ(in.unread(), 2u);
  XcmInputStream cut(bytes, sizeof bytes);
  EXPECT_EQ(xcmutils::readString(cut, out, 2), 4u);
  EXPECT_EQ(std::u16string(out), u"a");
  // A text that the reply's end cuts off breaks the reply: device input never aborts.
  const std::vector<uint8_t> cutOff[] = {{0, 'q', 0}, {0, 'q'}, {}, {0}};
  for (const std::vector<uint8_t>& bytes : cutOff) {
    XcmInputStream unterminated(bytes.data(), bytes.size());
    EXPECT_THROW(xcmutils::readString(unterminated, out, 8), xcmplus::Exception) << bytes.size();
  }
}

std::vector<uint8_t> lensRecord(uint16_t firstA, bool shortCentre = false) {
  XcmOutputStream s;
  s.writeU8(1).writeU8(0xe0);                     // version; curve, centre, projection
  s.writeU16(2).writeU16(256);                    // two points, scale 256
  s.writeU16(firstA).writeU16(0x4000).writeU16(0x200).writeU16(0x8000);
  s.writeU8(2).writeU32(0x00800000);
  if (!shortCentre) {
    s.writeU32(0x00400000);
    s.writeU8(1);                                 // projection type 2
  }
  return std::vector<uint8_t>(s.data(), s.data() + s.size());
}

TEST(XcmutilsTest, LensRecord) {
  std::vector<uint8_t> withOrigin = lensRecord(0x100);
  video::LensRecord lens;
  VcdBitReader r(withOrigin.data(), withOrigin.size());
  ASSERT_TRUE(xcmutils::parseLensRecord(r, lens));
  ASSERT_EQ(lens.curvePointCount, 3u);
  EXPECT_EQ(lens.curveA[0], 0.0f);
  EXPECT_FLOAT_EQ(lens.curveA[1], 0x100 * 256 / 16777216.0f);
  EXPECT_FLOAT_EQ(lens.curveB[1], 0.5f);
  EXPECT_FLOAT_EQ(lens.curveB[2], 1.0f);
  EXPECT_FLOAT_EQ(lens.centreX, 0.5f);
  EXPECT_FLOAT_EQ(lens.centreY, 0.25f);
  EXPECT_EQ(lens.projection, 2u);

  std::vector<uint8_t> fromZero = lensRecord(0);
  video::LensRecord plain;
  VcdBitReader r2(fromZero.data(), fromZero.size());
  ASSERT_TRUE(xcmutils::parseLensRecord(r2, plain));
  EXPECT_EQ(plain.curvePointCount, 2u);

  std::vector<uint8_t> cut = lensRecord(0, true);
  VcdBitReader r3(cut.data(), cut.size());
  video::LensRecord failed;
  EXPECT_FALSE(xcmutils::parseLensRecord(r3, failed));
}

TEST(XcmutilsTest, LensCurveKeepsAtMostThirtyTwoPoints) {
  XcmOutputStream s;
  s.writeU8(1).writeU8(0x80).writeU16(40).writeU16(1);
  for (int i = 0; i < 40; ++i) {
    s.writeU16(static_cast<uint16_t>(i + 1)).writeU16(0);
  }
  video::LensRecord lens;
  VcdBitReader r(s.data(), s.size());
  ASSERT_TRUE(xcmutils::parseLensRecord(r, lens));
  EXPECT_EQ(lens.curvePointCount, 32u);
}

TEST(XcmutilsTest, CameraPositionReply) {
  video::LensRecord lens;
  video::PositionRecord pos;
  const uint8_t header[] = {1, 2, 3, 4};
  ASSERT_TRUE(xcmutils::parseCameraPositionRecord(header, sizeof header, lens, pos));
  EXPECT_EQ(pos.heightPresent, 0u);
  EXPECT_EQ(pos.orientationPresent, 0u);
  EXPECT_FALSE(xcmutils::parseCameraPositionRecord(header, 3, lens, pos));

  XcmOutputStream s;
  s.writeU32(0);
  s.writeU16(0x1002).writeU16(6).writeU8(0).writeU8(0).writeS32(3 * 65536);
  s.writeU16(0x1000).writeU16(3).writeU8(4).writeU16(0);                 // short: skipped
  s.writeU16(0x1022).writeU16(5).writeU8(0).writeU32(4000);              // 4 mm
  s.writeU16(0x1063).writeU16(9).writeU8(0).writeU32(6400).writeU32(3600);
  s.writeU16(0x1001).writeU16(14).writeU8(0).writeU8(1).writeS32(65536).writeS32(-65536).writeS32(0);
  s.writeU16(0x1064).writeU16(8).writeU32(0x40000000).writeU32(0);
  s.writeU16(0).writeU16(0);
  s.writeU16(0x1002).writeU16(6).writeU8(0).writeU8(0).writeS32(9 * 65536);   // after the end
  ASSERT_TRUE(xcmutils::parseCameraPositionRecord(s.data(), s.size(), lens, pos));
  EXPECT_FLOAT_EQ(pos.height, 3.0f);
  EXPECT_EQ(pos.orientationPresent, 0u);
  EXPECT_EQ(pos.positionKind, 1u);
  EXPECT_FLOAT_EQ(pos.place.cartesian.x, 1.0f);
  EXPECT_FLOAT_EQ(pos.place.cartesian.y, -1.0f);
  EXPECT_NEAR(pos.angles1064[0], M_PI / 2, 1e-6);
  EXPECT_EQ(lens.focalSource, 0u);
  EXPECT_FLOAT_EQ(lens.fieldRatioX, 6400e-6f / 4e-3f);
  EXPECT_FLOAT_EQ(lens.fieldRatioY, 3600e-6f / 4e-3f);

  XcmOutputStream overrun;
  overrun.writeU32(0).writeU16(0x1002).writeU16(60).writeU8(0);
  EXPECT_FALSE(xcmutils::parseCameraPositionRecord(overrun.data(), overrun.size(), lens, pos));
}

TEST(XcmutilsTest, ConfigQueryLayout) {
  const uint16_t keys[] = {1, 29, 37};
  XcmOutputStream s;
  writeConfigQuery(s, 0xffffffff, keys, 3);
  const uint8_t expected[] = {0xff, 0xff, 0xff, 0xff, 0, 3, 0, 0, 0, 1, 0, 0, 0xff, 0xff,
                              0, 1, 0, 29, 0, 37};
  ASSERT_EQ(s.size(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(s.data(), expected, sizeof expected));
}

}  // namespace
