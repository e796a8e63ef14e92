/*
 * Gathers search hits by camera into at most two stacked histograms, under a time axis that shares
 * its horizontal range with the playback line. A search runs through startSpan, which sets the
 * span and resets the rows, then addResult for the hits, then searchFinished, which fades between
 * hint and line; clear goes back to the empty state. Histograms, line and axis take their span
 * from the panel, so startSpan has to come before the first hit. layoutAxis prepares the tick
 * labels when span or size changes, and onDraw paints what it left. Snapshots arrive later through
 * a callback and find their rows by device key.
 */
#include "app/session/forensic_search_result_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/session/forensic_search_bar.h"
#include "app/session/forensic_search_result_histogram.h"
#include "app/video/i_playback_data_provider.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/date_pattern.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/heap.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/rendering/ui_text_layout.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/masked_image_view.h"
#include "ui/scrollview.h"
#include "video/device/device.h"

namespace app {

namespace {

constexpr uint32_t SEARCH_TEXT = 537;
constexpr uint32_t RESULTS_TEXT = 536;
constexpr uint32_t HINT_TEXT = 532;
constexpr uint32_t NO_ITEMS_TEXT = 535;
constexpr uint32_t THUMBNAIL_CAPACITY = 128;
constexpr uint32_t ANIMATION_OPTIONS = 10;
constexpr float FADE_SECONDS = 0.25f;
constexpr UIColor AXIS_GREY{0.647f, 0.651f, 0.655f, 1.0f};
constexpr UIColor WHITE{1.0f, 1.0f, 1.0f, 1.0f};

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// The first eight bytes of the device id serve as the image cache key, so the request in addResult
// and the match in onThumbnail agree. Devices alike in those bytes would share a picture. The
// device must not be null; both callers test it first.
uint64_t keyOf(const video::Device* device) {
  uint64_t key = 0;
  std::memcpy(&key, device->getId()->bytes, sizeof key);
  return key;
}

UITextContext* textContext() {
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  return graphics ? graphics->getTextContext() : nullptr;
}

// A layout of the text in the font class within the box, with its size; null without a text
// context.
std::shared_ptr<UITextLayout> layoutText(UITextContext* context, const char16_t* chars, uint32_t fontClass,
                                         const UISize& box, UISize* size) {
  *size = {};
  // The size is already zeroed here, so a caller that gets null back never reads a stale measure.
  if (!context || !chars[0]) return nullptr;
  UITextLayoutParams params;
  params.horizontalAlignment = 2;
  params.maxWidth = box.width;
  params.maxHeight = box.height;
  params.flags = 2;
  auto layout = UITextLayout::create(
      context, context->createTextLayout(chars, static_cast<uint32_t>(std::char_traits<char16_t>::length(chars)),
                                         context->getTextFormat(fontClass, 0.0f), &params));
  if (!layout || !layout->getLayout()) return nullptr;
  const UITextMetrics m = context->getTextMetrics(layout->getLayout());
  *size = {m.width, m.height};
  return layout;
}

}  // namespace

// All three fields must agree, so two streams or lines of one device count as different cameras
// and get a histogram each.
bool sameCamera(const CameraKey& a, const CameraKey& b) {
  return a.device == b.device && a.line == b.line && a.preferredStream == b.preferredStream;
}

void UIHairline::onDraw(UIDrawContext* ctx) {
  // An empty or reversed span would make the subtraction below wrap or the division fail, so it
  // draws nothing.
  if (!provider || spanStart >= spanEnd) return;
  PlaybackSessionInfo info{};
  provider->getSessionInfo(&info);
  const uint64_t t = info.shownFrameTime;
  // Both ends of the span count as inside. A time beyond them hides the line instead of pinning it
  // to an edge.
  if (t < spanStart || t > spanEnd) return;
  const UISize* size = getSize();
  // The times are subtracted as integers and divided as doubles, because a float keeps only about
  // seven digits. With a span from 1000 to 2000, a time of 1250 and a width of 400, the line
  // stands at x = 100.
  const float x = size->width * static_cast<float>(static_cast<double>(t - spanStart) /
                                                   static_cast<double>(spanEnd - spanStart));
  ctx->drawLine({x, 0.0f}, {x, size->height}, HAIRLINE_RED, 1.0f);
}

ForensicSearchResultPanel::ForensicSearchResultPanel(const UIPoint& origin, const UISize& size,
                                                     IPlaybackDataProvider* provider)
    : UIView(origin, size), thumbnails(THUMBNAIL_CAPACITY, utils::defaultHeap()) {
  setDebugName("forensicpanel0-1#ForensicSearchResultPanel");
  const float W = size.width;
  const float H = size.height;
  setBackgroundColor(ForensicSearchResultHistogram::PANEL_GREY);
  histograms.reserve(MAX_HISTOGRAMS);
  // Rows run from the longest minimum span down to zero: layoutAxis takes the first row that fits,
  // and the last must fit any span. The patterns obtained here are released in the destructor. A
  // null upper pattern leaves that row with a single line of text.
  axisLevels[0] = {sys::localizedDatePattern(u"yyyy"), sys::localizedDatePattern(u"MMM dd"), 233280000000ull};
  axisLevels[1] = {sys::localizedDatePattern(u"MMM dd"), sys::localizedDatePattern(u"HH::mm"), 7776000000ull};
  axisLevels[2] = {nullptr, sys::localizedDatePattern(u"HH:mm"), 324000000ull};
  axisLevels[3] = {nullptr, sys::localizedDatePattern(u"HH:mm:ss"), 0};

  header = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{W, 45.0f});
  header->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  addSubview(header);
  auto search = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{150.0f, 37.75f}, text(SEARCH_TEXT));
  auto results = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{150.0f, 37.75f}, text(RESULTS_TEXT));
  for (UILabel* label : {search.get(), results.get()}) {
    label->setFont(4, 0.0f);
    label->setVerticalAlignment(0);
    label->setTextAlignment(1);
    label->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_TopFixed);
  }
  search->setTextColor(ForensicSearchBar::LIGHT_GREY);
  results->setTextColor(ForensicSearchBar::ACCENT_BLUE);
  header->addSubview(search);
  header->addSubview(results);
  // The header owns both labels; these plain pointers must be set before fitHeading, which moves
  // and resizes through them.
  searchLabel_ = search.get();
  resultsLabel_ = results.get();
  fitHeading();

  scrollView = std::make_shared<UIScrollView>(UIPoint{0.0f, 45.0f}, UISize{W, H - 60.0f});
  scrollView->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed |
                                  UIView::AR_BottomFixed);
  scrollView->setHorizontalScrollEnabled(false);
  scrollView->setVerticalScrollEnabled(true);
  addSubview(scrollView);

  hintLabel = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{W, 90.0f}, u"");
  hintLabel->setTextAlignment(2);
  hintLabel->setVerticalAlignment(2);
  hintLabel->setScrollingEnabled(true);
  hintLabel->setTextColor(ForensicSearchBar::LIGHT_GREY);
  hintLabel->setBackgroundColor(ForensicSearchResultHistogram::PANEL_GREY);
  hintLabel->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed |
                                 UIView::AR_BottomFixed);
  hintLabel->setAlpha(0.0f);
  scrollView->addSubview(hintLabel);

  // Left edge and width equal those of the axis in layoutAxis, so a time has the same x on both:
  // they start 217 from the left and end 65 short of the right edge.
  hairline = std::make_shared<UIHairline>(UIPoint{AXIS_LEFT, 40.0f}, UISize{W - AXIS_MARGINS, H - 15.0f}, provider);
  hairline->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed |
                                UIView::AR_BottomFixed);
  // The line lies over the histograms, which need the presses and drags themselves.
  hairline->setUserInteraction(0);
  hairline->setAlpha(0.0f);
  addSubview(hairline);

  // The callback holds the bare panel pointer, so the destructor takes it away before emptying the
  // cache.
  thumbnails.setKeepCallback([this](HTTPImageCache*, HTTPImageCache::CachedImage* image) { return onThumbnail(image); });
}

