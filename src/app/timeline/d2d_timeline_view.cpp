/*
 * Joins a zoomable timeline engine to the view system: drawing, pointer and wheel input and
 * delegate calls meet here. Input handlers convert window points to engine coordinates, change the
 * engine, and ask for a redraw; onDraw then prepares the renderer, advances the engine by the
 * frame time and reports what changed. The hold timer is shared by nearly all paths and decides
 * whether the range follows the cursor. A pointer sequence is run by dragMode_, chosen on press,
 * on a long press or once the finger has moved far enough. Painted bitmaps belong to the renderer,
 * so their users must be detached before the bitmaps are released.
 */
#include "app/timeline/d2d_timeline_view.h"

#include <algorithm>
#include <cmath>

#include "app/rendering/cairo_native_access.h"
#include "app/timeline/timeline_report.h"
#include "app/timeline/ui_timeline_delegate.h"
#include "app/timeline/ui_timeline_event_visualizer.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/wall_clock.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/gesture/ui_long_press_gesture_recognizer.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace app {

namespace {

constexpr uint64_t kCentre = (uint64_t{1} << 63) - 1;
constexpr uint32_t kHalfSpan = 60;  // 30 minutes each side
constexpr uint64_t kWallClockMask = 0x7ffffffffffffull;
constexpr uint32_t kSetPointerMode = 1;
constexpr uint32_t kTapFlags = Timeline::TimelineEngine::Press;                                          // 2
constexpr uint32_t kSelectFlags = Timeline::TimelineEngine::Press | Timeline::TimelineEngine::Gesture;    // 10
constexpr uint32_t kSelectMoveFlags = Timeline::TimelineEngine::Move | Timeline::TimelineEngine::Gesture;  // 12
constexpr uint32_t kSelectEndFlags = Timeline::TimelineEngine::Release | Timeline::TimelineEngine::Gesture;  // 9
constexpr uint32_t kEndFlags = Timeline::TimelineEngine::End;                                              // 16

// The painted bitmaps: cursor head, card image, and the two selection labels.
constexpr UISize kHeadSize{48.0f, 16.0f};
// The compact head is drawn lying down as 28 by 14 and then turned, so this size must match the
// length and thickness in paintCursorHead with the axes swapped.
constexpr UISize kCompactHeadSize{14.0f, 28.0f};
constexpr UISize kCardSize{90.0f, 62.0f};
constexpr UISize kLabelSize{120.0f, 23.0f};
constexpr UISize kSideLabelSize{141.0f, 21.0f};
constexpr UIPoint kLabelPolygon[] = {{0, 0}, {119, 0}, {119, 12}, {67, 12}, {59, 20}, {52, 12}, {0, 12}};
// The repeated points change nothing in the outline; they keep the count at 7, the number passed
// to drawPolygon. The tip is at x = 138, on the right side.
constexpr UIPoint kSideLabelPolygon[] = {{0, 0}, {130, 0}, {130, 0}, {138, 10}, {130, 20}, {130, 20}, {0, 20}};
constexpr UIColor kHeadFill{1.0f, 0.2627f, 0.2627f, 1.0f};
constexpr UIColor kHeadGrip{0.847f, 0.192f, 0.192f, 1.0f};
constexpr uint32_t kCardIcon = 63;

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// Timeline::Color takes alpha first. Alpha is a separate argument so that a palette colour can be
// made translucent, as with 0.33 for the selection band.
Timeline::Color timelineColor(const UIColor& c, float alpha) { return {alpha, c.r, c.g, c.b}; }
Timeline::Color timelineColor(int32_t id) {
  const UIColor c = paletteColor(id);
  return timelineColor(c, c.a);
}

// Null while there is no view manager; textContext() passes that null on, so the renderer may be
// constructed with null contexts.
UIGraphicsContext* graphicsContext() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager ? manager->getGraphicsContext() : nullptr;
}

UITextContext* textContext() {
  UIGraphicsContext* graphics = graphicsContext();
  return graphics ? graphics->getTextContext() : nullptr;
}

// The time a pointer record spans, in units of 1/100 s.
float eventTime(const UIInputEvent* form) {
  const UITouchPoint& t = form->pointer.touches[0];
  // The times are unsigned, so a record whose previous time is not earlier must be caught before
  // subtracting, or the difference would wrap to a huge span. Such a record counts as 0.
  const uint64_t ms = t.time > t.previousTime ? sys::counterToMs(t.time - t.previousTime) : 0;
  return static_cast<float>(ms) * 0.001f * D2DTimelineView::kUnitsPerSecond;
}

}  // namespace

// The view has to be owned by a shared_ptr: onDraw, onPointerDrag and onPointerUp call
// shared_from_this().
std::shared_ptr<D2DTimelineView> makeD2DTimelineView(const UIPoint& origin, const UISize& size) {
  auto view = std::make_shared<D2DTimelineView>(origin, size);
  view->setDebugName("timeli0-1#D2DTimelineView");
  return view;
}

