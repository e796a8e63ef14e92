#include "video/decode/decoder.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "bit_writer.h"
#include "devicesim/jpeg_packetiser.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/thread.h"
#include "foundation/platform/wall_clock.h"
#include "video/decode/linux/mmx/decode_thread_plan.h"
#include "stream_generator.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_pool.h"
#include "video/decode/video_frame_scheduler.h"
#include "video_test_device.h"

namespace {

using video::DecodedVideoFrame;

// Pictures the decoder holds back: none, live streams decode without frame threads.
constexpr size_t DECODER_DELAY = 0;
// Live pictures the decoder holds at once, in frames of its own.
constexpr size_t DECODER_FRAMES = 8;
// Pictures the frame transfer takes between two of its updates; it refuses the next.
constexpr size_t TRANSFER_QUEUE = 8;

struct Reference {
  std::vector<std::vector<uint8_t>> luma;  // per access unit, tightly packed
};

// The same access units through a bare libavcodec loop.
Reference referenceDecode(const streamgen::EncodedStream& s, streamgen::Codec codec) {
  Reference r;
  const AVCodec* c = avcodec_find_decoder(codec == streamgen::Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  avcodec_open2(ctx, c, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, f) == 0) {
      std::vector<uint8_t> y(static_cast<size_t>(f->width * f->height));
      for (int row = 0; row < f->height; ++row)
        std::copy(f->data[0] + row * f->linesize[0], f->data[0] + row * f->linesize[0] + f->width, y.begin() + row * f->width);
      r.luma.push_back(std::move(y));
    }
  };
  for (const streamgen::AccessUnit& au : s.accessUnits) {
    std::vector<uint8_t> bytes = streamgen::joinAnnexB(au);
    pkt->data = bytes.data();
    pkt->size = static_cast<int>(bytes.size());
    avcodec_send_packet(ctx, pkt);
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return r;
}

// A pool that keeps what is scheduled until the test takes it; holds at most `capacity` frames of
// its own. The decoder's own frames (held pictures) go back through their release function.
struct CollectingPool final : video::VideoFramePool {
  gfx::TexturePool* textures;
  uint32_t capacity;
  std::mutex mutex;
  std::condition_variable scheduledCv;  // a frame was scheduled
  uint32_t out = 0;
  std::vector<DecodedVideoFrame*> scheduled;
  std::vector<DecodedVideoFrame*> free;

  CollectingPool(gfx::TexturePool* t, uint32_t cap) : textures(t), capacity(cap) {
    for (uint32_t i = 0; i < cap; ++i) free.push_back(new DecodedVideoFrame{});
  }
  ~CollectingPool() override {
    for (DecodedVideoFrame* f : free) delete f;
  }
  std::atomic<size_t> pictures{0};  // that reached the pool: frames asked for and decoder frames scheduled
  DecodedVideoFrame* requestFrame(uint16_t w, uint16_t h) override {
    ++pictures;
    std::lock_guard<std::mutex> lock(mutex);
    if (free.empty()) return nullptr;
    DecodedVideoFrame* f = free.back();
    free.pop_back();
    f->planeLayout = 2;
    f->texturePlane = textures->acquire(w, h, rhi::FORMAT_R8_UNORM);
    f->texturePlaneChroma = textures->acquire(w / 2, h / 2, rhi::FORMAT_R8G8_SNORM);
    return f;
  }
  void returnFrame(DecodedVideoFrame* f) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (f->releaseFunction) {
      f->releaseFunction(f->releaseContext, f);
      return;
    }
    if (f->texturePlane) textures->release(f->texturePlane);
    if (f->texturePlaneChroma) textures->release(f->texturePlaneChroma);
    f->texturePlane = f->texturePlaneChroma = nullptr;
    free.push_back(f);
  }
  void scheduleFrame(DecodedVideoFrame* f, uint32_t mode) override {
    EXPECT_EQ(mode, 1u);
    if (f->releaseFunction) ++pictures;
    std::lock_guard<std::mutex> lock(mutex);
    scheduled.push_back(f);
    scheduledCv.notify_all();
  }
  void resetScheduler(bool) override {}
  uint32_t returnFrames(DecodedVideoFrame* const*, uint32_t) override { return 0; }
  // Those not yet taken by the test; the test gives back what it took before the decoder goes.
  uint32_t invalidateExternalFrames(DecodedVideoFrame::ReleaseFunction fn, void* ctx) override {
    std::lock_guard<std::mutex> lock(mutex);
    uint32_t n = 0;
    for (auto it = scheduled.begin(); it != scheduled.end();) {
      DecodedVideoFrame* f = *it;
      if (f->releaseFunction && (!fn || f->releaseFunction == fn) && f->releaseContext == ctx) {
        f->releaseFunction(ctx, f);
        it = scheduled.erase(it);
        ++n;
      } else {
        ++it;
      }
    }
    return n;
  }
  void getDisplayedFrameTime(uint64_t* o) override { *o = 0; }
  bool isDisplayedFrame(const DecodedVideoFrame*) override { return false; }
};

// A frame's rows: luma, and chroma interleaved as signed U, V (U + 128, V + 128), the way a pool
// frame's chroma texture holds it, whether the frame has two planes or three.
void readPlanes(const DecodedVideoFrame* f, std::vector<uint8_t>* luma, std::vector<uint8_t>* chroma) {
  luma->clear();
  chroma->clear();
  const rhi::NativeTexture* t = rhi::getNativeTexture(f->texturePlane);
  for (uint32_t row = 0; row < f->height; ++row)
    luma->insert(luma->end(), t->data + row * t->rowPitch, t->data + row * t->rowPitch + f->width);
  const rhi::NativeTexture* c = rhi::getNativeTexture(f->texturePlaneChroma);
  if (f->planeLayout != 3) {
    for (uint32_t row = 0; row < f->height / 2u; ++row)
      chroma->insert(chroma->end(), c->data + row * c->rowPitch, c->data + row * c->rowPitch + f->width / 2 * 2);
    return;
  }
  const rhi::NativeTexture* v = rhi::getNativeTexture(f->texturePlaneChroma2);
  for (uint32_t row = 0; row < f->height / 2u; ++row)
    for (uint32_t x = 0; x < f->width / 2u; ++x) {
      chroma->push_back(static_cast<uint8_t>(c->data[row * c->rowPitch + x] + 128));
      chroma->push_back(static_cast<uint8_t>(v->data[row * v->rowPitch + x] + 128));
    }
}

struct Received {
  uint64_t id;
  uint16_t width, height;
  uint32_t flags;
  uint32_t streamTimestamp;  // 90 kHz
  int64_t ageOfTime90k;      // local wall clock at receipt minus the frame's time90k, 90 kHz
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;  // interleaved signed U, V as the texture holds them
  uint64_t time90k = 0;
  std::vector<uint16_t> subviewIds;
  uint64_t arrivalTime = 0;  // performance counter
  uint64_t displayTime = 0;  // performance counter
  uint32_t planeLayout = 0;
  uint32_t colorSpace = 0;
};

// The feed's transfer, with a copy that takes delayMs on the decoder's thread (a loaded machine).
struct SlowTransfer final : video::DecoderFrameTransfer {
  video::DecoderFrameTransfer* inner;
  uint32_t delayMs = 0;
  explicit SlowTransfer(video::DecoderFrameTransfer* t) : inner(t) {}
  DecodedVideoFrame* transferFrameData(const video::YUV420PPlanes& planes) override {
    if (delayMs) sys::sleepMs(delayMs);
    return inner->transferFrameData(planes);
  }
  void transferFrame(const video::YUV420PPlanes& planes, const video::TransferFrameDescription& d,
                     uint32_t mode) override {
    inner->transferFrame(planes, d, mode);
  }
  void update() override { inner->update(); }
};

