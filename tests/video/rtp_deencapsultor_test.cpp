/*
 * Feeds RTP packets, hand-built or cut from generated H.264 and H.265 streams, into a
 * de-encapsulator and checks the frames that come out. Most tests go through a fixture that pushes
 * one packet, reacts to a reported gap, then drains the finished frames before the next packet.
 * Frames are borrowed from a memory pool that can serve several de-encapsulators, so each frame
 * must be released through a de-encapsulator before that one is destroyed. The pool's counters are
 * how the tests see whether unfinished, unwanted or released frames found their way back.
 */
#include "video/deencap/rtp_deencapsultor.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/utils/heap.h"
#include "test_streams.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/encoded_frame_memory_pool.h"
#include "video/video_frame_info.h"

namespace {

using streamgen::Bytes;
using video::EncodedFrameDescription;
using video::EncodedFrameMemoryPool;
using video::RTPDeencapsultor;

constexpr uint32_t ALL = RTPDeencapsultor::ALL_FRAME_TYPES;

// Builds a packet with the 12-byte fixed header only: 0x80 is version 2 with no padding, extension
// or CSRC entries. The marker shares its byte with the payload type, so pt must stay below 128.
// Marker with type 35 gives 0xa3. The SSRC is the same for every packet, so a test's packets read
// as one source.
Bytes rtp(uint8_t pt, uint16_t seq, uint32_t ts, bool marker, const Bytes& payload) {
  Bytes p{0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | pt)};
  streamgen::appendBE16(p, seq);
  streamgen::appendBE32(p, ts);
  streamgen::appendBE32(p, 3);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

struct Fixture {
  // Declared before d because d is created with its address. Members are destroyed in reverse
  // order, so the pool also outlives the destructor body that destroys d.
  EncodedFrameMemoryPool pool{utils::defaultHeap()};
  RTPDeencapsultor* d;
  // Frames handed out and not yet released. They count as in use in the pool until releaseAll.
  std::vector<EncodedFrameDescription*> out;
  int gaps = 0;
  int refused = 0;
  // When set, a gap is answered with markDiscontinuity, which costs every frame up to the next key
  // frame. When clear, the damaged frame is still delivered, with Flag_Broken.
  bool discontinuityOnGap = false;

