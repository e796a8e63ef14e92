#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/runloop/i_ui_run_loop_item.h"
#include "ui/core/view/ui_view.h"

class UITextLayout;

namespace app {

// The strip beside the timeline that sets its visible span: a scale of labelled spans from 100 ms
// to a year, dragged, flicked or scrolled past a centre marker; the span under the marker goes to
// the zoom callback. A released flick glides and slows down, driven by the run loop when the
// view draws through a surface cache and by its own drawing otherwise. Main thread only; made
// with std::make_shared by the playback bar.
class UITimelineZoomSlider : public UIView, public IUIRunLoopItem {
 public:
  // Returns whether the span was applied.
  using ZoomCallback = utils::Callback<bool(UITimelineZoomSlider*, uint64_t span)>;
  static constexpr uint32_t STEP_COUNT = 18;
  static constexpr uint32_t LAST_STEP_INDEX = 16;  // the longest step a position starts from
  static constexpr uint32_t MAX_LABEL_LENGTH = 15;
  static constexpr float kLabelMargin = 10.0f;
  static constexpr float kTimeScale = 100.0f;
  static constexpr float kWheelFactor = 30.0f;
  // Drag states.
  enum : int32_t { DS_Dragging = -1, DS_Idle = 0, DS_Released = 1 };

  UITimelineZoomSlider(const UIPoint& origin, const UISize& size);
  ~UITimelineZoomSlider() override;

  // Places the slider at the span; ignored while a drag or glide runs. The callback is not called.
  void setZoom(uint64_t span);
  // Moves the scale by pixels (negative lengthens the span) and reports the new span.
  void moveBy(float pixels);
  // The span at the current step and fraction.
  uint64_t currentSpan() const;
  static uint64_t stepSpan(uint32_t step);

  void onDraw(UIDrawContext* ctx) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  uint32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t timeMs) override;

  ZoomCallback zoomCallback;

  uint32_t stepIndex() const { return stepIndex_; }
  float fraction() const { return fraction_; }
  float slotWidth() const { return slotWidth_; }
  int32_t dragState() const { return dragState_; }
  float dragDistance() const { return dragDistance_; }
  float dragTime() const { return dragTime_; }
  bool isRegisteredWithRunLoop() const { return registered_; }

 private:
  struct Step {
    uint64_t span;
    std::shared_ptr<UITextLayout> label;
    float labelWidth;
  };
  // One frame of the glide.
  void glide(uint32_t elapsedMs);
  void unregister();

  Step steps_[STEP_COUNT];
  uint32_t stepIndex_ = 9;
  float fraction_ = 0.0f;
  float slotWidth_ = 0.0f;
  int32_t dragState_ = DS_Idle;
  float dragDistance_ = 0.0f;  // also the glide velocity after a release
  float dragTime_ = 0.0f;
  float labelHeight_ = 0.0f;
  UIPoint lastPoint_;
  bool registered_ = false;
};

}  // namespace app
