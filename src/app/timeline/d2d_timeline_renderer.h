#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "timeline/timeline_base_renderer.h"
#include "timeline/timeline_canvas.h"
#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_point.h"
#include "ui/core/ui_rect.h"
#include "ui/core/ui_size.h"

class UIBitmap;
class UIDrawContext;
class UIGraphicsContext;
class UITextContext;
struct UITextFormat;

namespace app {

// Draws a timeline on screen: the renderer of its engine (background, and the playback cursor as
// the overlay) and the canvas the items' replayed calls land on, turning times into pixels through
// the canvas state and the engine and drawing through the draw, graphics and text contexts of the
// frame. It keeps counted resources: text objects with their layouts (the last 16 drawn texts are
// cached by their units), up to 16 fonts, bitmaps registered from pixels and bitmaps painted by a
// callback once per draw context. Teardown with any text object or bitmap alive is fatal. Main
// thread only; embedded in the timeline view.
class D2DTimelineRenderer : public Timeline::TimelineBaseRenderer, public Timeline::TimelineCanvas {
 public:
  static constexpr uint32_t FONT_SLOTS = 16;
  static constexpr uint32_t LAYOUT_CACHE_SIZE = 16;
  static constexpr uint32_t MAX_TEXT_LENGTH = 255;
  static constexpr uint32_t MAX_LAYOUTS_PER_FRAME = 2;
  static constexpr float kFastSpeed = 0.25f;
  static constexpr float kInitialFontSize = 14.0f;

  struct TimelineFont {
    UITextFormat* format = nullptr;
    float size = 0.0f;
  };
  struct TimelineText : Timeline::TextObject {
    char16_t text[MAX_TEXT_LENGTH + 1] = {};
    uint32_t length = 0;
    UINativeTextLayout* layout = nullptr;
    double lastUsed = 0.0;
    float width = 0.0f;
    float height = 0.0f;
    uint32_t requestCount = 0;
    TimelineFont* font = nullptr;
  };
  using PaintCallback = utils::Callback<void(UIDrawContext*)>;
  struct BitmapPainter {
    UISize size;
    PaintCallback paint;
  };
  enum : uint32_t { BK_Registered = 0, BK_Painted = 1 };
  struct TimelineBitmap : Timeline::BitmapObject {
    uint32_t kind = BK_Registered;
    float scale = 1.0f;
    std::shared_ptr<UIBitmap> bitmap;
    BitmapPainter* painter = nullptr;
  };

  D2DTimelineRenderer(UITextContext* textContext, UIGraphicsContext* graphicsContext);
  ~D2DTimelineRenderer() override;

  // Renderer.
  void drawOverlay(const UIRect& content) override;
  void drawBackground(const UIRect& inner, const UISize& viewSize) override;

  // Canvas.
  bool setColor(float alpha, float red, float green, float blue) override;
  void drawTimeRect(uint64_t start, uint64_t end, float y, float height, uint8_t filled) override;
  void drawLine(uint64_t time0, float y0, uint64_t time1, float y1) override;
  void drawVerticalLine(uint64_t time, float y, float length) override;
  // Null without rows, without a draw context, or for pixels other than BGRA.
  Timeline::BitmapObject* registerBitmap(const Timeline::Bitmap& bitmap,
                                         const Timeline::BitmapParameters& parameters) override;
  bool unregisterBitmap(Timeline::BitmapObject* bitmap) override;
  void drawBitmap(Timeline::BitmapObject* bitmap, uint64_t time, float y, float scale, uint32_t anchor,
                  float radius) override;
  UISize bitmapSize(Timeline::BitmapObject* bitmap) override;
  bool releaseFont(Timeline::FontObject* font) override;
  Timeline::TextObject* createText(const char16_t* text, uint32_t length, Timeline::FontObject* font) override;
  void drawTextObject(Timeline::TextObject* text, uint64_t x, float dx, float y, uint32_t anchor) override;
  void releaseText(Timeline::TextObject* text) override;
  void drawText(const char16_t* text, uint32_t length, uint64_t x, float dx, float y, Timeline::FontObject* style,
                uint32_t anchor) override;
  void setCompactMode(uint32_t mode) override;
  void beginDraw() override;
  void endDraw() override;
  bool setClipRect(const UIRect& rect) override;

