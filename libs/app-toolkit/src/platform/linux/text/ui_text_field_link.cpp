/*
 * Hands each call straight on to the text field, which does the work and gives the result. The
 * field's full type is needed here, where its methods are called.
 */
#include "platform/linux/text/ui_text_field_link.h"

#include "ui/text_field.h"

void UITextFieldLink::onTextChanged(bool notify) { field_->onTextChanged(notify); }

void UITextFieldLink::resetCaretBlink() { field_->resetCaretBlink(); }

bool UITextFieldLink::getTextRangeBounds(uint32_t start, uint32_t end, UIRect* out, bool* clipped) {
  return field_->getTextRangeBounds(start, end, out, clipped);
}

bool UITextFieldLink::hitTestTextRange(const UIRect& points, uint32_t* start, uint32_t* end) {
  return field_->hitTestTextRange(points, start, end);
}

void UITextFieldLink::setNeedsDisplay() { field_->setNeedsDisplay(false); }
