/*
 * Checks how decoding is spread over threads: the plan chosen for a load, whether two plans delay
 * pictures equally, and how many slices an access unit holds. Each test walks a table of inputs
 * and expected results, and shares no state with the others. The slice count is also compared with
 * a plain byte-by-byte search over generated data, so a faster scan has a simple reference to
 * agree with.
 */
#include "video/decode/linux/mmx/decode_thread_plan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using mmx::DecodeLoad;
using mmx::DecodeThreadPlan;

struct PlanCase {
  const char* what;
  // The rows below fill this by position: live, configured slice threads, slices, width, height,
  // processors, sources. Reordering the members of DecodeLoad would silently change what they
  // mean.
  DecodeLoad load;
  DecodeThreadPlan want;
};

// The live rows expect processors divided by sources, rounded down, as the limit: 8 over 3 leaves
// 2, so four slices get two threads. With 25 sources the quotient is 0, yet one thread is still
// expected. Single-slice 4K needs a share of two for frame threads: 8 over 4 gives it, 8 over 5
// does not.
TEST(DecodeThreadPlan, LiveStreamsHoldAtMostOnePictureBackReplayGoesForThroughput) {
  constexpr int S = FF_THREAD_SLICE, F = FF_THREAD_FRAME;
  const PlanCase cases[] = {
      {"live 1080p, one slice", {true, 0, 1, 1920, 1088, 8, 1}, {S, 1, true}},
      {"live, slices: the source's share", {true, 0, 4, 1920, 1088, 8, 1}, {S, 4, true}},
      {"live, more slices than processors", {true, 0, 12, 1920, 1088, 8, 1}, {S, 8, true}},
      {"live, slices spread over sources", {true, 0, 4, 1920, 1088, 8, 3}, {S, 2, true}},
      {"live, more sources than processors", {true, 0, 4, 1920, 1088, 8, 25}, {S, 1, true}},
      {"live, slice threads configured", {true, 3, 1, 1920, 1088, 8, 1}, {S, 3, true}},
      {"live 4K, one slice: two frame threads", {true, 0, 1, 3840, 2160, 8, 1}, {F, 2, false}},
      {"live 4K, four sources on eight", {true, 0, 1, 3840, 2160, 8, 4}, {F, 2, false}},
      {"live 4K, no share left: one thread", {true, 0, 1, 3840, 2160, 8, 5}, {S, 1, true}},
      {"live 4K, size not known yet", {true, 0, 1, 0, 0, 8, 1}, {S, 1, true}},
      {"live 4K with slices", {true, 0, 8, 3840, 2160, 8, 1}, {S, 8, true}},
      {"live 4 MP stays on one thread", {true, 0, 1, 2048, 2048, 8, 1}, {S, 1, true}},
      {"replay: the whole machine", {false, 0, 1, 1920, 1088, 8, 25}, {F | S, 8, false}},
      {"replay, configured slices do not apply", {false, 3, 1, 1920, 1088, 8, 1}, {F | S, 8, false}},
      // What eight frame threads hold at a pause (seven) fits the transfer's queue of eight.
      {"replay, at most eight threads", {false, 0, 1, 1920, 1088, 64, 1}, {F | S, 8, false}},
      {"replay on one processor", {false, 0, 1, 1920, 1088, 1, 1}, {F | S, 1, false}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodeThreadPlan got = mmx::planDecodeThreads(c.load);
    EXPECT_EQ(got.threadType, c.want.threadType);
    EXPECT_EQ(got.threadCount, c.want.threadCount);
    EXPECT_EQ(got.lowDelay, c.want.lowDelay);
  }
}

// Only a change in the pictures held back reopens a codec: slice counts may differ freely.
TEST(DecodeThreadPlan, SameDelayComparesWhatIsHeldBack) {
  constexpr int S = FF_THREAD_SLICE, F = FF_THREAD_FRAME;
  const struct {
    DecodeThreadPlan a, b;
    bool same;
  } cases[] = {
      {{S, 1, true}, {S, 4, true}, true},
      {{S, 1, true}, {F, 2, false}, false},
      {{F, 2, false}, {F | S, 8, false}, false},
      {{F | S, 8, false}, {F | S, 8, false}, true},
      {{F | S, 1, false}, {S, 1, true}, false},  // no low delay: B pictures are waited for
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.sameDelay(c.b), c.same) << c.a.threadType << "/" << c.a.threadCount << " vs " << c.b.threadType << "/"
                                          << c.b.threadCount;
    // Asked the other way round too, since the comparison must be symmetric.
    EXPECT_EQ(c.b.sameDelay(c.a), c.same);
  }
}

