#pragma once

#include <cstdint>
#include <string>

#include "ui/core/text/i_ui_text_field_storage.h"

class UITextField;

namespace uitest {

// An in-memory text field storage for the toolkit's tests: the text (at most the maximum
// length, 256 by default), a clamped selection with an active end, key commands 0 and 3 to 8,
// and the field's callbacks for changes, dropped characters and point selection. Made through
// TSFTextStorage::create by the field. Main thread.
class KitTextStorage : public IUITextFieldStorage {
 public:
  explicit KitTextStorage(UITextField* field) : field_(field) {}

  const char16_t* getText() override { return text_.c_str(); }
  uint64_t getLength() override { return text_.size(); }
  bool setText(const char16_t* text, bool resetSelection) override;
  void insertText(const char16_t* text) override;
  void setFocus() override { focused_ = true; }
  void killFocus() override { focused_ = false; }
  bool handleKey(uint32_t command, uint16_t character, bool extend) override;
  void selectFromPoints(float x1, float y1, float x2, float y2) override;
  void setSelection(uint32_t start, uint32_t end) override;
  void selectAll() override;
  bool getSelectedText(char16_t* buffer, uint64_t capacity, uint32_t* length) override;
  uint64_t getMaxTextLength() override { return maxLength_; }
  void setMaxTextLength(uint64_t length) override;
  uint32_t getSelectionStart() override { return anchorOrCaret(true); }
  uint32_t getSelectionEnd() override { return anchorOrCaret(false); }
  bool moveCaretToEnd() override;
  bool moveCaretToStart() override;
  bool isActiveEndAtEnd() override { return caret_ >= anchor_; }
  uint32_t getCaretPosition() override { return caret_; }
  void setInputMode(int mode) override { inputMode_ = mode; }
  void drawText(UIDrawContext* ctx, UITextLayout* layout, const UIPoint& origin, const UIColor& selectionColor,
                const UIColor& textColor) override;

  bool isFocused() const { return focused_; }
  int getInputMode() const { return inputMode_; }

 private:
  uint32_t anchorOrCaret(bool first) const;
  // Replaces the selection; true when something changed.
  bool replaceSelection(const std::u16string& text);

  UITextField* field_;
  std::u16string text_;
  uint32_t anchor_ = 0;
  uint32_t caret_ = 0;
  uint64_t maxLength_ = 256;
  bool focused_ = false;
  int inputMode_ = 0;
};

}  // namespace uitest
