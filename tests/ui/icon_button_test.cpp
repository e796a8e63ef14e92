/*
 * Checks where an icon button puts its icon and title, and which colour the icon is drawn in. Fake
 * text and graphics contexts give the title and the icon fixed sizes, so expected rectangles can
 * be worked out by hand. The layout tests ask for the content bounds first and read the icon
 * rectangle and title offset afterwards.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/icon_button.h"

namespace {

struct IconButtonTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  IconButtonTest() {
    // The view manager reaches text measuring only through the graphics context, so both links
    // must be in place before a test creates a button.
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
};

// A 100 x 40 button titled "OK" (16 x 20, centred: {42, 10, 58, 30}); the icon of class 8 is
// 10 x 25; spacing 5.
TEST_F(IconButtonTest, IconPlacement) {
  // Icon and title are centred as one group, so the title moves by half of icon plus spacing. For
  // IP_Left that is (10 + 5) / 2 = 7.5: the title starts at 49.5 and the icon at 49.5 - 5 - 10 =
  // 34.5. For IP_Above it is (25 + 5) / 2 = 15, which puts the icon's top at -5, outside the
  // button; it is not clipped or shrunk.
  struct Case {
    uint32_t position;
    UIRect icon;
    UIPoint titleOffset;
  } cases[] = {
      {UIIconButton::IP_Left, {34.5f, 7.5f, 44.5f, 32.5f}, {7.5f, 0}},
      {UIIconButton::IP_Right, {55.5f, 7.5f, 65.5f, 32.5f}, {-7.5f, 0}},
      {UIIconButton::IP_Above, {45, -5, 55, 20}, {0, 15}},
      {UIIconButton::IP_Below, {45, 20, 55, 45}, {0, -15}},
  };
  for (const Case& c : cases) {
    auto b = std::make_shared<UIIconButton>(static_cast<EIcon>(14), u"OK", UIPoint{}, UISize{100, 40}, c.position);
    UIRect bounds;
    b->getContentBounds(&bounds);
    EXPECT_EQ(b->getIconRect(), c.icon) << c.position;
    EXPECT_EQ(b->getTitleOffset().x, c.titleOffset.x) << c.position;
    EXPECT_EQ(b->getTitleOffset().y, c.titleOffset.y) << c.position;
  }
  // Leading alignment: the icon at the title's left, the title moved right by icon + spacing.
  auto leading = std::make_shared<UIIconButton>(static_cast<EIcon>(14), u"OK", UIPoint{}, UISize{100, 40}, 0u);
  leading->setTitleAlignment(0);
  UIRect bounds;
  leading->getContentBounds(&bounds);
  EXPECT_EQ(leading->getIconRect().left, 0);
  // The whole 10 + 5 is added here, not half, because a leading group starts at the edge instead
  // of being centred.
  EXPECT_EQ(leading->getTitleOffset().x, 15);
}

TEST_F(IconButtonTest, AnEmptyTitleReportsTheIconRectangle) {
  auto b = std::make_shared<UIIconButton>(static_cast<EIcon>(14), u"", UIPoint{}, UISize{40, 40}, 0u);
  UIRect bounds;
  b->getContentBounds(&bounds);
  EXPECT_EQ(bounds, b->getIconRect());
  EXPECT_EQ(bounds.width(), 10);
  EXPECT_EQ(bounds.height(), 25);
}

TEST_F(IconButtonTest, IconColourBlendsWithTheStateColour) {
  auto b = std::make_shared<UIIconButton>(static_cast<EIcon>(14), u"", UIPoint{}, UISize{40, 40}, 0u);
  b->setTitleColor({0, 0, 0, 1}, UBS_All);
  b->setIconColor({1, 1, 1, 0.25f});
  // The icon colour's alpha is a blend weight and not an opacity: 1 * 0.25 + 0 * 0.75 = 0.25,
  // while the drawn alpha stays 1.
  EXPECT_FLOAT_EQ(b->getDrawnIconColor().r, 0.25f);
  EXPECT_FLOAT_EQ(b->getDrawnIconColor().a, 1.0f);
  b->setIconColor({1, 1, 1, 0});
  EXPECT_EQ(b->getDrawnIconColor(), (UIColor{0, 0, 0, 1}));
}

}  // namespace
