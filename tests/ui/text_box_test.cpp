/*
 * Checks where a text box puts its label, how tall its scrollable content becomes and when it
 * scrolls back to the top. Fakes with fixed character sizes stand in for text, graphics and the
 * view manager, so the expected frames can be worked out by hand from the line height and insets
 * of 20.
 */
#include "ui/text_box.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/label.h"

namespace {

// The manager points to graphics and graphics to text. Members are destroyed in reverse order, so
// each fake goes before the one it points to.
struct TextBoxTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;

  TextBoxTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
};

// Class 1 of the fake: 8 units a character, 20 a line; the text wraps at the width less 40.
TEST_F(TextBoxTest, PlacementTable) {
  const std::u16string longText(100, u'x');  // 32 characters a line in 300: four lines
  struct Case {
    const char* name;
    UISize size;
    std::u16string text;
    uint32_t alignment;
    UIRect label;
    UISize content;
  } cases[] = {
      {"centred when it fits", {300, 200}, u"short", 0, {20, 90, 60, 110}, {300, 200}},
      {"3 px of room: top inset", {300, 23}, u"short", 0, {20, 20, 60, 40}, {300, 60}},
      {"4 px of room: centred", {300, 24}, u"short", 0, {20, 2, 60, 22}, {300, 24}},
      {"trailing hugs the right inset", {300, 200}, u"short", 1, {240, 90, 280, 110}, {300, 200}},
      {"centre on the whole width", {300, 200}, u"short", 2, {130, 90, 170, 110}, {300, 200}},
      {"long text scrolls from the top", {300, 60}, longText, 0, {20, 20, 276, 100}, {300, 120}},
  };
  // At height 24 a line of 20 leaves 4, so the label starts at 4 / 2 = 2. At 23 it keeps the
  // inset, and the content grows to 20 + 2 x 20 = 60.
  for (const Case& c : cases) {
    auto box = std::make_shared<UITextBox>(UIPoint{0, 0}, c.size, nullptr);
    box->getLabel()->setTextAlignment(c.alignment);
    box->setText(c.text);
    box->updateLayout(false);
    UIRect frame;
    box->getLabel()->getFrame(&frame);
    EXPECT_EQ(frame, c.label) << c.name;
    EXPECT_EQ(box->getContentSize(), c.content) << c.name;
  }
}

TEST_F(TextBoxTest, NewTextAndResizeShowTheTop) {
  auto box = std::make_shared<UITextBox>(UIPoint{0, 0}, UISize{300, 60}, std::u16string(100, u'x').c_str());
  EXPECT_EQ(box->getContentSize(), (UISize{300, 120}));
  // Offsets turn negative as the text scrolls down; starting from -40 makes the 0 below prove a
  // reset.
  box->setContentOffset({0, -40}, false, true);
  box->setText(std::u16string(200, u'y'));
  box->updateLayout(false);
  EXPECT_EQ(box->getContentOffset(), (UIPoint{0, 0}));
  EXPECT_EQ(box->getContentSize(), (UISize{300, 180}));  // seven lines: 140 + 2 x 20
  box->setContentOffset({0, -40}, false, true);
  // No updateLayout follows, so setSize itself has to bring the offset back.
  box->setSize({300, 80});
  EXPECT_EQ(box->getContentOffset(), (UIPoint{0, 0}));
}

}  // namespace
