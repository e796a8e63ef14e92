/*
 * Implements a single-line editable text field on top of a storage object that holds the
 * characters, selection and caret. Changes reach the storage first and mark the layout dirty; the
 * next draw or measurement rebuilds it, and caret position, scrolling and hit testing are worked
 * out from the result. Focus decides whether the text is laid out at full length and scrolled, or
 * limited to the field's width. Pointer input runs through a gesture state from press over drag to
 * release, with a run loop item that keeps scrolling while a drag is held outside the text area.
 */
#include "ui/text_field.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "ui/button.h"
#include "ui/core/clipboard/clipboard.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/text/i_ui_text_field_storage.h"
#include "ui/core/text/tsf_text_storage.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/text_field_selection_helper.h"
#include "ui/utils/onscreenkeyboard.h"

namespace {

constexpr float kInsetExtra = 4.0f;
constexpr float kButtonWidth = 30.0f;
constexpr float kCaretMargin = 5.0f;
constexpr float kDecideDistance = 7.5f;
constexpr float kGrabDistance = 15.0f;
constexpr float kAutoscrollPerMs = 0.25f;
constexpr float kFlashPerSecond = 1.25f;
constexpr uint32_t kMaskFontClass = 8;
constexpr char16_t kShowPasswordGlyph = 0xE459;
constexpr char16_t kHidePasswordGlyph = 0xE457;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// Null as long as there is no view manager or graphics context, so callers have to check before
// they lay out or measure.
UITextContext* textContext() {
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  return graphics ? graphics->getTextContext() : nullptr;
}

// A missing layout object and one without a native layout both come out as null, which leaves
// callers a single check.
UINativeTextLayout* native(const std::shared_ptr<UITextLayout>& layout) {
  return layout ? layout->getLayout() : nullptr;
}

// Counter value from the moment a password field last gave up focus; zero means no such loss since
// the start or since the last forgetPasswordFocusLoss.
uint64_t sPasswordFocusLoss = 0;  // main thread only

bool isSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

UIPoint touchPoint(const UIInputEvent* form) {
  return {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
}

}  // namespace

// Built on the first call and kept, so palette colours that change later are not picked up.
const UITextFieldStyle& UITextFieldStyle::get() {
  static const UITextFieldStyle style = [] {
    UITextFieldStyle s;
    s.borderColor = palette(19);
    s.backgroundColor = UIStyle::WHITE;
    s.textColor = palette(36);
    // The secondary grey, 5.9:1 on white (the light grey stood 3.3:1).
    s.placeholderColor = palette(28);
    s.focusedColor = palette(21);
    s.focusedTextColor = palette(22);
    s.selectionColor = palette(21);
    s.selectedTextColor = UIStyle::WHITE;
    return s;
  }();
  return style;
}

// passwordField_ records what the field was created as and stays, while mode_ flips when the
// password is shown. Copying and trimming go by the first, masking by the second.
UITextField::UITextField(UIPoint origin, UISize size, uint32_t mode, uint8_t buttons, const UIRect& insets)
    : UIView(origin, size), mode_(mode), passwordField_(mode == M_Password) {
  const UITextFieldStyle& style = UITextFieldStyle::get();
  textColor_ = style.textColor;
  placeholderColor_ = style.placeholderColor;
  focusedColor_ = style.focusedColor;
  focusedTextColor_ = style.focusedTextColor;
  selectionColor_ = style.selectionColor;
  selectedTextColor_ = style.selectedTextColor;
  // Working copy that each button widens on its side, so insets_ can be set only after the buttons
  // are placed. With a left inset of 2 this starts at 6, the show-password button sits at x 7, and
  // the text then begins at 36.
  UIRect in{insets.left + kInsetExtra, insets.top + kInsetExtra, insets.right + kInsetExtra,
            insets.bottom + kInsetExtra};
  setBackgroundColor(style.backgroundColor);
  setBorder(static_cast<uint8_t>(style.borderEdges), style.borderColor, 1.0f);
  setCacheMode(CRM_ResizeKind);
  setDrawFlags(DRF_Opaque, true, DFM_Self);
  if (buttons & B_Clear) {
    clearButton_ = std::make_shared<UIButton>(iconGlyph(static_cast<EIcon>(14)),
                                              UIPoint{size.width - kButtonWidth - in.right + 1.0f, 1.0f},
                                              UISize{kButtonWidth, size.height - 2.0f}, 0);
    UIStyle::styleButton(clearButton_.get(), 0, kMaskFontClass);
    // Captures a plain this: the field holds the button, so an owning capture would form a cycle,
    // and shared_from_this is not available inside a constructor.
    clearButton_->onClick = [this](UIButton*, const UIEvent&) { clearText(); };
    in.right += kButtonWidth;
    clearButton_->setAutoresizingMask(14);
    addSubview(clearButton_);
  }
  if (buttons & B_ShowPassword) {
    const char16_t glyph[2] = {kShowPasswordGlyph, 0};
    showPasswordButton_ = std::make_shared<UIButton>(glyph, UIPoint{in.left + 1.0f, 1.0f},
                                                     UISize{kButtonWidth, size.height - 2.0f}, 0);
    UIStyle::styleButton(showPasswordButton_.get(), 0, kMaskFontClass);
    showPasswordButton_->onClick = [this](UIButton*, const UIEvent&) { toggleShowPassword(); };
    in.left += kButtonWidth;
    addSubview(showPasswordButton_);
  }
  insets_.setImmediate(in);
  // The field owns this raw pointer and gives it back in the destructor. The other methods use it
  // without a check, hence the assertion.
  storage_ = TSFTextStorage::create(utils::defaultHeap(), this);
  FATAL_ASSERT(storage_);
  if (passwordField_) storage_->setInputMode(3);
}

UITextField::~UITextField() {
  // The run loop was handed a plain pointer to this field, so a field destroyed in the middle of
  // an autoscroll must take itself out first.
  if (inRunLoop_) {
    IUIViewManager* manager = UIViewManager::instance();
    if (manager && manager->getRunLoop()) manager->getRunLoop()->removeItem(this);
  }
  TSFTextStorage::destroy(storage_);
  storage_ = nullptr;
}

uint64_t UITextField::lastPasswordFocusLoss() { return sPasswordFocusLoss; }
void UITextField::forgetPasswordFocusLoss() { sPasswordFocusLoss = 0; }

// Text access.

const char16_t* UITextField::getText() const { return storage_->getText(); }
uint32_t UITextField::getTextLength() const { return static_cast<uint32_t>(storage_->getLength()); }
bool UITextField::isEmpty() const { return storage_->getLength() == 0; }

// Shared last step after the text has changed. The callback comes last, when the old layout is
// already marked stale, so measuring the field from inside it gives values for the new text.
void UITextField::textChanged(bool notify) {
  layoutDirty_ = true;
  setNeedsDisplay(false);
  hideSelectionPopup();
  if (notify && onChange) onChange(this);
}

bool UITextField::setText(const char16_t* text, bool notify) {
  // Null counts as empty text. When the storage reports false, nothing is marked dirty and
  // onChange is not called.
  if (!storage_->setText(text ? text : u"", false)) return false;
  textChanged(notify);
  return true;
}

void UITextField::onTextChanged(bool notify) { textChanged(notify); }

void UITextField::resetCaretBlink() {
  setNeedsDisplay(false);
  flashFrame();
}

void UITextField::setPlaceholder(const char16_t* text) {
  const std::u16string next = text ? text : u"";
  if (next == placeholder_) return;
  // updateTextLayout builds a placeholder layout only where none exists, so the old one has to go
  // or the old wording would stay on screen.
  placeholderLayout_.reset();
  placeholder_ = next;
  layoutDirty_ = true;
  setNeedsDisplay(false);
  hideSelectionPopup();
}

void UITextField::setMaxTextLength(uint32_t n) { storage_->setMaxTextLength(n); }

void UITextField::moveCaretToEnd() {
  storage_->moveCaretToEnd();
  const float before = scrollOffset_;
  scrollToCaret(true);
  if (focused_) updateCaretRect(false);
  if (scrollOffset_ != before) setNeedsDisplay(false);
}

void UITextField::setSelection(uint32_t start, uint32_t end) {
  storage_->setSelection(start, end);
  // With a clean layout the view scrolls at once. With a dirty one, updateCaretRect rebuilds it
  // through getCharRect, and the rebuild scrolls to the caret by itself; an unfocused field waits
  // for its next layout.
  if (!layoutDirty_) {
    setNeedsDisplay(false);
    scrollToCaret(true);
  } else if (focused_) {
    updateCaretRect(false);
  }
}

void UITextField::flashFrame() {
  flash_ = 1.0f;
  setNeedsDisplay(false);
}

// Layout and geometry.

UIRect UITextField::getTextArea() const {
  const UISize& s = *getSize();
  const UIRect& in = insets_.target();
  return {in.left, in.top, s.width - in.right, s.height - in.bottom};
}

// Leaves 5 units free so that a caret behind the last character stays in view. A field 200 wide
// with insets 6 and 36 has a text area of 158 and gives 153 here.
float UITextField::availableWidth() const { return getTextArea().width() - kCaretMargin; }

void UITextField::dropLayouts() {
  textLayout_.reset();
  placeholderLayout_.reset();
  layoutDirty_ = true;
}

void UITextField::updateTextLayout(bool scroll) {
  // Callers may ask as often as they like, since a clean layout costs nothing. Without a text
  // context the dirty flag stays set and a later call tries again.
  if (!layoutDirty_) return;
  UITextContext* text = textContext();
  if (!text) return;
  const UISize& size = *getSize();
  const UIRect& in = insets_.target();
  UITextLayoutParams params;
  params.horizontalAlignment = 0;
  params.verticalAlignment = 2;
  params.maxHeight = size.height - (in.top + in.bottom);
  // Focused text gets unlimited width because it is scrolled under the caret; unfocused text has
  // to fit the text area. Every change of focus therefore marks the layout dirty.
  if (focused_) {
    params.maxWidth = FLT_MAX;
    params.flags = 0;
  } else {
    params.maxWidth = getTextArea().width();
    params.flags = 3;
  }
  textLayout_.reset();
  const uint32_t length = getTextLength();
  if (mode_ == M_Password) {
    const char16_t mask = iconGlyph(static_cast<EIcon>(76))[0];
    // One mask glyph per code unit keeps positions in the layout equal to positions in the
    // storage.
    const std::u16string masked(length, mask);
    textLayout_ = UITextLayout::create(text, text->createTextLayout(masked.c_str(), length,
                                                                    text->getTextFormat(kMaskFontClass, 0.0f), &params));
  } else {
    const UITextFieldStyle& style = UITextFieldStyle::get();
    std::u16string shown(getText(), length);
    uint32_t maskStart = 0, maskEnd = 0;
    // The range comes from a callback and is used only if it is not empty, not reversed and ends
    // within the text; otherwise the text is laid out unchanged.
    if (maskedRange && maskedRange(getText(), length, &maskStart, &maskEnd) && maskStart < maskEnd &&
        maskEnd <= length) {
      // One bullet per unit keeps the caret positions of the text.
      for (uint32_t i = maskStart; i < maskEnd; ++i) shown[i] = u'\u2022';
    }
    textLayout_ = UITextLayout::create(
        text, text->createTextLayout(shown.c_str(), length, text->getTextFormat(style.textFontClass, 0.0f), &params));
  }
  // Must be cleared before scrollToCaret, which comes back here through getCharRect; with the flag
  // still set the two would call each other without end.
  layoutDirty_ = false;
  // Measured before scrolling, because scrollToCaret reads the text width from these metrics.
  textMetrics_ = native(textLayout_) ? text->getTextMetrics(native(textLayout_)) : UITextMetrics{};
  scrollToCaret(scroll);
  // Survives changes of the text; setPlaceholder and dropLayouts discard it when its wording or
  // the field's size changes.
  if (!placeholderLayout_ && !placeholder_.empty()) {
    UITextLayoutParams p;
    p.horizontalAlignment = 0;
    p.verticalAlignment = 2;
    p.maxWidth = getTextArea().width();
    p.maxHeight = params.maxHeight;
    p.flags = 1;
    placeholderLayout_ = UITextLayout::create(
        text, text->createTextLayout(placeholder_.c_str(), static_cast<uint32_t>(placeholder_.size()),
                                     text->getTextFormat(UITextFieldStyle::get().placeholderFontClass, 0.0f), &p));
  }
}

const std::shared_ptr<UITextLayout>& UITextField::getTextLayout() {
  updateTextLayout(false);
  return textLayout_;
}

float UITextField::getTextWidth() {
  updateTextLayout(false);
  return textMetrics_.width;
}

// The rectangle is in layout coordinates, without insets or scroll offset, which callers apply
// themselves. If there is no layout or neither lookup finds a character, a default rectangle comes
// back.
UIRect UITextField::getCharRect(uint32_t position) {
  updateTextLayout(false);
  UITextContext* text = textContext();
  UINativeTextLayout* layout = native(textLayout_);
  if (!text || !layout) return {};
  UIRect r{};
  if (text->getTextRangeRects(layout, position, 1, &r, 1) == 1) return r;
  // Past the last character the caret stands at the right edge of the one before.
  if (position > 0 && text->getTextRangeRects(layout, position - 1, 1, &r, 1) == 1) return {r.right, r.top, r.right, r.bottom};
  return {};
}

float UITextField::getCaretX(uint32_t position) { return getCharRect(position).left; }

// Caches the caret for drawing. The scroll offset is already taken off x, but the insets are not
// yet added, so the cache has to be refreshed whenever scrollOffset_ changes while the caret is
// visible.
void UITextField::updateCaretRect(bool redraw) {
  if (!focused_) return;
  const UIRect r = getCharRect(storage_->getCaretPosition());
  caretX_ = r.left - scrollOffset_;
  caretY_ = r.top;
  caretHeight_ = r.height();
  if (redraw) setNeedsDisplay(false);
}

void UITextField::getCaretCache(float* x, float* y, float* height) const {
  *x = caretX_;
  *y = caretY_;
  *height = caretHeight_;
}

void UITextField::scrollToCaret(bool redraw) {
  const float c = getCharRect(storage_->getCaretPosition()).left;
  const float w = textMetrics_.width;
  const float a = availableWidth();
  const float m = std::max(c, w);
  // A caret left of the view becomes its left edge; one at or beyond the right edge is moved just
  // onto it. With 100 available, a caret at 130 and offset 0, the offset becomes 30.
  if (c < scrollOffset_) {
    scrollOffset_ = c;
  } else if (c >= scrollOffset_ + a) {
    scrollOffset_ = c - a;
  } else if (scrollOffset_ > 0.0f && m - scrollOffset_ < a) {
    // The text no longer fills the view, so it is pulled back to the right edge. Offset 30 with
    // text and caret at 110 and 100 available leaves only 80 in view, and the offset drops to 10.
    scrollOffset_ = m - a;
  }
  // Text that fits entirely starts at the left, whatever the branches above chose.
  if (m < a) scrollOffset_ = 0.0f;
  updateCaretRect(false);
  if (redraw) setNeedsDisplay(false);
}

// Drawing.

void UITextField::onDraw(UIDrawContext* ctx) {
  // Changes that only marked the layout dirty are caught up with here, before selection, text and
  // caret are drawn from it.
  updateTextLayout(false);
  const UISize& size = *ctx->getSize();
  const UIRect& in = insets_.target();
  // Text scrolled sideways must not run under the buttons, whose width is part of the insets.
  ctx->pushClipRect({in.left, 0.0f, size.width - in.right + 1.0f, size.height + 1.0f});
  UITextContext* text = ctx->getTextContext();
  const uint32_t start = storage_->getSelectionStart();
  const uint32_t end = storage_->getSelectionEnd();
  if (focused_ && start != end && text && native(textLayout_)) {
    UIRect r{};
    // The two ends are put in order because the length is unsigned: start 5 and end 2 give
    // position 2 and length 3.
    if (text->getTextRangeRects(native(textLayout_), std::min(start, end), std::max(start, end) - std::min(start, end),
                                &r, 1) == 1) {
      const float dx = in.left - scrollOffset_;
      ctx->fillRect({r.left + dx, r.top + in.top, r.right + dx, r.bottom + in.top}, selectionColor_, 0.0f);
    }
  }
  if (isEmpty() && native(placeholderLayout_)) {
    ctx->drawTextLayout(native(placeholderLayout_), {in.left, in.top}, focused_ ? focusedTextColor_ : placeholderColor_);
  } else if (native(textLayout_)) {
    const UIPoint origin{in.left - scrollOffset_, in.top};
    if (focused_) {
      storage_->drawText(ctx, textLayout_.get(), origin, selectedTextColor_, focusedTextColor_);
    } else {
      storage_->drawText(ctx, textLayout_.get(), origin, textColor_, textColor_);
    }
  }
  // While a touch scrolls, scrollOffset_ moves without a refresh of caretX_, so the caret is left
  // out; onPointerUp recomputes it.
  if (focused_ && gestureState_ != GS_Pending && gestureState_ != GS_Scroll) {
    const float x = caretX_ + in.left;
    const float y = caretY_ + in.top;
    ctx->drawLine({x, y}, {x, y + caretHeight_}, selectionColor_, 1.0f);
  }
  ctx->popClipRect();
  drawFlash(ctx);
}

void UITextField::drawFlash(UIDrawContext* ctx) {
  if (!focused_ || !(flash_ > 0.0f)) return;
  // p climbs from 0 to 1 and falls back as flash_ runs from 1 down to 0. A flash_ of 0.75 gives p
  // 0.5 and a stroke of -0.75; 0.5 gives p 1 and the peak of -3.
  const float p = flash_ <= 0.5f ? 2.0f * flash_ : 2.0f - 2.0f * flash_;
  const UISize& size = *ctx->getSize();
  ctx->strokeRect({0.0f, 0.0f, size.width, size.height}, palette(23), -3.0f * p * p);
  flash_ -= ctx->getFrameTime() * kFlashPerSecond;
  // Each flash frame requests the next one; the chain ends when flash_ is used up or the focus is
  // gone.
  setNeedsDisplay(false);
}

void UITextField::drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                                 const float borderWidths[4]) {
  // The base class gets an altered copy of the two colours, so the view's own pair stays as it was
  // set: focus replaces the second, and without focus the first is cleared.
  if (focused_) {
    const UIColor both[2] = {colors[0], focusedColor_};
    UIView::drawBackground(insets, ctx, both, borderWidths);
  } else {
    const UIColor both[2] = {UIStyle::CLEAR, colors[1]};
    UIView::drawBackground(insets, ctx, both, borderWidths);
  }
}

