#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "ui/core/animation/animatable.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/rendering/ui_text_context.h"

class IUITextFieldStorage;
class UIButton;
class UITextLayout;
struct UIEvent;

// Colours and font classes every text field reads; made on first use.
struct UITextFieldStyle {
  uint32_t borderEdges = 15;
  UIColor borderColor;
  UIColor backgroundColor;
  UIColor textColor;
  UIColor placeholderColor;
  UIColor focusedColor;
  UIColor focusedTextColor;
  UIColor selectionColor;
  UIColor selectedTextColor;
  uint32_t textFontClass = 1;
  uint32_t placeholderFontClass = 3;

  static const UITextFieldStyle& get();
};

// Single-line text entry. The text, the selection and the composition live in the storage the
// field makes (TSFTextStorage::create), which calls onTextChanged, resetCaretBlink,
// getTextRangeBounds and hitTestTextRange back. Main thread only; made with std::make_shared.
class UITextField : public UIView, public IUIRunLoopItem {
 public:
  enum : uint32_t { M_Plain = 0, M_Password = 1 };
  enum : uint8_t { B_Clear = 1, B_ShowPassword = 2 };
  // Gesture states.
  enum : uint32_t { GS_None = 0, GS_Select = 1, GS_CaretDrag = 2, GS_Pending = 3, GS_Scroll = 4 };
  static constexpr uint32_t kClipboardUnits = 512;

  utils::Callback<void(UITextField*)> onChange;
  // Enter or Escape; true lets the field resign the first responder.
  utils::Callback<bool(UITextField*, const UIEvent&)> onReturn;
  utils::Callback<void(UITextField*)> onBeginEditing;
  utils::Callback<void(UITextField*)> onEndEditing;
  // The part of the text drawn as bullets outside password mode while the text keeps it (a
  // password inside an address): false draws the text as it is; start and end index the text.
  utils::Callback<bool(const char16_t* text, uint32_t length, uint32_t* start, uint32_t* end)> maskedRange;

  UITextField(UIPoint origin, UISize size, uint32_t mode, uint8_t buttons, const UIRect& insets);
  ~UITextField() override;

  void drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                      const float borderWidths[4]) override;
  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  bool onCharacter(const UIInputEvent* form) override;
  bool onKeyDown(const UIInputEvent* form) override;
  void getContentBounds(UIRect* out) const override;
  bool didBecomeFirstResponder(std::shared_ptr<UIView>& previous) override;
  void didResignFirstResponder(std::shared_ptr<UIView>& next) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;
  void releaseResources() override;

  // NUL-terminated; valid until the next change.
  const char16_t* getText() const;
  uint32_t getTextLength() const;
  bool isEmpty() const;
  // True when the text changed; the caret is not moved.
  bool setText(const char16_t* text, bool notify);
  void setPlaceholder(const char16_t* text);
  const std::u16string& getPlaceholder() const { return placeholder_; }
  // The text's colour unfocused and focused, and the placeholder's unfocused; a focused field's
  // placeholder takes the focused text's colour.
  void setTextColors(const UIColor& text, const UIColor& focusedText, const UIColor& placeholder) {
    textColor_ = text;
    focusedTextColor_ = focusedText;
    placeholderColor_ = placeholder;
    setNeedsDisplay(false);
  }
  void setMaxTextLength(uint32_t n);
  void moveCaretToEnd();
  void setSelection(uint32_t start, uint32_t end);
  // The copied length + 1, 0 when nothing was copied (always in password mode).
  uint32_t copySelectionToClipboard(char16_t* buffer, uint32_t size, bool cut);
  bool pasteFromClipboard();
  void setTrimOnEndEditing(bool trim) { trimOnEndEditing_ = trim; }
  void setKeyboardOnFocus(bool enabled) { keyboardOnFocus_ = enabled; }
  void flashFrame();
  void showSelectionPopup(bool dragging);
  void hideSelectionPopup();

  // Called by the storage.
  void onTextChanged(bool notify);
  // The storage dropped characters: the caret does not blink, so this redraws and flashes.
  void resetCaretBlink();
  // The screen rectangle of the range; false without a layout.
  bool getTextRangeBounds(uint32_t start, uint32_t end, UIRect* out, bool* clipped);
  // The positions under the rectangle's two corners (text coordinates); false on a miss.
  bool hitTestTextRange(const UIRect& points, uint32_t* start, uint32_t* end);

  // Performance-counter time at which a password field last lost the focus; 0 before any.
  static uint64_t lastPasswordFocusLoss();
  // Forgets it (a new session's screens take stray keys at once).
  static void forgetPasswordFocusLoss();

  // Read by the selection popup, tests and the gallery.
  IUITextFieldStorage* getStorage() const { return storage_; }
  uint32_t getMode() const { return mode_; }
  bool isPasswordField() const { return passwordField_; }
  bool isFocused() const { return focused_; }
  float getScrollOffset() const { return scrollOffset_; }
  float getFlash() const { return flash_; }
  uint32_t getGestureState() const { return gestureState_; }
  const UIRect& getInsets() const { return insets_.target(); }
  // The text area: the view minus the insets.
  UIRect getTextArea() const;
  float getTextWidth();
  // Caret x in text coordinates of a position (0 without a layout).
  float getCaretX(uint32_t position);
  // Caret cache: x (less the scroll offset), y and height in text-area coordinates.
  void getCaretCache(float* x, float* y, float* height) const;
  const std::shared_ptr<UITextLayout>& getTextLayout();
  const std::shared_ptr<UIButton>& getClearButton() const { return clearButton_; }
  const std::shared_ptr<UIButton>& getShowPasswordButton() const { return showPasswordButton_; }
  void scrollToCaret(bool redraw);
  void updateTextLayout(bool scroll);

 private:
  void dropLayouts();
  void textChanged(bool notify);
  void setSelectionFromPoints(const UIPoint& anchor, const UIPoint& caret);
  void updateCaretRect(bool redraw);
  UIRect getCharRect(uint32_t position);
  float availableWidth() const;
  void clearText();
  void toggleShowPassword();
  void tap();
  void trimText();
  void drawFlash(UIDrawContext* ctx);

  float scrollOffset_ = 0.0f;
  bool layoutDirty_ = false;
  UIColor textColor_;
  UIColor placeholderColor_;
  UIColor focusedColor_;
  UIColor focusedTextColor_;
  UIColor selectionColor_;
  UIColor selectedTextColor_;
  float flash_ = 0.0f;
  bool keyboardPending_ = false;
  std::shared_ptr<UITextLayout> textLayout_;
  std::shared_ptr<UITextLayout> placeholderLayout_;
  UITextMetrics textMetrics_;
  IUITextFieldStorage* storage_ = nullptr;  // owned
  std::u16string placeholder_;
  float caretX_ = 0.0f;
  float caretY_ = 0.0f;
  float caretHeight_ = 0.0f;
  bool trimOnEndEditing_ = true;
  bool focused_ = false;
  bool keyboardOnFocus_ = true;
  uint32_t gestureState_ = GS_None;
  UIPoint pressPoint_;
  UIPoint pointerPoint_;
  bool pointerDown_ = false;
  bool showPopupOnRelease_ = false;
  bool inRunLoop_ = false;
  animatable<UIRect> insets_;
  uint32_t mode_ = M_Plain;
  // Set at construction for a password field; the show-password toggle leaves it.
  bool passwordField_ = false;
  std::shared_ptr<UIButton> clearButton_;
  std::shared_ptr<UIButton> showPasswordButton_;
};
