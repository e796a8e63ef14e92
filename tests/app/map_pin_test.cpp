/*
 * Draws a map pin into a recording context and checks its hexagon points and the calls it made.
 * Drawing twice and then releasing shows that its two geometries are created once and given back.
 */
#include "app/session/map_pin.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_text_context.h"
#include "kit/recording_draw_context.h"

namespace {

using Ctx = uitest::RecordingDrawContext;

TEST(MapPinTest, SiteSymbolIsTwoHexagonOutlinesAroundItsCentre) {
  const UIColor green{0.1f, 0.7f, 0.2f, 1.0f};
  auto pin = std::make_shared<app::UIMapPin>(UIPoint{5, 6}, UISize{48, 48}, app::UIMapPin::kSiteSymbol, green);
  // A vertex at the top, then clockwise in 60° steps.
  EXPECT_NEAR(pin->outerHexagon()[0].x, 24.0f, 1e-5f);
  EXPECT_NEAR(pin->outerHexagon()[0].y, 0.0f, 1e-5f);
  EXPECT_NEAR(pin->outerHexagon()[3].y, 48.0f, 1e-5f);
  // The inner hexagon has radius 10 around the centre at 24. Its top vertex lies at 24 - 10 = 14,
  // and the next one, 60° on, at x = 24 + 10 sin 60° and y = 24 - 10 cos 60° = 19.
  EXPECT_NEAR(pin->innerHexagon()[0].y, 14.0f, 1e-5f);
  EXPECT_NEAR(pin->innerHexagon()[1].x, 24.0f + 10.0f * 0.8660254f, 1e-4f);
  EXPECT_NEAR(pin->innerHexagon()[1].y, 19.0f, 1e-4f);

  uitest::FakeTextContext text;
  Ctx ctx(&text, nullptr);
  ctx.beginFrame(48, 48, 1.0f);
  pin->onDraw(&ctx);
  const auto strokes = ctx.callsOf(Ctx::Op_StrokeGeometry);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_TRUE(ctx.callsOf(Ctx::Op_FillGeometry).empty());
  EXPECT_EQ(strokes[0].paint.color, green);
  UIColor faint = green;
  faint.a = 0.2f;
  EXPECT_EQ(strokes[1].paint.color, faint);
  EXPECT_TRUE(strokes[0].subpixel);
  // Subpixel mode is on for the strokes and must be off afterwards, or it would carry over to
  // whatever draws next.
  EXPECT_FALSE(ctx.isSubpixel());
  // The geometries are made once and given back with the view's resources.
  pin->onDraw(&ctx);
  EXPECT_EQ(ctx.callsOf(Ctx::Op_CreatePolygon).size(), 2u);
  pin->releaseResources();
  EXPECT_EQ(ctx.callsOf(Ctx::Op_ReleaseResource).size(), 2u);
}

TEST(MapPinTest, ATransparentColourIsDrawnOpaque) {
  auto pin = std::make_shared<app::UIMapPin>(UIPoint{0, 0}, UISize{48, 48}, 0, UIColor{1, 1, 1, 0});
  uitest::FakeTextContext text;
  Ctx ctx(&text, nullptr);
  ctx.beginFrame(48, 48, 1.0f);
  pin->onDraw(&ctx);
  EXPECT_EQ(ctx.callsOf(Ctx::Op_StrokeGeometry)[0].paint.color, (UIColor{1, 1, 1, 1}));
  pin->releaseResources();
}

}  // namespace
