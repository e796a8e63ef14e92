#include "video/decode/linux/mmx/decode_thread_plan.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using mmx::DecodeLoad;
using mmx::DecodeThreadPlan;

struct PlanCase {
  const char* what;
  DecodeLoad load;
  DecodeThreadPlan want;
};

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
    EXPECT_EQ(c.b.sameDelay(c.a), c.same);
  }
}

}  // namespace