struct DecoderFixture {
  VideoTestDevice dev{96, 128, 128};
  CollectingPool pool;
  video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), dev.device, true, nullptr);
  video::DecoderFrameTransfer* transfer = video::createDecoderFrameTransfer(utils::defaultHeap(), dev.device, &pool);
  SlowTransfer feedTransfer{transfer};
  std::vector<uint32_t> statuses;
  std::mutex statusMutex;
  video::Decoder* decoder = video::DecoderPLXMMX::init(manager, &feedTransfer, &pool, &DecoderFixture::onStatus, this);
  std::vector<Received> received;
  bool holdFrames = false;
  std::vector<DecodedVideoFrame*> held;

  uint32_t texturesBefore = rhi::getPoolCount(dev.device, rhi::POOL_TEXTURES);

  explicit DecoderFixture(uint32_t poolFrames = 64) : pool(dev.pool, poolFrames) {}
  ~DecoderFixture() {
    // Frames the test took go back first: the decoder's own frames end with it.
    holdFrames = false;
    drain();
    for (DecodedVideoFrame* f : held) pool.returnFrame(f);
    video::destroyDecoder(decoder);
    drain();
    video::destroyDecoderFrameTransfer(transfer);
    video::destroyDecoderManager(manager);
  }
  static void onStatus(uint32_t code, void* ctx) {
    auto* self = static_cast<DecoderFixture*>(ctx);
    std::lock_guard<std::mutex> lock(self->statusMutex);
    self->statuses.push_back(code);
  }
  std::vector<uint32_t> statusList() {
    std::lock_guard<std::mutex> lock(statusMutex);
    return statuses;
  }
  // The main thread's part: apply the copies, then read (and, unless held, give back) the frames.
  void drain() {
    std::vector<DecodedVideoFrame*> ready;
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      ready.swap(pool.scheduled);
    }
    transfer->update();
    for (DecodedVideoFrame* f : ready) {
      Received r{f->id, f->width, f->height, f->flags, f->streamTimestamp,
                 static_cast<int64_t>(sys::localTimeNow() - f->time90k), {}, {}};
      readPlanes(f, &r.luma, &r.chroma);
      r.time90k = f->time90k;
      r.planeLayout = f->planeLayout;
      r.colorSpace = f->colorSpace;
      r.arrivalTime = f->arrivalTime;
      r.displayTime = f->displayTime;
      for (int32_t i = 0; i < f->metadata.numSubViews; ++i) r.subviewIds.push_back(f->metadata.subViews[i].subviewID);
      received.push_back(std::move(r));
      if (holdFrames) held.push_back(f);
      else pool.returnFrame(f);
    }
  }
  // Pumps until the predicate holds; bounded so that a broken decoder fails instead of hanging.
  template <typename Pred>
  bool pumpUntil(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
      decoder->update();
      drain();
      if (pred()) return true;
      sys::sleepMs(1);
    }
    return false;
  }
  // Takes each picture as it reaches the pool until count have come; false at once when the
  // decoder starved (a picture was refused on its way), or when they do not come in time.
  bool receive(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      decoder->update();
      drain();
      if (received.size() >= count) return true;
      const auto st = statusList();
      if (std::count(st.begin(), st.end(), uint32_t{video::Decoder::Status_Starving}) != 0) return false;
      std::unique_lock<std::mutex> lock(pool.mutex);
      if (!pool.scheduledCv.wait_until(lock, deadline, [&] { return !pool.scheduled.empty(); })) return false;
    }
  }
  // Packets of the units [first, end) but skipUnit. Paced: after each unit that will decode, waits
  // until the decoder has handed out all but pacingDelay, so that the transfer queue
  // (8 pictures between two updates) is never outrun by a burst.
  template <typename Decodes>
  void feed(const std::vector<streamgen::Packet>& packets, size_t firstUnit, size_t endUnit, int skipUnit,
            bool paced, Decodes decodes) {
    const size_t delay = pacingDelay;
    for (size_t i = 0; i < packets.size(); ++i) {
      const streamgen::Packet& p = packets[i];
      if (p.accessUnit < firstUnit || p.accessUnit >= endUnit || static_cast<int>(p.accessUnit) == skipUnit) continue;
      EXPECT_TRUE(decoder->decodeFromRTP(p.bytes.data(), static_cast<uint32_t>(p.bytes.size()), 0));
      const bool lastOfUnit = i + 1 == packets.size() || packets[i + 1].accessUnit != p.accessUnit;
      if (lastOfUnit && decodes(p.accessUnit)) ++expectedOutputs;
      if (paced && lastOfUnit) pumpUntil([&] { return pool.pictures.load() + delay >= expectedOutputs; });
    }
  }
  void feed(const std::vector<streamgen::Packet>& packets, size_t firstUnit, size_t endUnit, bool paced = true) {
    feed(packets, firstUnit, endUnit, -1, paced, [](size_t) { return true; });
  }
  size_t expectedOutputs = 0;
  size_t pacingDelay = DECODER_DELAY + 1;  // pictures the decoder may hold while a paced feed goes on
};

struct CodecCase {
  streamgen::Codec codec;
  uint8_t payloadType;
};

class DecoderPLXMMXCodecs : public ::testing::TestWithParam<CodecCase> {};

TEST_P(DecoderPLXMMXCodecs, PicturesArriveWithTheSizeAndContentOfTheStream) {
  streamgen::EncodeOptions eo;
  eo.codec = GetParam().codec;
  eo.width = 64;
  eo.height = 48;
  eo.frames = 40;
  eo.gop = 10;
  const streamgen::EncodedStream s = streamgen::encode(eo);
  const Reference ref = referenceDecode(s, eo.codec);
  streamgen::PacketOptions po;
  po.codec = eo.codec;
  po.payloadType = GetParam().payloadType;
  const auto packets = streamgen::packetise(s.accessUnits, po);

  DecoderFixture fx;
  fx.feed(packets, 0, s.accessUnits.size());
  // Every picture comes out: none is held back at the end.
  const size_t want = s.accessUnits.size() - DECODER_DELAY;
  ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= want; })) << fx.received.size();
  for (size_t i = 0; i < fx.received.size(); ++i) {
    const Received& r = fx.received[i];
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 48);
    ASSERT_LT(r.id, ref.luma.size());
    EXPECT_EQ(r.luma, ref.luma[r.id]) << "picture " << r.id;
    if (i) {
      EXPECT_GT(r.id, fx.received[i - 1].id);
    }
    EXPECT_EQ((r.flags & DecodedVideoFrame::Flag_Key) != 0, r.id % 10 == 0) << r.id;
    // Picture times are local wall-clock time, as the system's 90 kHz ticks count it (ahead of
    // the clock here: the stream is fed faster than it plays).
    EXPECT_LT(std::abs(r.ageOfTime90k), 10 * 90000) << r.id;
  }
  // Asked for a key frame at start, and never starved.
  const auto st = fx.statusList();
  EXPECT_EQ(std::count(st.begin(), st.end(), 2u), 1);
  EXPECT_EQ(std::count(st.begin(), st.end(), 3u), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderPLXMMXCodecs,
                         ::testing::Values(CodecCase{streamgen::Codec::H264, 35}, CodecCase{streamgen::Codec::H265, 102}));

