/*
 * Applies each numbered style to a control and compares the resulting colours, borders, fonts and
 * alignments with a table. Controls are first given marker values that no style is expected to
 * produce, so a row can tell a property the style sets from one it leaves alone. A style number
 * outside the known ones is part of most tables and must leave the markers standing. The fixture
 * wires fake text, graphics and view managers together before a control is built.
 */
#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/label.h"
#include "ui/popover_style.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/toggle_button.h"

namespace {

// Looks a palette colour up by id and returns it by value, so that table rows can name ids instead
// of colour values.
UIColor p(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

// Splits 0xRRGGBB into channels of 0 to 1 with full alpha: 0xC3C3C4 has red 0xC3 = 195, and 195 /
// 255 is about 0.765.
UIColor hex(uint32_t rgb) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, 1.0f};
}

const UIColor W = UIStyle::WHITE;
const UIColor C = UIStyle::CLEAR;
// The marker for "not touched by the style".
const UIColor SOMETHING{0.3f, 0.2f, 0.1f, 1.0f};

// Border widths in the view's order: left, top, right, bottom.
struct Border {
  float widths[4];
  UIColor color;
};

// The members are destroyed in reverse order, so the manager goes before the graphics context it
// points to, and that one before the text context.
struct StyleAppliersTest : ::testing::Test {
  StyleAppliersTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
};

// The colour is compared only if the view has a border, so rows with four zero widths may carry
// any colour.
void expectBorder(const UIView& view, const Border& border, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view.getBorderWidths()[i], border.widths[i]) << what << " edge " << i;
  if (view.hasBorder()) {
    EXPECT_EQ(view.getBorderColor(), border.color) << what;
  }
}

// Each row holds four title and four background colours, indexed by state, for one style. A new
// button is made per row, so nothing carries over from the style before.
TEST_F(StyleAppliersTest, ButtonStylesByState) {
  struct Case {
    uint32_t style;
    UIColor title[4];       // normal, highlighted, pressed, disabled
    UIColor background[4];
    Border border;
    bool centred;
  } cases[] = {
      {0, {p(0), p(1), p(1), p(2)}, {C, C, C, C}, {{0, 0, 0, 0}, C}, false},
      {1, {p(38), p(1), p(1), p(0)}, {C, C, C, C}, {{0, 0, 0, 0}, C}, false},
      {2, {W, W, W, hex(0xC3C3C4)},
       {p(1), p(8), p(8), p(19)}, {{0, 0, 0, 0}, C}, false},
      {3, {W, p(1), p(1), p(2)}, {C, C, C, C}, {{1, 1, 1, 1}, C}, true},
      {4, {p(19), p(1), p(1), p(0)}, {C, C, C, C}, {{1, 1, 1, 1}, C}, true},
      {5, {p(1), hex(0xBF264D), hex(0xBF264D), p(19)}, {C, C, C, C}, {{0, 3, 0, 0}, C}, false},
      {6, {p(36), p(1), p(1), p(2)}, {W, W, W, W}, {{1, 1, 1, 1}, p(17)}, true},
      {7, {W, W, W, W}, {p(1), p(8), p(8), hex(0xC3C3C4)}, {{0, 0, 0, 0}, C}, false},
  };
  for (const Case& c : cases) {
    UIButton button(u"OK", {0, 0}, {80, 32}, 0);
    // Left from an earlier look: every style starts by removing it.
    button.setBorder(15, SOMETHING, 2.0f);
    // Alignment 0 and the opaque flag are set beforehand so that a change by the style shows:
    // centred styles must turn both alignments into 2, and styles 3 and 4 must clear the flag,
    // while the others keep it.
    button.setTitleAlignment(0);
    button.setTitleVerticalAlignment(0);
    button.setDrawFlags(UIView::DRF_Opaque, true, UIView::DFM_Self);
    // The last argument is the font class; it must arrive in the title style of all four states.
    UIStyle::styleButton(&button, c.style, 4);
    for (uint32_t state = 0; state < 4; ++state) {
      EXPECT_EQ(button.getTitleStyle(state).color, c.title[state]) << "style " << c.style << " state " << state;
      EXPECT_EQ(button.getTitleStyle(state).fontClass, 4u) << "style " << c.style;
      EXPECT_EQ(button.getStateBackgroundColor(state), c.background[state]) << "style " << c.style << " state " << state;
    }
    expectBorder(button, c.border, "button");
    EXPECT_EQ(button.getTitleAlignment(), c.centred ? 2u : 0u) << "style " << c.style;
    EXPECT_EQ(button.getTitleVerticalAlignment(), c.centred ? 2u : 0u) << "style " << c.style;
    const bool opaqueCleared = c.style == 3 || c.style == 4;
    EXPECT_EQ((button.getDrawFlags() & UIView::DRF_Opaque) == 0, opaqueCleared) << "style " << c.style;
    if (c.style == 6) {
      for (uint32_t state = 0; state < 4; ++state) EXPECT_EQ(button.getStateBorderColor(state), p(17));
    }
    // A focused (highlighted) filled button reads clearly and stands apart from its disabled look.
    if (c.style == 2 || c.style == 7) {
      const UIColor focused = button.getStateBackgroundColor(UBS_Highlighted);
      EXPECT_GE(UIContrast::ratio(button.getTitleStyle(UBS_Highlighted).color, focused), 4.5f) << "style " << c.style;
      // Saturation is 0 for a grey and 1 for a pure colour, so the floor of 0.5 keeps the focused
      // fill visibly coloured. The contrast check alone would also pass a dark grey.
      UIHSV hsv;
      UIColor::toHSV(&hsv, focused);
      EXPECT_GE(hsv.s, 0.5f) << "a grey would look disabled; style " << c.style;
    }
  }
}

