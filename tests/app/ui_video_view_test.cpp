#include "app/video/ui_video_view.h"

#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/app_services.h"
#include "app/video/ui_video_view_video_delegate.h"
#include "fake_pane_video.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/utils/heap.h"
#include "kit/view_manager_harness.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "video/view/preset_layout.h"
#include "video/view/video_view_layer.h"
#include "video/view/view_layout.h"

namespace {

using app::UIVideoView;

// The CPU graphics device with its image processing, conversion and dewarp stages, as the
// application's services record holds them.
struct PaneGraphics {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  gfx::ImageProcessingDewarp* dewarp = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing);
  app::AppServices services{};

  PaneGraphics() {
    services.graphicsDevice = device;
    services.imageProcessing = processing;
    services.conversionStage = convert;
    services.dewarpStage = dewarp;
  }
  ~PaneGraphics() {
    gfx::destroyImageProcessingDewarp(dewarp);
    gfx::destroyImageProcessingConvert(convert);
    gfx::destroyImageProcessing(processing);
    rhi::destroyDevice(device);
  }
};

// The textures of one test frame, made on the device.
struct FramePlanes {
  rhi::Texture* planes[3] = {};
  ~FramePlanes() {
    for (rhi::Texture* t : planes) rhi::destroyTexture(t);
  }
  static rhi::Texture* make(rhi::Device* device, uint32_t format, uint32_t w, uint32_t h, const void* data,
                            uint32_t pitch) {
    rhi::TextureDesc d;
    d.format = format;
    d.width = w;
    d.height = h;
    d.initialData = data;
    d.rowPitch = pitch;
    return rhi::createTexture(device, d);
  }
};

struct Delegates final : app::UIVideoViewVideoDelegate, app::UIVideoViewViewDelegate {
  int frameTimes = 0;
  bool skip = false;
  std::vector<UISize> aspects;
  std::vector<uint32_t> events;
  int settings = 0;
  void onFrameTime(UIVideoView*, const video::DecodedVideoFrame*, bool* s) override {
    ++frameTimes;
    *s = skip;
  }
  void onVideoEvent(UIVideoView*, const video::VideoStatusEvent* e) override { events.push_back(e->kind); }
  void videoViewAspectChanged(UIVideoView*, const UISize* size) override { aspects.push_back(*size); }
  void videoViewDidReceiveEvent(UIVideoView*, const video::VideoStatusEvent*) override {}
  void videoViewSettingsChanged(UIVideoView*, bool, bool) override { ++settings; }
};

struct VideoViewTest : ::testing::Test {
  // The graphics and the video outlive the harness, whose layers hold the view until they go.
  PaneGraphics g;
  panetest::FakePaneVideo video;
  Delegates delegates;
  uitest::ViewManagerHarness h;
  std::shared_ptr<UIVideoView> view = std::make_shared<UIVideoView>(&g.services, UIPoint{10, 10}, UISize{320, 180});
  std::vector<uint8_t> nv12;

  VideoViewTest() {
    h.manager->getContentLayer()->addSubview(view);
    view->setVideoDelegate(&delegates);
    view->setViewDelegate(&delegates);
    h.root->updateLayout(true);
  }
  ~VideoViewTest() override {
    view->setVideo(nullptr);
    view->removeFromParent(true);
    view.reset();
  }

