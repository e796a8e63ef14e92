#pragma once

#include <cstdint>

#include "timeline/timeline_bitmap.h"
#include "timeline/timeline_types.h"

namespace Timeline {

class TimelineEngine;
class TimelineItem;

// The surface items draw on. Positions are 90 kHz times, converted to pixels through the engine,
// or pixels of the content while draw flags are set (see kPixelDrawFlags); y values and lengths
// are pixels from the item origin, heights scaled by the item scale unless draw flags are set.
// The canvas keeps the shared state: colour, orientation, clip, and a cache of formatted time
// labels. Main thread only; the engine does not own it.
//
// Anchors: horizontal bits 2 and 1 (0 left, 2 centre, 3 right of the position), vertical bits 8
// and 4 (0 top, 8 middle, 12 bottom).
class TimelineCanvas {
 public:
  static constexpr uint32_t kTextCacheCapacity = 128;

  TimelineCanvas();
  TimelineCanvas(const TimelineCanvas&) = delete;
  TimelineCanvas& operator=(const TimelineCanvas&) = delete;
  // Releases every cached text through releaseText. A derived canvas whose texts are not the
  // base's clears the cache in its own destructor.
  virtual ~TimelineCanvas();

  // Packs the colour into 0xAARRGGBB; forwards a real change to setColorRGBA and returns true.
  virtual bool setColor(float alpha, float red, float green, float blue);
  // The mirror image: forwards a real change to setColor with the components / 255.
  virtual bool setColorRGBA(uint32_t argb);
  virtual void drawTimeRect(uint64_t start, uint64_t end, float y, float height, uint8_t filled) = 0;
  virtual void drawLine(uint64_t time0, float y0, uint64_t time1, float y1) = 0;
  virtual void drawVerticalLine(uint64_t time, float y, float length) = 0;
  // Base: none.
  virtual BitmapObject* registerBitmap(const Bitmap& bitmap, const BitmapParameters& parameters);
  // Base: false.
  virtual bool unregisterBitmap(BitmapObject* bitmap);
  // A positive radius fills the bitmap's rectangle in the current colour first (a frame).
  virtual void drawBitmap(BitmapObject* bitmap, uint64_t time, float y, float scale,
                          uint32_t anchor, float radius) = 0;
  virtual UISize bitmapSize(BitmapObject* bitmap) = 0;
  // Base: none and false.
  virtual FontObject* createFont();
  virtual bool releaseFont(FontObject* font);
  // Base: keeps up to 63 units, the length and the font.
  virtual TextObject* createText(const char16_t* text, uint32_t length, FontObject* font);
  virtual void drawTextObject(TextObject* text, uint64_t x, float dx, float y, uint32_t anchor) = 0;
  // Base: frees a text of createText.
  virtual void releaseText(TextObject* text);
  virtual void drawText(const char16_t* text, uint32_t length, uint64_t x, float dx, float y,
                        FontObject* style, uint32_t anchor) = 0;
  virtual void setCompactMode(uint32_t mode);
  virtual void beginDraw();
  // Base: clears the draw flags.
  virtual void endDraw();
  // Applies a clip in view coordinates; the result becomes clipActive. Base: false.
  virtual bool setClipRect(const UIRect& rect);
  // Records the item origin y and scale and has the item draw on this canvas; without an item it
  // only resets the origin.
  virtual void drawItem(float y, float scale, TimelineItem* item);

  // State read by items and implementations.
  void bind(TimelineEngine* engine) { engine_ = engine; }
  TimelineEngine* engine() const { return engine_; }
  UISize viewSize() const;
  uint32_t colour() const { return colour_; }
  float itemOriginY() const { return itemOriginY_; }
  float itemScale() const { return itemScale_; }
  uint64_t cursorTime() const;
  uint64_t visibleStart() const;
  uint64_t visibleEnd() const;
  float contentWidth() const;
  bool isVertical() const { return vertical_ != 0; }
  uint32_t layoutMode() const { return layoutMode_; }
  float frameTime() const { return frameTime_; }
  double elapsedTime() const { return elapsed_; }
  uint64_t drawFlags() const { return drawFlags_; }
  bool clipActive() const { return clipActive_ != 0; }
  const UIRect& clipRect() const { return clip_; }
  const Transform& forwardTransform() const { return forward_; }
  const Transform& inverseTransform() const { return inverse_; }
  // The engine's pixel velocity over this frame's time; divided by the content width when
  // relative.
  float animationSpeed(bool relative) const;

  // Builds the transform for a layout mode (only the low four bits and bit 16 count) and a view
  // size; returns the inverse.
  Transform setOrientation(uint32_t layoutMode, const UISize& viewSize);
  // Maps the rectangle by the forward transform, stores it and applies it with setClipRect.
  void setClip(const UIRect& logical);
  void setDrawFlags(bool on, uint64_t value);
  void setColorRecord(const Color& c);
  void setColorRecordAlpha(const Color& c, float alpha);
  // The offset of a text of size (w, h) at the anchor, upright in every orientation.
  UIPoint textAnchorOffset(float width, float height, uint32_t anchor) const;

  // Per frame, before the items draw: the frame time (units of 1/100 s), text cache ageing, the
  // elapsed time, item scale 1.
  void beginFrame(float dt);
  void clearTextCache();
  uint32_t textCacheSize() const { return textCount_; }
  // A formatted time label through the text cache; pixelX 0 places it at the time.
  void drawTimeLabel(uint64_t time, const char16_t* pattern, bool subSecond, uint64_t pixelX,
                     float dx, float y, FontObject* style, uint32_t anchor);

 private:
  friend class BatchingTimelineCanvas;
  friend class TimelineEngine;

  struct CachedText {
    uint64_t time;
    const char16_t* pattern;
    FontObject* style;
    TextObject* text;
    double lastUse;
    bool subSecond;
  };

  void ageTextCache();
  void removeCachedText(uint32_t index);

  TimelineEngine* engine_ = nullptr;
  float itemScale_ = 1.0f;
  float itemOriginY_ = 0.0f;
  uint8_t clipActive_ = 0;
  UIRect clip_;
  uint32_t colour_ = 0;
  uint64_t drawFlags_ = 0;
  float frameTime_ = 0.0f;
  Transform forward_;
  Transform inverse_;
  uint32_t layoutMode_ = 0;
  uint8_t vertical_ = 0;
  double elapsed_ = 0.0;
  uint8_t colourReentry_ = 0;
  CachedText texts_[kTextCacheCapacity];
  uint32_t textCount_ = 0;
  double evictionMark_ = 0.0;
  uint32_t frameCounter_ = 1;
};

}  // namespace Timeline
