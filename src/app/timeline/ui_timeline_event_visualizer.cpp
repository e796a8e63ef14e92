/*
 * Shows playback providers as rows in two timeline items, one for events with thumbnails and one
 * for slices, and turns picked cards into seek requests. A row number means the same provider in
 * both items, in providers_ and in the thumbnail cache, and adding and removing must keep these in
 * step. Thumbnail requests go from the cache through onThumbnailRequest to the row's provider, and
 * the pictures return through onThumbnail into the cache. Each update ages the cache, passes range
 * changes to the providers, collects their shown and pending times, and leaves any new pick in the
 * report.
 */
#include "app/timeline/ui_timeline_event_visualizer.h"

#include <algorithm>
#include <cstdint>

#include "app/timeline/thumbnail_cache.h"
#include "app/timeline/timeline_report.h"
#include "app/video/i_playback_data_provider.h"
#include "foundation/platform/fatal_assert.h"
#include "timeline/multi_event_timeline_item.h"
#include "timeline/timeline_engine.h"
#include "ui/core/style/ui_style.h"
#include "video/thumbnail/thumbnail_fetcher.h"

namespace app {

namespace {

Timeline::Color paletteColour(uint32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  // Alpha comes first in this colour type, as in the literal colours of the constructor.
  return {c.a, c.r, c.g, c.b};
}

// The cache's bitmap format of a thumbnail's pixel format.
uint32_t bitmapFormat(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case video::PF_RGB8:
      return Timeline::Bitmap::RGB;
    case video::PF_RGBA8:
      return Timeline::Bitmap::RGBA;
    default:
      return Timeline::Bitmap::BGRA;
  }
}

// The providers take u32 seconds; later times (from early 2136 on) stop at the last of them
// instead of wrapping to the first years.
uint32_t wholeSeconds(uint64_t ticks) {
  const uint64_t seconds = ticks / Timeline::kTicksPerSecond;
  return seconds < UINT32_MAX ? static_cast<uint32_t>(seconds) : UINT32_MAX;
}

}  // namespace

UITimelineEventVisualizer::UITimelineEventVisualizer()
    : eventItem_(std::make_unique<Timeline::MultiEventTimelineItem>(Timeline::MultiEventTimelineItem::Events)),
      slicesItem_(std::make_unique<Timeline::MultiEventTimelineItem>(Timeline::MultiEventTimelineItem::Slices)),
      cache_(std::make_unique<ThumbnailCache>()) {
  // Primary, secondary, alternate, card frame, card highlight, base line.
  const Timeline::Color events[6] = {{1.0f, 0.886f, 0.0f, 0.082f}, paletteColour(28), paletteColour(26),
                                     paletteColour(27),            paletteColour(29), paletteColour(26)};
  const Timeline::Color slices[6] = {{1.0f, 0.031f, 0.533f, 0.808f}, paletteColour(28), {1.0f, 0.122f, 0.369f, 0.502f},
                                     paletteColour(27),              {1.0f, 1.0f, 1.0f, 1.0f}, paletteColour(26)};
  eventItem_->setColors(events);
  slicesItem_->setColors(slices);
  eventItem_->setThumbnailsHidden(false);
  eventItem_->setRequestFlag(0);
  slicesItem_->setThumbnailsHidden(true);
  slicesItem_->setRequestFlag(1);
  eventItem_->setThumbnailCache(cache_.get());
  cache_->setRequestCallback(&UITimelineEventVisualizer::onThumbnailRequest, this);
  // Providers are handed the address of their row's sender, so one is set up for every possible
  // row and none of them moves when rows do.
  for (uint32_t i = 0; i < MAX_PROVIDERS; ++i) senders_[i] = {cache_.get(), i};
}

UITimelineEventVisualizer::~UITimelineEventVisualizer() {
  // Providers go first, while the items and cache that removal works on still exist. This also
  // ends the registrations that point into senders_.
  removeAllProviders();
  detach();
}

void UITimelineEventVisualizer::attach(Timeline::TimelineEngine* engine, uint32_t group) {
  // Leaves the old engine before joining another. A null engine therefore means detach and nothing
  // more.
  if (engine_ && engine_ != engine) detach();
  engine_ = engine;
  if (!engine) return;
  // With group 0 the items are not added, but the cache still gets the engine's canvas.
  if (group != 0) {
    engine->addItem(slicesItem_.get(), group, kSlicesOrder);
    engine->addItem(eventItem_.get(), group, kEventsOrder);
  }
  cache_->setCanvas(engine->canvas());
}

void UITimelineEventVisualizer::detach() {
  if (engine_) {
    engine_->removeItem(slicesItem_.get());
    engine_->removeItem(eventItem_.get());
  }
  cache_->clear();
  cache_->setCanvas(nullptr);
  // The card bitmaps are dropped as well, so they have to be set again after a later attach.
  eventItem_->setCardBitmaps({});
  engine_ = nullptr;
}