  // An NV12 frame of uniform luma y and chroma (u, v) in one texture.
  void setNv12(uint64_t id, uint16_t w, uint16_t hgt, uint8_t y, uint8_t u, uint8_t v, FramePlanes* planes) {
    nv12.assign(static_cast<size_t>(w) * hgt * 3 / 2, y);
    for (size_t i = static_cast<size_t>(w) * hgt; i < nv12.size(); i += 2) {
      nv12[i] = u;
      nv12[i + 1] = v;
    }
    rhi::destroyTexture(planes->planes[0]);
    planes->planes[0] = FramePlanes::make(g.device, rhi::FORMAT_NV12, w, hgt, nv12.data(), w);
    setFrame(id, w, hgt, planes->planes[0], nullptr, nullptr);
  }
  void setFrame(uint64_t id, uint16_t w, uint16_t hgt, rhi::Texture* a, rhi::Texture* b, rhi::Texture* c) {
    video.hasFrame = true;
    video::DecodedVideoFrame& f = video.frame;
    f.id = id;
    f.width = w;
    f.height = hgt;
    f.aspectX = w;
    f.aspectY = hgt;
    f.texturePlane = a;
    f.texturePlaneChroma = b;
    f.texturePlaneChroma2 = c;
    const float whole[4] = {0, 0, 1, 1};
    std::memcpy(f.lumaRect, whole, sizeof(whole));
    std::memcpy(f.chromaRect, whole, sizeof(whole));
  }
  // One pass of the main loop: the pane's update, then the queued jobs.
  void frame(uint32_t ms = 16) {
    view->onRunLoopUpdate(ms, 0);
    g.processing->processInputs();
  }
  const uint8_t* pixel(uint32_t x, uint32_t y) const {
    const rhi::NativeTexture* t = rhi::getNativeTexture(view->texture());
    return t ? t->data + static_cast<size_t>(y) * t->rowPitch + x * 4 : nullptr;
  }
};

TEST_F(VideoViewTest, WithoutAVideoNothingIsAskedAndNothingDrawnButTheFrame) {
  EXPECT_EQ(view->onRunLoopUpdate(16, 0), 0);
  h.draw.clear();
  view->onDraw(&h.draw);
  EXPECT_EQ(h.draw.drawCount(), 0u);
  EXPECT_EQ(video.frameQueries, 0);
  EXPECT_EQ(view->displaySize(), (UISize{0, 1}));
  EXPECT_EQ(view->getBackgroundColor(), (UIColor{0, 0, 0, 1}));
}

// A layer of the view's control that counts the control's per-pass calls.
struct PassCountingLayer final : video::VideoViewLayer {
  int frames = 0, updates = 0;
  float seconds = 0;
  int32_t draw(gfx::ICanvas*, const video::LayerDrawContext&) override { return 0; }
  void updateFrame(float s) override {
    ++frames;
    seconds += s;
  }
  void update(const UISize&, const video::VideoDrawRecord&) override { ++updates; }
};

TEST_F(VideoViewTest, AFrameIsConvertedOnceUntilTheViewIsResized) {
  FramePlanes planes;
  PassCountingLayer passes;
  view->viewControl()->addLayer(&passes, 9);
  view->setVideo(&video);
  setNv12(7, 16, 16, 200, 128, 128, &planes);
  frame();
  ASSERT_TRUE(pixel(0, 0));
  const uint8_t bright = pixel(0, 0)[1];
  EXPECT_GT(bright, 150);
  EXPECT_EQ(delegates.frameTimes, 1);

  // The same identifier again with other pixels: no conversion, no delegate call, but the view's
  // control still steps and takes the frame.
  setNv12(7, 16, 16, 30, 128, 128, &planes);
  const int queries = video.frameQueries;
  frame(40);
  EXPECT_EQ(pixel(0, 0)[1], bright);
  EXPECT_EQ(delegates.frameTimes, 1);
  EXPECT_GT(video.frameQueries, queries);
  EXPECT_EQ(passes.frames, 2);
  EXPECT_EQ(passes.updates, 2);
  EXPECT_FLOAT_EQ(passes.seconds, 0.056f);

  // A resize converts the current frame again.
  view->setSize({300, 170});
  h.root->updateLayout(false);
  frame();
  EXPECT_LT(pixel(0, 0)[1], 60);
  EXPECT_EQ(delegates.frameTimes, 2);

  // A vetoing delegate keeps the converted picture.
  delegates.skip = true;
  setNv12(8, 16, 16, 200, 128, 128, &planes);
  frame();
  EXPECT_LT(pixel(0, 0)[1], 60);
  EXPECT_EQ(delegates.frameTimes, 3);
  view->viewControl()->removeLayer(&passes);
}

