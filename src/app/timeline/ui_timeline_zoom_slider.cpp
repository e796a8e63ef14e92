/*
 * Turns pointer, wheel and glide movement into a time span on a fixed table of steps. The position
 * is a step index plus a fraction that runs from 1 at that step down to 0 at the next longer one.
 * Drags, wheel turns and the glide all go through moveBy, which offers the new span to the zoom
 * callback and restores the old position when the span is refused. setZoom places the scale from
 * outside, but only while the drag state is idle.
 */
#include "app/timeline/ui_timeline_zoom_slider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/platform/counter.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"

namespace app {

namespace {

enum : uint32_t { T_Hour = 542, T_Hours = 543, T_Ms = 544, T_Min = 545, T_Months = 546, T_S = 547, T_Week = 548,
                  T_Weeks = 549, T_Year = 550 };

struct StepRow {
  uint64_t span;  // 90 kHz ticks
  const char16_t* number;
  uint32_t unit;
};

// The spans must rise strictly, because setZoom searches upwards and divides by the unsigned gap
// between neighbours. Three months count as 93 days, six as 186 and a year as 365.
constexpr StepRow kSteps[UITimelineZoomSlider::STEP_COUNT] = {
    {9000, u"100", T_Ms},
    {45000, u"500", T_Ms},
    {90000, u"1", T_S},
    {1350000, u"15", T_S},
    {2700000, u"30", T_S},
    {5400000, u"1", T_Min},
    {27000000, u"5", T_Min},
    {81000000, u"15", T_Min},
    {162000000, u"30", T_Min},
    {324000000, u"1", T_Hour},
    {3888000000, u"12", T_Hours},
    {7776000000, u"24", T_Hours},
    {54432000000, u"1", T_Week},
    {108864000000, u"2", T_Weeks},
    {217728000000, u"4", T_Weeks},
    {723168000000, u"3", T_Months},
    {1446336000000, u"6", T_Months},
    {2838240000000, u"1", T_Year},
};

// The unit column in the language of the first slider built.
const char16_t* const* unitTexts() {
  static const char16_t* units[UITimelineZoomSlider::STEP_COUNT] = {};
  // The first entry doubles as the filled mark. The pointers are kept for the rest of the run, so
  // their texts must last as long.
  if (!units[0]) {
    for (uint32_t i = 0; i < UITimelineZoomSlider::STEP_COUNT; ++i)
      units[i] = sys::localizedText(sys::currentLanguage(), kSteps[i].unit);
  }
  return units;
}

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

UIRunLoop* runLoop() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager ? manager->getRunLoop() : nullptr;
}

// The time a pointer record spans, in units of 1/100 s.
float eventTime(const UIInputEvent* form) {
  const UITouchPoint& t = form->pointer.touches[0];
  // A time that does not advance gives 0, since the unsigned difference would wrap; 16 ms become
  // 1.6 units.
  const uint64_t ms = t.time > t.previousTime ? sys::counterToMs(t.time - t.previousTime) : 0;
  return static_cast<float>(ms) * 0.001f * UITimelineZoomSlider::kTimeScale;
}

UIPoint touchPoint(const UIInputEvent* form) {
  return {static_cast<float>(form->pointer.touches[0].x), static_cast<float>(form->pointer.touches[0].y)};
}

}  // namespace

uint64_t UITimelineZoomSlider::stepSpan(uint32_t step) { return kSteps[std::min(step, STEP_COUNT - 1)].span; }

UITimelineZoomSlider::UITimelineZoomSlider(const UIPoint& origin, const UISize& size) : UIView(origin, size) {
  setClipsToBounds(true);
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  UITextContext* text = graphics ? graphics->getTextContext() : nullptr;
  UITextFormat* format = text ? text->getTextFormat(1, 0.0f) : nullptr;
  const char16_t* const* units = unitTexts();
  float widest = 0.0f;
  for (uint32_t i = 0; i < STEP_COUNT; ++i) {
    steps_[i].span = kSteps[i].span;
    steps_[i].labelWidth = 0.0f;
    if (!format) continue;
    std::u16string label = std::u16string(kSteps[i].number) + u" " + units[i];
    if (label.size() > MAX_LABEL_LENGTH) label.resize(MAX_LABEL_LENGTH);
    UITextLayoutParams params;
    params.flags = 2;  // one line
    params.maxWidth = 1000.0f;
    params.maxHeight = 100.0f;
    UINativeTextLayout* layout = text->createTextLayout(label.data(), static_cast<uint32_t>(label.size()), format,
                                                        &params);
    if (!layout) continue;
    const UITextMetrics metrics = text->getTextMetrics(layout);
    steps_[i].label = UITextLayout::create(text, layout);
    steps_[i].labelWidth = metrics.width;
    widest = std::max(widest, metrics.width);
    labelHeight_ = std::max(labelHeight_, metrics.height);
  }
  // A label starts 10 pixels right of its line, which leaves 15 before the next line: a widest
  // label of 60 makes slots of 85. Without any label the width is 25, never 0.
  slotWidth_ = widest + 2.5f * kLabelMargin;
}

