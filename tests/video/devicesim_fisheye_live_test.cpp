/*
 * Follows fisheye video from a simulated camera to pixels that can be checked. RTP packets reach
 * the decoder through a callback, and a polling loop moves decoder, frame transfer and scheduler
 * on until a picture is current. The first test reads the luma plane and the lens flags of that
 * picture, with a plain camera for contrast. The second converts it to colour, dewarps it, draws
 * the views with Cairo and samples the result. Objects hold pointers to one another, so the order
 * of teardown matters in both.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "devicesim/fisheye_pattern.h"
#include "devicesim/simulator.h"
#include "fake_view_video.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/thread.h"
#include "ui/core/rendering/canvas_adaptor.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"
#include "video/rtp/rtp_video_client.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/dewarp_view_mode.h"
#include "video/view/view_instance.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_draw_style_default.h"
#include "video_test_device.h"
#include "xcmplus/xcm_input_stream.h"

namespace {

// ctx is the decoder given at registration, which has to live until the callback is cleared.
void feed(void* ctx, const uint8_t* packet, uint32_t length) {
  static_cast<video::Decoder*>(ctx)->decodeFromRTP(packet, length, 0);
}

// Drops the replies to connectLive; the tests wait for a decoded picture instead.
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

  // The index counts from 0 but fisheyeCamera from 1, so index 1 is the fisheye camera and index 0
  // the plain one.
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
      // Each round moves the picture one stage further before asking for it: decoder, transfer,
      // scheduler. 20000 rounds with 1 ms of sleep allow at least 20 s.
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
      // Masking leaves the two lens flags alone: the fisheye camera must set both and the plain
      // camera neither.
      const uint32_t lens = info.metadata.metadata.flags & (video::FMD_Lens | video::FMD_Mounting);
      EXPECT_EQ(lens, camera == 1 ? uint32_t{video::FMD_Lens | video::FMD_Mounting} : 0u);
      EXPECT_TRUE(info.metadata.metadata.flags & video::FMD_Time);
      if (camera == 1) {
        EXPECT_EQ(info.metadata.metadata.lensCount, devicesim::FISHEYE_LENS_POINTS + 1);
        const rhi::NativeTexture* luma = rhi::getNativeTexture(info.texturePlane);
        ASSERT_TRUE(luma);
        // Pixel 5,5 lies about 177 pixels from the centre at 160,90, farther than the picture's
        // half height of 90.
        EXPECT_LT(luma->data[5 * luma->rowPitch + 5], 40);  // outside the circle
        // Bright label strokes in the middle ring of some sector.
        int bright = 0;
        for (double a = 0; a < 6.28; a += 0.005) {
          // Gives 45 pixels, so angle 0 samples x 205, y 90.
          const double r = 0.5 * 0.5 * 180;  // 45 degrees from the axis
          const int x = static_cast<int>(160 + r * std::cos(a));
          const int y = static_cast<int>(90 + r * std::sin(a));
          bright += luma->data[y * luma->rowPitch + x] > 200;
        }
        // The loop takes about 1257 samples on a ring some 283 pixels long, so each pixel counts
        // four or five times; 40 samples are about nine pixels.
        EXPECT_GT(bright, 40);
      }
      // feed holds a pointer to the decoder, so the callback is cleared before the decoder is
      // destroyed below.
      client.registerReceiverCallback(nullptr, nullptr);
      client.disconnect();
    }
    // The decoder was made from the manager and the transfer, so it goes before them. The transfer
    // also holds the scheduler's address, and the scheduler outlives it as a local of the loop
    // body.
    video::destroyDecoder(decoder);
    scheduler.resetScheduler(false);
    scheduler.advanceScheduler(0);
    video::destroyDecoderFrameTransfer(transfer);
    video::destroyDecoderManager(manager);
  }
  sim.stop();
}

// The fisheye camera's live picture in the Combination preset, drawn as a pane draws it: the
// decoded planes converted to colour, dewarped with the lens the pictures carry into a panorama
// above two virtual PTZ views, and drawn through the Cairo draw context into a PNG.
TEST(DevicesimFisheyeLive, TheCombinationShowsTheLivePicture) {
  // Picture and view are both 16:9.
  constexpr uint16_t WIDTH = 640, HEIGHT = 360;
  constexpr uint32_t VIEW_WIDTH = 800, VIEW_HEIGHT = 450;
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  o.fisheyeCamera = 1;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.loopFrames = 4;
  o.profiles = {{devicesim::Codec::H264, WIDTH, HEIGHT, 25}};
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;

  VideoTestDevice dev{48, WIDTH, 384};
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), dev.device, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  gfx::ImageProcessingDewarp* stage = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  rhi::TextureDesc desc;
  desc.format = rhi::FORMAT_B8G8R8A8_UNORM;
  desc.width = WIDTH;
  desc.height = HEIGHT;
  // The picture is first the target of the colour conversion and then the source for drawing,
  // hence both flags.
  desc.bindFlags = rhi::BIND_SHADER_RESOURCE | rhi::BIND_RENDER_TARGET;
  rhi::Texture* picture = rhi::createTexture(dev.device, desc);
  gfx::RenderTarget* converted = processing->acquireRenderTarget(picture, 0);

  video::VideoFrameScheduler scheduler{dev.pool};
  video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), dev.device, true, nullptr);
  video::DecoderFrameTransfer* transfer = video::createDecoderFrameTransfer(utils::defaultHeap(), dev.device, &scheduler);
  video::Decoder* decoder = video::DecoderPLXMMX::init(manager, transfer, &scheduler, nullptr, nullptr);
  viewtest::FakeViewVideo video;
  {
    xcmplus::RtpVideoClient client(sim.url(0, "live", "live", false).c_str(), 1);
    client.registerReceiverCallback(&feed, decoder);
    client.connectLive(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097, &ignore, nullptr);
    bool shown = false;
    for (int i = 0; i < 20000 && !shown; ++i) {
      decoder->update();
      transfer->update();
      scheduler.advanceScheduler(sys::performanceCounter());
      // The frame's description is fetched only once a frame is current, and it goes straight into
      // the fake video that the view control reads.
      shown = scheduler.getCurrentFrame() && scheduler.getFrameInfo(&video.frame);
      if (!shown) sys::sleepMs(1);
    }
    ASSERT_TRUE(shown);
    video.hasFrame = true;
    // The pane converts the frame's planes into its picture texture.
    const gfx::ConvertJobParams params = {{video.frame.texturePlane, video.frame.texturePlaneChroma,
                                           video.frame.texturePlaneChroma2},
                                          {0, 0, WIDTH, HEIGHT}, 1, 0};
    // Done while the client is still connected; the drawing below is handed the converted picture.
    processing->submitJob(convert->createConvertJob(params), converted, {0, 0, WIDTH, HEIGHT}, 0);
    processing->processInputs();
    client.registerReceiverCallback(nullptr, nullptr);
    client.disconnect();
  }
  // Without the lens description there would be nothing to dewarp by, so the test stops here.
  ASSERT_TRUE(video.frame.metadata.metadata.flags & video::FMD_Lens);

  video::VideoViewControl control;
  video::DewarpVideoViewState dewarp;
  dewarp.setCompositingTarget(nullptr, dev.device, processing, stage);
  control.setVideo(&video);
  control.addLayer(&dewarp, 4);
  dewarp.setEnabled(true);
  // The cast matters: 640 / 360 in integers would be 1 instead of 1.78.
  dewarp.applyLensDescription(video.frame.metadata.metadata, static_cast<float>(WIDTH) / HEIGHT, true);
  // The control gets a pointer to a list that belongs to dewarp, which is why it is taken back
  // before the end.
  control.setInstanceList(dewarp.instanceList());
  ASSERT_TRUE(dewarp.setViewMode(video::DVM_Combination));
  control.layout({VIEW_WIDTH, VIEW_HEIGHT});
  video::VideoDrawRecord record;
  video::initDrawRecord(&record, {WIDTH, HEIGHT}, picture, {0, 0, 1, 1}, nullptr, {}, 0, 1, 0);
  control.update({VIEW_WIDTH, VIEW_HEIGHT}, record);
  // The dewarping stage was made on this same processing object, so its inputs are processed again
  // before anything is drawn.
  processing->processInputs();

  const std::string path = ::testing::TempDir() + "devicesim_fisheye_combination.png";
  {
    RenderSystem render;
    render.resize(VIEW_WIDTH, VIEW_HEIGHT, 96.0f, 96.0f);
    std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&render, nullptr);
    UIDrawContextImpl* draw = UIDrawContextImpl::create(utils::defaultHeap(), nullptr);
    draw->attachTarget(render, graphics.get());
    const uint32_t pixels[2] = {VIEW_WIDTH, VIEW_HEIGHT};
    draw->prepareFrame(0, pixels, 1.0f);
    // Clears to black, so a pixel that nothing draws on reads as 0 in the checks below.
    render.beginDraw({0, 0, 0, 1});
    draw->beginDisplay(UIRect::none());
    CanvasAdaptor canvas(draw);
    video::VideoViewDrawStyleDefault style;
    style.setCanvas(&canvas);
    control.draw(&style, record);
    draw->endDraw();
    render.endDraw();
    cairo_surface_t* surface = render.getSurface();
    // Cairo wants pending drawing flushed before the pixels are read directly.
    cairo_surface_flush(surface);
    ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    std::printf("wrote %s\n", path.c_str());

    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Reads a pixel as a native 32-bit word and masks off the top byte, leaving 0xRRGGBB. Rows are
    // stride bytes apart, which can be more than four times the width.
    auto pixel = [&](uint32_t x, uint32_t y) {
      uint32_t v;
      std::memcpy(&v, data + y * stride + x * 4, 4);
      return v & 0xFFFFFFu;
    };
    // The panorama's middle row runs round the lens: the eight sectors' colours, not the grey
    // outside the circle.
    const UIRect& top = *(*dewarp.instanceList())[0]->rect();
    std::set<uint32_t> hues;
    uint32_t grey = 0;
    const uint32_t row = static_cast<uint32_t>((top.top + top.bottom) / 2);
    for (uint32_t x = static_cast<uint32_t>(top.left) + 2; x + 2 < static_cast<uint32_t>(top.right); ++x) {
      const uint32_t v = pixel(x, row);
      const uint32_t r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
      grey += r > 230 && g > 230 && b > 230;
      // Two bits per channel make 64 classes, so small shading differences fall together: 0xF2F2F2
      // becomes 3, 3, 3, which is class 63. Sector colours may share a class, and five different
      // ones are enough.
      hues.insert((r >> 6) << 4 | (g >> 6) << 2 | (b >> 6));  // coarse colour classes
    }
    EXPECT_LT(grey, (top.right - top.left) / 4) << "panorama row " << row;
    EXPECT_GE(hues.size(), 5u);
    // Each virtual PTZ view looks into the picture: it shows the pattern, not only the grey.
    for (size_t i = 1; i < 3; ++i) {
      const UIRect& r = *(*dewarp.instanceList())[i]->rect();
      uint32_t inside = 0, all = 0;
      // Samples every fourth pixel and stays 4 pixels off the edges. Adding 4 to y, not
      // subtracting it from the unsigned bottom, avoids wrapping below zero.
      for (uint32_t y = static_cast<uint32_t>(r.top) + 4; y + 4 < static_cast<uint32_t>(r.bottom); y += 4) {
        for (uint32_t x = static_cast<uint32_t>(r.left) + 4; x + 4 < static_cast<uint32_t>(r.right); x += 4) {
          const uint32_t v = pixel(x, y);
          // Counts what is neither the exact grey nor the black of the cleared surface.
          inside += v != 0xF2F2F2u && v != 0;
          ++all;
        }
      }
      EXPECT_GT(inside, all / 2) << "virtual PTZ view " << i;
    }
    // The draw context is attached to render and graphics, so it goes while both still exist.
    UIDrawContextImpl::destroy(draw);
  }

  // dewarp is declared after control and is destroyed first, so control must not keep its list.
  control.setInstanceList(nullptr);
  // Lets go of processing and stage before they are destroyed below.
  dewarp.releaseCompositing();
  video::destroyDecoder(decoder);
  scheduler.resetScheduler(false);
  scheduler.advanceScheduler(0);
  video::destroyDecoderFrameTransfer(transfer);
  video::destroyDecoderManager(manager);
  // The render target was acquired for picture, so it is released before the texture goes. The
  // dewarp and convert stages were created from processing and are destroyed before it.
  processing->releaseRenderTarget(converted);
  rhi::destroyTexture(picture);
  gfx::destroyImageProcessingDewarp(stage);
  gfx::destroyImageProcessingConvert(convert);
  gfx::destroyImageProcessing(processing);
  sim.stop();
}

}  // namespace
