// The window's input: SDL's pointer, wheel, key and text events as toolkit records, the dispatch
// and the pointer's rest for tooltips.
#include <SDL.h>

#include "app/platform/window.h"
#include "app/platform/window_root_view.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/profiler_hook.h"
#include "platform/linux/window_input.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

// Must not be 0: fillPointer takes a lastSample_.id of 0 to mean that no sample has come yet.
constexpr uint64_t MOUSE_POINTER_ID = 1;

uint32_t buttonBits(uint32_t state) {
  uint32_t bits = 0;
  if (state & SDL_BUTTON_LMASK) bits |= UIInputEvent::B_Left;
  if (state & SDL_BUTTON_RMASK) bits |= UIInputEvent::B_Right;
  if (state & SDL_BUTTON_MMASK) bits |= UIInputEvent::B_Middle;
  return bits;
}

// Gives 0 for a button the toolkit does not know, which onPointerEvent uses to drop the event
// before any capture or dispatch.
uint32_t buttonBit(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return UIInputEvent::B_Left;
    case SDL_BUTTON_RIGHT: return UIInputEvent::B_Right;
    case SDL_BUTTON_MIDDLE: return UIInputEvent::B_Middle;
    default: return 0;
  }
}

}  // namespace

// Builds the record and then rolls lastSample_ forward, so each call must stand for one real
// event, in order. After a sample at x 10, one at x 14 gives x 14 and previousX 10. The tooltip
// position in notifyInputIdle comes from the same sample.
void Window::fillPointer(UIInputEvent* record, uint32_t type, uint32_t phase, int32_t x, int32_t y, uint32_t buttons,
                         uint16_t tapCount) {
  const uint64_t now = sys::performanceCounter();
  record->type = type;
  record->handled = 0;
  UITouchPoint& touch = record->pointer.touches[0];
  touch.id = MOUSE_POINTER_ID;
  touch.phase = phase;
  // The previous position starts equal to the current one, so the first sample shows no movement;
  // a stored sample replaces it below.
  touch.x = touch.previousX = window_input::toViewUnits(x, dipPerPixelX_);
  touch.y = touch.previousY = window_input::toViewUnits(y, dipPerPixelY_);
  touch.tapCount = tapCount;
  touch.counter = 1;
  touch.time = touch.previousTime = now;
  record->pointer.touchCount = 1;
  record->pointer.reserved = -1;
  record->pointer.deviceKind = UIInputEvent::DK_Mouse;
  record->pointer.buttons = buttons;
  record->pointer.modifiers = window_input::modifiers(static_cast<uint16_t>(SDL_GetModState()));
  if (lastSample_.id == touch.id) {
    touch.previousX = lastSample_.x;
    touch.previousY = lastSample_.y;
    touch.previousTime = lastSample_.time;
  }
  // The press origin moves only on a press or on the first sample, so drags and the release can
  // still be measured against where the button went down.
  if (phase == TP_Began || lastSample_.id == 0) {
    lastSample_.downTime = now;
    lastSample_.downX = touch.x;
    lastSample_.downY = touch.y;
  }
  lastSample_.id = touch.id;
  lastSample_.x = touch.x;
  lastSample_.y = touch.y;
  lastSample_.time = now;
  lastSample_.tapCount = tapCount;
  lastSample_.deviceKind = UIInputEvent::DK_Mouse;
  lastSample_.phase = phase;
}

void Window::onPointerEvent(const SDL_Event& event) {
  UIInputEvent record;
  if (event.type == SDL_MOUSEMOTION) {
    const uint32_t buttons = buttonBits(event.motion.state);
    if (buttons) {
      fillPointer(&record, UET_PointerDrag, TP_Moved, event.motion.x, event.motion.y, buttons, 1);
    } else {
      fillPointer(&record, UET_PointerHover, TP_Hover, event.motion.x, event.motion.y, 0, 1);
    }
  } else {
    // The toolkit knows left, right and middle; the side buttons (X1, X2) press nothing.
    if (!buttonBit(event.button.button)) return;
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // On a release SDL's state no longer holds the button, so it is added from the event and the
    // up record still names it.
    const uint32_t buttons = buttonBits(SDL_GetMouseState(nullptr, nullptr)) | buttonBit(event.button.button);
    const bool doubleClick = down && event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2;
    // A double click is a press of its own that takes no capture; the up after it releases it.
    if (down && !doubleClick) SDL_CaptureMouse(SDL_TRUE);
    if (!down) SDL_CaptureMouse(SDL_FALSE);
    fillPointer(&record, down ? UET_PointerDown : UET_PointerUp, down ? TP_Began : TP_Ended, event.button.x,
                event.button.y, buttons, doubleClick ? 2 : 1);
  }
  dispatch(record);
}

// The position is asked from SDL and the record goes through fillPointer too, so the next motion
// measures its previous position from here.
void Window::onEnterLeave(bool entered) {
  int x = 0;
  int y = 0;
  SDL_GetMouseState(&x, &y);
  UIInputEvent record;
  fillPointer(&record, entered ? UET_PointerEnter : UET_PointerLeave, 0, x, y, 0, 1);
  pointerTracked_ = entered;
  dispatch(record);
}

