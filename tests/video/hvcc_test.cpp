/*
 * Checks the hvcC record that writeHvccExtraData() makes from an HvccSource. A source filled by
 * hand pins the exact bytes and the cases where 0 is returned instead of a record. A source filled
 * by H265Parser from real encoder headers is then compared with the record libavformat writes for
 * the same stream.
 */
#include "video/deencap/hvcc.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/utils/heap.h"
#include "test_streams.h"
#include "video/deencap/h265parser.h"

namespace {

using streamgen::Bytes;
using video::h265::HvccSource;

// The first byte stands for the unit header and the others equal their index, so each set has a
// known size and start.
void fill(utils::InlineVector<uint8_t, 128>& v, size_t size, uint8_t first) {
  v.clear();
  for (size_t i = 0; i < size; ++i) v.push_back(static_cast<uint8_t>(i == 0 ? first : i));
}

void mainProfile(HvccSource& s, size_t spsSize) {
  auto& p = s.generalProfile;
  p.profile_space = 0;
  p.tier_flag = 0;
  p.profile_idc = 1;
  for (auto& f : p.profile_compatibility_flag) f = 0;
  // Flag i lands in bit 31 - i of the record's 32-bit field, so flags 1 and 2 give 0x60 in its
  // first byte.
  p.profile_compatibility_flag[1] = p.profile_compatibility_flag[2] = 1;
  p.progressive_source_flag = 1;
  p.interlaced_source_flag = 0;
  p.non_packed_constraint_flag = 0;
  // Together with the three flags above this makes the bits 1001, the 0x90 in the expected prefix.
  p.frame_only_constraint_flag = 1;
  s.general_level_idc = 93;
  s.chroma_format_idc = 1;
  s.bitDepthLuma = s.bitDepthChroma = 8;
  s.numTemporalLayers = 1;
  s.temporalIdNested = 1;
  fill(s.vps, 24, 0x40);
  fill(s.sps, spsSize, 0x42);
  fill(s.pps, 7, 0x44);
}

TEST(Hvcc, MainProfileRecordLayout) {
  HvccSource s(utils::defaultHeap());
  mainProfile(s, 40);
  uint8_t out[128];
  // 23 fixed bytes, three array headers of 5 bytes, and 24 + 40 + 7 bytes of units make 109.
  ASSERT_EQ(video::h265::writeHvccExtraData(s, out, sizeof(out)), 109u);
  // The byte 0x0f packs one temporal layer (8), nested temporal ids (4) and the length size minus
  // one (3); the final 0x03 counts the arrays.
  const Bytes prefix{0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x5d, 0xf0, 0x00, 0xfc, 0xfd, 0xf8, 0xf8, 0x00, 0x00, 0x0f, 0x03};
  EXPECT_EQ(Bytes(out, out + prefix.size()), prefix);
  // VPS array: type 32, one unit of 24 bytes, then its bytes.
  EXPECT_EQ(Bytes(out + 23, out + 28), (Bytes{0x20, 0x00, 0x01, 0x00, 24}));
  EXPECT_EQ(out[28], 0x40);
  EXPECT_EQ(Bytes(out + 52, out + 57), (Bytes{0x21, 0x00, 0x01, 0x00, 40}));
  EXPECT_EQ(Bytes(out + 97, out + 102), (Bytes{0x22, 0x00, 0x01, 0x00, 7}));
}

TEST(Hvcc, NoRecordWhenItCannotBeComplete) {
  HvccSource s(utils::defaultHeap());
  uint8_t out[128];
  mainProfile(s, 70);
  EXPECT_EQ(video::h265::writeHvccExtraData(s, out, sizeof(out)), 0u) << "139 bytes do not fit";
  mainProfile(s, 40);
  s.vps.clear();
  EXPECT_EQ(video::h265::writeHvccExtraData(s, out, sizeof(out)), 0u) << "no VPS yet";
  // Filling the source again brings back the VPS, so only the buffer size can cause the refusal.
  mainProfile(s, 40);
  EXPECT_EQ(video::h265::writeHvccExtraData(s, out, 108), 0u) << "one byte short";
}

// The record matches the one libavformat writes into an MP4 for libavcodec's own extradata.
TEST(Hvcc, MatchesTheMuxersRecordForTheSameStream) {
  const auto& stream = testing_streams::streams().h265Global();
  ASSERT_FALSE(stream.extradata.empty());
  streamgen::AccessUnit headers;
  // The encoder's headers use start codes while the parser reads length prefixes, so they are
  // split and joined again.
  headers.nalUnits = streamgen::splitAnnexB(stream.extradata.data(), stream.extradata.size());
  const Bytes unit = streamgen::lengthPrefixed(headers);
  HvccSource ours(utils::defaultHeap());
  video::H265Parser parser(utils::defaultHeap());
  ASSERT_TRUE(parser.parseAccessUnit(unit.data(), unit.size(), &ours));
  uint8_t out[128];
  const uint64_t length = video::h265::writeHvccExtraData(ours, out, sizeof(out));
  // 38 is 23 + 3 x 5, a record whose three arrays hold empty units.
  ASSERT_GT(length, 38u);

  const Bytes muxed = testing_streams::muxedHvcc(stream);
  ASSERT_GE(muxed.size(), 23u);
  // Fixed part: profile, constraints, level, segmentation, parallelism, chroma, bit depths,
  // frame rate, layers and length size.
  EXPECT_EQ(Bytes(out, out + 22), Bytes(muxed.begin(), muxed.begin() + 22));
  // The parameter-set arrays carry the same units.
  EXPECT_EQ(testing_streams::hvccUnits(Bytes(out, out + length)), testing_streams::hvccUnits(muxed));
}

}  // namespace
