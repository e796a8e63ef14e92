/*
 * Sends JPEG pictures through packetiseJpeg(), wraps the payloads in RTP headers and pushes them
 * into JpegDepacketiser, then compares the decoded pixels of the result with those of the
 * original. Pixels are compared because the rebuilt file has headers of its own and need not match
 * byte for byte. The depacketiser carries state from packet to packet, so the tests on loss,
 * damage and kept tables turn on which packets go into the same instance, and in what order.
 */
#include "video/decode/linux/mmx/jpeg_depacketiser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "devicesim/jpeg_packetiser.h"
#include "stream_generator.h"

namespace {

using streamgen::Bytes;

// Both sizes are multiples of 16, so the picture holds whole 4:2:0 blocks, and of 8, the unit of
// the RTP size fields.
constexpr int WIDTH = 96;
constexpr int HEIGHT = 64;

Bytes encodeJpeg(int quality, unsigned restartInterval, bool yuv422 = false, int shift = 0) {
  streamgen::JpegOptions o;
  o.width = WIDTH;
  o.height = HEIGHT;
  o.quality = quality;
  o.restartInterval = restartInterval;
  o.yuv422 = yuv422;
  o.shift = shift;
  return streamgen::encodeJpeg(o);
}

// A failed decode leaves the defaults, which differ from those of any decoded picture but equal
// those of another failure.
struct Picture {
  int width = 0, height = 0, format = -1;
  Bytes planes[3];
  bool operator==(const Picture& o) const {
    return width == o.width && height == o.height && format == o.format && planes[0] == o.planes[0] &&
           planes[1] == o.planes[1] && planes[2] == o.planes[2];
  }
};

Picture decode(const Bytes& jpeg) {
  Picture p;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // With a single thread the decoder gives the frame back after its one packet, without the delay
  // of frame threading.
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  // The packet only borrows the bytes: it has no buffer reference, so av_packet_free() leaves them
  // to the vector.
  pkt->data = const_cast<uint8_t*>(jpeg.data());
  pkt->size = static_cast<int>(jpeg.size());
  if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, f) == 0) {
    p.width = f->width;
    p.height = f->height;
    p.format = f->format;
    for (int c = 0; c < 3; ++c) {
      const int w = c ? (f->width + 1) / 2 : f->width;
      // 4:2:0 halves the chroma rows and 4:2:2 keeps them: 96 x 64 gives chroma planes of 48 x 32
      // or 48 x 64.
      const int h = c && f->format == AV_PIX_FMT_YUVJ420P ? (f->height + 1) / 2 : f->height;
      for (int y = 0; y < h; ++y) {
        // Copied row by row, because linesize may include padding bytes that would spoil the
        // comparison.
        p.planes[c].insert(p.planes[c].end(), f->data[c] + y * f->linesize[c], f->data[c] + y * f->linesize[c] + w);
      }
    }
  }
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return p;
}

struct RtpOptions {
  uint32_t timestamp = 9000;
  uint16_t firstSequence = 100;
  bool extras = false;   // two CSRCs, a header extension and padding on every packet
};

// One packet per payload, with sequence numbers that wrap at 16 bits. The marker bit goes on the
// last packet only, since it is what ends a picture.
std::vector<Bytes> toRtp(const std::vector<Bytes>& payloads, const RtpOptions& o) {
  std::vector<Bytes> packets;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const uint16_t seq = static_cast<uint16_t>(o.firstSequence + i);
    const bool last = i + 1 == payloads.size();
    // 0x80 is RTP version 2 and 0x32 adds the padding bit, the extension bit and a CSRC count of
    // 2. 26 is the payload type of JPEG, and 1, 2, 3, 4 is the SSRC.
    Bytes p = {static_cast<uint8_t>(0x80 | (o.extras ? 0x32 : 0)), static_cast<uint8_t>((last ? 0x80 : 0) | 26),
               static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
               static_cast<uint8_t>(o.timestamp >> 24), static_cast<uint8_t>(o.timestamp >> 16),
               static_cast<uint8_t>(o.timestamp >> 8), static_cast<uint8_t>(o.timestamp), 1, 2, 3, 4};
    if (o.extras) {
      p.insert(p.end(), {0, 0, 0, 5, 0, 0, 0, 6});          // CSRCs
      p.insert(p.end(), {0xbe, 0xde, 0, 1, 9, 9, 9, 9});    // extension of one word
    }
    p.insert(p.end(), payloads[i].begin(), payloads[i].end());
    // The last padding byte counts the padding, itself included.
    if (o.extras) p.insert(p.end(), {0, 0, 3});
    packets.push_back(std::move(p));
  }
  return packets;
}

// A refused picture fails the test but does not stop it; the caller then gets whatever payloads
// there are.
std::vector<Bytes> payloadsOf(const Bytes& jpeg, uint8_t q, size_t maxPayload) {
  std::vector<Bytes> payloads;
  EXPECT_TRUE(devicesim::packetiseJpeg(jpeg.data(), jpeg.size(), q, maxPayload, payloads));
  return payloads;
}