// Style 8 is one past the last row of the table above. The font class passed is 1, yet the title
// must keep its 3: only the border goes.
TEST_F(StyleAppliersTest, UnknownButtonStyleOnlyRemovesTheBorder) {
  UIButton button(u"OK", {0, 0}, {80, 32}, 0);
  button.setBorder(15, SOMETHING, 2.0f);
  button.setTitleStyle(SOMETHING, 3, 0.0f, UBS_All);
  button.setBackgroundColor(SOMETHING, UBS_All);
  UIStyle::styleButton(&button, 8, 1);
  EXPECT_FALSE(button.hasBorder());
  for (uint32_t state = 0; state < 4; ++state) {
    EXPECT_EQ(button.getTitleStyle(state).color, SOMETHING);
    EXPECT_EQ(button.getTitleStyle(state).fontClass, 3u);
    EXPECT_EQ(button.getStateBackgroundColor(state), SOMETHING);
  }
}

TEST_F(StyleAppliersTest, ToggleButtonStylesByState) {
  // An untouched toggle supplies the expected values for whatever a style leaves alone, so the
  // table doesn't depend on what the control's defaults are.
  const UIToggleButton fresh({0, 0}, {30, 30}, 0);
  const UIColor t0 = fresh.getTitleColor(0);
  const UIColor b0 = fresh.getStateBackgroundColor(0);
  struct Case {
    uint32_t style;
    UIColor title[3];  // normal, checked, highlighted
    UIColor background[3];
  } cases[] = {
      {0, {t0, fresh.getTitleColor(1), fresh.getTitleColor(2)}, {b0, b0, b0}},
      {1, {t0, W, p(1)}, {b0, p(1), C}},
      {2, {t0, p(21), p(21)}, {b0, C, C}},
      {3, {p(37), p(36), p(36)}, {p(1), p(6), p(21)}},
      {4, {p(36), p(37), p(37)}, {p(6), p(1), p(21)}},
      {5, {t0, fresh.getTitleColor(1), fresh.getTitleColor(2)}, {b0, b0, b0}},
  };
  for (const Case& c : cases) {
    UIToggleButton toggle({0, 0}, {30, 30}, 0);
    UIStyle::styleToggleButton(&toggle, c.style);
    for (uint32_t state = 0; state < 3; ++state) {
      EXPECT_EQ(toggle.getTitleColor(state), c.title[state]) << "style " << c.style << " state " << state;
      EXPECT_EQ(toggle.getStateBackgroundColor(state), c.background[state]) << "style " << c.style << " state " << state;
    }
  }
}