D2DTimelineView::D2DTimelineView(const UIPoint& origin, const UISize& size)
    : UITimeline(origin, size),
      engineModel_(kCentre, kHalfSpan),
      visualizer_(std::make_unique<UITimelineEventVisualizer>()),
      renderer_(textContext(), graphicsContext()),
      batching_(&renderer_) {
  engine_ = &engineModel_;
  setRawTouchEventsEnabled(true);
  setCacheMode(0);
  setBackgroundColor(paletteColor(18));
  const UIColor band = paletteColor(29);
  selection_.setColors(timelineColor(band, 0.33f), timelineColor(29), timelineColor(18));
  axis_.setColors(timelineColor(26), timelineColor(27), timelineColor(26), timelineColor(27));
  holdTimer_ = 0.0f;
  // The engine keeps its pixel scale when its geometry changes: it starts with the view's.
  engineModel_.setSize(size.width, size.height);
  // The engine gets the renderer directly for background and overlay, but items draw through
  // batching_, which wraps the same renderer. Its transform is also what input handling inverts.
  engineModel_.setRenderer(&renderer_);
  engineModel_.setCanvas(&batching_);
  engineModel_.addItem(&axis_, 0, 999);
  engineModel_.addItem(&selection_, 0, 1000);
  engineModel_.setFixedGroupLimit(0);
  visualizer_->attach(&engineModel_, 1);
  // The view starts with the cursor at the current wall clock time and the range centred on it,
  // which replaces the placeholder centre given to the engine's constructor.
  uint64_t now = 0;
  sys::timeNow(&now, true);
  engineModel_.setCursorTime(now & kWallClockMask);
  engineModel_.centerOnCursor(kHalfSpan, true);
  longPress_ = std::make_shared<UILongPressGestureRecognizer>(
      [this](UIEventRecognizer* recognizer, const UIInputEvent*) { onLongPress(recognizer->location); });
  // The view takes the whole pointer sequence itself: the recognizer only reports the hold.
  longPress_->enabled = false;
  longPress_->cancelsTargetEvents = false;
  addGestureRecognizer(longPress_);
  // Comes last because it reads the engine's range and changes the axis and the selection, which
  // must already be set up.
  setInteractionMode(0);
}

D2DTimelineView::~D2DTimelineView() {
  // The action captures a raw this, and the recognizer is shared, so it could outlive the view
  // with a dangling pointer if the action stayed.
  longPress_->action = {};
  engineModel_.removeAllItems();
  // The visualizer's thumbnails live on the renderer: they go before its bitmaps are counted.
  visualizer_.reset();
  // The head is one of the bitmap targets released next; the renderer must not keep a pointer to
  // it.
  renderer_.setCursorHead(nullptr);
  renderer_.releaseBitmapTargets();
  batching_.discard();
}

// --- UITimeline ---------------------------------------------------------------------------------

void D2DTimelineView::suspendFollowing(float seconds) {
  // A positive time stops following until it has run down in onDraw, and a negative one stops it
  // until the timer is set again. Zero while not following recentres on the cursor and follows at
  // once; zero while following switches it off only until the end of the next draw, where the
  // resting timer switches it on again.
  const float s = seconds * kUnitsPerSecond;
  if (!engineModel_.isFollowingCursor() && s == 0.0f) {
    engineModel_.centerOnCursor(0, false);
    engineModel_.setFollowCursor(true);
    // Following stays on past the next frame only with the timer at rest.
    holdTimer_ = 0.0f;
  } else {
    engineModel_.setFollowCursor(false);
    holdTimer_ = s;
  }
  setNeedsDisplay(false);
}

void D2DTimelineView::scrollToCursor(bool onlyIfOutside) {
  const uint64_t cursor = engineModel_.cursorTime();
  // Both ends count as visible, so a cursor exactly on an edge does not scroll.
  if (onlyIfOutside && cursor >= engineModel_.rangeStart(true) && cursor <= engineModel_.rangeEnd(true)) return;
  // Time 0 stands for no cursor position: there is nothing to centre on, so the range stays where
  // it is and following is held off.
  if (cursor == 0) {
    holdTimer_ = -1.0f;
    engineModel_.stopAnimation();
  } else {
    engineModel_.centerOnCursor(0, false);
  }
  setNeedsDisplay(false);
}

void D2DTimelineView::setCurrentTime(uint64_t time, int32_t mode) {
  // While any drag is in progress the new time is dropped, so playback updates cannot pull the
  // cursor away from the finger.
  if (dragMode_ == DM_None && engineModel_.cursorTime() != time) {
    engineModel_.setCursorTime(time);
    setNeedsDisplay(false);
  }
  // A negative mode leaves the range alone, 0 scrolls only when the cursor is out of sight, and a
  // positive mode scrolls in either case.
  if (mode >= 0) scrollToCursor(mode == 0);
}