ForensicSearchResultPanel::~ForensicSearchResultPanel() {
  // The fade from searchFinished works on plain pointers to the hint and the line, so it has to
  // stop before they go.
  UIAnimation::manager()->stopAnimationsOf(this);
  thumbnails.setKeepCallback({});
  thumbnails.clear();
  for (AxisLabel& label : axisLabels) {
    label.upperLayout.reset();
    label.lowerLayout.reset();
  }
  for (const AxisLevel& level : axisLevels) {
    if (level.upper) sys::releaseDatePattern(level.upper);
    if (level.lower) sys::releaseDatePattern(level.lower);
  }
}

// Appends an empty row below the existing ones; the caller still has to give it a camera and a
// span, as addResult does.
std::shared_ptr<ForensicSearchResultHistogram> ForensicSearchResultPanel::addHistogram() {
  if (histograms.size() >= MAX_HISTOGRAMS) return nullptr;
  const float n = static_cast<float>(histograms.size());
  // Here n is the count before the new row, with rows 50 high and gaps of 2. The first row gives a
  // content height of 50, the second 2 + 100 = 102, and starts at y = 52.
  contentHeight_ = 2.0f * n + 50.0f * (n + 1.0f);
  const float width = scrollView->getSize()->width;
  scrollView->setContentSize({width, contentHeight_});
  // The line starts at y = 40, five above the scroll view, so the extra 5 makes it end level with
  // the content.
  hairline->setSize({hairline->getSize()->width, contentHeight_ + 5.0f});
  auto histogram = std::make_shared<ForensicSearchResultHistogram>(UIPoint{0.0f, 52.0f * n},
                                                                   UISize{width, ForensicSearchResultHistogram::HEIGHT});
  histogram->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  // The row's callbacks look up the panel's own at the time of the call, so those may be set or
  // replaced after the row exists.
  histogram->onBinsSelected = [this](uint64_t start, uint64_t end) {
    if (onBinsSelected) onBinsSelected(start, end);
  };
  histogram->onTapped = [this](const CameraKey& camera) {
    if (onHistogramTapped) onHistogramTapped(camera);
  };
  scrollView->addSubview(histogram);
  histograms.push_back(histogram);
  return histogram;
}

