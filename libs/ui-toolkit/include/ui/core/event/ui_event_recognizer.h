#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/ui_point.h"

struct UIEvent;
struct UIInputEvent;
class UIView;

// The base of gesture recognizers: one link of a view's recognizer chain. The view holds the
// head; each link holds the next. Main thread only.
class UIEventRecognizer {
 public:
  enum : int32_t { RS_Possible = 0, RS_Recognized = 3, RS_Failed = 5 };
  using StateCallback = utils::Callback<void(UIEventRecognizer*, bool recognized)>;
  using Action = utils::Callback<void(UIEventRecognizer*, const UIInputEvent* form)>;

  explicit UIEventRecognizer(const Action& action) : action(action) {}
  virtual ~UIEventRecognizer() = default;
  UIEventRecognizer(const UIEventRecognizer&) = delete;
  UIEventRecognizer& operator=(const UIEventRecognizer&) = delete;

  virtual bool onPointerDown(const UIInputEvent* form) { return false; }
  virtual bool onPointerDrag(const UIInputEvent* form) { return false; }
  virtual bool onPointerUp(const UIInputEvent* form) { return false; }
  // Called after targetView_ changed.
  virtual void setTargetView(UIView* view) {}

  void append(std::shared_ptr<UIEventRecognizer> next);
  void remove(std::shared_ptr<UIEventRecognizer>& recognizer);
  void detach();
  void setTargetViewChain(UIView* view, bool wholeChain);
  // Every link sees the event; true when an enabled one handled it.
  bool dispatch(const UIEvent& e);
  // Subclasses call it when their gesture is recognized.
  void recognize(const UIInputEvent* form, UIPoint location);

  int32_t getState() const { return state; }
  void setState(int32_t value) { state = value; }
  UIView* getTargetView() const { return targetView_; }
  const std::shared_ptr<UIEventRecognizer>& getNextRecognizer() const { return nextRecognizer_; }

  StateCallback stateCallback;
  Action action;
  bool enabled = true;
  bool cancelsTargetEvents = true;
  UIPoint location;
  int32_t state = RS_Possible;

 protected:
  UIView* targetView_ = nullptr;

 private:
  friend class UIView;  // unlinks a removed chain head

  std::shared_ptr<UIEventRecognizer> nextRecognizer_;
};
