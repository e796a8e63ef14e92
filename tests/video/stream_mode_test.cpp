/*
 * Checks how a wanted stream mode is matched to what a camera supports, how a mode is packed into
 * a status record and read back, and how validity and flag masks behave. The tables hold literal
 * results, so a change in rounding or in a default shows up here.
 */
#include <gtest/gtest.h>

#include "video/session/stream_mode.h"

using namespace video;

namespace {

// Primary modes fill the low 16 bits and secondary modes the high 16: modes(2, 2) is 0x00020002.
constexpr uint32_t modes(uint32_t primary, uint32_t secondary) { return secondary << 16 | primary; }

// An unsupported or absent mode is replaced by a default, and the last argument steers that
// choice: with 2 and 0x8000 on offer, 1 picks 0x8000 and 0 picks 2. A parameter of -1 means
// unknown and comes with flag 1, so flags 4 become 5.
TEST(StreamMode, NegotiateAgainstSupportedModes) {
  const struct {
    const char* name;
    StreamMode wanted;
    uint32_t supported;
    uint32_t network;
    StreamMode expected;
  } cases[] = {
      {"mode 4 falls back to the highest default", {4, 0.5f, 0}, modes(1 | 2, 0), 0, {2, 0.5f, 0}},
      {"no mode, remote, fast mode offered", {0, 0, 0}, modes(2 | 0x8000, 0), 1, {0x8000, 0.0f, 0}},
      {"no mode, local", {0, 0, 0}, modes(2 | 0x8000, 0), 0, {2, 1.0f, 0}},
      {"mode 2 without secondary 2 loses its parameter", {2, 0.5f, 4}, modes(2, 0), 0, {2, -1.0f, 5}},
      {"mode 2 with secondary 2 gets a known parameter", {2, -1.0f, 0}, modes(2, 2), 0, {2, 1.0f, 0}},
      {"a supported mode stays", {4, 0.3f, 2}, modes(2 | 4, 4), 1, {4, 0.3f, 2}},
      {"JPEG and 0x8000 are never picked by default", {0x10, 0.7f, 0}, modes(1 | 0x8000, 0), 0, {0, 0.7f, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamMode m = StreamMode::negotiate(c.wanted, c.supported, c.network);
    EXPECT_EQ(m.mode, c.expected.mode);
    EXPECT_FLOAT_EQ(m.tweakParam, c.expected.tweakParam);
    EXPECT_EQ(m.flags, c.expected.flags);
  }
}

// The parameter is scaled by 65535 and cut to 16 bits, so 0.5 gives 32767. A negative one sets
// flag 1 and reads back as -1, unless flag 4 is also set; then the raw bits are scaled as they
// stand.
TEST(StreamMode, StatusRecordRoundTrip) {
  const struct {
    StreamMode mode;
    uint16_t tweakBits;
    uint32_t flags;
    float readBack;
  } cases[] = {
      {{2, 0.5f, 0}, 32767, 0, 32767 / 65535.0f},
      {{2, -0.5f, 0}, static_cast<uint16_t>(-32767), 1, -1.0f},
      {{2, -0.5f, 4}, static_cast<uint16_t>(-32767), 5, static_cast<uint16_t>(-32767) / 65535.0f},
      {{1, 1.0f, 2}, 65535, 2, 1.0f},
  };
  for (const auto& c : cases) {
    const VideoStatusEvent e = c.mode.toStatusRecord();
    EXPECT_EQ(e.kind, 13u);
    EXPECT_EQ(e.get<uint16_t>(0), c.mode.mode);
    EXPECT_EQ(e.get<uint16_t>(2), c.tweakBits);
    EXPECT_EQ(e.get<uint32_t>(4), c.flags);
    const StreamMode back = StreamMode::fromStatusRecord(e);
    EXPECT_EQ(back.mode, c.mode.mode);
    EXPECT_FLOAT_EQ(back.tweakParam, c.readBack);
  }
}

TEST(StreamMode, ValidityAndFlags) {
  StreamMode m{2, 1.0f, 0};
  EXPECT_TRUE(m.isValid());
  m.tweakParam = 1.5f;
  EXPECT_FALSE(m.isValid());
  EXPECT_FALSE(StreamMode{}.isValid());
  // Flags are masks, not bit indexes: 6 sets bits 2 and 4 together, and clearing 4 leaves 2.
  m.setFlag(6, true);
  EXPECT_TRUE(m.hasFlag(4));
  m.setFlag(4, false);
  EXPECT_EQ(m.flags, 2u);
}

}  // namespace
