// The display pass leaves out the part of a background that the opaque background of a plain view
// below it fills again, and the window's clear under a root that paints every pixel: the pixels
// must be those of the whole drawing, over a surface full of noise.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/platform/app_services.h"
#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/video/ui_video_view.h"
#include "app/video/ui_video_view_status_cover_view.h"
#include "fake_pane_video.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/utils/heap.h"
#include "kit/recording_draw_context.h"
#include "ui/core/view/ui_view.h"

namespace {

// Draws as a plain view does but never counts as one: the reference tree's views.
class DrawnView final : public UIView {
 public:
  using UIView::UIView;
};

// One view of a scene: its parent's index in the list (-1 for the root), frame and state.
struct Node {
  int parent;
  UIRect frame;
  UIColor color;
  float alpha = 1.0f;
  bool clips = false;
  bool hidden = false;
  bool enabled = true;
  bool insetBorder = false;
};

// Fills the surface's pixels with noise from seed.
void fillWithNoise(cairo_surface_t* surface, const uint32_t pixels[2], uint32_t seed) {
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < pixels[1]; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (uint32_t x = 0; x < pixels[0]; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = seed | 0xff000000u;
    }
  }
  cairo_surface_mark_dirty(surface);
}

std::vector<uint32_t> readPixels(cairo_surface_t* surface, const uint32_t pixels[2]) {
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint32_t> out(static_cast<size_t>(pixels[0]) * pixels[1]);
  for (uint32_t y = 0; y < pixels[1]; ++y) {
    std::memcpy(out.data() + static_cast<size_t>(y) * pixels[0], data + static_cast<size_t>(y) * stride, pixels[0] * 4);
  }
  return out;
}

// The device pixels of the fills recorded.
double filledPixels(const uitest::RecordingDrawContext& ctx, float scale) {
  double area = 0;
  for (const auto& call : ctx.callsOf(uitest::RecordingDrawContext::Op_FillRect)) {
    area += static_cast<double>(call.rect.width()) * call.rect.height() * scale * scale;
  }
  return area;
}

std::vector<std::shared_ptr<UIView>> build(const std::vector<Node>& nodes, bool plain) {
  std::vector<std::shared_ptr<UIView>> views;
  for (const Node& n : nodes) {
    const UIPoint origin{n.frame.left, n.frame.top};
    const UISize size{n.frame.width(), n.frame.height()};
    std::shared_ptr<UIView> v =
        plain ? std::make_shared<UIView>(origin, size) : std::static_pointer_cast<UIView>(std::make_shared<DrawnView>(origin, size));
    v->setBackgroundColor(n.color);
    v->setAlpha(n.alpha);
    v->setClipsToBounds(n.clips);
    v->setHidden(n.hidden);
    v->setEnabled(n.enabled);
    if (n.insetBorder) {
      const float widths[4] = {3.5f, 2.0f, 7.25f, 4.0f};
      v->setInsetBorder(widths, {0, 0, 0, 0});
    }
    if (n.parent >= 0) views[static_cast<size_t>(n.parent)]->addSubview(v);
    views.push_back(v);
  }
  return views;
}

