/*
 * Checks how UIStatusButton maps a status number to a glyph, a caption, the caption's alpha and a
 * spinner, and how it handles missing text and a missing action. The status cases share one button
 * and run in order, because a status without a caption of its own keeps the one set before it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/activity_indicator_view.h"
#include "ui/core/style/e_icon.h"
#include "ui/label.h"
#include "ui/status_button.h"

namespace {

struct StatusButtonTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<UIStatusButton> button = std::make_shared<UIStatusButton>(UIPoint{}, UISize{300, 200});
  // Chains the fakes, text into graphics into manager, before a test body sets any text.
  StatusButtonTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.rootView = std::make_shared<UIView>(UIPoint{}, UISize{400, 400});
    manager.rootView->addSubview(button);  // on screen
  }
};

TEST_F(StatusButtonTest, Statuses) {
  // 5 and 6 still hold the caption of 4, made invisible by alpha 0. -3 acts as 0 and sets Retry
  // again; 9 acts as 6 and so keeps Retry.
  struct Case {
    int32_t status;
    int glyph;  // EIcon, or -1 for none
    const char16_t* action;
    float actionAlpha;
    bool spinning;
  } cases[] = {
      {0, 15, u"Retry", 1, false},  {1, 81, u"Authenticate...", 1, false},
      {2, 56, u"Authenticate...", 1, false},  // keeps the caption
      {3, 45, u"", 0, false},        {4, 10, u"More information...", 1, false},
      {5, -1, u"More information...", 0, true}, {6, -1, u"More information...", 0, false},
      // Out of range: clamped.
      {-3, 15, u"Retry", 1, false},  {9, -1, u"Retry", 0, false},
  };
  for (const Case& c : cases) {
    button->setStatus(u"Camera offline", c.status);
    const std::u16string glyph = c.glyph < 0 ? u"" : iconGlyph(static_cast<EIcon>(c.glyph));
    EXPECT_EQ(button->getGlyphLabel()->getText(), glyph) << c.status;
    EXPECT_EQ(button->getActionLabel()->getText(), c.action) << c.status;
    EXPECT_EQ(button->getActionLabel()->getAlpha(), c.actionAlpha) << c.status;
    EXPECT_EQ(button->getIndicator()->isAnimating(), c.spinning) << c.status;
    // Visible captions are at least 100 wide and centred in the 300 wide button: a width of 100
    // gives x = 100.
    if (c.status >= 0 && c.status <= 4 && c.status != 3) {
      EXPECT_GE(button->getActionLabel()->getSize()->width, 100.0f);
      const float w = button->getActionLabel()->getSize()->width;
      EXPECT_EQ(button->getActionLabel()->getPosition()->x, (300 - w) / 2);
    }
  }
}

TEST_F(StatusButtonTest, NullTextHidesTheStatusAndATapWithoutActionDoesNothing) {
  button->setStatus(nullptr, 5);
  EXPECT_TRUE(button->getStatusLabel()->isHidden());
  // The hidden label is as tall as the whole button.
  EXPECT_EQ(button->getStatusLabel()->getSize()->height, 200);
  // No action is set yet, and calling an empty std::function would throw, so tap() has to check
  // for one first.
  button->tap();
  int taps = 0;
  button->action = [&taps](UIStatusButton*) { ++taps; };
  button->tap();
  EXPECT_EQ(taps, 1);
}

}  // namespace
