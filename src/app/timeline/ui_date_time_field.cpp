/*
 * Holds one time in 90 kHz ticks and shows it as two formatted texts and two clock hands on a
 * button. New times from the constructor, the owner or the picker all go through setTime, which
 * refreshes texts and hands and marks the layouts dirty; the next draw that has its contexts
 * rebuilds the layouts and places them. A press opens a date picker in a popover, and its changes
 * come back through dateTimeChanged, where the owner can refuse them before they are stored.
 * closePicker cuts the links from picker and popover back to the field before releasing them.
 */
#include "app/timeline/ui_date_time_field.h"

#include <cmath>
#include <cstring>

#include "foundation/platform/date_pattern.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/wall_clock.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/popover_style.h"
#include "ui/popovercontroller.h"

namespace app {

namespace {

// Each unit builds on the last: 60 * 90000 = 5400000, 60 times that for an hour, 24 hours for a
// day. The day no longer fits in 32 bits.
constexpr uint64_t TICKS_PER_SECOND = 90000;
constexpr uint64_t TICKS_PER_MINUTE = 5400000;
constexpr uint64_t TICKS_PER_HOUR = 324000000;
constexpr uint64_t TICKS_PER_DAY = 7776000000;
// Keeps the low 51 bits, some 790 years of ticks, and drops whatever lies above them.
constexpr uint64_t WALL_CLOCK_MASK = 0x7ffffffffffff;
constexpr float HALF_PI = 1.5707963f;

// Copies at most capacity - 1 units, cutting a longer source. Capacity must be at least 1, since
// the terminator is always written.
void copyText(char16_t* destination, const char16_t* source, size_t capacity) {
  size_t n = 0;
  while (n + 1 < capacity && source[n]) {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = 0;
}

size_t length(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

UIDateTimeField::UIDateTimeField(UIPoint origin, UISize size, bool noClock)
    : UIButton(u"Date/Time", origin, size, 0), noClock_(noClock ? 1 : 0) {
  UIStyle::styleButton(this, 0, 1);
  datePattern_ = sys::localizedDatePattern(u"MM/dd/yyyy");
  timePattern_ = sys::localizedDatePattern(u"HH:mm:ss");
  onClick = [this](UIButton*, const UIEvent&) { showDatePicker(); };
  uint64_t now = 0;
  sys::timeNow(&now, true);
  now &= WALL_CLOCK_MASK;
  // second_ starts at all ones, which no masked time reaches, so this first call passes the
  // same-second test. The patterns must be loaded by now because setTime formats with them.
  setTime(&now);
}

UIDateTimeField::~UIDateTimeField() {
  // The click handler, picker and popover all refer to this object, so they are cut off before the
  // patterns and members go.
  onClick = {};
  closePicker();
  sys::releaseDatePattern(datePattern_);
  sys::releaseDatePattern(timePattern_);
}

void UIDateTimeField::setTime(const uint64_t* time) {
  const uint64_t t = *time;
  const uint64_t s = t / TICKS_PER_SECOND;
  // Within one second even time_ keeps its old value: after 90000, a call with 179999 changes
  // nothing, while 180000 does.
  if (s == second_) return;
  time_ = t;
  second_ = s;
  sys::formatDateTime(t, datePattern_, false, dateText_, TEXT_CAPACITY);
  sys::formatDateTime(t, timePattern_, false, timeText_, TEXT_CAPACITY);
  copyText(dateDisplay_, dateText_, sizeof(dateDisplay_) / sizeof(char16_t));
  copyText(timeDisplay_, timeText_, sizeof(timeDisplay_) / sizeof(char16_t));
  // Minutes within the hour: 01:30:00 is 486000000 ticks, giving 90 - 60 * 1 = 30.
  const uint64_t minute = t / TICKS_PER_MINUTE - 60 * (t / TICKS_PER_HOUR);
  // A minute is 1/60 of a turn, and the quarter turn taken off puts 0 at the top. Minute 30 gives
  // about 1.571, so the hand is (0, 1), pointing down.
  const float minuteAngle = static_cast<float>(minute) * 0.10471976f - HALF_PI;
  minuteHand_[0] = std::cos(minuteAngle);
  minuteHand_[1] = std::sin(minuteAngle);
  // The hour runs from 0 to 23 at 30 degrees each, so 15 points right just as 3 does.
  const uint64_t hour = t / TICKS_PER_HOUR - 24 * (t / TICKS_PER_DAY);
  const float hourAngle = static_cast<float>(hour) * 0.5235988f - HALF_PI;
  hourHand_[0] = std::cos(hourAngle);
  hourHand_[1] = std::sin(hourAngle);
  layoutsDirty_ = true;
  setNeedsDisplay(false);
}

void UIDateTimeField::setTimeSeconds(const uint32_t* seconds) {
  // Widened before multiplying; in 32 bits anything above 47721 seconds would wrap.
  const uint64_t t = static_cast<uint64_t>(*seconds) * TICKS_PER_SECOND;
  setTime(&t);
}

void UIDateTimeField::setTextVisible(bool visible) {
  const uint8_t v = visible ? 1 : 0;
  if (v == textVisible_) return;
  textVisible_ = v;
  setNeedsDisplay(false);
}

void UIDateTimeField::updateTextLayouts(UIGraphicsContext* graphics, const UISize& size) {
  UITextContext* text = graphics->getTextContext();
  FATAL_ASSERT(text);
  const TitleStyle& style = getTitleStyle(getState());
  UITextFormat* font = text->getTextFormat(style.fontClass, style.fontSize);
  const float fontSize = style.fontSize != 0 ? style.fontSize : (font ? text->getFontSize(font) : 0.0f);
  UITextFormat* timeFont = noClock_ ? text->getTextFormat(4, fontSize) : font;
  UITextLayoutParams params;
  params.maxWidth = size.width / 2;
  params.maxHeight = size.height;
  params.flags = 2;
  textLayout_.reset();
  textLayoutTime_.reset();
  textLayout_ = UITextLayout::create(
      text, text->createTextLayout(dateDisplay_, static_cast<uint32_t>(length(dateDisplay_)), font, &params));
  textLayoutTime_ = UITextLayout::create(
      text, text->createTextLayout(timeDisplay_, static_cast<uint32_t>(length(timeDisplay_)), timeFont, &params));
  // A wrapper without an inner layout counts as a failure too, so the assert below catches both
  // cases.
  if (textLayout_ && !textLayout_->getLayout()) textLayout_.reset();
  if (textLayoutTime_ && !textLayoutTime_->getLayout()) textLayoutTime_.reset();
  FATAL_ASSERT(textLayout_ && textLayoutTime_);
}

void UIDateTimeField::onDraw(UIDrawContext* ctx) {
  const float W = getSize()->width;
  const float H = getSize()->height;
  IUIViewManager* manager = UIViewManager::instance();
  UITextContext* text = ctx->getTextContext();
  // While a context is missing the flag stays set, and a later draw tries again.
  if (layoutsDirty_ && manager && manager->getGraphicsContext() && text) {
    updateTextLayouts(manager->getGraphicsContext(), *getSize());
    const float f = getTitleStyle(getState()).fontSize != 0 ? getTitleStyle(getState()).fontSize : H;
    // Distance from the clock centre to each text: font size 12 gives 4, plus 6 when the clock is
    // shown, so 10.
    float gap = std::ceil(f * 0.33f);
    if (!noClock_) gap += std::floor(f * 0.5f);
    const UITextMetrics date = text->getTextMetrics(textLayout_->getLayout());
    const UITextMetrics time = text->getTextMetrics(textLayoutTime_->getLayout());
    if (date.width > 0 && date.height > 0 && time.width > 0 && time.height > 0) {
      switch (getTitleAlignment()) {
        case 0:
          dateX_ = 0;
          clockX_ = date.width + gap;
          timeX_ = date.width + 2 * gap;
          break;
        // Worked back from the right edge: W 200, gap 10, time 50 wide and date 60 wide put the
        // time at 150, the clock at 140 and the date at 70.
        case 1:
          timeX_ = W - time.width;
          clockX_ = timeX_ - gap;
          dateX_ = clockX_ - (date.width + gap);
          break;
        default: {
          // The clock sits in the middle: W 200 and gap 10 give c = 90, so the date ends at 90 and
          // the time starts at 110.
          const float c = W / 2 - gap;
          clockX_ = W / 2;
          timeX_ = W - c;
          dateX_ = c - date.width;
          break;
        }
      }
    }
    layoutsDirty_ = false;
  }
  const UIColor& colour = getTitleStyle(getState()).color;
  // Time 0 shows no texts, though the clock is still drawn.
  if (textVisible_ && time_ != 0 && textLayout_ && textLayoutTime_) {
    ctx->drawTextLayout(textLayout_->getLayout(), {dateX_, 0}, colour);
    ctx->drawTextLayout(textLayoutTime_->getLayout(), {timeX_, 0}, colour);
  }
  if (!noClock_) {
    float cx = clockX_;
    float cy = (H + 1) / 2;
    if (!ctx->isSubpixel()) {
      cx = ctx->snap(cx);
      cy = ctx->snap(cy);
    }
    const float r = CLOCK_RADIUS;
    ctx->strokeEllipse({cx - r, cy - r, cx + r, cy + r}, CLOCK_GREY, 1.0f);
    ctx->drawLine({cx, cy}, {cx + minuteHand_[0] * r * 0.75f, cy + minuteHand_[1] * r * 0.75f}, CLOCK_GREY, 1.0f);
    ctx->drawLine({cx, cy}, {cx + hourHand_[0] * r * 0.6f, cy + hourHand_[1] * r * 0.6f}, CLOCK_GREY, 1.0f);
  }
}

bool UIDateTimeField::isPickerOpen() const { return popover_ && popover_->isPresented(); }

void UIDateTimeField::closePicker() {
  if (picker_) picker_->setDelegate(nullptr);
  if (popover_) {
    // Emptied before the dismissal, so closing from here does not reach pickerClosed.
    popover_->dismissCallback_ = {};
    if (popover_->isPresented()) popover_->dismiss(UIPopoverControllerBase::DR_Cancelled);
  }
  popover_.reset();
  picker_.reset();
}

void UIDateTimeField::showDatePicker() {
  if (isPickerOpen()) {
    closePicker();
    return;
  }
  // A popover that was dismissed elsewhere may still be held, so its links are cut before new
  // objects replace it.
  closePicker();
  picker_ = std::make_shared<UIDatePicker>(UIPoint{0, 0}, UISize{350, 500});
  picker_->setDebugName("dateti0-1#UIDatePicker");
  picker_->setDelegate(this);
  UIPopoverStyle style;
  UIStyle::stylePopover(&style, 0);
  UIStyle::color(&style.backgroundColor, 4);
  style.arrowColor = style.backgroundColor;
  style.sourceView = this;
  popover_ = std::make_shared<UIPopoverController>();
  popover_->setContentView(picker_, &style);
  popover_->dismissCallback_ = [this](uint32_t reason) {
    if (reason == UIPopoverControllerBase::DR_Accepted && pickerClosed) pickerClosed(&time_);
  };
  SYSTEMTIME shown{};
  sys::ticksToSystemTime(time_, &shown);
  picker_->setDateTime(shown);
  popover_->present(nullptr);
}

void UIDateTimeField::dateTimeChanged(const SYSTEMTIME* dateTime) {
  if (!dateTime) return;
  uint64_t t = 0;
  if (!sys::ticksFromSystemTime(*dateTime, &t)) return;
  t &= WALL_CLOCK_MASK;
  // The owner is asked before the store, so time() still gives the old value during the call.
  // Without a callback every convertible date is taken.
  if (timeChanged && !timeChanged(this, &t)) return;
  setTime(&t);
}

}  // namespace app
