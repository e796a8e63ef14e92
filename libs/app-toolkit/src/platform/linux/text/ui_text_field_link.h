/*
 * Lets a text storage reach its field through the ITSFFieldLink interface, with UITextField only
 * declared.
 */
#pragma once

#include "platform/linux/text/i_tsf_field_link.h"

class UITextField;

// A storage's link to the UITextField that owns it.
class UITextFieldLink final : public ITSFFieldLink {
 public:
  explicit UITextFieldLink(UITextField* field) : field_(field) {}

  void onTextChanged(bool notify) override;
  void resetCaretBlink() override;
  bool getTextRangeBounds(uint32_t start, uint32_t end, UIRect* out, bool* clipped) override;
  bool hitTestTextRange(const UIRect& points, uint32_t* start, uint32_t* end) override;
  void setNeedsDisplay() override;

 private:
  // Not owned: it must be non-null and alive whenever a method is called.
  UITextField* field_;
};
