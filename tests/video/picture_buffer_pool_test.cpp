#include "video/decode/linux/mmx/picture_buffer_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "stream_generator.h"

namespace {

// Whether the page of the address is mapped and in memory.
bool resident(const uint8_t* address) {
  const long page = sysconf(_SC_PAGESIZE);
  auto* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) / page * page);
  unsigned char inMemory = 0;
  return mincore(start, 1, &inMemory) == 0 && (inMemory & 1);
}

// An H.264 decoder whose pictures come from a pool, as the sources open theirs.
struct PooledDecoder {
  mmx::PictureBufferPool* pool = mmx::createPictureBufferPool();
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::vector<uint8_t>> units;
  size_t next = 0;

  explicit PooledDecoder(const streamgen::EncodedStream& s) {
    for (const streamgen::AccessUnit& au : s.accessUnits) units.push_back(streamgen::joinAnnexB(au, AV_INPUT_BUFFER_PADDING_SIZE));
    const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx = avcodec_alloc_context3(c);
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx->opaque = pool;
    ctx->get_buffer2 = &mmx::getPictureBuffer;
    EXPECT_EQ(avcodec_open2(ctx, c, nullptr), 0);
  }
  ~PooledDecoder() {
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    mmx::releasePictureBufferPool(pool);
  }
  // The next unit's picture, kept by the caller (av_frame_free), or null.
  AVFrame* decodeNext() {
    const std::vector<uint8_t>& u = units[next++ % units.size()];
    pkt->data = const_cast<uint8_t*>(u.data());
    pkt->size = static_cast<int>(u.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_send_packet(ctx, pkt) < 0 || avcodec_receive_frame(ctx, frame) < 0) return nullptr;
    AVFrame* kept = av_frame_clone(frame);
    av_frame_unref(frame);
    return kept;
  }
};

streamgen::EncodedStream cameraStream(int width = 320, int height = 240, int frames = 30) {
  streamgen::EncodeOptions eo;
  eo.width = width;
  eo.height = height;
  eo.frames = frames;
  eo.gop = 30;
  eo.noise = 16;
  return streamgen::encode(eo);
}

// The visible luma rows of a picture.
std::vector<uint8_t> luma(const AVFrame* f) {
  std::vector<uint8_t> rows;
  for (int y = 0; y < f->height; ++y) rows.insert(rows.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width);
  return rows;
}

// The luma of every picture of the stream, from libavcodec's own buffers.
std::vector<std::vector<uint8_t>> referenceLuma(const streamgen::EncodedStream& s) {
  const AVCodec* c = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  EXPECT_EQ(avcodec_open2(ctx, c, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::vector<uint8_t>> out;
  for (const streamgen::AccessUnit& au : s.accessUnits) {
    std::vector<uint8_t> u = streamgen::joinAnnexB(au, AV_INPUT_BUFFER_PADDING_SIZE);
    pkt->data = u.data();
    pkt->size = static_cast<int>(u.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_send_packet(ctx, pkt) < 0) break;
    while (avcodec_receive_frame(ctx, frame) == 0) {
      out.push_back(luma(frame));
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
}

// A burst of pictures held at once takes blocks of its own; once they are back and a while of
// pictures has needed no more than a couple, the blocks of the burst go back to the system.
TEST(PictureBufferPool, BlocksOfABurstGoBackToTheSystemOnceUnneeded) {
  PooledDecoder d(cameraStream());
  std::vector<AVFrame*> burst;
  for (int i = 0; i < 12; ++i) {
    AVFrame* f = d.decodeNext();
    ASSERT_TRUE(f);
    // One block per picture, its planes inside it.
    ASSERT_TRUE(f->buf[0] && !f->buf[1]);
    EXPECT_GE(f->data[1], f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * f->height);
    EXPECT_GE(f->data[2], f->data[1] + static_cast<ptrdiff_t>(f->linesize[1]) * (f->height / 2));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f->data[0]) % 64, 0u);
    burst.push_back(f);
  }
  std::vector<const uint8_t*> blocks;
  for (AVFrame* f : burst) {
    blocks.push_back(f->data[0]);
    av_frame_free(&f);
  }
  // A live stream: each picture let go before the next.
  for (int i = 0; i < 100; ++i) {
    AVFrame* f = d.decodeNext();
    ASSERT_TRUE(f);
    av_frame_free(&f);
  }
  size_t stillResident = 0;
  for (const uint8_t* b : blocks) stillResident += resident(b);
  // The decoder's reference, the picture it decodes and a spare at most.
  EXPECT_LE(stillResident, 3u);
}

// Pictures held at once beyond the blocks the pool's mapping has room for, then a stream of
// another size on the same decoder after they went back: every picture keeps what was decoded
// into it while the others are decoded, held and given back.
TEST(PictureBufferPool, PicturesBeyondTheMappingAndOfANewSizeKeepTheirContents) {
  const streamgen::EncodedStream small = cameraStream(320, 240, 40), large = cameraStream(640, 480, 40);
  PooledDecoder d(small);
  const std::vector<std::vector<uint8_t>> references[] = {referenceLuma(small), referenceLuma(large)};
  for (const std::vector<std::vector<uint8_t>>& reference : references) {
    if (&reference == &references[1]) {
      d.units.clear();
      for (const streamgen::AccessUnit& au : large.accessUnits)
        d.units.push_back(streamgen::joinAnnexB(au, AV_INPUT_BUFFER_PADDING_SIZE));
      d.next = 0;
    }
    ASSERT_EQ(reference.size(), 40u);
    std::vector<AVFrame*> held;
    for (size_t i = 0; i < reference.size(); ++i) {
      AVFrame* f = d.decodeNext();
      ASSERT_TRUE(f);
      held.push_back(f);
    }
    for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(luma(held[i]), reference[i]) << "picture " << i;
    for (AVFrame*& f : held) av_frame_free(&f);
  }
}

// A picture held past its decoder and pool keeps its memory; the block goes with it.
TEST(PictureBufferPool, HeldPicturesOutliveTheDecoder) {
  AVFrame* held = nullptr;
  std::vector<uint8_t> luma;
  {
    PooledDecoder d(cameraStream());
    held = d.decodeNext();
    ASSERT_TRUE(held);
    luma.assign(held->data[0], held->data[0] + held->linesize[0] * held->height);
  }
  ASSERT_TRUE(resident(held->data[0]));
  EXPECT_TRUE(std::equal(luma.begin(), luma.end(), held->data[0]));
  const uint8_t* block = held->data[0];
  av_frame_free(&held);
  EXPECT_FALSE(resident(block));
}

}  // namespace
