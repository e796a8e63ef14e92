/*
 * Checks that the grid schematic keeps the text layout of its "*" from one draw to the next
 * instead of making a new one. A reference drawn with drawText gives the expected position, font
 * and colour. The view is then drawn into two text contexts, whose counts of live layouts show
 * when a layout is made and given back.
 */
#include "app/session/grid_layout_schematic_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/recording_draw_context.h"
#include "ui/core/style/ui_style.h"

namespace {

using uitest::FakeTextContext;
using uitest::RecordingDrawContext;

// The view's "*" is laid out once per text context and drawn where and as drawText drew it.
TEST(GridLayoutSchematicView, TheStarsLayoutIsMadeOncePerTextContextAndDrawnAsDrawTextDrawsIt) {
  // The contexts are declared before the view and so destroyed after it, even if an assertion ends
  // the test early; the view can still give back its layout.
  FakeTextContext first;
  FakeTextContext second;
  uitest::FakeGraphicsContext graphics;
  auto view = std::make_shared<app::GridLayoutSchematicView>();
  view->setUnsaved(true);
  const UISize& size = *view->getSize();

  // What drawText gives for the same rectangle, font and colour.
  const float l = app::GridLayoutSchematicView::kInset, t = app::GridLayoutSchematicView::kInset;
  // The schematic is a square of the height less both insets, centred on a whole pixel; the star
  // stands to its right, one star size below the top inset.
  const float side = size.height - 2.0f * l;
  const float x0 = std::trunc((size.width - side) * 0.5f);
  const float k = app::GridLayoutSchematicView::kStarSize;
  FakeTextContext reference;
  RecordingDrawContext referenceCtx(&reference, &graphics);
  referenceCtx.beginFrame(100, 100, 1.0f);
  UIColor star;
  UIStyle::color(&star, app::GridLayoutSchematicView::kStarColor);
  referenceCtx.drawText(u"*", 1, {x0 + side + l, t + k, x0 + side + l + k, t + 2.0f * k}, 0, star, 0, 0);
  ASSERT_EQ(reference.drawn().size(), 1u);
  const FakeTextContext::DrawnText expected = reference.drawn()[0];

  // The drawn texts add up over the calls, so an unchanged count of 2 later means that nothing was
  // drawn.
  const auto drawIn = [&](FakeTextContext* text, int passes) {
    RecordingDrawContext ctx(text, &graphics);
    ctx.beginFrame(100, 100, 1.0f);
    ctx.setSize(size);
    for (int i = 0; i < passes; ++i) view->onDraw(&ctx);
  };
  drawIn(&first, 3);
  EXPECT_EQ(first.liveCount(), 1u);
  ASSERT_EQ(first.drawn().size(), 3u);
  for (const FakeTextContext::DrawnText& drawn : first.drawn()) {
    EXPECT_EQ(drawn.text, u"*");
    EXPECT_EQ(drawn.fontClass, expected.fontClass);
    EXPECT_EQ(drawn.origin.x, expected.origin.x);
    EXPECT_EQ(drawn.origin.y, expected.origin.y);
    EXPECT_EQ(drawn.color, expected.color);
  }

  // Another text context: a layout of its own, the first one's given back.
  drawIn(&second, 2);
  EXPECT_EQ(first.liveCount(), 0u);
  EXPECT_EQ(second.liveCount(), 1u);
  EXPECT_EQ(second.drawn().size(), 2u);

  // Saved: no "*".
  view->setUnsaved(false);
  drawIn(&second, 1);
  EXPECT_EQ(second.drawn().size(), 2u);

  // Destroying the view gives back the last layout.
  view.reset();
  EXPECT_EQ(second.liveCount(), 0u);
}

}  // namespace
