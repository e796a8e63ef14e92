/*
 * Draws a button whose look follows one state value, and turns pointer and key input into press,
 * click and release callbacks. The input handlers go through setState, which picks the state that
 * enabling and focus permit and brings border, shadow and redraw in line. Setters that change the
 * shape of the text only mark the layout dirty; the next draw or measurement rebuilds it, so
 * several changes cost one build. tracking_ ties a release to a press that began inside, while
 * toggled_ keeps the toggle value apart from the state shown.
 */
#include "ui/button.h"

#include <cmath>

#include "core/profile_zone.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

constexpr UIColor rgb(uint32_t v) {
  return {((v >> 16) & 0xff) / 255.0f, ((v >> 8) & 0xff) / 255.0f, (v & 0xff) / 255.0f, 1.0f};
}

bool sameStyle(const UIButton::TitleStyle& a, const UIButton::TitleStyle& b) {
  return a.color == b.color && a.fontClass == b.fontClass && a.fontSize == b.fontSize;
}

}  // namespace

UIButton::UIButton(const char16_t* title, const UIPoint& origin, const UISize& size, uint32_t elliptic)
    : UIView(origin, size), title_(title ? title : u""), elliptic_(elliptic) {
  // The UBS_All calls have to come first, because they overwrite the entries of all states, the
  // pressed and highlighted ones included.
  setBackgroundColor(rgb(0x5F9EA0), UBS_All);
  setBackgroundColor(rgb(0x8A2BE2), UBS_Pressed);
  setBackgroundColor(rgb(0x9ACD32), UBS_Highlighted);
  setTitleStyle(rgb(0xFFE4C4), 1, 0.0f, UBS_All);
  setTitleStyle(rgb(0x5F9EA0), 1, 0.0f, UBS_Pressed);
  setCacheMode(CRM_ResizeKind);
  UIView::setBorderColor(borderColors_[state_]);
  // Only the rectangular shape is declared opaque; an ellipse leaves the corners of its box
  // uncovered.
  if (elliptic_ == 0) setDrawFlags(DRF_Opaque, true, DFM_Self);
}

UIButton::~UIButton() = default;

void UIButton::setTitle(const char16_t* title) {
  title_ = title ? title : u"";
  layoutDirty_ = true;
  setNeedsDisplay(false);
  onStateChanged(state_);
}

void UIButton::setBackgroundColor(const UIColor& color, uint32_t state) {
  if (state >= UBS_All) {
    for (auto& c : backgroundColors_) c = color;
  } else {
    backgroundColors_[state] = color;
  }
  setNeedsDisplay(false);
}

void UIButton::setTitleStyle(const UIColor& color, uint32_t fontClass, float size, uint32_t state) {
  for (uint32_t s = 0; s < 4; ++s) {
    // A state below UBS_All limits the change to that one entry; UBS_All and above let the loop
    // write all four.
    if (state < UBS_All && s != state) continue;
    titleStyles_[s] = {color, fontClass, size};
  }
  layoutDirty_ = true;
  setNeedsDisplay(false);
  onStateChanged(state);
}

void UIButton::setTitleFont(uint32_t fontClass, float size, uint32_t state) {
  for (uint32_t s = 0; s < 4; ++s) {
    if (state < UBS_All && s != state) continue;
    titleStyles_[s].fontClass = fontClass;
    titleStyles_[s].fontSize = size;
  }
  layoutDirty_ = true;
  setNeedsDisplay(false);
  onStateChanged(state);
}

void UIButton::setTitleColor(const UIColor& color, uint32_t state) {
  for (uint32_t s = 0; s < 4; ++s) {
    if (state < UBS_All && s != state) continue;
    titleStyles_[s].color = color;
  }
  // The colour is handed over at draw time, so unlike a font change this needs no new layout.
  setNeedsDisplay(false);
  onStateChanged(state);
}

void UIButton::setBorderColor(const UIColor& color, uint32_t state) {
  for (uint32_t s = 0; s < 4; ++s) {
    if (state < UBS_All && s != state) continue;
    borderColors_[s] = color;
  }
  // The base view holds the border colour in use, so the current state's entry is passed on at
  // once even when another state was edited.
  UIView::setBorderColor(borderColors_[state_]);
}

void UIButton::setTitleAlignment(uint32_t alignment) {
  if (alignment == titleAlignment_) return;
  titleAlignment_ = alignment;
  layoutDirty_ = true;
  setNeedsDisplay(false);
}

void UIButton::setTitleVerticalAlignment(uint32_t alignment) {
  if (alignment == titleVerticalAlignment_) return;
  titleVerticalAlignment_ = alignment;
  layoutDirty_ = true;
  setNeedsDisplay(false);
}

