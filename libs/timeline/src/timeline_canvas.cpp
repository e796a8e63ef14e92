/*
 * Keeps the state that canvases share (colour, clip, orientation, item origin) and a cache of
 * formatted time labels, with do-nothing defaults for the drawing calls. The engine opens a frame
 * with beginFrame, which ages the cache before the clock advances, then runs setClip and drawItem
 * between beginDraw and endDraw. setOrientation has to run before setClip and textAnchorOffset,
 * since both use the transform it stores. The view and range getters forward to the bound engine
 * and return zeros without one.
 */
#include "timeline/timeline_canvas.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/platform/date_pattern.h"
#include "timeline/timeline_engine.h"
#include "timeline/timeline_item.h"

namespace Timeline {

namespace {

// The base canvas's own text object.
struct BaseText : TextObject {
  // Holds at most 63 characters, as createText keeps the last place for the terminator.
  char16_t text[64];
  uint32_t length;
  FontObject* font;
};

// Counted in frames: a label used after frame 450 survives the walk at frame 900, so an idle one
// lives for about 450 frames at least.
constexpr uint32_t kAgeingMark = 450;
constexpr uint32_t kAgeingWalk = 900;

struct OrientationRow {
  uint32_t mode;
  float m11, m12, m21, m22;
  bool dxIsWidth, dyIsHeight, vertical;
};

// Each row turns logical points into view pixels, adding the view's width or height where flagged.
// In mode 2 on a view 800 wide, logical (10, 20) lands on (780, 10).
constexpr OrientationRow kOrientations[] = {
    {0, 1, 0, 0, 1, false, false, false},    {1, 0, 1, 1, 0, false, false, true},
    {2, 0, 1, -1, 0, true, false, true},     {3, 1, 0, 0, -1, false, false, false},
    {16, -1, 0, 0, 1, true, false, false},   {17, 0, -1, 1, 0, false, true, true},
    {18, 0, -1, -1, 0, true, true, true},    {19, -1, 0, 0, -1, true, false, false},
};

float anchorFraction(uint32_t bits, uint32_t full, uint32_t half) {
  if (bits == full) {
    return -1.0f;
  }
  return bits == half ? -0.5f : 0.0f;
}

}  // namespace

TimelineCanvas::TimelineCanvas() : clip_{FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN} {}

TimelineCanvas::~TimelineCanvas() {
  clearTextCache();
  // The engine may have moved on to another canvas; only a link to this one is cut, as it would
  // dangle.
  if (engine_ != nullptr && engine_->canvas_ == this) {
    engine_->canvas_ = nullptr;
  }
}

// setColor and setColorRGBA forward to each other, so a canvas that implements one gets the other
// as well; the flag ends the round trip. False means the colour was already set.
bool TimelineCanvas::setColor(float alpha, float red, float green, float blue) {
  if (colourReentry_ != 0) {
    return true;
  }
  const uint32_t packed = packColor(alpha, red, green, blue);
  if (packed == colour_) {
    return false;
  }
  colour_ = packed;
  colourReentry_ = 1;
  setColorRGBA(packed);
  colourReentry_ = 0;
  return true;
}

bool TimelineCanvas::setColorRGBA(uint32_t argb) {
  if (argb == colour_) {
    return colourReentry_ != 0;
  }
  colour_ = argb;
  colourReentry_ = 1;
  setColor(static_cast<float>(argb >> 24) / 255.0f, static_cast<float>((argb >> 16) & 0xff) / 255.0f,
           static_cast<float>((argb >> 8) & 0xff) / 255.0f, static_cast<float>(argb & 0xff) / 255.0f);
  colourReentry_ = 0;
  return true;
}

BitmapObject* TimelineCanvas::registerBitmap(const Bitmap&, const BitmapParameters&) { return nullptr; }

bool TimelineCanvas::unregisterBitmap(BitmapObject*) { return false; }

FontObject* TimelineCanvas::createFont() { return nullptr; }

bool TimelineCanvas::releaseFont(FontObject*) { return false; }

TextObject* TimelineCanvas::createText(const char16_t* text, uint32_t length, FontObject* font) {
  auto* t = new BaseText;
  t->length = length < 63 ? length : 63;
  if (t->length > 0) {
    std::memcpy(t->text, text, t->length * sizeof(char16_t));
  }
  t->text[t->length] = 0;
  t->font = font;
  return t;
}

void TimelineCanvas::releaseText(TextObject* text) { delete static_cast<BaseText*>(text); }

void TimelineCanvas::setCompactMode(uint32_t) {}

void TimelineCanvas::beginDraw() {}

void TimelineCanvas::endDraw() { drawFlags_ = 0; }

bool TimelineCanvas::setClipRect(const UIRect&) { return false; }

void TimelineCanvas::drawItem(float y, float scale, TimelineItem* item) {
  itemOriginY_ = y;
  itemScale_ = scale;
  if (item != nullptr) {
    item->draw(this);
  }
}

UISize TimelineCanvas::viewSize() const { return engine_ != nullptr ? engine_->viewSize() : UISize{}; }

uint64_t TimelineCanvas::cursorTime() const { return engine_ != nullptr ? engine_->cursorTime() : 0; }

uint64_t TimelineCanvas::visibleStart() const {
  return engine_ != nullptr ? engine_->rangeStart(true) : 0;
}

uint64_t TimelineCanvas::visibleEnd() const { return engine_ != nullptr ? engine_->rangeEnd(true) : 0; }

float TimelineCanvas::contentWidth() const {
  return engine_ != nullptr ? engine_->contentWidth() : 0.0f;
}

// Pixels moved in one frame, averaged over both range ends, or that as a share of the width: 12
// pixels on 600 give 0.02.
float TimelineCanvas::animationSpeed(bool relative) const {
  if (engine_ == nullptr) {
    return 0.0f;
  }
  const float v = engine_->pixelVelocity(true, frameTime_);
  const float width = engine_->contentWidth();
  return relative ? (width > 0.0f ? v / width : 0.0f) : v;
}

Transform TimelineCanvas::setOrientation(uint32_t layoutMode, const UISize& viewSize) {
  const uint32_t key = (layoutMode & 0xf) | (layoutMode & 0x10);
  layoutMode_ = layoutMode;
  Transform t;
  vertical_ = 0;
  for (const OrientationRow& row : kOrientations) {
    if (row.mode == key) {
      t = {row.m11, row.m12, row.m21, row.m22, row.dxIsWidth ? viewSize.width : 0.0f,
           row.dyIsHeight ? viewSize.height : 0.0f};
      vertical_ = row.vertical ? 1 : 0;
      break;
    }
  }
  forward_ = t;
  inverse_ = t.inverse();
  return inverse_;
}

void TimelineCanvas::setClip(const UIRect& logical) {
  clip_ = forward_.mapRect(logical);
  clipActive_ = setClipRect(clip_) ? 1 : 0;
}

void TimelineCanvas::setDrawFlags(bool on, uint64_t value) { drawFlags_ = on ? value : 0; }

void TimelineCanvas::setColorRecord(const Color& c) { setColor(c.alpha, c.red, c.green, c.blue); }

void TimelineCanvas::setColorRecordAlpha(const Color& c, float alpha) {
  setColor(c.alpha * alpha, c.red, c.green, c.blue);
}

UIPoint TimelineCanvas::textAnchorOffset(float width, float height, uint32_t anchor) const {
  const float fx = anchorFraction(anchor & 3, 3, 2);
  const float fy = anchorFraction(anchor & 12, 12, 8);
  if (vertical_ != 0 && drawFlags_ != 0) {
    return {fx * width, fy * height};
  }
  // Normalised to -1, 0 or 1, turned with the orientation and back, so that texts stay upright.
  const float u = fx * 2.0f + 1.0f;
  const float v = fy * 2.0f + 1.0f;
  // An anchor of 3 gives u = -1 and v = 1. Mode 2 turns that into mu = -1 and mv = -1, so the text
  // shifts by its full width and height; mode 0 shifts it by the width alone.
  const float mu = u * forward_.m11 + v * forward_.m21;
  const float mv = u * forward_.m12 + v * forward_.m22;
  return {(mu - 1.0f) * 0.5f * width, (mv - 1.0f) * 0.5f * height};
}

void TimelineCanvas::beginFrame(float dt) {
  frameTime_ = dt;
  // A step back in time would leave lastUse stamps ahead of the clock, so the cache starts afresh.
  if (elapsed_ + dt < elapsed_) {
    clearTextCache();
  }
  // Labels drawn in the last frame carry the present elapsed_, so ageing must come before it
  // advances, or a full cache would drop them as well.
  ageTextCache();
  elapsed_ += dt;
  itemScale_ = 1.0f;
}

void TimelineCanvas::ageTextCache() {
  if (frameCounter_ == kAgeingMark) {
    evictionMark_ = elapsed_;
  }
  uint32_t limit = kTextCacheCapacity;
  const bool full = textCount_ >= kTextCacheCapacity;
  if (full) {
    // A full cache does not wait for the mark: whatever the last frame left unused may go, in a
    // larger batch when it filled up within 16 frames.
    evictionMark_ = elapsed_;
    limit = frameCounter_ < 16 ? 128 : 64;
  }
  if (frameCounter_ < kAgeingWalk && !full) {
    ++frameCounter_;
    return;
  }
  uint32_t released = 0;
  uint32_t i = 0;
  while (i < textCount_ && released <= limit) {
    if (texts_[i].lastUse < evictionMark_) {
      // Removal moves the next entry into this slot, so the index advances only past entries that
      // stay.
      removeCachedText(i);
      ++released;
    } else {
      ++i;
    }
  }
  frameCounter_ = 1;
}

void TimelineCanvas::removeCachedText(uint32_t index) {
  TextObject* text = texts_[index].text;
  for (uint32_t j = index + 1; j < textCount_; ++j) {
    texts_[j - 1] = texts_[j];
  }
  --textCount_;
  releaseText(text);
}

void TimelineCanvas::clearTextCache() {
  while (textCount_ > 0) {
    removeCachedText(textCount_ - 1);
  }
  frameCounter_ = 1;
}

void TimelineCanvas::drawTimeLabel(uint64_t time, const char16_t* pattern, bool subSecond,
                                   uint64_t pixelX, float dx, float y, FontObject* style,
                                   uint32_t anchor) {
  // Without sub-seconds, times share a label per multiple of 90: 1000 is looked up and formatted
  // as 990.
  const uint64_t key = subSecond ? time : time - time % 90;
  // A pixelX of 0 means the label stands at its own time, passed on unrounded.
  const uint64_t x = pixelX != 0 ? pixelX : time;
  for (uint32_t i = 0; i < textCount_; ++i) {
    CachedText& e = texts_[i];
    if (e.time == key && e.pattern == pattern && e.subSecond == subSecond && e.style == style) {
      e.lastUse = elapsed_;
      drawTextObject(e.text, x, dx, y, anchor);
      return;
    }
  }
  char16_t buffer[64];
  const uint32_t length = sys::formatDateTime(key, pattern, subSecond, buffer, 64);
  // A full cache is left for the next beginFrame to thin out; this label is drawn without being
  // stored.
  if (textCount_ >= kTextCacheCapacity) {
    drawText(buffer, length, x, dx, y, style, anchor);
    return;
  }
  TextObject* text = createText(buffer, length, nullptr);
  if (text == nullptr) {
    return;
  }
  texts_[textCount_++] = {key, pattern, style, text, elapsed_, subSecond};
  drawTextObject(text, x, dx, y, anchor);
}

}  // namespace Timeline
