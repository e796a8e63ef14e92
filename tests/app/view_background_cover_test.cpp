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

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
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
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < pixels[1]; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (uint32_t x = 0; x < pixels[0]; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = seed | 0xff000000u;
    }
  }
  cairo_surface_mark_dirty(surface);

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
  std::vector<uint32_t> out(static_cast<size_t>(pixels[0]) * pixels[1]);
  for (uint32_t y = 0; y < pixels[1]; ++y) {
    std::memcpy(out.data() + static_cast<size_t>(y) * pixels[0], data + static_cast<size_t>(y) * stride, pixels[0] * 4);
  }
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
  double area = 0;
  for (const auto& call : ctx.callsOf(uitest::RecordingDrawContext::Op_FillRect)) {
    area += static_cast<double>(call.rect.width()) * call.rect.height() * scale * scale;
  }
  return area;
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

}  // namespace
