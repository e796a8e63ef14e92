/*
 * Encodes short streams, cuts them into RTP packets, drops some packets where a test calls for it,
 * and feeds the rest to the de-encapsulator through Receiver. The frames that come out are turned
 * into Annex B and decoded, and their pictures must equal those decoded from the encoder's own
 * units, byte for byte. Tests on loss also check which source units came out and that none is
 * flagged broken. Decoding captures libavcodec's messages through one global pointer, so two
 * decodes must not run at the same time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "foundation/utils/heap.h"
#include "test_streams.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/encoded_frame_memory_pool.h"
#include "video/deencap/rtp_deencapsultor.h"

// Streams from libx264/libx265 through the RTP de-encapsulator, checked against what libavcodec
// makes of the same streams: damaged and joined streams, filler data, long parameter sets.
namespace {

using streamgen::Bytes;
using streamgen::Codec;
using video::EncodedFrameDescription;
using video::RTPDeencapsultor;

using Pictures = std::vector<Bytes>;

// Every message libavcodec logs at INFO or above while decoding.
std::vector<std::string>* g_log = nullptr;

void captureLog(void*, int level, const char* format, va_list args) {
  // Higher levels are more detailed, so this drops verbose and debug output. The check is needed
  // here because libavutil applies its log level in the default callback, not before calling a
  // custom one.
  if (!g_log || level > AV_LOG_INFO) return;
  char text[256];
  std::vsnprintf(text, sizeof(text), format, args);
  g_log->push_back(text);
}

// A picture is the visible rows of its three planes, one after the other, so comparing two lists
// compares pixels and never row padding. The coded size stays 0 when the decoder cannot be opened.
struct Decoded {
  Pictures pictures;
  std::vector<std::string> log;
  int codedWidth = 0, codedHeight = 0;
};

// Decodes whole access units (Annex B, or length-prefixed turned into Annex B) on one thread.
Decoded decode(Codec codec, const std::vector<Bytes>& units) {
  Decoded out;
  const AVCodec* c = avcodec_find_decoder(codec == Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->thread_count = 1;
  g_log = &out.log;
  av_log_set_level(AV_LOG_INFO);
  av_log_set_callback(captureLog);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      Bytes planes;
      for (int p = 0; p < 3; ++p) {
        // Chroma planes are taken as half the width and height, so the pictures must be 4:2:0 with
        // 8 bits. A 64 by 48 picture gives 3072 + 768 + 768 = 4608 bytes.
        const int w = p ? frame->width / 2 : frame->width, h = p ? frame->height / 2 : frame->height;
        for (int y = 0; y < h; ++y) planes.insert(planes.end(), frame->data[p] + y * frame->linesize[p], frame->data[p] + y * frame->linesize[p] + w);
      }
      out.pictures.push_back(std::move(planes));
      av_frame_unref(frame);
    }
  };
  if (avcodec_open2(ctx, c, nullptr) == 0) {
    for (const Bytes& u : units) {
      if (u.empty()) continue;
      // The decoder may read past the end of its input. av_new_packet adds the zeroed padding it
      // requires, which the unit's own buffer does not have.
      av_new_packet(packet, static_cast<int>(u.size()));
      std::memcpy(packet->data, u.data(), u.size());
      if (avcodec_send_packet(ctx, packet) == 0) drain();
      av_packet_unref(packet);
    }
    // A null packet marks the end of the stream and makes the decoder hand out pictures it still
    // holds back for reordering. Without it the last ones could be missing.
    avcodec_send_packet(ctx, nullptr);
    drain();
    out.codedWidth = ctx->coded_width;
    out.codedHeight = ctx->coded_height;
  }
  av_log_set_callback(av_log_default_callback);
  av_log_set_level(AV_LOG_ERROR);
  // The pointer leads into this call's result, so it must be cleared before returning; a later
  // message would otherwise write to a dead object.
  g_log = nullptr;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return out;
}

// The stream's own access units from the given one on, as the encoder wrote them.
std::vector<Bytes> sourceUnits(const streamgen::EncodedStream& s, size_t from = 0) {
  std::vector<Bytes> units;
  for (size_t i = from; i < s.accessUnits.size(); ++i) units.push_back(streamgen::joinAnnexB(s.accessUnits[i]));
  return units;
}

// Both prefixes take four bytes, so they can be swapped in place. A prefix of 00 00 00 05 becomes
// 00 00 00 01, and the next one is read 9 bytes further on. A length that reaches past the end
// just ends the loop.
Bytes lengthPrefixedToAnnexB(const uint8_t* data, uint64_t size) {
  Bytes b(data, data + size);
  for (uint64_t pos = 0; pos + 4 <= size;) {
    const uint64_t n = (uint64_t{b[pos]} << 24) | (uint64_t{b[pos + 1]} << 16) | (uint64_t{b[pos + 2]} << 8) | b[pos + 3];
    b[pos] = b[pos + 1] = b[pos + 2] = 0;
    b[pos + 3] = 1;
    pos += 4 + n;
  }
  return b;
}

// H.264 keeps the type in the low five bits of the first byte, H.265 in the six bits above the
// lowest: 0x67 gives 7 and 0x46 gives 35.
int nalType(Codec codec, uint8_t header) { return codec == Codec::H264 ? header & 0x1f : (header >> 1) & 0x3f; }

// The de-encapsulator as the live path drives it: a gap makes it wait for a key frame.
struct Receiver {
  // Declared before the de-encapsulator, which is given its address, and destroyed only after the
  // destructor has released the frames and the de-encapsulator.
  video::EncodedFrameMemoryPool pool{utils::defaultHeap()};
  RTPDeencapsultor* d;
  std::vector<EncodedFrameDescription*> out;
  std::vector<size_t> outUnit;  // source access unit of each frame out, by RTP timestamp
  uint32_t format;

  explicit Receiver(uint32_t f = EncodedFrameDescription::Format_LengthPrefixed)
      : d(video::createRTPDeencapsultor(utils::defaultHeap(), 64, f, &pool)), format(f) {}
  ~Receiver() {
    // Frames are kept until here so that tests can look at their data; they have to go back before
    // their de-encapsulator is destroyed.
    for (auto* f : out) d->releaseFrame(f);
    video::destroyRTPDeencapsultor(d);
  }
  void push(const streamgen::Packet& p) {
    bool gap = false;
    d->pushRtpPacket(p.bytes.data(), p.bytes.size(), &gap);
    // The gap is reported on before frames are fetched, so the wait for a key frame already holds
    // for what this packet completes.
    if (gap) d->markDiscontinuity();
    bool error = false;
    while (EncodedFrameDescription* f = d->getNextFrame(&error, RTPDeencapsultor::ALL_FRAME_TYPES)) {
      out.push_back(f);
      // Timestamps start at 1000 and rise by 3600 per unit, so 11800 belongs to unit 3.
      outUnit.push_back((f->rtpTimestamp - 1000) / 3600);
    }
  }
  // Pushes every packet but those listed.
  void pushAll(const std::vector<streamgen::Packet>& packets, const std::vector<size_t>& lost = {}) {
    for (size_t i = 0; i < packets.size(); ++i) {
      // A lost packet is left out after packetising, so the others keep their sequence numbers and
      // the receiver sees a hole.
      if (std::find(lost.begin(), lost.end(), i) == lost.end()) push(packets[i]);
    }
  }
  std::vector<Bytes> annexBUnits() const {
    std::vector<Bytes> units;
    for (const auto* f : out) {
      units.push_back(format == EncodedFrameDescription::Format_StartCodes ? Bytes(f->data, f->data + f->size)
                                                                           : lengthPrefixedToAnnexB(f->data, f->size));
    }
    return units;
  }
};

streamgen::PacketOptions packetOptions(Codec codec, size_t mtu) {
  streamgen::PacketOptions o;
  o.codec = codec;
  o.payloadType = codec == Codec::H264 ? 35 : 102;
  o.mtu = mtu;
  return o;
}

streamgen::EncodedStream encode(Codec codec, int frames, int gop, const std::string& params = {}) {
  streamgen::EncodeOptions o;
  o.codec = codec;
  o.frames = frames;
  o.gop = gop;
  o.noise = 64;  // frames of several packets at a small MTU
  o.encoderParams = params;
  return streamgen::encode(o);
}

// Indices of the packets of one access unit.
std::vector<size_t> packetsOf(const std::vector<streamgen::Packet>& packets, size_t unit) {
  std::vector<size_t> found;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (packets[i].accessUnit == unit) found.push_back(i);
  }
  return found;
}

TEST(RTPDeencapsultorAgainstLibav, StartCodeUnitsEndWithTheirOwnCodecsDelimiter) {
  for (const Codec codec : {Codec::H264, Codec::H265}) {
    const streamgen::EncodedStream s = encode(codec, 6, 3);
    Receiver r(EncodedFrameDescription::Format_StartCodes);
    r.pushAll(streamgen::packetise(s.accessUnits, packetOptions(codec, 200)));
    ASSERT_EQ(r.out.size(), s.accessUnits.size());
    const std::vector<Bytes> units = r.annexBUnits();
    for (const Bytes& u : units) {
      const std::vector<Bytes> nals = streamgen::splitAnnexB(u.data(), u.size());
      ASSERT_FALSE(nals.empty());
      // Types 9 and 35 are the access unit delimiters of H.264 and H.265.
      EXPECT_EQ(nalType(codec, nals.back()[0]), codec == Codec::H264 ? 9 : 35);
    }
    const Decoded ours = decode(codec, units);
    EXPECT_EQ(ours.pictures, decode(codec, sourceUnits(s)).pictures);
    // The message after the check is evaluated only when it fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(ours.log.empty()) << ours.log.front();
  }
}

TEST(RTPDeencapsultorAgainstLibav, FillerDataLeavesTheFramesWhole) {
  const streamgen::EncodedStream s =
      encode(Codec::H264, 12, 6, "nal-hrd=cbr:bitrate=3000:vbv-maxrate=3000:vbv-bufsize=3000:filler=1");
  size_t fillers = 0;
  for (const auto& au : s.accessUnits) {
    for (const Bytes& nal : au.nalUnits) fillers += (nal[0] & 0x1f) == 12;
  }
  // Makes sure the encoder really produced filler units, type 12 in H.264; without them the test
  // would prove nothing.
  ASSERT_GT(fillers, 6u) << "the encoder sent filler data";
  Receiver r;
  r.pushAll(streamgen::packetise(s.accessUnits, packetOptions(Codec::H264, 300)));
  ASSERT_EQ(r.out.size(), s.accessUnits.size());
  for (const auto* f : r.out) EXPECT_FALSE(f->flags & EncodedFrameDescription::Flag_Broken);
  EXPECT_EQ(decode(Codec::H264, r.annexBUnits()).pictures, decode(Codec::H264, sourceUnits(s)).pictures);
}

// A packet of the unit before a key frame is lost: that key frame is whole and video resumes
// there; the unit losing its first packet, too, is followed by the next unit whole.
TEST(RTPDeencapsultorAgainstLibav, KeyFrameAfterADamagedUnitIsHandedOutWhole) {
  for (const Codec codec : {Codec::H264, Codec::H265}) {
    const streamgen::EncodedStream s = encode(codec, 9, 3);
    const auto packets = streamgen::packetise(s.accessUnits, packetOptions(codec, 60));
    const std::vector<size_t> before = packetsOf(packets, 2);
    // With three packets or more, before[1] is neither the first nor the last packet of the unit.
    ASSERT_GE(before.size(), 3u);
    for (const size_t lost : {before[1], before.front()}) {
      Receiver r;
      r.pushAll(packets, {lost});
      ASSERT_GE(r.out.size(), 6u);
      // Key frames are units 0, 3 and 6, so the last six frames must be units 3 to 8. Counting
      // from the end leaves open how many frames come out before the damage.
      const size_t first = r.out.size() - 6;
      EXPECT_EQ(r.outUnit[first], 3u);
      for (size_t i = first; i < r.out.size(); ++i) EXPECT_FALSE(r.out[i]->flags & EncodedFrameDescription::Flag_Broken);
      const std::vector<Bytes> all = r.annexBUnits();
      const std::vector<Bytes> resumed(all.begin() + static_cast<long>(first), all.end());
      EXPECT_EQ(decode(codec, resumed).pictures, decode(codec, sourceUnits(s, 3)).pictures);
    }
  }
}

TEST(RTPDeencapsultorAgainstLibav, JoiningAnH265StreamMidGopShowsTheNextKeyFrame) {
  const streamgen::EncodedStream s = encode(Codec::H265, 12, 4);
  const auto all = streamgen::packetise(s.accessUnits, packetOptions(Codec::H265, 200));
  const std::vector<streamgen::Packet> joined(all.begin() + static_cast<long>(packetsOf(all, 1).front()), all.end());
  Receiver r;
  // Puts the receiver into the waiting state from the start, as if packets had been lost before
  // the first one it sees.
  r.d->markDiscontinuity();
  r.pushAll(joined);
  // Key frames are units 0, 4 and 8. Joining at unit 1 drops units 1 to 3 and leaves 4 to 11,
  // which is eight frames.
  ASSERT_EQ(r.out.size(), 8u);
  EXPECT_EQ(r.outUnit[0], 4u);
  EXPECT_TRUE(r.out[0]->flags & EncodedFrameDescription::Flag_Key);
  EXPECT_FALSE(r.out[0]->flags & EncodedFrameDescription::Flag_Broken);
  EXPECT_EQ(decode(Codec::H265, r.annexBUnits()).pictures, decode(Codec::H265, sourceUnits(s, 4)).pictures);
}

// A key frame that lost a packet gives no reference: nothing leaves until the next whole one.
TEST(RTPDeencapsultorAgainstLibav, BrokenKeyFrameKeepsTheWaitForAKeyFrame) {
  for (const Codec codec : {Codec::H264, Codec::H265}) {
    const streamgen::EncodedStream s = encode(codec, 9, 3);
    const auto packets = streamgen::packetise(s.accessUnits, packetOptions(codec, 60));
    const std::vector<size_t> key = packetsOf(packets, 3);
    ASSERT_GE(key.size(), 3u);
    Receiver r;
    // Losing a middle packet leaves the start and the end of the key frame in place, so only the
    // gap shows the damage.
    r.pushAll(packets, {key[key.size() / 2]});
    ASSERT_EQ(r.out.size(), 6u);
    // Unit 3 is the damaged key frame and units 4 and 5 depend on it, so output stops after 2 and
    // resumes at 6.
    EXPECT_EQ(r.outUnit, (std::vector<size_t>{0, 1, 2, 6, 7, 8}));
    for (const auto* f : r.out) EXPECT_FALSE(f->flags & EncodedFrameDescription::Flag_Broken);
    const std::vector<Bytes> all = r.annexBUnits();
    // The first three frames are units 0 to 2, so index 3 is unit 6, where a fresh decoder can
    // start.
    EXPECT_EQ(decode(codec, {all.begin() + 3, all.end()}).pictures, decode(codec, sourceUnits(s, 6)).pictures);
  }
}

// Custom scaling lists make a PPS of over 64 bytes: it is kept and goes into the avcC record,
// from which an MP4 decodes as the stream does.
TEST(RTPDeencapsultorAgainstLibav, LongPpsIsKeptForTheAvccRecord) {
  std::string list8;
  // Entries rise by 1 along a row of eight and by 3 from row to row, from 12 up to 12 + 7 + 21 =
  // 40. The varied values keep the list from being coded in a few bytes.
  for (int i = 0; i < 64; ++i) list8 += (i ? "," : "") + std::to_string(12 + i % 8 + 3 * (i / 8));
  const streamgen::EncodedStream s = encode(Codec::H264, 6, 3, "cqm8=" + list8);
  size_t ppsSize = 0;
  for (const Bytes& nal : s.accessUnits[0].nalUnits) {
    if ((nal[0] & 0x1f) == 8) ppsSize = nal.size();
  }
  ASSERT_GT(ppsSize, 64u);
  // The parameter set also has to fit the frame's field, or it could not be kept whole.
  ASSERT_LE(ppsSize, EncodedFrameDescription::FIELD_CAPACITY);
  Receiver r;
  r.pushAll(streamgen::packetise(s.accessUnits, packetOptions(Codec::H264, 1400)));
  ASSERT_EQ(r.out.size(), s.accessUnits.size());
  const EncodedFrameDescription& key = *r.out[0];
  EXPECT_EQ(key.ppsLength, ppsSize);
  ASSERT_GT(key.extraDataLength, 0u);
  std::vector<testing_streams::Mp4Sample> samples;
  for (size_t i = 0; i < r.out.size(); ++i) {
    // The frames are already length-prefixed, as MP4 samples are. Times and key flags come from
    // the encoder's unit at the same index, which is valid because the counts were checked to be
    // equal.
    samples.push_back({Bytes(r.out[i]->data, r.out[i]->data + r.out[i]->size), s.accessUnits[i].pts, s.accessUnits[i].key});
  }
  const Bytes mp4 = testing_streams::writeMp4(Codec::H264, 64, 48, Bytes(key.extraData, key.extraData + key.extraDataLength),
                                              samples);
  EXPECT_EQ(testing_streams::decodeMp4(mp4), decode(Codec::H264, sourceUnits(s)).pictures);
}

TEST(RTPDeencapsultorAgainstLibav, CodedSizeIsTheSizeBeforeCropping) {
  const auto& streams = testing_streams::streams();
  for (const auto& [codec, stream] : {std::pair{Codec::H264, &streams.h264Odd()}, std::pair{Codec::H265, &streams.h265Odd()}}) {
    Receiver r;
    r.pushAll(streamgen::packetise(stream->accessUnits, packetOptions(codec, 1400)));
    ASSERT_FALSE(r.out.empty());
    const Decoded libav = decode(codec, sourceUnits(*stream));
    EXPECT_EQ(r.out[0]->width, 90u);
    EXPECT_EQ(r.out[0]->height, 42u);
    // H.264 codes whole 16 by 16 blocks, so 90 by 42 is coded as 96 by 48. For H.265 the rounding
    // depends on the stream's smallest coding block, so libavcodec's values serve as the
    // reference.
    EXPECT_EQ(static_cast<int>(r.out[0]->codedWidth), libav.codedWidth);
    EXPECT_EQ(static_cast<int>(r.out[0]->codedHeight), libav.codedHeight);
  }
}

}  // namespace
