/*
 * Puts a text field beside an icon and reports what is typed to a delegate. The field's change
 * handler keeps the last reported text in lastText_ and does not repeat it, while the return
 * handler sends it again with true as the second argument. Key events marked as unhandled reach
 * onEvent, which focuses the field and passes the key on to it.
 */
#include "ui/search_bar.h"

#include "foundation/platform/counter.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/text_field.h"

UISearchBar::UISearchBar(UIPoint origin, UISize size) : UIView(origin, size) {
  const float h = size.height;
  // The icon takes a square as wide as the bar is high, the field the rest: a bar of 200 by 30
  // gives a field at x 30, 170 wide.
  textField_ = std::make_shared<UITextField>(UIPoint{h, 0.0f}, UISize{size.width - h, h}, UITextField::M_Plain,
                                             UITextField::B_Clear, UIRect{});
  UIStyle::styleTextField(textField_.get(), 1);
  textField_->setPlaceholder(sys::localizedText(sys::currentLanguage(), 71));
  textField_->setAutoresizingMask(15);
  textField_->setTrimOnEndEditing(false);
  addSubview(textField_);
  textField_->onChange = [this](UITextField* field) {
    const std::u16string text = field->getText();
    if (text == lastText_ || !delegate_) return;
    lastText_ = text;
    delegate_->textChanged(lastText_, false);
  };
  textField_->onReturn = [this](UITextField* field, const UIEvent& e) {
    const UIInputEvent* raw = e.rawEvent;
    // Escape empties both the field and lastText_, so the report below carries an empty text.
    if (raw && raw->type == UET_KeyDown && raw->key.keyCode == UIK_Escape) {
      field->setText(u"", true);
      lastText_.clear();
    }
    if (delegate_) delegate_->textChanged(lastText_, true);
    return true;
  };
  glyph_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{h, h}, iconGlyph(static_cast<EIcon>(12)));
  glyph_->setFont(8, 0.0f);
  UIColor colour;
  UIStyle::color(&colour, 19);
  glyph_->setTextColor(colour);
  glyph_->setAutoresizingMask(13);
  glyph_->setVerticalAlignment(2);
  addSubview(glyph_);
}

UISearchBar::~UISearchBar() = default;

void UISearchBar::clear() { textField_->setText(u"", true); }

void UISearchBar::notifyDelegate() {
  if (delegate_) delegate_->textChanged(lastText_, false);
}

bool UISearchBar::takesStrayKeys() const {
  // Keys still arriving just after a password field lost the focus are the rest of a password.
  const uint64_t lost = UITextField::lastPasswordFocusLoss();
  // Zero stands for no recorded loss, so keys are taken at once.
  return lost == 0 || sys::performanceCounter() - lost >= sys::msToCounter(kPasswordQuietMs);
}

bool UISearchBar::onKeyDown(const UIInputEvent* form) {
  if (form->key.keyCode != UIK_Escape) return false;
  textField_->setText(u"", true);
  textField_->resignFirstResponder();
  return true;
}

bool UISearchBar::onEvent(const UIInputEvent* form) {
  const bool character = form->type == UET_UnhandledCharacter;
  const bool backspace = form->type == UET_UnhandledKeyDown && form->key.keyCode == UIK_Backspace;
  if (!character && !backspace) return false;
  if (!takesStrayKeys()) return false;
  // Focus and caret come first, so the key that woke the field lands after the text already there
  // instead of being lost.
  textField_->becomeFirstResponder();
  textField_->moveCaretToEnd();
  return character ? textField_->onCharacter(form) : textField_->onKeyDown(form);
}