// Streams whose pictures are not 8-bit 4:2:0 (4:2:2 cameras, 10-bit streams): encoded here in
// that format, decoded by a bare libavcodec loop for the expected planes.
struct FormatCase {
  const char* encoder;
  AVPixelFormat format;
  streamgen::Codec codec;
  uint8_t payloadType;
  uint32_t chromaRowStep;  // decoded chroma rows per 4:2:0 row
  int shift;               // bits dropped to reach 8
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;   // as the stream declares them
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

struct FormatStream {
  streamgen::EncodedStream stream;
  // Expected 8-bit planes per picture in decode order: luma, then interleaved U + 128, V + 128.
  std::vector<std::vector<uint8_t>> luma, chroma;
};

constexpr int FORMAT_W = 64, FORMAT_H = 64, FORMAT_FRAMES = 12;

FormatStream encodeInFormat(const FormatCase& fc) {
  av_log_set_level(AV_LOG_ERROR);
  FormatStream out;
  const AVCodec* enc = avcodec_find_encoder_by_name(fc.encoder);
  if (!enc) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(enc);
  ctx->width = FORMAT_W;
  ctx->height = FORMAT_H;
  ctx->pix_fmt = fc.format;
  ctx->colorspace = fc.matrix;
  ctx->color_range = fc.range;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->gop_size = 6;
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  if (fc.codec == streamgen::Codec::H265)
    av_opt_set(ctx->priv_data, "x265-params", "log-level=error:keyint=6:min-keyint=6:scenecut=0:bframes=0:frame-threads=1:pools=none", 0);
  else
    av_opt_set(ctx->priv_data, "x264-params", "keyint=6:min-keyint=6:scenecut=0:bframes=0", 0);
  if (avcodec_open2(ctx, enc, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = fc.format;
  frame->width = FORMAT_W;
  frame->height = FORMAT_H;
  av_frame_get_buffer(frame, 0);
  AVPacket* pkt = av_packet_alloc();
  const int wide = fc.shift ? 2 : 1;
  auto collect = [&] {
    while (avcodec_receive_packet(ctx, pkt) == 0) {
      streamgen::AccessUnit au;
      au.nalUnits = streamgen::splitAnnexB(pkt->data, static_cast<size_t>(pkt->size));
      au.pts = pkt->pts;
      au.key = pkt->flags & AV_PKT_FLAG_KEY;
      out.stream.accessUnits.push_back(std::move(au));
      av_packet_unref(pkt);
    }
  };
  for (int i = 0; i < FORMAT_FRAMES; ++i) {
    av_frame_make_writable(frame);
    // Smooth gradients that move: little coding loss, different in every plane.
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? FORMAT_W / 2 : FORMAT_W;
      const int ph = p && fc.chromaRowStep == 1 ? FORMAT_H / 2 : FORMAT_H;
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
          const int v8 = p == 0 ? 16 + x * 2 + y + i * 3 : p == 1 ? 60 + y * 2 + i : 200 - x * 2 - i;
          uint8_t* row = frame->data[p] + y * frame->linesize[p];
          if (wide == 2) reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v8 << fc.shift);
          else row[x] = static_cast<uint8_t>(v8);
        }
    }
    frame->pts = i;
    avcodec_send_frame(ctx, frame);
    collect();
  }
  avcodec_send_frame(ctx, nullptr);
  collect();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);

  const AVCodec* dec = avcodec_find_decoder(fc.codec == streamgen::Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecContext* dctx = avcodec_alloc_context3(dec);
  avcodec_open2(dctx, dec, nullptr);
  AVPacket* dp = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  auto sample = [&](int plane, int x, int y) {
    const uint8_t* row = f->data[plane] + y * f->linesize[plane];
    return wide == 2 ? static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(row)[x] >> fc.shift) : row[x];
  };
  auto drain = [&] {
    while (avcodec_receive_frame(dctx, f) == 0) {
      EXPECT_EQ(f->format, fc.format);
      std::vector<uint8_t> y, c;
      for (int row = 0; row < FORMAT_H; ++row)
        for (int x = 0; x < FORMAT_W; ++x) y.push_back(sample(0, x, row));
      for (int row = 0; row < FORMAT_H / 2; ++row)
        for (int x = 0; x < FORMAT_W / 2; ++x) {
          c.push_back(static_cast<uint8_t>(sample(1, x, row * static_cast<int>(fc.chromaRowStep)) + 128));
          c.push_back(static_cast<uint8_t>(sample(2, x, row * static_cast<int>(fc.chromaRowStep)) + 128));
        }
      out.luma.push_back(std::move(y));
      out.chroma.push_back(std::move(c));
    }
  };
  for (const streamgen::AccessUnit& au : out.stream.accessUnits) {
    std::vector<uint8_t> bytes = streamgen::joinAnnexB(au);
    dp->data = bytes.data();
    dp->size = static_cast<int>(bytes.size());
    avcodec_send_packet(dctx, dp);
    drain();
  }
  avcodec_send_packet(dctx, nullptr);
  drain();
  av_frame_free(&f);
  av_packet_free(&dp);
  avcodec_free_context(&dctx);
  return out;
}

// Within one step of the bare decoder's values (a conversion from 10 bits may round). Modulo
// 256: the chroma bytes are stored with 128 added, so 127 and 128 are 255 and 0 there.
bool near(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance) {
  if (got.size() != want.size()) return false;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::abs(static_cast<int8_t>(got[i] - want[i])) > tolerance) return false;
  return true;
}

class DecoderPLXMMXFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecoderPLXMMXFormats, PicturesReachTheFramesAsEightBit420) {
  const FormatCase& fc = GetParam();
  const FormatStream fs = encodeInFormat(fc);
  ASSERT_EQ(fs.luma.size(), static_cast<size_t>(FORMAT_FRAMES)) << fc.encoder << " cannot encode this format";
  streamgen::PacketOptions po;
  po.codec = fc.codec;
  po.payloadType = fc.payloadType;
  const auto packets = streamgen::packetise(fs.stream.accessUnits, po);

  DecoderFixture fx;
  fx.feed(packets, 0, fs.stream.accessUnits.size());
  const size_t want = fs.stream.accessUnits.size() - DECODER_DELAY;
  ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= want; })) << fx.received.size();
  const int tolerance = fc.shift ? 1 : 0;
  for (const Received& r : fx.received) {
    EXPECT_EQ(r.width, FORMAT_W);
    EXPECT_EQ(r.height, FORMAT_H);
    ASSERT_LT(r.id, fs.luma.size());
    EXPECT_TRUE(near(r.luma, fs.luma[r.id], tolerance)) << "luma of picture " << r.id;
    EXPECT_TRUE(near(r.chroma, fs.chroma[r.id], tolerance)) << "chroma of picture " << r.id;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecoderPLXMMXFormats,
    ::testing::Values(FormatCase{"libx264", AV_PIX_FMT_YUV422P, streamgen::Codec::H264, 35, 2, 0},
                      FormatCase{"libx265", AV_PIX_FMT_YUV422P, streamgen::Codec::H265, 102, 2, 0},
                      FormatCase{"libx265", AV_PIX_FMT_YUV420P10LE, streamgen::Codec::H265, 102, 1, 2},
                      FormatCase{"libx264", AV_PIX_FMT_YUV420P10LE, streamgen::Codec::H264, 35, 1, 2}));

// The matrix and range a stream declares choose the frames' conversion: BT.709 limited range
// named by the stream as 3 (converted as the default 0), full range as 4; BT.601 as 1 and 2.
TEST(DecoderPLXMMX, FramesCarryTheColourSpaceTheStreamDeclares) {
  const struct {
    AVColorSpace matrix;
    AVColorRange range;
    AVPixelFormat format;  // libavcodec gives full-range pictures in its "J" formats
    uint32_t colorSpace;
  } cases[] = {{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, 3},
               {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUVJ420P, 4},
               {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, 1},
               {AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUVJ420P, 2},
               {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.matrix << " " << c.range);
    const FormatStream fs =
        encodeInFormat({"libx264", c.format, streamgen::Codec::H264, 35, 1, 0, c.matrix, c.range});
    ASSERT_EQ(fs.luma.size(), static_cast<size_t>(FORMAT_FRAMES));
    streamgen::PacketOptions po;
    po.codec = streamgen::Codec::H264;
    po.payloadType = 35;
    DecoderFixture fx;
    fx.feed(streamgen::packetise(fs.stream.accessUnits, po), 0, fs.stream.accessUnits.size());
    ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= 2; }));
    for (const Received& r : fx.received) EXPECT_EQ(r.colorSpace, c.colorSpace) << "picture " << r.id;
  }
}