TEST_F(VideoViewTest, NV12AndI420GiveTheReferencePixelsOfTheirColourSpace) {
  struct Space {
    uint32_t value;
    const libyuv::YuvConstants* reference;
  };
  const Space spaces[] = {{1, &libyuv::kYuvI601Constants}, {2, &libyuv::kYuvJPEGConstants}};
  constexpr int W = 16, H = 16;
  std::vector<uint8_t> luma(W * H);
  for (int i = 0; i < W * H; ++i) luma[i] = static_cast<uint8_t>(i);
  const uint8_t chroma[][2] = {{128, 128}, {16, 240}, {240, 16}, {90, 200}};
  view->setVideo(&video);
  uint64_t id = 1;
  for (const Space& space : spaces) {
    for (const auto& uv : chroma) {
      for (bool planar : {false, true}) {
        SCOPED_TRACE(std::to_string(space.value) + (planar ? " I420 " : " NV12 ") + std::to_string(uv[0]) + "," +
                     std::to_string(uv[1]));
        std::vector<uint8_t> u(W * H / 4, uv[0]), v(W * H / 4, uv[1]), interleaved(W * H / 2);
        for (size_t i = 0; i < interleaved.size(); i += 2) {
          interleaved[i] = uv[0];
          interleaved[i + 1] = uv[1];
        }
        std::vector<uint8_t> expected(W * H * 4);
        libyuv::I420ToARGBMatrix(luma.data(), W, u.data(), W / 2, v.data(), W / 2, expected.data(), W * 4,
                                 space.reference, W, H);
        FramePlanes planes;
        if (planar) {
          planes.planes[0] = FramePlanes::make(g.device, rhi::FORMAT_R8_UNORM, W, H, luma.data(), W);
          planes.planes[1] = FramePlanes::make(g.device, rhi::FORMAT_R8_UNORM, W / 2, H / 2, u.data(), W / 2);
          planes.planes[2] = FramePlanes::make(g.device, rhi::FORMAT_R8_UNORM, W / 2, H / 2, v.data(), W / 2);
        } else {
          std::vector<uint8_t> whole(luma);
          whole.insert(whole.end(), interleaved.begin(), interleaved.end());
          planes.planes[0] = FramePlanes::make(g.device, rhi::FORMAT_NV12, W, H, whole.data(), W);
        }
        setFrame(id++, W, H, planes.planes[0], planes.planes[1], planes.planes[2]);
        video.frame.colorSpace = space.value;
        frame();
        int worst = 0;
        for (int y = 0; y < H; ++y) {
          for (int x = 0; x < W; ++x) {
            for (int c = 0; c < 3; ++c) {
              worst = std::max(worst, std::abs(pixel(x, y)[c] - expected[(y * W + x) * 4 + c]));
            }
          }
        }
        // libyuv's fixed-point constants round saturated colours a few steps off; a wrong matrix or
        // range is off by tens.
        EXPECT_LE(worst, 4);
      }
    }
  }
}

TEST_F(VideoViewTest, AColourFrameIsDrawnWithoutAJobAndThePixelAspectGivesTheDisplaySize) {
  std::vector<uint8_t> red(1920 * 4 * 4, 0);
  for (size_t i = 0; i < red.size(); i += 4) red[i + 2] = red[i + 3] = 255;
  FramePlanes planes;
  planes.planes[0] = FramePlanes::make(g.device, rhi::FORMAT_B8G8R8A8_UNORM, 1920, 4, red.data(), 1920 * 4);
  view->setVideo(&video);
  setFrame(1, 1920, 4, planes.planes[0], nullptr, nullptr);
  frame();
  ASSERT_TRUE(pixel(0, 0));
  EXPECT_EQ(pixel(0, 0)[2], 0);  // the view's own texture was never written

  FramePlanes big;
  setNv12(2, 1920, 1080, 100, 128, 128, &big);
  video.frame.aspectX = 2560;
  video.frame.aspectY = 1080;
  delegates.aspects.clear();
  frame();
  EXPECT_EQ(view->displaySize(), (UISize{2560, 1080}));
  setNv12(3, 1920, 1080, 120, 128, 128, &big);
  video.frame.aspectX = 2560;
  video.frame.aspectY = 1080;
  frame();
  EXPECT_EQ(delegates.aspects, (std::vector<UISize>{{2560, 1080}}));
}