  explicit Fixture(uint32_t format = EncodedFrameDescription::Format_LengthPrefixed)
      : d(video::createRTPDeencapsultor(utils::defaultHeap(), 64, format, &pool)) {}
  // Frames go back through d, so they have to be released before d is destroyed.
  ~Fixture() {
    releaseAll();
    video::destroyRTPDeencapsultor(d);
  }
  // A refused packet is only counted, and the queue is drained all the same, so tests can check
  // refusals and output separately.
  void push(const Bytes& p, uint32_t mask = ALL) {
    bool gap = false;
    if (!d->pushRtpPacket(p.data(), p.size(), &gap)) ++refused;
    if (gap) {
      ++gaps;
      // Has to come before the drain below, or frames finished by this packet would leave before
      // the discontinuity is known.
      if (discontinuityOnGap) d->markDiscontinuity();
    }
    // Starts as true so that the check in the loop fails unless getNextFrame itself clears it for
    // a delivered frame.
    bool error = true;
    while (EncodedFrameDescription* f = d->getNextFrame(&error, mask)) {
      EXPECT_FALSE(error);
      out.push_back(f);
    }
  }
  void pushAll(const std::vector<streamgen::Packet>& packets, uint32_t mask = ALL) {
    for (const auto& p : packets) push(p.bytes, mask);
  }
  void releaseAll() {
    for (auto* f : out) d->releaseFrame(f);
    out.clear();
  }
  // Copies the bytes, so the result stays valid after the frame is released. The frame itself must
  // still be held when this is called.
  Bytes data(size_t i) const { return Bytes(out[i]->data, out[i]->data + out[i]->size); }
};

streamgen::PacketOptions options(streamgen::Codec codec, size_t mtu = 1400,
                                 streamgen::Packing packing = streamgen::Packing::Single) {
  streamgen::PacketOptions o;
  o.codec = codec;
  // These two payload types are the ones the de-encapsulator maps to H.264 and H.265, so codec and
  // type have to be set together.
  o.payloadType = codec == streamgen::Codec::H264 ? 35 : 102;
  o.mtu = mtu;
  o.packing = packing;
  return o;
}

TEST(RTPDeencapsultor, PayloadTypeSelectsTheCodec) {
  Fixture f;
  // 0x65 is an IDR slice (NAL type 5). Without the marker the access unit stays open, so a pool
  // frame is in use although nothing is handed out.
  f.push(rtp(35, 1, 0, false, {0x65, 0x88, 0x80}));
  EXPECT_EQ(f.pool.framesInUse(), 1u) << "an H.264 frame under assembly";
  // A VPS alone switches to H.265 (the H.264 frame goes back) and finishes a frame.
  f.push(rtp(102, 2, 0, true, {0x40, 0x01, 0x0c, 0x01}));
  EXPECT_EQ(f.refused, 0);
  ASSERT_EQ(f.out.size(), 1u);
  EXPECT_EQ(f.out[0]->codec, 2u);
  EXPECT_EQ(f.pool.framesInUse(), 1u) << "only the frame handed out";

  // Type 96 maps to no codec. The packet is refused, and the codec that was active is given up as
  // well.
  f.push(rtp(96, 3, 0, true, {0x65, 0x88}));
  EXPECT_EQ(f.refused, 1);
  EXPECT_EQ(f.d->getQueuedFrameCount(), 0u) << "no codec is active";
  // Eight bytes cannot hold the 12-byte fixed RTP header.
  const Bytes tooShort(8, 0x80);
  f.push(tooShort);
  EXPECT_EQ(f.refused, 2);
}

TEST(RTPDeencapsultor, MaskSelectsFrameTypesAndUntypedFramesNeverLeave) {
  const auto& stream = testing_streams::streams().h264();
  Fixture keys;
  // Mask 1 is the key frame bit. Predicted frames are still assembled but go back to the pool
  // instead of to the caller.
  keys.pushAll(streamgen::packetise(stream.accessUnits, options(streamgen::Codec::H264)), 1);
  ASSERT_EQ(keys.out.size(), 2u);
  // The low three bits hold the frame type. Comparing all three shows that no other type bit is
  // set beside the key bit.
  for (auto* f : keys.out) EXPECT_EQ(f->flags & 7, uint32_t{EncodedFrameDescription::Flag_Key});
  EXPECT_EQ(keys.pool.framesInUse(), 2u) << "the predicted frames went back";

  Fixture untyped;
  // Neither unit contains a slice, so the frame gets no type bit and even the mask for all types
  // does not match it. It must return to the pool, or each such unit would use up a frame.
  untyped.push(rtp(35, 1, 0, true, {0x06, 0x05, 0x01, 0x00, 0x80}));  // SEI alone
  untyped.push(rtp(35, 2, 3600, true, {0x09, 0x10}));               // delimiter alone
  EXPECT_TRUE(untyped.out.empty());
  EXPECT_EQ(untyped.pool.framesInUse(), 0u);
}

// Two slices with one timestamp form one access unit, closed by the marker on the second. The
// expected bytes also show the rewriting of H.264 NAL headers: nal_ref_idc becomes 1, so 0x65 (3,
// type 5) turns into 0x25 and 0x41 (2, type 1) into 0x21.
TEST(RTPDeencapsultor, StartCodeFormat) {
  Fixture f(EncodedFrameDescription::Format_StartCodes);
  Bytes idr(10, 0x11);
  idr[0] = 0x65;
  Bytes p(20, 0x22);
  p[0] = 0x41;
  f.push(rtp(35, 1, 0, false, idr));
  f.push(rtp(35, 2, 0, true, p));
  ASSERT_EQ(f.out.size(), 1u);
  Bytes expected{0, 0, 0, 1, 0x25};
  expected.insert(expected.end(), idr.begin() + 1, idr.end());
  expected.insert(expected.end(), {0, 0, 0, 1, 0x21});
  expected.insert(expected.end(), p.begin() + 1, p.end());
  // An access unit delimiter (NAL type 9) is added at the end, after the slices. The top three
  // bits of 0x30 give primary_pic_type 1.
  expected.insert(expected.end(), {0, 0, 0, 1, 0x09, 0x30});
  EXPECT_EQ(f.data(0), expected);
  EXPECT_EQ(f.out[0]->format, 0u);
  // No parameter sets were sent, so there is no SPS to describe.
  EXPECT_EQ(f.out[0]->spsLength, 0u);
}

TEST(RTPDeencapsultor, DescriptionsOfWholeStreams) {
  const auto& s = testing_streams::streams();
  struct Case {
    const char* name;
    const streamgen::EncodedStream* stream;
    streamgen::Codec codec;
    // The coded size is the picture size before cropping. For the odd streams 90x42 is rounded up
    // to multiples of 16, which gives 96x48.
    uint32_t width, height, codedWidth, codedHeight;
    bool interlaced;
  } cases[] = {
      {"h264", &s.h264(), streamgen::Codec::H264, 64, 48, 64, 48, false},
      {"h264 odd", &s.h264Odd(), streamgen::Codec::H264, 90, 42, 96, 48, false},
      {"h264 interlaced", &s.h264Interlaced(), streamgen::Codec::H264, 64, 64, 64, 64, true},
      {"h265", &s.h265(), streamgen::Codec::H265, 64, 48, 64, 48, false},
      {"h265 odd", &s.h265Odd(), streamgen::Codec::H265, 90, 42, 96, 48, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    // A 100-byte MTU spreads the streams over many more packets than the default 1400, so the
    // descriptions must not depend on a unit arriving whole.
    f.pushAll(streamgen::packetise(c.stream->accessUnits, options(c.codec, 100)));
    ASSERT_EQ(f.out.size(), c.stream->accessUnits.size()) << c.name;
    const bool h264 = c.codec == streamgen::Codec::H264;
    for (size_t i = 0; i < f.out.size(); ++i) {
      const EncodedFrameDescription& d = *f.out[i];
      EXPECT_EQ(d.codec, h264 ? 1u : 2u) << c.name;
      EXPECT_EQ(d.width, c.width) << c.name;
      EXPECT_EQ(d.height, c.height) << c.name;
      EXPECT_EQ(d.codedWidth, c.codedWidth) << c.name;
      EXPECT_EQ(d.codedHeight, c.codedHeight) << c.name;
      EXPECT_EQ((d.flags & EncodedFrameDescription::Flag_Interlaced) != 0, c.interlaced) << c.name;
      EXPECT_EQ((d.flags & EncodedFrameDescription::Flag_Key) != 0, c.stream->accessUnits[i].key) << c.name;
      // The generator starts at 1000 and adds 3600 ticks per picture, which is 25 fps at 90 kHz. A
      // pts of 2 gives 8200.
      EXPECT_EQ(d.rtpTimestamp, 1000u + 3600u * static_cast<uint32_t>(c.stream->accessUnits[i].pts)) << c.name;
      EXPECT_EQ(d.sequenceNumber, i) << c.name;
      EXPECT_EQ(d.frame != nullptr, true);
      EXPECT_GT(d.extraDataLength, 0u) << c.name;
      // Both avcC and hvcC records begin with a version byte of 1.
      EXPECT_EQ(d.extraData[0], 1) << c.name;
      EXPECT_GT(d.spsLength, 0u) << c.name;
      EXPECT_GT(d.ppsLength, 0u) << c.name;
      // Only H.265 has video parameter sets.
      EXPECT_EQ(d.vpsLength > 0, !h264) << c.name;
      // H.265 units come out as sent, with a length in front of each. H.264 needs its own
      // expectation because its NAL headers are rewritten and a delimiter is added.
      EXPECT_EQ(f.data(i), h264 ? testing_streams::expectedH264(c.stream->accessUnits[i])
                                : streamgen::lengthPrefixed(c.stream->accessUnits[i]))
          << c.name;
    }
  }
}

// The first access unit carries the time and two sub-views, the later ones only a crop. Whatever a
// frame does not repeat must be taken over from the frames before it, until a gap ends that
// history.
TEST(RTPDeencapsultor, MetadataFromTheStreamIsTrackedAcrossFrames) {
  Bytes time;
  streamgen::appendBE32(time, 0xe9000000u);
  streamgen::appendBE32(time, 0);
  // The zone offset counts quarters of an hour: 4 is 4 * 900 = 3600 seconds.
  time.push_back(4);
  Bytes first;
  streamgen::appendItem(first, 132, time);
  Bytes rect;
  // Four 16-bit big-endian coordinates in which 0x8000 stands for 1.0, so 0x4000 is read back as
  // 0.5.
  streamgen::appendItem(rect, 133, {0, 0, 0, 0, 0x40, 0, 0x40, 0});
  for (uint16_t id = 0; id < 2; ++id) {
    // A sub-view item starts with a 16-bit id, followed by nested items of its own, here the
    // rectangle.
    Bytes sub{0, static_cast<uint8_t>(id)};
    sub.insert(sub.end(), rect.begin(), rect.end());
    streamgen::appendItem(first, 137, sub);
  }
  streamgen::appendItem(first, 255, {});
  Bytes later;
  streamgen::appendItem(later, 136, {0, 1, 0, 2, 0, 3, 0, 4});

  auto units = testing_streams::streams().h264().accessUnits;
  // Split so that the two halves can be given different metadata, then joined again below to be
  // packetised as one stream with continuous sequence numbers.
  std::vector<streamgen::AccessUnit> head(units.begin(), units.begin() + 1);
  std::vector<streamgen::AccessUnit> tail(units.begin() + 1, units.end());
  streamgen::addMetadata(head, first);
  streamgen::addMetadata(tail, later);
  head.insert(head.end(), tail.begin(), tail.end());
  auto packets = streamgen::packetise(head, options(streamgen::Codec::H264, 60));

  Fixture f;
  f.pushAll(packets);
  ASSERT_EQ(f.out.size(), units.size());
  const auto& m0 = f.out[0]->frameInfo;
  EXPECT_EQ(m0.metadata.ntpSeconds, 0xe9000000u);
  EXPECT_EQ(m0.metadata.zoneOffset, 3600);
  EXPECT_EQ(m0.numSubViews, 2);
  EXPECT_FLOAT_EQ(m0.subViews[1].metadata.rectX1, 0.5f);
  const auto& m1 = f.out[1]->frameInfo;
  EXPECT_EQ(m1.metadata.flags & 0xff, uint32_t{video::FMD_Time | video::FMD_Crop}) << "time carried over";
  EXPECT_EQ(m1.numSubViews, 2);
  // This frame brought a crop but no new time or sub-views, and the record is not marked as new.
  EXPECT_EQ(m1.isNew, 0);

  // A gap breaks the next frame: the tracked record starts again from that frame.
  Fixture g;
  bool dropped = false;
  for (size_t i = 0; i < packets.size(); ++i) {
    // Drops only the first packet of access unit 2. Since discontinuityOnGap is left off, the
    // damaged frame is still delivered and can be examined.
    if (!dropped && packets[i].accessUnit == 2) {
      dropped = true;
      continue;
    }
    g.push(packets[i].bytes);
  }
  EXPECT_EQ(g.gaps, 1);
  // The lost packet held frame 2's SEI: the broken frame carries nothing, and the frame after
  // it has its own crop but no time from before the gap.
  size_t broken = 0;
  while (broken < g.out.size() && !(g.out[broken]->flags & EncodedFrameDescription::Flag_Broken)) ++broken;
  ASSERT_EQ(broken, 2u);
  ASSERT_GT(g.out.size(), broken + 1);
  EXPECT_EQ(g.out[broken]->frameInfo.metadata.flags & 0xff, 0u);
  EXPECT_EQ(g.out[broken]->frameInfo.numSubViews, 0);
  EXPECT_EQ(g.out[broken + 1]->frameInfo.metadata.flags & 0xff, uint32_t{video::FMD_Crop});
  EXPECT_EQ(g.out[broken + 1]->frameInfo.numSubViews, 0);
}

TEST(RTPDeencapsultor, LossInAFragmentCostsThatFrameUntilTheNextKeyFrame) {
  const auto& s = testing_streams::streams();
  for (auto codec : {streamgen::Codec::H264, streamgen::Codec::H265}) {
    const auto& stream = codec == streamgen::Codec::H264 ? s.h264() : s.h265();
    auto packets = streamgen::packetise(stream.accessUnits, options(codec, 40));
    for (size_t i = 1; i + 1 < packets.size(); ++i) {
      // Both neighbours belong to access unit 1, so the lost packet lies inside it: the unit's
      // beginning and end still arrive, and only the sequence number shows the loss. The loop
      // bounds keep i - 1 and i + 1 valid.
      if (packets[i - 1].accessUnit == 1 && packets[i + 1].accessUnit == 1) {
        packets.erase(packets.begin() + static_cast<long>(i));
        break;
      }
    }
    // The expected count and indexes below rest on unit 3 being the next key frame after the loss.
    ASSERT_TRUE(stream.accessUnits[3].key);
    Fixture f;
    f.discontinuityOnGap = true;
    // The captured text is thrown away, which keeps anything printed about the loss out of the
    // test output.
    testing::internal::CaptureStdout();
    f.pushAll(packets);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.gaps, 1);
    // Frame 0, then nothing until key frame 3, then every frame whole.
    ASSERT_EQ(f.out.size(), stream.accessUnits.size() - 2);
    EXPECT_EQ(f.out[0]->sequenceNumber, 0u);
    for (size_t i = 1; i < f.out.size(); ++i) {
      // Units 1 and 2 are missing from the output, so output 1 is unit 3, output 2 is unit 4 and
      // so on.
      const size_t unit = i + 2;
      EXPECT_FALSE(f.out[i]->flags & EncodedFrameDescription::Flag_Broken);
      EXPECT_EQ(f.data(i), codec == streamgen::Codec::H264 ? testing_streams::expectedH264(stream.accessUnits[unit])
                                                            : streamgen::lengthPrefixed(stream.accessUnits[unit]));
    }
    EXPECT_TRUE(f.out[1]->flags & EncodedFrameDescription::Flag_Key);
  }
}

TEST(RTPDeencapsultor, FrameCallbackSeesPreparedFramesAndCanDropThem) {
  struct Seen {
    std::vector<uint32_t> flags;
    std::vector<uint64_t> sizes;
    // Declared before the fixture, so the record the callback writes to outlives the
    // de-encapsulator that holds its address.
    std::vector<uint32_t> codecs;
  } seen;
  Fixture f;
  f.d->setFrameCallback(
      [](void* context, EncodedFrameDescription* d) {
        auto* s = static_cast<Seen*>(context);
        s->flags.push_back(d->flags);
        s->sizes.push_back(d->size);
        s->codecs.push_back(d->codec);
        // The return value decides the frame's fate: true keeps it, false drops it before
        // getNextFrame can return it.
        return (d->flags & EncodedFrameDescription::Flag_Key) != 0;
      },
      &seen);
  const auto& stream = testing_streams::streams().h265();
  f.pushAll(streamgen::packetise(stream.accessUnits, options(streamgen::Codec::H265)));
  // The callback sees every frame, including those it drops, and the sizes show that each is
  // already complete by then.
  ASSERT_EQ(seen.flags.size(), stream.accessUnits.size());
  for (size_t i = 0; i < seen.flags.size(); ++i) {
    EXPECT_EQ((seen.flags[i] & 1) != 0, stream.accessUnits[i].key);
    EXPECT_EQ(seen.sizes[i], streamgen::lengthPrefixed(stream.accessUnits[i]).size());
    EXPECT_EQ(seen.codecs[i], 2u);
  }
  EXPECT_EQ(f.out.size(), 2u);
}

// One de-encapsulator keeps all its frames while the other, on the same pool, returns each at
// once. The pool must therefore grow for the first and reuse frames for the second.
TEST(RTPDeencapsultor, PoolRecyclesFramesAndEmptiesOnDestruction) {
  EncodedFrameMemoryPool pool(utils::defaultHeap());
  {
    RTPDeencapsultor* a = video::createRTPDeencapsultor(utils::defaultHeap(), 64, 1, &pool);
    RTPDeencapsultor* b = video::createRTPDeencapsultor(utils::defaultHeap(), 64, 1, &pool);
    const auto& s = testing_streams::streams();
    std::vector<EncodedFrameDescription*> held;
    for (const auto& p : streamgen::packetise(s.h264().accessUnits, options(streamgen::Codec::H264))) {
      bool gap, error;
      a->pushRtpPacket(p.bytes.data(), p.bytes.size(), &gap);
      while (auto* d = a->getNextFrame(&error, ALL)) held.push_back(d);
    }
    for (const auto& p : streamgen::packetise(s.h265().accessUnits, options(streamgen::Codec::H265))) {
      bool gap, error;
      b->pushRtpPacket(p.bytes.data(), p.bytes.size(), &gap);
      while (auto* d = b->getNextFrame(&error, ALL)) {
        b->releaseFrame(d);
      }
    }
    EXPECT_EQ(held.size(), s.h264().accessUnits.size());
    EXPECT_EQ(pool.framesInUse(), held.size());
    // With no frame under assembly the description still names the codec, but its size is 0.
    EncodedFrameDescription stream;
    a->getStreamDescription(&stream);
    EXPECT_EQ(stream.codec, 1u);
    EXPECT_EQ(stream.size, 0u);
    for (auto* d : held) a->releaseFrame(d);
    video::destroyRTPDeencapsultor(a);
    video::destroyRTPDeencapsultor(b);
  }
  EXPECT_EQ(pool.framesInUse(), 0u);
  // Every frame ever made is free again, so none was lost when the de-encapsulators were
  // destroyed.
  EXPECT_EQ(pool.framesFree(), pool.framesCreated());
  // The frames held by the first stream set the size of the pool. The second needs at most two
  // more, one being assembled and one finished.
  EXPECT_LE(pool.framesCreated(), testing_streams::streams().h264().accessUnits.size() + 2);
}

TEST(RTPDeencapsultor, FirstFrameIsMadeAtSetUpAndServesTheStream) {
  EncodedFrameMemoryPool pool(utils::defaultHeap());
  RTPDeencapsultor* a = video::createRTPDeencapsultor(utils::defaultHeap(), 64, 1, &pool);
  EXPECT_EQ(pool.framesCreated(), 1u) << "made before any packet";
  EXPECT_EQ(pool.framesFree(), 1u);
  EXPECT_EQ(pool.framesInUse(), 0u);
  // A second stream on the pool finds a free frame and makes none.
  RTPDeencapsultor* b = video::createRTPDeencapsultor(utils::defaultHeap(), 64, 1, &pool);
  EXPECT_EQ(pool.framesCreated(), 1u);
  const auto& s = testing_streams::streams();
  size_t frames = 0;
  for (const auto& p : streamgen::packetise(s.h264().accessUnits, options(streamgen::Codec::H264))) {
    bool gap, error;
    a->pushRtpPacket(p.bytes.data(), p.bytes.size(), &gap);
    while (auto* d = a->getNextFrame(&error, ALL)) {
      ++frames;
      a->releaseFrame(d);
    }
  }
  EXPECT_EQ(frames, s.h264().accessUnits.size());
  // One frame under assembly and one finished at a time: the one made at set-up and one more.
  EXPECT_LE(pool.framesCreated(), 2u);
  video::destroyRTPDeencapsultor(a);
  video::destroyRTPDeencapsultor(b);
  const uint32_t made = pool.framesCreated();
  // reserve counts free frames, not additional ones: with all the made frames free, asking for
  // made + 2 creates just two.
  EXPECT_TRUE(pool.reserve(made + 2));
  EXPECT_EQ(pool.framesCreated(), made + 2);
  EXPECT_EQ(pool.framesFree(), made + 2);
  EXPECT_TRUE(pool.reserve(1)) << "enough are free already";
  EXPECT_EQ(pool.framesCreated(), made + 2);
  EXPECT_EQ(pool.framesInUse(), 0u);
}

TEST(RTPDeencapsultor, StreamDescriptionShowsTheFrameUnderAssembly) {
  Fixture f;
  f.push(rtp(35, 1, 0, false, {0x65, 0x88, 0x80}));
  EncodedFrameDescription d;
  f.d->getStreamDescription(&d);
  // The 4-byte length prefix plus the 3 bytes of the slice.
  EXPECT_EQ(d.size, 7u);
  ASSERT_NE(d.data, nullptr);
  EXPECT_EQ(d.data[4], 0x25);
  // A handed-out frame has this pointer set. Here it is null, as the description is only a view of
  // a frame still being filled and nothing to release.
  EXPECT_EQ(d.frame, nullptr);
}

// The access units and records the de-encapsulator hands out, muxed into MP4 by libavformat,
// decode to the same pictures as the encoder's own stream.
TEST(RTPDeencapsultor, Mp4OfTheFramesPlaysBackTheSamePictures) {
  const auto& s = testing_streams::streams();
  struct Case {
    const char* name;
    const streamgen::EncodedStream* stream;
    streamgen::Codec codec;
    int width, height;
  } cases[] = {
      {"h264", &s.h264(), streamgen::Codec::H264, 64, 48},
      {"h264 b frames", &s.h264BFrames(), streamgen::Codec::H264, 64, 48},
      {"h264 interlaced", &s.h264Interlaced(), streamgen::Codec::H264, 64, 64},
      {"h265 odd", &s.h265Odd(), streamgen::Codec::H265, 90, 42},
      {"h265 b frames", &s.h265BFrames(), streamgen::Codec::H265, 64, 48},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.pushAll(streamgen::packetise(c.stream->accessUnits, options(c.codec, 200, streamgen::Packing::Aggregate)));
    ASSERT_EQ(f.out.size(), c.stream->accessUnits.size()) << c.name;
    std::vector<testing_streams::Mp4Sample> samples;
    for (size_t i = 0; i < f.out.size(); ++i) {
      testing_streams::Mp4Sample sample;
      sample.data = f.data(i);
      // Undoes the generator's timestamps: 8200 gives (8200 - 1000) / 3600 = 2. With B frames
      // these values do not rise steadily in the order the frames come out.
      sample.pts = (f.out[i]->rtpTimestamp - 1000) / 3600;
      sample.key = f.out[i]->flags & EncodedFrameDescription::Flag_Key;
      samples.push_back(std::move(sample));
    }
    // The MP4 file takes a single decoder configuration record, so the one from the first frame
    // has to serve every sample.
    const Bytes extra(f.out[0]->extraData, f.out[0]->extraData + f.out[0]->extraDataLength);
    const Bytes file = testing_streams::writeMp4(c.codec, c.width, c.height, extra, samples);
    ASSERT_FALSE(file.empty()) << c.name;
    const auto played = testing_streams::decodeMp4(file);
    const auto reference = testing_streams::decodeElementary(c.codec, *c.stream);
    // Makes sure the reference decoded to one picture per access unit, so that two empty results
    // cannot pass as equal.
    ASSERT_EQ(reference.size(), c.stream->accessUnits.size()) << c.name;
    EXPECT_TRUE(played == reference) << c.name << ": " << played.size() << " pictures";
  }
}

}  // namespace