// A 4:2:2 camera on RTP/JPEG (type 0, tables in band), cut by the simulator's packetiser.
struct JpegStream {
  std::vector<streamgen::Packet> packets;
  std::vector<std::vector<uint8_t>> luma, chroma;  // expected, as in FormatStream
};

struct JpegPicture {
  bool yuv422;
  uint8_t field;  // type-specific value of the RTP/JPEG main header
};

// RTP/JPEG packets of the pictures (3600 ticks apart) and, per picture, its planes as libavcodec
// decodes the JPEG alone, chroma rows of 4:2:2 taken every second one.
JpegStream jpegStream(const std::vector<JpegPicture>& pictures) {
  av_log_set_level(AV_LOG_ERROR);
  JpegStream out;
  const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* dctx = avcodec_alloc_context3(dec);
  avcodec_open2(dctx, dec, nullptr);
  AVFrame* decoded = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  uint16_t seq = 100;
  for (size_t i = 0; i < pictures.size(); ++i) {
    streamgen::JpegOptions jo;
    jo.width = FORMAT_W;
    jo.height = FORMAT_H;
    jo.yuv422 = pictures[i].yuv422;
    jo.shift = 3 * static_cast<int>(i);
    const streamgen::Bytes jpeg = streamgen::encodeJpeg(jo);
    std::vector<std::vector<uint8_t>> payloads;
    EXPECT_TRUE(devicesim::packetiseJpeg(jpeg.data(), jpeg.size(), 255, 500, payloads));
    for (std::vector<uint8_t>& payload : payloads) payload[0] = pictures[i].field;
    const uint32_t ts = 1000 + 3600u * static_cast<uint32_t>(i);
    for (size_t k = 0; k < payloads.size(); ++k) {
      streamgen::Packet p;
      const bool last = k + 1 == payloads.size();
      p.bytes = {0x80, static_cast<uint8_t>(26 | (last ? 0x80 : 0)), static_cast<uint8_t>(seq >> 8),
                 static_cast<uint8_t>(seq), static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                 static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0x12, 0x34, 0xab, 0xcd};
      ++seq;
      p.bytes.insert(p.bytes.end(), payloads[k].begin(), payloads[k].end());
      p.accessUnit = i;
      out.packets.push_back(std::move(p));
    }

    pkt->data = const_cast<uint8_t*>(jpeg.data());
    pkt->size = static_cast<int>(jpeg.size());
    avcodec_send_packet(dctx, pkt);
    EXPECT_EQ(avcodec_receive_frame(dctx, decoded), 0);
    EXPECT_EQ(decoded->format, pictures[i].yuv422 ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUVJ420P);
    const int chromaStep = pictures[i].yuv422 ? 2 : 1;
    std::vector<uint8_t> y, c;
    for (int row = 0; row < FORMAT_H; ++row)
      y.insert(y.end(), decoded->data[0] + row * decoded->linesize[0], decoded->data[0] + row * decoded->linesize[0] + FORMAT_W);
    for (int row = 0; row < FORMAT_H / 2; ++row)
      for (int x = 0; x < FORMAT_W / 2; ++x) {
        c.push_back(static_cast<uint8_t>(decoded->data[1][chromaStep * row * decoded->linesize[1] + x] + 128));
        c.push_back(static_cast<uint8_t>(decoded->data[2][chromaStep * row * decoded->linesize[2] + x] + 128));
      }
    out.luma.push_back(std::move(y));
    out.chroma.push_back(std::move(c));
    av_frame_unref(decoded);
  }
  av_packet_free(&pkt);
  av_frame_free(&decoded);
  avcodec_free_context(&dctx);
  return out;
}

TEST(DecoderPLXMMX, Jpeg422PicturesReachTheFramesAsEightBit420) {
  const JpegStream js = jpegStream(std::vector<JpegPicture>(6, JpegPicture{true, 0}));
  DecoderFixture fx;
  fx.feed(js.packets, 0, 6);
  ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= 6; })) << fx.received.size();
  for (size_t i = 0; i < fx.received.size(); ++i) {
    const Received& r = fx.received[i];
    EXPECT_EQ(r.width, FORMAT_W);
    EXPECT_EQ(r.height, FORMAT_H);
    EXPECT_EQ(r.luma, js.luma[i]) << "luma of picture " << i;
    EXPECT_EQ(r.chroma, js.chroma[i]) << "chroma of picture " << i;
    // Times follow the RTP timestamps (3600 ticks apart), not the moments the pictures arrived
    // (all at once). The way through the counter and the wall clock reads the two clocks a few
    // microseconds apart on a busy machine, so half a millisecond is allowed.
    if (i) {
      EXPECT_NEAR(static_cast<int32_t>(r.streamTimestamp - fx.received[i - 1].streamTimestamp), 3600, 45) << i;
    }
  }
}

TEST(DecoderPLXMMX, MetadataTimeGivesThePictureTimeAndSubviewsComeAlong) {
  streamgen::EncodeOptions eo;
  eo.frames = 12;
  eo.gop = 12;
  streamgen::EncodedStream s = streamgen::encode(eo);
  // Each unit its own NTP second (half a second in), in a zone 4 quarter-hours east, and a complete
  // list of three subviews.
  auto ntpOf = [](size_t unit) { return (uint64_t{0xe8000000u} + unit) << 32 | 0x80000000u; };
  for (size_t u = 0; u < s.accessUnits.size(); ++u) {
    streamgen::Bytes payload;
    streamgen::Bytes time;
    streamgen::appendBE64(time, ntpOf(u));
    time.push_back(4);
    streamgen::appendItem(payload, 132, time);
    for (uint16_t id : {0, 1, 2}) {
      streamgen::Bytes sub;
      streamgen::appendBE16(sub, id);
      streamgen::appendItem(sub, 133, {0, 0, 0, 0, 0x40, 0, 0x40, 0});
      streamgen::appendItem(payload, 137, sub);
    }
    streamgen::appendItem(payload, 255, {});
    std::vector<streamgen::AccessUnit> one{s.accessUnits[u]};
    streamgen::addMetadata(one, payload);
    s.accessUnits[u] = one[0];
  }
  const auto packets = streamgen::packetise(s.accessUnits, {});
  DecoderFixture fx;
  fx.feed(packets, 0, s.accessUnits.size());
  const size_t want = s.accessUnits.size() - DECODER_DELAY;
  ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= want; })) << fx.received.size();
  for (const Received& r : fx.received) {
    EXPECT_EQ(r.time90k, sys::ntpToTicks(ntpOf(r.id)) + 3600ull * 90000) << r.id;
    EXPECT_EQ(r.subviewIds, (std::vector<uint16_t>{0, 1, 2})) << r.id;
  }
}

// The rows of two pictures of one size (`bytes` to a row), taken in turn.
std::vector<uint8_t> interleaveRows(const std::vector<uint8_t>& even, const std::vector<uint8_t>& odd, size_t bytes) {
  std::vector<uint8_t> out;
  for (size_t r = 0; r < even.size() / bytes; ++r) {
    out.insert(out.end(), even.begin() + r * bytes, even.begin() + (r + 1) * bytes);
    out.insert(out.end(), odd.begin() + r * bytes, odd.begin() + (r + 1) * bytes);
  }
  return out;
}

