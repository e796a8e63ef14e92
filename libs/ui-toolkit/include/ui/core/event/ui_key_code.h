#pragma once

#include <cstdint>

// The keys the toolkit reads; every other key arrives as UIK_None.
enum UIKeyCode : uint32_t {
  UIK_None = 0,
  UIK_Backspace = 1,
  UIK_Space = 2,
  UIK_Left = 3,
  UIK_Right = 4,
  UIK_Up = 5,
  UIK_Down = 6,
  UIK_Delete = 7,
  UIK_Home = 8,
  UIK_End = 9,
  UIK_Enter = 10,
  UIK_Tab = 11,
  UIK_Escape = 12,
  UIK_A = 13,
  UIK_V = 14,
  UIK_X = 15,
  UIK_C = 16,
  UIK_F1 = 17,
  UIK_F12 = 28,
  UIK_PageUp = 29,
  UIK_PageDown = 30,
};