// A frame description with a lens table reaching the angle (radians from the axis).
void setLens(video::DecodedVideoFrame& f, float angle) {
  video::FrameMetadata& m = f.metadata.metadata;
  m.flags |= video::FMD_Lens;
  m.lensCount = 3;
  m.lensTable[0] = {0.0f, 0.0f};
  m.lensTable[1] = {angle / 2, 0.25f};
  m.lensTable[2] = {angle, 0.5f};
  m.lensMaxRadius = 0.5f;
}

TEST_F(VideoViewTest, ALayoutChosenBeforeTheFirstFrameIsAppliedOnlyOnAWideLens) {
  video::ViewLayout combination;
  video::buildPresetLayout(&combination, 6, 3);
  for (float angle : {1.0f, 1.6f}) {
    SCOPED_TRACE(angle);
    FramePlanes planes;
    view->setVideo(&video);
    view->setViewLayout(combination, true);
    EXPECT_TRUE(view->isDewarpInactive());
    EXPECT_EQ(view->viewMode(), 8u);
    setNv12(angle > 1.5f ? 21 : 11, 64, 64, 100, 128, 128, &planes);
    setLens(video.frame, angle);
    const int settings = delegates.settings;
    frame();
    const bool wide = angle > 1.5f;
    EXPECT_EQ(view->lensState(), wide ? 2u : 3u);
    EXPECT_EQ(view->isDewarpInactive(), !wide);
    EXPECT_EQ(view->capabilityFlags() & 1, wide ? 1u : 0u);
    EXPECT_EQ(delegates.settings - settings, wide ? 1 : 0);
    view->setVideo(nullptr);
  }
}

TEST_F(VideoViewTest, APausedPictureIsConvertedAgainWhenDewarpingSwitches) {
  FramePlanes planes;
  view->setVideo(&video);
  video.playbackSpeed = 0;
  setNv12(5, 64, 64, 200, 128, 128, &planes);
  setLens(video.frame, 1.6f);
  frame();
  const uint8_t before = pixel(1, 1)[1];
  setNv12(5, 64, 64, 30, 128, 128, &planes);  // the same still picture, other bytes
  setLens(video.frame, 1.6f);
  view->setViewMode(6);
  EXPECT_FALSE(view->isDewarpInactive());
  frame();
  ASSERT_TRUE(pixel(1, 1));
  EXPECT_NE(pixel(1, 1)[1], before);
  EXPECT_EQ(rhi::getTextureDesc(view->texture()).mipLevels, 4u);
  EXPECT_EQ(video.seekMasks.back(), 0xFFFDu);
  view->setViewMode(0);
  EXPECT_TRUE(view->isDewarpInactive());
  EXPECT_EQ(video.seekMasks.back(), 0xFFFFu);
}

// The two never run together; a camera with both a PTZ head and a fisheye lens reaches both, so
// the view holds them apart rather than stopping the program: dewarping switched on ends the PTZ
// layers, and PTZ asked for on a dewarped picture is refused.
TEST_F(VideoViewTest, DewarpingAndPtzLayersExcludeEachOther) {
  view->enablePtzState(true);
  ASSERT_TRUE(view->isPtzStateEnabled());
  view->enableDewarpState(true);
  EXPECT_FALSE(view->isDewarpInactive());
  EXPECT_FALSE(view->isPtzStateEnabled());
  view->enablePtzState(true);
  EXPECT_FALSE(view->isPtzStateEnabled());
  EXPECT_FALSE(view->isDewarpInactive());
  view->enableDewarpState(false);
  view->enablePtzState(true);
  EXPECT_TRUE(view->isPtzStateEnabled());
  view->enablePtzState(false);
}