Timeline::EventTree* UITimelineEventVisualizer::addProvider(IPlaybackDataProvider* provider) {
  if (!provider) return nullptr;
  Timeline::EventTree* sliceTree = provider->getSliceTree();
  const int32_t idx = slicesItem_->addRow(sliceTree);
  // The slice item decides whether there is room: on -1 nothing else has been touched yet, and the
  // caller gets null.
  if (idx == -1) return nullptr;
  // Both items must hand out the next free row. With any other number, providers_ and the drawn
  // rows would speak of different providers.
  FATAL_ASSERT_MSG(idx == static_cast<int32_t>(numProviders_), "idx == numProviders_");
  FATAL_ASSERT(sliceTree);
  Timeline::EventTree* eventTree = provider->getEventTree();
  const int32_t idx2 = eventItem_->addRow(eventTree);
  FATAL_ASSERT(idx2 == idx);

  ProviderEntry& session = providers_[idx];
  session.provider = provider;
  session.sliceTree = sliceTree;
  session.eventTree = eventTree;
  session.thumbnailHandle = provider->registerThumbnailCallback(&UITimelineEventVisualizer::onThumbnail, &senders_[idx]);
  FATAL_ASSERT_MSG(session.thumbnailHandle >= 0, "session->thumbnailHandle >= 0");
  session.timeRangeIndex = provider->addTimeRange();
  // Without an engine there is no range to send yet; update sends one when the report flags a
  // range change.
  if (engine_) {
    provider->setTimeRange(session.timeRangeIndex, wholeSeconds(engine_->rangeStart(true)),
                           wholeSeconds(engine_->rangeEnd(true)));
  }
  // Counted last: until here onThumbnailRequest turns away requests for this row.
  ++numProviders_;
  return sliceTree;
}

bool UITimelineEventVisualizer::removeProvider(Timeline::EventTree* sliceTree) {
  const int32_t idx = slicesItem_->removeRow(sliceTree);
  if (idx == -1) return false;
  uint32_t i = 0;
  while (i < numProviders_ && providers_[i].sliceTree != sliceTree) ++i;
  FATAL_ASSERT_MSG(idx == static_cast<int32_t>(i), "idx == i");
  ProviderEntry& session = providers_[i];
  // The provider is released from all it was given, its active item, callback and time range,
  // while the entry still holds the handles for them.
  session.provider->setActiveItem(static_cast<uint32_t>(idx), nullptr);
  session.provider->unregisterThumbnailCallback(static_cast<uint32_t>(session.thumbnailHandle));
  session.provider->removeTimeRange(session.timeRangeIndex);
  eventItem_->removeRow(session.eventTree);
  // Closes the gap: removing row 1 of 4 moves 2 to 1 and 3 to 2, and slot 3 is then cleared.
  for (uint32_t j = i; j + 1 < numProviders_; ++j) providers_[j] = providers_[j + 1];
  --numProviders_;
  providers_[numProviders_] = {};
  // The rows below moved up: their thumbnails come back with their new row (what is on the way
  // under the old one is dropped), and the cache, keyed by row, starts again.
  for (uint32_t j = i; j < numProviders_; ++j) {
    ProviderEntry& moved = providers_[j];
    moved.provider->unregisterThumbnailCallback(static_cast<uint32_t>(moved.thumbnailHandle));
    moved.thumbnailHandle = moved.provider->registerThumbnailCallback(&UITimelineEventVisualizer::onThumbnail, &senders_[j]);
  }
  cache_->clear();
  // The span may have come from the removed provider; the next update with an engine works it out
  // again from those left.
  slicesItem_->setExtraSpan(0, 0);
  return true;
}

// Taking the last row each time means no rows move up, so no callbacks have to be registered
// again.
void UITimelineEventVisualizer::removeAllProviders() {
  while (numProviders_ > 0) removeProvider(providers_[numProviders_ - 1].sliceTree);
}

int32_t UITimelineEventVisualizer::setProviderHighlighted(Timeline::EventTree* sliceTree, uint8_t highlighted) {
  const int32_t row = slicesItem_->rowIndex(sliceTree);
  if (row < 0) return -1;
  slicesItem_->setRowHighlighted(static_cast<uint32_t>(row), highlighted);
  eventItem_->setRowHighlighted(static_cast<uint32_t>(row), highlighted);
  return row;
}

void UITimelineEventVisualizer::setCardBitmaps(Timeline::BitmapObject* bitmap, const UISize& size) {
  Timeline::MultiEventTimelineItem::CardBitmaps cards;
  cards.defaultBitmap = bitmap;
  cards.defaultSize = size;
  cards.selectedBitmap = bitmap;
  cards.selectedSize = size;
  eventItem_->setCardBitmaps(cards);
}

void UITimelineEventVisualizer::setThumbnailsHidden(bool hidden) { eventItem_->setThumbnailsHidden(hidden); }

bool UITimelineEventVisualizer::isOverStrip(float pointerY) const { return eventItem_->isOverStrip(pointerY); }

uint64_t UITimelineEventVisualizer::scrollByEvents(float delta, UIPoint pointer, bool immediate) {
  if (!engine_) return 0;
  return eventItem_->scrollByEvents(engine_, delta, pointer, immediate);
}

void UITimelineEventVisualizer::clearThumbnails() { cache_->clear(); }