void UITextField::getContentBounds(UIRect* out) const {
  // The layout is a cache filled on demand, so even a const query may have to build it first.
  auto* self = const_cast<UITextField*>(this);
  self->updateTextLayout(false);
  const UIRect& in = insets_.target();
  *out = {0.0f, 0.0f, in.left + in.right + textMetrics_.width, getSize()->height};
}

void UITextField::layoutSubviews(const UILayoutChange& change) {
  // Width and height limits are baked into both layouts, so a new size discards them, while a mere
  // move keeps them.
  if (change.flags & UILayoutChange::LC_Size) dropLayouts();
  UIView::layoutSubviews(change);
}

void UITextField::releaseResources() {
  dropLayouts();
  setNeedsDisplay(false);
}

bool UITextField::onEvent(const UIInputEvent* form) {
  if (form->type == UET_WindowGoingAway) {
    // Both layouts and the shared helper's resources are released when the window goes away; the
    // dirty flag set here lets the next use build the layouts again.
    dropLayouts();
    UITextFieldSelectionHelper::releaseSharedResources();
  }
  return false;
}

// Focus.

bool UITextField::didBecomeFirstResponder(std::shared_ptr<UIView>& previous) {
  const bool result = UIView::didBecomeFirstResponder(previous);
  // Focus coming back from one of the field's own buttons finds focused_ still set, because
  // didResignFirstResponder returned early. Editing is then not begun a second time.
  if (focused_ || !isEnabled()) return result;
  focused_ = true;
  flash_ = 0.0f;
  if (onBeginEditing) onBeginEditing(this);
  storage_->setFocus();
  updateCaretRect(true);
  layoutDirty_ = true;
  setNeedsDisplay(false);
  hideSelectionPopup();
  IUIViewManager* manager = UIViewManager::instance();
  const uint32_t pointerMode = manager ? manager->getPointerMode() : IUIViewManager::PM_Mouse;
  if (!(pointerMode & 2) && keyboardOnFocus_) {
    // When a press brings the focus and no other view had it, the on-screen keyboard check waits
    // for onPointerUp; in the other cases it happens at once.
    if (!pointerDown_ || previous) {
      UIRect frame;
      getWindowFrame(&frame);
      OnScreenKeyboard::instance()->pollOSKLocation(frame);
    } else {
      keyboardPending_ = true;
    }
  }
  setCacheMode(0);
  // Focus gained without a press selects everything, ready to be typed over. A press in an
  // unmasked field leaves the selection to the pointer gesture.
  if (mode_ == M_Password || !pointerDown_) setSelection(0, UINT32_MAX);
  return result;
}