TEST_F(VideoViewTest, PresetReportsMergeIntoTheListAndEndWithTheTerminator) {
  view->setVideo(&video);
  std::vector<std::vector<uint16_t>> lists;
  view->presetListCallback_ = [&](const UIVideoView::PresetEntry* entries, uint64_t count, const char16_t* name) {
    EXPECT_EQ(name, nullptr);
    std::vector<uint16_t> list;
    for (uint64_t i = 0; i < count; ++i) list.push_back(entries[i].index);
    lists.push_back(list);
  };
  video.report(1, u"One", true);
  video.report(3, u"Three", true);
  video.report(9, u"Beyond", true);
  video.report(0, nullptr, true);
  video.report(3, u"Three", false);
  video.report(5, u"Five", false);
  video.report(1, std::u16string(100, u'n').c_str(), true);
  video.report(0, nullptr, true);
  EXPECT_EQ(lists, (std::vector<std::vector<uint16_t>>{{1, 3}, {1}}));
  ASSERT_EQ(view->presets().size(), 1u);
  EXPECT_EQ(view->presets()[0].name.size(), UIVideoView::MAX_PRESET_NAME);
  EXPECT_FLOAT_EQ(view->presets()[0].value2, 2.0f);
  view->refreshPresetList();
  EXPECT_TRUE(view->presets().empty());
  EXPECT_EQ(video.calls.back(), "requestPresetNames");
}

TEST_F(VideoViewTest, AWheelOutsideIsNotTakenAndADragThatLeavesStillReachesTheControl) {
  FramePlanes planes;
  view->setVideo(&video);
  setNv12(1, 16, 16, 100, 128, 128, &planes);
  frame();
  UIInputEvent wheel;
  wheel.type = UET_Wheel;
  wheel.wheel.x = 500;
  wheel.wheel.y = 500;
  wheel.wheel.verticalDelta = 1;
  EXPECT_FALSE(view->onEvent(&wheel));
  wheel.wheel.x = 100;
  wheel.wheel.y = 100;
  EXPECT_TRUE(view->onEvent(&wheel));

  const UIInputEvent outsidePress = uitest::press(400, 300);
  const UIInputEvent insidePress = uitest::press(50, 50);
  EXPECT_FALSE(view->onPointerDown(&outsidePress));
  EXPECT_TRUE(view->onPointerDown(&insidePress));
  UIInputEvent outside = uitest::drag(420, 260);
  view->onPointerDrag(&outside);
  EXPECT_EQ(view->viewControl()->lastEventPoint().x, 410);  // the view's own coordinates
}

TEST_F(VideoViewTest, ASnapshotThumbnailIsNeverEnlargedAndAMissingOneLeavesTheFullPicture) {
  FramePlanes planes;
  view->setVideo(&video);
  setNv12(1, 64, 32, 100, 128, 128, &planes);
  frame();
  struct Case {
    UISize maximum;
    UISize thumbnail;  // 0 x 0: none
    bool unused;
  };
  const float inf = INFINITY;
  const Case cases[] = {
      {{640, 480}, {64, 32}, false}, {{32, 32}, {32, 16}, false}, {{0, 0}, {0, 0}, false},
      {{-5, 10}, {0, 0}, false},     {{inf, 10}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maximum.width);
    std::shared_ptr<UIBitmap> full, thumbnail;
    view->copySnapshotBitmap(&full, &thumbnail, &c.maximum);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->getSize(), (UISize{64, 32}));
    if (c.thumbnail.width > 0) {
      ASSERT_TRUE(thumbnail);
      EXPECT_EQ(thumbnail->getSize(), c.thumbnail);
    } else {
      EXPECT_FALSE(thumbnail);
    }
  }
}

// One pass of the window: the pane's update, then layout and drawing through the view manager.
void pass(VideoViewTest& t, uint64_t id, FramePlanes* planes) {
  t.setNv12(id, 320, 180, 100, 128, 128, planes);
  t.frame();
  const uint32_t pixels[2] = {800, 600};
  t.h.root->updateLayout(false);
  t.h.draw.prepareFrame(0.016f, pixels, 1.0f);
  t.h.root->updateSurfaceCaches(&t.h.draw);
  t.h.draw.beginDisplay(UIRect::none());
  const UIPoint zero{};
  t.h.root->display(&t.h.draw, &zero);
  t.h.draw.endDraw();
}