void UITimelineEventVisualizer::update(float dtMilliseconds, TimelineReport& report) {
  cache_->age(dtMilliseconds);
  // Emptied before the engine check, so the report never carries a pick over from an earlier
  // update.
  report.pick = {};
  if (!engine_) return;

  const bool rangeChanged = (report.flags & TimelineReport::RF_RangeChanged) != 0;
  uint32_t startSeconds = 0;
  uint32_t endSeconds = 0;
  if (rangeChanged) {
    startSeconds = wholeSeconds(engine_->rangeStart(false));
    endSeconds = wholeSeconds(engine_->rangeEnd(false));
  }

  // A moved cursor drops the card selection, and no pick is reported in that update.
  bool clearSelection = (report.flags & TimelineReport::RF_CursorMoved) != 0;
  if (numProviders_ > 0 && !clearSelection) {
    const Timeline::EventNode* selected = nullptr;
    uint32_t row = 0;
    const uint32_t clicks = eventItem_->selectedEvent(&selected, &row);
    // A pick is new when the event differs or its click count has risen. From a cleared state,
    // counts of 1, 1 and 2 on one card report a pick in the first and third updates only.
    if (selected != lastEvent_ || clicks > lastClickCount_) {
      lastClickCount_ = clicks;
      // A selection the item dropped (its row left) is forgotten, so that picking the same card
      // again seeks again.
      lastEvent_ = selected;
      if (selected) {
        // Without a region there is nothing to seek to, so the pick is emptied whatever the call
        // left in it, and the selection is dropped.
        if (row >= numProviders_ || !providers_[row].provider->getEventRegion(selected, &report.pick)) {
          report.pick = {};
          clearSelection = true;
        }
      }
    }
  }
  if (clearSelection) {
    // The item's selection and both remembered values are reset together, so choosing the same
    // card afterwards counts as new.
    eventItem_->setSelectedEvent(nullptr);
    lastEvent_ = nullptr;
    lastClickCount_ = 0;
  }

  // The bounds start inverted, so last >= first holds only once a provider has supplied a span.
  // Spans 100 to 200 and 150 to 400 merge into 100 to 400.
  uint32_t first = UINT32_MAX;
  uint32_t last = 0;
  for (uint32_t i = 0; i < numProviders_; ++i) {
    IPlaybackDataProvider* provider = providers_[i].provider;
    // Ranges go out only when flagged as changed, whereas the shown frame time below is refreshed
    // on every update.
    if (rangeChanged) provider->setTimeRange(providers_[i].timeRangeIndex, startSeconds, endSeconds);
    PlaybackSessionInfo info{};
    provider->getSessionInfo(&info);
    slicesItem_->setRowValue(i, info.shownFrameTime);
    // (0, 0) stands for no span still to come; it must not stretch the others back to 2000.
    if (info.pendingFirst == 0 && info.pendingLast == 0) continue;
    first = std::min(first, info.pendingFirst);
    last = std::max(last, info.pendingLast);
  }
  // With no span to come any more the last one ends too, or it would stay drawn and fitted.
  if (last >= first) {
    slicesItem_->setExtraSpan(first, last);
  } else {
    slicesItem_->setExtraSpan(0, 0);
  }
}

bool UITimelineEventVisualizer::zoomToAllEvents(bool animated) {
  uint64_t start = 0;
  uint64_t end = 0;
  // Without an engine or a span to show, the visible range stays as it is and the caller gets
  // false.
  if (!engine_ || !slicesItem_->timeSpan(&start, &end, true)) return false;
  engine_->setRange(start, end, !animated);
  return true;
}

void UITimelineEventVisualizer::onThumbnailRequest(void* context, const ThumbnailRequest& request) {
  auto* self = static_cast<UITimelineEventVisualizer*>(context);
  // Rows at or past the count have no provider, so such a request is dropped.
  if (request.row >= self->numProviders_) return;
  const ProviderEntry& session = self->providers_[request.row];
  // The tag is passed as the address of a local, so the provider must read it during the call.
  const uint64_t tag = request.ownerKey;
  session.provider->requestThumbnail(session.thumbnailHandle, request.keyTime,
                                     static_cast<int32_t>(request.requestedSize), request.flag != 0, &tag);
}

void UITimelineEventVisualizer::onThumbnail(const video::ThumbnailData* data, uint32_t count, void* sender) {
  // The sender names the row the callback was registered for. That is why removeProvider registers
  // the moved rows again, each with its new sender.
  const auto* row = static_cast<const RowSender*>(sender);
  if (!row || !row->cache || !data) return;
  for (uint32_t i = 0; i < count; ++i) {
    const video::ThumbnailData& t = data[i];
    // A picture the device could not give (a failed download or decode) leaves its entry reserved:
    // the card keeps its placeholder and is not asked for again while the entry stays. A dropped
    // request (no pixel format) frees the entry, to be asked for again.
    if (!t.pixels && t.pixelFormat != video::PF_None) continue;
    row->cache->store(t.time, t.pixels, t.width, t.height, t.stride, bitmapFormat(t.pixelFormat), t.scale, t.userWord,
                      row->row);
  }
}

}  // namespace app
