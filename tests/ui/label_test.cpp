#include <gtest/gtest.h>

#include <string>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/label.h"

namespace {

struct LabelTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::RecordingDrawContext ctx{&text, &graphics};

  LabelTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
  void draw(UILabel& label, float frameTime = 0.0f) {
    const uint32_t pixels[2] = {400, 200};
    ctx.prepareFrame(frameTime, pixels, 1.0f);
    ctx.setSize(*label.getSize());
    label.onDraw(&ctx);
  }
};

// Class 1: 8 units a character, 20 a line.
TEST_F(LabelTest, TextBoundsAndWhatIsDrawn) {
  struct Case {
    const char16_t* text;
    UISize size;
    bool wrap;
    uint32_t horizontal;
    uint32_t vertical;
    UIRect bounds;
    const char16_t* drawn;
    UIPoint origin;
  } cases[] = {
      {u"fits", {100, 20}, false, 0, 0, {0, 0, 32, 20}, u"fits", {0, 0}},
      {u"fits", {100, 20}, false, 1, 0, {68, 0, 100, 20}, u"fits", {0, 0}},
      {u"fits", {100, 40}, false, 2, 2, {34, 10, 66, 30}, u"fits", {0, 0}},
      // Cut to one line with an ellipsis; centred vertically below the top.
      {u"a text far too long", {80, 40}, false, 0, 2, {0, 0, 80, 20}, u"a text fa\u2026", {0, 10}},
      // An explicit break with wrap off: the first line with an ellipsis.
      {u"one\ntwo", {100, 40}, false, 0, 0, {0, 0, 32, 20}, u"one\u2026", {0, 0}},
      // Word wrap keeps both lines.
      {u"one\ntwo", {100, 40}, true, 0, 0, {0, 0, 24, 40}, u"one\ntwo", {0, 0}},
      // Empty: zero bounds, and the empty layout puts nothing on screen.
      {u"", {100, 20}, false, 0, 0, {0, 0, 0, 0}, u"", {0, 0}},
  };
  for (const Case& c : cases) {
    UILabel label({0, 0}, c.size, c.text);
    label.setWordWrap(c.wrap);
    label.setTextAlignment(c.horizontal);
    label.setVerticalAlignment(c.vertical);
    const size_t before = text.drawn().size();
    draw(label);
    EXPECT_EQ(*label.getTextMetrics(), c.bounds) << std::string(c.text, c.text + 3);
    ASSERT_EQ(text.drawn().size(), before + 1);
    EXPECT_EQ(text.drawn().back().text, c.drawn);
    EXPECT_EQ(text.drawn().back().origin.x, c.origin.x);
    EXPECT_EQ(text.drawn().back().origin.y, c.origin.y);
  }
}

TEST_F(LabelTest, MeasureTextBoundsLeavesTheSettings) {
  UILabel label({0, 0}, {40, 30}, u"some words here");
  label.setTextAlignment(2);
  label.setVerticalAlignment(1);
  UIRect r;
  label.measureTextBounds(r, false, 0);
  EXPECT_EQ(r, (UIRect{0, 0, 120, 20}));
  label.measureTextBounds(r, true, 0);  // wraps at the label's own 40 (5 characters)
  EXPECT_EQ(r.height(), 60);
  label.measureTextBounds(r, true, 80);
  EXPECT_EQ(r.height(), 40);
  EXPECT_EQ(label.getTextAlignment(), 2u);
  EXPECT_EQ(label.getVerticalAlignment(), 1u);
  EXPECT_FALSE(label.getWordWrap());
  draw(label);
  EXPECT_EQ(text.drawn().back().text, u"some\u2026");
}

TEST_F(LabelTest, MarqueeRunsOnceAndComesToRest) {
  UILabel label({0, 0}, {80, 20}, u"a text far too long");  // 152 wide in full
  label.setScrollingEnabled(true);
  EXPECT_EQ(label.getCacheMode(), 0u);
  draw(label);
  ASSERT_TRUE(label.hasFullLayout());
  label.startScrolling();
  EXPECT_EQ(label.getScrollState(), UILabel::SS_Requested);
  draw(label, 0.0f);
  EXPECT_EQ(label.getScrollState(), UILabel::SS_Scrolling);
  EXPECT_EQ(label.getScrollOffset(), 172.0f);  // full width + 20
  label.startScrolling();                      // no effect while running
  struct Step {
    float frame;
    float offset;
    float fullOffset;
  } steps[] = {{1.0f, 122, -50}, {2.0f, 22, -150}, {0.44f, 0, 0}};
  for (const Step& s : steps) {
    draw(label, s.frame);
    if (s.offset > 0) {
      EXPECT_NEAR(label.getScrollOffset(), s.offset, 1e-3);
      EXPECT_NEAR(label.getFullLayoutOffset(), s.fullOffset, 1e-3);
      EXPECT_EQ(label.getScrollState(), UILabel::SS_Scrolling);
    }
  }
  EXPECT_EQ(label.getScrollOffset(), 0.0f);
  EXPECT_EQ(label.getScrollState(), UILabel::SS_Idle);
  // The same text keeps a run going; another text stops it.
  label.startScrolling();
  draw(label);
  label.setText(u"a text far too long");
  EXPECT_EQ(label.getScrollState(), UILabel::SS_Scrolling);
  label.setText(u"other");
  EXPECT_EQ(label.getScrollState(), UILabel::SS_Idle);
  // A request on a fitting text is dropped by the next rebuild.
  label.startScrolling();
  draw(label);
  EXPECT_EQ(label.getScrollState(), UILabel::SS_Idle);
  label.setScrollingEnabled(false);
  EXPECT_EQ(label.getCacheMode(), 0u);
}

// The view refuses modes of the 0x10000 group, so a label keeps whatever mode it was given.
TEST_F(LabelTest, CacheModeOutsideTheFirstGroupIsKept) {
  for (uint32_t mode : {0u, 0x40000u}) {
    UILabel label({0, 0}, {50, 20}, u"x");
    label.setCacheMode(mode);
    label.setTextAlignment(2);
    label.setVerticalAlignment(1);
    EXPECT_EQ(label.getCacheMode(), mode);
    label.setScrollingEnabled(true);
    EXPECT_EQ(label.getCacheMode(), 0u);
  }
}

TEST_F(LabelTest, ResizeAndDropEventInvalidate) {
  UILabel label({0, 0}, {100, 20}, u"abc");
  draw(label);
  EXPECT_EQ(text.liveCount(), 1u);
  UIInputEvent drop;
  drop.type = UET_WindowGoingAway;
  EXPECT_FALSE(label.onEvent(&drop));
  EXPECT_EQ(text.liveCount(), 0u);
  draw(label);
  label.setSize({50, 20});
  EXPECT_EQ(text.liveCount(), 0u);
}

}  // namespace