bool ForensicSearchResultPanel::hasHistogram(const CameraKey& camera) const {
  for (const auto& h : histograms) {
    if (sameCamera(h->camera, camera)) return true;
  }
  return false;
}

void ForensicSearchResultPanel::addResult(uint64_t start, uint64_t end, const CameraKey& camera,
                                          const CameraKey& shown) {
  std::shared_ptr<ForensicSearchResultHistogram> histogram;
  for (const auto& h : histograms) {
    if (sameCamera(h->camera, camera)) histogram = h;
  }
  if (!histogram) {
    histogram = addHistogram();
    // With both rows taken, hits of a further camera are dropped.
    if (!histogram) return;
    histogram->camera = camera;
    if (camera.device) histogram->titleLabel->setText(camera.device->getName());
    // The span must be set before the hit is counted below, since the width of a bin follows from
    // it.
    histogram->setSpan(spanStart, spanEnd);
    if (camera.device) {
      // The address record keeps the credentials apart from the path; a path that does not fit
      // is refused by the cache, never cut.
      net::NetAddress address;
      address.init();
      char path[512] = {};
      // A path that fills all 511 characters may have been cut short, so no snapshot is requested
      // for it.
      if (camera.device->getSnapshotUrl(&address, path, sizeof path, false) && std::strlen(path) < sizeof path - 1) {
        thumbnails.requestImage(keyOf(camera.device), address, path);
      }
    }
    // A new row needs its camera first, or it could not be recognised as the shown one here.
    highlightCamera(shown);
  }
  histogram->addResult(start, end);
}

bool ForensicSearchResultPanel::onThumbnail(HTTPImageCache::CachedImage* image) {
  if (!image->picture) return false;
  for (const auto& h : histograms) {
    // The key names the device, not the line or stream, so two rows of one device both take the
    // picture. Rows whose device was forgotten are passed over.
    if (h->camera.device && keyOf(h->camera.device) == image->key) h->thumbnail->setBitmap(image->picture);
  }
  // The views hold the picture; the cache keeps no reference for the panel.
  return false;
}

