/*
 * Streams a simulated fisheye camera over RTP into a decoder, shows one decoded picture in a video
 * view and checks pixels of the drawn cairo surface. Packets reach the decoder through a callback,
 * and a polling loop moves pictures on through the transfer to the scheduler until one is current.
 * That frame is placed in the pane object the view reads from. Two rounds of view update and image
 * processing come before drawing, since the second depends on the first. Teardown runs from users
 * to what they use, with the device last.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "app/platform/app_services.h"
#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/video/ui_video_view.h"
#include "devicesim/simulator.h"
#include "fake_pane_video.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"
#include "video/rtp/rtp_video_client.h"
#include "video/view/view_layout.h"
#include "video/view/view_instance.h"
#include "video/view/view_instance_list.h"
#include "xcmplus/xcm_input_stream.h"

namespace {

// The cast is unchecked, so the context registered with this callback must be a video::Decoder.
void feed(void* ctx, const uint8_t* packet, uint32_t length) {
  static_cast<video::Decoder*>(ctx)->decodeFromRTP(packet, length, 0);
}
void ignore(void*, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {}

// The fisheye camera's live picture through a pane's video view: the lens the pictures carry is
// detected, the pending Combination preset applied, and the drawn frame shows the pattern's
// sectors round the panorama and inside both virtual views.
TEST(VideoViewFisheye, TheCombinationPresetShowsTheCamerasSectors) {
  // Picture and view are both 16:9 (640/360 = 800/450).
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

  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::TexturePool* pool = gfx::createTexturePool(utils::defaultHeap(), device, 0);
  // One bin for a full-size single-channel plane, one for a two-channel plane of half the width
  // and height. H.264 codes rows in blocks of 16, so 360 rows need 23 * 16 = 368, which 384
  // covers.
  const gfx::TextureBinDesc bins[] = {
      {WIDTH, 384, rhi::FORMAT_R8_UNORM, rhi::BIND_SHADER_RESOURCE, 0, 48, 0},
      {WIDTH / 2, 192, rhi::FORMAT_R8G8_SNORM, rhi::BIND_SHADER_RESOURCE, 0, 48, 0},
  };
  pool->configureBins(bins, 2);
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  gfx::ImageProcessingDewarp* stage = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  app::AppServices services{};
  services.graphicsDevice = device;
  services.imageProcessing = processing;
  services.conversionStage = convert;
  services.dewarpStage = stage;

  panetest::FakePaneVideo video;
  {
    // The inner block ends the scheduler's life before the pool it was given is destroyed.
    video::VideoFrameScheduler scheduler{pool};
    video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), device, true, nullptr);
    video::DecoderFrameTransfer* transfer = video::createDecoderFrameTransfer(utils::defaultHeap(), device, &scheduler);
    video::Decoder* decoder = video::DecoderPLXMMX::init(manager, transfer, &scheduler, nullptr, nullptr);
    xcmplus::RtpVideoClient client(sim.url(0, "live", "live", false).c_str(), 1);
    client.registerReceiverCallback(&feed, decoder);
    client.connectLive(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097, &ignore, nullptr);
    bool shown = false;
    // Sleeping at least 1 ms per failed round, the loop waits some 20 seconds or more before the
    // test gives up.
    for (int i = 0; i < 20000 && !shown; ++i) {
      decoder->update();
      transfer->update();
      scheduler.advanceScheduler(sys::performanceCounter());
      // The frame info is asked for only once a current frame exists, and it fills the pane's
      // frame directly.
      shown = scheduler.getCurrentFrame() && scheduler.getFrameInfo(&video.frame);
      if (!shown) sys::sleepMs(1);
    }
    ASSERT_TRUE(shown);
    // The client lives until the block ends, after the decoder is destroyed, so its pointer to the
    // decoder is dropped here.
    client.registerReceiverCallback(nullptr, nullptr);
    client.disconnect();
    video.hasFrame = true;

    auto view = std::make_shared<app::UIVideoView>(&services, UIPoint{0, 0}, UISize{VIEW_WIDTH, VIEW_HEIGHT});
    video::ViewLayout none;
    view->setVideo(&video);
    view->setViewLayout(none, true);  // no views: a wide lens starts with the Combination preset
    view->onRunLoopUpdate(16, 0);
    processing->processInputs();
    ASSERT_EQ(view->lensState(), 2u);
    ASSERT_FALSE(view->isDewarpInactive());
    EXPECT_EQ(view->viewMode(), 6u);
    // The preset's jobs run in the next pass, after the picture was converted with its mips.
    view->onRunLoopUpdate(16, 0);
    processing->processInputs();

    RenderSystem render;
    render.resize(VIEW_WIDTH, VIEW_HEIGHT, 96.0f, 96.0f);
    std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&render, nullptr);
    UIDrawContextImpl* draw = UIDrawContextImpl::create(utils::defaultHeap(), nullptr);
    draw->attachTarget(render, graphics.get());
    const uint32_t pixels[2] = {VIEW_WIDTH, VIEW_HEIGHT};
    // A scale of 1 on a target of the view's size lets the view's rects serve as pixel coordinates
    // below.
    draw->prepareFrame(0, pixels, 1.0f);
    render.beginDraw({0, 0, 0, 1});
    draw->beginDisplay(UIRect::none());
    const UIPoint origin{0, 0};
    UIView::displayTree(view.get(), draw, &origin);
    draw->endDraw();
    render.endDraw();
    cairo_surface_t* surface = render.getSurface();
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    cairo_surface_write_to_png(surface, (::testing::TempDir() + "video_view_fisheye.png").c_str());

    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Gives the colour without the top byte; a point outside the surface reads as 0, the same as
    // black.
    auto pixel = [&](uint32_t x, uint32_t y) {
      if (x >= VIEW_WIDTH || y >= VIEW_HEIGHT) return 0u;
      uint32_t v;
      std::memcpy(&v, data + y * stride + x * 4, 4);
      return v & 0xFFFFFFu;
    };
    video::ViewInstanceList* list = view->viewControl()->instanceList();
    ASSERT_TRUE(list);
    const UIRect& top = *(*list)[0]->rect();
    // These bounds must hold before the casts to unsigned below, which have no room for a negative
    // edge.
    ASSERT_FALSE(top.isEmpty());
    ASSERT_GE(top.left, 0);
    ASSERT_LE(top.right, VIEW_WIDTH);
    ASSERT_GE(top.top, 0);
    ASSERT_LE(top.bottom, VIEW_HEIGHT);
    std::set<uint32_t> hues;
    const uint32_t row = static_cast<uint32_t>((top.top + top.bottom) / 2) + 1;
    for (uint32_t x = static_cast<uint32_t>(top.left) + 3; x + 3 < static_cast<uint32_t>(top.right); ++x) {
      const uint32_t v = pixel(x, row);
      // Keeps the top two bits of each channel as a 6-bit key, so close shades tend to count once.
      // For example 0xFF8000 gives 3, 2, 0, which is 48 + 8 + 0 = 56.
      hues.insert((v >> 22 & 3) << 4 | (v >> 14 & 3) << 2 | (v >> 6 & 3));
    }
    EXPECT_GE(hues.size(), 5u) << "panorama row " << row;
    for (size_t i = 1; i < 3; ++i) {
      const UIRect& r = *(*list)[i]->rect();
      ASSERT_TRUE(!r.isEmpty() && r.left >= 0 && r.top >= 0 && r.right <= VIEW_WIDTH && r.bottom <= VIEW_HEIGHT) << i;
      uint32_t inside = 0, all = 0;
      // Samples every fourth pixel away from the edges. Adding the margin to x and y, not
      // subtracting it from the far edge, keeps a tiny rect from wrapping below zero.
      for (uint32_t y = static_cast<uint32_t>(r.top) + 4; y + 4 < static_cast<uint32_t>(r.bottom); y += 4) {
        for (uint32_t x = static_cast<uint32_t>(r.left) + 5; x + 4 < static_cast<uint32_t>(r.right); x += 4) {
          const uint32_t v = pixel(x, y);
          inside += v != 0;
          ++all;
        }
      }
      // The strict comparison also fails when nothing was sampled, as 0 > 0 is false.
      EXPECT_GT(inside, all / 2) << "virtual view " << i;
    }
    UIDrawContextImpl::destroy(draw);
    graphics.reset();
    view->setVideo(nullptr);
    view.reset();
    // The decoder was created with the manager, transfer and scheduler, so it goes before them.
    video::destroyDecoder(decoder);
    scheduler.resetScheduler(false);
    scheduler.advanceScheduler(0);
    video::destroyDecoderFrameTransfer(transfer);
    video::destroyDecoderManager(manager);
  }
  sim.stop();
  // Both stages were created from the image processing object, so they are destroyed before it.
  gfx::destroyImageProcessingDewarp(stage);
  gfx::destroyImageProcessingConvert(convert);
  gfx::destroyImageProcessing(processing);
  gfx::destroyTexturePool(pool);
  rhi::destroyDevice(device);
}

}  // namespace