// The frame's pixels: the surface is first filled with noise, then cleared unless the root paints
// over it all, then the tree displayed. settle lays the tree out first (no pending geometry).
std::vector<uint32_t> paint(const std::vector<Node>& nodes, bool plain, float scale, bool settle, bool* clearedOut) {
  std::vector<std::shared_ptr<UIView>> views = build(nodes, plain);
  UIView* root = views[0].get();
  if (settle) root->updateLayout(true);
  RenderSystem render;
  const uint32_t pixels[2] = {static_cast<uint32_t>(std::lround(320 * scale)), static_cast<uint32_t>(std::lround(240 * scale))};
  render.resize(static_cast<float>(pixels[0]), static_cast<float>(pixels[1]), 96.0f * scale, 96.0f * scale);
  UIDrawContextImpl* ctx = UIDrawContextImpl::create(utils::defaultHeap(), nullptr);
  ctx->attachTarget(render, nullptr);
  cairo_surface_t* surface = render.getSurface();
  fillWithNoise(surface, pixels, 12345);

  ctx->prepareFrame(0.0f, pixels, scale);
  const UIPoint zero{};
  const bool covered = UIView::paintsOver(root, ctx, &zero, pixels[0], pixels[1]);
  if (covered) {
    render.beginRedraw();
  } else {
    render.beginDraw({0.5f, 0.0f, 0.5f, 1.0f});
  }
  *clearedOut = !covered;
  root->updateSurfaceCaches(ctx);
  ctx->beginDisplay(UIRect::none());
  root->display(ctx, &zero);
  ctx->endDraw();
  render.endDraw();
  std::vector<uint32_t> out = readPixels(surface, pixels);
  UIDrawContextImpl::destroy(ctx);
  return out;
}

// The device pixels of the backgrounds the display pass fills.
double filledArea(const std::vector<Node>& nodes, bool plain, float scale) {
  std::vector<std::shared_ptr<UIView>> views = build(nodes, plain);
  views[0]->updateLayout(true);
  uitest::RecordingDrawContext ctx;
  ctx.beginFrame(static_cast<uint32_t>(320 * scale), static_cast<uint32_t>(240 * scale), scale);
  const UIPoint zero{};
  views[0]->display(&ctx, &zero);
  return filledPixels(ctx, scale);
}

const UIColor ROOT{0.07f, 0.18f, 0.27f, 1};
const UIColor PANEL{0.27f, 0.28f, 0.30f, 1};
const UIColor CARD{0.95f, 0.95f, 0.95f, 1};
const UIColor NONE{0, 0, 0, 0};

struct Scene {
  const char* name;
  std::vector<Node> nodes;
  bool rootPaintsOver;     // the clear is left out (the root covers the window by itself)
  double coveredFraction;  // of the root's and panels' fills at least left out, at scale 1
};

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = {
      // The window's case: the root, a transparent container, a full panel, a band panel, cards.
      {"nested panels",
       {{-1, {0, 0, 320, 240}, ROOT},
        {0, {0, 0, 320, 240}, NONE},
        {1, {0, 0, 320, 240}, PANEL},
        {2, {0, 20, 320, 220}, PANEL},
        {3, {10.5f, 30.25f, 150.75f, 120}, CARD},
        {3, {170, 30, 310, 120}, NONE}},
       true,
       0.6},
      // A cover at fractional places, its edges' pixels shared with the fill below.
      {"fractional cover",
       {{-1, {0, 0, 320, 240}, ROOT}, {0, {13.3f, 17.7f, 301.1f, 222.45f}, PANEL}, {1, {0.5f, 0.5f, 100.25f, 80.5f}, CARD}},
       true,
       0.5},
      // A clipping container cuts the cover to its own bounds.
      {"clipped cover",
       {{-1, {0, 0, 320, 240}, ROOT},
        {0, {40, 30, 200, 150}, NONE, 1.0f, true},
        {1, {-40, -30, 280, 210}, PANEL},
        {0, {0, 160, 320, 240}, CARD}},
       true,
       0.3},
      // A translucent, hidden or disabled container or a translucent panel covers nothing.
      {"translucent and hidden",
       {{-1, {0, 0, 320, 240}, ROOT},
        {0, {0, 0, 320, 240}, NONE, 0.5f},
        {1, {0, 0, 320, 240}, PANEL},
        {0, {0, 0, 320, 240}, PANEL, 1.0f, false, true},
        {0, {0, 0, 320, 240}, NONE, 1.0f, false, false, false},
        {4, {0, 0, 320, 240}, CARD},
        {0, {10, 10, 310, 230}, {0.2f, 0.4f, 0.6f, 0.5f}}},
       true,
       0.0},
      // An inset border without colour fills only the inset.
      {"inset border",
       {{-1, {0, 0, 320, 240}, ROOT}, {0, {0, 0, 320, 240}, PANEL, 1.0f, false, false, true, true}},
       true,
       0.8},
      // A pane below 256 x 256 pixels with a title bar and a picture, as on a wall of 16, and one
      // with more subviews than a small pane searches.
      {"small pane",
       {{-1, {0, 0, 320, 240}, ROOT}, {0, {40, 40, 200, 160}, PANEL}, {1, {0, 0, 160, 20}, CARD}, {1, {0, 24, 160, 120}, CARD}},
       true,
       0.45},
      {"small pane of many views",
       {{-1, {0, 0, 320, 240}, ROOT},
        {0, {40, 40, 200, 160}, PANEL},
        {1, {0, 0, 30, 20}, CARD},
        {1, {30, 0, 60, 20}, CARD},
        {1, {60, 0, 90, 20}, CARD},
        {1, {90, 0, 120, 20}, CARD},
        {1, {0, 24, 160, 120}, CARD}},
       true,
       0.2},
      // A root smaller than the window leaves the clear.
      {"root inset",
       {{-1, {2, 2, 318, 238}, ROOT}, {0, {0, 0, 316, 236}, PANEL}, {1, {20, 20, 120, 120}, CARD}},
       false,
       0.9},
  };
  return all;
}

