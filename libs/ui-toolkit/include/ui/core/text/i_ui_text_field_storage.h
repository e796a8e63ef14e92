#pragma once

#include <cstdint>

class UIDrawContext;
class UITextLayout;
struct UIColor;
struct UIPoint;

// The text, selection and composition of one text field, kept by the platform's text input; the
// field holds none of its own. Main thread only.
class IUITextFieldStorageBase {
 public:
  virtual ~IUITextFieldStorageBase() = default;
  // NUL-terminated.
  virtual const char16_t* getText() = 0;
  virtual uint64_t getLength() = 0;
  // True when the text changed.
  virtual bool setText(const char16_t* text, bool resetSelection) = 0;
  virtual void insertText(const char16_t* text) = 0;
  virtual void setFocus() = 0;
  virtual void killFocus() = 0;
  // Commands 1 to 8 edit and move; any other inserts the character. Line feed and carriage
  // return are refused (false).
  virtual bool handleKey(uint32_t command, uint16_t character, bool extend) = 0;
  virtual void selectFromPoints(float x1, float y1, float x2, float y2) = 0;
  virtual void setSelection(uint32_t start, uint32_t end) = 0;
  virtual void selectAll() = 0;
  // At most capacity - 1 units and always the terminator; true when the text was read.
  virtual bool getSelectedText(char16_t* buffer, uint64_t capacity, uint32_t* length) = 0;
  virtual uint64_t getMaxTextLength() = 0;
  virtual void setMaxTextLength(uint64_t length) = 0;
  virtual uint32_t getSelectionStart() = 0;
  virtual uint32_t getSelectionEnd() = 0;
  virtual bool moveCaretToEnd() = 0;
  // Collapses the selection at 0.
  virtual bool moveCaretToStart() = 0;
  virtual bool isActiveEndAtEnd() = 0;
  virtual uint32_t getCaretPosition() = 0;
  // The field passes 3 for a password field.
  virtual void setInputMode(int mode) {}
};

class IUITextFieldStorage : public IUITextFieldStorageBase {
 public:
  // The text with the selection and the composition's decorations.
  virtual void drawText(UIDrawContext* ctx, UITextLayout* layout, const UIPoint& origin, const UIColor& selectionColor,
                        const UIColor& textColor) = 0;
};
