/*
 * Feeds hand-built RTP packets to an H.264 de-encapsulator and checks the bookkeeping around the
 * slices: gaps, frame ends, presentation times, waiting for a key frame, filtering and resuming
 * after a discontinuity. The harness pushes one packet at a time and collects whatever frames are
 * then ready. Sequence numbers run in order except where a test wants a gap, because a jump marks
 * a frame broken.
 */
#include "video/deencap/deencapsulator_base.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/platform/counter.h"
#include "test_streams.h"
#include "video/deencap/deencapsulator_h264.h"
#include "video/deencap/rtp_packet.h"

// The shared frame bookkeeping, driven through the H.264 de-encapsulator with IDR/P slices.
namespace {

using streamgen::Bytes;
using testing_streams::CountingFactory;
using video::deencap::DeencapsulatorH264;
using video::deencap::EncodedFrame;
using video::deencap::RtpPacket;

const Bytes IDR{0x65, 0x88, 0x80, 0x40};
const Bytes P_SLICE{0x41, 0x9a, 0x02, 0x03, 0x04};

// The marker is the top bit above the 7-bit payload type 35, so the second byte is 0xa3 with it
// and 0x23 without.
Bytes rtp(uint16_t seq, uint32_t ts, bool marker, const Bytes& payload) {
  Bytes p{0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 35)};
  streamgen::appendBE16(p, seq);
  streamgen::appendBE32(p, ts);
  streamgen::appendBE32(p, 7);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// The factory is declared before the de-encapsulator that holds its address, so it is built first
// and destroyed last.
struct Harness {
  CountingFactory factory;
  DeencapsulatorH264 d{&factory};
  std::vector<EncodedFrame*> frames;
  bool lastGap = false;

