/*
 * Draws through UIDrawContextImpl onto a cairo surface and reads the pixels back. A test calls
 * start() with a size in units and a scale, draws through context_, and checks device pixels with
 * pixel(), alpha() or coverage(), so at scale 2 a unit spans two pixels. Shapes are judged by
 * chosen pixels or, for boxes and lines, by comparing the whole surface with one painted by plain
 * cairo calls. Other tests follow state that outlives a call: clip and translation, the current
 * render target, and the count of live resources.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "surface_fixture.h"
#include "ui/core/rendering/ui_surface_cache.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const UIColor kRed{1.0f, 0.0f, 0.0f, 1.0f};

class DrawContextTest : public ::testing::Test, public SurfaceFixture {};

// Each case draws on a fresh transparent frame and lists pixels that must be painted (alpha
// above 200, or the exact alpha given) and pixels that must stay empty.
struct PixelCase {
  const char* name;
  uint32_t width, height;
  float scale;
  std::function<void(UIDrawContextImpl&)> draw;
  std::vector<std::pair<int, int>> painted;
  std::vector<std::pair<int, int>> empty;
  int exactAlpha = -1;  // when set, painted pixels have this alpha
  // The arcs lower it, since antialiasing covers their pixels only in part; 254 demands full
  // opacity.
  uint32_t minAlpha = 200;
};

TEST_F(DrawContextTest, GeometryRulesPaintTheExpectedPixels) {
  // Half alpha shows double painting: one pass leaves 0.5 * 255, about 128, and a second over it
  // would leave about 191. The shared corner (0, 0) must therefore read 128.
  const UIColor halfRed{1.0f, 0.0f, 0.0f, 0.5f};
  // Shapes are given in units, but stroke widths and insets count device pixels: at scale 2 a box
  // of 0 to 10 reaches pixel 19, while its stroke of 1 covers a single row. Angles start at the
  // right and grow clockwise on screen, so pi/2 points down and 3pi/2 up.
  const PixelCase cases[] = {
      {"stroke all edges, scale 1", 12, 12, 1.0f,
       [](UIDrawContextImpl& dc) { dc.strokeRect({0, 0, 10, 10}, kRed, 1.0f); },
       {{0, 0}, {9, 0}, {0, 9}, {9, 9}, {5, 0}, {0, 5}, {9, 5}, {5, 9}},
       {{1, 1}, {8, 8}, {5, 5}, {10, 5}, {5, 10}, {11, 11}}},
      {"stroke all edges, scale 2 (one device pixel)", 12, 12, 2.0f,
       [](UIDrawContextImpl& dc) { dc.strokeRect({0, 0, 10, 10}, kRed, 1.0f); },
       {{0, 0}, {19, 0}, {0, 19}, {19, 19}, {10, 0}, {19, 10}},
       {{1, 1}, {18, 18}, {10, 10}, {20, 10}, {1, 10}}},
      {"left and top edges paint their corner once", 12, 12, 1.0f,
       [&](UIDrawContextImpl& dc) { dc.strokeRectEdges({0, 0, 10, 10}, halfRed, 1.0f, 1 | 4); },
       {{0, 0}, {9, 0}, {0, 1}, {0, 9}},
       {{9, 1}, {9, 9}, {5, 9}, {1, 1}},
       128},
      {"a horizontal line of one pixel covers one row", 12, 12, 1.0f,
       [](UIDrawContextImpl& dc) { dc.drawLine({0, 5.2f}, {10, 5.2f}, kRed, 1.0f); },
       {{0, 5}, {9, 5}},
       {{0, 4}, {0, 6}, {10, 5}},
       -1,
       254},
      {"a vertical line at scale 2 covers one device column", 12, 12, 2.0f,
       [](UIDrawContextImpl& dc) { dc.drawLine({3, 0}, {3, 10}, kRed, 1.0f); },
       {{6, 0}, {6, 19}},
       {{5, 5}, {7, 5}},
       -1,
       254},
      {"fill inset by its width", 12, 12, 1.0f,
       [](UIDrawContextImpl& dc) { dc.fillRect({0, 0, 10, 10}, kRed, 2.0f); },
       {{2, 2}, {7, 7}, {2, 7}},
       {{1, 1}, {1, 5}, {8, 8}, {5, 8}}},
      {"arc from 3pi/2 to pi/2 is the right half", 20, 20, 1.0f,
       [](UIDrawContextImpl& dc) { dc.strokeArc({0, 0, 20, 20}, 3 * kPi / 2, kPi / 2, kRed, 1.0f); },
       {{18, 10}, {19, 10}, {10, 1}, {10, 18}},
       {{1, 10}, {2, 10}, {10, 10}, {4, 4}, {4, 15}},
       -1,
       100},
      {"arc from 0 to 2pi is the whole ellipse", 20, 20, 1.0f,
       [](UIDrawContextImpl& dc) { dc.strokeArc({0, 0, 20, 20}, 0.0f, 2 * kPi, kRed, 1.0f); },
       {{18, 10}, {1, 10}, {10, 1}},
       {{10, 10}},
       -1,
       100},
      {"pie 0..pi/2 turned by -pi/2 is the upper right quarter", 20, 20, 1.0f,
       [](UIDrawContextImpl& dc) { dc.fillPie({0, 0, 20, 20}, 0.0f, kPi / 2, kRed, 0.0f, -kPi / 2); },
       {{14, 5}, {12, 8}},
       {{5, 5}, {5, 14}, {14, 14}}},
      {"ellipse fill shrinks by the width", 20, 20, 1.0f,
       [](UIDrawContextImpl& dc) { dc.fillEllipse({0, 0, 20, 20}, kRed, 3.0f); },
       {{10, 10}, {4, 10}},
       {{2, 10}, {10, 2}, {17, 10}}},
      {"pentagram fills its centre with the winding rule", 40, 40, 1.0f,
       [](UIDrawContextImpl& dc) {
         UIPoint star[5];
         // Steps of 144 degrees from the top point (20, 2) join every second corner, so the
         // outline crosses itself and runs twice around the centre. The winding rule fills such a
         // region; even-odd would leave (20, 20) empty.
         for (int i = 0; i < 5; ++i) {
           const float a = -kPi / 2 + static_cast<float>(i) * 4 * kPi / 5;
           star[i] = {20 + 18 * std::cos(a), 20 + 18 * std::sin(a)};
         }
         dc.setPixelSnapping(true);
         dc.drawPolygon(star, 5, {0, 0, 0, 0}, kRed, 0.0f);
       },
       {{20, 20}, {20, 5}},
       {{2, 38}, {38, 38}}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.width, c.height, c.scale);
    c.draw(*context_);
    for (auto [x, y] : c.painted) {
      if (c.exactAlpha >= 0)
        EXPECT_NEAR(static_cast<int>(alpha(x, y)), c.exactAlpha, 1) << x << "," << y;
      else
        EXPECT_GT(alpha(x, y), c.minAlpha) << x << "," << y;
    }
    for (auto [x, y] : c.empty) EXPECT_EQ(alpha(x, y), 0u) << x << "," << y;
    EXPECT_EQ(context_->liveResourceCount(), 0u);
  }
}

TEST_F(DrawContextTest, InvisiblePaintDrawsNothing) {
  start(20, 20, 1.0f);
  const UIColor clear{1.0f, 0.0f, 0.0f, 0.0f};
  const UIPoint triangle[3] = {{0, 0}, {19, 0}, {0, 19}};
  context_->fillRect({0, 0, 20, 20}, clear, 0.0f);
  context_->strokeRect({0, 0, 20, 20}, clear, 2.0f);
  context_->fillEllipse({0, 0, 20, 20}, clear, 0.0f);
  context_->strokeEllipse({0, 0, 20, 20}, clear, 2.0f);
  context_->drawLine({0, 5}, {20, 5}, clear, 2.0f);
  context_->strokeArc({0, 0, 20, 20}, 0.0f, kPi, clear, 1.0f);
  context_->fillPie({0, 0, 20, 20}, 0.0f, kPi, clear, 0.0f, 0.0f);
  context_->drawPolygon(triangle, 3, clear, clear, 1.0f);
  EXPECT_EQ(coverage(0, 0, 20, 20), 0u);
}

TEST_F(DrawContextTest, GradientsReachTheirEndColours) {
  start(20, 20, 1.0f);
  context_->setPaint(UIPaint::linearGradient(kRed, {0, 0}, {0.0f, 0.0f, 1.0f, 1.0f}, {20, 0}, 0.0f));
  context_->fillRectPaint({0, 0, 20, 4});
  // Colours are sampled at pixel centres: column 0 lies at 0.5 of 20, so its red is about 0.975 *
  // 255 = 249, and column 19 has blue near 249 and red near 6. Red sits in bits 16 to 23.
  EXPECT_GT((pixel(0, 2) >> 16) & 0xFF, 240u);
  EXPECT_GT(pixel(19, 2) & 0xFF, 240u);
  EXPECT_LT((pixel(19, 2) >> 16) & 0xFF, 16u);

  // Solid first colour out to the inner radius, the second at the rim.
  context_->setPaint(UIPaint::radialGradient(kRed, {0.0f, 0.0f, 1.0f, 1.0f}, {10, 14}, 4.0f, 6.0f, 0.0f));
  context_->fillRectPaint({0, 8, 20, 20});
  EXPECT_EQ(pixel(10, 14), 0xFFFF0000u);
  // This pixel's centre is about 3.5 from (10, 14), inside the solid radius of 4; that of (19, 14)
  // is about 9.5 away, past both radii.
  EXPECT_EQ(pixel(13, 14), 0xFFFF0000u);
  EXPECT_GT(pixel(19, 14) & 0xFF, 240u);
}

TEST_F(DrawContextTest, ClipIsAliasedAndPopsWithoutUndoingTheTranslation) {
  start(10, 10, 1.0f);
  context_->pushClipRect({2.4f, 2.4f, 5.6f, 5.6f});
  context_->setTranslation({1.0f, 0.0f});
  context_->fillRect({-5, -5, 20, 20}, kRed, 0.0f);
  context_->popClipRect();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint32_t a = alpha(x, y);
      // An antialiased clip edge at 2.4 or 5.6 would leave alphas in between.
      EXPECT_TRUE(a == 0 || a == 255) << x << "," << y << " " << a;
    }
  EXPECT_GT(coverage(2, 2, 6, 6), 0u);
  EXPECT_EQ(coverage(0, 0, 10, 2), 0u);
  // The translation set inside the clip is still in force.
  context_->fillRect({0, 8, 1, 9}, kRed, 0.0f);
  // Filled at column 0, expected at column 1. A plain cairo_restore would bring back the matrix
  // saved before setTranslation(), so the pop must keep the translation in force.
  EXPECT_EQ(alpha(1, 8), 255u);
  EXPECT_EQ(alpha(0, 8), 0u);
}

// A call that Cairo cannot take (a pop without its push, a translation or size that is not
// finite) leaves out what it draws, not every later frame: the context of a target lives from
// frame to frame, and Cairo keeps an error in it for good. The rest of the frame draws, and a
// push left open is gone at the next frame.
TEST_F(DrawContextTest, AFaultyCallSpoilsNoLaterDrawing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The huge angle is a case of its own because a finiteness check lets 1e30f through: floats lie
  // so far apart there that adding or taking off 2*pi changes nothing.
  const struct {
    const char* name;
    std::function<void(UIDrawContextImpl&)> fault;
  } cases[] = {
      {"pop without push", [](UIDrawContextImpl& c) { c.popClipRect(); }},
      {"push left open", [](UIDrawContextImpl& c) { c.pushClipRect({0, 0, 1, 1}); }},
      {"NaN translation", [=](UIDrawContextImpl& c) { c.setTranslation({nan, 0}); }},
      {"infinite translation", [=](UIDrawContextImpl& c) { c.setTranslation({0, inf}); }},
      {"infinite ellipse", [=](UIDrawContextImpl& c) { c.fillEllipse({0, 0, inf, 4}, kRed, 0.0f); }},
      {"infinite outline", [=](UIDrawContextImpl& c) { c.strokeEllipse({0, 0, 4, inf}, kRed, 1.0f); }},
      {"infinite pie", [=](UIDrawContextImpl& c) { c.fillPie({0, 0, inf, inf}, 0, 1, kRed, 1.0f, 0); }},
      {"infinite arc", [=](UIDrawContextImpl& c) { c.strokeArc({-inf, 0, 4, 4}, 0, 1, kRed, 1.0f); }},
      {"arc from an endless angle", [=](UIDrawContextImpl& c) { c.strokeArc({0, 0, 8, 8}, inf, 1, kRed, 1.0f); }},
      {"arc to an endless angle", [=](UIDrawContextImpl& c) { c.strokeArc({0, 0, 8, 8}, 0, inf, kRed, 1.0f); }},
      {"arc of a NaN angle", [=](UIDrawContextImpl& c) { c.strokeArc({0, 0, 8, 8}, nan, 1, kRed, 1.0f); }},
      {"arc from a huge angle", [](UIDrawContextImpl& c) { c.strokeArc({0, 0, 8, 8}, 1e30f, 1, kRed, 1.0f); }},
      {"pie of an endless angle", [=](UIDrawContextImpl& c) { c.fillPie({0, 0, 8, 8}, 0, 1, kRed, 0.0f, inf); }},
      {"pie of a NaN angle", [=](UIDrawContextImpl& c) { c.fillPie({0, 0, 8, 8}, nan, 1, kRed, 0.0f, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int frame = 0; frame < 2; ++frame) {
      start(10, 10, 1.0f);
      if (frame == 0) {
        c.fault(*context_);
        context_->setTranslation({0, 0});
        // Drawn after the fault in the same frame; the push left open clips to its pixel.
        context_->fillRect({0, 0, 10, 10}, kRed, 0.0f);
        EXPECT_EQ(alpha(0, 0), 255u);
        continue;
      }
      context_->pushClipRect({2, 2, 8, 8});
      context_->fillEllipse({2, 2, 8, 8}, kRed, 0.0f);
      context_->popClipRect();
      context_->fillRect({0, 0, 1, 1}, kRed, 0.0f);
      EXPECT_EQ(alpha(5, 5), 255u);
      EXPECT_EQ(alpha(0, 0), 255u);
      EXPECT_EQ(alpha(9, 0), 0u);  // cleared by the new frame, nothing clipped away
      context_->fillRect({9, 0, 10, 1}, kRed, 0.0f);
      EXPECT_EQ(alpha(9, 0), 255u);
      // Opaque boxes can reach the surface without cairo, so their pixels alone would not reveal
      // an error held by the context.
      EXPECT_EQ(cairo_status(render_.getCairo()), CAIRO_STATUS_SUCCESS);
    }
  }
}

// An arc's angles many turns up draw the arc of the angles reduced to one turn.
TEST_F(DrawContextTest, ArcAnglesManyTurnsUpDrawAsWithinOneTurn) {
  const auto draw = [&](float start, float end) {
    SurfaceFixture::start(24, 24, 1.0f);
    context_->strokeArc({2, 2, 22, 22}, start, end, kRed, 1.0f);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) pixels.push_back(alpha(x, y));
    return pixels;
  };
  const std::vector<uint32_t> rightHalf = draw(3 * kPi / 2, kPi / 2);
  // Looks at the frame just drawn, so it has to come before the second draw; without it two blank
  // frames would pass as equal.
  EXPECT_GT(coverage(12, 0, 24, 24), 0u);
  const std::vector<uint32_t> turnsUp = draw(3 * kPi / 2 + 40 * kPi, kPi / 2 + 40 * kPi);
  uint32_t off = 0;
  for (size_t i = 0; i < rightHalf.size(); ++i) off = std::max(off, rightHalf[i] > turnsUp[i] ? rightHalf[i] - turnsUp[i] : turnsUp[i] - rightHalf[i]);
  // Near 130, the start angle 20 turns up, floats lie about 1.5e-5 apart, so the arc's ends may
  // shift by a trace and antialiased pixels differ a little.
  EXPECT_LE(off, 8u);
  EXPECT_EQ(coverage(0, 0, 10, 24), 0u);
}

// Boxes and axis-parallel lines in opaque colours on whole device pixels are written into the
// surface directly; every pixel equals what cairo itself paints for the same shapes, over a
// background, at both scales, translated by whole and half units, with and without clips, into
// pushed groups, in and past the surface, and in colours cairo rounds (translucent ones go
// through cairo).
TEST_F(DrawContextTest, PixelBoxesAndLinesEqualCairosOwn) {
  struct Shape {
    bool line;
    float x0, y0, x1, y1;
    float width;   // line width, or the fill's inset
  };
  // Some shapes sit on whole pixels and some do not: with no offset, 7 to 7.5 is one device pixel
  // at scale 2 but half of one at scale 1, and 1.25 is a fraction at both. Others leave the 40 by
  // 30 surface, run backwards, have no length, or slant.
  const Shape shapes[] = {
      {false, 2, 3, 30, 9, 0},      {false, 0, 0, 40, 1, 0},     {false, -5, 12, 60, 18, 0},
      {false, 7, 7, 7.5f, 20, 0},   {false, 1.25f, 2, 9, 5, 0},  {false, 3, 3, 21, 14, 1},
      {false, 35, 25, 50, 40, 0},   {true, 1, 5, 33, 5, 1},      {true, 33, 6, 1, 6, 1},
      {true, 4, 2, 4, 27, 1},       {true, 10, 27, 10, 2, 2},    {true, 2, 20.5f, 38, 20.5f, 1},
      {true, 6, 1, 6, 1, 1},        {true, 12, 3, 12, 29, 3},    {true, -3, 15, 70, 15, 1},
      {true, 5, 9, 25, 19, 1},
  };
  // The small blue of 0.0039 is 0.99 of a step of 255, so it becomes 1 or 0 depending on how a
  // colour is rounded. The last colour is translucent.
  const UIColor colors[] = {{0.81f, 0.53f, 0.03f, 1.0f}, {0.2f, 0.11f, 0.9f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                            {0.0f, 0.4993f, 0.0039f, 1.0f}, {0.7f, 0.1f, 0.3f, 0.6f}};
  struct Setting {
    float scale;
    UIPoint origin;
    bool clip;
    UIRect clipRect;
    bool group = false;   // drawn into a pushed group (a surface of the clip's size, offset)
  };
  // An origin of 0.5 is a whole device pixel at scale 2 and half of one at scale 1. The clip of 50
  // to 60 lies outside the surface and must let nothing through. Both group settings clip away
  // from the corner, so the group's surface has an offset.
  const Setting settings[] = {{1.0f, {0, 0}, false, {}},          {1.0f, {3, 2}, true, {1, 1, 29, 22}},
                              {2.0f, {0, 0}, true, {0, 0, 40, 30}}, {2.0f, {0.5f, 1}, true, {2.5f, 1, 17, 28.5f}},
                              {1.0f, {0.5f, 0}, false, {}},       {1.0f, {0, 0}, true, {50, 50, 60, 60}},
                              {1.0f, {1, 2}, true, {3, 4, 31, 25}, true}, {2.0f, {0, 0}, true, {5, 2, 22, 19}, true}};
  for (const Setting& setting : settings) {
    for (const UIColor& color : colors) {
      SCOPED_TRACE(testing::Message() << "scale " << setting.scale << " origin " << setting.origin.x << ","
                                      << setting.origin.y << " clip " << setting.clip << " group " << setting.group
                                      << " alpha " << color.a);
      start(40, 30, setting.scale);
      context_->setPixelSnapping(true);
      const int w = width(), h = height();
      cairo_surface_t* reference = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_surface_set_device_scale(reference, setting.scale, setting.scale);
      cairo_t* cr = cairo_create(reference);
      // The same striped background on both.
      for (cairo_t* target : {context_->cairo(), cr}) {
        // Two rows in four get half-transparent paint, so an opaque shape must replace the alpha
        // below it as well as the colour.
        for (int y = 0; y < 30; y += 4) {
          cairo_set_source_rgba(target, 0.1, 0.6, 0.3, 0.5);
          cairo_rectangle(target, 0, y, 40, 2);
          cairo_fill(target);
        }
      }
      if (setting.clip) {
        context_->pushClipRect(setting.clipRect);
        cairo_save(cr);
        // The context's clips are aliased, so the reference clip is too; the default returns
        // afterwards for the shapes. Clipping before the translation keeps the clip's corners
        // unmoved by the origin.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        const UIRect& c = setting.clipRect;
        cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
        cairo_clip(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
      }
      if (setting.group) {
        // Opened after the clip, since cairo sizes a group by the clip in force. Until the pop,
        // direct writes must go to the group's surface, at its offset, and not to the frame's.
        cairo_push_group(context_->cairo());
        cairo_push_group(cr);
      }
      context_->setTranslation(setting.origin);
      cairo_translate(cr, setting.origin.x, setting.origin.y);
      for (const Shape& s : shapes) {
        cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
        if (s.line) {
          context_->drawLine({s.x0, s.y0}, {s.x1, s.y1}, color, s.width);
          const float lw = s.width / setting.scale;
          float ax = s.x0, ay = s.y0, bx = s.x1, by = s.y1;
          // An axis-parallel line has its given coordinate as top or left edge, not as its middle:
          // at scale 1, y = 5 with width 1 is stroked at 5.5 and fills row 5 exactly. The line
          // without length takes this branch too and, with butt caps, paints nothing.
          if (ay == by) {
            ay += lw / 2;
            by += lw / 2;
          } else if (ax == bx) {
            ax += lw / 2;
            bx += lw / 2;
          }
          cairo_set_line_width(cr, lw);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
          cairo_move_to(cr, ax, ay);
          cairo_line_to(cr, bx, by);
          cairo_stroke(cr);
        } else {
          context_->fillRect({s.x0, s.y0, s.x1, s.y1}, color, s.width);
          // The inset counts device pixels: 3 to 21 with an inset of 1 at scale 2 becomes 3.5 to
          // 20.5.
          const float inset = s.width / setting.scale;
          cairo_rectangle(cr, s.x0 + inset, s.y0 + inset, (s.x1 - s.x0) - 2 * inset, (s.y1 - s.y0) - 2 * inset);
          cairo_fill(cr);
        }
      }
      if (setting.group) {
        for (cairo_t* target : {context_->cairo(), cr}) {
          // Popping also restores the cairo state from the push, so the translation set inside the
          // group is gone while the clip still bounds the paint.
          cairo_pop_group_to_source(target);
          cairo_paint(target);
        }
      }
      if (setting.clip) context_->popClipRect();
      cairo_surface_flush(reference);
      int differing = 0;
      for (int y = 0; y < h; ++y) {
        // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(reference) +
                                                                y * cairo_image_surface_get_stride(reference));
        for (int x = 0; x < w; ++x) {
          // Counts each differing pixel but reports only the first three of a setting and colour.
          if (pixel(x, y) != row[x] && ++differing <= 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << pixel(x, y) << " against " << row[x];
          }
        }
      }
      EXPECT_EQ(differing, 0);
      cairo_destroy(cr);
      cairo_surface_destroy(reference);
    }
  }
}

TEST_F(DrawContextTest, PolygonNeedsTwoPointsAndIsCounted) {
  start(10, 10, 1.0f);
  const UIPoint points[2] = {{1, 1}, {5, 5}};
  // One point makes no outline: the result is null and the count stays 0, so there is nothing to
  // release.
  EXPECT_EQ(context_->createPolygonGeometry(points, 1, 1.0f), nullptr);
  EXPECT_EQ(context_->liveResourceCount(), 0u);
  UINativeGeometry* geometry = context_->createPolygonGeometry(points, 2, 1.0f);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(context_->liveResourceCount(), 1u);
  context_->releaseResource(geometry);
  EXPECT_EQ(context_->liveResourceCount(), 0u);
}

TEST_F(DrawContextTest, BitmapRenderTargetIsAnOffscreenSurfaceAtTheFrameScale) {
  start(20, 20, 2.0f);
  UINativeRenderTarget* red = context_->createBitmapRenderTarget({2.0f, 3.0f});
  UINativeRenderTarget* target = context_->createBitmapRenderTarget({4.0f, 3.0f});
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(context_->liveResourceCount(), 2u);
  uint32_t w = 0, h = 0;
  context_->getTargetPixelSize(target, &w, &h);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 6u);
  context_->beginDrawToBitmapRenderTarget(red, &kRed);
  context_->endDrawToBitmapRenderTarget();
  {
    // The cache takes over target: nothing here releases it by hand, yet the count is 0 once this
    // block has ended and red is released. So target must not be used after the block.
    std::shared_ptr<UISurfaceCache> cache = context_->createSurfaceCache(target);
    EXPECT_EQ(cache->getSize(), (UISize{4.0f, 3.0f}));
    const UIColor green{0.0f, 1.0f, 0.0f, 1.0f};
    context_->beginDrawToBitmapRenderTarget(target, &green);
    EXPECT_EQ(context_->getRenderTarget(), target);
    EXPECT_EQ(*context_->getSize(), (UISize{4.0f, 3.0f}));
    // A matrix is ignored while a cache is drawn: the red target lands unmoved.
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    const UIRect left{0, 0, 2, 3};
    // Were the shift of 3 applied, the red would start at unit 3, which is device pixel 6, and the
    // checks below would find green at (1, 1) and red at (6, 1).
    context_->drawBitmap(red, nullptr, &left, 1.0f, 0, shift);
    context_->endDrawToBitmapRenderTarget();
    EXPECT_EQ(context_->getRenderTarget(), render_.getTarget());

    // The cache in the frame: red left half, green right half, nothing beyond.
    const UIRect destination{0, 0, 4, 3};
    context_->drawBitmap(target, nullptr, &destination, 1.0f, 0, nullptr);
    EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(pixel(6, 1), 0xFF00FF00u);
    EXPECT_EQ(alpha(9, 1), 0u);
  }
  context_->releaseRenderTarget(red);
  EXPECT_EQ(context_->liveResourceCount(), 0u);
}

// The window resizes the render system on its events and paints later: a screenshot or other
// drawing in between (a drag that starts in the same batch of events) reaches the new surface.
TEST_F(DrawContextTest, DrawingAfterAResizeBeforeTheNextFrameReachesTheNewSurface) {
  start(20, 10, 1.0f);
  render_.resize(30, 12, 96.0f, 96.0f);
  pixels_[0] = 30;
  pixels_[1] = 12;
  UINativeRenderTarget* target = context_->createBitmapRenderTarget({4.0f, 4.0f});
  ASSERT_NE(target, nullptr);
  context_->beginDrawToBitmapRenderTarget(target, &kRed);
  context_->endDrawToBitmapRenderTarget();
  EXPECT_EQ(context_->getRenderTarget(), render_.getTarget());
  // Column 25 and row 11 do not exist on the old 20 by 10 surface, so only the new one can show
  // this pixel.
  context_->fillRect({25, 11, 26, 12}, kRed, 0.0f);
  EXPECT_EQ(alpha(25, 11), 255u);
  context_->releaseRenderTarget(target);
}

TEST_F(DrawContextTest, PerspectiveBitmapIsWarpedThroughTheMatrix) {
  start(20, 10, 1.0f);
  UINativeRenderTarget* target = context_->createBitmapRenderTarget({4.0f, 4.0f});
  context_->beginDrawToBitmapRenderTarget(target, &kRed);
  context_->endDrawToBitmapRenderTarget();
  const UIRect destination{0, 0, 4, 4};
  // A pure translation by (10, 2), and the perspective division by w = 2 that halves the size.
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 2, 0, 1};
  // The translation sits in elements 12 and 13, so the 4 by 4 bitmap lands on pixels 10 to 13
  // across and 2 to 5 down.
  context_->drawBitmap(target, nullptr, &destination, 1.0f, 0, translate);
  EXPECT_EQ(coverage(0, 0, 10, 10), 0u);
  EXPECT_EQ(pixel(10, 2), 0xFFFF0000u);
  EXPECT_EQ(pixel(13, 5), 0xFFFF0000u);
  EXPECT_EQ(alpha(14, 5), 0u);
  EXPECT_EQ(alpha(10, 6), 0u);

  start(20, 10, 1.0f);
  const float halve[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  // Element 15 makes w = 2, so the corner (4, 4) becomes (2, 2) and only pixels 0 and 1 are
  // painted each way. The bitmap was filled in the frame before and outlives it.
  context_->drawBitmap(target, nullptr, &destination, 1.0f, 0, halve);
  EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(alpha(2, 0), 0u);
  EXPECT_EQ(alpha(0, 2), 0u);
  context_->releaseRenderTarget(target);
}

}  // namespace
