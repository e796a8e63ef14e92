/*
 * Drives the popup that accompanies a text field's selection: a bar of select-all, paste, copy and
 * cut buttons or, while that bar is hidden, a loupe showing the text around the caret. An update
 * records the field's selection, picks the buttons that apply and places the popup above the
 * caret; drawing then lays out the loupe from the field's current text. The field is held weakly
 * and may be gone, so it is checked before use. One shared instance is made on demand and lives
 * until it is released.
 */
#include "ui/text_field_selection_helper.h"

#include <algorithm>
#include <string>

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/clipboard/clipboard.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/text/i_ui_text_field_storage.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/text_field.h"

namespace {

constexpr float kButtonHeight = 40.0f;
constexpr float kAnchorGap = 10.0f;
// Text before the caret ends at 70 - 2 = 68 and text after it starts at 70 + 2 = 72. onDraw spells
// out 68 and 72, so they must change together with these constants or the highlight drifts off the
// glyphs.
constexpr float kLoupeCentre = 70.0f;
constexpr float kCaretGap = 2.0f;
constexpr UIColor kLoupeFill{225 / 255.0f, 225 / 255.0f, 226 / 255.0f, 1.0f};
constexpr UIColor kLoupeBlue{162 / 255.0f, 186 / 255.0f, 210 / 255.0f, 1.0f};
constexpr UIColor kBlack{0.0f, 0.0f, 0.0f, 1.0f};

// Constant-initialised, so it outlives every function-local static that may release it at exit.
std::shared_ptr<UITextFieldSelectionHelper> sHelper;  // main thread only

std::shared_ptr<UITextFieldSelectionHelper>& shared() { return sHelper; }

UINativeTextLayout* native(const std::shared_ptr<UITextLayout>& layout) {
  return layout ? layout->getLayout() : nullptr;
}

std::shared_ptr<UITextLayout> layoutText(UITextContext* text, const char16_t* s, uint32_t length) {
  UITextLayoutParams params;
  params.horizontalAlignment = 0;
  params.verticalAlignment = 2;
  params.maxWidth = UITextFieldSelectionHelper::kLoupeBox.width();
  params.maxHeight = UITextFieldSelectionHelper::kLoupeBox.height();
  params.flags = 2;
  return UITextLayout::create(text, text->createTextLayout(s, length, text->getTextFormat(0, 0.0f), &params));
}

}  // namespace

std::shared_ptr<UITextFieldSelectionHelper> UITextFieldSelectionHelper::instance() {
  std::shared_ptr<UITextFieldSelectionHelper>& helper = shared();
  if (!helper) helper = std::make_shared<UITextFieldSelectionHelper>();
  return helper;
}

// Uses shared() rather than instance(), so that releasing does not create a helper.
void UITextFieldSelectionHelper::releaseSharedResources() {
  if (shared()) shared()->releaseCachedResources(true);
}

void UITextFieldSelectionHelper::releaseInstance() {
  if (!shared()) return;
  // Dropped explicitly because another owner of the shared pointer may keep the helper alive after
  // the reset.
  shared()->dropLayouts();
  shared().reset();
}

UITextFieldSelectionHelper::UITextFieldSelectionHelper() : IFirstResponderPopupView({0.0f, 0.0f}, {0.0f, 0.0f}) {
  buttonBar_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{100.0f, 44.0f});
  addSubview(buttonBar_);
  selectAll_ = makeButton(72);
  paste_ = makeButton(67);
  copy_ = makeButton(57);
  cut_ = makeButton(58);
  // The callbacks capture a plain pointer because the helper owns the buttons; a std::shared_ptr
  // here would form a cycle. Select all needs no restored selection, as it sets its own range at
  // once.
  selectAll_->onClick = [this](UIButton*, const UIEvent&) {
    if (auto field = refocus(false)) {
      field->setSelection(0, UINT32_MAX);
      field->showSelectionPopup(false);
    }
  };
  paste_->onClick = [this](UIButton*, const UIEvent&) {
    if (auto field = refocus(true)) field->pasteFromClipboard();
  };
  copy_->onClick = [this](UIButton*, const UIEvent&) {
    if (auto field = refocus(true)) field->copySelectionToClipboard(nullptr, UITextField::kClipboardUnits, false);
  };
  cut_->onClick = [this](UIButton*, const UIEvent&) {
    if (auto field = refocus(true)) field->copySelectionToClipboard(nullptr, UITextField::kClipboardUnits, true);
  };
}

