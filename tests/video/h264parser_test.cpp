/*
 * Tests the reader of H.264 sequence parameter sets and the writer of the avcC record that MP4
 * files hold. The sets come from two sources: makeSps writes them bit by bit, so a limit can be
 * hit exactly, and the stream generator supplies an encoder's own, so the reader is not judged
 * only by this code's idea of the syntax. parseSPS takes the payload without the NAL header byte
 * while writeAvccExtraData takes whole units, so the tests drop or add that byte to suit. Table
 * rows carry a name that is printed on failure.
 */
#include "video/deencap/h264parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_writer.h"
#include "test_streams.h"

namespace {

using streamgen::Bytes;
using video::H264SequenceParameterSet;

// The defaults describe 1080p: 120 macroblocks of 16 pixels give 1920, 68 give 1088 coded rows,
// and cropping 4 units of 2 rows leaves 1080. Rows name only the fields they change, in the order
// declared here, as designated initialisers require.
struct SpsFields {
  uint32_t profile = 66;
  uint32_t spsId = 0;
  bool scalingLists = false;
  uint32_t widthMbs = 120;
  // With frameMbsOnly false a unit covers a pair of field rows, so 34 units are 68 macroblock
  // rows.
  uint32_t heightMapUnits = 68;
  bool frameMbsOnly = true;
  bool mbaff = false;
  // In crop units, not rows: a unit's height depends on the chroma format and on frameMbsOnly.
  uint32_t cropBottom = 4;
  uint32_t chromaFormat = 1;
  uint32_t bitDepthMinus8 = 0;  // luma and chroma
  int32_t chromaBitDepthMinus8 = -1;  // -1: as luma
  uint32_t log2MaxFrameNumMinus4 = 0;
  // Type 2 adds no further fields to the set, which keeps the default short.
  uint32_t pocType = 2;
  uint32_t pocCycle = 0;  // pic_order_cnt_type 1
  uint32_t cropRight = 0;
};

// An SPS payload (no header byte) with the fields that matter here.
Bytes makeSps(const SpsFields& f) {
  BitWriter w;
  // Three plain bytes come first: profile, constraint flags (all clear) and level 4.0. The id and
  // most later fields are variable-length Exp-Golomb codes, so one misread field shifts all that
  // follow.
  w.u(8, f.profile).u(8, 0).u(8, 40).ue(f.spsId);
  // Only profile 100 gets the chroma, bit-depth and scaling fields here; other profiles go
  // straight on to the frame number field.
  if (f.profile == 100) {
    w.ue(f.chromaFormat);
    if (f.chromaFormat == 3) w.u(1, 0);  // separate_colour_plane_flag
    // Separate depths let a row push one past its limit while the other stays legal.
    const uint32_t chroma = f.chromaBitDepthMinus8 < 0 ? f.bitDepthMinus8 : uint32_t(f.chromaBitDepthMinus8);
    // The zero bit is the lossless bypass flag; the last bit announces the scaling lists.
    w.ue(f.bitDepthMinus8).ue(chroma).u(1, 0).u(1, f.scalingLists);
    if (f.scalingLists) {
      // Eight lists match the syntax for chroma formats 0 to 2. Format 3 has twelve, so do not
      // combine it with scalingLists.
      for (int i = 0; i < 8; ++i) {
        // An absent list is just its flag bit, so alternating makes the reader take both branches
        // and stay aligned.
        w.u(1, i % 2 == 0);  // lists 0, 2, 4, 6 present
        if (i % 2 == 0) {
          // The first six lists are for 4x4 blocks, the last two for 8x8.
          const int size = i < 6 ? 16 : 64;
          // The values are deltas from a start of 8, so the scale runs 16, 17, 18 and on. It must
          // not reach 0, which would end the list early and leave the remaining deltas to be read
          // as other fields.
          for (int j = 0; j < size; ++j) w.se(j == 0 ? 8 : 1);
        }
      }
    }
  }
  w.ue(f.log2MaxFrameNumMinus4);
  w.ue(f.pocType);
  if (f.pocType == 0) w.ue(0);  // log2_max_pic_order_cnt_lsb_minus4
  if (f.pocType == 1) {
    // A zero flag, two offsets and the cycle length, then one offset per entry. Each entry takes 3
    // bits, so 256 of them fill 96 bytes, far below the 256-byte limit on the set; a refusal there
    // is due to the count.
    w.u(1, 0).se(0).se(0).ue(f.pocCycle);
    for (uint32_t i = 0; i < f.pocCycle; ++i) w.se(1);
  }
  w.ue(1);     // max_num_ref_frames
  w.u(1, 0);   // gaps
  // Sizes are stored minus one, so both must be at least 1, or the unsigned subtraction wraps.
  w.ue(f.widthMbs - 1).ue(f.heightMapUnits - 1).u(1, f.frameMbsOnly);
  // The bit exists only when field coding is possible; writing it otherwise would shift the rest.
  if (!f.frameMbsOnly) w.u(1, f.mbaff);
  w.u(1, 1);  // direct_8x8_inference_flag
  w.u(1, f.cropBottom != 0 || f.cropRight != 0);
  // The order is left, right, top, bottom. Left and top stay 0, which is why the crop offset is
  // expected at 0,0.
  if (f.cropBottom || f.cropRight) w.ue(0).ue(f.cropRight).ue(0).ue(f.cropBottom);
  w.u(1, 0);  // no VUI
  return w.finish();
}

// Returns a copy of the first unit of the type, header byte included, or an empty one if there is
// none. The type is the low five bits of the header: 0x67 gives 7, an SPS.
Bytes firstNal(const streamgen::EncodedStream& s, uint8_t type) {
  for (const auto& au : s.accessUnits)
    for (const auto& nal : au.nalUnits)
      if ((nal[0] & 0x1f) == type) return nal;
  return {};
}

TEST(H264Parser, PictureSizeFromTheSps) {
  // The 1080-row cases remove the same 8 rows in different units: 4 units of 2 rows for
  // progressive 4:2:0, 2 units of 4 rows for field pairs, and 8 units of 1 row for 4:4:4. The
  // coded size is the one before cropping.
  struct Case {
    const char* name;
    SpsFields fields;
    uint32_t width, height, codedWidth, codedHeight;
  } cases[] = {
      {"1080p", {}, 1920, 1080, 1920, 1088},
      {"1080i crops in field pairs", {.heightMapUnits = 34, .frameMbsOnly = false, .cropBottom = 2}, 1920, 1080, 1920, 1088},
      {"main profile", {.profile = 77}, 1920, 1080, 1920, 1088},
      {"high with scaling lists", {.profile = 100, .scalingLists = true}, 1920, 1080, 1920, 1088},
      {"4:4:4 crops single samples", {.profile = 100, .cropBottom = 8, .chromaFormat = 3}, 1920, 1080, 1920, 1088},
      {"profile 128 has no chroma fields", {.profile = 128, .widthMbs = 40, .heightMapUnits = 30, .cropBottom = 0}, 640, 480, 640, 480},
  };
  for (const Case& c : cases) {
    const Bytes sps = makeSps(c.fields);
    H264SequenceParameterSet parsed;
    ASSERT_TRUE(video::h264::parseSPS(sps.data(), sps.size(), &parsed)) << c.name;
    // The offsets start at 9, so a getCropOffset that wrote nothing would fail the checks for 0.
    uint32_t w = 0, h = 0, cw = 0, ch = 0, cx = 9, cy = 9;
    video::h264::getPictureSize(parsed, &w, &h, &cw, &ch);
    video::h264::getCropOffset(parsed, &cx, &cy);
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
    EXPECT_EQ(cw, c.codedWidth) << c.name;
    EXPECT_EQ(ch, c.codedHeight) << c.name;
    EXPECT_EQ(cx, 0u) << c.name;
    EXPECT_EQ(cy, 0u) << c.name;
  }
}

TEST(H264Parser, GeneratedStreamsSizeAndInterlace) {
  const auto& s = testing_streams::streams();
  // The coded size is rounded up to whole macroblocks: 90 by 42 becomes 6 by 3 of them, 96 by 48,
  // and cropping brings it back.
  struct Case {
    const char* name;
    const streamgen::EncodedStream* stream;
    uint32_t width, height, codedWidth, codedHeight;
    bool interlaced;
  } cases[] = {
      {"64x48", &s.h264(), 64, 48, 64, 48, false},
      {"odd 90x42", &s.h264Odd(), 90, 42, 96, 48, false},
      {"interlaced 64x64", &s.h264Interlaced(), 64, 64, 64, 64, true},
  };
  for (const Case& c : cases) {
    const Bytes sps = firstNal(*c.stream, 7);
    H264SequenceParameterSet parsed;
    ASSERT_TRUE(video::h264::parseSPS(sps.data() + 1, sps.size() - 1, &parsed)) << c.name;
    uint32_t w, h, cw, ch;
    video::h264::getPictureSize(parsed, &w, &h, &cw, &ch);
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
    EXPECT_EQ(cw, c.codedWidth) << c.name;
    EXPECT_EQ(ch, c.codedHeight) << c.name;
    // The flag says only that field coding is allowed; the loop below checks that the slices
    // really use it.
    EXPECT_EQ(parsed.frame_mbs_only_flag == 0, c.interlaced) << c.name;
    for (const auto& au : c.stream->accessUnits) {
      for (const auto& nal : au.nalUnits) {
        const uint8_t type = nal[0] & 0x1f;
        // Types 1 and 5 are the slices of ordinary and IDR pictures. Other units, such as
        // parameter sets, have no slice header to read.
        if (type != 1 && type != 5) continue;
        EXPECT_EQ(video::h264::isInterlacedSlice(nal.data() + 1, nal.size() - 1, parsed), c.interlaced) << c.name;
      }
    }
  }
}

TEST(H264Parser, RefusesBrokenParameterSets) {
  const Bytes good = makeSps({});
  H264SequenceParameterSet parsed;
  // Each row breaks one rule. Ids end at 31 and chroma formats at 3; 1025 macroblocks are 16400
  // pixels; 16 crop units of 2 rows take all 32 rows of a picture two macroblocks high. The run of
  // zeros has no 1 bit to end an Exp-Golomb prefix, so the reader must stop on its own.
  struct Case {
    const char* name;
    Bytes sps;
  } cases[] = {
      {"cut short", Bytes(good.begin(), good.begin() + 5)},
      {"sps id 32", makeSps({.spsId = 32})},
      {"crop removes the picture", makeSps({.heightMapUnits = 2, .cropBottom = 16})},
      {"width beyond 16384", makeSps({.widthMbs = 1025})},
      {"chroma format 4", makeSps({.profile = 100, .chromaFormat = 4})},
      {"longer than the work buffer", Bytes(300, 0x42)},
      {"zeros only", Bytes(40, 0x00)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(video::h264::parseSPS(c.sps.data(), c.sps.size(), &parsed)) << c.name;
  }
}

TEST(H264Parser, AvccRecord) {
  const Bytes sps{0x67, 0x42, 0xc0, 0x1e, 1, 2, 3, 4, 5, 6};
  const Bytes pps{0x68, 0xce, 0x3c, 0x80};
  uint8_t out[128];
  // 25 is 11 fixed bytes plus 10 of SPS and 4 of PPS. The fixed ones are six before the SPS
  // length, two for that length, one for the PPS count and two for the PPS length.
  ASSERT_EQ(video::h264::writeAvccExtraData(sps.data(), sps.size(), pps.data(), pps.size(), out, sizeof(out)), 25u);
  // Bytes 1 to 3 repeat the profile, constraint and level bytes of the SPS. 0xff holds reserved
  // ones and a NAL length size of 4, stored as 3; 0xe1 holds reserved ones and a count of one SPS.
  // Lengths are big-endian.
  const Bytes expected{0x01, 0x42, 0xc0, 0x1e, 0xff, 0xe1, 0x00, 0x0a, 0x67, 0x42, 0xc0, 0x1e, 1, 2, 3,
                       4,    5,    6,    0x01, 0x00, 0x04, 0x68, 0xce, 0x3c, 0x80};
  EXPECT_EQ(Bytes(out, out + 25), expected);

  const Bytes bigSps(110, 0x42);
  const Bytes pps10(10, 0x68);
  // 11 + 110 + 10 is 131 bytes, more than the 128 available, so the answer is 0 and not a cut
  // record.
  EXPECT_EQ(video::h264::writeAvccExtraData(bigSps.data(), bigSps.size(), pps10.data(), pps10.size(), out, sizeof(out)), 0u);
  // A record needs both sets; with either one empty the length is 0.
  EXPECT_EQ(video::h264::writeAvccExtraData(sps.data(), sps.size(), pps.data(), 0, out, sizeof(out)), 0u);
  EXPECT_EQ(video::h264::writeAvccExtraData(sps.data(), 0, pps.data(), pps.size(), out, sizeof(out)), 0u);
}

TEST(H264Parser, AvccHoldsTheEncodersParameterSetsWithTheHighProfileExtension) {
  const auto& stream = testing_streams::streams().h264Global();
  const auto units = streamgen::splitAnnexB(stream.extradata.data(), stream.extradata.size());
  Bytes sps, pps;
  for (const auto& nal : units) {
    // If a set occurs more than once, the last one is used.
    if ((nal[0] & 0x1f) == 7) sps = nal;
    if ((nal[0] & 0x1f) == 8) pps = nal;
  }
  ASSERT_FALSE(sps.empty());
  ASSERT_FALSE(pps.empty());
  // The four extension bytes checked below are there only for a High profile, so another profile
  // must stop the test here.
  ASSERT_EQ(sps[1], 100) << "libx264 encodes High profile";
  uint8_t out[128];
  const uint64_t length = video::h264::writeAvccExtraData(sps.data(), sps.size(), pps.data(), pps.size(), out, sizeof(out));
  // The last 4 are the extension: chroma format, luma depth, chroma depth and the count of SPS
  // extensions.
  ASSERT_EQ(length, 11 + sps.size() + pps.size() + 4);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(Bytes(out + 1, out + 4), Bytes(sps.begin() + 1, sps.begin() + 4));
  EXPECT_EQ(out[4], 0xff);
  EXPECT_EQ(out[5], 0xe1);
  EXPECT_EQ((out[6] << 8) | out[7], static_cast<int>(sps.size()));
  EXPECT_EQ(Bytes(out + 8, out + 8 + sps.size()), sps);
  // The position depends on the SPS length, so the rest is checked relative to the end of the SPS.
  const uint8_t* p = out + 8 + sps.size();
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ((p[1] << 8) | p[2], static_cast<int>(pps.size()));
  EXPECT_EQ(Bytes(p + 3, p + 3 + pps.size()), pps);
  // 4:2:0, 8-bit luma and chroma, no SPS extensions.
  EXPECT_EQ(Bytes(p + 3 + pps.size(), static_cast<const uint8_t*>(out) + length), (Bytes{0xfd, 0xf8, 0xf8, 0x00}));
}

// The record is the one libavformat writes into an MP4 for the encoder's own parameter sets, for
// the profiles whose record carries the chroma and bit-depth extension and for one without it.
TEST(H264Parser, AvccEqualsLibavformatsRecordForEachProfile) {
  struct Case {
    const char* name;
    std::string params;
    uint8_t profile;
  };
  // Turning off CABAC, the 8x8 transform, B-frames and weighted prediction leaves nothing that
  // Baseline lacks, hence profile 66. Lossless coding needs profile 244.
  const Case cases[] = {
      {"constrained baseline", "cabac=0:8x8dct=0:bframes=0:weightp=0", 66},
      {"high", "", 100},
      {"high 4:4:4 predictive (lossless)", "qp=0", 244},
  };
  for (const Case& c : cases) {
    streamgen::EncodeOptions o;
    // One frame is enough, as the record is built from the parameter sets alone.
    o.frames = 1;
    // Puts the parameter sets into extradata, from which both sides start: the writer here and the
    // MP4 muxer.
    o.globalHeader = true;
    o.encoderParams = c.params;
    const streamgen::EncodedStream s = streamgen::encode(o);
    Bytes sps, pps;
    for (const auto& nal : streamgen::splitAnnexB(s.extradata.data(), s.extradata.size())) {
      if ((nal[0] & 0x1f) == 7) sps = nal;
      if ((nal[0] & 0x1f) == 8) pps = nal;
    }
    // The record copies bytes 1 to 3, so the header and those three must be there.
    ASSERT_GE(sps.size(), 4u) << c.name;
    ASSERT_FALSE(pps.empty()) << c.name;
    // If the encoder picked another profile, the row would pass without testing the one it names.
    ASSERT_EQ(sps[1], c.profile) << c.name;
    const Bytes muxed = testing_streams::findBox(
        testing_streams::writeMp4(streamgen::Codec::H264, 64, 48, s.extradata,
                                  {{streamgen::joinAnnexB(s.accessUnits[0]), 0, true}}),
        "avcC");
    // Ruled out first, because an empty box would equal the empty result of a writer that returned
    // 0.
    ASSERT_FALSE(muxed.empty()) << c.name;
    uint8_t out[128];
    const uint64_t length = video::h264::writeAvccExtraData(sps.data(), sps.size(), pps.data(), pps.size(), out, sizeof(out));
    EXPECT_EQ(Bytes(out, out + length), muxed) << c.name;
  }
}

// Each limit of the SPS reader: the value at the limit is read, one past it refused.
TEST(H264Parser, SpsLimitsAndOnePast) {
  Bytes exactlyWorkBuffer = makeSps({});
  exactlyWorkBuffer.resize(256, 0xaa);  // what follows the fields is not read
  Bytes pastWorkBuffer = exactlyWorkBuffer;
  // Same fields and filler, one byte longer, so only the length can cause the refusal.
  pastWorkBuffer.push_back(0xaa);
  // Depths are stored minus 8, so 6 means 14 bits. Two macroblocks are 32 pixels: 15 crop units of
  // 2 leave 2 pixels, 16 leave none. In field pairs a unit is 32 rows, so 512 give 16384 and 513
  // give 16416.
  struct Case {
    const char* name;
    Bytes sps;
    bool ok;
  } cases[] = {
      {"256 bytes", exactlyWorkBuffer, true},
      {"257 bytes", pastWorkBuffer, false},
      {"bit depth 14, monochrome", makeSps({.profile = 100, .chromaFormat = 0, .bitDepthMinus8 = 6}), true},
      {"bit depth 15, monochrome", makeSps({.profile = 100, .chromaFormat = 0, .bitDepthMinus8 = 7}), false},
      {"luma 15 bits, chroma 8", makeSps({.profile = 100, .bitDepthMinus8 = 7, .chromaBitDepthMinus8 = 0}), false},
      {"luma 8 bits, chroma 15", makeSps({.profile = 100, .bitDepthMinus8 = 0, .chromaBitDepthMinus8 = 7}), false},
      {"luma 14 bits, chroma 8", makeSps({.profile = 100, .bitDepthMinus8 = 6, .chromaBitDepthMinus8 = 0}), true},
      {"log2_max_frame_num_minus4 12", makeSps({.log2MaxFrameNumMinus4 = 12}), true},
      {"log2_max_frame_num_minus4 13", makeSps({.log2MaxFrameNumMinus4 = 13}), false},
      {"poc cycle 255", makeSps({.pocType = 1, .pocCycle = 255}), true},
      {"poc cycle 256", makeSps({.pocType = 1, .pocCycle = 256}), false},
      {"poc type 2", makeSps({.pocType = 2}), true},
      {"poc type 3", makeSps({.pocType = 3}), false},
      {"crop to 2 pixels wide", makeSps({.widthMbs = 2, .cropRight = 15}), true},
      {"crop to zero width", makeSps({.widthMbs = 2, .cropRight = 16}), false},
      {"16384 pixels wide", makeSps({.widthMbs = 1024}), true},
      {"16400 pixels wide", makeSps({.widthMbs = 1025}), false},
      {"16384 rows in field pairs", makeSps({.heightMapUnits = 512, .frameMbsOnly = false}), true},
      {"16416 rows in field pairs", makeSps({.heightMapUnits = 513, .frameMbsOnly = false}), false},
  };
  for (const Case& c : cases) {
    const Bytes exact(c.sps);  // a block of exactly its size: ASan sees a read past it
    H264SequenceParameterSet parsed;
    EXPECT_EQ(video::h264::parseSPS(exact.data(), exact.size(), &parsed), c.ok) << c.name;
  }
}

TEST(H264Parser, AvccLimitsAndOnePast) {
  const Bytes pps{0x68, 0xce, 0x3c, 0x80};
  const Bytes sps4{0x67, 0x42, 0xc0, 0x1e};
  // Lacks the level byte, the last of the three the record copies from the SPS.
  const Bytes sps3(sps4.begin(), sps4.begin() + 3);
  Bytes high{0x67};
  const Bytes highPayload = makeSps({.profile = 100});
  // makeSps gives no header byte, and the writer wants whole units, so 0x67 goes in front.
  high.insert(high.end(), highPayload.begin(), highPayload.end());
  // 11 + 4 + 4 is 19 bytes: a capacity of 19 must succeed and 18 must give 0.
  const uint64_t need = 11 + sps4.size() + pps.size();
  const uint64_t needHigh = 11 + high.size() + pps.size() + 4;  // with the High profile extension
  constexpr uint64_t OUT_SIZE = 64;
  struct Case {
    const char* name;
    const Bytes* sps;
    uint64_t outSize;
    uint64_t length;
  } cases[] = {
      {"4-byte sps", &sps4, OUT_SIZE, need},
      {"3-byte sps", &sps3, OUT_SIZE, 0},
      {"output exactly the record", &sps4, need, need},
      {"output one byte short", &sps4, need - 1, 0},
      {"high profile, output exactly the record", &high, needHigh, needHigh},
      {"high profile, output one byte short", &high, needHigh - 1, 0},
  };
  for (const Case& c : cases) {
    // A canary after the capacity shows a write past it without the sanitizer.
    Bytes out(c.outSize + 1, 0xa5);
    EXPECT_EQ(video::h264::writeAvccExtraData(c.sps->data(), c.sps->size(), pps.data(), pps.size(), out.data(), c.outSize), c.length)
        << c.name;
    // Checked for refused rows too: returning 0 does not excuse a write beyond the capacity.
    EXPECT_EQ(out[c.outSize], 0xa5) << c.name;
  }
}

}  // namespace