  // What the view uses.
  void setFontSize(float size);
  // Remakes the text format of every font in a slot (after the text context dropped its formats).
  void refreshFontFormats();
  // Drops the font and the cached layouts and forgets the draw context.
  void resetDrawContext();
  void setDrawContext(UIDrawContext* context) { drawContext_ = context; }
  UIDrawContext* drawContext() const { return drawContext_; }
  // A painted bitmap of the size, appended to the bitmap targets; painted by renderBitmapTargets.
  TimelineBitmap* makeBitmapTarget(const UISize& size, const PaintCallback& paint);
  void renderBitmapTargets(UIDrawContext* context);
  void releaseBitmapTargets();
  void trimLayoutCache(bool force);
  bool isInCursorLabel(const UIPoint& p) const;
  // A time or pixel position (per the draw flags) in view coordinates; clampMode -1 clamps
  // exactly while no clip is active, otherwise when it is 1.
  UIPoint mapToCanvas(uint64_t time, float dx, float y, int32_t clampMode) const;

  void setBitmapScale(float scale) { bitmapScale_ = scale; }
  void setBackgroundColor(const UIColor& color) { background_ = color; }
  void setCursorHead(TimelineBitmap* head) { cursorHead_ = head; }
  void setCursorDragged(bool dragged) { cursorDragged_ = dragged; }
  bool isCursorDragged() const { return cursorDragged_; }
  void setPaused(bool paused) { paused_ = paused ? 1 : 0; }
  bool isPaused() const { return paused_ != 0; }

  float fontSize() const { return fontSize_; }
  const TimelineFont* currentFont() const { return currentFont_; }
  int32_t compactMode() const { return compactMode_; }
  uint32_t layoutsThisFrame() const { return layoutsThisFrame_; }
  uint32_t layoutCacheSize() const { return static_cast<uint32_t>(cache_.size()); }
  int32_t bitmapRefs() const { return bitmapRefs_; }
  int32_t fontRefs() const { return fontRefs_; }
  int32_t layoutRefs() const { return layoutRefs_; }
  const UIRect& cullRect() const { return clip_; }
  const UIRect& cursorLabelRect() const { return cursorLabelRect_; }
  const std::vector<TimelineBitmap*>& bitmapTargets() const { return bitmapRenderTargets_; }
  const UIColor& currentColor() const { return currentColor_; }
  // The layout hash of a text in a font at an anchor.
  static uint64_t textHash(const char16_t* text, uint32_t length, const TimelineFont* font, int32_t anchor);

 private:
  struct CacheEntry {
    uint64_t hash;
    TimelineText* text;
  };
  bool culled(float x0, float y0, float x1, float y1) const;
  float scaled(float length) const;
  void releaseCurrentFont();
  TimelineText* newText(const char16_t* text, uint32_t length, TimelineFont* font);
  void freeText(TimelineText* text);
  void freeBitmap(TimelineBitmap* bitmap);
  void createLayout(TimelineText* text);

  UIRect clip_;
  bool clipPushed_ = false;
  TimelineFont* currentFont_ = nullptr;
  float fontSize_ = kInitialFontSize;
  const char16_t* cursorPattern_ = nullptr;
  float bitmapScale_ = 1.0f;
  float speed_ = 0.0f;
  uint32_t layoutsThisFrame_ = 0;
  UIColor currentColor_;
  std::vector<CacheEntry> cache_;  // in insertion order, at most LAYOUT_CACHE_SIZE
  double clock_ = 0.0;
  double trimThreshold_ = 0.0;
  uint32_t trimCounter_ = 0;
  UIColor background_;
  int32_t bitmapRefs_ = 0;
  int32_t fontRefs_ = 0;
  int32_t layoutRefs_ = 0;
  TimelineBitmap* cursorHead_ = nullptr;
  bool cursorDragged_ = false;
  UIRect cursorLabelRect_;
  UITextContext* textContext_;
  TimelineFont* fonts_[FONT_SLOTS] = {};
  std::vector<TimelineBitmap*> bitmapRenderTargets_;
  int32_t compactMode_ = 0;
  UIDrawContext* drawContext_ = nullptr;
  UIGraphicsContext* graphicsContext_;
  uint32_t paused_ = 0;
};

}  // namespace app
