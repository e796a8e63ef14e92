#pragma once

#include <cstdint>

// The icons of the icon font, values 0 to 108; iconGlyph gives each one's character. Named are
// the values the toolkit and the platform draw themselves.
enum EIcon : uint32_t {
  ICON_CheckBoxOff = 0,
  ICON_CheckBoxOn = 1,
  ICON_Help = 10,
  ICON_DialogBack = 27,
  ICON_Settings = 28,
  ICON_NavigationBack = 30,
  ICON_DialogInfo = 45,
  ICON_DialogQuestion = 46,
  ICON_Update = 49,
  ICON_DialogWarning = 52,
  ICON_DialogError = 54,
  ICON_Minimise = 88,
  ICON_Restore = 89,
  ICON_Maximise = 90,
  ICON_Close = 91,
  ICON_Last = 108,
};

// The one-character string of the icon's glyph. The caller passes a value from 0 to ICON_Last.
const char16_t* iconGlyph(EIcon icon);
