#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "devicesim/fisheye_pattern.h"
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

void feed(void* ctx, const uint8_t* packet, uint32_t length) {
  static_cast<video::Decoder*>(ctx)->decodeFromRTP(packet, length, 0);
}

void ignore(void*, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {}

// The fisheye camera's live H.264 pictures carry its lens and mounting and show the pattern
// through the lens: dark outside the image circle, the sectors' labels in the middle ring.
TEST(DevicesimFisheyeLive, PicturesCarryTheLensAndShowTheCircle) {
  devicesim::SimulatorOptions o;
  o.cameras = 2;
  o.fisheyeCamera = 2;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.loopFrames = 4;
  o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;

  for (size_t camera : {0u, 1u}) {
    SCOPED_TRACE(camera + 1);
    VideoTestDevice dev{48, 320, 192};
    video::VideoFrameScheduler scheduler{dev.pool};
    video::DecoderManager* manager =
        video::createDecoderManager(utils::defaultHeap(), dev.device, true, nullptr);
    video::DecoderFrameTransfer* transfer =
        video::createDecoderFrameTransfer(utils::defaultHeap(), dev.device, &scheduler);
    video::Decoder* decoder = video::DecoderPLXMMX::init(manager, transfer, &scheduler, nullptr, nullptr);
    {
      xcmplus::RtpVideoClient client(sim.url(camera, "live", "live", false).c_str(), 1);
      client.registerReceiverCallback(&feed, decoder);
      client.connectLive(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097, &ignore, nullptr);
      const video::DecodedVideoFrame* shown = nullptr;
      for (int i = 0; i < 20000 && !shown; ++i) {
        decoder->update();
        transfer->update();
        scheduler.advanceScheduler(sys::performanceCounter());
        shown = scheduler.getCurrentFrame();
        if (!shown) sys::sleepMs(1);
      }
      ASSERT_TRUE(shown);
      video::DecodedVideoFrame info;
      ASSERT_TRUE(scheduler.getFrameInfo(&info));
      const uint32_t lens = info.metadata.metadata.flags & (video::FMD_Lens | video::FMD_Mounting);
      EXPECT_EQ(lens, camera == 1 ? uint32_t{video::FMD_Lens | video::FMD_Mounting} : 0u);
      EXPECT_TRUE(info.metadata.metadata.flags & video::FMD_Time);
      if (camera == 1) {
        EXPECT_EQ(info.metadata.metadata.lensCount, devicesim::FISHEYE_LENS_POINTS + 1);
        const rhi::NativeTexture* luma = rhi::getNativeTexture(info.texturePlane);
        ASSERT_TRUE(luma);
        EXPECT_LT(luma->data[5 * luma->rowPitch + 5], 40);  // outside the circle
        // Bright label strokes in the middle ring of some sector.
        int bright = 0;
        for (double a = 0; a < 6.28; a += 0.005) {
          const double r = 0.5 * 0.5 * 180;  // 45 degrees from the axis
          const int x = static_cast<int>(160 + r * std::cos(a));
          const int y = static_cast<int>(90 + r * std::sin(a));
          bright += luma->data[y * luma->rowPitch + x] > 200;
        }
        EXPECT_GT(bright, 40);
      }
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