// Interlaced RTP/JPEG: an odd field and the even one that follows make one frame of twice the
// height, its rows taken in turn; a single field is line-doubled; an even field without its odd
// one shows nothing.
TEST(DecoderPLXMMX, JpegFieldsAreWovenIntoFrames) {
  const JpegStream js = jpegStream({{false, 2}, {false, 1}, {false, 2}, {false, 3}});
  DecoderFixture fx;
  fx.feed(js.packets, 0, 4, -1, true, [](size_t unit) { return unit == 2 || unit == 3; });
  ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= 2; })) << fx.received.size();
  sys::sleepMs(50);
  fx.drain();
  ASSERT_EQ(fx.received.size(), 2u);
  const struct {
    size_t even, odd;
  } want[] = {{1, 2}, {3, 3}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Received& r = fx.received[i];
    EXPECT_EQ(r.width, FORMAT_W);
    EXPECT_EQ(r.height, 2 * FORMAT_H);
    EXPECT_EQ(r.luma, interleaveRows(js.luma[want[i].even], js.luma[want[i].odd], FORMAT_W));
    EXPECT_EQ(r.chroma, interleaveRows(js.chroma[want[i].even], js.chroma[want[i].odd], FORMAT_W / 2 * 2));
  }
  // The woven frame takes its first field's time.
  // Half a millisecond for the two clock reads on the way through the wall clock, as above.
  EXPECT_NEAR(static_cast<int32_t>(fx.received[1].streamTimestamp - fx.received[0].streamTimestamp), 2 * 3600, 45);
}

// An SPS of an encoder's stream with another picture width, in macroblocks (no scaling matrix).
std::vector<uint8_t> spsWithWidth(const std::vector<uint8_t>& nal, uint32_t macroblocks) {
  std::vector<uint8_t> rbsp;
  for (size_t i = 1, zeros = 0; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(nal[i]);
    zeros = nal[i] == 0 ? zeros + 1 : 0;
  }
  size_t pos = 0;
  auto bit = [&] {
    const uint32_t b = (rbsp[pos / 8] >> (7 - pos % 8)) & 1u;
    ++pos;
    return b;
  };
  auto u = [&](int n) {
    uint32_t v = 0;
    while (n--) v = v << 1 | bit();
    return v;
  };
  auto ue = [&] {
    int zeros = 0;
    while (!bit()) ++zeros;
    return (1u << zeros) - 1 + u(zeros);
  };
  BitWriter w;
  const uint32_t profile = u(8);
  w.u(8, profile).u(16, u(16)).ue(ue());
  if (profile >= 100) {
    const uint32_t chromaFormat = ue();
    w.ue(chromaFormat);
    if (chromaFormat == 3) w.u(1, u(1));
    w.ue(ue()).ue(ue()).u(1, u(1));
    EXPECT_EQ(u(1), 0u) << "scaling matrix";
    w.u(1, 0);
  }
  w.ue(ue());  // log2_max_frame_num_minus4
  const uint32_t pocType = ue();
  EXPECT_NE(pocType, 1u);
  w.ue(pocType);
  if (pocType == 0) w.ue(ue());
  w.ue(ue()).u(1, u(1));  // reference frames, gaps allowed
  ue();
  w.ue(macroblocks - 1);
  size_t last = rbsp.size() * 8 - 1;  // the stop bit
  while (!((rbsp[last / 8] >> (7 - last % 8)) & 1)) --last;
  while (pos < last) w.u(1, bit());
  std::vector<uint8_t> out{nal[0]};
  const std::vector<uint8_t> escaped = streamgen::escape(w.finish());
  out.insert(out.end(), escaped.begin(), escaped.end());
  return out;
}

// A stream may declare pictures wider than a frame's 16-bit size, which libavcodec decodes. None
// is shown, neither held nor copied (copied, it ran past the frame's textures, made for its width
// cut to 16 bits).
TEST(DecoderPLXMMX, PicturesLargerThanAFrameSaysAreDropped) {
  constexpr size_t GOP = 4;
  streamgen::EncodeOptions eo;
  eo.frames = 2 * GOP;
  eo.gop = GOP;
  streamgen::EncodedStream s = streamgen::encode(eo);
  for (size_t i = GOP; i < 2 * GOP; ++i)
    for (std::vector<uint8_t>& nal : s.accessUnits[i].nalUnits)
      if ((nal[0] & 0x1f) == 7) nal = spsWithWidth(nal, 4100);  // 65,600 pixels
  const Reference ref = referenceDecode(s, eo.codec);
  ASSERT_EQ(ref.luma.size(), 2 * GOP);
  ASSERT_EQ(ref.luma[GOP].size(), 65600u * eo.height) << "libavcodec decodes the wide pictures";
  const auto packets = streamgen::packetise(s.accessUnits, {});
  for (bool live : {true, false}) {
    SCOPED_TRACE(live);
    DecoderFixture fx;
    fx.decoder->setLive(live);
    fx.feed(packets, 0, s.accessUnits.size(), false);
    // Replay's frame threads hand out the pictures they hold at the pause.
    ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= GOP; })) << fx.received.size();
    sys::sleepMs(300);
    fx.drain();
    ASSERT_EQ(fx.received.size(), GOP);
    for (size_t i = 0; i < GOP; ++i) {
      EXPECT_EQ(fx.received[i].width, eo.width);
      EXPECT_EQ(fx.received[i].luma, ref.luma[i]) << i;
    }
  }
}

TEST(DecoderPLXMMX, RefusesOtherPayloadTypes) {
  DecoderFixture fx;
  for (uint8_t pt : {0, 8, 96, 97, 98, 127}) {
    uint8_t packet[16] = {0x80, pt};
    EXPECT_FALSE(fx.decoder->decodeFromRTP(packet, sizeof(packet), 0)) << int(pt);
  }
  uint8_t tooShort[4] = {0x80, 35};
  EXPECT_FALSE(fx.decoder->decodeFromRTP(tooShort, sizeof(tooShort), 0));
}

TEST(DecoderPLXMMX, LossAsksForAKeyFrameAndThePictureRecoversAtTheNext) {
  streamgen::EncodeOptions eo;
  eo.frames = 40;
  eo.gop = 10;
  const streamgen::EncodedStream s = streamgen::encode(eo);
  const Reference ref = referenceDecode(s, eo.codec);
  const auto packets = streamgen::packetise(s.accessUnits, {});
  DecoderFixture fx;
  fx.feed(packets, 0, 12);
  ASSERT_TRUE(fx.pumpUntil([&] { return fx.statusList().size() == 1; }));
  // Unit 13 lost: the units up to the next key frame (20) are not decoded.
  fx.feed(packets, 12, s.accessUnits.size(), 13, true, [](size_t unit) { return unit < 13 || unit >= 20; });
  ASSERT_TRUE(fx.pumpUntil([&] { return !fx.received.empty() && fx.received.back().id >= 22; }));
  const auto st = fx.statusList();
  EXPECT_GE(std::count(st.begin(), st.end(), 2u), 2) << "start and loss";
  bool sawRecoveredKey = false;
  for (const Received& r : fx.received) {
    if (r.id <= 12) {
      EXPECT_EQ(r.luma, ref.luma[r.id]) << r.id;
    }
    // Nothing between the loss and the next key frame is shown; the units have new numbers after
    // the gap, so compare by content against the reference's recovery point.
    if (r.flags & DecodedVideoFrame::Flag_Discontinuity) {
      EXPECT_TRUE(r.flags & DecodedVideoFrame::Flag_Key);
      EXPECT_EQ(r.luma, ref.luma[20]);
      sawRecoveredKey = true;
    }
  }
  EXPECT_TRUE(sawRecoveredKey);
}

// A packet whose payload cannot be used breaks its unit as a lost one does, also when nothing is
// missing from the sequence: nothing is shown until the next key frame, which is asked for. A
// unit broken in its first fragment has no type and never left the de-encapsulator to say so.
struct DamageCase {
  const char* name;
  streamgen::Codec codec;
  uint8_t clear, set;  // FU header bits of the damaged fragment (0x80 start, 0x40 end)
  bool first;          // the first fragment of the unit's first fragmented NAL unit, else its last
};

class DecoderPLXMMXDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DecoderPLXMMXDamage, UnusablePayloadWaitsForTheNextKeyFrame) {
  constexpr size_t DAMAGED = 13, KEY = 20;
  const DamageCase& dc = GetParam();
  const bool h264 = dc.codec == streamgen::Codec::H264;
  streamgen::EncodeOptions eo;
  eo.codec = dc.codec;
  eo.width = 128;
  eo.height = 96;
  eo.frames = 30;
  eo.gop = 10;
  eo.noise = 60;  // units large enough to be fragmented
  const streamgen::EncodedStream s = streamgen::encode(eo);
  const Reference ref = referenceDecode(s, eo.codec);
  streamgen::PacketOptions po;
  po.codec = eo.codec;
  po.payloadType = h264 ? 35 : 102;
  po.mtu = 300;
  auto packets = streamgen::packetise(s.accessUnits, po);
  const size_t fuHeader = 12 + (h264 ? 1 : 2);
  std::vector<size_t> fragments;
  for (size_t i = 0; i < packets.size(); ++i) {
    const streamgen::Packet& p = packets[i];
    const uint8_t type = h264 ? p.bytes[12] & 0x1f : (p.bytes[12] >> 1) & 0x3f;
    if (p.accessUnit == DAMAGED && type == (h264 ? 28 : 49)) fragments.push_back(i);
  }
  ASSERT_GE(fragments.size(), 2u);
  uint8_t& header = packets[dc.first ? fragments.front() : fragments.back()].bytes[fuHeader];
  ASSERT_EQ(header & 0xc0, dc.first ? 0x80 : 0x40);
  header = static_cast<uint8_t>((header & ~dc.clear) | dc.set);

  DecoderFixture fx;
  fx.feed(packets, 0, s.accessUnits.size(), -1, true, [&](size_t unit) { return unit < DAMAGED || unit >= KEY; });
  ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= s.accessUnits.size() - (KEY - DAMAGED); }));
  sys::sleepMs(20);
  fx.drain();
  ASSERT_EQ(fx.received.size(), s.accessUnits.size() - (KEY - DAMAGED));
  for (size_t i = 0; i < fx.received.size(); ++i) {
    const size_t unit = i < DAMAGED ? i : i + (KEY - DAMAGED);
    EXPECT_EQ(fx.received[i].luma, ref.luma[unit]) << "picture " << i << " is not unit " << unit;
  }
  const auto st = fx.statusList();
  EXPECT_EQ(std::count(st.begin(), st.end(), 2u), 2) << "start and damage";
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DecoderPLXMMXDamage,
    ::testing::Values(DamageCase{"H264StartWithoutStartBit", streamgen::Codec::H264, 0x80, 0, true},
                      DamageCase{"H264StartAndEndBits", streamgen::Codec::H264, 0, 0x40, true},
                      DamageCase{"H264EndWithoutEndBit", streamgen::Codec::H264, 0x40, 0, false},
                      DamageCase{"H265StartWithoutStartBit", streamgen::Codec::H265, 0x80, 0, true},
                      DamageCase{"H265EndWithoutEndBit", streamgen::Codec::H265, 0x40, 0, false},
                      DamageCase{"H265EndWithStartBit", streamgen::Codec::H265, 0, 0x80, false}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// The decoder shows live pictures where libavcodec decoded them: a frame held by the consumer
// keeps its picture while decoding goes on (libavcodec takes other buffers). Beyond the frames of
// its own, pictures are copied into pool frames; with those gone too, starving is reported once,
// and flowing once when frames come back.
TEST(DecoderPLXMMX, HeldFramesKeepTheirPicturesAndReportStarvingOnceThenFlowingOnce) {
  constexpr size_t POOL_FRAMES = 4, FRAMES = DECODER_FRAMES + POOL_FRAMES;
  streamgen::EncodeOptions eo;
  eo.frames = static_cast<int>(FRAMES) + 30;
  eo.gop = eo.frames;
  const streamgen::EncodedStream s = streamgen::encode(eo);
  const Reference ref = referenceDecode(s, eo.codec);
  const auto packets = streamgen::packetise(s.accessUnits, {});
  DecoderFixture fx(POOL_FRAMES);
  fx.holdFrames = true;
  fx.feed(packets, 0, FRAMES);
  ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= FRAMES; })) << fx.received.size();
  std::vector<uint8_t> luma, chroma;
  for (size_t i = 0; i < fx.held.size(); ++i) {
    const DecodedVideoFrame* f = fx.held[i];
    EXPECT_EQ(f->planeLayout, i < DECODER_FRAMES ? 3u : 2u) << i;
    EXPECT_EQ(f->releaseFunction != nullptr, i < DECODER_FRAMES) << i;
    readPlanes(f, &luma, &chroma);
    ASSERT_LT(f->id, ref.luma.size());
    EXPECT_EQ(luma, ref.luma[f->id]) << "held picture " << f->id << " was overwritten";
  }
  // One picture more, so that none is on its way when the frames come back.
  fx.feed(packets, FRAMES, FRAMES + 1, false);
  ASSERT_TRUE(fx.pumpUntil([&] {
    const auto st = fx.statusList();
    return std::count(st.begin(), st.end(), 3u) == 1;
  }));
  EXPECT_EQ(fx.received.size(), FRAMES);
  // The consumer lets go; later pictures flow again. The textures over held pictures are gone;
  // the texture pool keeps those it made for the pool frames.
  fx.holdFrames = false;
  for (DecodedVideoFrame* f : fx.held) fx.pool.returnFrame(f);
  fx.held.clear();
  EXPECT_EQ(rhi::getPoolCount(fx.dev.device, rhi::POOL_TEXTURES), fx.texturesBefore + 2 * POOL_FRAMES);
  fx.feed(packets, FRAMES + 1, s.accessUnits.size(), false);
  // The flowing report and the first picture after it take their own ways to the consumer.
  ASSERT_TRUE(fx.pumpUntil([&] {
    const auto st = fx.statusList();
    return std::count(st.begin(), st.end(), 4u) >= 1 && fx.received.size() > FRAMES;
  }));
  std::vector<uint32_t> episodes;
  for (uint32_t code : fx.statusList())
    if (code == 3 || code == 4) episodes.push_back(code);
  ASSERT_GE(episodes.size(), 2u);
  for (size_t i = 0; i < episodes.size(); ++i) EXPECT_EQ(episodes[i], i % 2 ? 4u : 3u) << i;
}

