#pragma once

#include <cstdint>
#include <memory>

#include "app/timeline/ui_frame_time_timeline_item.h"
#include "timeline/timeline_types.h"

namespace Timeline {
class EventTree;
class MultiEventTimelineItem;
class TimelineEngine;
struct EventNode;
}  // namespace Timeline
namespace video {
struct ThumbnailData;
}

namespace app {

class IPlaybackDataProvider;
class ThumbnailCache;
struct ThumbnailRequest;
struct TimelineReport;

// Shows the sessions of a playback bar on a timeline: each provider's recording slices and events
// become a row of the slices item and of the event item, its thumbnails fill the event cards
// through a 64-entry cache, and it is kept told which time range the timeline shows. Main thread
// only; embedded in the timeline view, which attaches it to its engine and updates it each frame.
class UITimelineEventVisualizer {
 public:
  static constexpr uint32_t MAX_PROVIDERS = 16;
  static constexpr int32_t kSlicesOrder = 9;
  static constexpr int32_t kEventsOrder = 10;

  struct ProviderEntry {
    IPlaybackDataProvider* provider = nullptr;
    Timeline::EventTree* sliceTree = nullptr;
    Timeline::EventTree* eventTree = nullptr;
    int32_t thumbnailHandle = -1;
    int32_t timeRangeIndex = -1;
  };

  UITimelineEventVisualizer();
  virtual ~UITimelineEventVisualizer();
  UITimelineEventVisualizer(const UITimelineEventVisualizer&) = delete;
  UITimelineEventVisualizer& operator=(const UITimelineEventVisualizer&) = delete;

  // A non-zero group adds both items to the engine; the cache draws on the engine's canvas.
  void attach(Timeline::TimelineEngine* engine, uint32_t group);
  // The provider's slice tree, or null when 16 providers are shown.
  Timeline::EventTree* addProvider(IPlaybackDataProvider* provider);
  bool removeProvider(Timeline::EventTree* sliceTree);
  void removeAllProviders();
  uint32_t providerCount() const { return numProviders_; }
  // The provider's row, or -1 when it is not shown.
  int32_t setProviderHighlighted(Timeline::EventTree* sliceTree, uint8_t highlighted);
  // The card image shown until a thumbnail arrives (and on the selected card).
  void setCardBitmaps(Timeline::BitmapObject* bitmap, const UISize& size);
  void setThumbnailsHidden(bool hidden);
  bool isOverStrip(float pointerY) const;
  uint64_t scrollByEvents(float delta, UIPoint pointer, bool immediate);
  void clearThumbnails();
  // Per frame before the engine draws: ages the cache, tells the providers a changed range,
  // turns a newly picked card into report.pick and takes the sessions' shown frame times.
  void update(float dtMilliseconds, TimelineReport& report);
  // Shows every recording of the sessions; false when there is none.
  bool zoomToAllEvents(bool animated);

  Timeline::TimelineEngine* engine() const { return engine_; }
  const ProviderEntry& providerEntry(uint32_t index) const { return providers_[index]; }
  Timeline::MultiEventTimelineItem& eventItem() { return *eventItem_; }
  Timeline::MultiEventTimelineItem& slicesItem() { return *slicesItem_; }
  UIFrameTimeTimelineItem& frameTimeItem() { return frameTimeItem_; }
  ThumbnailCache& thumbnailCache() { return *cache_; }

 private:
  static void onThumbnailRequest(void* context, const ThumbnailRequest& request);
  static void onThumbnail(const video::ThumbnailData* data, uint32_t count, void* sender);
  void detach();

  // The sender each row's provider hands back with its thumbnails: the row they belong to.
  struct RowSender {
    ThumbnailCache* cache = nullptr;
    uint32_t row = 0;
  };

  ProviderEntry providers_[MAX_PROVIDERS];
  RowSender senders_[MAX_PROVIDERS];
  uint32_t numProviders_ = 0;
  std::unique_ptr<Timeline::MultiEventTimelineItem> eventItem_;
  std::unique_ptr<Timeline::MultiEventTimelineItem> slicesItem_;
  UIFrameTimeTimelineItem frameTimeItem_;
  Timeline::TimelineEngine* engine_ = nullptr;
  std::unique_ptr<ThumbnailCache> cache_;
  const Timeline::EventNode* lastEvent_ = nullptr;
  uint32_t lastClickCount_ = 0;
};

}  // namespace app