// Drops tabs and line breaks everywhere, but spaces only at the two ends: a tab, a space, "a b", a
// space and a line break come out as "a b". onChange is not called for this.
void UITextField::trimText() {
  const std::u16string text = getText();
  std::u16string cleaned;
  cleaned.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\t' || c == u'\n' || c == u'\r') continue;
    if (c == u' ' && cleaned.empty()) continue;
    cleaned.push_back(c);
  }
  const size_t last = cleaned.find_last_not_of(u' ');
  cleaned.resize(last == std::u16string::npos ? 0 : last + 1);
  if (cleaned != text && storage_->setText(cleaned.c_str(), false)) {
    layoutDirty_ = true;
    setNeedsDisplay(false);
    hideSelectionPopup();
  }
}

void UITextField::didResignFirstResponder(std::shared_ptr<UIView>& next) {
  // Moving to the field's own buttons does not end the editing: nothing is trimmed, a shown
  // password stays shown and onEndEditing is not called.
  if (next && (next == clearButton_ || next == showPasswordButton_)) return;
  focused_ = false;
  if (passwordField_) sPasswordFocusLoss = sys::performanceCounter();
  // The uncommitted composition goes first: trimming must not commit it.
  storage_->killFocus();
  // A password is taken as typed; trimming would change the secret.
  if (trimOnEndEditing_ && !passwordField_) trimText();
  // A password shown in plain is masked again once editing ends, and the button's glyph is set
  // back to match.
  if (passwordField_ && mode_ != M_Password) {
    mode_ = M_Password;
    const char16_t glyph[2] = {kShowPasswordGlyph, 0};
    if (showPasswordButton_) showPasswordButton_->setTitle(glyph);
  }
  layoutDirty_ = true;
  setNeedsDisplay(false);
  hideSelectionPopup();
  if (onEndEditing) onEndEditing(this);
  setCacheMode(CRM_ResizeKind);
  if (keyboardOnFocus_ && !pointerDown_) keyboardPending_ = false;
  // A press still held on the field goes with the focus (no release reaches it now): its drag
  // ends, so the autoscroll leaves and selects nothing more in the field.
  gestureState_ = GS_None;
  pointerDown_ = false;
  showPopupOnRelease_ = false;
  // Without focus the text is shown from its beginning, so caret and scroll offset both go back to
  // the start.
  storage_->moveCaretToStart();
  if (scrollOffset_ != 0.0f) {
    scrollOffset_ = 0.0f;
    setNeedsDisplay(false);
  }
  hideSelectionPopup();
}

