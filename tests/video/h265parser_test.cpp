/*
 * Builds H.265 units bit by bit and checks what H265Parser reads back from them. The SPS, PPS and
 * slice writers hand their bits to nal(), which adds the unit header; unit() joins the results
 * into one length-prefixed access unit, and parse() runs the parser on it and gathers the answers.
 * Parameter sets stay in the parser between access units, so a test either shares one parser on
 * purpose or makes a new one per case. The parser also fills an HvccSource, whose stored units and
 * profile fields are checked too.
 */
#include "video/deencap/h265parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "bit_writer.h"
#include "foundation/utils/heap.h"
#include "test_streams.h"

namespace {

using streamgen::Bytes;
using video::H265Parser;
using video::H265PictureInfo;
using video::h265::HvccSource;

// The defaults describe 1080p as it is coded: 4:2:0 cropping counts in steps of two rows, so
// cropBottom 4 takes 8 rows off 1088 and leaves 1080.
struct SpsFields {
  uint32_t id = 0;
  uint32_t width = 1920;
  uint32_t height = 1088;
  uint32_t cropBottom = 4;
  bool progressive = true;
  bool interlaced = false;
  uint32_t profile = 1;
  uint32_t level = 93;
};

// The type sits above the lowest bit of the first header byte, so type 19 gives 0x26; the second
// byte 1 means layer 0 and temporal id 0. Only the payload is escaped, not the header.
Bytes nal(uint32_t type, const Bytes& rbsp) {
  Bytes out{static_cast<uint8_t>(type << 1), 1};
  const Bytes escaped = streamgen::escape(rbsp);
  out.insert(out.end(), escaped.begin(), escaped.end());
  return out;
}

Bytes sps(const SpsFields& f) {
  BitWriter w;
  // The three zero bits hold the number of temporal sub-layers minus one, so the stream has one
  // layer.
  w.u(4, 0).u(3, 0).u(1, 1);
  // 0x60000000 sets compatibility flags 1 and 2, counted from the top bit.
  w.u(2, 0).u(1, 0).u(5, f.profile).u(32, 0x60000000u);
  w.u(1, f.progressive).u(1, f.interlaced).u(1, 0).u(1, 1).u(43, 0).u(1, 0);
  w.u(8, f.level);
  w.ue(f.id).ue(1).ue(f.width).ue(f.height).u(1, 1).ue(0).ue(0).ue(0).ue(f.cropBottom);
  // 8-bit samples, then the block sizes: a smallest coding block of 8 doubled 3 times gives coding
  // tree blocks of 64 x 64. The address width in slice() depends on this.
  w.ue(0).ue(0).ue(4).u(1, 1).ue(4).ue(0).ue(0).ue(0).ue(3);
  return nal(33, w.finish());
}

Bytes pps(uint32_t id, uint32_t spsId, bool dependentSlices) {
  BitWriter w;
  // The zeros announce no output flag and no extra slice header bits, which is why slice() can
  // write slice_type straight after the address.
  w.ue(id).ue(spsId).u(1, dependentSlices).u(1, 0).u(3, 0);
  return nal(34, w.finish());
}

// A slice segment header up to slice_type; a dependent segment stops before it.
Bytes slice(uint32_t type, uint32_t sliceType, uint32_t ppsId = 0, bool first = true, bool dependent = false,
            uint32_t addressBits = 9) {
  BitWriter w;
  w.u(1, first);
  // Random access pictures, types 16 to 23, have one more flag before the PPS id.
  if (type >= 16 && type <= 23) w.u(1, 0);
  w.ue(ppsId);
  if (!first) {
    // The parser expects this bit only if the PPS was made with dependentSlices true, so later
    // segments need such a PPS.
    w.u(1, dependent);
    // 1920 x 1088 in blocks of 64 is 30 x 17 = 510 blocks, which takes the default 9 bits; another
    // picture size may need another addressBits.
    w.u(addressBits, 1);
  }
  // 0 is B, 1 is P and 2 is I.
  if (!dependent) w.ue(sliceType);
  return nal(type, w.finish());
}

const Bytes VPS = nal(32, {0x0c, 0x01, 0xff, 0xff});

Bytes unit(const std::vector<Bytes>& nals) {
  streamgen::AccessUnit au;
  au.nalUnits = nals;
  return streamgen::lengthPrefixed(au);
}

struct Parsed {
  bool ok;
  uint32_t type;
  H265PictureInfo info;
  bool infoOk;
};

Parsed parse(H265Parser& parser, HvccSource& hvcc, const std::vector<Bytes>& nals) {
  const Bytes au = unit(nals);
  Parsed r{};
  r.ok = parser.parseAccessUnit(au.data(), au.size(), &hvcc);
  r.type = parser.getFrameType();
  r.infoOk = parser.getPictureInfo(&r.info);
  return r;
}

TEST(H265Parser, FrameTypes) {
  const Bytes s = sps({});
  const Bytes p = pps(0, 0, true);
  struct Case {
    const char* name;
    std::vector<Bytes> nals;
    uint32_t type;
  } cases[] = {
      {"IDR after parameter sets", {VPS, s, p, slice(19, 2)}, 1},
      {"TRAIL_R B slice", {slice(1, 0)}, 4},
      {"TRAIL_R P slice", {slice(1, 1)}, 2},
      {"TRAIL_R I slice", {slice(1, 2)}, 2},
      {"CRA alone", {slice(21, 2)}, 1},
      {"dependent segment has no slice type", {slice(1, 1), slice(1, 0, 0, false, true)}, 2},
      {"B in a second independent segment", {slice(1, 1), slice(1, 0, 0, false, false)}, 4},
      {"no slices", {VPS}, 2},
  };
  // One parser serves the cases in order: only the first brings an SPS and a PPS, and the later
  // slices are read with those.
  H265Parser parser(utils::defaultHeap());
  HvccSource hvcc(utils::defaultHeap());
  for (const Case& c : cases) {
    const Parsed r = parse(parser, hvcc, c.nals);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.type, c.type) << c.name;
  }
  // The sets are kept as whole units, header and escaping included, and the later cases leave them
  // unchanged.
  EXPECT_EQ(Bytes(hvcc.vps.begin(), hvcc.vps.end()), VPS);
  EXPECT_EQ(Bytes(hvcc.sps.begin(), hvcc.sps.end()), s);
  EXPECT_EQ(Bytes(hvcc.pps.begin(), hvcc.pps.end()), p);
}

