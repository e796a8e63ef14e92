// The window's scale, its view modes and the tablet layout.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "app/platform/render_system.h"
#include "app/platform/window.h"
#include "app/platform/window_root_view.h"
#include "platform/linux/x_window_manager.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/e_icon.h"
#include "ui/utils/onscreenkeyboard.h"

namespace {

constexpr uint32_t ICON_MAXIMIZE = 90;
constexpr uint32_t ICON_RESTORE = 89;

// Sets the flag for the duration of a change the window makes itself, so that the state events
// it causes do not change the view mode again.
class ChangeGuard {
 public:
  explicit ChangeGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~ChangeGuard() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

float Window::computeScale(float raw) {
  if (raw < 1.0f) return 1.0f;
  const float whole = std::floor(raw);
  const float fraction = raw - whole;
  if (raw < 2.0f) {
    const float steps[] = {0.8f, 0.4f, 0.25f};
    for (float step : steps) {
      if (fraction + 1e-4f >= step) return whole + step;
    }
    return whole;
  }
  // A small allowance keeps 1.4 and 2.8 from falling a step through rounding.
  return whole + std::floor(fraction / 0.4f + 1e-4f) * 0.4f;
}

bool Window::isTabletLayout() const { return (viewModeOverride_ == 0 && slateMode_) || viewModeOverride_ == 2; }

bool Window::maximumSize(int32_t* width, int32_t* height) {
  const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : -1;
  SDL_Rect bounds;
  if (display < 0) return false;
  const int result = viewMode_ == 2 ? SDL_GetDisplayBounds(display, &bounds)
                                    : SDL_GetDisplayUsableBounds(display, &bounds);
  if (result != 0) return false;
  *width = bounds.w;
  *height = bounds.h;
  return true;
}

void Window::setScale(float pixelsPerUnit) {
  float d = 1.0f / pixelsPerUnit;
  if (d == dipPerPixelX_ || !window_) return;
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // The size in view units stays, and never below the minimum.
  int32_t newW = std::max(static_cast<int32_t>(initialWidth_ / d), static_cast<int32_t>(static_cast<int32_t>(w * dipPerPixelX_) / d));
  int32_t newH = std::max(static_cast<int32_t>(initialHeight_ / d), static_cast<int32_t>(static_cast<int32_t>(h * dipPerPixelY_) / d));
  int32_t maxW = 0;
  int32_t maxH = 0;
  if (maximumSize(&maxW, &maxH) && maxW > 0 && maxH > 0 && (newW > maxW || newH > maxH)) {
    // The scale is lowered until the minimum size fits the display.
    const float r = std::max(static_cast<float>(initialWidth_) / maxW, static_cast<float>(initialHeight_) / maxH);
    d = 1.0f / computeScale(1.0f / r);
    newW = maxW;
    newH = maxH;
  }
  dipPerPixelX_ = dipPerPixelY_ = d;
  SDL_SetWindowMinimumSize(window_, static_cast<int>(initialWidth_ / d), static_cast<int>(initialHeight_ / d));
  if ((newW == w && newH == h) || viewMode_ != 0) {
    int pw = 0;
    int ph = 0;
    SDL_GetRendererOutputSize(renderSystem_->getRenderer(), &pw, &ph);
    onResize(pw, ph);
  } else {
    SDL_SetWindowSize(window_, newW, newH);
  }
  UIAnimation::manager()->cancelAll();
  OnScreenKeyboard::instance()->invalidateLocation();
}

void Window::updateMaximizeGlyph() {
  if (maximizeButton_) {
    maximizeButton_->setTitle(iconGlyph(static_cast<EIcon>(viewMode_ == 0 ? ICON_MAXIMIZE : ICON_RESTORE)));
  }
}

void Window::setWindowViewMode(uint32_t mode, bool apply) {
  if (viewMode_ == mode || viewModeChangeRunning_) return;
  if (!isTabletLayout()) restoreMode_ = mode == 2 ? 1 : mode;
  const uint32_t old = viewMode_;
  viewMode_ = mode;
  if (apply && window_ && !xWindowManagerRuns(window_)) {
    ChangeGuard guard(viewModeChangeRunning_);
    placeWithoutWindowManager();
  } else if (apply && window_) {
    ChangeGuard guard(viewModeChangeRunning_);
    if (mode == 0) {
      if (old == 2) SDL_SetWindowFullscreen(window_, 0);
      SDL_RestoreWindow(window_);
    } else if (mode == 1) {
      // Leaving one maximised form for the other goes through the normal state.
      if (old == 2) SDL_SetWindowFullscreen(window_, 0);
      SDL_MaximizeWindow(window_);
    } else {
      if (old == 1) SDL_RestoreWindow(window_);
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  }
  updateMaximizeGlyph();
  minimised_ = false;
  OnScreenKeyboard::instance()->invalidateLocation();
  // The border and its inset belong to the normal state only.
  if (renderSystem_->getRenderer()) {
    int pw = 0;
    int ph = 0;
    SDL_GetRendererOutputSize(renderSystem_->getRenderer(), &pw, &ph);
    onResize(pw, ph);
  }
}

void Window::placeWithoutWindowManager() {
  // The borderless window covers the display's usable area (maximised) or all of it (full
  // screen) itself, and takes its normal frame back in the normal state.
  SDL_Rect frame{normalFrame_.x, normalFrame_.y, normalFrame_.width, normalFrame_.height};
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (viewMode_ != 0 && (display < 0 || (viewMode_ == 2 ? SDL_GetDisplayBounds(display, &frame)
                                                       : SDL_GetDisplayUsableBounds(display, &frame)) != 0)) {
    return;
  }
  if (frame.w <= 0 || frame.h <= 0) return;
  SDL_SetWindowPosition(window_, frame.x, frame.y);
  SDL_SetWindowSize(window_, frame.w, frame.h);
}

void Window::applyTabletLayout(bool on) {
  if (on) {
    setScale(densityScale_);
    if (!minimised_) setWindowViewMode(2, true);
  } else {
    setScale(dpiScale_);
    if (viewMode_ == 2 && !minimised_) setWindowViewMode(restoreMode_, true);
  }
}

bool Window::setViewMode(uint32_t mode) {
  if (mode == 1) {
    applyTabletLayout(true);
    viewModeOverride_ = 2;
  } else if (mode == 2) {
    setScale(dpiScale_);
    if (viewMode_ == 2 && !minimised_) setWindowViewMode(restoreMode_, true);
    viewModeOverride_ = 1;
  } else {
    applyTabletLayout(slateMode_);
    viewModeOverride_ = 0;
  }
  return true;
}

UIWindow::ViewMode Window::getViewMode() {
  return {viewMode_ == 1 ? 1u : viewMode_ == 2 ? 2u : 0u, minimised_};
}

bool Window::toggleMaximized(bool fullScreen) {
  // Full screen is a maximised state too: the toggle leaves either for the normal state.
  if (viewMode_ != 0) {
    setWindowViewMode(0, true);
  } else if (!fullScreen && !isTabletLayout()) {
    setWindowViewMode(1, true);
  } else {
    setWindowViewMode(2, true);
  }
  return true;
}

void Window::onWindowStateEvent(uint8_t event) {
  if (event == SDL_WINDOWEVENT_MINIMIZED) {
    if (!minimised_ && minimisedHandler_) minimisedHandler_(*this);
    minimised_ = true;
    return;
  }
  if (minimised_ && restoredHandler_) restoredHandler_(*this);
  minimised_ = false;
  const uint32_t flags = SDL_GetWindowFlags(window_);
  if (!(flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN))) {
    // Restored by the desktop (a keyboard shortcut, a snap): follow without asking SDL again.
    if (viewMode_ != 0 && !viewModeChangeRunning_) setWindowViewMode(0, false);
  } else if (!isTabletLayout() && !(flags & SDL_WINDOW_FULLSCREEN)) {
    setWindowViewMode(1, false);
  } else if (viewMode_ != 2 && !viewModeChangeRunning_) {
    viewMode_ = 2;
    updateMaximizeGlyph();
    OnScreenKeyboard::instance()->invalidateLocation();
  }
}

void Window::onDisplayOrientation(int32_t displayWidth, int32_t displayHeight) {
  if (!window_) return;
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if ((displayWidth > displayHeight && w < h) || (displayWidth < displayHeight && w > h)) std::swap(w, h);
  SDL_SetWindowSize(window_, w, h);
}