TEST(ViewBackgroundCoverTest, PixelsEqualTheWholeDrawingAtEveryScale) {
  for (const Scene& scene : scenes()) {
    for (const float scale : {1.0f, 2.0f, 1.25f, 1.5f}) {
      for (const bool settle : {true, false}) {
        SCOPED_TRACE(testing::Message() << scene.name << " at scale " << scale << (settle ? " settled" : " pending"));
        bool referenceCleared = false, cleared = false;
        const std::vector<uint32_t> reference = paint(scene.nodes, false, scale, settle, &referenceCleared);
        const std::vector<uint32_t> pixels = paint(scene.nodes, true, scale, settle, &cleared);
        EXPECT_TRUE(referenceCleared);
        if (settle && scale == 1.0f) {
          EXPECT_EQ(cleared, !scene.rootPaintsOver);
        }
        ASSERT_EQ(pixels.size(), reference.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
          if (pixels[i] != reference[i] && differing++ == 0) first = i;
        }
        EXPECT_EQ(differing, 0u) << "first at pixel " << first << ": " << std::hex << pixels[first] << " for "
                                 << reference[first];
      }
    }
  }
}

TEST(ViewBackgroundCoverTest, CoveredBackgroundsAreLeftOut) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const double whole = filledArea(scene.nodes, false, 1.0f);
    const double left = filledArea(scene.nodes, true, 1.0f);
    EXPECT_LE(left, whole);
    // The root's 320 x 240 and the panels' at least the scene's fraction of it.
    EXPECT_LE(left, whole - scene.coveredFraction * 320 * 240) << left << " of " << whole;
  }
}

// A pane's opaque background under a video view whose picture is a converted camera frame: the
// picture covers the pane but for its edge pixels.
struct VideoScene {
  const char* name;
  UIRect video;  // inside the pane of 300 x 230 at (10, 5)
  uint16_t frameWidth, frameHeight;
};

const VideoScene VIDEO_SCENES[] = {
    {"letterboxed", {0, 0, 300, 230}, 320, 180},
    {"pillarboxed at a fractional place", {7.5f, 3.25f, 290.75f, 227.5f}, 176, 144},
    {"filling", {20, 15, 282, 164}, 520, 298},
};

// The CPU graphics device with its image processing and conversion, as the application's
// services record holds them, and a camera's NV12 frame of a gradient.
struct VideoSource {
  rhi::Device* device = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing = gfx::createImageProcessing(utils::defaultHeap(), device, 0);
  gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvert(utils::defaultHeap(), processing);
  app::AppServices services{};
  panetest::FakePaneVideo video;
  std::vector<uint8_t> nv12;
  rhi::Texture* plane = nullptr;