// Recomputes the mark on every row, so the previous camera loses it in the same pass; a camera
// without a row leaves none marked.
void ForensicSearchResultPanel::highlightCamera(const CameraKey& camera) {
  for (const auto& h : histograms) {
    h->current = sameCamera(h->camera, camera);
    h->updateStripe();
  }
}

void ForensicSearchResultPanel::forgetDevice(const video::Device* device) {
  if (!device) return;
  for (const auto& h : histograms) {
    // With its device null the row no longer matches this camera in sameCamera, so a later hit of
    // it would open a new row if there is room.
    if (h->camera.device == device) h->camera.device = nullptr;
  }
}

void ForensicSearchResultPanel::clear() {
  for (auto& h : histograms) {
    // These callbacks capture the panel. Emptying them first keeps a row that someone still holds
    // from calling back into it.
    h->onBinsSelected = {};
    h->onTapped = {};
    std::shared_ptr<UIView> view = h;
    view->removeFromParent(true);
  }
  histograms.clear();
  spanStart = spanEnd = 0;
  tickCount_ = 0;
  // Stopped before the alphas are set, or a fade still running could overwrite them. startSpan
  // keeps the same order.
  UIAnimation::manager()->stopAnimationsOf(this);
  hintLabel->setText(text(HINT_TEXT));
  hintLabel->setAlpha(1.0f);
  hairline->spanStart = hairline->spanEnd = 0;
  hairline->setAlpha(0.0f);
  // A content as high as the view leaves nothing to scroll; addHistogram sets the height anew with
  // the next row.
  contentHeight_ = scrollView->getSize()->height;
  scrollView->setContentSize(*scrollView->getSize());
  setNeedsDisplay(false);
}

// Keeps the rows and their cameras but empties their bins, so a repeated search fills the same
// histograms. The members are set first because layoutAxis reads them.
void ForensicSearchResultPanel::startSpan(uint64_t start, uint64_t end) {
  spanStart = start;
  spanEnd = end;
  for (auto& h : histograms) {
    h->setSpan(start, end);
    h->reset();
  }
  layoutAxis();
  UIAnimation::manager()->stopAnimationsOf(this);
  hairline->spanStart = start;
  hairline->spanEnd = end;
  hairline->setAlpha(1.0f);
  hairline->setNeedsDisplay(false);
  hintLabel->setAlpha(0.0f);
  setNeedsDisplay(false);
}

// Fades to the hint when nothing was found and to the line otherwise. With hits the old hint text
// stays, since its alpha goes to 0.
void ForensicSearchResultPanel::searchFinished(uint32_t count) {
  if (count == 0) hintLabel->setText(text(NO_ITEMS_TEXT));
  UILabel* hint = hintLabel.get();
  UIHairline* line = hairline.get();
  const float hintAlpha = count > 0 ? 0.0f : 1.0f;
  const float lineAlpha = count > 0 ? 1.0f : 0.0f;
  UIAnimation::animate(
      UIAnimation::manager(), FADE_SECONDS,
      [=](UIAnimationController*) {
        hint->setAlpha(hintAlpha);
        line->setAlpha(lineAlpha);
      },
      {}, UIEasing::cubicInOut, ANIMATION_OPTIONS, this);
}