UITextFieldSelectionHelper::~UITextFieldSelectionHelper() = default;

std::shared_ptr<UIButton> UITextFieldSelectionHelper::makeButton(uint32_t textId) {
  auto button = std::make_shared<UIButton>(sys::localizedText(sys::currentLanguage(), textId), UIPoint{0.0f, 0.0f},
                                           UISize{100.0f, kButtonHeight}, 0);
  UIStyle::styleButton(button.get(), 6, 1);
  button->setTitleFont(2, 0.0f, UBS_All);
  UIRect content;
  button->getContentBounds(&content);
  // Measured after the font is set, since the font decides the width. Bounds 52 wide give 62;
  // bounds 20 wide, or empty ones, give the minimum of 40.
  const float width = content.isEmpty() ? 40.0f : std::max(40.0f, content.width() + 10.0f);
  button->setSize({width, kButtonHeight});
  // Pressing turns keyboard-on-focus off, and refocus turns it back on only after the field has
  // become first responder, so focus returns while the setting is still off.
  button->onPress = [this](UIButton*, const UIEvent&) {
    if (auto field = field_.lock()) field->setKeyboardOnFocus(false);
  };
  buttonBar_->addSubview(button);
  return button;
}

// Gives null when the field is gone. Restoring puts back the range saved by the last update, so
// paste, copy and cut act on that range even if the focus change altered the selection.
std::shared_ptr<UITextField> UITextFieldSelectionHelper::refocus(bool restoreSelection) {
  std::shared_ptr<UITextField> field = field_.lock();
  if (!field) return nullptr;
  field->becomeFirstResponder();
  field->setKeyboardOnFocus(true);
  if (restoreSelection) field->setSelection(snapshotStart_, snapshotEnd_);
  return field;
}

// The result tells whether the field holds text, not whether a button shows: an empty field can
// offer paste and still return false.
bool UITextFieldSelectionHelper::update(bool dragging) {
  std::shared_ptr<UITextField> field = field_.lock();
  if (!field) return false;
  IUITextFieldStorage* storage = field->getStorage();
  const uint32_t length = field->getTextLength();
  snapshotStart_ = storage->getSelectionStart();
  snapshotEnd_ = storage->getSelectionEnd();
  if (dragging) {
    buttonBar_->setHidden(true);
  } else {
    const bool empty = snapshotStart_ == snapshotEnd_;
    // Entries match the button order below. With 5 characters, selection 0 to 5 hides select all,
    // while 2 to 2 hides copy and cut.
    const bool visible[4] = {
        length != 0 && !(snapshotStart_ == 0 && snapshotEnd_ == length),
        Clipboard::hasText(Clipboard::CF_UnicodeText),
        length != 0 && !field->isPasswordField() && !empty,
        length != 0 && !field->isPasswordField() && !empty,
    };
    UIButton* order[4] = {selectAll_.get(), paste_.get(), copy_.get(), cut_.get()};
    // Visible buttons are packed from the left: widths 60 and 40 land at 0 and 60 and make the bar
    // 100 wide.
    float x = 0.0f;
    for (int i = 0; i < 4; ++i) {
      order[i]->setHidden(!visible[i]);
      if (!visible[i]) continue;
      order[i]->setPosition({x, 0.0f});
      x += order[i]->getSize()->width;
    }
    if (x > 0.0f) {
      buttonBar_->setHidden(false);
      buttonBar_->setSize({x, kButtonHeight});
    } else {
      buttonBar_->setHidden(true);
    }
  }
  // Has to follow the bar's changes, because the popup takes its size from the bar or, if that is
  // hidden, from the loupe.
  updatePlacement();
  return length != 0;
}

void UITextFieldSelectionHelper::updatePlacement() {
  std::shared_ptr<UITextField> field = field_.lock();
  if (!field) return;
  const UISize size = buttonBar_->isHidden() ? loupeBox_.size() : *buttonBar_->getSize();
  float caretX = 0.0f;
  float caretY = 0.0f;
  float caretHeight = 0.0f;
  field->getCaretCache(&caretX, &caretY, &caretHeight);
  const UIRect& in = field->getInsets();
  const float right = field->getSize()->width - in.right;
  // Centres the popup on the caret, which is first held within the insets. The inner max keeps the
  // upper bound from falling below the lower one, as std::clamp requires. In a wide field, caretX
  // 30, left inset 5 and popup width 100 give 35 - 50 = -15.
  const float x = std::clamp(caretX + in.left, in.left, std::max(in.left, right)) - size.width / 2.0f;
  const float y = caretY + in.top - (size.height + kAnchorGap);
  setSize(size);
  anchor_ = {x, y};
  setNeedsDisplay(false);
  setNeedsLayout(false);
  loupeDirty_ = true;
}

