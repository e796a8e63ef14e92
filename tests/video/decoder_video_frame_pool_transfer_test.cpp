#include "video/decode/decoder_frame_transfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/utils/heap.h"
#include "video/decode/video_frame_scheduler.h"
#include "video_test_device.h"

namespace {

using video::DecodedVideoFrame;
using video::YUV420PPlanes;

struct Picture {
  uint32_t w, h;
  std::vector<uint8_t> y, u, v;
  Picture(uint32_t w, uint32_t h, uint8_t seed) : w(w), h(h), y((w + 5) * h), u((w / 2 + 3) * (h / 2)), v(u.size()) {
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + seed);
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(i * 13 + seed);
      v[i] = static_cast<uint8_t>(255 - i * 3 - seed);
    }
  }
  YUV420PPlanes planes() const {
    return {y.data(), u.data(), v.data(), w + 5, w / 2 + 3, w / 2 + 3, w, h};
  }
};

void expectPlanes(const Picture& p, const DecodedVideoFrame* f) {
  const rhi::NativeTexture* luma = rhi::getNativeTexture(f->texturePlane);
  const rhi::NativeTexture* chroma = rhi::getNativeTexture(f->texturePlaneChroma);
  for (uint32_t r = 0; r < p.h; ++r)
    for (uint32_t c = 0; c < p.w; ++c) ASSERT_EQ(luma->data[r * luma->rowPitch + c], p.y[r * (p.w + 5) + c]);
  for (uint32_t r = 0; r < p.h / 2; ++r)
    for (uint32_t c = 0; c < p.w / 2; ++c) {
      ASSERT_EQ(chroma->data[r * chroma->rowPitch + 2 * c], static_cast<uint8_t>(p.u[r * (p.w / 2 + 3) + c] + 128));
      ASSERT_EQ(chroma->data[r * chroma->rowPitch + 2 * c + 1], static_cast<uint8_t>(p.v[r * (p.w / 2 + 3) + c] + 128));
    }
}

TEST(ConvertYUV420PtoNV12, VectorAndScalarWidthsGiveTheSignedChromaBytes) {
  // width/2 of 32 takes the 8-sample path, 30 and 21 the sample path.
  for (uint32_t w : {64u, 60u, 42u}) {
    const Picture p(w, 8, 3);
    std::vector<uint8_t> luma(w * 8), chroma(w * 4);
    video::convertYUV420PtoNV12(p.planes(), luma.data(), w, chroma.data(), w / 2 * 2);
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t c = 0; c < w / 2; ++c) {
        ASSERT_EQ(chroma[r * (w / 2 * 2) + 2 * c], static_cast<uint8_t>(p.u[r * (w / 2 + 3) + c] + 128)) << w;
        ASSERT_EQ(chroma[r * (w / 2 * 2) + 2 * c + 1], static_cast<uint8_t>(p.v[r * (w / 2 + 3) + c] + 128)) << w;
      }
    // Rows of 64, 60 and 42 bytes start at every alignment: the streamed copy has its head and tail.
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t c = 0; c < w; ++c) ASSERT_EQ(luma[r * w + c], p.y[r * (w + 5) + c]) << w << " " << r << " " << c;
  }
}

struct TransferFixture : ::testing::Test {
  VideoTestDevice dev;
  video::VideoFrameScheduler scheduler{dev.pool};
  video::DecoderFrameTransfer* transfer = video::createDecoderFrameTransfer(utils::defaultHeap(), dev.device, &scheduler);
  ~TransferFixture() override { video::destroyDecoderFrameTransfer(transfer); }
};

TEST_F(TransferFixture, FramesHoldTheirPicturesWhenHandedOutAcrossASizeChange) {
  const Picture a(64, 48, 1), b(90, 42, 9);
  DecodedVideoFrame* fa = transfer->transferFrameData(a.planes());
  ASSERT_NE(fa, nullptr);
  EXPECT_EQ(fa->width, 64);
  const rhi::TextureDesc desc = rhi::getTextureDesc(fa->texturePlane);
  EXPECT_FLOAT_EQ(fa->lumaRect[2], 64.0f / static_cast<float>(desc.width));
  expectPlanes(a, fa);
  DecodedVideoFrame* fb = transfer->transferFrameData(b.planes());
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->id, fa->id + 1);
  expectPlanes(b, fb);
  expectPlanes(a, fa);
  scheduler.returnFrame(fa);
  scheduler.returnFrame(fb);
}