  VideoSource(uint16_t w, uint16_t h) {
    services.graphicsDevice = device;
    services.imageProcessing = processing;
    services.conversionStage = convert;
    nv12.resize(static_cast<size_t>(w) * h * 3 / 2);
    for (size_t i = 0; i < nv12.size(); ++i) nv12[i] = static_cast<uint8_t>(i * 7 + i / w * 13);
    rhi::TextureDesc d;
    d.format = rhi::FORMAT_NV12;
    d.width = w;
    d.height = h;
    d.initialData = nv12.data();
    d.rowPitch = w;
    plane = rhi::createTexture(device, d);
    video::DecodedVideoFrame& f = video.frame;
    f.id = 1;
    f.width = w;
    f.height = h;
    f.aspectX = w;
    f.aspectY = h;
    f.texturePlane = plane;
    const float whole[4] = {0, 0, 1, 1};
    std::memcpy(f.lumaRect, whole, sizeof whole);
    std::memcpy(f.chromaRect, whole, sizeof whole);
    video.hasFrame = true;
  }
  ~VideoSource() {
    rhi::destroyTexture(plane);
    gfx::destroyImageProcessingConvert(convert);
    gfx::destroyImageProcessing(processing);
    rhi::destroyDevice(device);
  }
};

struct VideoTree {
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{}, UISize{320, 240});
  std::shared_ptr<UIView> pane = std::make_shared<UIView>(UIPoint{10, 5}, UISize{300, 230});
  std::shared_ptr<app::UIVideoView> view;

  VideoTree(VideoSource* source, const UIRect& frame, bool settle)
      : view(std::make_shared<app::UIVideoView>(&source->services, UIPoint{frame.left, frame.top},
                                                UISize{frame.width(), frame.height()})) {
    root->setBackgroundColor(ROOT);
    pane->setBackgroundColor(PANEL);
    view->setBackgroundColor(NONE);
    root->addSubview(pane);
    pane->addSubview(view);
    if (settle) root->updateLayout(true);
    view->setVideo(&source->video);
  }
  ~VideoTree() { view->setVideo(nullptr); }
};

// The frame's pixels over noise. Whole: the pane drawn under a hidden video view, which is then
// displayed by itself at its place, so that nothing of the pane is left out.
std::vector<uint32_t> paintVideo(VideoTree* tree, float scale, bool whole) {
  RenderSystem render;
  const uint32_t pixels[2] = {static_cast<uint32_t>(std::lround(320 * scale)), static_cast<uint32_t>(std::lround(240 * scale))};
  render.resize(static_cast<float>(pixels[0]), static_cast<float>(pixels[1]), 96.0f * scale, 96.0f * scale);
  std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&render, nullptr);
  UIDrawContextImpl* ctx = UIDrawContextImpl::create(utils::defaultHeap(), nullptr);
  ctx->attachTarget(render, graphics.get());
  cairo_surface_t* surface = render.getSurface();
  fillWithNoise(surface, pixels, 777);
  ctx->prepareFrame(0.0f, pixels, scale);
  render.beginDraw({0.5f, 0.0f, 0.5f, 1.0f});
  ctx->beginDisplay(UIRect::none());
  const UIPoint zero{};
  if (whole) {
    tree->view->setHidden(true);
    tree->root->display(ctx, &zero);
    tree->view->setHidden(false);
    const UIPoint& pane = tree->pane->getCurrentPosition();
    const UIPoint origin{-pane.x, -pane.y};
    tree->view->display(ctx, &origin);
  } else {
    tree->root->display(ctx, &zero);
  }
  ctx->endDraw();
  render.endDraw();
  std::vector<uint32_t> out = readPixels(surface, pixels);
  UIDrawContextImpl::destroy(ctx);
  return out;
}

