/*
 * Lets the user move the window by its root view and handles two window-wide keys. A press stores
 * its spot in view units and decides whether a drag may start; each drag event then moves the SDL
 * window by the distance from that spot, until an up or a cancel ends it. Keys arrive only as
 * unhandled key releases, after the other views had their chance.
 */
#include "app/platform/window_root_view.h"

#include <SDL.h>

#include <memory>

#include "app/platform/window.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/utils/onscreenkeyboard.h"

namespace {

constexpr uint32_t KEY_F11 = 27;

}  // namespace

WindowRootView::WindowRootView(Window* window, const UISize& size) : UIView({0.0f, 0.0f}, size), window_(window) {
  setDebugName("window1-1#WindowRootView");
}

WindowRootView::~WindowRootView() = default;

bool WindowRootView::onEvent(const UIInputEvent* form) {
  return form->type == UET_UnhandledKeyUp && onKeyUp(form);
}

bool WindowRootView::onPointerDown(const UIInputEvent* form) {
  const UITouchPoint& touch = form->pointer.touches[0];
  pressX_ = touch.x;
  pressY_ = touch.y;
  // The handler runs before the maximised state is read below, so a change it makes already
  // decides whether this press can drag.
  if (touch.tapCount == 2 && !window_->isTabletLayout() && touch.y <= HEADER_BAR_HEIGHT && doubleClickHandler_) {
    doubleClickHandler_();
  }
  dragging_ = !window_->isMaximized();
  window_->setBorderWidth(dragging_ ? 2.0f : 1.0f);
  return true;
}

// Touch positions are relative to the window, so the difference shrinks back to 0 once the window
// has moved. Pressed at 10 and now at 14, with a scale of 1.5, it moves 6 pixels.
void WindowRootView::onPointerDrag(const UIInputEvent* form) {
  if (!dragging_ || !window_->sdlWindow()) return;
  const UITouchPoint& touch = form->pointer.touches[0];
  const float scale = window_->getWindowScale();
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window_->sdlWindow(), &x, &y);
  // The pressed spot stays under the pointer.
  SDL_SetWindowPosition(window_->sdlWindow(), x + static_cast<int>((touch.x - pressX_) * scale),
                        y + static_cast<int>((touch.y - pressY_) * scale));
}

void WindowRootView::onPointerUp(const UIInputEvent* form) {
  if (dragging_) OnScreenKeyboard::instance()->invalidateLocation();
  dragging_ = false;
  window_->setBorderWidth(1.0f);
}

void WindowRootView::onPointerCancel(const UIInputEvent* form, uint32_t flags) {
  dragging_ = false;
  window_->setBorderWidth(1.0f);
}

bool WindowRootView::onKeyUp(const UIInputEvent* form) {
  if (form->key.keyCode == KEY_F11) {
    // From the normal state this goes to full screen; from maximised or full screen it goes back
    // to normal.
    window_->toggleMaximized(true);
    return true;
  }
  if (form->key.keyCode == UIK_F1) {
    std::shared_ptr<UIView> none;
    if (IUIViewManager* manager = UIViewManager::instance()) manager->showHelpOverlay(none);
    return true;
  }
  return false;
}
