/*
 * Shows the events of several trees as rows on one timeline item, either as filled slices or as
 * thin row lines with a strip of cards below. Input and drawing meet through shared state:
 * handleInput only notes the time of a press or click, and the next draw lays out the cards, finds
 * the one under that time and updates the selection. scrollByEvents reuses the card slot and strip
 * offset left by that draw, so that scrolling over the strip moves card by card. Per-row data is
 * indexed by the tree's position in the collection and has to shift with it. The selected leaf is
 * a bare pointer, valid only while its tree's clear count is unchanged.
 */
#include "timeline/multi_event_timeline_item.h"

#include <algorithm>
#include <cmath>

#include "foundation/platform/date_pattern.h"
#include "timeline/event_node.h"
#include "timeline/event_tree.h"
#include "timeline/i_thumbnail_cache.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_engine.h"

namespace Timeline {

namespace {

// The rows of kMetrics fill these fields by position, so a reordered field silently changes both
// modes. The values fit together: a compact strip starts at 28 + 8 = 36, and cards 54 high end at
// 90, the expanded height.
struct Metrics {
  uint32_t cardHeight, cardSpacing, cardWidth, rowZoneHeight, collapsedHeight, expandedHeight;
  int32_t rowOffset;
};

constexpr Metrics kMetrics[2] = {
    {76, 10, 102, 30, 12, 144, 4},  // normal
    {54, 8, 80, 28, 8, 90, -1},     // compact
};

constexpr float kRowStep = 6.0f;
constexpr uint32_t kPassLimit = 4096;  // events sharing one start that a scroll may pass

// Asks for the clamped conversion, whereas drawStrip uses the unclamped one to place cards and
// pointer.
float pixel(TimelineCanvas* canvas, uint64_t time) { return canvas->engine()->timeToPixel(time, true); }

}  // namespace

// The item owns the pattern until its destructor. The canvas's text cache stores the pattern
// pointer with each label, so one pattern serves all cards.
MultiEventTimelineItem::MultiEventTimelineItem(uint32_t kind)
    : kind_(kind), pattern_(sys::localizedDatePattern(u"MM/dd HH:mm:ss j")) {}

MultiEventTimelineItem::~MultiEventTimelineItem() { sys::releaseDatePattern(pattern_); }

float MultiEventTimelineItem::height() const {
  return static_cast<float>(thumbnailsShown_ != 0 ? expandedHeight_ : collapsedHeight_);
}

void MultiEventTimelineItem::updateMetrics(uint32_t compactMode) {
  // The table has two entries; a higher mode leaves the present metrics in place.
  if (compactMode > 1) {
    return;
  }
  const Metrics& m = kMetrics[compactMode];
  cardHeight_ = m.cardHeight;
  cardSpacing_ = m.cardSpacing;
  cardWidth_ = m.cardWidth;
  rowZoneHeight_ = m.rowZoneHeight;
  collapsedHeight_ = m.collapsedHeight;
  expandedHeight_ = m.expandedHeight;
  rowOffset_ = m.rowOffset;
  // A starting value along the card height, normally 76 + 10 = 86. drawStrip replaces it with the
  // slot for the canvas's orientation, 102 + 10 = 112 on a horizontal one.
  cardSlot_ = static_cast<float>(cardHeight_ + cardSpacing_);
}

// Rows.

int32_t MultiEventTimelineItem::addRow(EventTree* tree) {
  const int32_t row = collection_.addTree(tree);
  // A new row starts highlighted and without a marker, so nothing is inherited from an earlier row
  // at this index.
  if (row >= 0) {
    rowValues_[row] = 0;
    rowHighlighted_[row] = 1;
  }
  return row;
}

int32_t MultiEventTimelineItem::removeRow(EventTree* tree) {
  const int32_t row = collection_.removeTree(tree);
  if (row < 0) {
    return row;
  }
  // The row arrays follow the collection's indices: when row 1 leaves, the data of row 2 moves to
  // 1 and the last slot is cleared. A selection in a later row moves down with them.
  for (int32_t i = row; i + 1 < kMaxRows; ++i) {
    rowValues_[i] = rowValues_[i + 1];
    rowHighlighted_[i] = rowHighlighted_[i + 1];
  }
  rowValues_[kMaxRows - 1] = 0;
  rowHighlighted_[kMaxRows - 1] = 0;
  if (selected_ != nullptr && selectedRow_ == static_cast<uint32_t>(row)) {
    setSelectedEvent(nullptr);  // its tree is leaving
  } else if (selected_ != nullptr && selectedRow_ > static_cast<uint32_t>(row)) {
    --selectedRow_;
  }
  return row;
}

int32_t MultiEventTimelineItem::rowIndex(const EventTree* tree) const { return collection_.indexOf(tree); }

void MultiEventTimelineItem::setRowHighlighted(uint32_t row, uint8_t highlighted) {
  if (row < kMaxRows) {
    rowHighlighted_[row] = highlighted;
  }
}

bool MultiEventTimelineItem::isRowHighlighted(uint32_t row) const { return row < kMaxRows && rowHighlighted_[row] != 0; }

bool MultiEventTimelineItem::setRowValue(uint32_t row, uint64_t value) {
  if (row >= kMaxRows) {
    return false;
  }
  rowValues_[row] = value;
  return true;
}

void MultiEventTimelineItem::setExtraSpan(uint32_t startSeconds, uint32_t endSeconds) {
  // The extra span counts only while its end lies after its start, so passing 0 and 0 turns it
  // off. 60 seconds become 5,400,000 ticks.
  extraStart_ = uint64_t{startSeconds} * kTicksPerSecond;
  extraEnd_ = uint64_t{endSeconds} * kTicksPerSecond;
}

// Stamps the choice with the clear count of the tree at selectedRow_, which selectionCurrent
// compares later. selectedRow_ itself stays as it was.
void MultiEventTimelineItem::setSelectedEvent(const EventNode* leaf) {
  selected_ = leaf;
  clickCount_ = leaf != nullptr ? 1 : 0;
  if (leaf != nullptr && selectedRow_ < static_cast<uint32_t>(collection_.treeCount())) {
    selectedClears_ = collection_.tree(static_cast<int32_t>(selectedRow_))->clearCount();
  }
}

// Compares only the tree's clear count and does not read through the leaf, which may already be
// gone after a reload.
bool MultiEventTimelineItem::selectionCurrent() const {
  return selected_ != nullptr && selectedRow_ < static_cast<uint32_t>(collection_.treeCount()) &&
         collection_.tree(static_cast<int32_t>(selectedRow_))->clearCount() == selectedClears_;
}

uint32_t MultiEventTimelineItem::selectedEvent(const EventNode** leaf, uint32_t* row) const {
  // A leaf of a tree reloaded since its choice is gone: nothing is selected.
  const bool current = selectionCurrent();
  *leaf = current ? selected_ : nullptr;
  *row = selectedRow_;
  // A count of 0 does not prove that nothing is selected: the first click on a new card also
  // leaves 0, and a second click on it gives 1. Callers have to test the leaf.
  return current ? clickCount_ : 0;
}

// The array parameter is really a pointer, so its length is not checked; the caller must supply
// six colours in the order of the colour indices.
void MultiEventTimelineItem::setColors(const Color colors[6]) {
  for (int i = 0; i < 6; ++i) {
    colours_[i] = colors[i];
  }
}

bool MultiEventTimelineItem::timeSpan(uint64_t* start, uint64_t* end, bool withExtra) const {
  bool found = collection_.timeSpan(start, end);
  if (withExtra && extraEnd_ > extraStart_) {
    if (!found) {
      *start = extraStart_;
      *end = extraEnd_;
      found = true;
    } else if (extraEnd_ > *end) {
      *end = extraEnd_;
    }
  }
  return found;
}

// Relies on the item origin of the last draw. The test starts below the collapsed band, so the row
// lines between the band and the cards count as strip too.
bool MultiEventTimelineItem::isOverStrip(float pointerY) const {
  uint64_t start = 0;
  uint64_t end = 0;
  return pointerY - itemOriginY_ > static_cast<float>(collapsedHeight_) && thumbnailsShown_ != 0 &&
         collection_.timeSpan(&start, &end);
}

// Drawing.

float MultiEventTimelineItem::rowLineY(int32_t tree) const {
  // With more than three trees the rows share three lines, so tree 3 lies on the line of tree 0.
  // In normal metrics the lines are at 12 + 4 = 16, then 22 and 28, just inside the row zone of
  // 30.
  const int32_t row = collection_.treeCount() > 3 ? tree % 3 : tree;
  return static_cast<float>(collapsedHeight_) + kRowStep * static_cast<float>(row) + static_cast<float>(rowOffset_);
}

// Chooses the colour for a tree's slices, which onNode then uses as it finds it, so this has to
// run before the tree's nodes. For the other kind it draws the row's base line.
void MultiEventTimelineItem::onTree(void* context, VisibleTreeInfo& info, float) {
  auto* self = static_cast<MultiEventTimelineItem*>(context);
  TimelineCanvas* canvas = self->canvas_;
  const auto index = static_cast<int32_t>(info.index);
  info.row = index;
  if (self->kind_ == Slices) {
    if (self->rowHighlighted_[index] == 0) {
      canvas->setColorRecordAlpha(self->colours_[Secondary], 0.4f);
      return;
    }
    // Slices of several trees overlap in one band, so they become more transparent as trees are
    // added: alpha is 1.0 for one tree, 0.7 for two and 0.55 from four on. Odd rows use the
    // square, 0.49 for two trees.
    const float a = 0.6f / static_cast<float>(std::min<uint32_t>(info.treeCount, 4)) + 0.4f;
    if (index % 2 == 0) {
      canvas->setColorRecordAlpha(self->colours_[Primary], a);
    } else {
      canvas->setColorRecordAlpha(self->colours_[Alternate], a * a);
    }
    return;
  }
  // Later trees share the first three lines, so these are drawn once. The compact offset of -1
  // leaves them out altogether.
  if (index < 3 && self->rowOffset_ > 0) {
    const float y = self->rowLineY(index);
    // The line spans the visible time range, but onNode leaves pixel positions switched on after
    // the previous tree.
    canvas->setDrawFlags(false, 0);
    canvas->setColorRecord(self->colours_[BaseLine]);
    canvas->drawLine(canvas->visibleStart(), y, canvas->visibleEnd(), y);
  }
}

void MultiEventTimelineItem::onNode(void* context, VisibleTreeInfo& info, const EventNode* node, int64_t) {
  auto* self = static_cast<MultiEventTimelineItem*>(context);
  TimelineCanvas* canvas = self->canvas_;
  if (self->kind_ == Slices) {
    canvas->drawTimeRect(node->start, node->endTime(), 0.0f, static_cast<float>(self->collapsedHeight_), 1);
    return;
  }
  canvas->setColorRecord(self->colours_[self->rowHighlighted_[info.index] != 0 ? Primary : Secondary]);
  // Pixel positions keep the marker the same size at any zoom: an event at pixel 100 gets one from
  // 97 to 102. Near the left edge the result may be negative, which pixelPosition encodes: pixel
  // -2 becomes kPixelDrawFlags + 2.
  canvas->setDrawFlags(true, kPixelDrawFlags);
  const float y = self->rowLineY(static_cast<int32_t>(info.index));
  const float start = std::round(pixel(canvas, node->start));
  const float end = std::round(pixel(canvas, node->endTime()));
  canvas->drawTimeRect(pixelPosition(start - 3.0f), pixelPosition(start + 2.0f), y - 3.0f, 6.0f, 1);
  canvas->drawLine(pixelPosition(start - 3.0f), y, pixelPosition(end), y);
  // An event shorter than a pixel after rounding gets no end tick, which would otherwise fall on
  // its own marker.
  if (end > start) {
    canvas->drawVerticalLine(pixelPosition(end), y - 3.0f, 5.0f);
  }
}

void MultiEventTimelineItem::draw(TimelineCanvas* canvas) {
  // Drops a selection whose tree was reloaded before any card is compared with the old pointer.
  if (selected_ != nullptr && !selectionCurrent()) {
    setSelectedEvent(nullptr);
  }
  // The static callbacks receive only the item as context and take the canvas from here.
  canvas_ = canvas;
  itemOriginY_ = canvas->itemOriginY();
  const uint64_t start = canvas->visibleStart();
  const uint64_t end = canvas->visibleEnd();
  // The times are unsigned, so an empty or reversed range would give a zero or huge difference in
  // the scale below.
  if (end <= start) {
    return;
  }
  const float collapsed = static_cast<float>(collapsedHeight_);
  pixelsPerTick_ = canvas->contentWidth() / static_cast<float>(end - start);
  if (kind_ == Slices) {
    canvas->setColorRecord(colours_[BaseLine]);
    canvas->drawTimeRect(start, end, 0.0f, collapsed, 1);
  }
  if (!collection_.hasTrees()) {
    return;
  }
  const Color& primary = colours_[Primary];
  canvas->setColor(1.0f, primary.red, primary.green, primary.blue);
  VisibleQuery query{start, end, canvas->contentWidth(), this, &onNode, &onTree};
  collection_.forEachVisible(query);
  canvas->setDrawFlags(false, 0);

  if (extraEnd_ > extraStart_) {
    uint64_t first = 0;
    uint64_t last = 0;
    // The fill continues where the stored events end. With events up to 200, an extra span of 150
    // to 300 and a view of 180 to 250, it covers 200 to 250.
    const uint64_t stored = collection_.timeSpan(&first, &last) ? last : extraStart_;
    const uint64_t from = std::max({stored, extraStart_, start});
    const uint64_t to = std::min(extraEnd_, end);
    if (from < to) {
      canvas->setColorRecord(primary);
      canvas->drawTimeRect(from, to, 0.0f, collapsed, 1);
    }
  }

  canvas->setDrawFlags(true, kPixelDrawFlags);
  canvas->setColorRecordAlpha(colours_[CardHighlight], 0.8f);
  for (int32_t row = 0; row < collection_.treeCount(); ++row) {
    // A row value is a time, with 0 meaning no marker. Dimmed rows show none.
    if (rowValues_[row] != 0 && rowHighlighted_[row] != 0) {
      const float x = pixel(canvas, rowValues_[row]);
      canvas->drawTimeRect(pixelPosition(x), pixelPosition(x + 2.0f), 0.0f, collapsed, 0);
    }
  }
  canvas->setDrawFlags(false, 0);

  if (kind_ == Events && thumbnailsShown_ != 0) {
    drawStrip(canvas);
  }
}

// Lays out the cards around the middle of the visible range, resolves the noted press or click
// against them and draws each one. It also leaves cardSlot_, stripOffset_ and the collection's
// cursors for scrollByEvents.
void MultiEventTimelineItem::drawStrip(TimelineCanvas* canvas) {
  TimelineEngine* engine = canvas->engine();
  const UIRect& content = engine->contentRect();
  const float width = engine->contentWidth();
  const float stripY = static_cast<float>(rowZoneHeight_ + collapsedHeight_);
  const float extent = static_cast<float>(canvas->isVertical() ? cardHeight_ : cardWidth_);
  const float spacing = static_cast<float>(cardSpacing_);
  cardSlot_ = extent + spacing;
  const float centre = content.left + width * 0.5f;
  const uint64_t start = canvas->visibleStart();
  const uint64_t middle = start + (canvas->visibleEnd() - start) / 2;

  EventNode* current = collection_.seek(middle);
  if (current == nullptr) {
    // Without an event there is no card to hit, so the click is dropped rather than kept for a
    // later frame.
    clickedTime_ = 0;
    return;
  }
  int32_t index = 0;
  EventNode* before = collection_.stepBackward(&index);
  const float currentX = engine->timeToPixel(current->start, false);
  float f = 0.0f;
  float o = 0.0f;
  // Between two events the strip slides in step with time. With before at 100, current at 200 and
  // the middle at 150, f is 0.5; it falls to 0 when the middle reaches current, whose card is then
  // centred.
  if (currentX >= centre && before != nullptr) {
    if (current->start != before->start) {
      const double share = static_cast<double>(middle - before->start) /
                           static_cast<double>(current->start - before->start);
      f = static_cast<float>(std::max(0.0, 1.0 - share));
    }
  } else {
    // With no pair to slide between, the card follows its event on screen but stops short of the
    // edges: a width of 800 and cards of 102 allow 298 pixels either way.
    const float limit = std::max(0.0f, width * 0.5f - extent);
    o = std::clamp(currentX - centre, -limit, limit);
  }
  // b and a count the further events that share the start of before and of current. kPassLimit
  // bounds both walks.
  uint32_t b = 0;
  if (before != nullptr) {
    for (EventNode* e = collection_.stepBackward(&index); e != nullptr && e->start == before->start && b < kPassLimit;
         e = collection_.stepBackward(&index)) {
      ++b;
    }
  }
  uint32_t a = 0;
  for (EventNode* e = collection_.stepForward(&index); e != nullptr && e->start == current->start && a < kPassLimit;
       e = collection_.stepForward(&index)) {
    ++a;
  }
  const float slot = cardSlot_;
  // Events with one start are centred as a group. At f = 0 with a = 1, the current card sits half
  // a slot left of the centre and its twin half a slot right. At f = 1 the group of before is
  // centred and current follows at 1 + b / 2 slots.
  const float shift = slot * 0.5f * static_cast<float>(a) * (f - 1.0f) +
                      slot * (1.0f + static_cast<float>(b) * 0.5f) * f + o;
  const float left = centre + shift - extent * 0.5f;
  // The edge of the current group that scrollByEvents compares with the pointer: the left edge
  // when the group lies right of the centre, otherwise the right edge of its last card.
  stripOffset_ = shift > 0.0f ? left : left + static_cast<float>(a + 1) * slot - spacing;

  float pointerX = -1.0f;
  // A press takes precedence over a click, and time 0 stands for neither. The pointer is kept as a
  // time, so it is converted back to a pixel here.
  if (pressedTime_ != 0) {
    pointerX = engine->timeToPixel(pressedTime_, false);
  } else if (clickedTime_ != 0) {
    pointerX = engine->timeToPixel(clickedTime_, false);
  }

  // Cards from the centre event backwards, then forwards.
  Card cards[kMaxCards];
  uint32_t count = 0;
  int32_t row = 0;
  // Counting the equal starts moved the cursors; the card walk has to begin at the centre event
  // again.
  EventNode* node = collection_.resetCursors(&row);
  cards[count++] = {node, row, left};
  float edge = left;
  // The previous card would end at edge - spacing, so the walk stops once that is no longer right
  // of the content's left edge. The forward loop likewise stops when the next card would begin at
  // or beyond the right edge.
  while (count < kMaxCards && edge > content.left + spacing) {
    node = collection_.stepBackward(&row);
    if (node == nullptr) {
      break;
    }
    edge -= slot;
    cards[count++] = {node, row, edge};
  }
  edge = left;
  while (count < kMaxCards && edge < content.right - slot) {
    node = collection_.stepForward(&row);
    if (node == nullptr) {
      break;
    }
    edge += slot;
    cards[count++] = {node, row, edge};
  }

  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const Card& card = cards[i];
    bool pressed = false;
    // Only the first card hit counts, and the gaps between cards hit nothing. A held press merely
    // changes the card's look; a click changes the selection.
    if (!found && pointerX > 0.0f && pointerX > card.left && pointerX < card.left + extent) {
      found = true;
      if (pressedTime_ != 0) {
        pressed = true;
      } else {
        // Repeated clicks on one card count up, while another card starts at 0. This is done
        // before drawCard so that the chosen card already appears selected in this frame.
        clickCount_ = selected_ == card.event ? clickCount_ + 1 : 0;
        selected_ = card.event;
        selectedRow_ = static_cast<uint32_t>(card.row);
        selectedClears_ = collection_.tree(card.row)->clearCount();
      }
    }
    drawCard(canvas, card, extent, stripY, pressed);
  }
  // A click is used up by one draw; a press stays until handleInput ends it.
  clickedTime_ = 0;
}

