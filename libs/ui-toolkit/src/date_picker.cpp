/*
 * Draws a month page with hour and minute sliders and reports the chosen date and time to a
 * delegate. showMonth fills two mirrored tables, one from day to cell for drawing and one from
 * cell to day for hit testing, while layoutSubviews sets the rectangles and text layouts both rely
 * on. A selected year of 0 means that no day is picked yet, and until then slider changes are
 * stored but not reported. The value given to setDateTime is kept aside, so that Cancel or an
 * outside close can report it again.
 */
#include "ui/date_picker.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/date_locale.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/format_wide.h"
#include "ui/button.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/popovercontroller.h"
#include "ui/slider.h"
#include "ui/switch.h"

namespace {

constexpr EIcon kPreviousIcon = static_cast<EIcon>(26);
constexpr EIcon kNextIcon = static_cast<EIcon>(25);
constexpr uint32_t kCancelTextId = 55;
constexpr uint32_t kOkTextId = 286;
constexpr uint32_t kHoursTextId = 139;
constexpr uint32_t kMinutesTextId = 140;
// The application's header-bar height.
constexpr float kBottomBand = 60.0f;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// Null when the manager, its graphics context or the text context is absent; the callers here test
// for it.
UITextContext* textContext() {
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  return graphics ? graphics->getTextContext() : nullptr;
}

uint32_t length(const char16_t* text) {
  uint32_t n = 0;
  while (text && text[n]) ++n;
  return n;
}

UINativeTextLayout* makeLayout(UITextContext* text, const char16_t* s, uint32_t fontClass, float w, float h,
                               uint32_t align, uint32_t verticalAlign) {
  // A null result is allowed: onDraw skips layouts that are missing.
  if (!text || !s) return nullptr;
  UITextLayoutParams params;
  params.horizontalAlignment = align;
  params.verticalAlignment = verticalAlign;
  params.maxWidth = w;
  params.maxHeight = h;
  return text->createTextLayout(s, length(s), text->getTextFormat(fontClass, 0.0f), &params);
}

void styleMonthButton(UIButton* button) {
  button->setBackgroundColor({0.0f, 0.0f, 0.0f, 0.0f}, UBS_All);
  button->setTitleStyle(palette(35), 7, 0.0f, UBS_All);
  button->setTitleColor(palette(33), UBS_Highlighted);
  button->setTitleColor(palette(33), UBS_Pressed);
  button->setTitleColor(palette(9), UBS_Disabled);
}

// All four edges count as inside, which is why hitDay has to clamp the row and column.
bool insideInclusive(const UIRect& r, const UIPoint& p) {
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

}  // namespace

uint32_t UIDatePicker::daysInMonth(uint32_t month, int32_t year) {
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  // Any number other than the listed months gets 31; the month is not checked here.
  if (month != 2) return 31;
  // 2000 is a leap year through the 400 rule, 1900 is not, and 2024 is through the first test.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

UIDatePicker::UIDatePicker(const UIPoint& origin, const UISize& size) : UIView(origin, size) {
  const float w = size.width;
  const float h = size.height;
  setCacheMode(CRM_ResizeKind);
  setDrawFlags(DRF_Opaque, true, DFM_Self);
  selectionColor_ = palette(21);
  setBackgroundColor(palette(6));

  previousButton_ = std::make_shared<UIButton>(iconGlyph(kPreviousIcon), UIPoint{10, 0}, UISize{60, 46}, 0);
  styleMonthButton(previousButton_.get());
  previousButton_->setAutoresizingMask(1);
  previousButton_->setTitleAlignment(0);
  previousButton_->onClick = [this](UIButton*, const UIEvent&) {
    // January steps back to December of the year before. showMonth rejects years it cannot show,
    // so no limit is needed here.
    if (shownMonth_.month <= 1) {
      showMonth(12, shownMonth_.year - 1);
    } else {
      showMonth(static_cast<uint16_t>(shownMonth_.month - 1), shownMonth_.year);
    }
  };
  addSubview(previousButton_);
  nextButton_ = std::make_shared<UIButton>(iconGlyph(kNextIcon), UIPoint{w - 80, 0}, UISize{60, 46}, 0);
  styleMonthButton(nextButton_.get());
  nextButton_->setAutoresizingMask(2);
  nextButton_->setTitleAlignment(1);
  nextButton_->onClick = [this](UIButton*, const UIEvent&) {
    if (shownMonth_.month >= 12) {
      showMonth(1, shownMonth_.year + 1);
    } else {
      showMonth(static_cast<uint16_t>(shownMonth_.month + 1), shownMonth_.year);
    }
  };
  addSubview(nextButton_);

  const auto makeSlider = [this, w](float maximum) {
    // Position and width are provisional; layoutSubviews replaces them.
    auto slider = std::make_shared<UISlider>(UIPoint{0, 0}, UISize{0.7f * w, 30}, 1.0f);
    slider->setMinimum(0);
    slider->setMaximum(maximum);
    slider->setKnobInsets(-12.0f);
    slider->setValueLabel(true, palette(21));
    slider->setKnobLift(true);
    slider->setTrackColor(palette(0));
    addSubview(slider);
    return slider;
  };
  hourSlider_ = makeSlider(23);
  hourSlider_->onValueChanged = [this](UISlider*, float value) {
    // The offset is 12 in the afternoon half of a 12-hour clock and 0 otherwise, so slider value 3
    // becomes 15 or 3.
    selected_.hour = static_cast<uint16_t>(hourOffset_ + static_cast<uint32_t>(value));
    if (selected_.year != 0) report(selected_);
  };
  minuteSlider_ = makeSlider(59);
  minuteSlider_->onValueChanged = [this](UISlider*, float value) {
    selected_.minute = static_cast<uint16_t>(value);
    if (selected_.year != 0) report(selected_);
  };
  ampmSwitch_ = std::make_shared<UISwitch>(UIPoint{0, 0}, UISize{60, 24});
  ampmSwitch_->setOn(false, false);
  ampmSwitch_->onChange = [this](UISwitch* sender) {
    ampmSwitch_->setOn(sender->isOn(), false);
    hourOffset_ = ampmSwitch_->isOn() ? 12 : 0;
    if (selected_.year != 0) {
      // The slider keeps its place when the half of the day changes, so the hour moves by 12: 3
      // becomes 15 and back.
      selected_.hour = sliderHour();
      report(selected_);
    }
  };
  addSubview(ampmSwitch_);

  // This needs the sliders and the switch to exist, and must come before the clock is read,
  // because the code below depends on use24Hour_ and showMonth on firstDayOfWeek_. No refresh is
  // asked for, as no month is shown yet.
  applyLocale(false);

  uint64_t ticks = 0;
  sys::timeNow(&ticks, true);
  if (sys::ticksToSystemTime(ticks, &now_)) {
    now_.second = 0;
    uint16_t hour = now_.hour;
    // On a 12-hour clock 15 is split into slider value 3 and an offset of 12.
    if (!use24Hour_ && hour >= 12) {
      hour = static_cast<uint16_t>(hour - 12);
      ampmSwitch_->setOn(true, false);
      hourOffset_ = 12;
    }
    hourSlider_->setValue(hour, false, true);
    minuteSlider_->setValue(now_.minute, false, true);
    // The current time only presets the sliders and the page; no day counts as picked.
    selected_.year = 0;
    showMonth(now_.month, now_.year);
  }

  const uint32_t language = sys::currentLanguage();
  cancelButton_ = std::make_shared<UIButton>(sys::localizedText(language, kCancelTextId), UIPoint{0, 0}, UISize{80, 32}, 0);
  okButton_ = std::make_shared<UIButton>(sys::localizedText(language, kOkTextId), UIPoint{0, 0}, UISize{80, 32}, 0);
  UIStyle::styleButton(cancelButton_.get(), 6, 1);
  UIStyle::styleButton(okButton_.get(), 7, 1);
  for (const auto& button : {cancelButton_, okButton_}) {
    UIRect content;
    button->getContentBounds(&content);
    // The caption gets 40 units of room but the button is at least 80 wide: a content width of 55
    // gives 95, one of 30 gives 80.
    const float width = std::max(80.0f, (content.isEmpty() ? 0.0f : content.width()) + 40.0f);
    button->setSize({width, 32});
  }
  // Placed from the right edge: at a width of 320 an 80-wide Cancel starts at 220, and a 95-wide
  // OK at 220 - 95 - 20 = 105.
  const float cancelX = std::ceil(w - cancelButton_->getSize()->width - 20.0f);
  // A 32-high button 46 above the bottom edge leaves 14 units on both sides of it inside the
  // 60-high band.
  const float y = std::ceil(h - 46.0f);
  cancelButton_->setPosition({cancelX, y});
  okButton_->setPosition({cancelX - okButton_->getSize()->width - 20.0f, y});
  cancelButton_->onClick = [this](UIButton*, const UIEvent&) {
    // The flag is set before the popover is dismissed, because onHierarchyChanged tests it and
    // would otherwise report the old value a second time.
    restored_ = true;
    report(initial_);
    if (popover) popover->dismiss(UIPopoverControllerBase::DR_Cancelled);
  };
  okButton_->onClick = [this](UIButton*, const UIEvent&) {
    // Nothing is reported here, since each change went out when it was made. The flag stops the
    // removal from putting the old value back.
    accepted_ = true;
    if (popover) popover->dismiss(UIPopoverControllerBase::DR_Accepted);
  };
  addSubview(cancelButton_);
  addSubview(okButton_);
  setNeedsLayout(false);
}

UIDatePicker::~UIDatePicker() { releaseTextLayouts(); }

void UIDatePicker::report(const SYSTEMTIME& value) {
  if (delegate_) delegate_->dateTimeChanged(&value);
}

uint16_t UIDatePicker::sliderHour() const {
  return static_cast<uint16_t>(static_cast<uint32_t>(hourSlider_->getValue()) + hourOffset_);
}

// Splits an hour from 0 to 23 into slider, switch and offset, the reverse of sliderHour. On a
// 12-hour clock 0 gives slider 0 in the morning half, 12 gives slider 0 in the afternoon half, and
// 15 gives 3.
void UIDatePicker::showHour(uint16_t hour) {
  if (use24Hour_) {
    hourOffset_ = 0;
    hourSlider_->setValue(hour, false, false);
    return;
  }
  const bool afternoon = hour >= 12;
  hourSlider_->setValue(afternoon ? hour - 12 : hour, false, false);
  ampmSwitch_->setOn(afternoon, false);
  hourOffset_ = afternoon ? 12 : 0;
}

// The shown page is not turned here, so the marker appears once the page shows the month of this
// date.
void UIDatePicker::setDateTime(const SYSTEMTIME& dateTime) {
  selected_ = dateTime;
  selected_.second = 0;
  selected_.milliseconds = 0;
  // The copy keeps the seconds and milliseconds that were cleared above, so the caller gets back
  // exactly what it passed.
  initial_ = dateTime;
  showHour(dateTime.hour);
  minuteSlider_->setValue(dateTime.minute, false, false);
  setNeedsDisplay(false);
}

void UIDatePicker::applyLocale(bool refresh) {
  const int32_t numLocales = static_cast<int32_t>(sys::dateLocaleTags(nullptr));
  const int32_t currentLocale = static_cast<int32_t>(sys::dateLocaleIndex());
  FATAL_ASSERT_MSG(currentLocale >= 0 && currentLocale < numLocales, "currentLocale >= 0 && currentLocale < numLocales");
  const uint32_t locale = static_cast<uint32_t>(currentLocale);
  firstDayOfWeek_ = static_cast<uint8_t>(sys::firstDayOfWeek(locale));
  use24Hour_ = sys::uses24HourClock();
  // Without a picked date the hour comes from the clock reading taken at construction.
  const uint16_t hour = selected_.year != 0 ? selected_.hour : now_.hour;
  if (use24Hour_) {
    ampmSwitch_->setHidden(true);
    // Drops the 12-hour display function, so that 0 is shown as 0 again.
    hourSlider_->setValueDisplayFunction({});
    hourSlider_->setMinimum(0);
    hourSlider_->setMaximum(23);
  } else {
    ampmSwitch_->setTitle(sys::dayPeriodName(0, locale), false);
    ampmSwitch_->setTitle(sys::dayPeriodName(1, locale), true);
    ampmSwitch_->setHidden(false);
    hourSlider_->setMinimum(0);
    hourSlider_->setMaximum(11);
    // The slider runs from 0 to 11 but a 12-hour clock has no 0, so only the displayed number
    // changes; the stored hour stays 0 or 12.
    hourSlider_->setValueDisplayFunction([](float v) { return v == 0.0f ? 12.0f : v; });
  }
  // The range has to be set first: after a change to the 24-hour clock, hour 15 meets a maximum of
  // 23 and not 11.
  showHour(hour);
  if (refresh) {
    // The size has not changed, so without this flag layoutSubviews would return early and keep
    // the old slider widths and texts.
    relayoutRequested_ = true;
    showMonth(shownMonth_.month, shownMonth_.year);
    setNeedsLayout(false);
    setNeedsDisplay(false);
  }
}

void UIDatePicker::showMonth(uint16_t month, int32_t year) {
  // The year is stored in 16 bits, so anything outside that range is refused.
  if (year < 0 || year > 0xFFFF) return;
  SYSTEMTIME first{static_cast<uint16_t>(year), month, 0, 1, 0, 0, 0, 0};
  uint64_t ticks = 0;
  SYSTEMTIME back{};
  // The trip through ticks and back fills in the weekday of the 1st. A failure returns before any
  // member changes, so the old page stays whole.
  if (!sys::ticksFromSystemTime(first, &ticks) || !sys::ticksToSystemTime(ticks, &back)) return;
  // The two numberings differ by one: dayOfWeek 1 matches firstDayOfWeek_ 0. With firstDayOfWeek_
  // 0, a dayOfWeek of 3 gives column 2, and 0 gives -1, which wraps to 6.
  int32_t column = static_cast<int32_t>(back.dayOfWeek) - firstDayOfWeek_ - 1;
  if (column < 0) column += 7;
  firstColumn_ = static_cast<uint8_t>(column);
  daysInMonth_ = daysInMonth(month, year);
  // A 0 in the grid marks a cell without a day, so days left from a longer month must go.
  for (auto& row : grid_) std::fill(std::begin(row), std::end(row), 0);
  for (DayCell& cell : dayCells_) cell = {};
  // The hovered day was one of the old page; the next hover finds the new one.
  hoverDay_ = 0;
  for (uint32_t d = 1; d <= daysInMonth_; ++d) {
    // With firstColumn_ 2, day 1 lands in row 0, column 2, and day 31 has c = 32, so row 4, column
    // 4. The worst case, column 6 with 31 days, reaches c = 36 and needs a sixth row.
    const uint32_t c = firstColumn_ + d - 1;
    const uint8_t row = static_cast<uint8_t>(c / 7);
    const uint8_t col = static_cast<uint8_t>(c % 7);
    dayCells_[d - 1] = {col, row};
    grid_[row][col] = static_cast<uint8_t>(d);
  }
  // The weekday is stored as 0 and is not the real one; hitDay works it out again.
  shownMonth_ = {static_cast<uint16_t>(year), month, 0, 1, 0, 0, 0, 0};
  shownMonthNumber_ = static_cast<uint8_t>(month);
  setNeedsDisplay(false);
}

void UIDatePicker::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  // Text layouts are rebuilt below, so the work is skipped unless the size changed, a relayout was
  // asked for or the grid is still empty.
  if (!(change.flags & UILayoutChange::LC_Size) && !relayoutRequested_ && !gridRect_.isEmpty() && gridRect_.width() > 0.0f) {
    return;
  }
  const float w = getSize()->width;
  const float h = getSize()->height;
  headerRect_ = {10, 0, w - 10, 50};
  weekdayRect_ = {10, 50, w - 10, 80};
  // The grid's height follows from the width: at 320 it spans 10 to 310 across and 85 to 305 down,
  // and the sliders start at 315.
  gridRect_ = {10, 85, w - 10, w - 15};
  const float sliderY = w - 5;
  hourSlider_->setPosition({95, sliderY});
  if (use24Hour_) {
    hourSlider_->setSize({w - 105, 30});
  } else {
    const UISize& s = *ampmSwitch_->getSize();
    ampmSwitch_->setPosition({w - s.width - 10, sliderY + (30 - s.height) / 2});
    // Leaves 10 units between slider and switch: at a width of 320 with a 60-wide switch, the
    // slider ends at 240 and the switch starts at 250.
    hourSlider_->setSize({w - (s.width + 105 + 10), 30});
  }
  minuteSlider_->setPosition({95, sliderY + 50});
  minuteSlider_->setSize({w - 105, 30});
  timeRect_ = {10, gridRect_.bottom + 1, w - 10, h - UIStyle::metric68() + 1};
  buildTextLayouts();
  setNeedsDisplay(false);
  relayoutRequested_ = false;
}

// Each pointer is cleared even when the text context is gone, so a later call cannot release it
// twice and onDraw sees that it must rebuild.
void UIDatePicker::releaseTextLayouts() {
  UITextContext* text = textContext();
  const auto release = [text](UINativeTextLayout*& layout) {
    if (layout && text) text->releaseTextLayout(layout);
    layout = nullptr;
  };
  for (auto& l : dayLayouts_) release(l);
  for (auto& l : weekdayLayouts_) release(l);
  release(hoursLabelLayout_);
  release(minutesLabelLayout_);
}

void UIDatePicker::buildTextLayouts() {
  // Releasing first lets this run repeatedly without leaking the earlier layouts.
  releaseTextLayouts();
  UITextContext* text = textContext();
  if (!text) return;
  // Set only once a text context exists; until then hitDay finds no usable cell size and picks
  // nothing.
  cellSize_ = {gridRect_.width() / kColumns, gridRect_.height() / kRows};
  // All 31 numbers are built regardless of the month, so turning the page needs no new layouts.
  for (uint32_t d = 0; d < 31; ++d) {
    char16_t number[16];
    utils::snwprintf(number, 16, u"%d", static_cast<int>(d + 1));
    dayLayouts_[d] = makeLayout(text, number, 1, cellSize_.width, cellSize_.height, 2, 2);
  }
  const uint32_t locale = sys::dateLocaleIndex();
  for (uint32_t i = 0; i < 7; ++i) {
    // Stored in the order of the name index; onDraw rotates them to the first day of the week.
    weekdayLayouts_[i] = makeLayout(text, sys::weekdayShortName(i, locale), 1, cellSize_.width, weekdayRect_.height(), 2, 2);
  }
  const uint32_t language = sys::currentLanguage();
  hoursLabelLayout_ = makeLayout(text, sys::localizedText(language, kHoursTextId), 1, 80, 30, 0, 2);
  minutesLabelLayout_ = makeLayout(text, sys::localizedText(language, kMinutesTextId), 1, 80, 30, 0, 2);
}

void UIDatePicker::releaseResources() { releaseTextLayouts(); }

bool UIDatePicker::showsMonthOf(const SYSTEMTIME& t) const {
  return t.year == shownMonth_.year && t.month == shownMonth_.month;
}

// Gives a square centred in the day's cell, 5 units in from its sides. A cell 40 wide and 50 high
// gives a 30 by 30 marker that starts 10 below the cell's top. The day must lie between 1 and
// daysInMonth_, as it indexes the table unchecked.
void UIDatePicker::dayMarker(UIRect* out, uint8_t day) const {
  const DayCell& cell = dayCells_[day - 1];
  const float left = gridRect_.left + cell.column * cellSize_.width + 5.0f;
  const float top = gridRect_.top + cell.row * cellSize_.height + 5.0f;
  const float width = cellSize_.width - 10.0f;
  const float height = cellSize_.height - 10.0f;
  const float y = top + (height - width) / 2.0f;
  *out = {left, y, left + width, y + width};
}

void UIDatePicker::onDraw(UIDrawContext* ctx) {
  const float w = getSize()->width;
  const float h = getSize()->height;
  ctx->fillRect({0, 0, w, weekdayRect_.top}, palette(32), 0.0f);
  ctx->fillRect({0, weekdayRect_.top, w, weekdayRect_.bottom}, palette(34), 0.0f);
  ctx->fillRect({0, h - kBottomBand, w, h}, palette(16), 0.0f);
  ctx->drawLine({0, weekdayRect_.top}, {w, weekdayRect_.top}, palette(33), 1.0f);
  ctx->drawLine({0, h - kBottomBand}, {w, h - kBottomBand}, palette(17), 1.0f);
  UIRect marker;
  // The day is checked against the page because dayMarker does not do so.
  const bool pickedHere = selected_.year != 0 && showsMonthOf(selected_) && selected_.day >= 1 && selected_.day <= daysInMonth_;
  if (showsMonthOf(now_) && now_.day >= 1 && now_.day <= daysInMonth_) {
    dayMarker(&marker, static_cast<uint8_t>(now_.day));
    ctx->strokeEllipse(marker, palette(17), 1.0f);
  }
  // The hover fill comes before the picked one, so on the picked day the full colour covers the
  // paler one. The numbers are drawn later and stay on top.
  if (hoverDay_ != 0) {
    UIColor hover = selectionColor_;
    hover.a *= 0.6f;
    dayMarker(&marker, hoverDay_);
    ctx->fillEllipse(marker, hover, 0.0f);
  }
  if (pickedHere) {
    dayMarker(&marker, static_cast<uint8_t>(selected_.day));
    ctx->fillEllipse(marker, selectionColor_, 0.0f);
  }
  // Layouts may have been released by releaseResources or a departing window; the first day stands
  // for the whole set.
  if (!dayLayouts_[0]) buildTextLayouts();
  const uint32_t locale = sys::dateLocaleIndex();
  if (shownMonth_.month >= 1 && shownMonth_.month <= 12) {
    const char16_t* month = sys::monthName(shownMonth_.month - 1u, locale);
    ctx->drawText(month, length(month), headerRect_, 4, palette(37), 2, 2);
  }
  for (uint32_t i = 0; i < 7; ++i) {
    // With firstDayOfWeek_ 6, column 0 takes name 6 and column 1 takes name 0.
    if (UINativeTextLayout* layout = weekdayLayouts_[(firstDayOfWeek_ + i) % 7]) {
      ctx->drawTextLayout(layout, {weekdayRect_.left + i * cellSize_.width, weekdayRect_.top}, palette(37));
    }
  }
  for (uint32_t d = 1; d <= daysInMonth_; ++d) {
    const DayCell& cell = dayCells_[d - 1];
    const UIRect r{gridRect_.left + cell.column * cellSize_.width, gridRect_.top + cell.row * cellSize_.height,
                   gridRect_.left + (cell.column + 1) * cellSize_.width, gridRect_.top + (cell.row + 1) * cellSize_.height};
    if (pickedHere && d == selected_.day) {
      char16_t number[16];
      const int n = utils::snwprintf(number, 16, u"%d", static_cast<int>(d));
      ctx->drawText(number, static_cast<uint32_t>(n), r, 1, palette(37), 2, 2);
    } else if (dayLayouts_[d - 1]) {
      ctx->drawTextLayout(dayLayouts_[d - 1], {r.left, r.top}, palette(36));
    }
  }
  if (hoursLabelLayout_) ctx->drawTextLayout(hoursLabelLayout_, {20, hourSlider_->getPosition()->y}, palette(36));
  if (minutesLabelLayout_) ctx->drawTextLayout(minutesLabelLayout_, {20, minuteSlider_->getPosition()->y}, palette(36));
}

void UIDatePicker::hitDay(const UIPoint& p, bool select) {
  // Written as a negated comparison so that a cell size that is not a number is refused too, ahead
  // of the divisions below.
  if (!insideInclusive(gridRect_, p) || !(cellSize_.width > 0.0f) || !(cellSize_.height > 0.0f)) {
    if (hoverDay_ != 0) {
      hoverDay_ = 0;
      setNeedsDisplay(false);
    }
    return;
  }
  // A point on the grid's right or bottom edge belongs to the last column or row.
  const uint32_t row = std::min<uint32_t>(static_cast<uint32_t>((p.y - gridRect_.top) / cellSize_.height), kRows - 1);
  const uint32_t column = std::min<uint32_t>(static_cast<uint32_t>((p.x - gridRect_.left) / cellSize_.width), kColumns - 1);
  const uint8_t d = grid_[row][column];
  // An empty cell leaves the hovered day as it was; onPointerHover clears it beforehand, so there
  // the highlight goes out.
  if (d != 0) hoverDay_ = d;
  // Choosing the day that is already picked reports nothing.
  if (select && d != 0 && (selected_.year == 0 || !showsMonthOf(selected_) || selected_.day != d)) {
    selected_.year = shownMonth_.year;
    selected_.month = shownMonth_.month;
    selected_.day = d;
    SYSTEMTIME first = shownMonth_;
    uint64_t ticks = 0;
    if (sys::ticksFromSystemTime(first, &ticks) && sys::ticksToSystemTime(ticks, &first)) {
      // If the 1st has weekday 3, day 20 gets (3 + 19) % 7 = 1.
      selected_.dayOfWeek = static_cast<uint16_t>((first.dayOfWeek + d - 1) % 7);
    }
    // The time is read from the sliders, so the first day picked already carries the time they
    // show.
    selected_.hour = sliderHour();
    selected_.minute = static_cast<uint16_t>(minuteSlider_->getValue());
    selected_.second = 0;
    selected_.milliseconds = 0;
    report(selected_);
  }
  setNeedsDisplay(false);
}

bool UIDatePicker::onPointerDown(const UIInputEvent* form) {
  UIPoint local;
  const bool inside = isTouchInside(*form, &local, 0);
  // A press only marks the day, and the pick waits for the release. Presses elsewhere in the view
  // are still reported as handled.
  if (inside && insideInclusive(gridRect_, local)) {
    tracking_ = true;
    hitDay(local, false);
  }
  return inside;
}

void UIDatePicker::onPointerDrag(const UIInputEvent* form) {
  UIPoint local;
  // Dragging off the grid within the view clears the hovered day, so further dragging has no
  // effect and a release picks nothing.
  if (isTouchInside(*form, &local, 0) && hoverDay_ != 0) hitDay(local, false);
}

void UIDatePicker::onPointerUp(const UIInputEvent* form) {
  if (hoverDay_ == 0) return;
  tracking_ = false;
  UIPoint local;
  // The selection is made while the hovered day still shows that a press is under way; it is
  // cleared right after.
  if (isTouchInside(*form, &local, 0)) hitDay(local, true);
  hoverDay_ = 0;
  setNeedsDisplay(false);
}

bool UIDatePicker::onPointerHover(const UIInputEvent* form) {
  UIPoint local;
  if (!isTouchInside(*form, &local, 0)) return false;
  // Cleared first so that moving onto an empty cell removes the highlight.
  hoverDay_ = 0;
  tracking_ = false;
  hitDay(local, false);
  return true;
}

void UIDatePicker::onPointerCancel(const UIInputEvent*, uint32_t) {
  hoverDay_ = 0;
  setNeedsDisplay(false);
}

bool UIDatePicker::onEvent(const UIInputEvent* form) {
  // The layouts come back by themselves if the view is drawn again.
  if (form->type == UET_WindowGoingAway) releaseTextLayouts();
  return false;
}

void UIDatePicker::onHierarchyChanged(int change, UIView*) {
  if (change == HC_Added) {
    // Both flags start afresh each time the picker is added, so one instance can be shown
    // repeatedly.
    accepted_ = false;
    restored_ = false;
    return;
  }
  // Closed by a tap outside or Escape: the owner gets back what it set.
  if (change == HC_Removed && popover && !accepted_ && !restored_) {
    restored_ = true;
    report(initial_);
  }
}

// Picks the colour of the band at the point's height, using the ids onDraw fills its bands with
// and the view's background id 6. A changed band colour there needs the same change here. With the
// header ending at 50 and the weekdays at 80, a y of 60 gives id 34.
void UIDatePicker::arrowColorAt(const UIPoint& point, UIColor* colour) {
  const int32_t id = point.y < headerRect_.bottom    ? 32
                     : point.y < weekdayRect_.bottom ? 34
                     : point.y < gridRect_.bottom    ? 6
                                                     : 16;
  *colour = palette(id);
}
