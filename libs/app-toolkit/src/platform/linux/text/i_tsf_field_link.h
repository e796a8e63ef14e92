#pragma once

#include <cstdint>

struct UIRect;

// The calls a text storage makes on its text field.
class ITSFFieldLink {
 public:
  virtual ~ITSFFieldLink() = default;
  virtual void onTextChanged(bool notify) = 0;
  virtual void resetCaretBlink() = 0;
  virtual bool getTextRangeBounds(uint32_t start, uint32_t end, UIRect* out, bool* clipped) = 0;
  virtual bool hitTestTextRange(const UIRect& points, uint32_t* start, uint32_t* end) = 0;
  // Redraws the field, not its subviews.
  virtual void setNeedsDisplay() = 0;
};