  void push(const Bytes& bytes) {
    const RtpPacket p(bytes.data(), bytes.size());
    d.onRtpPacket(p, &lastGap);
    EncodedFrame* f = nullptr;
    while (d.popFrame(&f)) frames.push_back(f);
  }
};

TEST(DeencapsulatorBase, SequenceGapsAcrossTheWrap) {
  // Steps count modulo 65536: 65535 to 0 is one step, 0 to 65535 is a gap. The frame behind a gap
  // is still handed out, marked broken.
  struct Case {
    uint16_t first, second;
    bool gap;
  } cases[] = {{65535, 0, false}, {5, 6, false}, {5, 7, true}, {0, 65535, true}};
  for (const Case& c : cases) {
    Harness h;
    h.push(rtp(c.first, 0, true, IDR));
    h.push(rtp(c.second, 3600, true, P_SLICE));
    EXPECT_EQ(h.lastGap, c.gap) << c.first << " -> " << c.second;
    ASSERT_EQ(h.frames.size(), 2u);
    EXPECT_EQ(h.frames[1]->broken != 0, c.gap);
  }
}

TEST(DeencapsulatorBase, OnlyTheMarkerEndsAFrame) {
  Harness h;
  const uint64_t before = sys::performanceCounter();
  h.push(rtp(1, 9000, false, IDR));
  h.push(rtp(2, 12600, false, P_SLICE));
  h.push(rtp(3, 16200, true, P_SLICE));
  ASSERT_EQ(h.frames.size(), 1u);
  // Three timestamps but one marker give one frame of (4 + 4) + 2 * (5 + 4) = 26 bytes, each unit
  // behind a 4-byte length.
  EXPECT_EQ(h.frames[0]->size, (IDR.size() + 4) + 2 * (P_SLICE.size() + 4));
  EXPECT_EQ(h.frames[0]->rtpTimestamp, 16200u);
  // The first frame anchors the clock at its own timestamp (the one that began it).
  EXPECT_GE(h.frames[0]->presentationTime, before);
  EXPECT_LE(h.frames[0]->presentationTime, sys::performanceCounter());
}

TEST(DeencapsulatorBase, MediaClockReanchorsAfterAJumpOfMoreThanOneSecond) {
  // A step of 90000 ticks, one second at 90 kHz, still belongs to the running clock; 90001 sets a
  // new anchor.
  struct Case {
    uint32_t first, second;
    bool reanchored;
  } cases[] = {
      {1000, 1000 + 90000, false},
      {1000, 1000 + 90001, true},
      {0xffffffffu - 255, 256, false},  // 512 ticks across the wrap
      {90001, 0, true},
  };
  for (const Case& c : cases) {
    Harness h;
    h.push(rtp(1, c.first, true, IDR));
    const uint64_t between = sys::performanceCounter();
    h.push(rtp(2, c.second, true, P_SLICE));
    ASSERT_EQ(h.frames.size(), 2u);
    const uint64_t t0 = h.frames[0]->presentationTime;
    const uint64_t t1 = h.frames[1]->presentationTime;
    if (c.reanchored) {
      EXPECT_GE(t1, between) << c.second;
    } else {
      // Unsigned 32-bit subtraction carries the step across the wrap: 256 - 0xffffff00 gives 512.
      const uint64_t ticks = static_cast<uint32_t>(c.second - c.first);
      EXPECT_EQ(t1 - t0, sys::ticks90kHzToCounter(ticks)) << c.second;
    }
  }
}

TEST(DeencapsulatorBase, WaitingForAKeyFrameDropsPredictedFrames) {
  Harness h;
  h.d.waitForKeyFrame();
  h.push(rtp(1, 0, true, P_SLICE));
  h.push(rtp(2, 3600, true, P_SLICE));
  EXPECT_TRUE(h.frames.empty());
  // The dropped pictures must leave no frame checked out of the factory.
  EXPECT_EQ(h.factory.active, 0);
  h.push(rtp(3, 7200, true, IDR));
  h.push(rtp(4, 10800, true, P_SLICE));
  ASSERT_EQ(h.frames.size(), 2u);
  EXPECT_EQ(h.frames[0]->type, 1u);
  EXPECT_EQ(h.frames[1]->type, 2u);
}

TEST(DeencapsulatorBase, FrameFilterSeesTypedFramesOnly) {
  Harness h;
  struct Seen {
    int calls = 0;
  } seen;
  h.d.setFrameFilter(
      [](void* context, EncodedFrame* frame) {
        ++static_cast<Seen*>(context)->calls;
        return frame->type != 2;  // drop predicted frames
      },
      &seen);
  h.push(rtp(1, 0, true, IDR));
  h.push(rtp(2, 3600, true, P_SLICE));
  h.push(rtp(3, 7200, true, {0x06, 0x05, 0x00}));  // no slice: type 0, not filtered
  EXPECT_EQ(seen.calls, 2);
  ASSERT_EQ(h.frames.size(), 2u);
  EXPECT_EQ(h.frames[0]->type, 1u);
  EXPECT_EQ(h.frames[1]->type, 0u);
}

TEST(DeencapsulatorBase, DiscontinuityIgnoresPayloadsUntilAFrameStart) {
  Harness h;
  h.push(rtp(1, 0, true, IDR));
  h.d.markDiscontinuity();
  h.push(rtp(2, 3600, false, {0x7c, 0x05, 1, 2}));  // a middle fragment: not a start
  // 0x45 is the end bit with type 5. The marker closes the ignored picture, which comes out as an
  // empty broken frame instead of vanishing.
  h.push(rtp(3, 3600, true, {0x7c, 0x45, 3}));
  h.push(rtp(4, 7200, true, P_SLICE));
  ASSERT_EQ(h.frames.size(), 3u);
  EXPECT_EQ(h.frames[1]->size, 0u);
  EXPECT_TRUE(h.frames[1]->broken);
  // Assembly resumes at the frame start; a unit whose first packet follows in order is whole.
  EXPECT_EQ(h.frames[2]->size, P_SLICE.size() + 4);
  EXPECT_FALSE(h.frames[2]->broken);
}

}  // namespace