void ForensicSearchResultPanel::layoutAxis() {
  for (AxisLabel& label : axisLabels) {
    label.upperLayout.reset();
    label.lowerLayout.reset();
    label.upper[0] = label.lower[0] = 0;
  }
  // Zero until the labels are complete, so an empty span returns with no axis to draw.
  tickCount_ = 0;
  if (spanStart >= spanEnd) return;
  const float W = header->getSize()->width - AXIS_MARGINS;
  // One tick per full 100 of width, plus the first. A header 832 wide leaves 550, so 5 + 1 = 6
  // ticks, 110 apart. The lower limit of 2 keeps n - 1 from being zero; the upper one is the size
  // of axisLabels.
  const int32_t ticks = static_cast<int32_t>(std::trunc(W / 100.0f)) + 1;
  const uint32_t n = static_cast<uint32_t>(std::clamp(ticks, 2, static_cast<int32_t>(MAX_TICKS)));
  tickSpacing_ = W / static_cast<float>(n - 1);
  const uint64_t span = spanEnd - spanStart;
  // Whole division, so the last label can fall slightly before the end: a span of 1000 over 8
  // ticks steps by 142 and ends at 994.
  const uint64_t step = span / (n - 1);
  axisRow_ = 3;
  for (uint32_t row = 0; row < 4; ++row) {
    // A span of 8000000000 is below the first minimum but reaches the second, 7776000000, and so
    // uses row 1.
    if (axisLevels[row].minimumSpan <= span) {
      axisRow_ = row;
      break;
    }
  }
  const AxisLevel& level = axisLevels[axisRow_];
  UITextContext* context = textContext();
  // A label gets the width of one tick gap, as it is centred on its tick.
  const UISize box{tickSpacing_, 24.0f};
  for (uint32_t i = 0; i < n; ++i) {
    AxisLabel& label = axisLabels[i];
    const uint64_t t = spanStart + i * step;
    if (level.upper) {
      sys::formatDateTime(t, level.upper, false, label.upper, AXIS_TEXT);
      label.upperLayout = layoutText(context, label.upper, 2, box, &label.upperSize);
    }
    sys::formatDateTime(t, level.lower, false, label.lower, AXIS_TEXT);
    label.lowerLayout = layoutText(context, label.lower, 4, box, &label.lowerSize);
  }
  tickCount_ = n;
  setNeedsDisplay(false);
}

void ForensicSearchResultPanel::fitHeading() {
  // The heading's first word narrowed to its text, the second right after it; without a text
  // context yet, at the first layout that has one.
  if (headingFitted_) return;
  UISize searchSize;
  // Font class and box must match those given to the label in the constructor, or the measured
  // width would not fit it.
  if (!layoutText(textContext(), text(SEARCH_TEXT), 4, {150.0f, 37.75f}, &searchSize)) return;
  const float searchWidth = std::ceil(searchSize.width);
  searchLabel_->setSize({searchWidth, 37.75f});
  resultsLabel_->setPosition({searchWidth, 0.0f});
  headingFitted_ = true;
}

void ForensicSearchResultPanel::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  fitHeading();
  // The width follows the resized scroll view, while the height stays with the rows. The axis is
  // laid out again because tick count and spacing depend on the width.
  scrollView->setContentSize({scrollView->getSize()->width, contentHeight_});
  layoutAxis();
  setNeedsDisplay(false);
}

void ForensicSearchResultPanel::onDraw(UIDrawContext* ctx) {
  if (spanStart >= spanEnd || tickCount_ < 2) return;
  // The first label's height places the whole row, so the lower texts share one top and end at
  // 28.75, two above the dots. A height of 16 gives a top of 12.75.
  const float lowerTop = 28.75f - axisLabels[0].lowerSize.height;
  for (uint32_t i = 0; i < tickCount_; ++i) {
    const float x = AXIS_LEFT + i * tickSpacing_;
    ctx->fillEllipse({x - 3.0f, 30.75f, x + 3.0f, 36.75f}, WHITE, 0.0f);
    if (i + 1 < tickCount_) {
      // Four small dots divide each gap into fifths, at 20, 40, 60 and 80 for a spacing of 100.
      // They share the centre line y = 33.75 with the large ones, and none follow the last tick.
      for (uint32_t k = 1; k < 5; ++k) {
        const float xs = x + tickSpacing_ * k / 5.0f;
        ctx->fillEllipse({xs - 1.75f, 32.0f, xs + 1.75f, 35.5f}, WHITE, 0.0f);
      }
    }
    const AxisLabel& label = axisLabels[i];
    if (label.lowerLayout) {
      ctx->drawTextLayout(label.lowerLayout->getLayout(), {x - label.lowerSize.width / 2, lowerTop}, WHITE);
    }
    if (label.upperLayout) {
      ctx->drawTextLayout(label.upperLayout->getLayout(), {x - label.upperSize.width / 2, 0.0f}, AXIS_GREY);
    }
  }
}

}  // namespace app