void Window::onWheelEvent(const SDL_Event& event) {
  const bool flipped = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
  int x = 0;
  int y = 0;
  SDL_GetMouseState(&x, &y);
  UIInputEvent record;
  record.type = UET_Wheel;
  record.wheel.source = 0;
  record.wheel.x = window_input::toViewUnits(x, dipPerPixelX_);
  record.wheel.y = window_input::toViewUnits(y, dipPerPixelY_);
  // One record carries one axis and the vertical one wins: steps of y 1 and x 2 give only a
  // vertical delta, and x counts only when y is 0.
  record.wheel.verticalDelta = event.wheel.y ? window_input::wheelDelta(event.wheel.y, flipped) : 0.0f;
  record.wheel.horizontalDelta =
      event.wheel.y == 0 && event.wheel.x ? window_input::wheelDelta(event.wheel.x, flipped) : 0.0f;
  record.wheel.modifiers = window_input::modifiers(static_cast<uint16_t>(SDL_GetModState()));
  dispatch(record);
}

// Offers the key twice: first as a plain key, then, if nobody took it, as an unhandled one with
// handled cleared. WindowRootView picks its shortcuts from the second round.
void Window::onKeyEvent(const SDL_Event& event) {
  const bool down = event.type == SDL_KEYDOWN;
  UIInputEvent record;
  record.type = down ? UET_KeyDown : UET_KeyUp;
  record.key.keyCode = window_input::keyCode(event.key.keysym.sym);
  record.key.modifiers = window_input::modifiers(event.key.keysym.mod);
  if (dispatch(record)) return;
  record.type = down ? UET_UnhandledKeyDown : UET_UnhandledKeyUp;
  record.handled = 0;
  dispatch(record);
}

void Window::onTextEvent(const SDL_Event& event) {
  // Each UTF-16 unit is a record of its own with its own unhandled round, so U+1F600 arrives as
  // 0xD83D and then 0xDE00.
  window_input::textUnits(event.text.text, [this](uint16_t unit) {
    UIInputEvent record;
    record.type = UET_Character;
    record.character.unit = unit;
    if (dispatch(record)) return;
    record.type = UET_UnhandledCharacter;
    record.handled = 0;
    dispatch(record);
  });
}

// Keeps the tooltip countdown and the focus ring in step before the views see the event, and
// returns whether the view manager handled it. Drags, wheel steps, key releases and characters
// leave both alone.
bool Window::dispatch(const UIInputEvent& record) {
  UIEvent event(record);
  if (record.type == UET_PointerHover) {
    // Above 0 the countdown runs towards showing a tooltip, below 0 towards hiding it. With a
    // hover delay of 400, a movement at 250 restarts it at 400, while one at 0 or below sets -100.
    inputIdleCountdown_ = inputIdleCountdown_ >= 1 ? UIStyle::hoverDelay() : -static_cast<int64_t>(UIStyle::hoverDelay() / 4);
    keyboardFocusRing_ = false;
  } else if (record.type == UET_PointerDown || record.type == UET_KeyDown || record.type == UET_PointerLeave) {
    inputIdleCountdown_ = 0;
    if (record.type == UET_KeyDown && record.key.keyCode == UIK_Tab) {
      keyboardFocusRing_ = true;
      rootView_->setNeedsDisplay(false);
    }
  }
  return viewManager_->dispatchEvent(event);
}

// Moves the countdown towards 0 by the frame's time and acts when it gets there. With a hover
// delay of 400, -100 climbs to 0, hides the tooltip and restarts at 80; five frames of 16 ms then
// reach 0 and ask for a tooltip. If it shows, the value parks at -1.
void Window::updateInputIdleTiming(uint64_t frameMs) {
  sys::ProfileZone zone("Window::updateInputIdleTiming");
  int64_t& c = inputIdleCountdown_;
  // An equal pair means the countdown is parked: nothing happens until dispatch sets another
  // value.
  if (c == lastInputIdleCountdown_) return;
  const int64_t f = static_cast<int64_t>(frameMs);
  if (c >= 1) {
    c -= f;
    if (c < 1) {
      // While a tooltip shows the countdown stays negative, so that a movement hides it.
      c = notifyInputIdle(true) ? c - 1 : 1;
      lastInputIdleCountdown_ = c;
    }
  } else {
    // A 0 set by a press, a key or a leave hides the tooltip once and stays 0, whereas a countdown
    // that climbed from below goes on to show the next one.
    const bool wasZero = c == 0;
    c += f;
    if (c >= 0) {
      notifyInputIdle(false);
      c = wasZero ? 0 : UIStyle::hoverDelay() / 5;
      lastInputIdleCountdown_ = 0;
    }
  }
}

bool Window::notifyInputIdle(bool show) {
  if (!show) {
    viewManager_->hideToolTip();
    return true;
  }
  // Without a pointer sample there is no place for a tooltip; the false parks the countdown at 1.
  if (lastSample_.time == 0) return false;
  return viewManager_->showToolTip({static_cast<float>(lastSample_.x), static_cast<float>(lastSample_.y)});
}
