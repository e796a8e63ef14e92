/*
 * Turns numeric style ids into colours, borders, fonts and alignment for buttons, toggle buttons,
 * labels, text fields and popovers. Callers use the style functions, which pass straight on to a
 * file-wide hook that starts out as the built-in apply function. Replacing a hook changes later
 * calls and does not restyle controls styled before. An id without a case leaves the control as it
 * is, except that a button's border is still cleared.
 */
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/popover_style.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace {

UIStyle::ButtonHook buttonHook = &UIStyle::applyButtonStyle;
UIStyle::ToggleButtonHook toggleHook = &UIStyle::applyToggleButtonStyle;
UIStyle::LabelHook labelHook = &UIStyle::applyLabelStyle;
UIStyle::TextFieldHook textFieldHook = &UIStyle::applyTextFieldStyle;
UIStyle::PopoverHook popoverHook = &UIStyle::applyPopoverStyle;

// Returns the colour by value so that a palette id can be used directly as an argument, without a
// named variable for each one.
UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// Title colours for every state, then the highlighted and pressed pair, then the disabled one.
// The dark blue an active (focused, hovered, pressed) blue button takes: its title stays readable
// and it looks nothing like a disabled one.
constexpr int32_t ACTIVE_BLUE = 8;

// UBS_All has to come first: set last, it would overwrite the colours of the single states.
void titles(UIButton* b, uint32_t fontClass, const UIColor& all, const UIColor& active, const UIColor& disabled) {
  b->setTitleStyle(all, fontClass, 0.0f, UBS_All);
  b->setTitleStyle(active, fontClass, 0.0f, UBS_Highlighted);
  b->setTitleStyle(active, fontClass, 0.0f, UBS_Pressed);
  b->setTitleStyle(disabled, fontClass, 0.0f, UBS_Disabled);
}

// Follows the same order as titles(), the general colour before the exceptions to it.
void backgrounds(UIButton* b, const UIColor& all, const UIColor& active, const UIColor& disabled) {
  b->setBackgroundColor(all, UBS_All);
  b->setBackgroundColor(active, UBS_Highlighted);
  b->setBackgroundColor(active, UBS_Pressed);
  b->setBackgroundColor(disabled, UBS_Disabled);
}

// Serves styles with clear backgrounds, where whatever lies behind the button shows through; the
// opaque flag is therefore taken off. The border replaces the zero one that applyButtonStyle sets
// at its start.
void centredWithClearBorder(UIButton* b) {
  b->setBorder(15, UIStyle::CLEAR, 1.0f);
  b->setTitleAlignment(2);
  b->setTitleVerticalAlignment(2);
  b->setDrawFlags(UIView::DRF_Opaque, false, UIView::DFM_Self);
}

}  // namespace

// The hook is called without a null check, which holds because the initial value is a real
// function and setButtonHook turns null into the default. A hook may call applyButtonStyle to
// build on it, but calling styleButton from within would recurse without end.
void UIStyle::styleButton(UIButton* button, uint32_t style, uint32_t fontClass) { buttonHook(button, style, fontClass); }
void UIStyle::styleToggleButton(UIToggleButton* button, uint32_t style) { toggleHook(button, style); }
void UIStyle::styleLabel(UILabel* label, uint32_t style) { labelHook(label, style); }
void UIStyle::setToggleButtonHook(ToggleButtonHook hook) {
  // Null brings back the built-in style, so the hook stays callable.
  toggleHook = hook ? hook : &UIStyle::applyToggleButtonStyle;
}
void UIStyle::styleTextField(UITextField* field, uint32_t style) { textFieldHook(field, style); }
void UIStyle::setLabelHook(LabelHook hook) { labelHook = hook ? hook : &UIStyle::applyLabelStyle; }
void UIStyle::setButtonHook(ButtonHook hook) { buttonHook = hook ? hook : &UIStyle::applyButtonStyle; }
void UIStyle::setTextFieldHook(TextFieldHook hook) { textFieldHook = hook ? hook : &UIStyle::applyTextFieldStyle; }
void UIStyle::stylePopover(UIPopoverStyle* popover, uint32_t style) { popoverHook(popover, style); }