// Frames converted and the video area laid out at scale, as after a pass of the wall.
void playVideo(VideoTree* tree, VideoSource* source, float scale) {
  for (int i = 0; i < 3; ++i) {
    tree->view->onRunLoopUpdate(16, 0);
    source->processing->processInputs();
    paintVideo(tree, scale, false);
  }
}

double filledVideoArea(VideoTree* tree, float scale) {
  uitest::RecordingDrawContext ctx;
  ctx.beginFrame(static_cast<uint32_t>(320 * scale), static_cast<uint32_t>(240 * scale), scale);
  const UIPoint zero{};
  tree->root->display(&ctx, &zero);
  return filledPixels(ctx, scale);
}

TEST(ViewBackgroundCoverTest, VideoPicturePixelsEqualTheWholeDrawingAtEveryScale) {
  for (const VideoScene& scene : VIDEO_SCENES) {
    for (const float scale : {1.0f, 2.0f, 1.25f, 1.5f}) {
      for (const bool settle : {true, false}) {
        SCOPED_TRACE(testing::Message() << scene.name << " at scale " << scale << (settle ? " settled" : " pending"));
        VideoSource source(scene.frameWidth, scene.frameHeight);
        VideoTree tree(&source, scene.video, settle);
        playVideo(&tree, &source, scale);
        ASSERT_NE(tree.view->texture(), nullptr);
        const std::vector<uint32_t> reference = paintVideo(&tree, scale, true);
        const std::vector<uint32_t> pixels = paintVideo(&tree, scale, false);
        ASSERT_EQ(pixels.size(), reference.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
          if (pixels[i] != reference[i] && differing++ == 0) first = i;
        }
        EXPECT_EQ(differing, 0u) << "first at pixel " << first << ": " << std::hex << pixels[first] << " for "
                                 << reference[first];
        // The pane's fill was left out under the picture (the recording context lays the video
        // area out as the window does at whole scales only).
        if (scale == 1.0f || scale == 2.0f) {
          EXPECT_LE(filledVideoArea(&tree, scale), (320.0 * 240 - 0.5 * scene.video.width() * scene.video.height()) * scale * scale);
        }
      }
    }
  }
}

TEST(ViewBackgroundCoverTest, VideoPictureLeavesOutThePaneBelowOnlyWhilePlain) {
  for (const VideoScene& scene : VIDEO_SCENES) {
    SCOPED_TRACE(scene.name);
    VideoSource source(scene.frameWidth, scene.frameHeight);
    VideoTree tree(&source, scene.video, true);
    // Before a frame is converted nothing is certain.
    const double before = filledVideoArea(&tree, 1.0f);
    playVideo(&tree, &source, 1.0f);
    const double plain = filledVideoArea(&tree, 1.0f);
    // The picture's area but for its 2-pixel edge: at least half the video view.
    EXPECT_LE(plain, before - 0.5 * scene.video.width() * scene.video.height()) << plain << " of " << before;
    // A shown status cover, a translucent view, no frame or a zoomed picture covers nothing.
    tree.view->statusCover()->setHidden(false);
    EXPECT_GE(filledVideoArea(&tree, 1.0f), before);
    tree.view->statusCover()->setHidden(true);
    EXPECT_EQ(filledVideoArea(&tree, 1.0f), plain);
    tree.view->setAlpha(0.9f);
    EXPECT_EQ(filledVideoArea(&tree, 1.0f), before);
    tree.view->setAlpha(1.0f);
    source.video.hasFrame = false;
    EXPECT_EQ(filledVideoArea(&tree, 1.0f), before);
    source.video.hasFrame = true;
    const float zoom[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    tree.view->setDigitalZoomRect(zoom);
    playVideo(&tree, &source, 1.0f);
    EXPECT_EQ(filledVideoArea(&tree, 1.0f), before);
  }
}

}  // namespace