// Font class 4, the marker colour and alignment 1 are set before styling. Style 4 is outside the
// known ones and must leave all three.
TEST_F(StyleAppliersTest, LabelStyles) {
  struct Case {
    uint32_t style;
    uint32_t fontClass;
    UIColor color;
    uint32_t alignment;
  } cases[] = {
      {0, 1, p(36), 2}, {1, 1, p(36), 2}, {2, 2, p(36), 1}, {3, 2, p(36), 1}, {4, 4, SOMETHING, 1},
  };
  for (const Case& c : cases) {
    UILabel label({0, 0}, {100, 20}, u"text");
    label.setFont(4, 0.0f);
    label.setTextColor(SOMETHING);
    label.setTextAlignment(1);
    UIStyle::styleLabel(&label, c.style);
    EXPECT_EQ(label.getFontClass(), c.fontClass) << "style " << c.style;
    EXPECT_EQ(*label.getTextColor(), c.color) << "style " << c.style;
    EXPECT_EQ(label.getTextAlignment(), c.alignment) << "style " << c.style;
  }
}

// Style 1 draws just the bottom edge, the last of the four widths. Style 2 is not a known one, so
// the marker background and the border 2 units wide on every edge must survive it.
TEST_F(StyleAppliersTest, TextFieldStyles) {
  struct Case {
    uint32_t style;
    UIColor background;
    Border border;
  } cases[] = {
      {0, W, {{1, 1, 1, 1}, p(19)}},
      {1, C, {{0, 0, 0, 1}, p(19)}},
      {2, SOMETHING, {{2, 2, 2, 2}, SOMETHING}},
  };
  for (const Case& c : cases) {
    auto field = std::make_shared<UITextField>(UIPoint{0, 0}, UISize{200, 30}, 0, 0, UIRect{});
    field->setBackgroundColor(SOMETHING);
    field->setBorder(15, SOMETHING, 2.0f);
    UIStyle::styleTextField(field.get(), c.style);
    EXPECT_EQ(field->getBackgroundColor(), c.background) << "style " << c.style;
    expectBorder(*field, c.border, "text field");
  }
  // The selection helper is a shared instance. It is released after the loop, when each field has
  // already been destroyed.
  UITextFieldSelectionHelper::releaseInstance();
}

// Style 0 replaces the marker colours and the transition; style 1 leaves them. The shadow radius
// of 9 must survive both, so it is checked outside the table.
TEST_F(StyleAppliersTest, PopoverStyles) {
  struct Case {
    uint32_t style;
    UIColor background;
    UIColor second;
    int32_t presentationMode;
    int32_t transition;
  } cases[] = {
      {0, p(4), p(4), 0, UIPopoverStyle::TR_Fade},
      {1, SOMETHING, SOMETHING, 1, UIPopoverStyle::TR_FromBelow},
  };
  for (const Case& c : cases) {
    UIPopoverStyle style;
    style.backgroundColor = SOMETHING;
    style.arrowColor = SOMETHING;
    style.transition = UIPopoverStyle::TR_FromBelow;
    style.shadowRadius = 9.0f;
    UIStyle::stylePopover(&style, c.style);
    EXPECT_EQ(style.backgroundColor, c.background) << c.style;
    EXPECT_EQ(style.arrowColor, c.second) << c.style;
    EXPECT_EQ(style.presentationMode, c.presentationMode) << c.style;
    EXPECT_EQ(style.transition, c.transition) << c.style;
    EXPECT_EQ(style.shadowRadius, 9.0f) << c.style;
  }
}

}  // namespace