// The streams of a wall share one device: their decode threads wrap and drop the planes of held
// pictures, and drop queued ones a later picture replaces, while the display thread drops the
// ones it stops showing, all at once. Each picture shown has its own stream's size and content
// (a plane record handed to two streams would show the other's), decoders go while pictures of
// theirs are shown and queued, and every record comes back to the device.
TEST(DecoderPLXMMX, StreamsOnOneDeviceShowTheirOwnPicturesAndReturnEveryPlaneFromEveryThread) {
  constexpr size_t STREAMS = 6, SIZES = 3;
  struct Camera {
    streamgen::EncodeOptions options;
    Reference reference;
    std::vector<streamgen::Packet> packets;
  };
  std::vector<Camera> cameras(SIZES);
  for (size_t i = 0; i < SIZES; ++i) {
    Camera& c = cameras[i];
    c.options.width = 64 + 16 * static_cast<int>(i);
    c.options.height = 48 + 16 * static_cast<int>(i);
    c.options.frames = 60;
    c.options.gop = 30;
    const streamgen::EncodedStream s = streamgen::encode(c.options);
    c.reference = referenceDecode(s, c.options.codec);
    c.packets = streamgen::packetise(s.accessUnits, {});
  }
  VideoTestDevice dev{96, 128, 128};
  video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), dev.device, true, nullptr);
  const uint32_t texturesBefore = rhi::getPoolCount(dev.device, rhi::POOL_TEXTURES);
  struct Stream {
    explicit Stream(VideoTestDevice& dev, video::DecoderManager* manager)
        : scheduler(dev.pool),
          transfer(video::createDecoderFrameTransfer(utils::defaultHeap(), dev.device, &scheduler)),
          decoder(video::DecoderPLXMMX::init(manager, transfer, &scheduler, nullptr, nullptr)) {}
    video::VideoFrameScheduler scheduler;
    video::DecoderFrameTransfer* transfer;
    video::Decoder* decoder;
  };
  std::vector<std::unique_ptr<Stream>> streams;
  for (size_t i = 0; i < STREAMS; ++i) streams.push_back(std::make_unique<Stream>(dev, manager));
  std::atomic<size_t> feeding{STREAMS};
  // Written by the display loop; a feeder sends its second half only once a picture of the first
  // was shown, so that every stream shows two even when the display loop is starved.
  std::vector<std::atomic<size_t>> shown(STREAMS);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::thread> feeders;
  for (size_t i = 0; i < STREAMS; ++i)
    feeders.emplace_back([&, i] {
      const Camera& c = cameras[i % SIZES];
      for (size_t p = 0; p < c.packets.size(); ++p) {
        if (p > 0 && c.packets[p].accessUnit == static_cast<size_t>(c.options.frames / 2) && c.packets[p - 1].accessUnit != c.packets[p].accessUnit)
          while (shown[i].load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        streams[i]->decoder->decodeFromRTP(c.packets[p].bytes.data(), static_cast<uint32_t>(c.packets[p].bytes.size()), 0);
        const bool lastOfUnit = p + 1 == c.packets.size() || c.packets[p + 1].accessUnit != c.packets[p].accessUnit;
        // Bursts of three pictures: the later ones of a burst replace the earlier on the queue.
        if (lastOfUnit && c.packets[p].accessUnit % 3 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(2 + i % 3));
      }
      --feeding;
    });
  size_t held = 0, wrong = 0;
  std::vector<uint8_t> luma, chroma;
  // After the feeders end, the loop goes on for 20 more passes and until every stream showed two
  // pictures: on a loaded machine the decode threads may still be behind when feeding ends.
  const auto everyStreamShown = [&] { return std::all_of(shown.begin(), shown.end(), [](const std::atomic<size_t>& n) { return n.load() >= 2; }); };
  for (int settle = 0; (settle < 20 || !everyStreamShown()) && std::chrono::steady_clock::now() < deadline;
       settle += feeding.load() == 0) {
    for (size_t i = 0; i < STREAMS; ++i) {
      Stream& s = *streams[i];
      s.decoder->update();
      s.transfer->update();
      if (!s.scheduler.advanceScheduler(sys::performanceCounter())) continue;
      const DecodedVideoFrame* f = s.scheduler.getCurrentFrame();
      const Camera& c = cameras[i % SIZES];
      ++shown[i];
      held += f->planeLayout == 3;
      readPlanes(f, &luma, &chroma);
      const bool own = f->width == c.options.width && f->height == c.options.height &&
                       (f->planeLayout != 3 || rhi::getNativeTexture(f->texturePlane)->width == f->width) &&
                       f->id < c.reference.luma.size() && luma == c.reference.luma[f->id];
      wrong += !own;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  for (std::thread& t : feeders) t.join();
  EXPECT_EQ(wrong, 0u);
  for (size_t i = 0; i < STREAMS; ++i) EXPECT_GE(shown[i].load(), 2u) << "stream " << i;
  EXPECT_GT(held, 0u);
  // The last pictures are still shown: each decoder takes its frames back from its scheduler.
  for (auto& s : streams) {
    video::destroyDecoder(s->decoder);
    s->decoder = nullptr;
  }
  for (auto& s : streams) video::destroyDecoderFrameTransfer(s->transfer);
  streams.clear();
  dev.pool->trim();
  EXPECT_EQ(rhi::getPoolCount(dev.device, rhi::POOL_TEXTURES), texturesBefore);
  video::destroyDecoderManager(manager);
}

// A stream whose parameter sets change the picture size at a key frame (a camera reconfigured),
// odd sizes among them: each picture comes at its own size with libavcodec's content, held live
// and copied in replay.
TEST_P(DecoderPLXMMXCodecs, PicturesFollowASizeChangeOfTheStream) {
  constexpr int SIZES[][2] = {{110, 78}, {128, 128}, {64, 48}};
  constexpr size_t UNITS = 8;
  std::vector<streamgen::AccessUnit> units;
  std::vector<std::vector<uint8_t>> luma;
  for (const auto& size : SIZES) {
    streamgen::EncodeOptions eo;
    eo.codec = GetParam().codec;
    eo.width = size[0];
    eo.height = size[1];
    eo.frames = static_cast<int>(UNITS);
    eo.gop = static_cast<int>(UNITS);
    const streamgen::EncodedStream s = streamgen::encode(eo);
    const Reference ref = referenceDecode(s, eo.codec);
    for (streamgen::AccessUnit u : s.accessUnits) {
      u.pts += static_cast<int64_t>(units.size());
      units.push_back(std::move(u));
    }
    luma.insert(luma.end(), ref.luma.begin(), ref.luma.end());
  }
  streamgen::PacketOptions po;
  po.codec = GetParam().codec;
  po.payloadType = GetParam().payloadType;
  const auto packets = streamgen::packetise(units, po);
  for (bool live : {true, false}) {
    SCOPED_TRACE(live);
    DecoderFixture fx;
    fx.decoder->setLive(live);
    if (!live) fx.pacingDelay = TRANSFER_QUEUE;
    fx.feed(packets, 0, units.size());
    ASSERT_TRUE(fx.receive(units.size())) << fx.received.size();
    for (size_t i = 0; i < units.size(); ++i) {
      const Received& r = fx.received[i];
      EXPECT_EQ(r.width, SIZES[i / UNITS][0]) << i;
      EXPECT_EQ(r.height, SIZES[i / UNITS][1]) << i;
      EXPECT_EQ(r.planeLayout, live ? 3u : 2u) << i;
      EXPECT_EQ(r.luma, luma[i]) << "picture " << i;
    }
  }
}

// Live pictures are not held back: each leaves the decoder before the next one's packets come.
TEST_P(DecoderPLXMMXCodecs, EachPictureIsDeliveredBeforeTheNextIsPushed) {
  streamgen::EncodeOptions eo;
  eo.codec = GetParam().codec;
  eo.frames = 12;
  eo.gop = 6;
  const streamgen::EncodedStream s = streamgen::encode(eo);
  streamgen::PacketOptions po;
  po.codec = eo.codec;
  po.payloadType = GetParam().payloadType;
  const auto packets = streamgen::packetise(s.accessUnits, po);
  DecoderFixture fx;
  for (size_t unit = 0; unit < s.accessUnits.size(); ++unit) {
    fx.feed(packets, unit, unit + 1, false);
    ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() == unit + 1; })) << "picture " << unit;
    EXPECT_EQ(fx.received.back().id, unit);
  }
}

// The arrival time a frame carries is the time its last packet came, also when the copy into
// the frame takes long (the counter and the wall clock are read together). 10-bit pictures are
// converted into scratch memory and so copied.
TEST(DecoderPLXMMX, ArrivalTimeStaysTrueWhenTheCopyIsSlow) {
  const FormatStream fs = encodeInFormat({"libx264", AV_PIX_FMT_YUV420P10LE, streamgen::Codec::H264, 35, 1, 2});
  ASSERT_EQ(fs.luma.size(), static_cast<size_t>(FORMAT_FRAMES));
  const auto packets = streamgen::packetise(fs.stream.accessUnits, {});
  DecoderFixture fx;
  fx.feedTransfer.delayMs = 200;
  const uint64_t slack = sys::msToCounter(50);  // well below the copy's delay
  for (size_t unit = 0; unit < 5; ++unit) {
    const uint64_t before = sys::performanceCounter();
    fx.feed(packets, unit, unit + 1, false);
    const uint64_t after = sys::performanceCounter();
    ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() == unit + 1; })) << "picture " << unit;
    EXPECT_EQ(fx.received.back().planeLayout, 2u) << "not copied";
    const uint64_t arrival = fx.received.back().arrivalTime;
    EXPECT_GE(arrival + slack, before) << unit;
    EXPECT_LE(arrival, after + slack) << unit;
  }
}