void UIButton::setTitleWordWrap(bool wrap) {
  if (wrap == wordWrap_) return;
  wordWrap_ = wrap;
  layoutDirty_ = true;
  setNeedsDisplay(false);
}

void UIButton::setTitleTruncation(bool truncate) {
  if (truncate == truncation_) return;
  truncation_ = truncate;
  layoutDirty_ = true;
  setNeedsDisplay(false);
}

void UIButton::setTitleOffset(const UIPoint& offset) {
  // Added to the origin in onDraw, so the layout stays valid.
  titleOffset_ = offset;
  setNeedsDisplay(false);
}

void UIButton::setToggled(bool toggled) {
  FATAL_ASSERT_MSG(behavior_ == UBB_Toggle, "Only valid for buttons with toggle behavior");
  toggled_ = toggled;
  setState(toggled ? UBS_Pressed : UBS_Normal);
}

// Picks the state by the first rule that fits: a disabled view is Disabled, an enabled one asked
// for Disabled becomes Normal, and hovering does not undo a press. With focus, a button that is
// not pressed shows Highlighted whatever was requested, while a pressed one takes the request; so
// a focused button released to Normal goes to Normal first and to Highlighted on the next request.
// Answers whether title style or background differ, not whether the state changed.
bool UIButton::setState(uint32_t requested) {
  uint32_t next;
  if (!isEnabled()) {
    next = UBS_Disabled;
  } else if (requested == UBS_Disabled) {
    next = UBS_Normal;
  } else if (state_ == UBS_Pressed && requested == UBS_Highlighted) {
    next = UBS_Pressed;
  } else if (isFirstResponder()) {
    next = state_ == UBS_Pressed ? requested : UBS_Highlighted;
  } else {
    next = requested;
  }
  // The state indexes the per-state arrays below, so UBS_All and larger values must not get
  // through.
  if (next >= UBS_All) next = UBS_Normal;
  if (next == state_) return false;
  const TitleStyle& a = titleStyles_[state_];
  const TitleStyle& b = titleStyles_[next];
  const bool look = !sameStyle(a, b) || !(backgroundColors_[state_].current() == backgroundColors_[next].current());
  // Only a different font changes the measurements of the text; a new colour alone keeps the
  // layout.
  if (a.fontClass != b.fontClass || a.fontSize != b.fontSize) layoutDirty_ = true;
  state_ = next;
  UIView::setBorderColor(borderColors_[next]);
  const Shadow& s = shadows_[next];
  setShadow(s.offset, s.radius, s.spread, s.color);
  if (look) {
    setNeedsDisplay(false);
    onStateChanged(state_);
  }
  return look;
}

void UIButton::dropLayout(UITextContext*) {
  // The layout gives itself back to its text context when the last reference goes.
  textLayout_.reset();
  layoutDirty_ = true;
  setNeedsDisplay(false);
}

// Builds the layout with the current state's font, and does nothing while the layout is clean, so
// a new box counts only after something has set layoutDirty_. Needs a graphics context with a text
// context; a failed build is fatal.
void UIButton::updateTextLayout(UIGraphicsContext* graphics, const UISize& box, bool redraw) {
  if (!layoutDirty_) return;
  ProfileZone zone("UIButton::updateTextLayout");
  FATAL_ASSERT(graphics);
  UITextContext* text = graphics->getTextContext();
  FATAL_ASSERT(text);
  const TitleStyle& style = titleStyles_[state_];
  UITextFormat* format = text->getTextFormat(style.fontClass, style.fontSize);
  UITextLayoutParams params;
  params.horizontalAlignment = titleAlignment_;
  params.verticalAlignment = titleVerticalAlignment_;
  params.maxWidth = box.width;
  params.maxHeight = box.height;
  params.flags = wordWrap_ ? 0 : 2;
  textLayout_.reset();
  titleCorrectionY_ = 0.0f;
  if (!truncation_) {
    ProfileZone inner("CreateTextLayout (nontrunc)");
    textLayout_ = UITextLayout::create(
        text, text->createTextLayout(title_.c_str(), static_cast<uint32_t>(title_.size()), format, &params));
  } else {
    params.flags |= 1;
    textLayout_ = UITextLayout::create(
        text, text->createTextLayout(title_.c_str(), static_cast<uint32_t>(title_.size()), format, &params));
    if (textLayout_ && textLayout_->getLayout()) {
      const UITextMetrics m = text->getTextMetrics(textLayout_->getLayout());
      // Shifts a truncated title down by hand: in a box 40 high with text 16 high, alignment 1
      // gives 24 and alignment 2 gives 12. onDraw adds this to the origin.
      if (titleVerticalAlignment_ == 1) titleCorrectionY_ = box.height - m.height;
      if (titleVerticalAlignment_ == 2) titleCorrectionY_ = (box.height - m.height) * 0.5f;
    }
  }
  FATAL_ASSERT_MSG(textLayout_ && textLayout_->getLayout(), "textLayout_");
  // Cleared before layoutIcon, so a titleBounds call made from there measures the new layout and
  // does not start another build.
  layoutDirty_ = false;
  layoutIcon(redraw);
}