// A decoder made again feeds the same transfer from a thread of its own.
TEST_F(TransferFixture, ProducersOneAfterAnotherOnOtherThreads) {
  const Picture a(64, 48, 1), b(64, 48, 2);
  DecodedVideoFrame* fa = nullptr;
  DecodedVideoFrame* fb = nullptr;
  std::thread([&] { fa = transfer->transferFrameData(a.planes()); }).join();
  std::thread([&] { fb = transfer->transferFrameData(b.planes()); }).join();
  ASSERT_TRUE(fa && fb);
  expectPlanes(a, fa);
  expectPlanes(b, fb);
  scheduler.returnFrame(fa);
  scheduler.returnFrame(fb);
}

// The ninth picture before the main thread's update takes no frame; the update lets the next
// eight through.
TEST_F(TransferFixture, NinthPictureBeforeUpdateIsRefusedWithoutAFrame) {
  std::vector<Picture> pics;
  for (uint8_t i = 0; i < 9; ++i) pics.emplace_back(64, 48, i);
  std::vector<DecodedVideoFrame*> frames;
  for (int i = 0; i < 8; ++i) {
    frames.push_back(transfer->transferFrameData(pics[i].planes()));
    ASSERT_NE(frames.back(), nullptr);
  }
  EXPECT_EQ(transfer->transferFrameData(pics[8].planes()), nullptr);
  std::vector<DecodedVideoFrame*> rest;
  while (DecodedVideoFrame* f = scheduler.requestFrame(64, 48)) rest.push_back(f);
  EXPECT_EQ(rest.size(), 8u) << "eight out, eight free";
  for (DecodedVideoFrame* f : rest) scheduler.returnFrame(f);
  for (int i = 0; i < 8; ++i) expectPlanes(pics[i], frames[i]);
  for (int i = 0; i < 4; ++i) scheduler.returnFrame(frames[i]);
  transfer->update();
  for (int i = 0; i < 4; ++i) {
    frames[i] = transfer->transferFrameData(pics[8].planes());
    ASSERT_NE(frames[i], nullptr) << i;
    expectPlanes(pics[8], frames[i]);
  }
  for (DecodedVideoFrame* f : frames) scheduler.returnFrame(f);
}

// A frame's size is 16 bits a side: a wider or taller picture takes no frame (it was written past
// the textures asked for with its size cut to 16 bits).
TEST_F(TransferFixture, PictureBeyondSixteenBitsASideIsRefused) {
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{65536 + 64, 2}, {64, 65536 + 2}}) {
    std::vector<uint8_t> y(size_t{w} * h), uv(size_t{w / 2} * (h / 2));
    const YUV420PPlanes planes{y.data(), uv.data(), uv.data(), w, w / 2, w / 2, w, h};
    EXPECT_EQ(transfer->transferFrameData(planes), nullptr) << w << " x " << h;
  }
  std::vector<DecodedVideoFrame*> frames;
  while (DecodedVideoFrame* f = scheduler.requestFrame(64, 48)) frames.push_back(f);
  EXPECT_EQ(frames.size(), video::VideoFrameScheduler::NUM_FRAMES);
  for (DecodedVideoFrame* f : frames) scheduler.returnFrame(f);
}

TEST_F(TransferFixture, TransferFrameSchedulesWithDescriptionAndAspectFallback) {
  const Picture p(64, 48, 5);
  struct Case {
    uint32_t aspectY, aspectX, wantY, wantX;
  } cases[] = {{0, 7, 1, 1}, {9, 0, 1, 1}, {9, 16, 9, 16}};
  for (const Case& c : cases) {
    video::TransferFrameDescription d{};
    video::VideoFrameInfo::init(d.metadata);
    d.width = 64;
    d.height = 48;
    d.aspectY = c.aspectY;
    d.aspectX = c.aspectX;
    d.time90k = 1234;
    d.flags = video::TransferFrameDescription::Flag_Discontinuity;
    transfer->transferFrame(p.planes(), d, 0);
    EXPECT_TRUE(scheduler.advanceScheduler(0));
    const DecodedVideoFrame* shown = scheduler.getCurrentFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->aspectY, c.wantY);
    EXPECT_EQ(shown->aspectX, c.wantX);
    EXPECT_EQ(shown->time90k, 1234u);
    EXPECT_TRUE(shown->flags & DecodedVideoFrame::Flag_Discontinuity);
    expectPlanes(p, shown);
  }
}

