/*
 * Checks that RTP packets carrying H.264 are rebuilt into frames of length-prefixed units, and
 * what becomes of a frame when packets are lost, malformed or at a size limit. Most tests feed a
 * packet list through one helper, which pushes a packet, drains the finished frames at once and
 * returns their bytes, types and flags with counts of refused packets and gaps. Generated streams
 * cover whole pictures in several packings, and hand-written payloads cover single header bits and
 * lengths. The frames come from the test's factory, so raw pointers to them must be used while it
 * lives.
 */
#include "video/deencap/deencapsulator_h264.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_streams.h"
#include "video/deencap/rtp_packet.h"

namespace {

using streamgen::Bytes;
using testing_streams::CountingFactory;
using testing_streams::VectorFrame;
using video::deencap::DeencapsulatorH264;
using video::deencap::EncodedFrame;
using video::deencap::RtpPacket;

// Entry i of each vector describes the same popped frame, as drain appends to all of them
// together. The bytes are copies and outlive the frame; the raw pointers serve the metadata checks
// and the release. failures and gaps count packets, not frames.
struct Result {
  std::vector<Bytes> frames;
  std::vector<uint32_t> types;
  std::vector<bool> broken;
  std::vector<uint64_t> metadataLengths;
  std::vector<EncodedFrame*> raw;
  int failures = 0;
  int gaps = 0;
};

void drain(DeencapsulatorH264& d, Result& r) {
  EncodedFrame* f = nullptr;
  while (d.popFrame(&f)) {
    // The cast holds because the tests build the de-encapsulator on a CountingFactory, whose
    // frames are VectorFrame objects.
    r.frames.push_back(static_cast<VectorFrame*>(f)->contents());
    r.types.push_back(f->type);
    r.broken.push_back(f->broken != 0);
    r.metadataLengths.push_back(f->metadataLength);
    r.raw.push_back(f);
  }
}

Result run(DeencapsulatorH264& d, const std::vector<Bytes>& packets) {
  Result r;
  for (const Bytes& p : packets) {
    const Bytes exact(p);  // a block of exactly its size: ASan sees a read past the packet
    const RtpPacket view(exact.data(), exact.size());
    bool gap = false;
    // A refused packet is counted and feeding goes on, so a test can see what later packets do to
    // the frame.
    if (!d.onRtpPacket(view, &gap)) ++r.failures;
    if (gap) ++r.gaps;
    drain(d, r);
  }
  return r;
}

std::vector<Bytes> bytesOf(const std::vector<streamgen::Packet>& packets) {
  std::vector<Bytes> out;
  for (const auto& p : packets) out.push_back(p.bytes);
  return out;
}

Bytes rtp(uint16_t seq, uint32_t ts, bool marker, const Bytes& payload) {
  Bytes p{0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 35)};
  streamgen::appendBE16(p, seq);
  streamgen::appendBE32(p, ts);
  streamgen::appendBE32(p, 1);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// The name becomes the suffix of the generated test, so it must be unique and made of letters,
// digits or underscores.
struct PackingCase {
  const char* name;
  streamgen::Packing packing;
  size_t mtu;
  uint8_t padding;
};

class H264Packing : public ::testing::TestWithParam<PackingCase> {};

TEST_P(H264Packing, RebuildsTheEncodersAccessUnits) {
  const auto& c = GetParam();
  for (const auto* stream : {&testing_streams::streams().h264(), &testing_streams::streams().h264Odd(),
                             &testing_streams::streams().h264Interlaced(), &testing_streams::streams().h264BFrames()}) {
    streamgen::PacketOptions o;
    o.packing = c.packing;
    o.mtu = c.mtu;
    o.padding = c.padding;
    const auto packets = streamgen::packetise(stream->accessUnits, o);
    CountingFactory factory;
    Result r;
    {
      // The inner scope destroys the de-encapsulator before the factory's count is read, so the
      // zero expected there covers frames it still held as well as those released by hand.
      DeencapsulatorH264 d(&factory);
      r = run(d, bytesOf(packets));
      EXPECT_EQ(r.failures, 0);
      EXPECT_EQ(r.gaps, 0);
      ASSERT_EQ(r.frames.size(), stream->accessUnits.size());
      for (size_t i = 0; i < r.frames.size(); ++i) {
        EXPECT_EQ(r.frames[i], testing_streams::expectedH264(stream->accessUnits[i])) << "frame " << i;
        // Only bit 0 of the type is compared with the key flag; predicted and bidirectional
        // pictures are not told apart here.
        EXPECT_EQ((r.types[i] & 1) != 0, stream->accessUnits[i].key) << "frame " << i;
        EXPECT_FALSE(r.broken[i]);
      }
      EXPECT_GT(d.spsLength(), 0u);
      EXPECT_GT(d.ppsLength(), 0u);
      for (EncodedFrame* f : r.raw) factory.release(static_cast<VectorFrame*>(f));
    }
    EXPECT_EQ(factory.active, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Packings, H264Packing,
    ::testing::Values(PackingCase{"single", streamgen::Packing::Single, 1400, 0},
                      PackingCase{"aggregated", streamgen::Packing::Aggregate, 1400, 0},
                      PackingCase{"fragmented", streamgen::Packing::Single, 40, 0},
                      PackingCase{"aggregatedSmallMtu", streamgen::Packing::Aggregate, 60, 0},
                      PackingCase{"padded", streamgen::Packing::Aggregate, 50, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeencapsulatorH264, BFramesAreTypedBidirectional) {
  const auto& stream = testing_streams::streams().h264BFrames();
  CountingFactory factory;
  DeencapsulatorH264 d(&factory);
  Result r = run(d, bytesOf(streamgen::packetise(stream.accessUnits, {})));
  ASSERT_EQ(r.types.size(), stream.accessUnits.size());
  int b = 0;
  for (uint32_t t : r.types) b += t == 4;
  EXPECT_GT(b, 0);
  EXPECT_EQ(r.types[0], 1u);
}

TEST(DeencapsulatorH264, LostFragmentDropsThatFrameAndTheNextKeyFrameRecovers) {
  const auto& stream = testing_streams::streams().h264();
  streamgen::PacketOptions o;
  o.mtu = 40;
  auto packets = streamgen::packetise(stream.accessUnits, o);
  // A middle fragment of frame 1 is lost.
  size_t lost = 0;
  for (size_t i = 1; i + 1 < packets.size(); ++i) {
    // Both neighbours must belong to frame 1 too, so the packet taken out is neither its first nor
    // its last. Frame 1 still begins and ends, and the step into frame 2 stays in order.
    if (packets[i].accessUnit == 1 && packets[i - 1].accessUnit == 1 && packets[i + 1].accessUnit == 1) {
      lost = i;
      break;
    }
  }
  ASSERT_GT(lost, 0u);
  packets.erase(packets.begin() + static_cast<long>(lost));
  CountingFactory factory;
  DeencapsulatorH264 d(&factory);
  testing::internal::CaptureStdout();
  Result r = run(d, bytesOf(packets));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("Frame broken!"), std::string::npos);
  // One lost packet is reported once, by the packet right after it; the later ones follow in order
  // again.
  EXPECT_EQ(r.gaps, 1);
  // Frame 0 whole; frame 1 emptied; frame 2, whose first packet follows in order, and every
  // frame after it whole again.
  ASSERT_EQ(r.frames.size(), stream.accessUnits.size());
  EXPECT_EQ(r.frames[0], testing_streams::expectedH264(stream.accessUnits[0]));
  EXPECT_TRUE(r.broken[1]);
  EXPECT_TRUE(r.frames[1].empty());
  for (size_t i = 2; i < r.frames.size(); ++i) {
    EXPECT_EQ(r.frames[i], testing_streams::expectedH264(stream.accessUnits[i])) << i;
    EXPECT_FALSE(r.broken[i]);
  }
  EXPECT_TRUE(stream.accessUnits[3].key);
}

TEST(DeencapsulatorH264, SingleUnitPacketsAndHeaderRewrite) {
  // The rebuilt header keeps the type in its low five bits and lowers a reference value of 3 to 1:
  // 0x65 is 0x60 + 5 and becomes 0x20 + 5 = 0x25, while 0x01 has 0 there and stays. The finished
  // size is the 4-byte length plus the unit, 4 + 5 = 9.
  struct Case {
    const char* name;
    Bytes payload;
    bool ok;
    size_t size;       // of the finished frame
    uint8_t header;    // rebuilt header byte
    uint32_t type;
  } cases[] = {
      {"idr nri 3 becomes 1", {0x65, 0x88, 0x84, 0x21, 0xa0}, true, 9, 0x25, 1},
      {"slice nri 0 stays 0", {0x01, 0x9a, 0x02, 0x03, 0x04}, true, 9, 0x01, 2},
      {"filler accepted, not written", {0x0c, 0xff, 0xff}, true, 0, 0, 0},
      {"subset sps accepted, not written", {0x0f, 0x64, 0x00}, true, 0, 0, 0},
      {"data partition fails", {0x02, 0x80, 0x80}, false, 0, 0, 0},
      {"end of stream writes nothing", {0x0b, 0x00}, true, 0, 0, 0},
      {"reserved type 30 fails", {0x1e, 0x00, 0x00}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CountingFactory factory;
    DeencapsulatorH264 d(&factory);
    testing::internal::CaptureStdout();
    Result r = run(d, {rtp(1, 100, true, c.payload)});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.failures, c.ok ? 0 : 1) << c.name;
    // The packet carries the marker, so even a refused or unwritten unit yields one frame, empty
    // and of type 0.
    ASSERT_EQ(r.frames.size(), 1u) << c.name;
    EXPECT_EQ(r.frames[0].size(), c.size) << c.name;
    EXPECT_EQ(r.types[0], c.type) << c.name;
    if (c.size) {
      // Bytes 0 to 3 hold the length, so the header is byte 4; an empty frame has neither, hence
      // the guard.
      EXPECT_EQ(r.frames[0][4], c.header) << c.name;
    }
  }
}

TEST(DeencapsulatorH264, FragmentLengthPrefixCoversAllFragments) {
  CountingFactory factory;
  DeencapsulatorH264 d(&factory);
  const std::vector<Bytes> packets = {
      rtp(10, 0, false, {0x7c, 0x85, 1, 2, 3}),  // start, IDR, nri 3
      rtp(11, 0, false, {0x7c, 0x05, 4, 5}),
      rtp(12, 0, false, {0x7c, 0x05, 6}),
      rtp(13, 0, true, {0x7c, 0x45, 7, 8, 9, 10}),
  };
  Result r = run(d, packets);
  ASSERT_EQ(r.frames.size(), 1u);
  // The fragments bring 3 + 2 + 1 + 4 = 10 bytes and the rebuilt header adds one, so the prefix is
  // 11. The two leading bytes of each packet are not copied: 0x25 takes type 5 from the fragment
  // header 0x85 and its reference value from 0x7c, lowered from 3 to 1.
  EXPECT_EQ(r.frames[0], (Bytes{0, 0, 0, 11, 0x25, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(r.types[0], 1u);
}

TEST(DeencapsulatorH264, MalformedPacketsFailTheFrame) {
  // In the fragment header 0x80 is the start bit, 0x40 the end bit and the low five bits the type,
  // so 0x85 starts a type 5 unit and 0xc5 sets both bits. 0x18 opens an aggregate, where a 2-byte
  // size stands before each unit; a size of 9 with two bytes left runs past the end.
  struct Case {
    const char* name;
    std::vector<Bytes> packets;
  } cases[] = {
      {"fragment type changes", {rtp(1, 0, false, {0x7c, 0x85, 1}), rtp(2, 0, true, {0x7c, 0x41, 2})}},
      {"middle without start", {rtp(1, 0, true, {0x7c, 0x05, 1})}},
      {"start and end together", {rtp(1, 0, true, {0x7c, 0xc5, 1})}},
      {"marker inside a fragment", {rtp(1, 0, true, {0x7c, 0x85, 1})}},
      {"aggregate size past the end", {rtp(1, 0, true, {0x18, 0x00, 0x09, 0x65, 1})}},
      {"aggregate size zero", {rtp(1, 0, true, {0x18, 0x00, 0x00, 0x65, 1})}},
      {"aggregate holds a fragment", {rtp(1, 0, true, {0x18, 0x00, 0x02, 0x7c, 1})}},
      {"fragment without header", {rtp(1, 0, true, {0x7c})}},
  };
  for (const Case& c : cases) {
    CountingFactory factory;
    DeencapsulatorH264 d(&factory);
    testing::internal::CaptureStdout();
    Result r = run(d, c.packets);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.failures, 1) << c.name;
    // The number of frames is left open, but each one that comes out must be emptied and marked,
    // so that no half-written unit reaches a consumer.
    for (size_t i = 0; i < r.frames.size(); ++i) {
      EXPECT_TRUE(r.frames[i].empty()) << c.name;
      EXPECT_TRUE(r.broken[i]) << c.name;
    }
    EXPECT_EQ(d.brokenPacketCount(), 1u) << c.name;
  }
}

TEST(DeencapsulatorH264, SingleUnitAfterUnfinishedFragmentLeavesNoFrameToMark) {
  CountingFactory factory;
  DeencapsulatorH264 d(&factory);
  testing::internal::CaptureStdout();
  // The 1-byte payload is not a frame start, so the interrupted frame is finished and nothing
  // is left under assembly when the packet fails.
  Result r = run(d, {rtp(1, 0, false, {0x7c, 0x85, 1}), rtp(2, 0, false, {0x65}), rtp(3, 0, true, {0x65, 0x88})});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.failures, 1);
  ASSERT_GE(r.frames.size(), 1u);
  EXPECT_TRUE(r.broken[0]);
  EXPECT_TRUE(r.frames[0].empty());
}

// Whether the frame is a walk of length prefixes, each unit inside the frame, ending at its end.
bool wellFormed(const Bytes& frame) {
  // An empty frame counts as well formed, as there is nothing to walk. For {0, 0, 0, 2, 0x25,
  // 0x88} pos goes from 0 to 4 + 2 = 6, the end.
  size_t pos = 0;
  while (pos < frame.size()) {
    if (frame.size() - pos < 4) return false;
    // The top byte is widened first: shifted by 24 as an int, a value of 0x80 or more would not
    // fit.
    const size_t size = (size_t{frame[pos]} << 24) | (frame[pos + 1] << 16) | (frame[pos + 2] << 8) | frame[pos + 3];
    // Compared with what is left instead of added to pos, so a huge size cannot wrap round. The
    // check for 4 bytes above keeps the subtraction from going below zero.
    if (size > frame.size() - pos - 4) return false;
    pos += 4 + size;
  }
  return true;
}

// An aggregate that follows a fragmented unit whose end never came closes that frame as a single
// unit does: the unit's length prefix was written for its first fragment only, so the frame could
// never be walked.
TEST(DeencapsulatorH264, AggregateAfterUnfinishedFragmentClosesThatFrame) {
  CountingFactory factory;
  DeencapsulatorH264 d(&factory);
  Result r = run(d, {rtp(1, 0, false, {0x7c, 0x85, 1, 2, 3}), rtp(2, 0, false, {0x7c, 0x05, 4, 5}),
                     rtp(3, 0, true, {0x18, 0x00, 0x02, 0x65, 0x88, 0x00, 0x02, 0x65, 0x99})});
  // The aggregate itself is valid, so no packet is refused. It has the fragments' timestamp and
  // yet opens a second frame, which keeps both of its units.
  EXPECT_EQ(r.failures, 0);
  ASSERT_EQ(r.frames.size(), 2u);
  for (const Bytes& frame : r.frames) EXPECT_TRUE(wellFormed(frame));
  EXPECT_TRUE(r.broken[0]);
  EXPECT_TRUE(r.frames[0].empty());
  EXPECT_EQ(r.frames[1], (Bytes{0, 0, 0, 2, 0x25, 0x88, 0, 0, 0, 2, 0x25, 0x99}));
}

TEST(DeencapsulatorH264, MetadataSeiIsTakenOnlyWithTheDeviceUuid) {
  Bytes tagForm;
  streamgen::appendItem(tagForm, 132, {0xe8, 0, 0, 0, 0, 0, 0, 0, 4});
  auto units = testing_streams::streams().h264().accessUnits;
  streamgen::addMetadata(units, tagForm);
  CountingFactory factory;
  DeencapsulatorH264 d(&factory);
  Result r = run(d, bytesOf(streamgen::packetise(units, {})));
  ASSERT_EQ(r.frames.size(), units.size());
  // The SEI was added to the units of the whole stream, so each frame must carry its own metadata,
  // not just the first.
  for (size_t i = 0; i < r.frames.size(); ++i) {
    ASSERT_EQ(r.metadataLengths[i], tagForm.size());
    EXPECT_EQ(Bytes(r.raw[i]->metadata, r.raw[i]->metadata + tagForm.size()), tagForm);
  }

  // Index 2 of a generated SEI is its size byte, after the header and the payload type, so writing
  // 3 or 200 there makes the size disagree with the bytes. begin() + 1 drops the header, because
  // the loop below puts 0x06 back. A size byte of 0xff asks for another one, so the last case
  // never completes its size.
  struct Case {
    const char* name;
    Bytes sei;  // NAL payload after the header byte
  } cases[] = {
      {"other uuid", [] {
         Bytes s{5, 17};
         for (int i = 0; i < 16; ++i) s.push_back(static_cast<uint8_t>(i));
         s.push_back(1);
         return s;
       }()},
      {"size below the uuid", [] {
         Bytes s = streamgen::makeMetadataSei({});
         s[2] = 3;
         return Bytes(s.begin() + 1, s.end());
       }()},
      {"size past the bytes", [] {
         Bytes s = streamgen::makeMetadataSei({1, 2, 3});
         s[2] = 200;
         return Bytes(s.begin() + 1, s.end());
       }()},
      {"size past the buffer", [] {
         Bytes payload(1100, 0x11);
         Bytes s = streamgen::makeMetadataSei(payload);
         return Bytes(s.begin() + 1, s.end());
       }()},
      {"size bytes run to the end", Bytes{5, 0xff, 0xff}},
  };
  for (const Case& c : cases) {
    CountingFactory f2;
    DeencapsulatorH264 d2(&f2);
    Bytes payload{0x06};
    payload.insert(payload.end(), c.sei.begin(), c.sei.end());
    Result r2 = run(d2, {rtp(1, 0, false, payload), rtp(2, 0, true, {0x65, 0x88, 0x80})});
    ASSERT_EQ(r2.frames.size(), 1u) << c.name;
    // An SEI that is not taken costs only the metadata: the slice behind it still makes a frame of
    // type 1.
    EXPECT_EQ(r2.metadataLengths[0], 0u) << c.name;
    EXPECT_EQ(r2.types[0], 1u) << c.name;
  }
}

TEST(DeencapsulatorH264, BrokenFrameKeepsTheTypeItsSlicesSet) {
  CountingFactory factory;
  DeencapsulatorH264 d(&factory);
  testing::internal::CaptureStdout();
  // The IDR packet is accepted and sets type 1 before the data partition is refused. The bytes go
  // but the type stays, so a consumer can still tell that the broken picture was a key frame.
  Result r = run(d, {rtp(1, 0, false, {0x65, 0x88, 0x80}), rtp(2, 0, true, {0x02, 0xff})});
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.types[0], 1u);
  EXPECT_TRUE(r.broken[0]);
  EXPECT_TRUE(r.frames[0].empty());
}

TEST(DeencapsulatorH264, GapForgetsTheParameterSets) {
  const auto& stream = testing_streams::streams().h264();
  auto packets = bytesOf(streamgen::packetise(stream.accessUnits, {}));
  CountingFactory factory;
  DeencapsulatorH264 d(&factory);
  run(d, {packets[0], packets[1], packets[2]});
  ASSERT_GT(d.spsLength(), 0u);
  // packets[3] is left out, so this one arrives two steps after packets[2]. Both runs use the same
  // de-encapsulator, which keeps its sequence number and parameter sets between them.
  Bytes skipped = packets[4];
  run(d, {skipped});
  EXPECT_EQ(d.spsLength(), 0u);
  EXPECT_EQ(d.ppsLength(), 0u);
}

// The reader's size limits and look-ahead points: the value at each limit and one past it.
TEST(DeencapsulatorH264, LimitsAndOnePast) {
  const Bytes idr{0x65, 0x88, 0x80};
  const Bytes metadata(100, 0x11);
  // A metadata SEI grown with bytes after its message to a NAL payload of the given size.
  const auto seiOf = [&](size_t payloadBytes) {
    // 16 UUID bytes and 100 of metadata make a message of 116 bytes, so one size byte is enough.
    // The filler leaves the message as it is and only brings the NAL to 1 + payloadBytes.
    Bytes nal = streamgen::makeMetadataSei(metadata);
    nal.resize(1 + payloadBytes, 0x80);
    return nal;
  };
  const auto spsOf = [](size_t payloadBytes) {
    Bytes nal{0x67, 0x42, 0x00, 0x1e, 0xab};  // Baseline, level 3: SPS id 0 and onwards
    // The stored length counts the header byte: 127 payload bytes are kept as 128, while 128 are
    // too many and leave the length at 0 without the packet being refused.
    nal.resize(1 + payloadBytes, 0xaa);
    return nal;
  };
  Bytes shortOfUuid = streamgen::makeMetadataSei({});
  shortOfUuid.resize(3 + 15);  // header, type, size and 15 of the 16 UUID bytes
  const Bytes fullSei = streamgen::makeMetadataSei(metadata);  // one size byte
  const Bytes cutSei(fullSei.begin(), fullSei.begin() + 3 + 15);
  // The payload type, then size bytes of 0xff up to the end of the copy buffer.
  Bytes sizeRunToTheLimit{0x06, 0x05};
  // That is one header byte, one type byte and 1151 size bytes, each asking for a next one that
  // never ends the run.
  sizeRunToTheLimit.resize(1 + 1152, 0xff);
  Bytes stapPadded{0x18, 0x00, 0x03};
  stapPadded.insert(stapPadded.end(), idr.begin(), idr.end());
  // Copied before the padding goes on, so the two differ only in having 2 or 3 trailing zeros. Two
  // are too few for a size and a unit and are passed over; three read as a further unit of size 0,
  // which is refused.
  Bytes stapThreeLeft = stapPadded;
  stapPadded.insert(stapPadded.end(), {0x00, 0x00});
  stapThreeLeft.insert(stapThreeLeft.end(), {0x00, 0x00, 0x00});
  const Bytes idrUnit{0, 0, 0, 3, 0x25, 0x88, 0x80};
  struct Case {
    const char* name;
    std::vector<Bytes> payloads;  // the last one carries the marker
    Bytes earlierSei;             // when not empty, sent in a whole frame before the payloads
    bool discontinuity;           // waiting for a frame start before the first packet
    uint64_t metadataLength;
    uint32_t spsLength;
    int failures;
    bool broken;
  } cases[] = {
      {"SEI of 1152 bytes", {seiOf(1152), idr}, {}, false, metadata.size(), 0, 0, false},
      {"SEI of 1153 bytes", {seiOf(1153), idr}, {}, false, 0, 0, 0, false},
      {"SEI size bytes to the end of 1152", {sizeRunToTheLimit, idr}, {}, false, 0, 0, 0, false},
      {"SEI one byte short of its UUID", {shortOfUuid, idr}, {}, false, 0, 0, 0, false},
      // The copy of the earlier SEI must not complete the cut UUID.
      {"SEI cut in its UUID after a whole one", {cutSei, idr}, fullSei, false, 0, 0, 0, false},
      {"SPS of 127 payload bytes", {spsOf(127), idr}, {}, false, 0, 128, 0, false},
      {"SPS of 128 payload bytes", {spsOf(128), idr}, {}, false, 0, 0, 0, false},
      {"STAP-A with 2 padding bytes", {stapPadded}, {}, false, 0, 0, 0, false},
      {"STAP-A with 3 bytes left", {stapThreeLeft}, {}, false, 0, 0, 1, true},
      {"FU-A with S and E while waiting", {{0x7c, 0xc5, 0x88}, idr}, {}, true, 0, 0, 1, true},
      // A frame is current and broken: the S+E fragment is no frame start.
      {"FU-A with S and E in a broken frame", {stapThreeLeft, {0x7c, 0xc5, 0x88}, idr}, {}, false, 0, 0, 1, true},
      {"FU-A of type 24", {{0x7c, 0x98, 0x01}, {0x7c, 0x58, 0x02}, idr}, {}, false, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    CountingFactory factory;
    DeencapsulatorH264 d(&factory);
    if (c.discontinuity) d.markDiscontinuity();
    std::vector<Bytes> packets;
    uint16_t seq = 1;
    uint32_t ts = 0;
    if (!c.earlierSei.empty()) {
      // The earlier SEI gets a frame of its own, closed by a marker, so anything left over from it
      // would show in the metadata of the next frame.
      packets.push_back(rtp(seq++, ts, false, c.earlierSei));
      packets.push_back(rtp(seq++, ts, true, idr));
      ts += 3000;
    }
    for (size_t i = 0; i < c.payloads.size(); ++i)
      packets.push_back(rtp(seq++, ts, i + 1 == c.payloads.size(), c.payloads[i]));
    testing::internal::CaptureStdout();
    const Result r = run(d, packets);
    testing::internal::GetCapturedStdout();
    // The frame of the payloads, after the earlier one.
    const size_t f = c.earlierSei.empty() ? 0 : 1;
    ASSERT_EQ(r.frames.size(), f + 1) << c.name;
    if (f) {
      EXPECT_EQ(r.metadataLengths[0], metadata.size()) << c.name;
    }
    EXPECT_EQ(r.failures, c.failures) << c.name;
    EXPECT_EQ(r.broken[f], c.broken) << c.name;
    EXPECT_EQ(r.metadataLengths[f], c.metadataLength) << c.name;
    EXPECT_EQ(d.spsLength(), c.spsLength) << c.name;
    if (c.metadataLength) {
      EXPECT_EQ(Bytes(r.raw[f]->metadata, r.raw[f]->metadata + metadata.size()), metadata) << c.name;
    }
    // The IDR slice ends every frame that was not broken off, as the last unit.
    if (!c.broken || c.discontinuity) {
      // The frame that was waiting is broken by the refused fragment but still takes the slice
      // after it, so it is checked too. The size is tested first, as stepping back seven bytes
      // from the end of a shorter frame would leave the vector.
      ASSERT_GE(r.frames[f].size(), idrUnit.size()) << c.name;
      EXPECT_EQ(Bytes(r.frames[f].end() - static_cast<long>(idrUnit.size()), r.frames[f].end()), idrUnit) << c.name;
    }
  }
}

}  // namespace