void UIButton::onDraw(UIDrawContext* ctx) {
  ProfileZone zone("UIButton::onDraw");
  if (layoutDirty_) {
    IUIViewManager* manager = UIViewManager::instance();
    if (manager) updateTextLayout(manager->getGraphicsContext(), *ctx->getSize(), false);
  }
  if (textLayout_ && textLayout_->getLayout() && ctx->getTextContext()) {
    const UITextMetrics m = ctx->getTextContext()->getTextMetrics(textLayout_->getLayout());
    UIPoint origin{titleOffset_.x, titleOffset_.y + titleCorrectionY_};
    const float w = ctx->getSize()->width;
    // Aligns by the measured width: with w = 100, a text width of 40 and left = 0, alignment 1
    // starts at 60 and alignment 2 at 30. Subtracting m.left cancels the offset the layout already
    // has.
    if (titleAlignment_ == 1) origin.x += w - m.width - m.left;
    if (titleAlignment_ == 2) origin.x += (w - m.width) * 0.5f - m.left;
    ctx->drawTextLayout(textLayout_->getLayout(), origin, titleStyles_[state_].color);
  }
  // In this cache mode each draw asks for the next one while the background colour is animating,
  // and the requests stop when the animation ends.
  if ((getCacheMode() & CRM_ModeMask) == 0x10000 && backgroundColors_[state_].isAnimating()) setNeedsDisplay(false);
}

void UIButton::drawBackground(float insets[4], UIDrawContext* ctx, const UIColor colors[2],
                              const float borderWidths[4]) {
  const UIColor fill = backgroundColors_[state_].current();
  UIColor border = colors[1];
  // A fully transparent border colour means none was chosen, so the title colour stands in for it.
  // The check below therefore skips drawing only when the fill and that replacement are both
  // transparent.
  if (border.a == 0.0f) border = titleStyles_[state_].color;
  if (!(fill.a > 0.0f) && !(border.a > 0.0f)) {
    insets[0] = insets[1] = insets[2] = insets[3] = 0.0f;
    return;
  }
  if (elliptic_ == 0) {
    const UIColor both[2] = {fill, border};
    UIView::drawBackground(insets, ctx, both, borderWidths);
    return;
  }
  const UIRect r = UIRect::fromSize(*ctx->getSize());
  if (getDecorationFlags() & DF_PixelBorder) {
    ctx->drawEllipse(r, border, fill, 1.0f);
  } else {
    ctx->fillEllipse(r, fill, 0.0f);
  }
  insets[0] = insets[1] = insets[2] = insets[3] = 0.0f;
}

// Measures the title, building a dirty layout first although the method is const. Answers
// UIRect::none() when there is no text context or layout.
UIRect UIButton::titleBounds() const {
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  UITextContext* text = graphics ? graphics->getTextContext() : nullptr;
  if (layoutDirty_ && graphics) const_cast<UIButton*>(this)->updateTextLayout(graphics, *getSize(), true);
  if (!text || !textLayout_ || !textLayout_->getLayout()) return UIRect::none();
  const UITextMetrics m = text->getTextMetrics(textLayout_->getLayout());
  const auto snap = [](float v) { return static_cast<float>(static_cast<int16_t>(v)); };
  // The cast cuts off fractions, so left and top lose theirs, while the added 0.5 rounds positive
  // right and bottom edges to the nearest unit: 40.6 becomes 41 and 40.3 becomes 40.
  return {snap(m.left), snap(m.top), snap(m.left + m.width + 0.5f), snap(m.top + m.height + 0.5f)};
}

void UIButton::getContentBounds(UIRect* out) const { *out = titleBounds(); }

void UIButton::layoutSubviews(const UILayoutChange& change) {
  // Alignments other than 0 place the text relative to the box, so a new size makes the old layout
  // stale.
  if ((change.flags & UILayoutChange::LC_Size) && (titleAlignment_ != 0 || titleVerticalAlignment_ != 0)) {
    layoutDirty_ = true;
    setNeedsDisplay(false);
  }
  UIView::layoutSubviews(change);
}

bool UIButton::onEvent(const UIInputEvent* form) {
  // The layout belongs to a text context that goes away with the window; it is dropped here and
  // rebuilt by a later draw.
  if (form->type == UET_WindowGoingAway) dropLayout(form->windowGoingAway.textContext);
  return false;
}