void D2DTimelineView::setPaused(bool paused) {
  if (renderer_.isPaused() == paused) return;
  renderer_.setPaused(paused);
  setNeedsDisplay(false);
}

void D2DTimelineView::ensureCursorVisible(bool onlyIfOutside) { scrollToCursor(onlyIfOutside); }

void D2DTimelineView::scrollTo(uint64_t time, bool onlyIfOutside) {
  if (onlyIfOutside && time >= engineModel_.rangeStart(true) && time <= engineModel_.rangeEnd(true)) return;
  if (time == 0) return;
  engineModel_.centerOn(time, 0, true);
  setNeedsDisplay(false);
}

// Resizes the visible range to span. f is the share of the width change taken at the start, the
// rest being taken at the end. With f equal to the cursor's relative position the cursor stays at
// the same place on screen; with the cursor outside the range, f is 0.5 and both ends move
// equally.
bool D2DTimelineView::zoomStep(uint64_t span, bool anchored, bool animated) {
  const uint64_t s = engineModel_.rangeStart(true);
  const uint64_t e = engineModel_.rangeEnd(true);
  const uint64_t c = engineModel_.cursorTime();
  const double w = static_cast<double>(e - s);
  // Also protects the division below: a range without width has no relative position.
  if (!(w > 0.0)) return false;
  double f = 0.5;
  if (s < c && c < e) f = static_cast<double>(c - s) / w;
  // Anchored zooming moves a visible cursor towards the middle instead of keeping its place.
  // Zooming in from 1000 to 500 with the cursor at 250, f goes from 0.25 to 0.125, the range
  // becomes 62.5 to 562.5 and the cursor moves from 25% to 37.5%. At 750 the formula gives 1.5,
  // clamped to 1, and the cursor lands at 50%.
  if (anchored) {
    if (static_cast<double>(span) < w) {
      const double h = w / 2.0;
      const double m = static_cast<double>(s) + h;
      const double cd = static_cast<double>(c);
      const double g = cd < m ? f * (1.0 - (m - cd) / h) : f / (1.0 - (cd - m) / h);
      f = std::clamp(g, 0.0, 1.0);
    } else {
      // Widening mirrors the share. From 500 to 1000 with the cursor at 125, f becomes 0.75, the
      // start moves back by 375 and the cursor ends up at 50%.
      f = 1.0 - f;
    }
  }
  double start;
  double end;
  if (static_cast<double>(span) < w) {
    const double d = w - static_cast<double>(span);
    start = static_cast<double>(s) + d * f;
    end = static_cast<double>(e) - (1.0 - f) * d;
  } else {
    const double d = static_cast<double>(span) - w;
    start = static_cast<double>(s) - d * f;
    end = static_cast<double>(e) + (1.0 - f) * d;
  }
  // Ends beyond the tick range go to its bounds; the engine clamps them further.
  constexpr double kTop = 18446744073709549568.0;  // the largest double below 2^64
  // Converting a double outside the range of uint64_t is undefined behaviour in C++, so both sides
  // are cut off before the cast.
  const auto ticks = [](double v) { return v <= 0.0 ? uint64_t{0} : (v >= kTop ? Timeline::kAllOnes : static_cast<uint64_t>(v)); };
  const uint32_t result = engineModel_.setRange(ticks(start), ticks(end), !animated);
  // Any nonzero result needs a redraw, but the caller is told true only for a result of 1.
  if (result != 0) setNeedsDisplay(false);
  return result == 1;
}

void D2DTimelineView::setSelection(uint64_t start, uint64_t end, uint32_t margin) {
  selection_.setSelection(start, end);
  if (margin != 0) {
    // The selection may be given in either order, and the margin saturates instead of wrapping:
    // with a low end of 50 and a margin of 100, the range starts at 0.
    const uint64_t low = std::min(start, end);
    const uint64_t high = std::max(start, end);
    const uint64_t from = low > margin ? low - margin : 0;
    const uint64_t to = high < Timeline::kAllOnes - margin ? high + margin : Timeline::kAllOnes;
    engineModel_.setRange(from, to, false);
    // Without this, following the cursor could move the range away from the selection just brought
    // into view.
    holdTimer_ = -1.0f;
  }
  setNeedsDisplay(false);
}

UITimeline::Selection D2DTimelineView::getSelection() const {
  return {selection_.selectionStart(true), selection_.selectionEnd(true)};
}

void D2DTimelineView::setVisibleRange(uint64_t start, uint64_t end) {
  engineModel_.setRange(start, end, false);
  setNeedsDisplay(false);
}