void MultiEventTimelineItem::drawCard(TimelineCanvas* canvas, const Card& card, float extent, float stripY,
                                      bool pressed) {
  const bool vertical = canvas->isVertical();
  const bool selected = card.event == selected_;
  // A thumbnail replaces the selected bitmap, which replaces the default one. The cache is asked
  // at each draw, so the placeholder stays until a lookup delivers a bitmap.
  BitmapObject* bitmap = cards_.defaultBitmap;
  if (selected && cards_.selectedBitmap != nullptr) {
    bitmap = cards_.selectedBitmap;
  }
  if (thumbnails_ != nullptr) {
    // In normal metrics this asks for 76 - 19 = 57 on a vertical canvas and 76 - 4 - 12 - 19 = 41
    // on a horizontal one. The maximum with 0 below matters because a negative float has no
    // defined conversion to unsigned.
    const float requested = vertical ? static_cast<float>(cardHeight_) - 19.0f
                                     : static_cast<float>(cardHeight_) - static_cast<float>(rowOffset_) -
                                           static_cast<float>(collapsedHeight_) - 19.0f;
    const ThumbnailBitmap thumbnail =
        thumbnails_->lookup(card.event->start, requestFlag_, static_cast<uint32_t>(std::max(0.0f, requested)),
                            static_cast<uint32_t>(card.row), 0, card.event->userValue());
    if (thumbnail.bitmap != nullptr) {
      bitmap = thumbnail.bitmap;
    }
  }

  const bool highlighted = rowHighlighted_[card.row] != 0;
  const float eventX = std::round(pixel(canvas, card.event->start));
  const float rowY = rowLineY(card.row);
  const float centreX = card.left + extent * 0.5f;
  canvas->setDrawFlags(true, kPixelDrawFlags);
  canvas->setColorRecord(colours_[highlighted ? Alternate : Secondary]);
  canvas->drawTimeRect(pixelPosition(eventX - 3.0f), pixelPosition(eventX + 2.0f), rowY - 3.0f, 6.0f, 1);
  // The connector runs 4 pixels from the strip towards the rows, then slants to the lower edge of
  // the event's marker, which is half of 6 pixels from the row line. The time label is drawn in
  // the same colour.
  const float bendY = stripY - 4.0f;
  canvas->drawLine(pixelPosition(centreX), stripY, pixelPosition(centreX), bendY);
  canvas->drawLine(pixelPosition(centreX), bendY, pixelPosition(eventX), rowY + 3.0f);
  // The start time above the card, right-aligned with it: on a horizontal canvas over the strip's
  // top, on a vertical one over the card's edge that is on top on screen (the earlier one when time
  // runs down), with its right end at the card's side towards the rows.
  if (vertical) {
    const float top = canvas->forwardTransform().m12 > 0.0f ? card.left : card.left + extent;
    canvas->drawTimeLabel(card.event->start, pattern_, false, pixelPosition(top), 0.0f, stripY, nullptr, 15);
  } else {
    canvas->drawTimeLabel(card.event->start, pattern_, false, pixelPosition(card.left + extent), 0.0f, bendY,
                          nullptr, 15);
  }

  float radius = 1.0f;
  // A dimmed row overrides pressed and selected, and pressed overrides selected. Radius 0 means no
  // frame is filled behind the bitmap.
  if (!highlighted) {
    canvas->setColorRecordAlpha(colours_[Secondary], 0.2f);
    radius = 0.0f;
  } else if (pressed) {
    canvas->setColorRecordAlpha(colours_[CardHighlight], 0.5f);
    radius = 3.0f;
  } else if (selected) {
    canvas->setColorRecord(colours_[CardHighlight]);
  } else {
    canvas->setColorRecord(colours_[CardFrame]);
  }
  // The card's edge next to the rows, in its middle: anchor 11 (right, middle).
  if (vertical) {
    canvas->drawBitmap(bitmap, pixelPosition(centreX), stripY, 1.0f, 11, radius);
  } else {
    canvas->drawBitmap(bitmap, pixelPosition(card.left + extent), stripY + static_cast<float>(cardHeight_) * 0.5f, 1.0f,
                       11, radius);
  }
  canvas->setDrawFlags(false, 0);
}

