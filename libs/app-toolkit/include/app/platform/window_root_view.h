#pragma once

#include <cstdint>

#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"

class Window;

// The window's root view: the last receiver of input nobody else consumed. Dragging empty space
// moves the window, a double click in the header area toggles the maximised state, and F1 and
// F11 show the help overlay and toggle full screen. Main thread only; owned by the window.
class WindowRootView final : public UIView {
 public:
  // The height of the header bar, the band where a double click maximises.
  static constexpr float HEADER_BAR_HEIGHT = 60.0f;

  WindowRootView(Window* window, const UISize& size);
  ~WindowRootView() override;

  bool hasPlainBackground() const override { return true; }
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override { return false; }
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  bool onCharacter(const UIInputEvent* form) override { return false; }
  bool onKeyDown(const UIInputEvent* form) override { return false; }
  bool onKeyUp(const UIInputEvent* form) override;

  void setDoubleClickHandler(utils::Callback<void()> handler) { doubleClickHandler_ = handler; }
  bool isDragging() const { return dragging_; }

 private:
  bool dragging_ = false;
  Window* window_;  // owns this view
  int32_t pressX_ = 0;
  int32_t pressY_ = 0;
  utils::Callback<void()> doubleClickHandler_;
};
