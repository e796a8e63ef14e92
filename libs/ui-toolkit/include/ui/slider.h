#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/view/ui_view.h"

class KnobView;
class UILabel;

// A number picked from a range by dragging a knob along a thin track, pressing the track or with
// the wheel; values snap to the step and stay within the range. Horizontal when at least as wide
// as high, otherwise vertical with the value growing upwards. Main thread only; made with
// std::make_shared.
class UISlider : public UIView {
 public:
  enum : uint32_t { DS_None = 0, DS_Lifted = 1, DS_Dragging = 2 };
  using ValueDisplayFunction = utils::Callback<float(float)>;

  utils::Callback<void(UISlider*, float)> onValueChanged;

  // A step of 0 or less (or not a number) counts as 1.
  UISlider(UIPoint origin, UISize size, float step);
  ~UISlider() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;

  // Snaps towards the current value, clamps, and reports a change when notify is set.
  void setValue(float value, bool animated, bool notify);
  float getValue() const { return value_; }
  // The value is not clamped again until the next setValue.
  void setMinimum(float minimum);
  void setMaximum(float maximum);
  float getMinimum() const { return minimum_; }
  float getMaximum() const { return maximum_; }
  void setShowLimits(bool show);
  void setValueLabel(bool shown, const UIColor& color);
  void setTrackColor(const UIColor& color);
  void setKnobLift(bool lift) { liftKnob_ = lift; }
  void setKnobInsets(float inset);
  // Empty shows the value itself. The value label follows at once, so that a value the slider
  // already has reads right too.
  void setValueDisplayFunction(const ValueDisplayFunction& function);

  bool isHorizontal() const { return horizontal_; }
  uint32_t getDragState() const { return dragState_; }
  const UIRect& getTrackRect() const { return track_; }
  const UIRect& getKnobRect() const { return knobRect_; }
  const UIRect& getFillRect() const { return fill_; }
  float getValuePerPixel() const { return valuePerPixel_; }
  const std::shared_ptr<KnobView>& getKnob() const { return knob_; }
  const std::shared_ptr<UILabel>& getValueLabel() const { return valueLabel_; }
  const std::shared_ptr<UILabel>& getLimitLabel(bool maximum) const { return maximum ? maximumLabel_ : minimumLabel_; }

 private:
  void updateKnobGeometry();
  void showValue();
  void placeKnob(float lift);

  float value_ = 5.0f;
  float valuePerPixel_ = 0.0f;
  float remainder_[2] = {0.0f, 0.0f};
  float minimum_ = 0.0f;
  float maximum_ = 10.0f;
  float step_;
  float knobExtent_ = 1.0f;
  UIRect track_, fill_, knobRect_, knobTouch_;
  bool horizontal_ = true;
  float trackMargins_[4] = {5.0f, 5.0f, 5.0f, 5.0f};
  float knobInsets_[4] = {-5.0f, -5.0f, -5.0f, -5.0f};
  bool showLimits_ = false;
  std::shared_ptr<UILabel> minimumLabel_;
  std::shared_ptr<UILabel> maximumLabel_;
  bool liftKnob_ = false;
  UIColor trackColor_;
  UIColor fillColor_;
  std::shared_ptr<KnobView> knob_;
  std::shared_ptr<UILabel> valueLabel_;
  uint32_t dragState_ = DS_None;
  ValueDisplayFunction displayFunction_;
};
