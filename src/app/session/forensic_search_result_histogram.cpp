/*
 * Shows a camera's forensic hits as a bar chart over a time span, next to a thumbnail, a title and
 * a hit count. setSpan fixes the width of a bin in ticks and has to come before addResult, which
 * sorts hits into bins by it. addResult only raises the targets of the bars; onDraw moves them a
 * step towards these and asks for further frames until they settle. The pointer methods share
 * selFirst and selLast with onDraw, which colours the bins between them, and a release turns them
 * into a time range for the callbacks.
 */
#include "app/session/forensic_search_result_histogram.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/help_text.h"
#include "app/session/forensic_search_bar.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/masked_image_view.h"

namespace app {

namespace {

constexpr uint32_t EVENTS_TEXT = 551;
constexpr uint32_t HELP_TITLE = 196;
constexpr uint32_t HELP_TEXT = 195;
constexpr uint32_t MASK_POINTS = 512;
constexpr float MASK_RADIUS = 17.5f;
constexpr float SPRING_STEP = 4.0f;
constexpr float SETTLED = 0.001f;
constexpr float RESET_STIFFNESS = 0.002f;

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

std::u16string countText(uint32_t count) {
  const std::string digits = std::to_string(count);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

ForensicSearchResultHistogram::ForensicSearchResultHistogram(const UIPoint& origin, const UISize& size)
    : UIView(origin, size) {
  setDebugName("forensichist0-1#ForensicSearchResultHistogram");
  const float w = size.width;
  const float h = size.height;
  setBackgroundColor(PANEL_GREY);
  setToolTipProvider(helpText(HELP_TITLE, HELP_TEXT));

  stripe = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{7.0f, h});
  addSubview(stripe);

  thumbnail = std::make_shared<UIMaskedImageView>(UIPoint{12.0f, 0.0f}, UISize{50.0f, 50.0f});
  thumbnail->setBackgroundColor(DARK_GREY);
  UIPoint circle[MASK_POINTS];
  for (uint32_t i = 0; i < MASK_POINTS; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / MASK_POINTS;
    circle[i] = {25.0f + MASK_RADIUS * static_cast<float>(std::cos(a)),
                 25.0f + MASK_RADIUS * static_cast<float>(std::sin(a))};
  }
  thumbnail->setMaskPolygon(circle, MASK_POINTS);
  addSubview(thumbnail);

  titleLabel = std::make_shared<UILabel>(UIPoint{67.0f, (h - 20.0f) / 2}, UISize{146.0f, 20.0f}, u"");
  titleLabel->setTextColor(palette(37));
  titleLabel->setTextAlignment(2);
  titleLabel->setVerticalAlignment(0);
  titleLabel->setScrollingEnabled(true);
  addSubview(titleLabel);

  countLabel = std::make_shared<UILabel>(UIPoint{w - 65.0f, 0.0f}, UISize{60.0f, 25.0f}, u"0");
  countLabel->setFont(2, 0.0f);
  countLabel->setTextColor(palette(21));
  countLabel->setTextAlignment(1);
  countLabel->setVerticalAlignment(2);
  countLabel->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  addSubview(countLabel);

  eventsLabel = std::make_shared<UILabel>(UIPoint{w - 65.0f, 25.0f}, UISize{60.0f, 25.0f},
                                          sys::localizedText(sys::currentLanguage(), EVENTS_TEXT));
  eventsLabel->setFont(2, 0.0f);
  eventsLabel->setTextColor(ForensicSearchBar::LIGHT_GREY);
  eventsLabel->setTextAlignment(0);
  eventsLabel->setVerticalAlignment(2);
  eventsLabel->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  addSubview(eventsLabel);

  // The edges are left, top, right and bottom; the right one stops where the count labels begin.
  // layoutSubviews repeats these figures for a new size, so both places must change together.
  barArea = {217.0f, 10.0f, w - 65.0f, h - 10.0f};
  updateStripe();
}

ForensicSearchResultHistogram::~ForensicSearchResultHistogram() = default;

void ForensicSearchResultHistogram::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  const UISize* size = getSize();
  barArea = {217.0f, 10.0f, size->width - 65.0f, size->height - 10.0f};
}

void ForensicSearchResultHistogram::setSpan(uint64_t start, uint64_t end) {
  spanStart = start;
  spanEnd = end;
  const uint64_t span = end > start ? end - start : 0;
  // At least 1, because addResult divides by it. Hits already counted stay in their old bins, so a
  // new span calls for reset and adding the hits again.
  binTicks = std::max<uint64_t>(span / BIN_COUNT, 1);
}

void ForensicSearchResultHistogram::addResult(uint64_t start, uint64_t end) {
  ++resultCount;
  countLabel->setText(countText(resultCount));
  // A hit that starts outside the span counts, but fills no bin.
  if (start >= spanStart && start < spanEnd) {
    // With 100 ticks to a bin, a hit from 250 to 370 after the span's start gives first = 2 and
    // length = 1 and raises bins 2 and 3. A longer hit stops at the last bin, and an end before
    // the start counts as length 0.
    const uint64_t first = (start - spanStart) / binTicks;
    const uint64_t length = end > start ? (end - start) / binTicks : 0;
    const uint64_t last = std::min<uint64_t>(first + length, BIN_COUNT - 1);
    for (uint64_t i = first; i <= last && i < BIN_COUNT; ++i) {
      ++counts_[i];
      bins[i].target = static_cast<float>(counts_[i]);
      maxCount = std::max(maxCount, counts_[i]);
    }
  }
  setNeedsDisplay(false);
}

void ForensicSearchResultHistogram::reset() {
  for (uint32_t i = 0; i < BIN_COUNT; ++i) {
    bins[i] = Bin{};
    bins[i].stiffness = RESET_STIFFNESS;
    // Twice the root of the stiffness is critical damping for a unit mass, about 0.089 here: the
    // bars reach their targets without swinging past them.
    bins[i].damping = 2.0f * std::sqrt(RESET_STIFFNESS);
    counts_[i] = 0;
  }
  maxCount = 0;
  resultCount = 0;
  countLabel->setText(countText(0));
  selFirst = selLast = NONE;
  setNeedsDisplay(false);
}

void ForensicSearchResultHistogram::updateStripe() {
  // The current flag wins over hovered. The colour is only worked out here, so the call has to
  // follow a change of either flag.
  stripe->setBackgroundColor(current ? ForensicSearchBar::ACCENT_BLUE : hovered ? palette(21) : DARK_GREY);
}

uint32_t ForensicSearchResultHistogram::binAt(float x) const {
  const float width = barArea.right - barArea.left;
  if (width <= 0.0f) return NONE;
  // The area is divided into one column more than there are bins, as in onDraw, and the spare
  // column at the right gives NONE. Both must use the same division, or a click would pick a bar
  // beside the pointer.
  const float column = std::trunc((x - barArea.left) / width * (BIN_COUNT + 1));
  if (column < 0.0f || column >= static_cast<float>(BIN_COUNT)) return NONE;
  return static_cast<uint32_t>(column);
}

void ForensicSearchResultHistogram::onDraw(UIDrawContext* ctx) {
  if (maxCount == 0) return;
  const float w = (barArea.right - barArea.left) / (BIN_COUNT + 1);
  const float gap = std::min(4.0f * ctx->getPixelSize(), 0.25f * w);
  const float bottom = std::round(barArea.bottom);
  // The fullest bin takes the whole height: with 30 units and a maxCount of 6, each hit is worth 5
  // units.
  const float scale = std::round(barArea.bottom - barArea.top) / static_cast<float>(maxCount);
  const uint32_t low = std::min(selFirst, selLast);
  const uint32_t high = selFirst == NONE || selLast == NONE ? NONE : std::max(selFirst, selLast);
  const UIColor selected = palette(21);
  uint32_t drawn = 0;
  float distances = 0.0f;
  for (uint32_t i = 0; i < BIN_COUNT; ++i) {
    if (counts_[i] == 0) continue;
    Bin& b = bins[i];
    const float d = std::fabs(b.value - b.target);
    const float s = b.value > b.target ? 1.0f : -1.0f;
    // The product of d and s is the signed distance from the target, so this is a spring pull less
    // the damping. Each draw advances the bars by one fixed step, whatever time has passed.
    b.velocity += (-(b.stiffness * d * s) - b.velocity * b.damping) * SPRING_STEP;
    b.value += b.velocity * SPRING_STEP;
    b.lastDistance = d;
    const float left = barArea.left + i * w + gap + 0.5f;
    const UIRect bar{left, bottom - (scale * b.value + 0.5f), left + w - gap, bottom};
    const bool inSelection = high != NONE && i >= low && i <= high;
    ctx->fillRect(bar, inSelection ? selected : ForensicSearchBar::ACCENT_BLUE, 0.0f);
    ++drawn;
    distances += d;
  }
  // Another frame is asked for while the mean distance is above SETTLED; without this the bars
  // would stall after one step.
  if (drawn > 0 && distances / drawn > SETTLED) setNeedsDisplay(false);
}

bool ForensicSearchResultHistogram::localPoint(const UIInputEvent* form, UIPoint* out) const {
  const UITouchPoint& touch = form->pointer.touches[0];
  // The point is filled in even when it lies outside; onPointerDrag relies on that and ignores the
  // result.
  convertFromWindow(out, {static_cast<float>(touch.x), static_cast<float>(touch.y)});
  const UISize* size = getSize();
  return out->x >= 0.0f && out->y >= 0.0f && out->x < size->width && out->y < size->height;
}

bool ForensicSearchResultHistogram::onPointerDown(const UIInputEvent* form) {
  UIPoint p;
  if (!localPoint(form, &p)) return false;
  selFirst = selLast = binAt(p.x);
  // Set even when no bin was hit, so a press on the thumbnail or title still ends in onTapped.
  pressed = true;
  setNeedsDisplay(false);
  return true;
}

void ForensicSearchResultHistogram::onPointerDrag(const UIInputEvent* form) {
  if (selFirst == NONE) return;
  UIPoint p;
  localPoint(form, &p);
  selLast = binAt(p.x);
  setNeedsDisplay(false);
}

void ForensicSearchResultHistogram::onPointerUp(const UIInputEvent* form) {
  if (!pressed) return;
  pressed = false;
  const uint32_t first = selFirst, last = selLast;
  selFirst = selLast = NONE;
  setNeedsDisplay(false);
  // The callbacks may drop this histogram (a tap opens another camera, which clears the panel).
  const std::shared_ptr<UIView> keep = shared_from_this();
  if (first != NONE && last != NONE && onBinsSelected && spanEnd > spanStart) {
    const uint64_t d = (spanEnd - spanStart) / BIN_COUNT;
    // The + 1 takes in the whole of the later bin: a drag from bin 5 back to bin 3 gives spanStart
    // + 3d to spanStart + 6d.
    onBinsSelected(spanStart + std::min(first, last) * d, spanStart + (std::max(first, last) + 1) * d);
  }
  if (onTapped) {
    const CameraKey tapped = camera;
    onTapped(tapped);
  }
}

bool ForensicSearchResultHistogram::onPointerHover(const UIInputEvent* form) {
  UIPoint p;
  const bool inside = localPoint(form, &p);
  if (inside) {
    const bool inBars = p.x >= barArea.left && p.x < barArea.right && p.y >= barArea.top && p.y < barArea.bottom;
    // binAt looks at x only, so the height is tested here. Hover marks a single bin through the
    // selection fields.
    selFirst = selLast = inBars ? binAt(p.x) : NONE;
  }
  hovered = inside;
  updateStripe();
  setNeedsDisplay(false);
  return inside;
}

void ForensicSearchResultHistogram::onPointerCancel(const UIInputEvent*, uint32_t) {
  selFirst = selLast = NONE;
  // With pressed cleared, a later onPointerUp returns at once and no callback runs.
  pressed = false;
  hovered = false;
  updateStripe();
  setNeedsDisplay(false);
}

}  // namespace app