void D2DTimelineView::setInteractionMode(int32_t mode) {
  // Other modes are ignored. Mode 0 is the full layout with a visible selection; mode 1 is
  // compact, uses the other axis layout and hides the selection.
  if (mode != 0 && mode != 1) return;
  const uint32_t compact = mode == 0 ? 0 : 1;
  // The owner's choice of layout turns the time axis: the range shown stays the range shown.
  const uint64_t start = engineModel_.rangeStart(true);
  const uint64_t end = engineModel_.rangeEnd(true);
  const uint32_t layout = mode == 0 ? 2 : 0;
  const bool turned = engineModel_.layoutMode() != layout;
  engineModel_.setCompactMode(compact);
  engineModel_.setLayoutMode(layout);
  // The old range is put back only after a real layout change. It was read above, before the
  // engine was switched, because the switch may alter it.
  if (turned) engineModel_.setRangeWithMode(start, end, Timeline::TimelineEngine::WaiveUpperBound | Timeline::TimelineEngine::WaiveLowerBound, true);
  axis_.setMinMajorCount(mode == 0 ? 3 : 1);
  selection_.setVisible(mode == 0 ? 1 : 0);
  // The cursor head has a shape of its own in the compact mode: paint the bitmaps again.
  if (bitmapsCreated_ && bitmapsCompact_ != compact) bitmapsCreated_ = false;
  setNeedsDisplay(false);
}

void D2DTimelineView::setInsets(float left, float top, float right, float bottom) {
  engineModel_.setInsets(left, top, right, bottom);
  setNeedsDisplay(false);
}

// --- drawing ------------------------------------------------------------------------------------

void D2DTimelineView::paintCursorHead(UIDrawContext* ctx, bool compact) const {
  // The outline is built lying down with its tip at the left, inset by 2 from the bitmap's edges,
  // and with corners of radius 3 at the right end. These dimensions must agree with the bitmap
  // sizes given in createBitmaps.
  const float length = compact ? 28.0f : 48.0f;
  const float thickness = compact ? 14.0f : 16.0f;
  const float tip = compact ? 6.0f : 8.0f;
  const float L = length;
  const float T = thickness;
  constexpr float kHalfPi = 1.5707963f;
  CairoPath path;
  path.moveTo({2.0f, T / 2.0f});
  path.lineTo({tip + 2.0f, 2.0f});
  path.lineTo({L - 5.0f, 2.0f});
  path.arc({L - 5.0f, 5.0f}, 3.0f, -kHalfPi, 0.0f);
  path.lineTo({L - 2.0f, T - 5.0f});
  path.arc({L - 5.0f, T - 5.0f}, 3.0f, 0.0f, kHalfPi);
  path.lineTo({tip + 2.0f, T - 2.0f});
  path.close();
  if (compact) {
    // Turned by -90 degrees and moved down by its length: the tip points down.
    const float turn[6] = {0.0f, -1.0f, 1.0f, 0.0f, 0.0f, L};
    path.transform(turn);
  }
  CairoNativeAccess native(ctx);
  native.fillPath(path, kHeadFill);
  if (compact) {
    // Only the path was transformed, so the grip lines are given directly in upright coordinates.
    ctx->drawLine({T / 2.0f - 3.0f, 7.0f}, {T / 2.0f - 3.0f, L - 10.0f}, kHeadGrip, 2.0f);
    ctx->drawLine({T / 2.0f + 1.0f, 7.0f}, {T / 2.0f + 1.0f, L - 10.0f}, kHeadGrip, 2.0f);
  } else {
    ctx->drawLine({tip + 4.0f, T / 2.0f - 3.0f}, {L - 7.0f, T / 2.0f - 3.0f}, kHeadGrip, 2.0f);
    ctx->drawLine({tip + 4.0f, T / 2.0f + 1.0f}, {L - 7.0f, T / 2.0f + 1.0f}, kHeadGrip, 2.0f);
  }
}