TEST_F(VideoViewTest, APaneResizedAfterItsFirstFramesDrawsTheWholePictureFittedAndCentred) {
  struct Case {
    const char* name;
    UISize from;
    UISize to;
    int steps;  // the grid animates a reflow in steps, a frame between two
  };
  const Case cases[] = {
      {"made at its size", {740, 400}, {740, 400}, 0},
      {"shrunk by the grid", {740, 400}, {370, 200}, 10},
      {"grown in one layout", {370, 200}, {740, 400}, 1},
      {"grown by the grid", {322, 180}, {644, 360}, 12},
      {"made taller", {740, 400}, {370, 400}, 6},
      {"made wider", {370, 200}, {700, 200}, 6},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramePlanes planes;
    view->setSize(c.from);
    view->setVideo(&video);
    for (int i = 0; i < 30; ++i) pass(*this, id++, &planes);
    // The area inside the one-unit border, the picture fitted to it and centred.
    const auto expectFitted = [&](const UISize& size) {
      const float w = size.width - 2, hgt = size.height - 2;
      const float zoom = std::min(w / 320, hgt / 180);
      const UIRect fitted{(w - 320 * zoom) / 2, (hgt - 180 * zoom) / 2, (w + 320 * zoom) / 2,
                          (hgt + 180 * zoom) / 2};
      ASSERT_FALSE(h.graphics.drawn().empty());
      const auto& drawn = h.graphics.drawn().back();
      EXPECT_EQ(drawn.source, (UIRect{0, 0, 320, 180}));
      EXPECT_NEAR(drawn.destination.left, fitted.left, 1);
      EXPECT_NEAR(drawn.destination.top, fitted.top, 1);
      EXPECT_NEAR(drawn.destination.right, fitted.right, 1);
      EXPECT_NEAR(drawn.destination.bottom, fitted.bottom, 1);
    };
    for (int s = 1; s <= c.steps; ++s) {
      SCOPED_TRACE(s);
      const float k = static_cast<float>(s) / static_cast<float>(c.steps);
      const UISize step{c.from.width + (c.to.width - c.from.width) * k, c.from.height + (c.to.height - c.from.height) * k};
      // The view's control lays out when it draws, after the pass's update: the frame drawn right
      // after a resize is fitted to the new size all the same.
      view->setSize(step);
      pass(*this, id++, &planes);
      expectFitted(step);
    }
    for (int i = 0; i < 30; ++i) pass(*this, id++, &planes);
    expectFitted(c.to);
    view->setVideo(nullptr);
  }
}

