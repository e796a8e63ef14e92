/*
 * Collects the drawing calls of an item in fixed-size queues and replays them on a target canvas
 * grouped by kind: rectangles, lines, vertical lines, bitmaps, texts, then text objects. Each
 * entry carries the state of its own call, while item origin, scale and clip are handed over once
 * per flush, so a flush must not span two items. Calls that return a handle or a size go straight
 * to the target, whereas releases wait in the queue behind the draws that still use the object.
 * Teardown drops pending draws but still passes on the releases.
 */
#include "timeline/batching_timeline_canvas.h"

#include <cstring>

#include "foundation/platform/fatal_assert.h"

namespace Timeline {

// The target is not owned and must outlive this canvas, because the destructor still sends
// releases to it.
BatchingTimelineCanvas::BatchingTimelineCanvas(TimelineCanvas* target) : target_(target) {
  FATAL_ASSERT(target != nullptr);
}

BatchingTimelineCanvas::~BatchingTimelineCanvas() {
  // The cached texts are the target's: their releases are queued and carried out here, before
  // the base destructor would free them as its own.
  discard();
}

void BatchingTimelineCanvas::drawTimeRect(uint64_t start, uint64_t end, float y, float height, uint8_t filled) {
  // A full queue flushes all the queues, not just this one, so everything queued earlier, of
  // whatever kind, is drawn before this rectangle.
  if (rectCount_ == kShapeCapacity) {
    flush();
  }
  rects_[rectCount_++] = {start, end, y, height, filled, state()};
}

void BatchingTimelineCanvas::drawLine(uint64_t time0, float y0, uint64_t time1, float y1) {
  // Equal times make the line vertical, and the signed difference becomes its length: y0 10 and y1
  // 4 give length -6.
  if (time0 == time1) {
    drawVerticalLine(time0, y0, y1 - y0);
    return;
  }
  if (lineCount_ == kShapeCapacity) {
    flush();
  }
  lines_[lineCount_++] = {time0, y0, time1, y1, state()};
}

void BatchingTimelineCanvas::drawVerticalLine(uint64_t time, float y, float length) {
  if (verticalCount_ == kShapeCapacity) {
    flush();
  }
  verticals_[verticalCount_++] = {time, y, length, state()};
}

BitmapObject* BatchingTimelineCanvas::registerBitmap(const Bitmap& bitmap, const BitmapParameters& parameters) {
  // Not queued, since the caller needs the handle at once.
  return target_->registerBitmap(bitmap, parameters);
}

bool BatchingTimelineCanvas::unregisterBitmap(BitmapObject* bitmap) {
  if (bitmapCount_ == kObjectCapacity) {
    flush();
  }
  // Shares the queue with drawBitmap, so draws queued earlier still find the bitmap registered.
  // The result is true before the target has acted on the request.
  bitmaps_[bitmapCount_++] = {bitmap, 0, 0.0f, 0.0f, 0, 0.0f, 1, state()};
  return true;
}

void BatchingTimelineCanvas::drawBitmap(BitmapObject* bitmap, uint64_t time, float y, float scale,
                                        uint32_t anchor, float radius) {
  if (bitmapCount_ == kObjectCapacity) {
    flush();
  }
  bitmaps_[bitmapCount_++] = {bitmap, time, y, scale, anchor, radius, 0, state()};
}

UISize BatchingTimelineCanvas::bitmapSize(BitmapObject* bitmap) { return target_->bitmapSize(bitmap); }

FontObject* BatchingTimelineCanvas::createFont() { return target_->createFont(); }

bool BatchingTimelineCanvas::releaseFont(FontObject*) { return false; }

TextObject* BatchingTimelineCanvas::createText(const char16_t* text, uint32_t length, FontObject* font) {
  return target_->createText(text, length, font);
}

void BatchingTimelineCanvas::drawTextObject(TextObject* text, uint64_t x, float dx, float y, uint32_t anchor) {
  if (textObjectCount_ == kObjectCapacity) {
    flush();
  }
  textObjects_[textObjectCount_++] = {text, x, dx, y, anchor, 0, state()};
}

void BatchingTimelineCanvas::releaseText(TextObject* text) {
  if (textObjectCount_ == kObjectCapacity) {
    flush();
  }
  // Release and draw entries share one queue, which keeps a text alive until the draws queued
  // before its release have been replayed.
  textObjects_[textObjectCount_++] = {text, 0, 0.0f, 0.0f, 0, 1, state()};
}

void BatchingTimelineCanvas::drawText(const char16_t* text, uint32_t length, uint64_t x, float dx, float y,
                                      FontObject* style, uint32_t anchor) {
  if (textCount_ == kObjectCapacity) {
    flush();
  }
  TextEntry& entry = texts_[textCount_++];
  // The units are copied, so the caller's buffer may change before the flush. Longer text is cut
  // to kTextCapacity units, and entry.text needs room for one more, the terminator.
  entry.length = length < kTextCapacity ? length : kTextCapacity;
  if (entry.length > 0) {
    std::memcpy(entry.text, text, entry.length * sizeof(char16_t));
  }
  entry.text[entry.length] = 0;
  entry.x = x;
  entry.dx = dx;
  entry.y = y;
  entry.style = style;
  entry.anchor = anchor;
  entry.state = state();
}

void BatchingTimelineCanvas::setCompactMode(uint32_t mode) { target_->setCompactMode(mode); }

void BatchingTimelineCanvas::beginDraw() {
  // The target converts times and orients anchors with its own fields, so it needs this canvas's
  // engine and transforms before its own beginDraw runs.
  target_->bind(engine());
  target_->frameTime_ = frameTime_;
  target_->forward_ = forward_;
  target_->inverse_ = inverse_;
  target_->layoutMode_ = layoutMode_;
  target_->vertical_ = vertical_;
  target_->beginDraw();
}

void BatchingTimelineCanvas::endDraw() {
  TimelineCanvas::endDraw();
  target_->endDraw();
}

// The clip reaches the target immediately, unlike the queued draws.
bool BatchingTimelineCanvas::setClipRect(const UIRect& rect) { return target_->setClipRect(rect); }

void BatchingTimelineCanvas::drawItem(float y, float scale, TimelineItem* item) {
  TimelineCanvas::drawItem(y, scale, item);
  // Entries do not record the item's origin or scale, so they must be replayed before the next
  // item replaces both.
  flush();
}

void BatchingTimelineCanvas::apply(const DrawState& s) {
  // Colour and draw flags may differ from entry to entry, so both are restored before each
  // replayed call.
  target_->setColorRGBA(s.colour);
  target_->setDrawFlags(s.flags != 0, s.flags);
}

void BatchingTimelineCanvas::flush() {
  target_->itemScale_ = itemScale_;
  target_->itemOriginY_ = itemOriginY_;
  target_->clipActive_ = clipActive_;
  target_->clip_ = clip_;
  // The order of these loops decides what covers what: within one flush a text lies over a
  // rectangle even if the item drew the rectangle later. Inside a queue the call order is kept.
  for (uint32_t i = 0; i < rectCount_; ++i) {
    const RectEntry& e = rects_[i];
    apply(e.state);
    target_->drawTimeRect(e.start, e.end, e.y, e.height, e.filled);
  }
  rectCount_ = 0;
  for (uint32_t i = 0; i < lineCount_; ++i) {
    const LineEntry& e = lines_[i];
    apply(e.state);
    target_->drawLine(e.time0, e.y0, e.time1, e.y1);
  }
  lineCount_ = 0;
  for (uint32_t i = 0; i < verticalCount_; ++i) {
    const VerticalLineEntry& e = verticals_[i];
    apply(e.state);
    target_->drawVerticalLine(e.time, e.y, e.length);
  }
  verticalCount_ = 0;
  for (uint32_t i = 0; i < bitmapCount_; ++i) {
    const BitmapEntry& e = bitmaps_[i];
    apply(e.state);
    if (e.unregister != 0) {
      target_->unregisterBitmap(e.bitmap);
    } else {
      target_->drawBitmap(e.bitmap, e.time, e.y, e.scale, e.anchor, e.radius);
    }
  }
  bitmapCount_ = 0;
  for (uint32_t i = 0; i < textCount_; ++i) {
    const TextEntry& e = texts_[i];
    apply(e.state);
    target_->drawText(e.text, e.length, e.x, e.dx, e.y, e.style, e.anchor);
  }
  textCount_ = 0;
  for (uint32_t i = 0; i < textObjectCount_; ++i) {
    const TextObjectEntry& e = textObjects_[i];
    apply(e.state);
    if (e.release != 0) {
      target_->releaseText(e.text);
    } else {
      target_->drawTextObject(e.text, e.x, e.dx, e.y, e.anchor);
    }
  }
  textObjectCount_ = 0;
}

void BatchingTimelineCanvas::keepReleasesOnly() {
  // Compacts both queues in place. The write index never passes the read index, so no entry is
  // overwritten before it has been looked at, and the releases keep their order.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < textObjectCount_; ++i) {
    if (textObjects_[i].release != 0) {
      textObjects_[kept++] = textObjects_[i];
    }
  }
  textObjectCount_ = kept;
  kept = 0;
  for (uint32_t i = 0; i < bitmapCount_; ++i) {
    if (bitmaps_[i].unregister != 0) {
      bitmaps_[kept++] = bitmaps_[i];
    }
  }
  bitmapCount_ = kept;
}

void BatchingTimelineCanvas::discard() {
  // The draw counts must be zero before the cache is cleared, or a flush caused by a full queue
  // would still paint the abandoned entries.
  rectCount_ = 0;
  lineCount_ = 0;
  verticalCount_ = 0;
  textCount_ = 0;
  keepReleasesOnly();
  // Clearing the cache queues more releases; a queue that fills meanwhile flushes only releases.
  clearTextCache();
  // Only releases are left at this point, so the release mark need not be tested, and no colour or
  // flags are applied because nothing is drawn.
  for (uint32_t i = 0; i < textObjectCount_; ++i) {
    target_->releaseText(textObjects_[i].text);
  }
  textObjectCount_ = 0;
  for (uint32_t i = 0; i < bitmapCount_; ++i) {
    target_->unregisterBitmap(bitmaps_[i].bitmap);
  }
  bitmapCount_ = 0;
}

}  // namespace Timeline