void D2DTimelineView::createBitmaps() {
  // The renderer, the selection and the visualizer hold pointers to the old targets and must let
  // go before these are released.
  renderer_.setCursorHead(nullptr);
  selection_.setHandleBitmaps(nullptr, nullptr, nullptr, nullptr);
  visualizer_->setCardBitmaps(nullptr, {});
  renderer_.releaseBitmapTargets();
  renderer_.refreshFontFormats();
  const bool compact = engineModel_.compactMode() != 0;
  bitmapsCompact_ = engineModel_.compactMode();

  // Targets are only registered here; renderBitmapTargets runs the callbacks later and again on
  // each repaint. Colours are therefore looked up inside the callbacks, while compact is captured
  // by value so that the shape keeps matching the size chosen now.
  D2DTimelineRenderer::TimelineBitmap* head = renderer_.makeBitmapTarget(
      compact ? kCompactHeadSize : kHeadSize, [this, compact](UIDrawContext* ctx) { paintCursorHead(ctx, compact); });
  renderer_.setCursorHead(head);

  D2DTimelineRenderer::TimelineBitmap* card = renderer_.makeBitmapTarget(kCardSize, [](UIDrawContext* ctx) {
    const UIRect rect{0.0f, 0.0f, kCardSize.width, kCardSize.height};
    ctx->fillRect(ctx->snapToPixels(rect), paletteColor(26), 0.0f);
    const char16_t* glyph = iconGlyph(static_cast<EIcon>(kCardIcon));
    uint32_t length = 0;
    while (glyph[length]) ++length;
    ctx->drawText(glyph, length, rect, 7, paletteColor(18), 2, 2);
  });
  visualizer_->setCardBitmaps(card, kCardSize);

  D2DTimelineRenderer::TimelineBitmap* label = renderer_.makeBitmapTarget(kLabelSize, [](UIDrawContext* ctx) {
    const UIColor c = paletteColor(27);
    ctx->drawPolygon(kLabelPolygon, 7, c, c, 1.0f);
  });
  D2DTimelineRenderer::TimelineBitmap* sideLabel = renderer_.makeBitmapTarget(kSideLabelSize, [](UIDrawContext* ctx) {
    const UIColor c = paletteColor(27);
    ctx->drawPolygon(kSideLabelPolygon, 7, c, c, 1.0f);
  });
  // The first two handle bitmaps stay null: the selection gets the two labels only.
  selection_.setHandleBitmaps(nullptr, nullptr, label, sideLabel);
}

void D2DTimelineView::onDraw(UIDrawContext* ctx) {
  // A delegate called below may drop the last other reference to this view.
  std::shared_ptr<UIView> keep = shared_from_this();
  const float opacity = ctx->getOpacity();
  // Fonts and layouts belong to the previous context, so they are dropped before the new one is
  // set, and the font is made again afterwards. Existing targets are painted for the new context;
  // on the very first draw there are none yet.
  if (renderer_.drawContext() != ctx) {
    renderer_.resetDrawContext();
    renderer_.setDrawContext(ctx);
    if (!renderer_.currentFont()) renderer_.setFontSize(renderer_.fontSize());
    renderer_.renderBitmapTargets(ctx);
  }
  renderer_.setBitmapScale(ctx->getScale());
  if (!bitmapsCreated_) {
    createBitmaps();
    bitmapsCreated_ = true;
    // New targets are still unpainted, so creating them must lead into the repaint below, within
    // the same frame.
    repaintBitmaps_ = true;
  }
  if (repaintBitmaps_) {
    renderer_.renderBitmapTargets(ctx);
    repaintBitmaps_ = false;
  }
  const UISize& size = *ctx->getSize();
  engineModel_.setSize(size.width, size.height);
  UIColor background;
  getEffectiveBackgroundColor(&background, true);
  background.a *= opacity;
  renderer_.setBackgroundColor(background);

  const float dt = ctx->getFrameTime();
  const uint32_t change = engineModel_.update(dt * kUnitsPerSecond, true);
  reportFrame(change, dt);
  lastChange_ = change;
  // A positive timer counts down and stops exactly at 0, the only value that means follow.
  // Negative values are not counted, so -1 holds following off until another call changes it. The
  // flag is derived again on every draw, so setting it elsewhere without the timer lasts only
  // until here.
  if (holdTimer_ > 0.0f) holdTimer_ = std::max(0.0f, holdTimer_ - dt * kUnitsPerSecond);
  engineModel_.setFollowCursor(holdTimer_ == 0.0f);
}

void D2DTimelineView::reportFrame(uint32_t change, float dt) {
  TimelineReport report;
  // A frame without engine change can still carry a selection drag, which is reported on this path
  // only.
  if (change == 0) {
    uint64_t dragged = 0;
    if (selection_.draggedTime(&dragged)) {
      report.flags |= TimelineReport::RF_SelectionDragged;
      report.selectionStart = selection_.selectionStart(true);
      report.selectionEnd = selection_.selectionEnd(true);
      if (delegate_) delegate_->timelineSelectionChanged(this, report.selectionStart, report.selectionEnd);
    }
    // Two layouts reach the renderer's MAX_LAYOUTS_PER_FRAME, so another frame is requested in
    // case texts are still waiting for theirs.
    if (renderer_.layoutsThisFrame() > 1) setNeedsDisplay(false);
  } else {
    setNeedsDisplay(false);
    // Item animation needs more frames but leaves the visible range alone, so the delegate hears
    // nothing about it.
    if (change != Timeline::TimelineEngine::ItemAnimating) {
      report.flags |= TimelineReport::RF_RangeChanged;
      const uint64_t start = engineModel_.rangeStart(true);
      const uint64_t end = engineModel_.rangeEnd(true);
      if (delegate_ && (change == Timeline::TimelineEngine::ZoomedIn || change == Timeline::TimelineEngine::ZoomedOut))
        delegate_->timelineZoomChanged(this, end - start);
      if (delegate_) delegate_->timelineVisibleRangeChanged(this, start, end);
    }
  }
  // Set by the pointer handlers and cleared here, so that one user move is reported to the
  // visualizer once.
  if (userMovedCursor_) {
    report.flags |= TimelineReport::RF_CursorMoved;
    userMovedCursor_ = false;
  }
  if (!visualizer_) return;
  // The visualizer takes milliseconds, unlike the engine. The report also travels back: the
  // visualizer may fill in its pick, and a nonzero start becomes a seek request.
  visualizer_->update(dt * 1000.0f, report);
  if (report.pick.start != 0 && delegate_) delegate_->timelineDidRequestSeek(this, report.pick);
}