// Slices among the other NAL units, with three- and four-byte start codes, ones and zero pairs
// in the payload, and a start code cut off before its header.
TEST(DecodeThreadPlan, SliceCountCountsTheSliceUnitsOfEitherCodec) {
  using Bytes = std::vector<uint8_t>;
  const struct {
    const char* what;
    bool h265;
    Bytes unit;
    uint32_t slices;
  } cases[] = {
      {"H.264 key picture", false, {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 0x88, 1}, 1},
      {"H.264 four slices", false,
       {0, 0, 1, 0x41, 9, 0, 0, 1, 0x41, 1, 1, 0, 0, 0, 1, 0x41, 0, 1, 0, 0, 1, 0x41, 7}, 4},
      {"H.264 SEI and delimiter only", false, {0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x06, 5, 1}, 0},
      {"H.264 ones in the payload", false, {0, 0, 1, 0x65, 1, 0, 1, 1, 0, 1, 0x41, 0, 1, 0x41}, 1},
      {"H.264 start code cut off", false, {0, 0, 1, 0x65, 4, 0, 0, 1}, 1},
      {"too short", false, {0, 0, 1}, 0},
      {"H.265 key picture", true, {0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x26, 1, 0xaf}, 1},
      {"H.265 two slices", true, {0, 0, 1, 0x02, 1, 0xd0, 0, 0, 1, 0x02, 1, 0x20}, 2},
      {"H.265 SEI only", true, {0, 0, 1, 0x4e, 1, 5}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mmx::sliceCount(c.h265, c.unit.data(), c.unit.size()), c.slices);
  }
  // Against a loop over every byte, on units dense with zeros and ones, of every length up to 64.
  auto everyByte = [](bool h265, const Bytes& d) {
    uint32_t n = 0;
    // The bound keeps the header byte d[i + 3] inside the unit, so a start code at the very end
    // counts nothing. Written as an addition, it also holds for sizes below three, where size() -
    // 3 would wrap around.
    for (size_t i = 0; i + 3 < d.size(); ++i) {
      if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
      const uint32_t type = h265 ? (d[i + 3] >> 1) & 0x3fu : d[i + 3] & 0x1fu;
      // Slice types are 0 to 31 in H.265 and 1 to 5 in H.264. Header 0x26 is type 19 in H.265, a
      // slice, but type 6 in H.264, which is not.
      if (h265 ? type < 32 : type >= 1 && type <= 5) ++n;
      // Together with the loop's own increment this resumes after the header byte.
      i += 3;
    }
    return n;
  };
  // The fixed seed repeats the same units on every run, so a failure can be reproduced.
  std::mt19937 random(55);
  // Repeated zeros and ones make start codes frequent. The other bytes are headers on which the
  // codecs disagree: 0x65 is a slice only in H.264, 0x06 only in H.265.
  const uint8_t alphabet[] = {0, 0, 0, 1, 1, 0x41, 0x65, 0x26, 0x06, 0x40};
  for (int round = 0; round < 4000; ++round) {
    // Lengths run from 0 to 64, so the empty unit, whose data() may be null, is covered as well.
    Bytes unit(static_cast<size_t>(round % 65));
    for (uint8_t& b : unit) b = alphabet[random() % sizeof(alphabet)];
    for (bool h265 : {false, true}) ASSERT_EQ(mmx::sliceCount(h265, unit.data(), unit.size()), everyByte(h265, unit));
  }
}

}  // namespace
