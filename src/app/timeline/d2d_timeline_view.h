#pragma once

#include <cstdint>
#include <memory>

#include "app/timeline/d2d_timeline_renderer.h"
#include "app/timeline/ui_timeline.h"
#include "timeline/batching_timeline_canvas.h"
#include "timeline/selection_timeline.h"
#include "timeline/time64_timeline.h"
#include "timeline/timeline_engine.h"

class UILongPressGestureRecognizer;

namespace app {

// The timeline of the playback bar on the draw and text contexts: an engine with the time axis,
// the selection and the sessions' rows of an event visualizer, drawn each frame through a
// batching canvas into a renderer, with mouse, wheel and touch input turned into cursor moves,
// pans, pinches, flings and selections. Every time given to the engine is seconds x 100. Main
// thread only; made by makeD2DTimelineView.
class D2DTimelineView : public UITimeline {
 public:
  // dragMode values.
  enum : int32_t { DM_None = 0, DM_Selecting = 1, DM_Panning = 2, DM_Cursor = 3, DM_Indicator = 4 };
  static constexpr float kUnitsPerSecond = 100.0f;
  static constexpr float kWheelFactor = -1.9f;
  static constexpr float kFlingVelocity = 2.0f;

  D2DTimelineView(const UIPoint& origin, const UISize& size);
  ~D2DTimelineView() override;

  // UITimeline.
  UITimelineEventVisualizer* eventVisualizer() override { return visualizer_.get(); }
  void suspendFollowing(float seconds) override;
  void setCurrentTime(uint64_t time, int32_t mode) override;
  uint64_t currentTime() const override { return engineModel_.cursorTime(); }
  void setPaused(bool paused) override;
  void ensureCursorVisible(bool onlyIfOutside) override;
  void scrollTo(uint64_t time, bool onlyIfOutside) override;
  bool zoomStep(uint64_t span, bool anchored, bool animated) override;
  void setSelection(uint64_t start, uint64_t end, uint32_t margin) override;
  Selection getSelection() const override;
  void setVisibleRange(uint64_t start, uint64_t end) override;
  Timeline::TimelineEngine* timeAxis() override { return &engineModel_; }
  void setInteractionMode(int32_t mode) override;
  void setInsets(float left, float top, float right, float bottom) override;

  // UIView.
  void onDraw(UIDrawContext* ctx) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override;
  void releaseResources() override;

  D2DTimelineRenderer& renderer() { return renderer_; }
  Timeline::Time64Timeline& axisItem() { return axis_; }
  Timeline::SelectionTimeline& selectionItem() { return selection_; }
  Timeline::BatchingTimelineCanvas& batchingCanvas() { return batching_; }
  int32_t dragMode() const { return dragMode_; }
  float holdTimer() const { return holdTimer_; }
  uint32_t lastChange() const { return lastChange_; }
  float swipeDistance() const { return swipeDistance_; }
  float swipeTime() const { return swipeTime_; }
  bool isTouching() const { return touching_; }
  bool bitmapsCreated() const { return bitmapsCreated_; }

 private:
  // A point of the view (window coordinates) in the engine's logical space.
  UIPoint engineSpace(float windowX, float windowY) const;
  UIPoint touchAt(const UIInputEvent* form, int index) const;
  void createBitmaps();
  void paintCursorHead(UIDrawContext* ctx, bool compact) const;
  void scrollToCursor(bool onlyIfOutside);
  void onLongPress(const UIPoint& windowPoint);
  void releaseAll();
  void reportFrame(uint32_t change, float dt);

  Timeline::TimelineEngine engineModel_;
  std::unique_ptr<UITimelineEventVisualizer> visualizer_;
  Timeline::Time64Timeline axis_;
  Timeline::SelectionTimeline selection_;
  uint32_t lastChange_ = 1;
  D2DTimelineRenderer renderer_;
  Timeline::BatchingTimelineCanvas batching_;
  UIPoint lastPoint_;
  UIPoint startPoint_;
  UIPoint lastPoint2_;
  UIPoint startPoint2_;
  bool touching_ = false;
  float swipeDistance_ = 0.0f;
  float swipeTime_ = 0.0f;  // units of 1/100 s
  int32_t dragMode_ = DM_None;
  bool repaintBitmaps_ = true;
  bool userMovedCursor_ = false;
  bool bitmapsCreated_ = false;
  uint32_t bitmapsCompact_ = 0;  // the engine's compact mode the painted bitmaps were made for
  float holdTimer_ = 0.0f;       // units of 1/100 s; 0 follows, > 0 counts down, < 0 suspends
  std::shared_ptr<UILongPressGestureRecognizer> longPress_;
};

// The timeline view with its debug name.
std::shared_ptr<D2DTimelineView> makeD2DTimelineView(const UIPoint& origin, const UISize& size);

}  // namespace app