// Keys and characters.

bool UITextField::onKeyDown(const UIInputEvent* form) {
  const bool shift = (form->key.modifiers & UIInputEvent::M_Shift) != 0;
  // Ctrl has to be the sole modifier, so Ctrl+Shift+V is not taken as paste, whereas Shift is
  // tested as one bit among others.
  const bool ctrl = form->key.modifiers == UIInputEvent::M_Ctrl;
  bool handled = false;
  auto caretKey = [&](uint32_t command) {
    handled = storage_->handleKey(command, 0, shift);
    // The text is the same, but only a rebuild runs scrollToCaret here, so marking the layout
    // dirty is what brings the moved caret into view.
    layoutDirty_ = true;
    setNeedsDisplay(false);
  };
  switch (form->key.keyCode) {
    case UIK_Backspace:
      handled = storage_->handleKey(7, 0, shift);
      break;
    case UIK_Delete:
      handled = storage_->handleKey(8, 0, shift);
      break;
    case UIK_Left:
      caretKey(3);
      break;
    case UIK_Right:
      caretKey(4);
      break;
    case UIK_Home:
      caretKey(5);
      break;
    case UIK_End:
      caretKey(6);
      break;
    case UIK_Enter:
    case UIK_Escape: {
      // The callback may drop the last other reference to the field.
      std::shared_ptr<UIView> keep = shared_from_this();
      const bool resign = onReturn ? onReturn(this, UIEvent(*form)) : true;
      if (resign) resignFirstResponder();
      // Without a callback of its own, Return goes on to the dialog's default button.
      handled = onReturn || form->key.keyCode == UIK_Escape;
      break;
    }
    case UIK_A:
      if (!ctrl) return false;
      storage_->selectAll();
      layoutDirty_ = true;
      setNeedsDisplay(false);
      handled = true;
      break;
    case UIK_V:
      if (!ctrl) return false;
      handled = pasteFromClipboard();
      break;
    case UIK_X:
      if (!ctrl) return false;
      handled = copySelectionToClipboard(nullptr, kClipboardUnits, true) != 0;
      break;
    case UIK_C:
      if (!ctrl) return false;
      handled = copySelectionToClipboard(nullptr, kClipboardUnits, false) != 0;
      break;
    default:
      return false;
  }
  if (handled) hideSelectionPopup();
  return handled;
}

