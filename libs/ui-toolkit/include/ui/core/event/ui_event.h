#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/event/ui_input_event.h"

class UIView;

// One input record on its way through the view tree: the raw multi-touch form, the
// single-pointer form of pointer records, and the first view that handled it. Main thread only;
// lives on the stack of the view manager's dispatch.
struct UIEvent {
  explicit UIEvent(const UIInputEvent& raw);
  UIEvent(const UIEvent&) = delete;
  UIEvent& operator=(const UIEvent&) = delete;

  // The raw form when raw, else the pointer form.
  const UIInputEvent* getPointerEvent(bool raw) const { return raw ? rawForm : pointerForm; }

  std::shared_ptr<UIView> handlingView;
  const UIInputEvent* rawEvent;
  const UIInputEvent* rawForm;
  const UIInputEvent* pointerForm;
  UIInputEvent pointerCopy;
};

// The (x, y) pairs of the first min(count, max) touch points of a pointer record, or the wheel's
// position; returns how many were written (0 for other types).
uint64_t getTouchPositions(const UIInputEvent& event, int16_t (*out)[2], uint64_t max);
// The touch point with that id, or null.
const UITouchPoint* findTouch(const UIInputEvent& event, uint64_t id);
// A pointer record with every position converted into the view's coordinates; false for other
// types.
bool convertEventToView(const UIInputEvent& event, const UIView* view, UIInputEvent* out);
