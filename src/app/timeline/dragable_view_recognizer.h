#pragma once

#include "foundation/utils/callback.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/ui_point.h"

class UIView;

namespace app {

// Reports horizontal drags of a view pressed inside: every move with the view's position at the
// press and the pointer's x offset since then, and the release. Once a drag passed the threshold
// it cancels the view's own pointer sequence, so that a button does not take it as a click. It
// never consumes events. Main thread only; held by the view's owner and the view's chain.
class DragableViewRecognizer : public UIEventRecognizer {
 public:
  using MoveCallback = utils::Callback<void(const UIPoint& startPosition, float dx)>;
  using EndCallback = utils::Callback<void(const UIPoint& startPosition)>;
  static constexpr float kThreshold = 10.0f;

  explicit DragableViewRecognizer(UIView* target);
  ~DragableViewRecognizer() override;

  bool onPointerDown(const UIInputEvent* form) override;
  bool onPointerDrag(const UIInputEvent* form) override;
  bool onPointerUp(const UIInputEvent* form) override;
  void setTargetView(UIView* view) override {}

  MoveCallback onMove;
  EndCallback onEnd;

  bool isTouching() const { return touching_; }
  bool hasMoved() const { return moved_; }

 private:
  UIView* target_;  // not owned: the view the owner added this recognizer to
  bool touching_ = false;
  UIPoint startPoint_;     // window position of the press
  UIPoint startPosition_;  // the target's position at the press
  bool moved_ = false;
  float threshold_ = kThreshold;
};

}  // namespace app