bool UITextField::onCharacter(const UIInputEvent* form) {
  const bool inserted = storage_->handleKey(0, form->character.unit, false);
  if (inserted) hideSelectionPopup();
  return inserted;
}

// Clipboard.

uint32_t UITextField::copySelectionToClipboard(char16_t* buffer, uint32_t size, bool cut) {
  // Goes by passwordField_, not mode_, so neither copy nor cut works on a password even while it
  // is shown in plain.
  if (passwordField_) return 0;
  char16_t own[kClipboardUnits];
  char16_t* out = buffer ? buffer : own;
  const uint32_t capacity = std::min(size, kClipboardUnits);
  if (capacity == 0) return 0;
  uint32_t length = 0;
  if (!storage_->getSelectedText(out, capacity, &length)) return 0;
  // Nothing selected: the clipboard keeps what it has and a cut deletes nothing.
  if (length == 0) return 0;
  out[std::min(length, capacity - 1)] = 0;
  // The size is in bytes and includes the terminator: 5 characters make 12 bytes. The method then
  // returns 6, which leaves 0 to mean that nothing was copied.
  if (!Clipboard::setText(Clipboard::CF_UnicodeText, out, (static_cast<size_t>(length) + 1) * sizeof(char16_t))) return 0;
  // Only what reached the clipboard is cut.
  if (cut) storage_->handleKey(7, 0, false);
  return length + 1;
}