void UIButton::releaseResources() { dropLayout(nullptr); }

bool UIButton::firstTouchInside(const UIInputEvent* form) const {
  const UITouchPoint& t = form->pointer.touches[0];
  return containsWindowPoint({static_cast<float>(t.x), static_cast<float>(t.y)});
}

bool UIButton::onPointerDown(const UIInputEvent* form) {
  if (form->pointer.touchCount < 1) return tracking_;
  // UI_WhileDisabled lets a disabled button still report presses and clicks, though setState keeps
  // it looking disabled.
  if (state_ == UBS_Disabled && !(getUserInteraction() & UI_WhileDisabled)) return false;
  if (firstTouchInside(form)) {
    setState(UBS_Pressed);
    if (onPress) onPress(this, UIEvent(*form));
    tracking_ = true;
  }
  return tracking_;
}

// Shared by hover and drag. Leaving the button during a press shows the rest state but keeps
// tracking_, so coming back inside presses it again; without a press, being inside only
// highlights.
bool UIButton::trackPointer(const UIInputEvent* form) {
  if (state_ == UBS_Disabled) return false;
  if (form->pointer.touchCount < 1) return false;
  if (firstTouchInside(form)) {
    setState(tracking_ ? UBS_Pressed : UBS_Highlighted);
    return true;
  }
  setState(restState());
  return false;
}

bool UIButton::onPointerHover(const UIInputEvent* form) {
  UIView::onPointerHover(form);
  return trackPointer(form);
}

void UIButton::onPointerDrag(const UIInputEvent* form) { trackPointer(form); }

void UIButton::onPointerUp(const UIInputEvent* form) {
  const bool disabled = state_ == UBS_Disabled && !(getUserInteraction() & UI_WhileDisabled);
  // A click needs both the press and the release inside. Other endings go to onRelease, such as
  // letting go outside or on a disabled button.
  if (!disabled && form->pointer.touchCount >= 1 && tracking_ && firstTouchInside(form)) {
    // Toggled before onClick, so the handler already sees the new value.
    if (behavior_ == UBB_Toggle) setToggled(!toggled_);
    if (onClick) onClick(this, UIEvent(*form));
  } else if (onRelease) {
    onRelease(this, UIEvent(*form));
  }
  setState(restState());
  tracking_ = false;
}

// A cancelled press calls neither onClick nor onRelease and leaves the toggle value alone.
void UIButton::onPointerCancel(const UIInputEvent*, uint32_t) {
  tracking_ = false;
  setState(restState());
}

bool UIButton::onKeyDown(const UIInputEvent* form) { return onCharacter(form); }

// Takes key presses as well as characters, told apart by the event type. Space and Enter click on
// the key press; the space character that may follow is only consumed, so one keystroke does not
// click twice.
bool UIButton::onCharacter(const UIInputEvent* form) {
  const uint32_t code = form->key.keyCode;
  if (form->type != UET_Character && (code == UIK_Space || code == UIK_Enter)) {
    if (behavior_ == UBB_Toggle) {
      toggled_ = !toggled_;
      setState(restState());
    }
    if (onClick) {
      UIRect frame;
      getWindowFrame(&frame);
      // Handlers expect a pointer event, so one is made up: a finished mouse touch at the middle
      // of the button, for example x = 140 for a frame from 100 to 180.
      UIInputEvent click;
      click.type = UET_PointerUp;
      click.pointer.touchCount = 1;
      click.pointer.reserved = -1;
      click.pointer.deviceKind = UIInputEvent::DK_Mouse;
      UITouchPoint& t = click.pointer.touches[0];
      t.id = 1;
      t.phase = TP_Ended;
      t.counter = 1;
      t.x = static_cast<int16_t>((frame.left + frame.right) * 0.5f);
      t.y = static_cast<int16_t>((frame.top + frame.bottom) * 0.5f);
      t.previousX = t.x;
      t.previousY = t.y;
      onClick(this, UIEvent(click));
    }
    setState(restState());
    tracking_ = false;
    return true;
  }
  return form->type == UET_Character && form->character.unit == 32;
}

bool UIButton::didBecomeFirstResponder(std::shared_ptr<UIView>& previous) {
  const bool result = UIView::didBecomeFirstResponder(previous);
  setState(UBS_Highlighted);
  return result;
}

void UIButton::didResignFirstResponder(std::shared_ptr<UIView>&) {
  setState(restState());
  // Losing focus ends a press in progress, so a later release no longer counts as a click.
  tracking_ = false;
}

// setState reads isEnabled() itself, so the flag must already have changed by now; otherwise a
// request for Disabled would end as Normal.
void UIButton::onEnabledChanged(bool enabled) { setState(enabled ? restState() : UBS_Disabled); }