// A frame a view shows shrunk by more than 2 on both axes is converted halved as often as a paint
// would halve it (at most three times; the paint halves on from there), at full size again when
// the view grows, without the delegate hearing of another frame; the snapshot takes the
// frame converted at its full size all the same, pixel for pixel, in a texture it does not keep.
TEST_F(VideoViewTest, AFrameShownSmallIsConvertedHalvedAndItsSnapshotStaysFullSize) {
  constexpr uint16_t W = 1280, H = 720;
  std::vector<uint8_t> picture(size_t(W) * H * 3 / 2);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) picture[size_t(y) * W + x] = uint8_t(16 + (x * 7 + y * 3) % 220);
  for (size_t i = size_t(W) * H; i < picture.size(); i += 2) {
    picture[i] = uint8_t(64 + i % 128);
    picture[i + 1] = uint8_t(200 - (i / W) % 128);
  }
  FramePlanes planes;
  planes.planes[0] = FramePlanes::make(g.device, rhi::FORMAT_NV12, W, H, picture.data(), W);
  setFrame(5, W, H, planes.planes[0], nullptr, nullptr);
  video.frame.colorSpace = 1;

  // The frame converted at its full size by the conversion stage, as the view converts it.
  rhi::TextureDesc d;
  d.format = rhi::FORMAT_B8G8R8A8_UNORM;
  d.width = W;
  d.height = H;
  d.bindFlags = rhi::BIND_SHADER_RESOURCE | rhi::BIND_RENDER_TARGET;
  rhi::Texture* whole = rhi::createTexture(g.device, d);
  gfx::RenderTarget* target = g.processing->acquireRenderTarget(whole, 0);
  g.processing->submitJob(g.convert->createConvertJob({{planes.planes[0], nullptr, nullptr}, {0, 0, W, H}, 1, 1}),
                          target, {0, 0, W, H}, 0);
  g.processing->processInputs();
  const rhi::NativeTexture* reference = rhi::getNativeTexture(whole);

  view->setVideo(&video);
  const auto drawPass = [this] {
    frame();
    const uint32_t pixels[2] = {800, 600};
    h.root->updateLayout(false);
    h.draw.prepareFrame(0.016f, pixels, 1.0f);
    h.draw.beginDisplay(UIRect::none());
    const UIPoint zero{};
    h.root->display(&h.draw, &zero);
    h.draw.endDraw();
  };
  struct Case {
    UISize size;             // the picture fits inside its one-unit border
    uint32_t width, height;  // of the converted texture
  };
  const Case cases[] = {
      {{320, 180}, 320, 180}, {{600, 400}, 640, 360}, {{1000, 600}, 1280, 720}, {{641, 362}, 640, 360},
      {{644, 364}, 1280, 720}, {{160, 90}, 160, 90},  {{60, 40}, 160, 90},      {{300, 1000}, 320, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.size.width)) + " x " + std::to_string(int(c.size.height)));
    view->setSize(c.size);
    // The picture settles in its new place; a pass converts for what the one before drew.
    for (int i = 0; i < 30; ++i) drawPass();
    const rhi::TextureDesc converted = rhi::getTextureDesc(view->texture());
    EXPECT_EQ(converted.width, c.width);
    EXPECT_EQ(converted.height, c.height);
    ASSERT_FALSE(h.graphics.drawn().empty());
    EXPECT_EQ(h.graphics.drawn().back().source, (UIRect{0, 0, float(c.width), float(c.height)}));
    EXPECT_EQ(view->sourceRect(), (UIRect{0, 0, W, H}));

    std::shared_ptr<UIBitmap> full;
    const uint32_t textures = rhi::getPoolCount(g.device, rhi::POOL_TEXTURES);
    view->copySnapshotBitmap(&full, nullptr, nullptr);
    EXPECT_EQ(rhi::getPoolCount(g.device, rhi::POOL_TEXTURES), textures);  // a full-size one made went again
    ASSERT_TRUE(full);
    ASSERT_EQ(full->getSize(), (UISize{W, H}));
    const std::vector<uint32_t>& pixels = uitest::FakeGraphicsContext::bitmapOf(full->getHandle())->pixels;
    size_t differing = 0;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        uint32_t want;
        std::memcpy(&want, reference->data + size_t(y) * reference->rowPitch + x * 4, sizeof want);
        differing += (pixels[size_t(y) * W + x] | 0xFF000000u) != (want | 0xFF000000u);
      }
    EXPECT_EQ(differing, 0u);
  }
  // Each resize converts the frame again as a new one; the conversion at the new shrink does not.
  EXPECT_EQ(delegates.frameTimes, int(std::size(cases)));

  // A frame of another size that came after the last update is taken whole at its own size.
  std::vector<uint8_t> larger(size_t(1920) * 1080 * 3 / 2, 128);
  planes.planes[1] = FramePlanes::make(g.device, rhi::FORMAT_NV12, 1920, 1080, larger.data(), 1920);
  setFrame(6, 1920, 1080, planes.planes[1], nullptr, nullptr);
  std::shared_ptr<UIBitmap> next;
  view->copySnapshotBitmap(&next, nullptr, nullptr);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->getSize(), (UISize{1920, 1080}));
  g.processing->releaseRenderTarget(target);
  rhi::destroyTexture(whole);
}

}  // namespace
