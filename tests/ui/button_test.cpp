/*
 * Tests the button against fake text, graphics and view manager objects, without a window. Pointer
 * scripts and key events go straight to the button's handlers, and the callbacks append letters to
 * a log, so that states and callback order can be compared as short strings. The remaining tests
 * check layout and drawing, through the content bounds, the recorded draw calls and the origins of
 * the drawn text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"

namespace {

using uitest::RecordingDrawContext;

struct ButtonTest : ::testing::Test {
  // Members are destroyed in reverse order, so the button and the manager go before the graphics
  // and text fakes that the constructor links them to.
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<UIButton> button = std::make_shared<UIButton>(u"OK", UIPoint{0, 0}, UISize{100, 40}, 0);
  std::string log;

  ButtonTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    button->onPress = [this](UIButton*, const UIEvent&) { log += "P"; };
    // The plus sign records the toggle as the callback sees it, which shows that the button flips
    // before it reports the click.
    button->onClick = [this](UIButton* b, const UIEvent&) { log += b->isToggled() ? "C+" : "C"; };
    button->onRelease = [this](UIButton*, const UIEvent&) { log += "R"; };
  }

  static UIInputEvent pointer(uint32_t type, float x, float y) {
    UIInputEvent e;
    e.type = type;
    e.pointer.touchCount = 1;
    e.pointer.deviceKind = UIInputEvent::DK_Mouse;
    e.pointer.touches[0].id = 1;
    e.pointer.touches[0].x = static_cast<int16_t>(x);
    e.pointer.touches[0].y = static_cast<int16_t>(y);
    return e;
  }
  // A script of d(own), m(ove) and u(p) at i(nside) or o(utside), e.g. "di mo mi ui"; each
  // step appends the state after it.
  std::string run(const std::string& script) {
    std::string states;
    // Each step takes three characters, two letters and a space. The bound looks at i + 1, so the
    // last step needs no trailing space: "di ui" is read at 0 and 3.
    for (size_t i = 0; i + 1 < script.size(); i += 3) {
      const bool inside = script[i + 1] == 'i';
      // The inside point (50, 30) lies within the 100 x 40 button; (300, 300) is outside it.
      const UIInputEvent e = pointer(script[i] == 'd' ? UET_PointerDown : script[i] == 'm' ? UET_PointerDrag : UET_PointerUp,
                                     inside ? 50 : 300, inside ? 30 : 300);
      if (script[i] == 'd') button->onPointerDown(&e);
      if (script[i] == 'm') button->onPointerDrag(&e);
      if (script[i] == 'u') button->onPointerUp(&e);
      states += std::to_string(button->getState());
    }
    return states;
  }
};

// A click needs both the press and the release inside. Leaving while pressed shows the normal
// state and coming back shows pressed again, so "di mo mi ui" gives 2020 and still clicks. A
// release outside logs R in place of C, and so does a release with no press before it.
TEST_F(ButtonTest, PointerScripts) {
  struct Case {
    const char* script;
    uint32_t behavior;
    const char* states;
    const char* log;
  } cases[] = {
      {"di ui", UIButton::UBB_Push, "20", "PC"},
      {"do ui", UIButton::UBB_Push, "00", "R"},
      {"di mo mi ui", UIButton::UBB_Push, "2020", "PC"},
      {"di mo uo", UIButton::UBB_Push, "200", "PR"},
      {"mi mo", UIButton::UBB_Push, "10", ""},
      // A toggle rests pressed while on; the second click flips it back.
      {"di ui di ui", UIButton::UBB_Toggle, "2220", "PC+PC"},
  };
  for (const Case& c : cases) {
    // A toggle keeps its on state between clicks, so each case gets a new button, and the
    // callbacks must be set again because the fixture's were on the old one.
    button = std::make_shared<UIButton>(u"OK", UIPoint{0, 0}, UISize{100, 40}, 0);
    button->onPress = [this](UIButton*, const UIEvent&) { log += "P"; };
    button->onClick = [this](UIButton* b, const UIEvent&) { log += b->isToggled() ? "C+" : "C"; };
    button->onRelease = [this](UIButton*, const UIEvent&) { log += "R"; };
    button->setBehavior(c.behavior);
    log.clear();
    EXPECT_EQ(run(c.script), c.states) << c.script;
    EXPECT_EQ(log, c.log) << c.script;
  }
}

TEST_F(ButtonTest, EffectiveStateRule) {
  // A focused button shows highlighted, also while pressed from the highlighted state.
  std::shared_ptr<UIView> view = button;
  manager.becomeFirstResponder(view);
  EXPECT_EQ(button->getState(), UBS_Highlighted);
  EXPECT_EQ(run("di"), "1");
  EXPECT_EQ(run("ui"), "1");
  // Disabled shows 3 whatever is asked; enabling returns to the rest state.
  button->setBehavior(UIButton::UBB_Toggle);
  std::shared_ptr<UIView> none;
  manager.resignFirstResponder(view);
  button->didResignFirstResponder(none);
  // With toggle behavior, on means that the rest state is pressed. Disabling only covers that
  // state: setState and a whole click leave it alone, so enabling brings pressed back.
  button->setToggled(true);
  EXPECT_EQ(button->getState(), UBS_Pressed);
  button->setEnabled(false);
  EXPECT_EQ(button->getState(), UBS_Disabled);
  button->setState(UBS_Normal);
  EXPECT_EQ(button->getState(), UBS_Disabled);
  EXPECT_EQ(run("di ui"), "33");
  button->setEnabled(true);
  EXPECT_EQ(button->getState(), UBS_Pressed);
}

TEST_F(ButtonTest, SpaceAndEnterClickOncePerKey) {
  button->setBehavior(UIButton::UBB_Toggle);
  std::vector<UIPoint> clicks;
  // A key has no position of its own, so the button hands the callback a pointer event placed at
  // its centre, here (100 / 2, 40 / 2).
  button->onClick = [&clicks](UIButton*, const UIEvent& e) {
    clicks.push_back({static_cast<float>(e.rawEvent->pointer.touches[0].x),
                      static_cast<float>(e.rawEvent->pointer.touches[0].y)});
  };
  for (uint32_t code : {UIK_Space, UIK_Enter}) {
    UIInputEvent e;
    e.type = UET_KeyDown;
    e.key.keyCode = code;
    EXPECT_TRUE(button->onKeyDown(&e));
  }
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].x, 50);  // the window frame's centre
  EXPECT_EQ(clicks[0].y, 20);
  // Space switched the toggle on and Enter switched it off again.
  EXPECT_FALSE(button->isToggled());
  UIInputEvent other;
  other.type = UET_KeyDown;
  other.key.keyCode = UIK_Tab;
  EXPECT_FALSE(button->onKeyDown(&other));
  UIInputEvent space;
  space.type = UET_Character;
  space.character.unit = 32;
  // A space key press also arrives as a character. The button consumes it, but the click count
  // stays at 2, so one press does not click twice.
  EXPECT_TRUE(button->onCharacter(&space));
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(ButtonTest, ContentBoundsAreWholePixels) {
  UIRect r;
  // Left is (100 - 16) / 2 = 42 and right 42 + 16 = 58; top is (40 - 20) / 2 = 10 and bottom 10 +
  // 20 = 30.
  button->getContentBounds(&r);
  // "OK" in class 1: 16 wide, 20 high, centred in 100 x 40.
  EXPECT_EQ(r.left, 42);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right, 58);
  EXPECT_EQ(r.bottom, 30);
}

TEST_F(ButtonTest, EllipticBackgroundOutlinesInTheTitleColour) {
  auto round = std::make_shared<UIButton>(u"", UIPoint{}, UISize{40, 40}, 1);
  round->setBorder(15, {0, 0, 0, 0}, 1.0f);
  RecordingDrawContext ctx(&text, &graphics);
  ctx.beginFrame(100, 100, 1.0f);
  ctx.setSize({40, 40});
  float insets[4] = {9, 9, 9, 9};
  const UIColor colors[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  const float widths[4] = {1, 1, 1, 1};
  round->drawBackground(insets, &ctx, colors, widths);
  const auto strokes = ctx.callsOf(RecordingDrawContext::Op_StrokeEllipse);
  ASSERT_EQ(strokes.size(), 1u);
  // The border colour and both colours passed in are fully transparent, so the outline colour
  // can't have come from them.
  EXPECT_EQ(strokes[0].paint.color, round->getTitleStyle(0).color);
  EXPECT_EQ(ctx.count(RecordingDrawContext::Op_FillEllipse), 1u);
  // drawBackground also writes to the caller's insets: the 9 passed in comes back as 0.
  EXPECT_EQ(insets[0], 0.0f);
}

// A button whose layout the test can drop, as a resize or a font change does.
struct RebuildableButton : UIButton {
  using UIButton::UIButton;
  using UIButton::markLayoutDirty;
};

// The shift for vertical alignment must be worked out afresh on each layout. Were it added to the
// stored title offset, the text would move further with every rebuild; so the offset must stay 4
// while the text is drawn below 4, at the same place all three times.
TEST_F(ButtonTest, TruncatedTitleStaysPutAcrossRebuilds) {
  // Far and centre vertical alignment of a title cut to one line in 100 x 40.
  for (const uint32_t vertical : {1u, 2u}) {
    auto b = std::make_shared<RebuildableButton>(u"A rather long title", UIPoint{}, UISize{100, 40}, 0);
    b->setTitleTruncation(true);
    b->setTitleVerticalAlignment(vertical);
    b->setTitleOffset({3, 4});
    RecordingDrawContext ctx(&text, &graphics);
    ctx.beginFrame(100, 40, 1.0f);
    ctx.setSize({100, 40});
    std::vector<UIPoint> origins;
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
      b->markLayoutDirty();
      b->onDraw(&ctx);
      ASSERT_FALSE(text.drawn().empty());
      origins.push_back(text.drawn().back().origin);
    }
    EXPECT_EQ(b->getTitleOffset().y, 4) << vertical;
    EXPECT_GT(origins[0].y, 4) << vertical;
    for (const UIPoint& o : origins) {
      EXPECT_EQ(o.x, origins[0].x) << vertical;
      EXPECT_EQ(o.y, origins[0].y) << vertical;
    }
  }
}

TEST(ButtonDeathTest, SetToggledNeedsToggleBehavior) {
  auto button = std::make_shared<UIButton>(u"x", UIPoint{}, UISize{10, 10}, 0);
  // EXPECT_DEATH runs the call in a child process, so the abort doesn't end the test run. The
  // pattern spans two lines of output, the failed condition and then its explanation.
  EXPECT_DEATH(button->setToggled(true), "behavior_ == UBB_Toggle.*\n.*Only valid for buttons with toggle behavior");
}

}  // namespace