// Input.

uint32_t MultiEventTimelineItem::handleInput(uint64_t time, float y, uint32_t flags, bool outside) {
  using E = TimelineEngine;
  // Updates in the middle of a gesture pass through unread. One that ends or leaves the item is
  // still handled, so that a noted press is cleared.
  if ((flags & E::Gesture) != 0 && (flags & (E::Release | E::End)) == 0 && !outside) {
    return flags;
  }
  const bool belowRows = y > static_cast<float>(rowZoneHeight_);
  auto press = [&] {
    dragDistance_ = 0.0f;
    if (belowRows) {
      pressY_ = y;
      pressedTime_ = time;
    } else {
      // A negative pressY_ marks a press outside the strip, so later moves do not count as a drag
      // from it.
      pressY_ = -1.0f;
    }
  };
  // The flags gather between frames: a press that came with its release or the end of the
  // sequence (a quick click) went first, and the pair is a click.
  const bool pressEnded = (flags & E::Press) != 0 && (flags & (E::Release | E::End)) != 0;
  if (pressEnded) {
    press();
  }
  clickedTime_ = 0;
  if (outside) {
    pressedTime_ = 0;
  }
  // A non-zero drag distance keeps a release from counting as a click. scrollByEvents sets it as
  // well, so a press that turned into a scroll selects nothing; the next press resets it.
  if (dragDistance_ == 0.0f && !outside && belowRows) {
    if ((flags & E::Move) != 0 && pressY_ >= 0.0f) {
      dragDistance_ = pressY_ - y;
    }
    if ((flags & E::Release) != 0) {
      clickedTime_ = time;
    }
  }
  // A press ends with its release or the end of the pointer sequence: the release then counts as
  // a click on the card under it.
  if ((flags & (E::Release | E::End)) != 0) {
    // This comes after the click test, and End without Release ends the press without producing a
    // click.
    pressedTime_ = 0;
  }
  if ((flags & E::Press) != 0 && !pressEnded) {
    press();
  }
  return flags;
}