bool UITextField::pasteFromClipboard() {
  char16_t buffer[kClipboardUnits] = {};
  // The whole buffer: the clipboard keeps its last unit for the terminator, 511 characters fit.
  const size_t bytes = Clipboard::getText(Clipboard::CF_UnicodeText, buffer, sizeof(buffer));
  if (bytes == 0) return false;
  std::u16string filtered;
  // The field has one line, so tabs and line breaks are left out and not replaced: "a", a line
  // break and "b" are inserted as "ab".
  for (const char16_t* p = buffer; *p; ++p) {
    if (*p != u'\t' && *p != u'\n' && *p != u'\r') filtered.push_back(*p);
  }
  storage_->insertText(filtered.c_str());
  return true;
}

// Buttons.

void UITextField::clearText() {
  if (storage_->setText(u"", false)) textChanged(true);
  updateTextLayout(true);
  // Takes the focus back in case the click gave it to the button, so typing can go on.
  becomeFirstResponder();
}

void UITextField::toggleShowPassword() {
  // Only mode_ flips; the field remains a password field for copying, trimming and focus loss. The
  // layouts are dropped below because they hold either mask glyphs or the real characters.
  mode_ = mode_ == M_Password ? M_Plain : M_Password;
  const char16_t glyph[2] = {mode_ == M_Password ? kShowPasswordGlyph : kHidePasswordGlyph, 0};
  if (showPasswordButton_) showPasswordButton_->setTitle(glyph);
  dropLayouts();
  setNeedsLayout(false);
  setNeedsDisplay(false);
}

// Pointer gestures.

void UITextField::setSelectionFromPoints(const UIPoint& anchor, const UIPoint& caret) {
  const UIRect& in = insets_.target();
  // Turns field coordinates into the layout's: x 50 with a scroll offset of 20 and a left inset of
  // 6 becomes 64.
  storage_->selectFromPoints(anchor.x + scrollOffset_ - in.left, anchor.y - in.top, caret.x + scrollOffset_ - in.left,
                             caret.y - in.top);
  updateCaretRect(false);
  setNeedsDisplay(false);
}

// Chooses the gesture for this press. A mouse starts selecting at once, while another device on
// existing text stays undecided until onPointerDrag sees enough movement or onPointerUp treats it
// as a tap.
bool UITextField::onPointerDown(const UIInputEvent* form) {
  UIPoint local;
  if (form->pointer.touchCount < 1 || !isTouchInside(*form, &local, 0)) return false;
  pressPoint_ = pointerPoint_ = local;
  pointerDown_ = true;
  showPopupOnRelease_ = false;
  if (form->pointer.deviceKind == UIInputEvent::DK_Mouse) {
    gestureState_ = GS_Select;
    setSelectionFromPoints(pressPoint_, pressPoint_);
    // A double click takes the whole text, not one word, and replaces the caret position set just
    // above.
    if (form->pointer.touches[0].tapCount == 2) setSelection(0, UINT32_MAX);
  } else if (isEmpty()) {
    gestureState_ = focused_ ? GS_CaretDrag : GS_None;
  } else if (passwordField_ && !focused_) {
    gestureState_ = GS_None;
  } else {
    gestureState_ = GS_Pending;
  }
  hideSelectionPopup();
  return true;
}

void UITextField::onPointerDrag(const UIInputEvent* form) {
  if (!pointerDown_ || form->pointer.touchCount < 1) return;
  UIPoint point;
  convertFromWindow(&point, touchPoint(form));
  const float d = point.x - pointerPoint_.x;
  pointerPoint_ = point;
  const UIRect area = getTextArea();
  switch (gestureState_) {
    case GS_Select:
    case GS_CaretDrag:
      // Outside the text area the run loop takes over and scrolls even if the pointer rests.
      // inRunLoop_ keeps the field from being added twice.
      if (point.x < area.left || point.x > area.right) {
        IUIViewManager* manager = UIViewManager::instance();
        if (!inRunLoop_ && manager && manager->getRunLoop()) inRunLoop_ = manager->getRunLoop()->addItem(this);
      } else {
        // A selection stretches from the press point to the pointer; a caret drag passes the same
        // point twice, so nothing gets selected.
        setSelectionFromPoints(gestureState_ == GS_Select ? pressPoint_ : point, point);
        if (d != 0.0f) UITextFieldSelectionHelper::instance()->update(true);
      }
      showPopupOnRelease_ = true;
      break;
    case GS_Pending: {
      // Up to and including 7.5 units sideways the press may still turn out to be a tap.
      if (!(std::fabs(point.x - pressPoint_.x) > kDecideDistance)) break;
      const float a = availableWidth();
      const uint32_t s = storage_->getSelectionStart();
      const uint32_t e = storage_->getSelectionEnd();
      const float x = point.x + scrollOffset_ - area.left;
      const float xs = getCaretX(s);
      const float xe = getCaretX(e);
      // Scrolling is the default. Short text without a selection has nothing to scroll and drags
      // the caret instead, and a press near the caret or an end of the selection overrides both
      // below.
      gestureState_ = GS_Scroll;
      if (getTextWidth() < a && s == e) {
        gestureState_ = GS_CaretDrag;
        showSelectionPopup(true);
      }
      bool grabbed = false;
      if (std::fabs(x - xs) < kGrabDistance) {
        grabbed = true;
        if (s == e) {
          gestureState_ = GS_CaretDrag;
        } else {
          // Grabbing one end fixes the other, so the anchor moves to the far end, in field
          // coordinates: xe 80 with offset 20 and a left edge of 6 gives 66.
          pressPoint_.x = xe - scrollOffset_ + area.left;
          gestureState_ = GS_Select;
        }
      } else if (std::fabs(x - xe) < kGrabDistance) {
        grabbed = true;
        if (s != e) {
          pressPoint_.x = xs - scrollOffset_ + area.left;
          gestureState_ = GS_Select;
        } else {
          gestureState_ = GS_CaretDrag;
        }
      }
      if (grabbed) showSelectionPopup(true);
      break;
    }
    case GS_Scroll: {
      const float a = availableWidth();
      const float limit = std::max(0.0f, getTextWidth() - a);
      // The text follows the pointer, so moving right lowers the offset. Text 250 wide with 100
      // available allows 0 to 150, and a move of 10 to the right takes 40 to 30.
      scrollOffset_ = std::clamp(scrollOffset_ - d, 0.0f, limit);
      setNeedsDisplay(false);
      break;
    }
    default:
      break;
  }
}