// A session that turns from a decoder's stream to JPEG pictures keeps its frames: a JPEG picture
// does not take the colour space a decoder's picture left in the frame it gets.
TEST_F(TransferFixture, FrameFromTheTransferDoesNotKeepAnEarlierPicturesColourSpace) {
  std::vector<DecodedVideoFrame*> used;
  while (DecodedVideoFrame* f = scheduler.requestFrame(64, 48)) {
    f->colorSpace = gfx::COLOR_SPACE_BT601_FULL;
    used.push_back(f);
  }
  ASSERT_FALSE(used.empty());
  for (DecodedVideoFrame* f : used) scheduler.returnFrame(f);
  const Picture p(64, 48, 5);
  video::TransferFrameDescription d{};
  video::VideoFrameInfo::init(d.metadata);
  d.width = 64;
  d.height = 48;
  for (size_t i = 0; i < used.size() + 2; ++i) {
    SCOPED_TRACE(i);
    d.time90k = i + 1;
    transfer->transferFrame(p.planes(), d, 0);
    transfer->update();
    EXPECT_TRUE(scheduler.advanceScheduler(0));
    const DecodedVideoFrame* shown = scheduler.getCurrentFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->time90k, i + 1);
    EXPECT_EQ(shown->colorSpace, 0u);
  }
  DecodedVideoFrame* f = transfer->transferFrameData(p.planes());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->colorSpace, 0u);
  scheduler.returnFrame(f);
}

// A picture scheduled between two main-thread ticks is shown by the next advance, in either
// mode, with no update between: nothing of it is left to copy.
TEST_F(TransferFixture, ScheduledPictureIsShownByTheNextAdvance) {
  const Picture first(64, 48, 1), second(64, 48, 2);
  video::TransferFrameDescription d{};
  video::VideoFrameInfo::init(d.metadata);
  d.width = 64;
  d.height = 48;
  for (uint32_t mode : {1u, 0u}) {
    SCOPED_TRACE(mode);
    scheduler.resetScheduler(false);
    transfer->update();
    d.time90k = 1;
    transfer->transferFrame(first.planes(), d, mode);
    EXPECT_TRUE(scheduler.advanceScheduler(~0ull >> 8));
    ASSERT_NE(scheduler.getCurrentFrame(), nullptr);
    expectPlanes(first, scheduler.getCurrentFrame());
    d.time90k = 2;
    transfer->transferFrame(second.planes(), d, mode);
    EXPECT_TRUE(scheduler.advanceScheduler(~0ull >> 8));
    EXPECT_EQ(scheduler.getCurrentFrame()->time90k, 2u);
    expectPlanes(second, scheduler.getCurrentFrame());
  }
}

// One decode thread feeding while the main thread updates, advances and resets: the producer
// never writes a frame that has left (ASan sees a texture write after its release), every frame
// shown holds its own picture, and no frame is lost.
TEST_F(TransferFixture, ProducerAgainstUpdateAdvanceAndReset) {
  std::vector<Picture> pics;
  for (uint8_t i = 0; i < 8; ++i) pics.emplace_back(64, 48, i);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (uint64_t n = 0; n < 600; ++n) {
      video::TransferFrameDescription d{};
      video::VideoFrameInfo::init(d.metadata);
      d.width = 64;
      d.height = 48;
      d.time90k = n;
      transfer->transferFrame(pics[n % 8].planes(), d, 1);
    }
    done = true;
  });
  for (uint32_t tick = 0; !done.load(); ++tick) {
    transfer->update();
    // Some ticks leave the queue to fill, so that the producer evicts queued frames.
    if (tick % 3 && scheduler.advanceScheduler(~0ull >> 8)) {
      const DecodedVideoFrame* shown = scheduler.getCurrentFrame();
      ASSERT_NE(shown, nullptr);
      expectPlanes(pics[shown->time90k % 8], shown);
    }
    if (tick % 17 == 0) scheduler.resetScheduler(tick % 2);
    std::this_thread::yield();
  }
  producer.join();
  while (scheduler.advanceScheduler(~0ull >> 8)) {
    const DecodedVideoFrame* shown = scheduler.getCurrentFrame();
    ASSERT_NE(shown, nullptr);
    expectPlanes(pics[shown->time90k % 8], shown);
  }
  scheduler.resetScheduler(false);
  scheduler.advanceScheduler(0);
  std::vector<DecodedVideoFrame*> all;
  while (DecodedVideoFrame* f = scheduler.requestFrame(64, 48)) all.push_back(f);
  EXPECT_EQ(all.size(), video::VideoFrameScheduler::NUM_FRAMES);
  for (DecodedVideoFrame* f : all) scheduler.returnFrame(f);
}

}  // namespace
