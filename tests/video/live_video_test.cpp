#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "devicesim/simulator.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/thread.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"
#include "video/rtp/rtp_video_client.h"
#include "video_test_device.h"
#include "xcmplus/xcm_input_stream.h"

namespace {

struct Completion {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> error{~0u};
  static void callback(void* ctx, const xcmplus::XcmHeader& h, xcmplus::XcmInputStream&) {
    auto* self = static_cast<Completion*>(ctx);
    self->error = h.errorCode;
    ++self->calls;
  }
};

// A camera of the simulator through the whole live path: client, decoder, transfer, scheduler.
TEST(LiveVideo, SimulatedCameraStreamsReachTheSchedulerAtTheirSize) {
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.loopFrames = 10;
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;

  const struct {
    uint8_t stream;
    const char* codec;
  } cases[] = {{1, "H.264"}, {2, "H.265"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    VideoTestDevice dev(48, 320, 192);
    video::VideoFrameScheduler scheduler(dev.pool);
    video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), dev.device, true, nullptr);
    video::DecoderFrameTransfer* transfer = video::createDecoderFrameTransfer(utils::defaultHeap(), dev.device, &scheduler);
    video::Decoder* decoder = video::DecoderPLXMMX::init(manager, transfer, &scheduler, nullptr, nullptr);
    {
      xcmplus::RtpVideoClient client(sim.url(0, "live", "live", false).c_str(), 1);
      client.registerReceiverCallback(
          [](void* ctx, const uint8_t* packet, uint32_t length) {
            static_cast<video::Decoder*>(ctx)->decodeFromRTP(packet, length, 0);
          },
          decoder);
      Completion done;
      client.connectLive(0, 0x01000402, 704, 0, 0, 0, c.stream, 0, 4097, &Completion::callback, &done);
      bool shown = false;
      for (int i = 0; i < 20000 && !shown; ++i) {
        decoder->update();
        transfer->update();
        scheduler.advanceScheduler(sys::performanceCounter());
        const video::DecodedVideoFrame* f = scheduler.getCurrentFrame();
        shown = f && f->width == 320 && f->height == 180;
        if (!shown) sys::sleepMs(1);
      }
      ASSERT_TRUE(shown);
      EXPECT_EQ(done.error.load(), 0u);
      video::DecodedVideoFrame info;
      ASSERT_TRUE(scheduler.getFrameInfo(&info));
      // A real picture, not an empty texture: luma spans a range.
      const rhi::NativeTexture* luma = rhi::getNativeTexture(info.texturePlane);
      uint8_t lo = 255, hi = 0;
      for (uint32_t y = 0; y < 180; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
          lo = std::min(lo, luma->data[y * luma->rowPitch + x]);
          hi = std::max(hi, luma->data[y * luma->rowPitch + x]);
        }
      EXPECT_GT(hi - lo, 64);
      client.registerReceiverCallback(nullptr, nullptr);
      client.disconnect();
    }
    video::destroyDecoder(decoder);
    scheduler.resetScheduler(false);
    scheduler.advanceScheduler(0);
    video::destroyDecoderFrameTransfer(transfer);
    video::destroyDecoderManager(manager);
  }
  sim.stop();
}

}  // namespace