void UITextFieldSelectionHelper::dropLayouts() {
  beforeLayout_.reset();
  afterLayout_.reset();
}

void UITextFieldSelectionHelper::buildLoupe(UIDrawContext* ctx) {
  std::shared_ptr<UITextField> field = field_.lock();
  UITextContext* text = ctx->getTextContext();
  if (!loupeDirty_ || !field || !text) return;
  highlight_ = UIRect::none();
  const uint32_t length = field->getTextLength();
  if (length == 0) {
    dropLayouts();
    return;
  }
  IUITextFieldStorage* storage = field->getStorage();
  const uint32_t start = storage->getSelectionStart();
  const uint32_t end = storage->getSelectionEnd();
  const uint32_t c = storage->getCaretPosition();
  // The selection's other end: for 3 to 8 it is 3 when the caret is at 8, and 8 when the caret is
  // at 3. If it equals the caret, neither highlight branch below runs.
  const uint32_t o = start != c ? start : end;
  // Keeps length - c below from wrapping around.
  if (c > length) return;
  // A password field's loupe shows mask glyphs, never the characters.
  std::u16string shown;
  if (field->isPasswordField()) {
    // One mask glyph per text unit keeps caret and selection offsets valid in the shown string.
    shown.assign(length, iconGlyph(static_cast<EIcon>(76))[0]);
  } else {
    shown.assign(field->getText(), length);
  }
  beforeLayout_ = layoutText(text, shown.c_str(), c);
  // The negative width makes the text end at the caret: 50 wide gives -50, so it is drawn from 18
  // to 68.
  beforeOffset_ = native(beforeLayout_) ? -text->getTextMetrics(native(beforeLayout_)).width : 0.0f;
  UIRect r{};
  if (o < c && native(beforeLayout_) && text->getTextRangeRects(native(beforeLayout_), o, c - o, &r, 1) == 1) {
    const float dx = kLoupeCentre - kCaretGap + beforeOffset_;
    highlight_ = {r.left + dx, r.top, r.right + dx, r.bottom};
  }
  afterLayout_ = layoutText(text, shown.c_str() + c, length - c);
  // This layout begins at the caret, so its offsets are relative to c: caret 3 and other end 8
  // cover 0 to 5.
  if (c < o && native(afterLayout_) && text->getTextRangeRects(native(afterLayout_), 0, o - c, &r, 1) == 1) {
    const float dx = kLoupeCentre + kCaretGap;
    highlight_ = {r.left + dx, r.top, r.right + dx, r.bottom};
  }
}

void UITextFieldSelectionHelper::onDraw(UIDrawContext* ctx) {
  if (!buttonBar_->isHidden()) return;
  buildLoupe(ctx);
  if (!native(beforeLayout_)) return;
  ctx->drawRect(loupeBox_, UIStyle::WHITE, kLoupeFill, 1.0f);
  // The clip leaves out a one-unit rim so that long text cannot paint over the frame.
  ctx->pushClipRect({loupeBox_.left + 1.0f, loupeBox_.top + 1.0f, loupeBox_.right - 1.0f, loupeBox_.bottom - 1.0f});
  if (!highlight_.isEmpty() && highlight_.width() > 0.0f) ctx->fillRect(highlight_, kLoupeBlue, 0.0f);
  ctx->fillRect(kCaretBar, kLoupeBlue, 0.0f);
  ctx->drawTextLayout(native(beforeLayout_), {68.0f + beforeOffset_, 0.0f}, kBlack);
  if (!field_.expired() && native(afterLayout_)) ctx->drawTextLayout(native(afterLayout_), {72.0f, 0.0f}, kBlack);
  ctx->popClipRect();
}

bool UITextFieldSelectionHelper::onEvent(const UIInputEvent* form) {
  if (form->type == UET_WindowGoingAway) {
    dropLayouts();
    buttonBar_->releaseCachedResources(true);
  }
  return UIView::onEvent(form);
}

void UITextFieldSelectionHelper::releaseResources() {
  dropLayouts();
  buttonBar_->releaseCachedResources(true);
}