// Scrolls one step per update while a drag is held outside. Each return of 1 comes with inRunLoop_
// cleared, so that onPointerDrag can add the field again; 0 goes with a step that was carried out.
uint32_t UITextField::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  if (gestureState_ == GS_None) {
    inRunLoop_ = false;
    return 1;
  }
  // The distance depends on elapsed time, not on the number of updates: 16 ms scroll by 4 units.
  const float step = static_cast<float>(elapsedMs) * kAutoscrollPerMs;
  const UIRect area = getTextArea();
  if (pointerPoint_.x < area.left) {
    if (scrollOffset_ <= 0.0f) {
      inRunLoop_ = false;
      return 1;
    }
    const float before = scrollOffset_;
    scrollOffset_ = std::max(0.0f, scrollOffset_ - step);
    // The anchor is stored in field coordinates and has to travel with the text, or the fixed end
    // of the selection would slide. Scrolling from 20 to 16 moves it 4 to the right.
    pressPoint_.x += before - scrollOffset_;
    const UIPoint target{area.left, area.top};
    setSelectionFromPoints(gestureState_ == GS_Select ? pressPoint_ : target, target);
  } else {
    const float a = availableWidth();
    const float w = getTextWidth();
    if (!(pointerPoint_.x > a) || w - scrollOffset_ < a) {
      inRunLoop_ = false;
      return 1;
    }
    const float before = scrollOffset_;
    scrollOffset_ = std::min(scrollOffset_ + step, w - a);
    pressPoint_.x -= scrollOffset_ - before;
    const UIPoint target{area.right, area.top};
    setSelectionFromPoints(gestureState_ == GS_Select ? pressPoint_ : target, target);
  }
  setNeedsDisplay(false);
  UITextFieldSelectionHelper::instance()->update(true);
  return 0;
}

// Puts the caret at one end of the tapped word, or selects the word if the caret is already there.
// In a password field the whole text counts as one word.
void UITextField::tap() {
  const UIRect& in = insets_.target();
  const float x = pressPoint_.x + scrollOffset_ - in.left;
  const float y = pressPoint_.y - in.top;
  uint32_t hit = 0;
  uint32_t unused = 0;
  if (!hitTestTextRange({x, y, x, y}, &hit, &unused)) return;
  const uint32_t length = getTextLength();
  uint32_t wordStart = 0;
  uint32_t wordEnd = length;
  uint32_t target = length;
  if (!passwordField_) {
    const char16_t* text = getText();
    wordStart = 0;
    // Walks back to the nearest separator. For "ab cde" and a hit at 4, the space at 2 makes the
    // start 3, and the forward walk ends at 6.
    for (uint32_t i = std::min(hit, length); i-- > 0;) {
      if (isSeparator(text[i])) {
        wordStart = i + 1;
        break;
      }
    }
    if (hit < length && isSeparator(text[hit])) wordStart = hit + 1;
    wordEnd = hit;
    while (wordEnd < length && !isSeparator(text[wordEnd])) ++wordEnd;
    // A hit on a separator leaves the start behind the end. In "ab cde" a hit at 2 gives start 3
    // and end 2, and this makes both 2, an empty range.
    wordStart = std::min(wordStart, wordEnd);
    const float startLeft = getCharRect(wordStart).left;
    const UIRect endRect = getCharRect(wordEnd);
    target = (x - startLeft) > (endRect.right - x) ? wordEnd : wordStart;
  }
  const uint32_t s = storage_->getSelectionStart();
  const uint32_t e = storage_->getSelectionEnd();
  const uint32_t caret = storage_->getCaretPosition();
  // A tap that would leave the caret where it stands selects the word instead, so a second tap on
  // the same spot widens the first.
  if (caret == s && caret == target) {
    storage_->setSelection(wordStart, wordEnd);
    showPopupOnRelease_ = true;
  } else {
    // Tapping a word that is already selected, with the caret at its end, collapses the selection
    // but still asks for the popup on release.
    showPopupOnRelease_ = s == wordStart && e == wordEnd && caret == wordEnd && s != e;
    storage_->setSelection(target, target);
  }
  layoutDirty_ = true;
  updateTextLayout(false);
  updateCaretRect(true);
}