// --- input --------------------------------------------------------------------------------------

UIPoint D2DTimelineView::engineSpace(float windowX, float windowY) const {
  // Goes from window to view coordinates and then through the inverse of the drawing transform.
  // The handlers can thus treat x as the time direction even when the layout has turned the axis.
  UIPoint local;
  convertFromWindow(&local, {windowX, windowY});
  return batching_.inverseTransform().map(local);
}

UIPoint D2DTimelineView::touchAt(const UIInputEvent* form, int index) const {
  const UITouchPoint& t = form->pointer.touches[index];
  return engineSpace(static_cast<float>(t.x), static_cast<float>(t.y));
}

bool D2DTimelineView::onEvent(const UIInputEvent* form) {
  if (UIView::onEvent(form)) return true;
  switch (form->type) {
    case UET_Wheel: {
      UIPoint local;
      convertFromWindow(&local, {static_cast<float>(form->wheel.x), static_cast<float>(form->wheel.y)});
      const UISize& size = *getSize();
      // Tested in view coordinates, before the mapping, because the size is the view's own.
      if (local.x < 0.0f || local.y < 0.0f || local.x > size.width || local.y > size.height) return false;
      const UIPoint q = batching_.inverseTransform().map(local);
      engineModel_.zoomAround(q.x, form->wheel.verticalDelta * kWheelFactor, false);
      holdTimer_ = -1.0f;
      setNeedsDisplay(false);
      return true;
    }
    case UET_WindowGoingAway:
      releaseAll();
      return false;
    case UET_ScaleChanged:
      // Painted bitmaps depend on the scale; the targets are kept and only painted again in the
      // next draw.
      repaintBitmaps_ = true;
      setNeedsDisplay(false);
      return false;
    default:
      return false;
  }
}

bool D2DTimelineView::onPointerDown(const UIInputEvent* form) {
  // The first touch must hit the view. During a sequence, only a second touch that is also inside
  // is accepted.
  if (!touching_) {
    if (!isTouchInside(*form, nullptr, 0)) return false;
  } else if (form->pointer.touchCount < 2 || !isTouchInside(*form, nullptr, 1)) {
    return false;
  }
  swipeDistance_ = 0.0f;
  swipeTime_ = 0.0f;
  if (!touching_) {
    engineModel_.stopAnimation();
    const UIPoint q = touchAt(form, 0);
    startPoint_ = lastPoint_ = q;
    const bool secondary = (form->pointer.buttons & UIInputEvent::B_Right) != 0;
    const float xs = engineModel_.timeToPixel(selection_.selectionStart(true), false);
    const float xe = engineModel_.timeToPixel(selection_.selectionEnd(true), false);
    const float xc = engineModel_.timeToPixel(engineModel_.cursorTime(), false);
    // The toolkit's pointer records carry no contact size: the metric alone is the tolerance.
    const float tolerance = UIStyle::metric10();
    // The cursor wins over a selection edge when both are within tolerance, but a secondary press
    // never grabs it. An empty selection has no edges to grab.
    if (std::fabs(xc - q.x) > tolerance || secondary) {
      const bool hasSelection = selection_.selectionStart(true) != selection_.selectionEnd(true);
      if (hasSelection && (std::fabs(q.x - xs) <= tolerance || std::fabs(q.x - xe) <= tolerance)) dragMode_ = DM_Selecting;
    } else {
      dragMode_ = DM_Cursor;
      renderer_.setCursorDragged(true);
    }
    holdTimer_ = -1.0f;
    if (!secondary || dragMode_ == DM_Selecting) {
      if (dragMode_ == DM_None) {
        if (renderer_.isInCursorLabel(q)) {
          dragMode_ = DM_Indicator;
        } else {
          // Sent as a plain press for now. It later becomes a tap on release, is ended when
          // panning starts, or turns into a selection on a long press.
          engineModel_.setPointer(startPoint_, kTapFlags, kSetPointerMode);
        }
      }
    } else if (dragMode_ == DM_None) {
      dragMode_ = DM_Selecting;
      engineModel_.setPointer(startPoint_, kSelectFlags, kSetPointerMode);
    }
  } else {
    startPoint2_ = lastPoint2_ = touchAt(form, 1);
    // Ends the press of the first finger, so that a two-finger gesture is not taken for a tap or a
    // selection by the engine.
    engineModel_.setPointer(startPoint_, kEndFlags, kSetPointerMode);
  }
  touching_ = true;
  setNeedsDisplay(false);
  return true;
}

