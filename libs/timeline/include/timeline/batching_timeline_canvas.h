#pragma once

#include <cstdint>

#include "timeline/timeline_canvas.h"

namespace Timeline {

// A canvas that does not draw: it queues the calls of the item being drawn, one queue per kind of
// primitive, and replays them on a target canvas when the item has finished or a queue is full,
// all rectangles first, then lines, vertical lines, bitmaps, texts and text objects, so that the
// target changes its drawing state far less often. Fixed queues: no allocation per call. Main
// thread only; the target is not owned and outlives this canvas.
class BatchingTimelineCanvas : public TimelineCanvas {
 public:
  static constexpr uint32_t kShapeCapacity = 1024;
  static constexpr uint32_t kObjectCapacity = 128;
  static constexpr uint32_t kTextCapacity = 63;

  explicit BatchingTimelineCanvas(TimelineCanvas* target);
  // Releases the cached texts on the target.
  ~BatchingTimelineCanvas() override;

  void drawTimeRect(uint64_t start, uint64_t end, float y, float height, uint8_t filled) override;
  void drawLine(uint64_t time0, float y0, uint64_t time1, float y1) override;
  void drawVerticalLine(uint64_t time, float y, float length) override;
  BitmapObject* registerBitmap(const Bitmap& bitmap, const BitmapParameters& parameters) override;
  // Queued after the bitmap's draws; true.
  bool unregisterBitmap(BitmapObject* bitmap) override;
  void drawBitmap(BitmapObject* bitmap, uint64_t time, float y, float scale, uint32_t anchor,
                  float radius) override;
  UISize bitmapSize(BitmapObject* bitmap) override;
  FontObject* createFont() override;
  bool releaseFont(FontObject* font) override;
  TextObject* createText(const char16_t* text, uint32_t length, FontObject* font) override;
  void drawTextObject(TextObject* text, uint64_t x, float dx, float y, uint32_t anchor) override;
  // Queued after the text's draws.
  void releaseText(TextObject* text) override;
  void drawText(const char16_t* text, uint32_t length, uint64_t x, float dx, float y, FontObject* style,
                uint32_t anchor) override;
  void setCompactMode(uint32_t mode) override;
  void beginDraw() override;
  void endDraw() override;
  bool setClipRect(const UIRect& rect) override;
  void drawItem(float y, float scale, TimelineItem* item) override;

  TimelineCanvas* target() const { return target_; }
  // Replays and empties every queue.
  void flush();
  // Drops the frame's drawing: only the queued releases and unregisters are carried out; the text
  // cache is cleared.
  void discard();

 private:
  struct DrawState {
    uint32_t colour;
    uint64_t flags;
  };
  struct RectEntry {
    uint64_t start, end;
    float y, height;
    uint8_t filled;
    DrawState state;
  };
  struct LineEntry {
    uint64_t time0;
    float y0;
    uint64_t time1;
    float y1;
    DrawState state;
  };
  struct VerticalLineEntry {
    uint64_t time;
    float y, length;
    DrawState state;
  };
  struct BitmapEntry {
    BitmapObject* bitmap;
    uint64_t time;
    float y, scale;
    uint32_t anchor;
    float radius;
    uint8_t unregister;
    DrawState state;
  };
  struct TextObjectEntry {
    TextObject* text;
    uint64_t x;
    float dx, y;
    uint32_t anchor;
    uint8_t release;
    DrawState state;
  };
  struct TextEntry {
    char16_t text[kTextCapacity + 1];
    uint32_t length;
    uint64_t x;
    float dx, y;
    FontObject* style;
    uint32_t anchor;
    DrawState state;
  };

  DrawState state() const { return {colour(), drawFlags()}; }
  void apply(const DrawState& s);
  void keepReleasesOnly();

  TimelineCanvas* target_;
  RectEntry rects_[kShapeCapacity];
  uint32_t rectCount_ = 0;
  LineEntry lines_[kShapeCapacity];
  uint32_t lineCount_ = 0;
  VerticalLineEntry verticals_[kShapeCapacity];
  uint32_t verticalCount_ = 0;
  BitmapEntry bitmaps_[kObjectCapacity];
  uint32_t bitmapCount_ = 0;
  TextObjectEntry textObjects_[kObjectCapacity];
  uint32_t textObjectCount_ = 0;
  TextEntry texts_[kObjectCapacity];
  uint32_t textCount_ = 0;
};

}  // namespace Timeline
