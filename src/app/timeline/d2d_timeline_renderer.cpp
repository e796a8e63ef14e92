/*
 * Draws a timeline's shapes, bitmaps and labels through a UIDrawContext, turning time positions
 * into canvas points with mapToCanvas() and dropping what falls outside clip_. A frame runs
 * beginDraw(), setClipRect(), the draw calls, then endDraw(); between the first two, culled()
 * rejects everything. drawText() keeps text layouts in a bounded cache, drawTextObject() limits
 * how many are made per frame, and endDraw() trims those out of use. Fonts, texts and bitmaps are
 * counted when made and freed, and the destructor asserts that the counts are back at zero.
 */
#include "app/timeline/d2d_timeline_renderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/rendering/cairo_native_access.h"
#include "foundation/platform/date_pattern.h"
#include "foundation/platform/fatal_assert.h"
#include "timeline/timeline_engine.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_surface_cache.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/style/ui_style.h"

namespace app {

namespace {

// The culling rectangle of a frame before its first clip: nothing passes.
constexpr UIRect kEmptyClip{FLT_MAX, FLT_MAX, FLT_MIN, FLT_MIN};

// Counted in endDraw() calls: at 450 the current clock becomes the threshold, at 900 layouts last
// used before it are freed. A label thus goes after at least 450 frames without use, unless the
// cache is full or cleared by force.
constexpr uint32_t kTrimMark = 450;
constexpr uint32_t kTrimPeriod = 900;
constexpr uint32_t kTrimLimit = 16;
constexpr uint32_t kFullTrimLimit = 8;

constexpr char16_t kLeftArrowhead = u'\u02C2';
constexpr char16_t kRightArrowhead = u'\u02C3';
constexpr char16_t kUpArrowhead = u'\u02C4';
constexpr char16_t kDownArrowhead = u'\u02C5';

}  // namespace

D2DTimelineRenderer::D2DTimelineRenderer(UITextContext* textContext, UIGraphicsContext* graphicsContext)
    : clip_(kEmptyClip), textContext_(textContext), graphicsContext_(graphicsContext) {
  cursorPattern_ = sys::localizedDatePattern(u"MM/dd HH:mm:ss j");
  cursorLabelRect_ = {0.0f, 0.0f, -1.0f, -1.0f};
  // drawText() stops adding at this size, so the vector does not reallocate.
  cache_.reserve(LAYOUT_CACHE_SIZE);
}

D2DTimelineRenderer::~D2DTimelineRenderer() {
  clearTextCache();
  releaseBitmapTargets();
  resetDrawContext();
  if (cursorPattern_) sys::releaseDatePattern(cursorPattern_);
  for (TimelineFont*& font : fonts_) {
    if (!font) continue;
    // One font may sit in several slots, so each copy is cleared before the delete; a copy left
    // behind would be deleted twice.
    TimelineFont* freed = font;
    for (TimelineFont*& slot : fonts_) {
      if (slot == freed) slot = nullptr;
    }
    delete freed;
    --fontRefs_;
  }
  const bool targetsEmpty = bitmapRenderTargets_.empty();
  FATAL_ASSERT_MSG(targetsEmpty, "bitmapRenderTargets_.empty()");
  // A text from createText() or a bitmap from registerBitmap() that its caller has not given back
  // trips the assertion below.
  const int32_t layoutRefs = layoutRefs_;
  const int32_t bitmapRefs = bitmapRefs_;
  const int32_t fontRefs = fontRefs_;
  FATAL_ASSERT(layoutRefs == 0 && bitmapRefs == 0 && fontRefs == 0);
}

// --- mapping and culling ----------------------------------------------------------------------

UIPoint D2DTimelineRenderer::mapToCanvas(uint64_t time, float dx, float y, int32_t clampMode) const {
  float x;
  // With draw flags set, time carries a pixel position: below the flags value it is taken as it
  // is, from there on it is negative, so 30 means 30 and flags + 12 means -12. y then skips
  // itemScale().
  const uint64_t flags = drawFlags();
  if (flags != 0) {
    x = time < flags ? static_cast<float>(time) : -static_cast<float>(time - flags);
    x += dx;
    y += itemOriginY();
  } else {
    // A mode of -1 clamps unless a clip is active, 1 clamps, and other values do not.
    const bool clamp = clampMode == -1 ? !clipActive() : clampMode == 1;
    x = (engine() ? engine()->timeToPixel(time, clamp) : 0.0f) + dx;
    // With a scale of 2 and an origin of 5, y = 10 lands at 25; in pixel mode it would be 15.
    y = y * itemScale() + itemOriginY();
  }
  return forwardTransform().map({x, y});
}

// Lengths follow the rule mapToCanvas() uses for y, so a length and its end points stay in step.
float D2DTimelineRenderer::scaled(float length) const { return drawFlags() != 0 ? length : length * itemScale(); }

// Takes the corners in either order, since a transform may mirror them. Touching counts as
// visible: against a clip from 0 to 100, a box from 100 to 120 gives 100 <= 100 and passes on that
// axis.
bool D2DTimelineRenderer::culled(float x0, float y0, float x1, float y1) const {
  const float minX = std::min(x0, x1);
  const float maxX = std::max(x0, x1);
  const float minY = std::min(y0, y1);
  const float maxY = std::max(y0, y1);
  return !(std::max(clip_.left, minX) <= std::min(clip_.right, maxX) &&
           std::max(clip_.top, minY) <= std::min(clip_.bottom, maxY));
}

// --- colour and shapes ------------------------------------------------------------------------

bool D2DTimelineRenderer::setColor(float alpha, float red, float green, float blue) {
  const bool changed = TimelineCanvas::setColor(alpha, red, green, blue);
  // currentColor_ is the copy handed to the draw context and must follow the base class's colour.
  // The arguments come alpha first, while UIColor is filled alpha last.
  if (changed) currentColor_ = {red, green, blue, alpha};
  return changed;
}

void D2DTimelineRenderer::drawTimeRect(uint64_t start, uint64_t end, float y, float height, uint8_t filled) {
  if (!drawContext_) return;
  const UIPoint p0 = mapToCanvas(start, 0.0f, y, -1);
  const UIPoint p1 = mapToCanvas(end, 0.0f, y + height, -1);
  if (culled(p0.x, p0.y, p1.x, p1.y)) return;
  // A box under one pixel wide could vanish between pixels, so it becomes a line: edges at 10.2
  // and 10.8 differ by 0.6 and give a line at 10.2. The next case does the same for flat boxes,
  // and filled plays no part in either.
  if (std::fabs(p1.x - p0.x) < 1.0f) {
    drawContext_->drawLine({p0.x, p0.y}, {p0.x, p1.y + 0.5f}, currentColor_, 1.0f);
  } else if (std::fabs(p1.y - p0.y) < 1.0f) {
    drawContext_->drawLine({p0.x, p0.y}, {p1.x + 0.5f, p0.y}, currentColor_, 1.0f);
  } else {
    // The transform can turn the corners around, and the rectangle needs the smaller values as
    // left and top.
    const UIRect r{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
    if (filled)
      drawContext_->fillRect(r, currentColor_, 0.0f);
    else
      drawContext_->strokeRect(r, currentColor_, 1.0f);
  }
}

void D2DTimelineRenderer::drawLine(uint64_t time0, float y0, uint64_t time1, float y1) {
  if (!drawContext_) return;
  const UIPoint a = mapToCanvas(time0, 0.0f, y0, -1);
  const UIPoint b = mapToCanvas(time1, 0.0f, y1, -1);
  if (culled(a.x, a.y, b.x, b.y)) return;
  drawContext_->drawLine(a, b, currentColor_, 1.0f);
}

void D2DTimelineRenderer::drawVerticalLine(uint64_t time, float y, float length) {
  if (!drawContext_) return;
  const UIPoint p = mapToCanvas(time, 0.0f, y, -1);
  // Nothing is drawn left of canvas x = 0, whatever the clip. The box is one unit wide to stand
  // for the stroke.
  if (p.x < 0.0f || culled(p.x, p.y, p.x + 1.0f, p.y + scaled(length))) return;
  drawContext_->drawLine(p, mapToCanvas(time, 0.0f, y + length, -1), currentColor_, 1.0f);
}

// --- bitmaps ----------------------------------------------------------------------------------

Timeline::BitmapObject* D2DTimelineRenderer::registerBitmap(const Timeline::Bitmap& bitmap,
                                                            const Timeline::BitmapParameters& parameters) {
  if (bitmap.stride == 0 || !drawContext_ || !graphicsContext_ || !bitmap.pixels) return nullptr;
  // Thumbnails of other formats keep their card's placeholder.
  if (bitmap.format != Timeline::Bitmap::BGRA) return nullptr;
  // At the draw context's resolution: its size in view units is its pixels over the bitmap scale,
  // which the record's scale multiplies back, so it covers pixels x the caller's scale at any scale.
  const float dpi = 96.0f * bitmapScale_;
  // On Cairo the bitmap reads the caller's rows, which outlive it; elsewhere a copy is made.
  UINativeBitmap* native =
      CairoNativeAccess(drawContext_)
          ? CairoNativeAccess::wrapPixels(graphicsContext_, bitmap.width, bitmap.height, bitmap.stride,
                                          const_cast<uint8_t*>(bitmap.pixels), true, dpi)
          : graphicsContext_->createBitmap(bitmap.width, bitmap.height, bitmap.stride, bitmap.pixels, dpi, dpi);
  // No record exists up to here, so a null return leaves the caller nothing to unregister and
  // bitmapRefs_ unchanged.
  if (!native) return nullptr;
  auto* record = new TimelineBitmap;
  ++bitmapRefs_;
  graphicsContext_->makeBitmap(record->bitmap, native);
  record->kind = BK_Registered;
  // For 200 pixels at a bitmap scale of 2 the dpi is 192 and the bitmap measures 100 units;
  // multiplied by 1 * 2 from here, a caller's scale of 1 covers 200.
  record->scale = parameters.scale * bitmapScale_;
  return record;
}

void D2DTimelineRenderer::freeBitmap(TimelineBitmap* record) {
  --bitmapRefs_;
  const int32_t bitmapRefs = bitmapRefs_;
  FATAL_ASSERT(bitmapRefs >= 0);
  // drawOverlay() draws cursorHead_ through this pointer, so it must not keep a freed record.
  if (cursorHead_ == record) cursorHead_ = nullptr;
  delete record->painter;
  record->bitmap.reset();
  delete record;
}

bool D2DTimelineRenderer::unregisterBitmap(Timeline::BitmapObject* bitmap) {
  auto* record = static_cast<TimelineBitmap*>(bitmap);
  if (!record) return true;
  // Records with a painter are also listed in bitmapRenderTargets_; one left there would be
  // painted and freed again after its memory is gone.
  if (record->painter) {
    bitmapRenderTargets_.erase(std::remove(bitmapRenderTargets_.begin(), bitmapRenderTargets_.end(), record),
                               bitmapRenderTargets_.end());
  }
  freeBitmap(record);
  return true;
}

void D2DTimelineRenderer::drawBitmap(Timeline::BitmapObject* bitmap, uint64_t time, float y, float scale,
                                     uint32_t anchor, float radius) {
  auto* record = static_cast<TimelineBitmap*>(bitmap);
  if (!record || !record->bitmap || !drawContext_) return;
  FATAL_ASSERT(scale > 0.0f);
  const UISize& own = record->bitmap->getSize();
  const float w = own.width * scale * record->scale;
  const float h = own.height * scale * record->scale;
  UIPoint p = mapToCanvas(time, 0.0f, y, -1);
  // Bits 2 and 8 move the box left and up, by half its size or, with bit 1 or 4 added, by all of
  // it. Anchor 10 centres the bitmap on the point; 11 puts its right edge there and centres it
  // vertically; 6 centres it across and leaves its top at y.
  if (anchor & 2) p.x -= (anchor & 1) ? w : w / 2;
  if (anchor & 8) p.y -= (anchor & 4) ? h : h / 2;
  if (culled(p.x, p.y, p.x + w, p.y + h)) return;
  const UIRect r{p.x, p.y, p.x + w, p.y + h};
  if (radius > 0.0f) drawContext_->fillRect(r, currentColor_, -radius);
  // The bitmap takes its opacity from the top byte of the current colour: 0x80 gives 128 / 255,
  // about 0.5.
  drawContext_->drawBitmapInRect(record->bitmap, r, static_cast<float>(colour() >> 24) / 255.0f, 0.0f);
}

UISize D2DTimelineRenderer::bitmapSize(Timeline::BitmapObject* bitmap) {
  auto* record = static_cast<TimelineBitmap*>(bitmap);
  if (!record || !record->bitmap) return {0.0f, 0.0f};
  const UISize& own = record->bitmap->getSize();
  // Matches the area drawBitmap() covers at a scale of 1.
  return {own.width * record->scale, own.height * record->scale};
}

// The record comes back before it is painted: renderBitmapTargets() replaces its bitmap once there
// is a context. The renderer owns the record, and the pointer ends with unregisterBitmap() or
// releaseBitmapTargets().
D2DTimelineRenderer::TimelineBitmap* D2DTimelineRenderer::makeBitmapTarget(const UISize& size,
                                                                           const PaintCallback& paint) {
  auto* record = new TimelineBitmap;
  record->kind = BK_Painted;
  record->scale = 1.0f;
  record->bitmap = UIBitmap::create();
  record->painter = new BitmapPainter{size, paint};
  bitmapRenderTargets_.push_back(record);
  ++bitmapRefs_;
  return record;
}

// Painters are kept after use, so a second call paints the targets anew. Where no target or cache
// can be made, the record keeps the bitmap it has.
void D2DTimelineRenderer::renderBitmapTargets(UIDrawContext* context) {
  if (!context) return;
  const UIColor clear{0.0f, 0.0f, 0.0f, 0.0f};
  // A painter may not change the list: the records stay until releaseBitmapTargets.
  for (size_t i = 0; i < bitmapRenderTargets_.size(); ++i) {
    TimelineBitmap* record = bitmapRenderTargets_[i];
    if (!record->painter) continue;
    UINativeRenderTarget* target = context->createBitmapRenderTarget(record->painter->size);
    if (!target) continue;
    std::shared_ptr<UISurfaceCache> cache = context->createSurfaceCache(target);
    if (!cache) {
      // This path leaves no cache to hold the target, so it is given back here.
      context->releaseRenderTarget(target);
      continue;
    }
    context->beginDrawToBitmapRenderTarget(target, &clear);
    if (record->painter->paint) record->painter->paint(context);
    context->endDrawToBitmapRenderTarget();
    record->bitmap = UIBitmap::createFromNative(*cache, graphicsContext_);
  }
}

void D2DTimelineRenderer::releaseBitmapTargets() {
  std::vector<TimelineBitmap*> targets;
  // The list is emptied before the first free, so no freed record can be reached through it.
  targets.swap(bitmapRenderTargets_);
  for (TimelineBitmap* record : targets) freeBitmap(record);
}

// --- fonts ------------------------------------------------------------------------------------

void D2DTimelineRenderer::releaseCurrentFont() {
  if (!currentFont_) return;
  releaseFont(reinterpret_cast<Timeline::FontObject*>(currentFont_));
}

bool D2DTimelineRenderer::releaseFont(Timeline::FontObject* font) {
  auto* record = reinterpret_cast<TimelineFont*>(font);
  if (!record) return false;
  // Slots and currentFont_ are cleared before the delete, so a later draw finds null and not a
  // freed record. A text created with this font still names it and must not need a layout
  // afterwards.
  for (TimelineFont*& slot : fonts_) {
    if (slot == record) slot = nullptr;
  }
  if (currentFont_ == record) currentFont_ = nullptr;
  delete record;
  --fontRefs_;
  return true;
}

void D2DTimelineRenderer::setFontSize(float size) {
  // The second test matters after resetDrawContext(), which drops the font but keeps fontSize_:
  // asking for the same size must then make a font again.
  if (size == fontSize_ && currentFont_) return;
  releaseCurrentFont();
  // Every cached layout was made with the old font.
  trimLayoutCache(true);
  fontSize_ = size;
  // Without a text context, or with no free slot, there is no current font, and drawText() and
  // createText() return early unless given one.
  if (!textContext_) return;
  for (TimelineFont*& slot : fonts_) {
    if (slot) continue;
    slot = new TimelineFont{textContext_->getTextFormat(1, size), size};
    ++fontRefs_;
    currentFont_ = slot;
    return;
  }
}

void D2DTimelineRenderer::refreshFontFormats() {
  if (!textContext_) return;
  for (TimelineFont* slot : fonts_) {
    // The record keeps its address, so currentFont_ and handles held by callers still point to it
    // while the format inside changes.
    if (slot) slot->format = textContext_->getTextFormat(1, slot->size);
  }
}

void D2DTimelineRenderer::setCompactMode(uint32_t mode) {
  setFontSize(mode == 0 ? 12.0f : 8.0f);
  compactMode_ = static_cast<int32_t>(mode);
}

void D2DTimelineRenderer::resetDrawContext() {
  releaseCurrentFont();
  trimLayoutCache(true);
  drawContext_ = nullptr;
  // The clip is forgotten, not popped, because the context it was pushed on is no longer used.
  clipPushed_ = false;
}

// --- texts ------------------------------------------------------------------------------------

D2DTimelineRenderer::TimelineText* D2DTimelineRenderer::newText(const char16_t* text, uint32_t length,
                                                                TimelineFont* font) {
  auto* record = new TimelineText;
  // The caller's characters are copied, cut at MAX_TEXT_LENGTH and closed with a zero.
  record->length = std::min(length, MAX_TEXT_LENGTH);
  if (text && record->length) std::memcpy(record->text, text, record->length * sizeof(char16_t));
  record->text[record->length] = 0;
  // Null stands for the current font when the layout is made: a font the object named can go
  // with a change of size while the object lives on.
  record->font = font;
  ++layoutRefs_;
  return record;
}

void D2DTimelineRenderer::freeText(TimelineText* text) {
  if (text->layout && textContext_) textContext_->releaseTextLayout(text->layout);
  delete text;
  --layoutRefs_;
}

// The caller owns the text and returns it through releaseText(); its layout waits until it is
// drawn. The result is null when no font is given and none is current.
Timeline::TextObject* D2DTimelineRenderer::createText(const char16_t* text, uint32_t length,
                                                      Timeline::FontObject* font) {
  auto* given = reinterpret_cast<TimelineFont*>(font);
  if (!given && !currentFont_) return nullptr;
  return newText(text, length, given);
}

void D2DTimelineRenderer::releaseText(Timeline::TextObject* text) {
  if (text) freeText(static_cast<TimelineText*>(text));
}

void D2DTimelineRenderer::createLayout(TimelineText* text) {
  const TimelineFont* font = text->font ? text->font : currentFont_;
  if (!font || !textContext_) return;
  UITextLayoutParams params;
  params.maxWidth = contentWidth();
  params.maxHeight = font->size;
  params.flags = 2;  // one line
  text->layout = textContext_->createTextLayout(text->text, text->length, font->format, &params);
  // The size is kept with the layout because drawTextObject() needs it for the anchor and the
  // culling on each draw.
  if (text->layout) {
    const UITextMetrics metrics = textContext_->getTextMetrics(text->layout);
    text->width = metrics.width;
    text->height = metrics.height;
  }
  // Counted even when the layout fails, so such a text uses up the frame's budget too.
  ++layoutsThisFrame_;
}

void D2DTimelineRenderer::drawTextObject(Timeline::TextObject* object, uint64_t x, float dx, float y,
                                         uint32_t anchor) {
  auto* text = static_cast<TimelineText*>(object);
  if (!text) return;
  // A label over the frame's budget is left out now and can get its layout in a later frame, which
  // spreads a burst of new labels. One that has its layout is drawn at any speed.
  if (!text->layout && layoutsThisFrame_ < MAX_LAYOUTS_PER_FRAME) {
    // While the timeline moves fast a new label waits until its fifth request.
    ++text->requestCount;
    if (speed_ < kFastSpeed || text->requestCount > 4) createLayout(text);
  }
  if (!text->layout || !drawContext_) return;
  // Added after mapping, so the offset is in canvas units and free of itemScale().
  const UIPoint offset = textAnchorOffset(text->width, text->height, anchor);
  const UIPoint p = mapToCanvas(x, dx, y, -1);
  const UIPoint origin{p.x + offset.x, p.y + offset.y};
  if (culled(origin.x, origin.y, origin.x + text->width, origin.y + text->height)) return;
  drawContext_->drawTextLayout(text->layout, origin, currentColor_);
}

// Starts from the low 32 bits of the format's address mixed with the anchor, then folds in two
// bytes per UTF-16 unit. From a start of 0 on a little-endian machine, the text "A" gives 65 and
// then 65 * 101 + 0 = 6565. Overflow wraps, as unsigned arithmetic allows.
uint64_t D2DTimelineRenderer::textHash(const char16_t* text, uint32_t length, const TimelineFont* font,
                                       int32_t anchor) {
  const uint64_t format = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(font ? font->format : nullptr));
  uint64_t hash = format ^ ~static_cast<uint64_t>(static_cast<int64_t>(anchor));
  const auto* bytes = reinterpret_cast<const int8_t*>(text);
  for (uint32_t i = 0; i < 2 * length; ++i) hash = hash * 101 + static_cast<uint64_t>(static_cast<int64_t>(bytes[i]));
  return hash;
}

void D2DTimelineRenderer::drawText(const char16_t* text, uint32_t length, uint64_t x, float dx, float y,
                                   Timeline::FontObject* style, uint32_t anchor) {
  auto* given = reinterpret_cast<TimelineFont*>(style);
  const TimelineFont* font = given ? given : currentFont_;
  if (!font || !text) return;
  length = std::min(length, MAX_TEXT_LENGTH);
  const uint64_t hash = textHash(text, length, font, static_cast<int32_t>(anchor));
  TimelineText* found = nullptr;
  for (const CacheEntry& entry : cache_) {
    // Different texts can share a hash, so length and characters are compared as well.
    if (entry.hash == hash && entry.text->length == length &&
        std::memcmp(entry.text->text, text, length * sizeof(char16_t)) == 0) {
      found = entry.text;
      break;
    }
  }
  bool temporary = false;
  if (!found) {
    found = newText(text, length, given);
    // With a full cache the text lives for this one call, layout included, until trimming makes
    // room.
    if (cache_.size() < LAYOUT_CACHE_SIZE)
      cache_.push_back({hash, found});
    else
      temporary = true;
  }
  // Marks the use even when the budget or the clip keeps the text from being drawn, so a label
  // waiting for its layout is not trimmed.
  found->lastUsed = clock_;
  drawTextObject(found, x, dx, y, anchor);
  if (temporary) freeText(found);
}

void D2DTimelineRenderer::trimLayoutCache(bool force) {
  if (trimCounter_ == kTrimMark) trimThreshold_ = clock_;
  uint32_t limit = kTrimLimit;
  const bool full = cache_.size() == LAYOUT_CACHE_SIZE;
  // A full cache does not wait for the counter: the threshold becomes the present clock, so
  // entries not asked for in this frame can go.
  if (full) {
    limit = kFullTrimLimit;
    trimThreshold_ = clock_;
  }
  if (!force && trimCounter_ < kTrimPeriod && !full) {
    ++trimCounter_;
    return;
  }
  uint32_t removed = 0;
  size_t kept = 0;
  for (size_t i = 0; i < cache_.size(); ++i) {
    // Freeing stops once removed passes the limit, which spreads the cost over several sweeps: at
    // most 17 entries at a limit of 16, and 9 at a limit of 8. With force the whole cache goes.
    const bool walking = force || removed <= limit;
    if (walking && (force || cache_[i].text->lastUsed < trimThreshold_)) {
      freeText(cache_[i].text);
      ++removed;
    } else {
      // Kept entries close the gaps in their old order; kept does not pass i, so no unread entry
      // is overwritten.
      cache_[kept++] = cache_[i];
    }
  }
  cache_.resize(kept);
  trimCounter_ = 1;
}

// --- frame ------------------------------------------------------------------------------------

void D2DTimelineRenderer::beginDraw() {
  clip_ = kEmptyClip;
  const double next = clock_ + static_cast<double>(frameTime());
  // A negative frame time turns the clock back. The lastUsed stamps would then lie ahead of it and
  // hold stale layouts, so the cache starts afresh.
  if (next < clock_) trimLayoutCache(true);
  clock_ = next;
  speed_ = std::fabs(animationSpeed(true));
  layoutsThisFrame_ = 0;
}

bool D2DTimelineRenderer::setClipRect(const UIRect& rect) {
  // One clip is active at a time: the last is popped first, so pushes and pops stay paired. clip_
  // changes even without a context, since culled() reads it.
  if (clipPushed_ && drawContext_) drawContext_->popClipRect();
  clipPushed_ = false;
  clip_ = rect;
  if (drawContext_) {
    drawContext_->pushClipRect(rect);
    clipPushed_ = true;
  }
  return true;
}

void D2DTimelineRenderer::endDraw() {
  TimelineCanvas::endDraw();
  if (clipPushed_ && drawContext_) drawContext_->popClipRect();
  clipPushed_ = false;
  const UISize size = viewSize();
  // What is drawn between here and the next beginDraw() is culled against the whole view, unless a
  // new clip is set.
  clip_ = {0.0f, 0.0f, size.width, size.height};
  trimLayoutCache(false);
}

void D2DTimelineRenderer::drawBackground(const UIRect& inner, const UISize&) {
  if (!(background_.a > 0.0f) || !drawContext_) return;
  setColor(background_.a, background_.r, background_.g, background_.b);
  drawContext_->fillRect(inner, currentColor_, 0.0f);
}

bool D2DTimelineRenderer::isInCursorLabel(const UIPoint& p) const {
  const UIRect& r = cursorLabelRect_;
  // The empty rectangle {0, 0, -1, -1} fails the first test, so no point hits it. Points on the
  // edge do not count as inside.
  return r.left < r.right && r.left < p.x && p.x < r.right && r.top < p.y && p.y < r.bottom;
}

void D2DTimelineRenderer::drawOverlay(const UIRect& content) {
  if (!drawContext_ || !engine()) return;
  const float x0 = content.left;
  const float y0 = content.top;
  const float x1 = content.right;
  const float y1 = content.bottom;
  setColor(1.0f, 1.0f, 0.26f, 0.26f);
  const bool wasSubpixel = drawContext_->isSubpixel();
  drawContext_->setPixelSnapping(true);
  const uint64_t cursor = cursorTime();
  // The same clamp rule as mapToCanvas() with -1, so the line and the head agree on the position.
  const float cx = engine()->timeToPixel(cursor, !clipActive());
  const bool visible = x0 < cx && cx < x1;
  // The indicator's rectangle only while it is drawn: a press must not hit one of an earlier frame.
  cursorLabelRect_ = {0.0f, 0.0f, -1.0f, -1.0f};
  if ((!paused_ || cursorDragged_) && cursor != 0 && visible) {
    // The line goes to the context directly, so the transform that mapToCanvas() would apply is
    // applied by hand.
    const Timeline::Transform& t = forwardTransform();
    drawContext_->drawLine(t.map({cx, y0 + 10.0f}), t.map({cx, y1 - y0 * 0.5f}), currentColor_, 2.0f);
  }
  if (cursorDragged_ || !visible) {
    // From here positions are pixels wrapped by pixelPosition(), and mapToCanvas() must not read
    // them as times.
    setDrawFlags(true, Timeline::kPixelDrawFlags);
    float half = viewSize().width * 0.5f;
    float offset = 12.0f;
    float x = cx;
    if (!visible && (cx <= x0 || cx >= x1)) {
      const bool left = cx <= x0;
      // The cursor is outside the content, so a 20 wide strip marks the side it lies on. For
      // content from 0 to 800 and a cursor past the right end, the strip runs from 780 to 800 and
      // the arrow stands at 790.
      const float edge0 = left ? x0 : x1 - 20.0f;
      cursorLabelRect_ = {edge0, y0, edge0 + 20.0f, y1};
      UIColor shade;
      UIStyle::colorWithAlpha(&shade, 18, 0.95f);
      setColor(shade.a, shade.r, shade.g, shade.b);
      drawTimeRect(Timeline::pixelPosition(edge0), Timeline::pixelPosition(edge0 + 20.0f), y0, y1 - y0, 1);
      setColor(1.0f, 0.4f, 0.4f, 0.4f);
      x = left ? x0 + 10.0f : x1 - 10.0f;
      offset = 0.0f;
    }
    if (isVertical()) {
      if (visible) {
        // In a view 400 wide, half goes from 200 to 188: the box spans 128 to 248 and the time
        // label is placed at 188 + 24 = 212.
        half -= offset;
        cursorLabelRect_ = {0.0f, 0.0f, -1.0f, -1.0f};
        UIColor outline;
        UIStyle::color(&outline, 18);
        drawContext_->drawRect({half - 60.0f, x - 10.0f, half + 60.0f, x + 10.0f}, outline, currentColor_, 1.0f);
      } else {
        // The exact comparison holds because edge0 was copied from x0 on that side.
        const char16_t glyph = cursorLabelRect_.left == x0 ? kUpArrowhead : kDownArrowhead;
        drawText(&glyph, 1, Timeline::pixelPosition(x), 0.0f, half - 60.0f, nullptr, 10);
      }
      drawTimeLabel(cursor, cursorPattern_, false, Timeline::pixelPosition(x), 0.0f, half + 2.0f * offset, nullptr, 10);
    } else {
      const char16_t glyph = cursorLabelRect_.left == x0 ? kLeftArrowhead : kRightArrowhead;
      drawText(&glyph, 1, Timeline::pixelPosition(x), 0.0f, viewSize().height * 0.5f + 5.0f, nullptr, 10);
    }
    // Time positions must be back before the head is drawn: cursor is a time, and pixel mode would
    // take it for a pixel position.
    setDrawFlags(false, 0);
  }
  // Drawn last, the head lies over the line and the label. cursorHead_ may be null, which
  // drawBitmap() ignores.
  if (visible) {
    if (isVertical())
      drawBitmap(cursorHead_, cursor, y0 + 4.0f, 1.0f, 11, 0.0f);
    else
      drawBitmap(cursorHead_, cursor, y0 + 2.0f, 1.0f, 6, 0.0f);
  }
  drawContext_->setPixelSnapping(wasSubpixel);
}

}  // namespace app
