/*
 * Checks how camera pins are drawn, in two ways. Where the look matters, the layer draws into a
 * Cairo surface and single pixels are read back. Where the choice of atlas cell, matrix or ring
 * matters, a recording context collects the draw calls and the test reads their rectangles and
 * paints. The fixture-based tests follow one order: place cameras, rebuild the model, lay the
 * layer out again, then draw. An atlas belongs to the context that made it, so it is released
 * before that context goes.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "app/session/camera_pin_model.h"
#include "app/session/map_pin.h"
#include "app/session/ui_map_camera_layer.h"
#include "camera_pin_fixture.h"
#include "kit/recording_draw_context.h"
#include "surface_fixture.h"
#include "ui/core/style/ui_style.h"

namespace {

using app::kNoPin;
using Ctx = uitest::RecordingDrawContext;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// Gives a layer's atlas back before the surface whose context made it goes, whatever failed.
struct AtlasGuard {
  app::UIMapCameraLayer& layer;
  ~AtlasGuard() { layer.releasePinAtlas(); }
};

// The straight colour of a premultiplied pixel.
struct Rgb {
  float r, g, b, a;
};
Rgb colourOf(uint32_t pixel) {
  // Undoes the premultiplication: 0x80400000 has a = 128/255 and red 64/255, so the straight red
  // is 64/128 = 0.5. A pixel with alpha 0 has no colour to recover and would divide by zero, hence
  // the early return.
  const float a = static_cast<float>(pixel >> 24) / 255.0f;
  if (a == 0.0f) return {0, 0, 0, 0};
  return {static_cast<float>((pixel >> 16) & 0xFF) / 255.0f / a, static_cast<float>((pixel >> 8) & 0xFF) / 255.0f / a,
          static_cast<float>(pixel & 0xFF) / 255.0f / a, a};
}

// The atlas of a layer with r = 12 drawn 1:1 into a Cairo surface, written as a PNG and probed.
TEST(CameraPinAtlasTest, TheEightCellsHaveTheirShapesAndColours) {
  app::CameraPinStorage storage;
  app::CameraPinModel model(nullptr, &storage);
  app::UIMapCameraLayer layer(utils::defaultHeap(), &model, true);
  layer.setPinRadius(12.0f);
  const float c = layer.sizes().cell;
  const float h = layer.sizes().cellHalf;
  SurfaceFixture surface;
  // Eight cells side by side in one row. The sizes are rounded up so that a fractional cell size
  // does not cut off the last column or row.
  surface.start(static_cast<uint32_t>(std::ceil(8 * c)), static_cast<uint32_t>(std::ceil(c)), 1.0f);
  // Locals are destroyed in reverse order, so a guard declared after the surface runs first, also
  // when an ASSERT leaves the test early.
  AtlasGuard guard{layer};
  layer.buildPinAtlas(surface.context_);
  ASSERT_NE(layer.atlas(), nullptr);
  const UIRect whole{0, 0, 8 * c, c};
  // Source and destination are the same rectangle, so an atlas position can be probed at the same
  // surface position.
  surface.context_->drawBitmap(layer.atlas()->target(), &whole, &whole, 1.0f, 0, nullptr);
  const std::string png = testing::TempDir() + "/pin_atlas.png";
  EXPECT_EQ(cairo_surface_write_to_png(surface.render_.getSurface(), png.c_str()), CAIRO_STATUS_SUCCESS);

  // Offsets count from the centre of the given cell, with y growing downwards. Cell 2 with dx = 0
  // reads column 2 * c + h, cut to a whole pixel.
  const auto at = [&](uint32_t cell, float dx, float dy) {
    return colourOf(surface.pixel(static_cast<int>(cell * c + h + dx), static_cast<int>(h + dy)));
  };
  const UIColor blue = palette(24);  // the pin colour
  const UIColor grey = app::CameraPinModel::kFocusedGrey;
  // Compares the three colour channels only; coverage is tested separately through a.
  const auto near = [](const Rgb& p, const UIColor& c) {
    return std::fabs(p.r - c.r) < 0.12f && std::fabs(p.g - c.g) < 0.12f && std::fabs(p.b - c.b) < 0.12f;
  };
  // The gradients run from the base colour to transparent white: palette 24 (yellow) stays
  // yellowish, the grey stays grey.
  const auto yellowish = [](const Rgb& p) { return p.r > 0.9f && p.g > 0.8f && p.b < p.r - 0.2f; };
  const auto greyish = [](const Rgb& p) {
    return std::fabs(p.r - p.g) < 0.05f && std::fabs(p.g - p.b) < 0.05f && p.r < 0.9f;
  };
  // The base colours must pass these predicates themselves, or the pixel checks below would prove
  // nothing.
  ASSERT_TRUE(yellowish({blue.r, blue.g, blue.b, 1.0f}));
  ASSERT_TRUE(greyish({grey.r, grey.g, grey.b, 1.0f}));
  // The wedge points to +x: its colour there, nothing behind the dot.
  EXPECT_GT(at(0, 0.25f * h, 0).a, 0.3f);
  EXPECT_TRUE(yellowish(at(0, 0.25f * h, 0)));
  EXPECT_EQ(at(0, -0.5f * h, 0).a, 0.0f);
  // Equal offsets in x and y lie at 45 degrees, while the wedge reaches only 25 degrees to either
  // side of +x.
  EXPECT_EQ(at(0, 0.5f * h, 0.5f * h).a, 0.0f);  // outside the 50 degrees
  // The grey cell of the wedge.
  EXPECT_TRUE(greyish(at(1, 0.25f * h, 0)));
  // The half disc's flat side faces -x.
  EXPECT_GT(at(2, 0.2f * h, 0.2f * h).a, 0.2f);
  EXPECT_EQ(at(2, -0.3f * h, 0.2f * h).a, 0.0f);
  EXPECT_TRUE(greyish(at(3, 0.2f * h, 0)));
  EXPECT_TRUE(yellowish(at(2, 0.2f * h, 0)));
  // The disc all round.
  EXPECT_GT(at(4, -0.2f * h, 0.1f * h).a, 0.2f);
  EXPECT_GT(at(4, 0.1f * h, -0.2f * h).a, 0.2f);
  // Group markers: three circles of radius 13 (the minimum at r 12) and less, the outer 4 px down.
  for (uint32_t cell : {6u, 7u}) {
    SCOPED_TRACE(cell);
    // The outer circle, radius 13 and centred 4 px down, spans -9 to 17 vertically: 15.5 hits it
    // and 17.5 misses. The point at -10.5 lies above it and must be covered by a smaller circle,
    // which in turn ends before -12.5.
    EXPECT_GT(at(cell, 0, -10.5f).a, 0.9f);
    EXPECT_EQ(at(cell, 0, -12.5f).a, 0.0f);
    EXPECT_GT(at(cell, 0, 15.5f).a, 0.6f);
    EXPECT_EQ(at(cell, 0, 17.5f).a, 0.0f);
  }
  EXPECT_TRUE(near(at(6, 0, 0), palette(21)));
  // The two marker cells must differ in at least one channel; this fails only if red, green and
  // blue are all within 0.005.
  EXPECT_FALSE(std::fabs(at(7, 0, 0).r - at(6, 0, 0).r) < 0.005f && std::fabs(at(7, 0, 0).g - at(6, 0, 0).g) < 0.005f &&
               std::fabs(at(7, 0, 0).b - at(6, 0, 0).b) < 0.005f);
  layer.releasePinAtlas();
}

// The fixture offers three maps with a layer each; the tests here work with the first pair.
class CameraPinDrawingTest : public pintest::CameraPinFixture {
 protected:
  app::UIMapCameraLayer& layer() { return *layers_[0]; }
};

TEST_F(CameraPinDrawingTest, AFullViewPinLooksTheSameAtEveryHeading) {
  auto& device = camera(0, 0);
  device.orient(3, 0.0f, 1.5f, 0.0f, true);  // a ceiling fisheye
  rebuild();
  relayout(0, 19);
  ASSERT_EQ(layer().drawnCount(), 1u);
  SurfaceFixture surface;
  surface.start(1000, 600, 1.0f);
  AtlasGuard guard{layer()};
  std::vector<uint32_t> first, second;
  for (float heading : {0.0f, 1.1f}) {
    // Written straight into the stored pin, because a ceiling fisheye's own details give heading
    // 0. The pin has to be laid out again before it is drawn.
    storage_.pins_[0].heading = heading;
    relayout(0, 19);
    // Starting again gives an empty surface, so nothing of the previous heading is left in the
    // pixels compared.
    surface.start(1000, 600, 1.0f);
    layer().drawCameraPins(surface.context_);
    std::vector<uint32_t>& out = first.empty() ? first : second;
    // A window of 100 x 100 pixels around (500, 300), the middle of the map, where camera(0, 0)
    // stands.
    for (int y = 250; y < 350; ++y) {
      for (int x = 450; x < 550; ++x) out.push_back(surface.pixel(x, y));
    }
  }
  // Two blank images would also be alike, so the sum of the alphas must show that something was
  // drawn; 1000 is about four opaque pixels.
  uint64_t coverage = 0;
  for (uint32_t p : first) coverage += p >> 24;
  EXPECT_GT(coverage, 1000u);
  // Alike up to the resampling of a turned bitmap.
  const auto apart = [](uint32_t a, uint32_t b) { return std::abs(static_cast<int>(a >> 24) - static_cast<int>(b >> 24)) > 24; };
  int differing = 0;
  for (size_t i = 0; i < first.size(); ++i) differing += apart(first[i], second[i]) ? 1 : 0;
  // 40 of the 10000 pixels in the window, or 0.4 percent, may differ by more than 24 alpha steps.
  EXPECT_LT(differing, 40) << "of " << first.size();
  // A wedge is turned: the same two headings differ.
  device.orient(2, 0.0f);
  // A pin's shape is worked out from the device's details, so the new orientation shows only after
  // a rebuild.
  rebuild();
  std::vector<uint32_t> wedges[2];
  int k = 0;
  for (float heading : {0.0f, 1.1f}) {
    storage_.pins_[0].heading = heading;
    relayout(0, 19);
    surface.start(1000, 600, 1.0f);
    layer().drawCameraPins(surface.context_);
    for (int y = 250; y < 350; ++y) {
      for (int x = 450; x < 550; ++x) wedges[k].push_back(surface.pixel(x, y));
    }
    ++k;
  }
  differing = 0;
  for (size_t i = 0; i < wedges[0].size(); ++i) differing += apart(wedges[0][i], wedges[1][i]) ? 1 : 0;
  EXPECT_GT(differing, 200);
  layer().releasePinAtlas();
}

TEST_F(CameraPinDrawingTest, WithAFocusedCameraOnlyTheHighlightedEntryIsColoured) {
  camera(-200, 0);
  camera(0, 0);
  camera(200, 0);
  rebuild();
  model_->setFocusedPin(cameras_[1]->id_);
  relayout(0, 19);
  ASSERT_EQ(layer().drawnCount(), 3u);
  Ctx ctx(&text, &graphics);
  ctx.beginFrame(1000, 600, 1.0f);
  layer().drawCameraPins(&ctx);
  const auto blits = ctx.callsOf(Ctx::Op_DrawBitmap);
  ASSERT_EQ(blits.size(), 3u);
  const float cell = layer().sizes().cell;
  for (size_t k = 0; k < blits.size(); ++k) {
    // Blits are matched to pins through the drawn entries, so the test does not depend on the
    // drawing order.
    const uint64_t pin = layer().drawnEntries()[k].pinIndex;
    // The source rectangle's left edge tells the cell: 0 is the coloured wedge, one cell width is
    // the grey one.
    const int index = static_cast<int>(std::lround(blits[k].rect.left / cell));
    EXPECT_EQ(index, pin == 1 ? 0 : 1) << "entry " << k;
    EXPECT_TRUE(blits[k].hasMatrix);
  }
  model_->clearSelection();
  ctx.clear();
  // There is no relayout in between: the cleared focus must show in the very next draw.
  layer().drawCameraPins(&ctx);
  for (const auto& blit : ctx.callsOf(Ctx::Op_DrawBitmap)) EXPECT_EQ(std::lround(blit.rect.left / cell), 0);
  layer().releasePinAtlas();
}

TEST_F(CameraPinDrawingTest, APulseWaitsForTheMapToSettleAndFadesOverFiveSeconds) {
  camera(0, 0);
  rebuild();
  relayout(0, 19);
  model_->focusPin(cameras_[0]->id_, &layer());
  ASSERT_TRUE(maps_[0]->isAnimating());
  const float h = layer().sizes().cellHalf;
  // Draws one frame into a context of its own and returns the alphas of the strokes as wide as a
  // cell (2 * h), which leaves out ellipses of other sizes.
  const auto rings = [&]() {
    Ctx ctx(&text, &graphics);
    ctx.beginFrame(1000, 600, 1.0f);
    layer().drawGroups(&ctx);
    layer().drawCameraPins(&ctx);
    std::vector<float> alphas;
    for (const auto& call : ctx.callsOf(Ctx::Op_StrokeEllipse)) {
      if (std::fabs(call.rect.width() - 2.0f * h) < 0.01f) alphas.push_back(call.paint.color.a);
    }
    // The atlas was made with the local context and must go before the lambda returns.
    layer().releasePinAtlas();
    return alphas;
  };
  // While the zoom runs the ring waits, however long that takes.
  pintest::advanceMs(3000);
  EXPECT_TRUE(rings().empty());
  settle();
  ASSERT_FALSE(maps_[0]->isAnimating());
  relayout(0, 19);
  // Full alpha 3 s after the focus call shows that the fade counts from the end of the zoom.
  EXPECT_EQ(rings(), std::vector<float>{1.0f});
  // Frames of 100 ms: half way at 2.5 s, the last ring at 4.9 s, none after.
  for (int i = 0; i < 25; ++i) pintest::advanceMs(100);
  ASSERT_EQ(rings().size(), 1u);
  // 25 frames of 100 ms make 2500 ms, and 1 - 2500 / 5000 = 0.5.
  EXPECT_NEAR(rings()[0], 0.5f, 1e-3f);
  for (int i = 0; i < 23; ++i) pintest::advanceMs(100);
  ASSERT_EQ(rings().size(), 1u);
  // 48 frames make 4800 ms, and 1 - 4800 / 5000 = 0.04.
  EXPECT_NEAR(rings()[0], 0.04f, 1e-3f);
  pintest::advanceMs(150);
  // At 4950 ms the ring is already gone, and the layer no longer holds a pulse pin.
  EXPECT_TRUE(rings().empty());
  EXPECT_FALSE(layer().isPulseRunning());
  EXPECT_EQ(layer().pulsePin(), kNoPin);
}

TEST(CameraMapPinTest, ACameraPinViewDrawsItsAtlasCellTurnedAroundItsCorner) {
  uitest::FakeTextContext text;
  Ctx ctx(&text, nullptr);
  ctx.beginFrame(100, 100, 1.0f);
  // Eight cells of 50 in a row, the layout from which the pin picks its source rectangle.
  UINativeRenderTarget* target = ctx.createBitmapRenderTarget({8 * 50.0f, 50.0f});
  auto atlas = std::make_shared<app::PinAtlas>(&ctx, target, 50.0f);
  const UIColor blue = palette(24);
  auto pin = std::make_shared<app::UIMapPin>(UIPoint{0, 0}, UISize{50, 50}, app::UIMapPin::kCameraPin, blue,
                                             std::numbers::pi_v<float> / 2.0f, 2, atlas);
  EXPECT_FLOAT_EQ(pin->getHeading(), 90.0f);
  pin->onDraw(&ctx);
  const auto halo = ctx.callsOf(Ctx::Op_FillEllipse);
  ASSERT_EQ(halo.size(), 1u);
  EXPECT_EQ(halo[0].rect, (UIRect{-24, -24, 24, 24}));
  EXPECT_FLOAT_EQ(halo[0].paint.color.a, 0.1f);
  const auto blits = ctx.callsOf(Ctx::Op_DrawBitmap);
  ASSERT_EQ(blits.size(), 1u);
  // Cell 2 starts at 2 * 50 = 100.
  EXPECT_EQ(blits[0].rect, (UIRect{100, 0, 150, 50}));
  // Centred on (0, 0), the pin's corner, so that the matrix turns the picture about that point.
  EXPECT_EQ(blits[0].rect2, (UIRect{-25, -25, 25, 25}));
  EXPECT_TRUE(blits[0].hasMatrix);
  EXPECT_TRUE(blits[0].subpixel);
  // Subpixel drawing was on for the blit and must be off again for whatever is drawn next.
  EXPECT_FALSE(ctx.isSubpixel());
  // Pin and atlas pointer share the ownership, so both are dropped to end the atlas while its
  // context still exists.
  pin.reset();
  atlas.reset();
}

}  // namespace
