/*
 * Implements a two-state button that draws either a title or one of two glyphs, and can act as a
 * radio button that the user cannot switch off. Pointer, key and label input flip the checked
 * flag, request a redraw and call onChange. Colours and borders are stored per visual state, and
 * painting looks them up through a state worked out from the checked, hover and focus flags. A
 * change made from code can stay silent.
 */
#include "ui/toggle_button.h"

#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"

namespace {

// A state at or above TS_All fills all three slots; a lower one writes just the slot with that
// index.
template <typename T>
void assign(T* values, uint32_t state, const T& value) {
  for (uint32_t s = 0; s < 3; ++s) {
    if (state >= UIToggleButton::TS_All || s == state) values[s] = value;
  }
}

bool firstTouchInside(const UIView& view, const UIInputEvent* form) {
  if (form->pointer.touchCount < 1) return false;
  const UITouchPoint& t = form->pointer.touches[0];
  return view.containsWindowPoint({static_cast<float>(t.x), static_cast<float>(t.y)});
}

}  // namespace

UIToggleButton::UIToggleButton(const UIPoint& origin, const UISize& size, const std::u16string& title)
    : UIView(origin, size), title_(title) {
  applyDefaults();
}

UIToggleButton::UIToggleButton(const UIPoint& origin, const UISize& size, uint32_t kind) : UIView(origin, size) {
  // Slot 0 is the unchecked glyph and slot 1 the checked one. Kind 1 takes icons 2 and 3; a kind
  // above 2 assigns no glyphs here.
  if (kind == 0 || kind == 1) {
    glyphs_[0] = iconGlyph(static_cast<EIcon>(kind * 2))[0];
    glyphs_[1] = iconGlyph(static_cast<EIcon>(kind * 2 + 1))[0];
  } else if (kind == 2) {
    glyphs_[0] = 0xE070;
    glyphs_[1] = 0xE0A3;
  }
  applyDefaults();
}

UIToggleButton::~UIToggleButton() = default;

void UIToggleButton::applyDefaults() {
  UIStyle::color(&titleColors_[0], 0);
  UIStyle::color(&titleColors_[1], 0);
  UIStyle::color(&titleColors_[2], 1);
  setCacheMode(CRM_ResizeKind);
  setDrawFlags(DRF_Opaque, true, DFM_Self);
}

// Setting the current value again neither redraws nor notifies. The radio rule is not applied
// here, which lets a group uncheck its other buttons. The callback receives a null event.
void UIToggleButton::setChecked(bool checked, bool notify) {
  if (checked == checked_) return;
  checked_ = checked;
  setNeedsDisplay(false);
  if (notify && onChange) onChange(this, nullptr);
}

void UIToggleButton::toggle(const UIInputEvent* event) {
  // A checked radio button stays checked, and onChange is not called.
  if (radio_ && checked_) return;
  checked_ = !checked_;
  setNeedsDisplay(false);
  if (onChange) onChange(this, event);
}

void UIToggleButton::setTitle(const std::u16string& title) {
  title_ = title;
  setNeedsDisplay(true);
}

void UIToggleButton::setFontClass(uint32_t fontClass) {
  fontClass_ = fontClass;
  setNeedsDisplay(false);
}

void UIToggleButton::setTitleAlignment(uint32_t alignment) {
  titleAlignment_ = alignment;
  setNeedsDisplay(false);
}

void UIToggleButton::setTitleVerticalAlignment(uint32_t alignment) {
  titleVerticalAlignment_ = alignment;
  setNeedsDisplay(false);
}

void UIToggleButton::setTitleInsets(const UIRect& insets) {
  titleInsets_ = insets;
  setNeedsDisplay(false);
}

void UIToggleButton::setTitleColor(const UIColor& color, uint32_t state) {
  assign(titleColors_, state, color);
  setNeedsDisplay(false);
}

void UIToggleButton::setBackgroundColor(const UIColor& color, uint32_t state) {
  assign(backgroundColors_, state, color);
  setNeedsDisplay(false);
}

void UIToggleButton::setBorder(uint32_t edges, const UIColor& color, float width, uint32_t state, bool devicePixels) {
  assign(borders_, state, Border{edges, color, width, devicePixels});
  setNeedsDisplay(false);
}

// Makes taps on a separate label toggle this button; passing null just detaches the old one.
// Detaching removes every gesture recognizer from the old label, including those added elsewhere.
void UIToggleButton::attachLabel(const std::shared_ptr<UIView>& label) {
  if (std::shared_ptr<UIView> old = label_.lock()) old->removeAllGestureRecognizers();
  if (label) {
    // An owning std::shared_ptr must already exist, so this cannot be called from a constructor.
    // The tap handler keeps only a weak pointer, because the label may outlive the button.
    std::shared_ptr<UIView> self = weak_from_this().lock();
    FATAL_ASSERT_MSG(self, "attachLabel needs a toggle button owned by a std::shared_ptr");
    std::weak_ptr<UIToggleButton> button = std::static_pointer_cast<UIToggleButton>(self);
    auto tap = std::make_shared<UITapGestureRecognizer>(
        [button](UIEventRecognizer*, const UIInputEvent*) {
          if (auto b = button.lock(); b && b->isEnabled()) b->toggle(nullptr);
        },
        1);
    label->addGestureRecognizer(tap);
    label->setUserInteraction(1);
  }
  label_ = label;
}