UITimelineZoomSlider::~UITimelineZoomSlider() { unregister(); }

void UITimelineZoomSlider::unregister() {
  if (!registered_) return;
  registered_ = false;
  if (UIRunLoop* loop = runLoop()) loop->removeItem(this);
}

uint64_t UITimelineZoomSlider::currentSpan() const {
  // stepIndex_ stays at 16 or below, so a longer neighbour exists. Step 5 (1 min) with fraction
  // 0.5 gives 5400000 + 21600000 * 0.5 = 16200000 ticks, which is 3 min.
  const uint64_t low = steps_[stepIndex_].span;
  const uint64_t high = steps_[std::min(stepIndex_ + 1, STEP_COUNT - 1)].span;
  return low + static_cast<uint64_t>(static_cast<double>(high - low) * (1.0 - fraction_));
}

void UITimelineZoomSlider::setZoom(uint64_t span) {
  if (dragState_ != DS_Idle || span < steps_[0].span) return;
  // The search starts one step below the present one, or at the bottom when that step is already
  // too long; the check above ensures that step 0 fits.
  uint32_t index = stepIndex_ > 0 ? stepIndex_ - 1 : 0;
  if (steps_[index].span > span) index = 0;
  while (index + 1 < STEP_COUNT && steps_[index + 1].span <= span) ++index;
  index = std::min(index, LAST_STEP_INDEX);
  stepIndex_ = index;
  const uint64_t low = steps_[index].span;
  const uint64_t high = steps_[index + 1].span;
  fraction_ = span >= steps_[STEP_COUNT - 1].span
                  ? 0.0f
                  : std::max(0.0f, static_cast<float>(1.0 - static_cast<double>(span - low) /
                                                                static_cast<double>(high - low)));
  setNeedsDisplay(false);
}

void UITimelineZoomSlider::moveBy(float pixels) {
  // One call may cross one step at most, because the fraction is corrected by 1 only once below.
  // The negated test also turns NaN away.
  if (!(std::fabs(pixels) < slotWidth_)) return;
  const uint32_t oldIndex = stepIndex_;
  const float oldFraction = fraction_;
  fraction_ += pixels / slotWidth_;
  // Below 0 the position passes to the next longer step: 0.1 - 0.3 = -0.2 becomes 0.8 one step up.
  // At either end of the scale the fraction is pinned instead.
  if (fraction_ < 0.0f) {
    if (stepIndex_ < LAST_STEP_INDEX) {
      fraction_ += 1.0f;
      ++stepIndex_;
    } else {
      fraction_ = 0.0f;
    }
  } else if (fraction_ > 1.0f) {
    if (stepIndex_ > 0) {
      fraction_ -= 1.0f;
      --stepIndex_;
    } else {
      fraction_ = 1.0f;
    }
  }
  // The callback may drop the last other reference to the slider.
  std::shared_ptr<UIView> keep = shared_from_this();
  if (!zoomCallback || !zoomCallback(this, currentSpan())) {
    stepIndex_ = oldIndex;
    fraction_ = oldFraction;
  }
  setNeedsDisplay(false);
}

void UITimelineZoomSlider::glide(uint32_t elapsedMs) {
  if (dragState_ != DS_Released) return;
  // The move grows with the square of the frame time: 16 ms give d = 0.288, so a velocity of 20
  // moves about 1.66 pixels. The velocity loses a tenth per call, however long the frame was.
  const float d = static_cast<float>(elapsedMs) * 0.001f * 18.0f;
  const float v = dragDistance_;
  dragDistance_ = v * 0.9f;
  if (std::fabs(v) < 0.01f) dragState_ = DS_Idle;
  moveBy(d * v * d);
}

uint32_t UITimelineZoomSlider::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  std::shared_ptr<UIView> keep = shared_from_this();
  glide(elapsedMs);
  if (dragState_ != DS_Idle) return 0;
  // Cleared together with the returned 1, so that a later release adds the item again. A drag that
  // interrupts the glide returns 0 and keeps the item registered.
  registered_ = false;
  return 1;
}

