#pragma once

#include <cstdint>

#include "ui/core/ui_color.h"
#include "ui/core/ui_size.h"

class UIButton;
class UILabel;
class UITextField;
class UIToggleButton;
struct UIPopoverStyle;

// The toolkit's look: the palette of 41 colours by id, the tag colours, the fixed colours and the
// metrics. Read-only; used from the main thread.
class UIStyle {
 public:
  UIStyle() = delete;

  static constexpr int32_t PALETTE_SIZE = 41;
  static constexpr uint32_t TAG_COLOR_COUNT = 7;

  // Entry id of the palette; fatal when the table's order is broken.
  static UIColor* color(UIColor* out, int32_t id);
  static UIColor* colorWithAlpha(UIColor* out, int32_t id, float alpha);
  // The caller keeps the index below tagColorCount(); tag 0 is transparent (no tag).
  static const UIColor* tagColor(uint32_t index);
  static uint32_t tagColorCount() { return TAG_COLOR_COUNT; }

  // Colours of the standard looks outside the palette.
  static constexpr UIColor WHITE{1.0f, 1.0f, 1.0f, 1.0f};
  static constexpr UIColor CLEAR{0.0f, 0.0f, 0.0f, 0.0f};
  static constexpr UIColor BUTTON_HIGHLIGHT{0x62 / 255.0f, 0x8C / 255.0f, 0xB2 / 255.0f, 1.0f};
  static constexpr UIColor BUTTON_DISABLED_GREY{0xC3 / 255.0f, 0xC3 / 255.0f, 0xC4 / 255.0f, 1.0f};
  static constexpr UIColor BUTTON_TITLE_WARNING{0xBF / 255.0f, 0x26 / 255.0f, 0x4D / 255.0f, 1.0f};

  static float metric80() { return 80.0f; }
  static float metric3() { return 3.0f; }
  static float metric250() { return 250.0f; }
  static float metric10() { return 10.0f; }
  static float metric025() { return 0.25f; }
  // Neither SDL nor X11 reports a double-click time: the common 500 ms.
  static uint32_t doubleClickTime() { return 500; }
  static float metric20() { return 20.0f; }
  static uint32_t hoverDelay() { return 1000; }
  // 500 ms in performance-counter ticks.
  static uint64_t longPressDuration();
  // The upper bound of a popover's size, not the window's.
  static UISize defaultWindowSize() { return {1024.0f, 768.0f}; }
  static float dragThreshold() { return 30.0f; }
  static float metric32() { return 32.0f; }
  static float metric68() { return 68.0f; }
  static float metric46() { return 46.0f; }
  static float metric035() { return 0.35f; }
  static float pixelsToPhysical(float x) { return x / 50.0f / 25.4f * 9.0f; }

  // The style hooks the controls call; the defaults below are installed until replaced.
  using ButtonHook = void (*)(UIButton*, uint32_t style, uint32_t fontClass);
  using ToggleButtonHook = void (*)(UIToggleButton*, uint32_t style);
  using LabelHook = void (*)(UILabel*, uint32_t style);
  using TextFieldHook = void (*)(UITextField*, uint32_t style);
  using PopoverHook = void (*)(UIPopoverStyle*, uint32_t style);
  static void styleButton(UIButton* button, uint32_t style, uint32_t fontClass);
  static void styleToggleButton(UIToggleButton* button, uint32_t style);
  static void styleLabel(UILabel* label, uint32_t style);
  static void styleTextField(UITextField* field, uint32_t style);
  static void stylePopover(UIPopoverStyle* popover, uint32_t style);
  static void setButtonHook(ButtonHook hook);
  static void setToggleButtonHook(ToggleButtonHook hook);
  static void setLabelHook(LabelHook hook);
  static void setTextFieldHook(TextFieldHook hook);
  // Button styles 0 to 7 (others only remove the border).
  static void applyButtonStyle(UIButton* button, uint32_t style, uint32_t fontClass);
  // Toggle styles 1 to 4.
  static void applyToggleButtonStyle(UIToggleButton* button, uint32_t style);
  // Label styles 0 to 3.
  static void applyLabelStyle(UILabel* label, uint32_t style);
  // Text field styles 0 and 1.
  static void applyTextFieldStyle(UITextField* field, uint32_t style);
  // Popover style 0.
  static void applyPopoverStyle(UIPopoverStyle* popover, uint32_t style);
};