void UIStyle::applyButtonStyle(UIButton* b, uint32_t style, uint32_t fc) {
  // Clears what an earlier style may have drawn, such as the border of style 6. Cases that want a
  // border must set it after this line.
  b->setBorder(0, UIStyle::CLEAR, 0.0f);
  const UIColor clear = UIStyle::CLEAR;
  switch (style) {
    case 0:
      backgrounds(b, clear, clear, clear);
      titles(b, fc, palette(0), palette(1), palette(2));
      break;
    case 1:
      backgrounds(b, clear, clear, clear);
      // The disabled title here is palette(0), which is the resting title in style 0, so the same
      // colour means different things in the two styles.
      titles(b, fc, palette(38), palette(1), palette(0));
      break;
    case 2:
      // Focused, hovered and pressed go darker, never toward the disabled grey.
      backgrounds(b, palette(1), palette(ACTIVE_BLUE), palette(19));
      titles(b, fc, WHITE, WHITE, BUTTON_DISABLED_GREY);
      break;
    case 3:
      backgrounds(b, clear, clear, clear);
      titles(b, fc, WHITE, palette(1), palette(2));
      centredWithClearBorder(b);
      break;
    case 4:
      // Outlined on white: the resting title in the dark grey, 5.1:1 (the mid grey stood 4.2:1).
      backgrounds(b, clear, clear, clear);
      titles(b, fc, palette(19), palette(1), palette(0));
      centredWithClearBorder(b);
      break;
    case 5:
      backgrounds(b, clear, clear, clear);
      titles(b, fc, palette(1), BUTTON_TITLE_WARNING, palette(19));
      // Has to follow the reset at the top of the function, which would otherwise put the width
      // back to 0.
      b->setBorder(4, UIStyle::CLEAR, 3.0f);
      break;
    case 6:
      // The background is the same in every state, so the title colour alone shows highlighting,
      // pressing and disabling.
      backgrounds(b, WHITE, WHITE, WHITE);
      titles(b, fc, palette(36), palette(1), palette(2));
      b->setTitleAlignment(2);
      b->setTitleVerticalAlignment(2);
      b->setBorder(15, palette(17), 1.0f);
      b->setBorderColor(palette(17), UBS_All);
      break;
    case 7:
      // Matches style 2 except when disabled: here the grey is the background under a white title,
      // there it is the title colour.
      backgrounds(b, palette(1), palette(ACTIVE_BLUE), BUTTON_DISABLED_GREY);
      titles(b, fc, WHITE, WHITE, WHITE);
      break;
    default:
      break;
  }
}

void UIStyle::applyToggleButtonStyle(UIToggleButton* b, uint32_t style) {
  using T = UIToggleButton;
  switch (style) {
    case 1:
      // TS_Normal is not set in this style, so callers can give the resting side their own colour,
      // as UISwitch does.
      b->setBackgroundColor(palette(1), T::TS_Checked);
      b->setBackgroundColor(CLEAR, T::TS_Highlighted);
      b->setTitleColor(WHITE, T::TS_Checked);
      b->setTitleColor(palette(1), T::TS_Highlighted);
      break;
    case 2:
      b->setBackgroundColor(CLEAR, T::TS_Checked);
      b->setBackgroundColor(CLEAR, T::TS_Highlighted);
      b->setTitleColor(palette(21), T::TS_Checked);
      b->setTitleColor(palette(21), T::TS_Highlighted);
      break;
    case 3:
      // TS_All lays down the base and the next two calls make exceptions to it, so the order
      // matters.
      b->setBackgroundColor(palette(1), T::TS_All);
      b->setBackgroundColor(palette(6), T::TS_Checked);
      b->setBackgroundColor(palette(21), T::TS_Highlighted);
      b->setTitleColor(palette(36), T::TS_Highlighted);
      b->setTitleColor(palette(36), T::TS_Checked);
      b->setTitleColor(palette(37), T::TS_Normal);
      break;
    case 4:
      // The counterpart of style 3: palette entries 1 and 6 change places in the backgrounds and
      // 36 and 37 in the titles, while the highlighted background stays the same.
      b->setBackgroundColor(palette(6), T::TS_All);
      b->setBackgroundColor(palette(1), T::TS_Checked);
      b->setBackgroundColor(palette(21), T::TS_Highlighted);
      b->setTitleColor(palette(37), T::TS_Highlighted);
      b->setTitleColor(palette(37), T::TS_Checked);
      b->setTitleColor(palette(36), T::TS_Normal);
      break;
    default:
      break;
  }
}

void UIStyle::applyLabelStyle(UILabel* label, uint32_t style) {
  if (style > 3) return;
  // Ids 0 and 1 give the same result, font class 1 with alignment 2. Ids 2 and 3 use font class 2
  // and keep the label's present alignment.
  label->setFont(style <= 1 ? 1 : 2, 0.0f);
  label->setTextColor(palette(36));
  if (style <= 1) label->setTextAlignment(2);
}

void UIStyle::applyTextFieldStyle(UITextField* field, uint32_t style) {
  if (style == 0) {
    field->setBackgroundColor(WHITE);
    field->setBorder(15, palette(19), 1.0f);
  } else if (style == 1) {
    // A clear field on the dark bars: the palette's texts for a dark background.
    field->setBorder(8, palette(19), 1.0f);
    field->setBackgroundColor(CLEAR);
    field->setTextColors(WHITE, palette(21), palette(0));
  }
}

void UIStyle::applyPopoverStyle(UIPopoverStyle* popover, uint32_t style) {
  if (style != 0) return;
  popover->backgroundColor = palette(4);
  // The arrow takes the same colour as the body so that the two read as one shape.
  popover->arrowColor = palette(4);
  popover->presentationMode = 0;
  popover->transition = UIPopoverStyle::TR_Fade;
}