// Scrolling card by card.

uint64_t MultiEventTimelineItem::scrollByEvents(TimelineEngine* engine, float delta, UIPoint pointer, bool immediate) {
  // Away from the cards the scroll is a plain pixel scroll. The distance is noted so that the
  // release after it is not taken for a click.
  if (!isOverStrip(pointer.y)) {
    const uint64_t moved = engine->scrollByPixels(delta, immediate);
    if (moved != 0) {
      dragDistance_ = static_cast<float>(moved);
    }
    return moved;
  }
  // From here the move is converted piece by piece: one card slot of pixels equals the time
  // between two neighbouring events, however far apart they are. m is the simulated middle of the
  // range, d the pixels still to spend and total the ticks gathered.
  const int32_t direction = delta < 0.0f ? -1 : 1;
  double d = std::fabs(delta);
  double total = 0.0;
  const uint64_t rangeStart = engine->rangeStart(true);
  const uint64_t rangeEnd = engine->rangeEnd(true);
  // A session that left or reloaded since the strip was drawn: the centre is found again.
  if (!collection_.cursorsValid()) collection_.seek(rangeStart + (rangeEnd - rangeStart) / 2);
  int32_t index = 0;
  EventNode* current = collection_.resetCursors(&index);
  EventNode* before = collection_.stepBackward(&index);
  EventNode* after = collection_.stepForward(&index);
  const double span = static_cast<double>(rangeEnd - rangeStart);
  const double width = engine->contentWidth();
  double m = static_cast<double>(rangeStart) + span * 0.5;
  // True when the middle has passed the current event and nothing follows it, or the next one
  // starts at the latest last start. There is then no interval to scale by, so pixels convert by
  // the visible span.
  bool atEnd = current != nullptr && m > static_cast<double>(current->start) &&
               (after == nullptr || after->start == collection_.latestLastStart());
  uint32_t passes = 0;
  while (d > 0.0 && width > 0.0) {
    if (current == nullptr) {
      total += d / width * span;
      break;
    }
    const double c = static_cast<double>(current->start);
    double step;
    if (before != nullptr && !atEnd) {
      // With events 1000 ticks apart and a slot of 100, a move of 50 pixels is worth 500 ticks.
      step = (c - static_cast<double>(before->start)) / cardSlot_ * d;
      if (step == 0.0) {
        // Events sharing one start are passed without using up the move.
        if (++passes > kPassLimit) {
          break;
        }
        if (direction > 0) {
          before = current;
          current = collection_.commitForward();
          after = collection_.stepForward(&index);
        } else {
          after = current;
          current = collection_.commitBackward();
          before = collection_.stepBackward(&index);
        }
        continue;
      }
    } else {
      step = d / width * span;
      // When the last event lies before the visible range and the pointer is on the card's side,
      // one scroll brings it to the range's start: an event at 1000 and a range from 5000 give
      // 4000 ticks. The next branch does the same for the first event and the range's end.
      if (direction < 0 && atEnd && static_cast<double>(rangeStart) > c && pointer.x < stripOffset_) {
        step = static_cast<double>(rangeStart) - c;
      } else if (direction > 0 && before == nullptr && static_cast<double>(rangeEnd) < c &&
                 pointer.x > stripOffset_) {
        step = c - static_cast<double>(rangeEnd);
      }
    }
    // Also protects the divisions by step below.
    if (step <= 0.0) {
      break;
    }
    if (direction > 0) {
      if (atEnd || m + step <= c) {
        total += step;
        break;
      }
      // The move crosses the current event, so only the share up to it is spent. With m at 800, c
      // at 1000, a step of 500 and d of 50, 200 ticks cost 20 pixels; the other 30 are converted
      // at the next interval's scale.
      const double part = c - m;
      total += part;
      d -= d * part / step;
      m = c;
      before = current;
      current = collection_.commitForward();
      after = collection_.stepForward(&index);
    } else {
      // Coming back from beyond the last event, the span scale applies as far as that event and
      // the card scale after it.
      if (atEnd && m < c + step) {
        const double part = m - c;
        total += part;
        d -= d * part / step;
        m = c;
        atEnd = false;
      } else if (before != nullptr) {
        const double p = static_cast<double>(before->start);
        if (m >= p + step) {
          total += step;
          break;
        }
        const double part = m - p;
        total += part;
        d -= d * part / step;
        m = p;
        after = current;
        current = collection_.commitBackward();
        before = collection_.stepBackward(&index);
      } else {
        total += step;
        break;
      }
    }
  }
  // Cut at 0 before the conversion to unsigned; the direction carries the sign.
  const auto ticks = static_cast<uint64_t>(std::max(0.0, total));
  engine->scrollByTicks(ticks, direction, true);
  // Marks the pointer sequence as a scroll for handleInput, unless no ticks were gathered.
  dragDistance_ = static_cast<float>(ticks);
  return ticks;
}

}  // namespace Timeline