void UITextField::onPointerUp(const UIInputEvent* form) {
  const uint32_t state = gestureState_;
  // Has to run before the popup test below, since tap() decides showPopupOnRelease_. The local
  // copy keeps the gesture for that test until the state is reset.
  if (state == GS_Pending) tap();
  if (form->pointer.deviceKind != UIInputEvent::DK_Mouse && state != GS_Scroll && state != GS_None &&
      showPopupOnRelease_) {
    showSelectionPopup(false);
  }
  gestureState_ = GS_None;
  pointerDown_ = false;
  showPopupOnRelease_ = false;
  if (keyboardPending_) {
    UIRect frame;
    getWindowFrame(&frame);
    OnScreenKeyboard::instance()->pollOSKLocation(frame);
    keyboardPending_ = false;
  }
  updateCaretRect(true);
}

void UITextField::onPointerCancel(const UIInputEvent* form, uint32_t) {
  // Hover and leave events do not disturb the field. Other cancels, including one without an
  // event, end the editing together with the gesture.
  if (form && (form->type == UET_PointerHover || form->type == UET_PointerLeave)) return;
  resignFirstResponder();
  hideSelectionPopup();
  gestureState_ = GS_None;
  pointerDown_ = false;
}

// Geometry for the storage.

bool UITextField::hitTestTextRange(const UIRect& points, uint32_t* start, uint32_t* end) {
  *start = 0;
  *end = 0;
  updateTextLayout(true);
  UITextContext* text = textContext();
  UINativeTextLayout* layout = native(textLayout_);
  // Having no layout counts as a hit at position 0, unlike a point that misses the text, which
  // returns false.
  if (!text || !layout) return true;
  const UISize& size = *getSize();
  const UIRect& in = insets_.target();
  // The y values passed in are ignored and the middle of the text area is used, so a pointer above
  // or below the line still hits by its x. Height 40 with insets of 4 gives 16.
  const float y = (size.height + in.top - in.bottom) / 2.0f - in.top;
  const uint32_t length = getTextLength();
  const float areaWidth = getTextArea().width();
  auto hitAt = [&](float x, uint32_t* out) {
    const UIPoint p{x, y};
    const int32_t pos = text->hitTestPoint(layout, &p, nullptr);
    if (pos >= 0 && static_cast<uint32_t>(pos) < length) {
      *out = static_cast<uint32_t>(pos);
      return true;
    }
    if (pos < 1 && !(x >= textMetrics_.width)) return false;
    // Blank space behind the text, as far as the visible area reaches, counts as the end position.
    // The scroll offset is added because x is in layout coordinates.
    if (x >= textMetrics_.width && x <= areaWidth + scrollOffset_) {
      *out = length;
      return true;
    }
    return false;
  };
  if (!hitAt(points.left, start)) {
    *start = 0;
    return false;
  }
  if (points.left == points.right) {
    *end = *start;
    return true;
  }
  if (!hitAt(points.right, end)) {
    *start = *end = 0;
    return false;
  }
  return true;
}

// Takes a range from layout to field, window and finally screen coordinates; without a view
// manager it stops at the window. A dirty layout is not rebuilt here, and false means there is
// none. If no rectangle is found the result is true and out stays untouched.
bool UITextField::getTextRangeBounds(uint32_t start, uint32_t end, UIRect* out, bool* clipped) {
  UITextContext* text = textContext();
  UINativeTextLayout* layout = native(textLayout_);
  if (!text || !layout) return false;
  if (clipped) *clipped = false;
  UIRect r{};
  const uint32_t count = end >= start ? end - start + 1 : 1;
  if (text->getTextRangeRects(layout, start, count, &r, 1) == 0) return true;
  const UIRect& in = insets_.target();
  const float dx = in.left - scrollOffset_;
  UIPoint a;
  UIPoint b;
  convertToWindow(&a, {r.left + dx, r.top + in.top});
  convertToWindow(&b, {r.right + dx, r.bottom + in.top});
  IUIViewManager* manager = UIViewManager::instance();
  if (manager) {
    a = manager->clientToScreen(a);
    b = manager->clientToScreen(b);
  }
  *out = {a.x, a.y, b.x, b.y};
  return true;
}

// Popup.

void UITextField::hideSelectionPopup() {
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return;
  std::shared_ptr<UITextFieldSelectionHelper> helper = UITextFieldSelectionHelper::instance();
  // The helper is shared, so a popup bound to another field must not be closed by changes in this
  // one.
  if (!helper->isBoundTo(this)) return;
  std::shared_ptr<IFirstResponderPopupView> popup = helper;
  manager->hideFirstResponderPopup(popup);
}

void UITextField::showSelectionPopup(bool dragging) {
  IUIViewManager* manager = UIViewManager::instance();
  if (!manager) return;
  std::shared_ptr<UITextFieldSelectionHelper> helper = UITextFieldSelectionHelper::instance();
  // shared_from_this needs the field to be held by a shared_ptr already, so this cannot run during
  // construction.
  auto self = std::static_pointer_cast<UITextField>(shared_from_this());
  helper->bind(self);
  // Stays set even when the popup is not shown below, so a later focus goes on to the on-screen
  // keyboard check.
  keyboardOnFocus_ = true;
  if (!helper->update(dragging)) return;
  std::shared_ptr<IFirstResponderPopupView> popup = helper;
  std::shared_ptr<UIView> owner = self;
  manager->showFirstResponderPopup(popup, owner);
}
