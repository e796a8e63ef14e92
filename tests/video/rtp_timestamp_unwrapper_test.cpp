/*
 * Checks that 32-bit RTP timestamps become 64-bit offsets from the first one, forwards, backwards
 * and across the wrap.
 */
#include "video/export/rtp_timestamp_unwrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RtpTimestampUnwrapperTest, StepsFromTheFirstTimestamp) {
  struct Case {
    const char* what;
    std::vector<uint32_t> in;
    std::vector<int64_t> out;
  };
  const Case cases[] = {
      {"from zero", {1000, 4600, 8200}, {0, 3600, 7200}},
      {"across the wrap", {0xFFFFF000, 0xFFFFFE10, 0x00000C20, 0x00001A30}, {0, 3600, 7200, 10800}},
      {"backwards a little", {5000, 1400, 8600}, {0, -3600, 3600}},
      {"backwards across the wrap", {100, 0xFFFFF254}, {0, -3600}},
  };
  for (const Case& c : cases) {
    video::RtpTimestampUnwrapper unwrapper;
    for (size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_EQ(unwrapper.step(c.in[i]), c.out[i]) << c.what << " at " << i;
    }
  }
}

TEST(RtpTimestampUnwrapperTest, KeepsIncreasingOverManyWraps) {
  // 25 fps at 90 kHz from close to 2^32, for three and a half wraps (in steps of a second).
  video::RtpTimestampUnwrapper unwrapper;
  uint32_t ts = 0xFFFF0000u;
  int64_t expected = 0;
  // A full wrap takes 2^32 / 90000, about 47722 steps, so this runs for three and a half. The
  // 32-bit ts wraps by itself while expected keeps growing, and an error at one wrap would show in
  // every later step.
  for (int i = 0; i < 3 * 47722 + 23861; ++i) {
    ASSERT_EQ(unwrapper.step(ts), expected) << i;
    ts += 90000;
    expected += 90000;
  }
}

}  // namespace
