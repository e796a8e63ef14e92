#pragma once

#include <cstdint>

struct UIEvent;
struct UIInputEvent;
class UIView;

// Filters the events of the view it is attached to, before and after the view and its subviews
// see them. Not owned by the view. Main thread only.
class UIEventHandler {
 public:
  enum : uint32_t {
    RF_DecidesForView = 1,  // the view's recognizers and event operations are skipped
    RF_SkipSubviews = 2,
  };
  struct Result {
    bool handled = false;
    uint32_t flags = 0;
  };

  virtual ~UIEventHandler() = default;
  virtual Result filterEvent(const UIEvent& e) { return {}; }
  virtual void onAttach(bool attached, UIView* view) {}
  virtual Result onOtherEvent(const UIInputEvent* form) { return {}; }
  virtual Result onPointerDown(const UIInputEvent* form) { return {}; }
  virtual Result onPointerDrag(const UIInputEvent* form) { return {}; }
  virtual Result onPointerHover(const UIInputEvent* form) { return {}; }
  virtual Result onPointerUp(const UIInputEvent* form) { return {}; }
  virtual Result onPointerCancel(const UIInputEvent* form) { return {}; }
  virtual Result onKeyDown(const UIInputEvent* form) { return {}; }
  virtual Result onKeyUp(const UIInputEvent* form) { return {}; }
  virtual Result onCharacter(const UIInputEvent* form) { return {}; }
  virtual void afterDispatch(const UIEvent& e) {}

  // filterEvent first; unless it handled the event, the operation of the form's type.
  void dispatch(Result* out, const UIEvent& e);

  bool useRawForm = true;
};