// Pushes the packets; the pictures they completed, rebuilt.
std::vector<Bytes> pushAll(mmx::JpegDepacketiser& d, const std::vector<Bytes>& packets) {
  std::vector<Bytes> frames;
  for (const Bytes& p : packets) {
    if (d.push(p.data(), p.size())) frames.push_back(d.frame());
  }
  return frames;
}

TEST(JpegDepacketiser, RebuiltPicturesDecodeLikeTheOriginals) {
  const struct {
    const char* name;
    // For a Q factor no tables are sent and the receiver computes them from q, so quality has to
    // equal q in those rows.
    int quality;
    uint8_t q;   // 255: tables in band, else the factor
    unsigned restartInterval;
    bool yuv422;
    size_t maxPayload;
    bool extras;
  } cases[] = {
      {"in-band tables", 80, 255, 0, false, 300, false},
      {"Q factor", 75, 75, 0, false, 300, false},
      {"low Q factor", 20, 20, 0, false, 200, false},
      {"restart markers, in-band tables", 80, 255, 2, false, 300, false},
      {"restart markers, Q factor", 50, 50, 6, false, 250, false},
      {"4:2:2", 80, 255, 0, true, 300, false},
      {"one packet", 80, 255, 0, false, 60000, false},
      {"CSRCs, extension, padding", 80, 255, 3, false, 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = encodeJpeg(c.quality, c.restartInterval, c.yuv422);
    const Picture expected = decode(original);
    // Without this check two failed decodes would compare equal and the case would pass.
    ASSERT_EQ(expected.width, WIDTH);
    RtpOptions o;
    o.extras = c.extras;
    const std::vector<Bytes> packets = toRtp(payloadsOf(original, c.q, c.maxPayload), o);
    // Makes sure the small payload sizes really split the picture; the 60000 row is meant to fit
    // in one packet.
    if (c.maxPayload < 1000) {
      EXPECT_GT(packets.size(), 2u);
    }
    mmx::JpegDepacketiser d;
    const std::vector<Bytes> frames = pushAll(d, packets);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(decode(frames[0]) == expected);
    // The next picture of the stream, with another timestamp, comes out as well.
    o.timestamp += 3600;
    // The sequence numbers start at 100 again, so the new picture must be taken in although they
    // jump back.
    EXPECT_EQ(pushAll(d, toRtp(payloadsOf(original, c.q, c.maxPayload), o)).size(), 1u);
  }
}

// Q 128..254: a picture may leave out the tables that an earlier one with the same Q carried.
TEST(JpegDepacketiser, StaticTablesAreKeptForTheirQ) {
  const Bytes original = encodeJpeg(60, 0);
  const Picture expected = decode(original);
  auto withoutTables = [&](uint8_t q, uint32_t timestamp) {
    std::vector<Bytes> payloads = payloadsOf(original, q, 300);
    // Without restart intervals the payload has 8 bytes of main header and 4 of table header, so
    // the two tables of 64 bytes start at 12.
    payloads[0].erase(payloads[0].begin() + 12, payloads[0].begin() + 12 + 128);
    // Bytes 10 and 11 are the table length; 0 says that the tables are left out.
    payloads[0][10] = payloads[0][11] = 0;
    RtpOptions o;
    o.timestamp = timestamp;
    return toRtp(payloads, o);
  };
  mmx::JpegDepacketiser d;
  EXPECT_TRUE(pushAll(d, withoutTables(200, 1000)).empty()) << "no tables yet";
  RtpOptions o;
  // This picture carries its tables under Q 200, and the depacketiser has to keep them for the
  // next one.
  ASSERT_EQ(pushAll(d, toRtp(payloadsOf(original, 200, 300), o)).size(), 1u);
  const std::vector<Bytes> frames = pushAll(d, withoutTables(200, 20000));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(decode(frames[0]) == expected);
  EXPECT_TRUE(pushAll(d, withoutTables(201, 30000)).empty()) << "tables of another Q";
  EXPECT_TRUE(pushAll(d, withoutTables(255, 40000)).empty()) << "dynamic tables are always sent";
}

// A lost packet drops its picture; the next picture decodes on its own.
TEST(JpegDepacketiser, LossDropsOnlyThePictureItHits) {
  const Bytes first = encodeJpeg(80, 0, false, 0);
  // Another shift gives another picture, so data left over from the first would show in the
  // comparison.
  const Bytes second = encodeJpeg(80, 0, false, 5);
  const Picture expected = decode(second);
  const struct {
    const char* name;
    size_t lost;   // index into the first picture's packets; SIZE_MAX: the last
  } cases[] = {{"first", 0}, {"middle", 1}, {"last", SIZE_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RtpOptions o;
    std::vector<Bytes> packets = toRtp(payloadsOf(first, 255, 300), o);
    ASSERT_GT(packets.size(), 2u);
    // Without its last packet the first picture has no marker bit, and only the new timestamp
    // shows that it is over.
    packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(c.lost == SIZE_MAX ? packets.size() - 1 : c.lost));
    mmx::JpegDepacketiser d;
    EXPECT_TRUE(pushAll(d, packets).empty());
    o.timestamp += 3600;
    o.firstSequence = 200;
    const std::vector<Bytes> frames = pushAll(d, toRtp(payloadsOf(second, 255, 300), o));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(decode(frames[0]) == expected);
  }
}

// Damaged packets never complete a picture, and never read outside the packet (the sanitizers
// watch that).
TEST(JpegDepacketiser, DamagedPacketsEmitNothing) {
  const Bytes original = encodeJpeg(80, 2);
  using Packets = std::vector<Bytes>;
  // Indexes count from the start of the RTP packet: 12 to 15 hold the type-specific byte and the
  // fragment offset, 16 the type, 17 the Q, 18 and 19 the size, 20 to 23 the restart header. In
  // the first packet 24 to 27 are the table header, with the precision at 25 and the length at 26
  // and 27, and the tables run from 28 to 155.
  const struct {
    const char* name;
    std::function<void(Packets&)> damage;
  } cases[] = {
      {"offset of a middle packet off by one", [](Packets& p) { p[1][15] ^= 1; }},
      {"offset of a middle packet 0", [](Packets& p) { p[1][13] = p[1][14] = p[1][15] = 0; }},
      {"timestamp of a middle packet", [](Packets& p) { p[1][7] ^= 1; }},
      {"type of a middle packet", [](Packets& p) { p[1][16] = 1; }},
      {"size of a middle packet", [](Packets& p) { p[1][18] ^= 1; }},
      {"unsupported type", [](Packets& p) { for (Bytes& b : p) b[16] = 66; }},
      {"reserved Q 0", [](Packets& p) { for (Bytes& b : p) b[17] = 0; }},
      {"reserved Q 100", [](Packets& p) { for (Bytes& b : p) b[17] = 100; }},
      {"RTP version 1", [](Packets& p) { for (Bytes& b : p) b[0] = 0x40; }},
      {"table length beyond the packet", [](Packets& p) { p[0][26] = 0xff; p[0][27] = 0xff; }},
      {"table length neither 64 nor 128", [](Packets& p) { p[0][27] = 100; }},
      {"no tables with Q 255", [](Packets& p) { p[0][26] = p[0][27] = 0; }},
      {"16-bit tables", [](Packets& p) { p[0][25] = 1; }},
      {"CSRC count beyond the packet", [](Packets& p) { for (Bytes& b : p) b[0] |= 0x0f; }},
      {"extension beyond the packet", [](Packets& p) {
         for (Bytes& b : p) {
           b[0] |= 0x10;
           // With the extension bit set and no CSRCs these two bytes are the extension's length:
           // 65535 words of four bytes.
           b[14] = b[15] = 0xff;
         }
       }},
      {"padding longer than the packet", [](Packets& p) {
         for (Bytes& b : p) {
           b[0] |= 0x20;
           b.back() = 0xff;
         }
       }},
      {"first packet cut in its table header", [](Packets& p) { p[0].resize(26); }},
      {"first packet cut in its tables", [](Packets& p) { p[0].resize(100); }},
      {"middle packet cut in its restart header", [](Packets& p) { p[1].resize(22); }},
      {"last packet cut in its main header", [](Packets& p) { p.back().resize(17); }},
      {"every packet shorter than an RTP header", [](Packets& p) { for (Bytes& b : p) b.resize(11); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Packets packets = toRtp(payloadsOf(original, 255, 300), RtpOptions{});
    // With at least three packets, p[1] is neither the first nor the last.
    ASSERT_GT(packets.size(), 2u);
    // The indexes used by the damage functions hold only if the restart header is there.
    ASSERT_EQ(packets[0][16], 65);   // type 1 with restart intervals
    c.damage(packets);
    mmx::JpegDepacketiser d;
    EXPECT_TRUE(pushAll(d, packets).empty());
  }
  // Every cut of every packet.
  const Packets packets = toRtp(payloadsOf(original, 255, 300), RtpOptions{});
  // The last packet is left out: no header gives the total size, so a shorter end of the scan data
  // cannot be noticed. A cut in an earlier packet shows because the next offset no longer fits.
  for (size_t i = 0; i + 1 < packets.size(); ++i) {
    for (size_t n = 0; n < packets[i].size(); ++n) {
      // Each cut starts from the undamaged set, so one packet at a time is short; a length of 0 is
      // among them.
      Packets cut = packets;
      cut[i].resize(n);
      mmx::JpegDepacketiser d;
      EXPECT_TRUE(pushAll(d, cut).empty()) << "packet " << i << " cut to " << n;
    }
  }
}

}  // namespace