// Checked wins over hover and focus, so a checked button looks the same with or without them.
uint32_t UIToggleButton::visualState() {
  if (checked_) return TS_Checked;
  if (highlighted_ || isFirstResponder()) return TS_Highlighted;
  return TS_Normal;
}

void UIToggleButton::drawBackground(float insets[4], UIDrawContext* ctx, const UIColor[2], const float[4]) {
  const uint32_t state = visualState();
  const UISize& size = *ctx->getSize();
  if (backgroundColors_[state].a > 0.0f) ctx->fillRect({0.0f, 0.0f, size.width, size.height}, backgroundColors_[state], 0.0f);
  const Border& b = borders_[state];
  // Zeroed before the early return so that the caller gets valid insets even without a border.
  insets[0] = insets[1] = insets[2] = insets[3] = 0.0f;
  if (b.edges == 0) return;
  // With devicePixels, the width is scaled by the pixel size: width 2 at pixel size 0.5 gives 1.
  // Edge bits are not in inset order, so edges 5 sets left and top.
  const float w = b.devicePixels ? b.width * ctx->getPixelSize() : b.width;
  // Left, top, right, bottom.
  insets[0] = (b.edges & 1) ? w : 0.0f;
  insets[1] = (b.edges & 4) ? w : 0.0f;
  insets[2] = (b.edges & 2) ? w : 0.0f;
  insets[3] = (b.edges & 8) ? w : 0.0f;
  // A border colour with zero alpha means that the title colour of the same state is used.
  const UIColor& colour = b.color.a > 0.0f ? b.color : titleColors_[state];
  ctx->drawFrame({0.0f, 0.0f, size.width, size.height}, colour, insets, 1.0f);
}

void UIToggleButton::onDraw(UIDrawContext* ctx) {
  const uint32_t state = visualState();
  const UISize& size = *ctx->getSize();
  const UIRect r{titleInsets_.left, titleInsets_.top, size.width - titleInsets_.right,
                 size.height - titleInsets_.bottom};
  if (!title_.empty()) {
    ctx->drawText(title_.c_str(), static_cast<uint32_t>(title_.size()), r, fontClass_, titleColors_[state],
                  titleAlignment_, titleVerticalAlignment_);
  } else {
    const char16_t glyph = glyphs_[checked_ ? 1 : 0];
    ctx->drawText(&glyph, 1, r, fontClass_, titleColors_[state], titleAlignment_, titleVerticalAlignment_);
  }
}

bool UIToggleButton::onPointerDown(const UIInputEvent* form) {
  if (!firstTouchInside(*this, form)) return false;
  pressed_ = true;
  setNeedsDisplay(false);
  return true;
}

void UIToggleButton::onPointerUp(const UIInputEvent* form) {
  const bool wasPressed = pressed_;
  // Toggles only if the press began inside and is released inside; a release elsewhere just ends
  // the press.
  if (pressed_ && firstTouchInside(*this, form)) toggle(form);
  if (wasPressed) setNeedsDisplay(false);
  pressed_ = false;
}

bool UIToggleButton::onPointerHover(const UIInputEvent* form) {
  const bool inside = form->pointer.touchCount >= 1 && isTouchInside(*form, nullptr, 0);
  // Redraws only when the pointer enters or leaves, not on each move within the button.
  if (inside != highlighted_) {
    highlighted_ = inside;
    setNeedsDisplay(false);
  }
  return inside;
}

void UIToggleButton::onPointerCancel(const UIInputEvent*, uint32_t) {
  pressed_ = false;
  highlighted_ = false;
  setNeedsDisplay(false);
}

bool UIToggleButton::onCharacter(const UIInputEvent* form) {
  // Return is left to the default button of the dialog around the box.
  if (form->type != UET_Character && form->key.keyCode == UIK_Space) {
    if (!radio_) {
      checked_ = !checked_;
    } else if (checked_) {
      return true;
    } else {
      checked_ = true;
    }
    setNeedsDisplay(false);
    if (onChange) onChange(this, nullptr);
    return true;
  }
  return form->type == UET_Character && form->character.unit == 32;
}

bool UIToggleButton::didBecomeFirstResponder(std::shared_ptr<UIView>& previous) {
  const bool result = UIView::didBecomeFirstResponder(previous);
  // Focus feeds into visualState, so gaining or losing it needs a redraw.
  setNeedsDisplay(true);
  return result;
}

void UIToggleButton::didResignFirstResponder(std::shared_ptr<UIView>&) { setNeedsDisplay(true); }