void D2DTimelineView::onLongPress(const UIPoint& windowPoint) {
  // Counts only while the finger is down and has not yet been given a role; a pan, a cursor drag
  // or a selection is not interrupted.
  if (!touching_ || dragMode_ != DM_None) return;
  startPoint_ = lastPoint_ = engineSpace(windowPoint.x, windowPoint.y);
  engineModel_.stopAnimation();
  dragMode_ = DM_Selecting;
  engineModel_.setPointer(startPoint_, kSelectFlags, kSetPointerMode);
  setNeedsDisplay(false);
}

void D2DTimelineView::onPointerDrag(const UIInputEvent* form) {
  if (!touching_) return;
  std::shared_ptr<UIView> keep = shared_from_this();
  const UIPoint q = touchAt(form, 0);
  if (dragMode_ == DM_None) {
    const float dx = q.x - startPoint_.x;
    const float dy = q.y - startPoint_.y;
    const float threshold = UIStyle::metric10();
    // Squares are compared to avoid the root. The press is ended first so that it cannot become a
    // tap, and the switch below already pans with this same event.
    if (dx * dx + dy * dy >= threshold * threshold) {
      engineModel_.setPointer(q, kEndFlags, kSetPointerMode);
      dragMode_ = DM_Panning;
    }
  }
  switch (dragMode_) {
    case DM_Selecting:
      engineModel_.setPointer(q, kSelectMoveFlags, kSetPointerMode);
      break;
    case DM_Panning:
    case DM_Indicator: {
      const float dx = lastPoint_.x - q.x;
      if (form->pointer.touchCount == 1) {
        // A drag that began within 10 pixels of the right edge tries to scroll rows first; when
        // scrollRows returns false, it scrolls time like any other drag.
        if (startPoint_.x <= engineModel_.innerRect().right - 10.0f ||
            !engineModel_.scrollRows(lastPoint_.y - q.y, true)) {
          visualizer_->scrollByEvents(dx, {q.x, startPoint_.y}, true);
        }
      } else if (form->pointer.touchCount == 0) {
        engineModel_.scrollByPixels(dx, true);
      } else {
        const UIPoint q2 = touchAt(form, 1);
        const float centreY = (q.y - q2.y) * 0.5f + q2.y;
        if (!visualizer_->isOverStrip(centreY)) {
          engineModel_.pinchZoom(q.x, lastPoint_.x - q.x, q2.x, lastPoint2_.x - q2.x);
        } else if (std::fabs(q.x - q2.x) > 1.1920929e-07f) {
          const float r = (lastPoint_.x - lastPoint2_.x) / (q.x - q2.x);
          const float half = engineModel_.contentRect().left + engineModel_.contentWidth() * 0.5f;
          engineModel_.zoomAround(half, (1.0f - r) * -2.0f, true);
          const float before = (lastPoint_.x + lastPoint2_.x) * 0.5f;
          const float after = (q.x + q2.x) * 0.5f;
          visualizer_->scrollByEvents(before - after, {half, centreY}, true);
        }
        lastPoint2_ = q2;
      }
      // Collects distance and time for a fling on release. A negative time, set when one of
      // several fingers lifts, keeps this off until the next press.
      if (swipeTime_ >= 0.0f) {
        const float mx = q.x - lastPoint_.x;
        const float my = q.y - lastPoint_.y;
        float d = std::sqrt(mx * mx + my * my);
        if (lastPoint_.x <= q.x) d = -d;
        // A change of direction or a step under 3 pixels restarts the measurement, so the speed
        // covers just the last steady stretch. After 12 and 10, a step of -5 leaves -5, not 17.
        if (d * swipeDistance_ < 0.0f || std::fabs(d) < 3.0f) {
          swipeDistance_ = 0.0f;
          swipeTime_ = 0.0f;
        }
        swipeDistance_ += d;
        swipeTime_ += eventTime(form);
      }
      break;
    }
    case DM_Cursor:
      engineModel_.setCursorFromPixel(q.x);
      userMovedCursor_ = true;
      if (delegate_) delegate_->timelineDidSelectTime(this, engineModel_.cursorTime());
      break;
    default:
      break;
  }
  lastPoint_ = q;
  setNeedsDisplay(false);
}

