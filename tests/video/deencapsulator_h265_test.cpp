/*
 * Feeds H.265 RTP packets, cut by a stream generator or written by hand, into the deencapsulator
 * and compares the frames that come out byte for byte with the expected length-prefixed units.
 * Harness carries the flow: push hands over one packet, counts a refusal and then collects the
 * finished frames, which the tests read afterwards. The frame types checked are 1 for key, 2 for
 * predicted, 4 for bidirectional and 0 for frames that could not be typed.
 */
#include "video/deencap/deencapsulator_h265.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/utils/heap.h"
#include "test_streams.h"
#include "video/deencap/rtp_packet.h"

namespace {

using streamgen::Bytes;
using testing_streams::CountingFactory;
using testing_streams::VectorFrame;
using video::deencap::DeencapsulatorH265;
using video::deencap::EncodedFrame;
using video::deencap::RtpPacket;

// The factory is declared before d because d is built with its address; members are destroyed in
// reverse order, so the factory also outlives d.
struct Harness {
  CountingFactory factory;
  DeencapsulatorH265 d{&factory, utils::defaultHeap()};
  std::vector<EncodedFrame*> frames;
  int failures = 0;

  void push(const Bytes& bytes) {
    const RtpPacket p(bytes.data(), bytes.size());
    bool gap = false;
    // A refused packet is counted, yet the finished frames are still drained, since a packet can
    // close an earlier frame and the malformed cases inspect whatever came out.
    if (!d.onRtpPacket(p, &gap)) ++failures;
    EncodedFrame* f = nullptr;
    while (d.popFrame(&f)) frames.push_back(f);
  }
  void pushAll(const std::vector<streamgen::Packet>& packets) {
    for (const auto& p : packets) push(p.bytes);
  }
  Bytes contents(size_t i) const { return static_cast<VectorFrame*>(frames[i])->contents(); }
};

// Builds a 12-byte RTP header by hand: version 2 without padding, extension or contributing
// sources, then marker and payload type, sequence number, timestamp and source 9. With the marker
// set the second byte is 0x80 | 102 = 0xe6.
Bytes rtp(uint16_t seq, uint32_t ts, bool marker, const Bytes& payload) {
  Bytes p{0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 102)};
  streamgen::appendBE16(p, seq);
  streamgen::appendBE32(p, ts);
  streamgen::appendBE32(p, 9);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

streamgen::PacketOptions options(streamgen::Packing packing, size_t mtu, uint8_t padding = 0) {
  streamgen::PacketOptions o;
  o.codec = streamgen::Codec::H265;
  o.payloadType = 102;
  o.packing = packing;
  o.mtu = mtu;
  o.padding = padding;
  return o;
}

TEST(DeencapsulatorH265, RebuildsTheEncodersAccessUnits) {
  const auto& s = testing_streams::streams();
  struct Case {
    const char* name;
    const streamgen::EncodedStream* stream;
    streamgen::PacketOptions packing;
    uint32_t width, height;
  } cases[] = {
      {"single", &s.h265(), options(streamgen::Packing::Single, 1400), 64, 48},
      {"aggregated", &s.h265(), options(streamgen::Packing::Aggregate, 1400), 64, 48},
      {"fragmented", &s.h265(), options(streamgen::Packing::Single, 50), 64, 48},
      {"padded small aggregates", &s.h265(), options(streamgen::Packing::Aggregate, 90, 5), 64, 48},
      {"odd size", &s.h265Odd(), options(streamgen::Packing::Aggregate, 300), 90, 42},
      {"b frames", &s.h265BFrames(), options(streamgen::Packing::Single, 200), 64, 48},
  };
  for (const Case& c : cases) {
    Harness h;
    h.pushAll(streamgen::packetise(c.stream->accessUnits, c.packing));
    EXPECT_EQ(h.failures, 0) << c.name;
    ASSERT_EQ(h.frames.size(), c.stream->accessUnits.size()) << c.name;
    for (size_t i = 0; i < h.frames.size(); ++i) {
      EXPECT_EQ(h.contents(i), streamgen::lengthPrefixed(c.stream->accessUnits[i])) << c.name << " " << i;
      EXPECT_EQ(h.frames[i]->type == 1, c.stream->accessUnits[i].key) << c.name << " " << i;
      EXPECT_EQ(h.frames[i]->width, c.width) << c.name;
      EXPECT_EQ(h.frames[i]->height, c.height) << c.name;
      EXPECT_EQ(h.frames[i]->cropX, 0u) << c.name;
      EXPECT_FALSE(h.frames[i]->interlaced) << c.name;
      EXPECT_FALSE(h.frames[i]->broken) << c.name;
    }
    EXPECT_FALSE(h.d.vps().empty()) << c.name;
    EXPECT_FALSE(h.d.sps().empty()) << c.name;
    EXPECT_FALSE(h.d.pps().empty()) << c.name;
  }
  // The table compares type 1 with the key flag and nothing more, so a bidirectional frame typed
  // as predicted would pass there; this second run asks for at least one type 4.
  Harness b;
  b.pushAll(streamgen::packetise(s.h265BFrames().accessUnits, options(streamgen::Packing::Single, 1400)));
  int bidirectional = 0;
  for (auto* f : b.frames) bidirectional += f->type == 4;
  EXPECT_GT(bidirectional, 0);
}

TEST(DeencapsulatorH265, AggregateFillsTheParameterSetCopies) {
  const auto& key = testing_streams::streams().h265().accessUnits[0];
  Bytes vps, sps, pps;
  for (const auto& nal : key.nalUnits) {
    // The type is the six bits below the top bit of the first header byte: 0x42 >> 1 = 33, a
    // sequence parameter set.
    const int type = (nal[0] >> 1) & 0x3f;
    if (type == 32) vps = nal;
    if (type == 33) sps = nal;
    if (type == 34) pps = nal;
  }
  Bytes ap{48 << 1, 1};
  // Inside the aggregate a 16-bit size precedes a unit, while the frame is expected with 32-bit
  // lengths, so the payload cannot simply be copied through.
  for (const Bytes* nal : {&vps, &sps, &pps}) {
    streamgen::appendBE16(ap, static_cast<uint16_t>(nal->size()));
    ap.insert(ap.end(), nal->begin(), nal->end());
  }
  Harness h;
  h.push(rtp(1, 0, true, ap));
  ASSERT_EQ(h.frames.size(), 1u);
  EXPECT_EQ(h.frames[0]->type, 2u) << "an access unit without slices counts as predicted";
  EXPECT_EQ(Bytes(h.d.vps().begin(), h.d.vps().end()), vps);
  EXPECT_EQ(Bytes(h.d.sps().begin(), h.d.sps().end()), sps);
  EXPECT_EQ(Bytes(h.d.pps().begin(), h.d.pps().end()), pps);
  Bytes expected;
  for (const Bytes* nal : {&vps, &sps, &pps}) {
    streamgen::appendBE32(expected, static_cast<uint32_t>(nal->size()));
    expected.insert(expected.end(), nal->begin(), nal->end());
  }
  EXPECT_EQ(h.contents(0), expected);
}

TEST(DeencapsulatorH265, FragmentsAndSingleUnitsByHand) {
  // A TRAIL_R slice cut into three fragments, with filler data and a fragment-ending single unit.
  const Bytes filler{38 << 1, 1, 0xff, 0xff};
  Harness h;
  // The third byte is the fragment header: 0x80 marks the start, 0x40 the end, and the low six
  // bits give the unit type. So 0x81, 0x01 and 0x41 are start, middle and end of a type 1 unit,
  // whose header is rebuilt as 1 << 1 = 0x02, then 0x01. The length is 2 + 2 + 1 + 3 = 8, and the
  // filler contributes nothing but the marker that closes the frame.
  h.push(rtp(1, 0, false, {49 << 1, 1, 0x81, 10, 11}));
  h.push(rtp(2, 0, false, {49 << 1, 1, 0x01, 12}));
  h.push(rtp(3, 0, false, {49 << 1, 1, 0x41, 13, 14, 15}));
  h.push(rtp(4, 0, true, filler));
  ASSERT_EQ(h.frames.size(), 1u);
  EXPECT_EQ(h.contents(0), (Bytes{0, 0, 0, 8, 0x02, 0x01, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(h.frames[0]->type, 0u) << "its slice refers to no known parameter set";

  // A single unit while a fragmented unit is open: the old frame is closed and a new,
  // broken-marked frame starts with the unit.
  Harness r;
  r.push(rtp(1, 0, false, {49 << 1, 1, 0x81, 10, 11}));
  r.push(rtp(2, 0, true, {0x02, 0x01, 20, 21}));
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0]->type, 0u);
  EXPECT_TRUE(r.frames[1]->broken);
  EXPECT_EQ(r.contents(1), (Bytes{0, 0, 0, 4, 0x02, 0x01, 20, 21}));
}

TEST(DeencapsulatorH265, MalformedPayloadsWaitForTheNextFrameStart) {
  struct Case {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"payload header only", {0x02, 0x01}},
      {"fragment without data", {49 << 1, 1, 0x81}},
      {"fragment of a fragment", {49 << 1, 1, 0x80 | 49, 1}},
      {"start and end together", {49 << 1, 1, 0xc1, 1}},
      {"middle without start", {49 << 1, 1, 0x01, 1}},
      {"aggregate too short", {48 << 1, 1, 0, 3, 2, 1, 0}},
      {"aggregate size past the end", {48 << 1, 1, 0, 40, 2, 1, 5, 5, 5, 5, 5, 5}},
      {"aggregate size below a header", {48 << 1, 1, 0, 1, 2, 0, 5, 5, 5, 5, 5, 5}},
      {"aggregate holds an aggregate", {48 << 1, 1, 0, 4, 48 << 1, 1, 5, 5, 5, 5, 5, 5}},
      {"PACI", {50 << 1, 1, 0, 0, 0}},
      {"undefined type 60", {60 << 1, 1, 0, 0, 0}},
  };
  // A fresh harness keeps one case's state out of the next. A case may yield no frame at all, but
  // one that does come out must stay untyped.
  for (const Case& c : cases) {
    Harness h;
    h.push(rtp(1, 0, true, c.payload));
    EXPECT_EQ(h.failures, 1) << c.name;
    for (auto* f : h.frames) EXPECT_EQ(f->type, 0u) << c.name;
  }
}

TEST(DeencapsulatorH265, SlicesBeforeTheirParameterSetsAreNeverTyped) {
  // auto makes a copy here, so erasing units below leaves the shared stream as it is for the other
  // tests.
  auto units = testing_streams::streams().h265().accessUnits;
  // Drop the parameter sets of the first key frame.
  auto& first = units[0].nalUnits;
  first.erase(std::remove_if(first.begin(), first.end(), [](const Bytes& nal) {
                const int type = (nal[0] >> 1) & 0x3f;
                return type >= 32 && type <= 34;
              }),
              first.end());
  Harness h;
  h.pushAll(streamgen::packetise(units, options(streamgen::Packing::Single, 1400)));
  ASSERT_EQ(h.frames.size(), units.size());
  // The fixed indexes below hold only while the second key frame is access unit 3.
  ASSERT_TRUE(units[3].key);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(h.frames[i]->type, 0u) << i;
  // The next key frame repeats the parameter sets; from there on frames are typed again.
  EXPECT_EQ(h.frames[3]->type, 1u);
  EXPECT_EQ(h.frames[4]->type, 2u);
}

}  // namespace
