/*
 * Draws bar, pie and ring indicators into a recording context and checks the calls that come out.
 * The bar's fill is held to its bounds, while the angles of the pie and the ring follow the
 * progress value past both ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kit/recording_draw_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/progress_bar.h"

namespace {

using uitest::RecordingDrawContext;
constexpr float kPi = std::numbers::pi_v<float>;

// Asks UIStyle for the colour, so the expectations follow the palette instead of repeating its
// values.
UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// Draws once, on construction, and keeps the recorded calls. The context must have the bar's size
// before onDraw.
struct Drawn {
  RecordingDrawContext ctx;
  explicit Drawn(UIProgressBar& bar) {
    ctx.beginFrame(200, 200, 1.0f);
    ctx.setSize(*bar.getSize());
    bar.onDraw(&ctx);
  }
};

TEST(ProgressBar, BarClampsAndUsesItsColours) {
  struct Case {
    float progress;
    // 0.333 of 100 is 33.3, and the fill ends at the whole pixel 33. An empty bar still records
    // one fill, of no width.
    float right;
  } cases[] = {{-0.2f, 0}, {0, 0}, {0.333f, 33}, {1, 100}, {1.5f, 100}};
  for (const Case& c : cases) {
    UIProgressBar bar({0, 0}, {100, 10}, UIProgressBar::PS_Bar);
    EXPECT_EQ(bar.getBackgroundColor(), palette(18));
    EXPECT_EQ(bar.getCacheMode(), UIView::CRM_ResizeKind);
    bar.setProgress(c.progress);
    EXPECT_EQ(bar.getProgress(), c.progress);  // stored unclamped
    Drawn d(bar);
    const auto fills = d.ctx.callsOf(RecordingDrawContext::Op_FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, (UIRect{0, 0, c.right, 10})) << c.progress;
    EXPECT_EQ(fills[0].paint.color, palette(25));
  }
}

TEST(ProgressBar, PieAndRingDoNotClamp) {
  struct Case {
    uint32_t style;
    float progress;
  } cases[] = {{UIProgressBar::PS_Pie, -0.2f}, {UIProgressBar::PS_Pie, 0}, {UIProgressBar::PS_Pie, 1},
               {UIProgressBar::PS_Pie, 1.5f}, {UIProgressBar::PS_Ring, -0.2f}, {UIProgressBar::PS_Ring, 0},
               {UIProgressBar::PS_Ring, 1}, {UIProgressBar::PS_Ring, 1.5f}};
  const UIRect square{12, 2, 48, 38};  // 60 x 40: d = 36, centred with a 2 margin
  for (const Case& c : cases) {
    UIProgressBar bar({0, 0}, {60, 40}, c.style);
    bar.setProgress(c.progress);
    Drawn d(bar);
    if (c.style == UIProgressBar::PS_Pie) {
      const auto pies = d.ctx.callsOf(RecordingDrawContext::Op_FillPie);
      ASSERT_EQ(pies.size(), 1u);
      EXPECT_EQ(pies[0].rect, square);
      // The pie's angle is a sweep, with the start kept apart: 1.5 gives 3 pi.
      EXPECT_FLOAT_EQ(pies[0].angles[1], 2 * kPi * c.progress);
      EXPECT_FLOAT_EQ(pies[0].angles[2], -kPi / 2);
      const auto outline = d.ctx.callsOf(RecordingDrawContext::Op_StrokeEllipse);
      ASSERT_EQ(outline.size(), 1u);
      EXPECT_EQ(outline[0].paint.width, 2.0f);
    } else {
      const auto arcs = d.ctx.callsOf(RecordingDrawContext::Op_StrokeArc);
      ASSERT_EQ(arcs.size(), 1u);
      EXPECT_FLOAT_EQ(arcs[0].angles[0], -kPi / 2);
      // The ring's second angle is its end, so the start is included: full progress ends at 3 pi /
      // 2.
      EXPECT_FLOAT_EQ(arcs[0].angles[1], 2 * kPi * c.progress - kPi / 2);
      EXPECT_EQ(d.ctx.count(RecordingDrawContext::Op_StrokeEllipse), 1u);  // the track
    }
  }
  UIProgressBar clear({0, 0}, {60, 40}, UIProgressBar::PS_Ring);
  // A background with no alpha leaves the track out altogether.
  clear.setBackgroundColor({0, 0, 0, 0});
  Drawn d(clear);
  EXPECT_EQ(d.ctx.count(RecordingDrawContext::Op_StrokeEllipse), 0u);
}

}  // namespace
