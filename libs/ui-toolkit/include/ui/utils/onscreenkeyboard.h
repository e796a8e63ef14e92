#pragma once

#include <cstdint>

#include "foundation/utils/callback.h"
#include "ui/core/ui_rect.h"

// The process-wide link to the platform's touch keyboard. A Linux desktop has no input pane and
// no accessibility client that brings one up, so this keeps the interface the window and the
// text fields use and never reports a keyboard. Main thread only; made by instance, destroyed by
// releaseInstance.
class OnScreenKeyboard {
 public:
  // The keyboard's rectangle in window coordinates.
  utils::Callback<void(const UIRect&)> onShowing;
  utils::Callback<void()> onHiding;

  static OnScreenKeyboard* instance();
  static void releaseInstance();

  virtual ~OnScreenKeyboard();

  // window is the main window's native handle.
  void attachWindow(void* window);
  void* getWindow() const { return window_; }
  // Requests the keyboard and reports a change of its place; frame is not used.
  bool pollOSKLocation(const UIRect& frame);
  void raiseFocusChanged();
  void invalidateLocation();
  // Answers no accessibility request (false: the window does its default handling).
  bool handleGetObject(uintptr_t wParam, intptr_t lParam, intptr_t* result);
  bool isTextInputActive() const { return textInputActive_; }

 private:
  OnScreenKeyboard() = default;

  void* window_ = nullptr;
  bool textInputActive_ = false;
  int32_t cachedRect_[4] = {};
};