// Units pushed back to back, as after a stall: the stream clock, anchored on the first, puts each
// later one a frame interval further ahead of its arrival. A live picture is due at its arrival
// at the latest; a replayed one keeps the stream's pacing.
TEST(DecoderPLXMMX, LivePicturesAreDueByTheirArrivalReplayKeepsTheStreamPacing) {
  streamgen::EncodeOptions eo;
  eo.frames = 24;  // more than replay's frame threads hold
  eo.gop = 24;
  const streamgen::EncodedStream s = streamgen::encode(eo);
  streamgen::PacketOptions po;
  po.ticksPerFrame = 3000;
  const auto packets = streamgen::packetise(s.accessUnits, po);
  const uint64_t interval = sys::msToCounter(1000) / 30, slack = sys::msToCounter(2);
  for (bool live : {true, false}) {
    SCOPED_TRACE(live);
    DecoderFixture fx;
    fx.decoder->setLive(live);
    fx.feed(packets, 0, s.accessUnits.size(), false);
    // Replay decodes on frame threads: the last pictures stay until more come.
    ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() >= 3; }));
    for (size_t i = 1; i < fx.received.size(); ++i) {
      const Received& r = fx.received[i];
      EXPECT_EQ((r.flags & DecodedVideoFrame::Flag_Live) != 0, live) << i;
      if (live) {
        EXPECT_LE(r.displayTime, r.arrivalTime + slack) << i;
      } else {
        const int64_t ahead = static_cast<int64_t>(r.displayTime - fx.received[0].displayTime);
        const uint64_t units = r.id - fx.received[0].id;
        EXPECT_NEAR(static_cast<double>(ahead), static_cast<double>(units * interval), static_cast<double>(slack)) << i;
      }
    }
  }
}

}  // namespace

// A replay that pauses shows its last picture: the pictures the frame threads hold come out
// when the units stop. Units after the pause decode on from there, each picture once.
TEST(DecoderPLXMMX, ReplayPauseHandsOutThePicturesTheThreadsHoldAndGoesOnAfter) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "frame threads need two processors";
  constexpr size_t PAUSED_AT = 20, GOP = 12;  // paused mid-GOP
  streamgen::EncodeOptions eo;
  eo.frames = 32;
  eo.gop = GOP;
  const streamgen::EncodedStream s = streamgen::encode(eo);
  const Reference ref = referenceDecode(s, eo.codec);
  const auto packets = streamgen::packetise(s.accessUnits, {});
  DecoderFixture fx;
  fx.decoder->setLive(false);
  // The frame threads hold fewer pictures than the transfer takes at once: the feed waits for
  // pictures only beyond that, so that it never outruns the transfer itself.
  fx.pacingDelay = TRANSFER_QUEUE;
  fx.feed(packets, 0, PAUSED_AT);
  ASSERT_TRUE(fx.receive(PAUSED_AT)) << fx.received.size();
  // On from the pause to the end, which is a pause too.
  fx.feed(packets, PAUSED_AT, s.accessUnits.size());
  ASSERT_TRUE(fx.receive(s.accessUnits.size())) << fx.received.size();
  EXPECT_EQ(fx.received.size(), s.accessUnits.size());
  for (size_t i = 0; i < fx.received.size(); ++i) {
    EXPECT_EQ(fx.received[i].id, i);
    EXPECT_EQ(fx.received[i].luma, ref.luma[i]) << "picture " << i;
  }
}

size_t processThreads() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// A live source opens its decoder before the first unit, as for a stream of one slice; the first
// key frame still plans it: a stream of several slices decodes on slice threads (libavcodec's
// workers join the process), and a source turned to replay before any unit holds pictures back
// on frame threads from the first one on.
TEST(DecoderPLXMMX, TheFirstKeyFramePlansTheDecoderOpenedAheadOfIt) {
  if (mmx::processorCount() < 2) GTEST_SKIP() << "slice and frame threads need two processors";
  streamgen::EncodeOptions eo;
  eo.width = 128;
  eo.height = 96;
  eo.frames = 4;
  eo.gop = 4;
  eo.encoderParams = "slices=4";
  const streamgen::EncodedStream s = streamgen::encode(eo);
  const auto packets = streamgen::packetise(s.accessUnits, {});
  {
    DecoderFixture fx;
    const size_t before = processThreads();
    fx.feed(packets, 0, 1, false);
    ASSERT_TRUE(fx.pumpUntil([&] { return fx.received.size() == 1; }));
    EXPECT_GT(processThreads(), before) << "the first key frame of four slices decoded on one thread";
  }
  {
    DecoderFixture fx;
    sys::sleepMs(50);  // for the decode thread to open its decoder ahead, live
    fx.decoder->setLive(false);
    fx.feed(packets, 0, 1, false);
    for (int i = 0; i < 20; ++i) {  // well below the pause that would hand it out
      fx.decoder->update();
      fx.drain();
      sys::sleepMs(1);
    }
    EXPECT_TRUE(fx.received.empty()) << "the replay's first picture was not held by frame threads";
  }
}

// Replay decodes for throughput from the next key frame on: frame threads hold pictures back.
// Turning live again hands out what they held at the next key frame, so nothing is lost across
// either switch, and live pictures again leave before the next one's packets come.
TEST(DecoderPLXMMX, ReplayHoldsPicturesBackFromTheNextKeyFrameAndLiveAgainLosesNone) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "frame threads need two processors";
  constexpr size_t GOP = 8;
  streamgen::EncodeOptions eo;
  eo.frames = 3 * GOP;
  eo.gop = GOP;
  const streamgen::EncodedStream s = streamgen::encode(eo);
  const Reference ref = referenceDecode(s, eo.codec);
  const auto packets = streamgen::packetise(s.accessUnits, {});
  DecoderFixture fx;
  auto pumpFor = [&](int ms) {
    for (int i = 0; i < ms; ++i) {
      fx.decoder->update();
      fx.drain();
      sys::sleepMs(1);
    }
  };
  auto pushDelivered = [&](size_t unit) {
    fx.feed(packets, unit, unit + 1, false);
    return fx.pumpUntil([&] { return fx.received.size() == unit + 1; });
  };
  // Live until the second key frame, though replay is asked for halfway through the first GOP.
  for (size_t unit = 0; unit < GOP; ++unit) {
    if (unit == GOP / 2) fx.decoder->setLive(false);
    ASSERT_TRUE(pushDelivered(unit)) << "picture " << unit;
  }
  // The key frame goes to the first of several frame threads and stays there.
  fx.feed(packets, GOP, GOP + 1, false);
  pumpFor(20);  // well below the pause that would hand it out
  EXPECT_EQ(fx.received.size(), GOP);
  for (size_t unit = GOP + 1; unit < 2 * GOP; ++unit) {
    if (unit == GOP + GOP / 2) fx.decoder->setLive(true);
    fx.feed(packets, unit, unit + 1, false);
    pumpFor(5);
  }
  for (size_t unit = 2 * GOP; unit < 3 * GOP; ++unit) ASSERT_TRUE(pushDelivered(unit)) << "picture " << unit;
  ASSERT_EQ(fx.received.size(), s.accessUnits.size());
  for (size_t i = 0; i < fx.received.size(); ++i) {
    EXPECT_EQ(fx.received[i].id, i);
    EXPECT_EQ(fx.received[i].luma, ref.luma[i]) << "picture " << i;
  }
}