TEST(H265Parser, PictureInformation) {
  struct Case {
    const char* name;
    SpsFields fields;
    uint32_t width, height;
    bool interlaced;
  } cases[] = {
      {"1080p coded as 1088", {}, 1920, 1080, false},
      {"interlaced source", {.progressive = false, .interlaced = true}, 1920, 1080, true},
      {"both flags leave it progressive", {.progressive = true, .interlaced = true}, 1920, 1080, false},
      {"no crop", {.width = 640, .height = 480, .cropBottom = 0}, 640, 480, false},
  };
  for (const Case& c : cases) {
    // A new parser per case, so that no SPS of an earlier case can answer for this one.
    H265Parser parser(utils::defaultHeap());
    HvccSource hvcc(utils::defaultHeap());
    const Parsed r = parse(parser, hvcc, {VPS, sps(c.fields), pps(0, 0, false), slice(19, 2)});
    ASSERT_TRUE(r.ok) << c.name;
    ASSERT_TRUE(r.infoOk) << c.name;
    EXPECT_EQ(r.info.width, c.width) << c.name;
    EXPECT_EQ(r.info.height, c.height) << c.name;
    EXPECT_EQ(r.info.cropX, 0u) << c.name;
    EXPECT_EQ(r.info.cropY, 0u) << c.name;
    EXPECT_TRUE(r.info.flags & H265PictureInfo::PI_SizeKnown) << c.name;
    EXPECT_EQ((r.info.flags & H265PictureInfo::PI_Interlaced) != 0, c.interlaced) << c.name;
  }
}

