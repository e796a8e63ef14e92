#pragma once

#include <memory>

#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

class UIPolygon;

// The slider's knob: an outlined box at rest; pressed with a lifted knob, a disc under a balloon
// that carries the value label. Owned by its slider; main thread only.
class KnobView : public UIView {
 public:
  KnobView(UIPoint origin, UISize size);
  ~KnobView() override;

  void onDraw(UIDrawContext* ctx) override;

  void setColor(const UIColor& color) { color_ = color; }
  // Grows by {20, 50} when pressed and shrinks by as much when released.
  void setPressed(bool pressed);
  bool isPressed() const { return pressed_; }

 private:
  UIColor color_;
  bool pressed_ = false;
  std::shared_ptr<UIPolygon> balloon_;  // made on the first pressed drawing
};