namespace {

// Sends 12200 * 1400 = 17,080,000 bytes of slices as one access unit, past the limit of 16 MiB
// (16,777,216). The slice that no longer fits is refused once, the packets after it are accepted
// without being stored, and the marker still closes the unit as a broken frame below the limit.
TEST(RTPDeencapsultor, AccessUnitWithoutAnEndIsCapped) {
  Fixture f;
  Bytes slice(1400, 0x5a);
  slice[0] = 0x41;
  // After the NAL header the bits are 1 00110 10: first_mb_in_slice is 0 and slice_type is 5,
  // which is P.
  slice[1] = 0x9a;  // a P slice
  uint16_t seq = 0;
  // More than 16 MiB of slices without a marker bit.
  for (int i = 0; i < 12200; ++i) f.push(rtp(35, seq++, 0, false, slice));
  f.push(rtp(35, seq++, 0, true, slice));
  EXPECT_EQ(f.refused, 1);
  EXPECT_LE(f.pool.framesCreated(), 2u);
  ASSERT_EQ(f.out.size(), 1u);
  EXPECT_TRUE(f.out[0]->flags & EncodedFrameDescription::Flag_Broken);
  EXPECT_LT(f.out[0]->size, 16u << 20);
}

}  // namespace

namespace {

TEST(RTPDeencapsultor, ParameterSetsTooLongForTheRecordAreLeftOut) {
  // A copy, so the padding added below does not reach the streams shared with other tests.
  auto units = testing_streams::streams().h265().accessUnits;
  for (auto& nal : units[0].nalUnits) {
    // NAL type 33 is the H.265 SPS, its type being the six bits above the lowest one in the first
    // byte. The 150 extra bytes alone exceed the 128-byte limit.
    if (((nal[0] >> 1) & 0x3f) == 33) nal.insert(nal.end(), 150, 0xaa);  // past what is read
  }
  Fixture f;
  f.pushAll(streamgen::packetise(units, options(streamgen::Codec::H265, 100)));
  ASSERT_EQ(f.out.size(), units.size());
  const EncodedFrameDescription& key = *f.out[0];
  EXPECT_TRUE(key.flags & EncodedFrameDescription::Flag_Key);
  // The SPS is still parsed for the picture size even though it is too long to be stored.
  EXPECT_EQ(key.width, 64u);
  EXPECT_EQ(key.extraDataLength, 0u) << "no hvcC record holds a parameter set of over 128 bytes";
  EXPECT_EQ(key.spsLength, 0u);
  EXPECT_GT(key.ppsLength, 0u);
  EXPECT_GT(key.vpsLength, 0u);
}

}  // namespace
