#pragma once

#include <cstdint>

#include "timeline/event_collection.h"
#include "timeline/timeline_item.h"
#include "timeline/timeline_types.h"

namespace Timeline {

class IThumbnailCache;
class TimelineEngine;

// The intervals of up to 16 sessions, one event tree each: kind 1 draws recording slices as bars,
// kind 2 events as markers on up to three interleaved rows and, below them, a strip of thumbnail
// cards centred on the middle of the visible range, through which the user scrolls card by card
// and picks an event by clicking its card. Main thread only; the trees are not owned, and a row
// is removed before its tree is destroyed.
class MultiEventTimelineItem : public TimelineItem {
 public:
  enum Kind : uint32_t { Slices = 1, Events = 2 };
  static constexpr int32_t kMaxRows = EventCollection::MAX_NUM_EVENT_TREES;
  static constexpr uint32_t kMaxCards = 64;

  struct CardBitmaps {
    BitmapObject* defaultBitmap = nullptr;
    UISize defaultSize;
    BitmapObject* selectedBitmap = nullptr;  // null: the default serves for both
    UISize selectedSize;
  };

  explicit MultiEventTimelineItem(uint32_t kind);
  ~MultiEventTimelineItem() override;

  float height() const override;
  void draw(TimelineCanvas* canvas) override;
  uint32_t handleInput(uint64_t time, float y, uint32_t flags, bool outside) override;
  void updateMetrics(uint32_t compactMode) override;

  // The row index, or -1 when 16 rows are held.
  int32_t addRow(EventTree* tree);
  int32_t removeRow(EventTree* tree);
  int32_t rowIndex(const EventTree* tree) const;
  int32_t rowCount() const { return collection_.treeCount(); }
  void setRowHighlighted(uint32_t row, uint8_t highlighted);
  bool isRowHighlighted(uint32_t row) const;
  bool setRowValue(uint32_t row, uint64_t value);
  uint64_t rowValue(uint32_t row) const { return row < kMaxRows ? rowValues_[row] : 0; }
  // Whole seconds.
  void setExtraSpan(uint32_t startSeconds, uint32_t endSeconds);
  void setSelectedEvent(const EventNode* leaf);
  // The click count (0 when none is selected; also once the selected event's tree was cleared).
  uint32_t selectedEvent(const EventNode** leaf, uint32_t* row) const;
  void setThumbnailCache(IThumbnailCache* cache) { thumbnails_ = cache; }
  void setThumbnailsHidden(bool hidden) { thumbnailsShown_ = hidden ? 0 : 1; }
  void setRequestFlag(uint8_t flag) { requestFlag_ = flag; }
  // Primary, secondary, alternate, card frame, card highlight, base line.
  void setColors(const Color colors[6]);
  void setCardBitmaps(const CardBitmaps& bitmaps) { cards_ = bitmaps; }
  bool timeSpan(uint64_t* start, uint64_t* end, bool withExtra) const;
  // Over the strip one card slot of delta covers the time between neighbouring events; elsewhere
  // the engine scrolls by pixels. Returns the ticks moved.
  uint64_t scrollByEvents(TimelineEngine* engine, float delta, UIPoint pointer, bool immediate);
  bool isOverStrip(float pointerY) const;

  uint32_t kind() const { return kind_; }
  float cardSlot() const { return cardSlot_; }
  float stripOffset() const { return stripOffset_; }
  float dragDistance() const { return dragDistance_; }
  uint32_t collapsedHeight() const { return collapsedHeight_; }
  uint32_t rowZoneHeight() const { return rowZoneHeight_; }
  const EventCollection& collection() const { return collection_; }

 private:
  enum Colour { Primary, Secondary, Alternate, CardFrame, CardHighlight, BaseLine };
  struct Card {
    EventNode* event;
    int32_t row;
    float left;
  };

  static void onTree(void* context, VisibleTreeInfo& info, float threshold);
  static void onNode(void* context, VisibleTreeInfo& info, const EventNode* node, int64_t threshold);
  float rowLineY(int32_t tree) const;
  bool selectionCurrent() const;
  void drawStrip(TimelineCanvas* canvas);
  void drawCard(TimelineCanvas* canvas, const Card& card, float extent, float stripY, bool pressed);

  EventCollection collection_;
  IThumbnailCache* thumbnails_ = nullptr;
  uint64_t rowValues_[kMaxRows] = {};
  uint8_t rowHighlighted_[kMaxRows] = {};
  uint32_t cardHeight_ = 76;
  uint32_t cardSpacing_ = 10;
  float cardSlot_ = 86.0f;
  uint32_t cardWidth_ = 102;
  uint32_t rowZoneHeight_ = 30;
  uint32_t collapsedHeight_ = 12;
  uint32_t expandedHeight_ = 144;
  int32_t rowOffset_ = 4;
  uint32_t kind_;
  CardBitmaps cards_;
  float stripOffset_ = 0.0f;
  uint8_t thumbnailsShown_ = 1;
  uint8_t requestFlag_ = 0;
  uint64_t clickedTime_ = 0;
  uint64_t pressedTime_ = 0;
  float pressY_ = -1.0f;
  float dragDistance_ = 0.0f;
  float pixelsPerTick_ = 0.0f;
  float itemOriginY_ = 0.0f;
  const EventNode* selected_ = nullptr;
  uint32_t selectedRow_ = 0;
  uint32_t clickCount_ = 0;
  uint32_t selectedClears_ = 0;   // the clear count of the selected event's tree at its choice
  Color colours_[6] = {{1.0f, 0.0f, 0.604f, 0.929f}, {1.0f, 1.0f, 1.0f, 1.0f},      {1.0f, 1.0f, 1.0f, 1.0f},
                       {1.0f, 0.486f, 0.541f, 0.588f}, {1.0f, 0.043f, 0.114f, 0.169f}, {1.0f, 0.741f, 0.784f, 0.820f}};
  uint64_t extraStart_ = 0;
  uint64_t extraEnd_ = 0;
  TimelineCanvas* canvas_ = nullptr;
  const char16_t* pattern_ = nullptr;
};

}  // namespace Timeline
