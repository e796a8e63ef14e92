/*
 * Keeps a field's text as UTF-16 and its selection as two indexes: an anchor, and a caret that
 * moves alone when a selection is extended. Typing, deleting and inserting end in
 * replaceSelection, which cuts the input to the maximum length and tells the field; setText and
 * setSelection change the state without calling it. Defining TSFTextStorage's create and destroy
 * here makes the field's create call yield this class.
 */
#include "kit/kit_text_storage.h"

#include <algorithm>

#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/text/tsf_text_storage.h"
#include "ui/core/ui_rect.h"
#include "ui/text_field.h"

// The heap is ignored: plain new here pairs with plain delete in destroy.
IUITextFieldStorage* TSFTextStorage::create(utils::IHeap*, UITextField* field) {
  return new uitest::KitTextStorage(field);
}

void TSFTextStorage::destroy(IUITextFieldStorage* storage) { delete storage; }

namespace uitest {

// Anchor 5 and caret 2, a backward selection, still give start 2 and end 5.
uint32_t KitTextStorage::anchorOrCaret(bool first) const {
  return first ? std::min(anchor_, caret_) : std::max(anchor_, caret_);
}

bool KitTextStorage::setText(const char16_t* text, bool resetSelection) {
  std::u16string next(text ? text : u"");
  if (next.size() > maxLength_) next.resize(maxLength_);
  // Compared after the cut, so a text that differs only past the maximum counts as unchanged and
  // leaves the selection alone, even with resetSelection.
  if (next == text_) return false;
  text_ = next;
  const uint32_t n = static_cast<uint32_t>(text_.size());
  if (resetSelection) {
    anchor_ = caret_ = n;
  } else {
    anchor_ = std::min(anchor_, n);
    caret_ = std::min(caret_, n);
  }
  return true;
}

bool KitTextStorage::replaceSelection(const std::u16string& insert) {
  const uint32_t s = getSelectionStart();
  const uint32_t e = getSelectionEnd();
  // Selected characters make room: with maximum 10, length 9 and 2 selected, room is 10 - (9 - 2)
  // = 3. It can't wrap below zero, as setText and setMaxTextLength keep the text within the
  // maximum.
  const size_t room = maxLength_ - (text_.size() - (e - s));
  std::u16string kept = insert.substr(0, std::min(room, insert.size()));
  const bool dropped = kept.size() < insert.size();
  const bool changed = s != e || !kept.empty();
  text_.replace(s, e - s, kept);
  anchor_ = caret_ = s + static_cast<uint32_t>(kept.size());
  // Text and caret are already final here, so a field that reads them back in the callback gets
  // the new state.
  if (changed) field_->onTextChanged(true);
  if (dropped) field_->resetCaretBlink();
  return changed;
}

void KitTextStorage::insertText(const char16_t* text) { replaceSelection(text ? text : u""); }

bool KitTextStorage::handleKey(uint32_t command, uint16_t character, bool extend) {
  const uint32_t n = static_cast<uint32_t>(text_.size());
  auto move = [&](uint32_t to) {
    caret_ = to;
    if (!extend) anchor_ = to;
    return true;
  };
  switch (command) {
    case 3:
      if (!extend && anchor_ != caret_) return move(getSelectionStart());
      return move(caret_ > 0 ? caret_ - 1 : 0);
    case 4:
      if (!extend && anchor_ != caret_) return move(getSelectionEnd());
      return move(std::min(caret_ + 1, n));
    case 5:
      return move(0);
    case 6:
      return move(n);
    case 7:
      // Without a selection, the character before the caret becomes the selection and is then
      // replaced by nothing.
      if (anchor_ == caret_) {
        if (caret_ == 0) return false;
        anchor_ = caret_ - 1;
      }
      return replaceSelection(u"");
    case 8:
      if (anchor_ == caret_) {
        if (caret_ >= n) return false;
        anchor_ = caret_ + 1;
      }
      return replaceSelection(u"");
    default:
      if (character == 10 || character == 13) return false;
      return replaceSelection(std::u16string(1, static_cast<char16_t>(character)));
  }
}

void KitTextStorage::selectFromPoints(float x1, float y1, float x2, float y2) {
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t unused = 0;
  // Both points are resolved before either index is stored, so a miss on one leaves the old
  // selection whole.
  if (!field_->hitTestTextRange({x1, y1, x1, y1}, &a, &unused)) return;
  if (!field_->hitTestTextRange({x2, y2, x2, y2}, &b, &unused)) return;
  anchor_ = a;
  caret_ = b;
}

void KitTextStorage::setSelection(uint32_t start, uint32_t end) {
  const uint32_t n = static_cast<uint32_t>(text_.size());
  anchor_ = std::min(start, n);
  caret_ = std::min(end, n);
}

void KitTextStorage::selectAll() {
  anchor_ = 0;
  caret_ = static_cast<uint32_t>(text_.size());
}

bool KitTextStorage::getSelectedText(char16_t* buffer, uint64_t capacity, uint32_t* length) {
  if (capacity == 0) return false;
  const uint32_t s = getSelectionStart();
  // One place is kept for the terminator: 8 selected characters and capacity 5 copy 4.
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(getSelectionEnd() - s, capacity - 1));
  std::copy(text_.begin() + s, text_.begin() + s + n, buffer);
  buffer[n] = 0;
  *length = n;
  return true;
}

void KitTextStorage::setMaxTextLength(uint64_t length) {
  maxLength_ = length;
  if (text_.size() > length) setText(text_.c_str(), false);
}

bool KitTextStorage::moveCaretToEnd() {
  anchor_ = caret_ = static_cast<uint32_t>(text_.size());
  return true;
}

bool KitTextStorage::moveCaretToStart() {
  anchor_ = caret_ = 0;
  return true;
}

void KitTextStorage::drawText(UIDrawContext* ctx, UITextLayout* layout, const UIPoint& origin, const UIColor&,
                              const UIColor& textColor) {
  ctx->drawTextLayout(layout->getLayout(), origin, textColor);
}

}  // namespace uitest