TEST(H265Parser, GeneratedStreamSizes) {
  const auto& s = testing_streams::streams();
  // H.265 codes sizes in multiples of at least 8, so 90 x 42 comes out right only if the cropping
  // is applied.
  for (const auto* stream : {&s.h265(), &s.h265Odd()}) {
    H265Parser parser(utils::defaultHeap());
    HvccSource hvcc(utils::defaultHeap());
    const Bytes au = streamgen::lengthPrefixed(stream->accessUnits[0]);
    ASSERT_TRUE(parser.parseAccessUnit(au.data(), au.size(), &hvcc));
    H265PictureInfo info{};
    ASSERT_TRUE(parser.getPictureInfo(&info));
    EXPECT_EQ(info.width, stream == &s.h265() ? 64u : 90u);
    EXPECT_EQ(info.height, stream == &s.h265() ? 48u : 42u);
    EXPECT_EQ(hvcc.generalProfile.profile_idc, 1u);
    EXPECT_EQ(hvcc.bitDepthLuma, 8u);
    EXPECT_EQ(hvcc.chroma_format_idc, 1u);
  }
}

TEST(H265Parser, ProfileComesFromTheSpsThatWasParsed) {
  H265Parser parser(utils::defaultHeap());
  HvccSource hvcc(utils::defaultHeap());
  // Id 1 and level 120 both differ from the defaults 0 and 93, so values taken from anywhere but
  // this SPS would show.
  const Parsed r = parse(parser, hvcc, {VPS, sps({.id = 1, .level = 120}), pps(0, 1, false), slice(19, 2)});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(hvcc.general_level_idc, 120u);
  EXPECT_EQ(hvcc.generalProfile.profile_idc, 1u);
  EXPECT_EQ(hvcc.numTemporalLayers, 1u);
}

TEST(H265Parser, RefusesUnitsItCannotTrust) {
  const Bytes good = unit({VPS, sps({}), pps(0, 0, false), slice(19, 2)});
  Bytes lengthPastEnd = good;
  // The VPS length goes from 6 to 7. The next length is then read one byte late, taking in the SPS
  // header byte 0x42, and points far past the end.
  lengthPastEnd[3] += 1;
  Bytes cut(good.begin(), good.end() - 3);
  // Each row breaks one rule: three bytes cannot hold a four-byte length, SPS ids end at 15, and
  // cropBottom 8 removes all 16 rows.
  struct Case {
    const char* name;
    Bytes au;
  } cases[] = {
      {"length past the end", lengthPastEnd},
      {"access unit cut inside a unit", cut},
      {"three stray bytes", {0, 0, 0}},
      {"slice before any PPS", unit({slice(1, 1)})},
      {"PPS of an unknown SPS", unit({VPS, pps(0, 3, false), slice(1, 1)})},
      {"SPS id 16 is not stored", unit({VPS, sps({.id = 16}), pps(0, 0, false), slice(19, 2)})},
      {"SPS with no height", unit({VPS, sps({.height = 0, .cropBottom = 0}), pps(0, 0, false), slice(19, 2)})},
      {"crop as tall as the picture", unit({VPS, sps({.height = 16, .cropBottom = 8}), pps(0, 0, false), slice(19, 2)})},
      {"slice header cut", unit({VPS, sps({}), pps(0, 0, false), Bytes{19 << 1, 1}})},
  };
  for (const Case& c : cases) {
    H265Parser parser(utils::defaultHeap());
    HvccSource hvcc(utils::defaultHeap());
    EXPECT_FALSE(parser.parseAccessUnit(c.au.data(), c.au.size(), &hvcc)) << c.name;
  }
  // Units shorter than a NAL header are skipped, not read.
  H265Parser parser(utils::defaultHeap());
  HvccSource hvcc(utils::defaultHeap());
  Bytes withEmpty = good;
  // A unit of length 1 holding just the first header byte of an IDR slice; nalCount() below must
  // stay at the four whole units.
  withEmpty.insert(withEmpty.end(), {0, 0, 0, 1, 0x26});
  EXPECT_TRUE(parser.parseAccessUnit(withEmpty.data(), withEmpty.size(), &hvcc));
  EXPECT_EQ(parser.nalCount(), 4u);
}

}  // namespace