void D2DTimelineView::onPointerUp(const UIInputEvent* form) {
  std::shared_ptr<UIView> keep = shared_from_this();
  const int count = std::clamp<int>(form->pointer.touchCount, 0, UIInputEvent::MAX_TOUCHES);
  bool allUp = true;
  // With no touches in the record this stays true, and the sequence ends.
  for (int i = 0; i < count; ++i) allUp = allUp && form->pointer.touches[i].phase == TP_Ended;
  if (count > 1) {
    if (form->pointer.touches[0].phase == TP_Ended) {
      // The second finger takes over the points of the first, so the remaining drag continues
      // without a jump.
      startPoint_ = startPoint2_;
      lastPoint_ = lastPoint2_;
    }
    swipeDistance_ = 0.0f;
    swipeTime_ = -10.0f;
  }
  const UIPoint q = count > 0 ? touchAt(form, 0) : lastPoint_;
  switch (dragMode_) {
    case DM_Selecting:
      engineModel_.setPointer(q, kSelectEndFlags, kSetPointerMode);
      break;
    case DM_None:
      if (!touching_) break;
      // A release without movement is a tap: off the event strip it places the cursor, on the
      // strip it goes to the engine as a release.
      if (!visualizer_->isOverStrip(q.y)) {
        engineModel_.setCursorFromPixel(q.x);
        userMovedCursor_ = true;
        if (delegate_) delegate_->timelineDidSelectTime(this, engineModel_.cursorTime());
      } else {
        engineModel_.setPointer(q, Timeline::TimelineEngine::Release, kSetPointerMode);
      }
      break;
    case DM_Indicator: {
      const UIRect& r = renderer_.cursorLabelRect();
      if (q.x > r.left && q.x < r.right && q.y > r.top && q.y < r.bottom) engineModel_.centerOnCursor(0, false);
      break;
    }
    case DM_Panning:
      // Only a pan by one finger that began off the strip can fling. A distance of 60 in 10 units
      // gives a speed of 6, and the last record must span less than 20 units, so a finger that
      // rested before lifting does not fling.
      if (count == 1 && !visualizer_->isOverStrip(startPoint_.y) && swipeTime_ > 0.0f) {
        const float v = swipeDistance_ / swipeTime_;
        if (std::fabs(v) > kFlingVelocity && eventTime(form) < 2.0f * swipeTime_) {
          visualizer_->scrollByEvents(engineModel_.flingDistance(v * 0.1f) * swipeTime_, {q.x, startPoint_.y}, false);
        }
      }
      break;
    default:
      break;
  }
  // While a finger remains down, the mode and touching_ are kept and the gesture goes on.
  if (allUp) {
    engineModel_.setPointer(lastPoint_, kEndFlags, kSetPointerMode);
    touching_ = false;
    dragMode_ = DM_None;
  }
  renderer_.setCursorDragged(false);
  setNeedsDisplay(false);
}

void D2DTimelineView::onPointerCancel(const UIInputEvent*, uint32_t) {
  // Ends the sequence as a release would, but without a tap, a fling or a delegate call.
  engineModel_.setPointer(lastPoint_, kEndFlags, kSetPointerMode);
  touching_ = false;
  dragMode_ = DM_None;
  renderer_.setCursorDragged(false);
  setNeedsDisplay(false);
}

// --- resources ----------------------------------------------------------------------------------

void D2DTimelineView::releaseAll() {
  // Holders go before what they hold: thumbnails, item resources and batched calls first, then the
  // painted bitmaps and the text layouts.
  visualizer_->clearThumbnails();
  engineModel_.releaseItemResources();
  batching_.discard();
  // The items must not keep the painted bitmaps that go now.
  renderer_.setCursorHead(nullptr);
  selection_.setHandleBitmaps(nullptr, nullptr, nullptr, nullptr);
  visualizer_->setCardBitmaps(nullptr, {});
  renderer_.releaseBitmapTargets();
  renderer_.clearTextCache();
  renderer_.trimLayoutCache(true);
  FATAL_ASSERT_MSG(renderer_.bitmapTargets().empty(), "bitmapRenderTargets_.empty()");
  // Stops the program if a holder was missed above; a new user of renderer bitmaps or texts has to
  // be released before this point.
  FATAL_ASSERT_MSG(renderer_.layoutRefs() == 0 && renderer_.bitmapRefs() == 0, "layoutRefs == 0 && bitmapRefs == 0");
  renderer_.releaseBitmapTargets();
  // Makes the next onDraw create and paint the bitmaps again, so the view stays usable after a
  // release.
  bitmapsCreated_ = false;
  repaintBitmaps_ = true;
}

void D2DTimelineView::releaseResources() { releaseAll(); }

}  // namespace app