void UITimelineZoomSlider::onDraw(UIDrawContext* ctx) {
  // Without a surface cache each draw advances the glide, and the redraw that moveBy requests
  // brings the next one.
  if (!hasSurfaceCache()) glide(static_cast<uint32_t>(ctx->getFrameTime() * 1000.0f + 0.5f));
  const UISize& size = *getSize();
  // At fraction 1 the line of stepIndex_ lies under the centre marker, at fraction 0 the line of
  // the step after it.
  const float x0 = size.width / 2 - 2 * slotWidth_ + slotWidth_ * fraction_;
  const float labelY = (size.height - labelHeight_) / 2;
  for (int k = 0; k < 3; ++k) {
    const int step = static_cast<int>(stepIndex_) - 1 + k;
    if (step < 0 || step >= static_cast<int>(STEP_COUNT)) continue;
    const float x = x0 + static_cast<float>(k) * slotWidth_;
    const UIColor color = paletteColor(step % 2 == 0 ? 37 : 38);
    ctx->drawLine({x, 5.0f}, {x, size.height - 5.0f}, color, 1.0f);
    if (steps_[step].label) ctx->drawTextLayout(steps_[step].label->getLayout(), {x + kLabelMargin, labelY}, color);
  }
  ctx->drawLine({size.width / 2, 5.0f}, {size.width / 2, size.height - 5.0f}, paletteColor(22), 1.0f);
}

bool UITimelineZoomSlider::onEvent(const UIInputEvent* form) {
  if (form->type != UET_Wheel) return false;
  UIPoint local;
  convertFromWindow(&local, {static_cast<float>(form->wheel.x), static_cast<float>(form->wheel.y)});
  const UISize& size = *getSize();
  if (local.x < 0.0f || local.y < 0.0f || local.x > size.width || local.y > size.height) return false;
  moveBy(form->wheel.verticalDelta * kWheelFactor);
  return true;
}

bool UITimelineZoomSlider::onPointerDown(const UIInputEvent* form) {
  if (!isTouchInside(*form, nullptr, 0)) return false;
  lastPoint_ = touchPoint(form);
  // Touching a gliding strip stops it, since glide acts only in DS_Released.
  dragDistance_ = 0.0f;
  dragTime_ = 0.0f;
  dragState_ = DS_Dragging;
  return true;
}

void UITimelineZoomSlider::onPointerDrag(const UIInputEvent* form) {
  if (dragState_ != DS_Dragging) return;
  const UIPoint p = touchPoint(form);
  const float dx = p.x - lastPoint_.x;
  const float dy = p.y - lastPoint_.y;
  std::shared_ptr<UIView> keep = shared_from_this();
  moveBy(dx);
  dragTime_ += eventTime(form);
  // The length takes its sign from dx: 3 across and 4 down count as 5. A change of direction or a
  // step under 3 pixels restarts the sum, so moves of 10, 8 and -6 leave -6.
  float d = std::sqrt(dx * dx + dy * dy);
  if (!(dx > 0.0f)) d = -d;
  if (d * dragDistance_ < 0.0f || std::fabs(d) < 3.0f) dragDistance_ = 0.0f;
  dragDistance_ += d;
  lastPoint_ = p;
  setNeedsDisplay(false);
}

void UITimelineZoomSlider::onPointerUp(const UIInputEvent* form) {
  if (dragState_ != DS_Dragging) return;
  const float t = eventTime(form);
  // A flick needs an average above 2 pixels per 1/100 s and no long rest before the release: 60
  // pixels in 20 units glide, provided the release record spans less than 40 units.
  const bool glides = dragTime_ > 0.0f && std::fabs(dragDistance_ / dragTime_) > 2.0f && 2.0f * dragTime_ > t;
  if (glides && hasSurfaceCache() && !registered_) {
    if (UIRunLoop* loop = runLoop()) registered_ = loop->addItem(this);
  }
  // With a surface cache only the run loop glides: without its item nothing would end the state.
  const bool driven = !hasSurfaceCache() || registered_;
  // With a distance of 0 the next glide call ends the released state.
  if (!glides || !driven) {
    dragDistance_ = 0.0f;
    dragTime_ = 0.0f;
  }
  dragState_ = driven ? DS_Released : DS_Idle;
  setNeedsDisplay(false);
}

void UITimelineZoomSlider::onPointerCancel(const UIInputEvent*, uint32_t) {
  dragDistance_ = 0.0f;
  dragTime_ = 0.0f;
  dragState_ = DS_Idle;
  unregister();
}

}  // namespace app
