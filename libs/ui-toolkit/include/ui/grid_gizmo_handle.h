#pragma once

#include "ui/core/animation/animatable.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"

// The outline and four knobs over a grabbed grid item. Ignores events; owned by the gizmo.
// Main thread only.
class UIGridGizmoHandle : public UIView {
 public:
  UIGridGizmoHandle(UIPoint origin, UISize size);
  ~UIGridGizmoHandle() override;

  void onDraw(UIDrawContext* ctx) override;

  // Knobs of the radius (none for 0) and an outline of the stroke width; animated inside a block.
  void setLook(float radius, float stroke);
  void setColor(const UIColor& color) { color_ = color; }
  const UIColor& getColor() const { return color_.target(); }
  float getKnobRadius() const { return knobRadius_.target(); }
  float getStrokeWidth() const { return strokeWidth_.target(); }
  float getKnobOpacity() const { return knobOpacity_.target(); }

 private:
  animatable<float> knobOpacity_{1.0f};
  animatable<UIColor> color_{UIColor{98.0f / 255.0f, 140.0f / 255.0f, 178.0f / 255.0f, 0.6f}};
  animatable<float> knobRadius_{6.0f};
  animatable<float> strokeWidth_{0.0f};
};
