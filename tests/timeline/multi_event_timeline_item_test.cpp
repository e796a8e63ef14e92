#include "timeline/multi_event_timeline_item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "recording_canvas.h"
#include "timeline/event_tree.h"
#include "timeline/i_thumbnail_cache.h"
#include "timeline/timeline_engine.h"

namespace {

using Timeline::EventTree;
using Timeline::MultiEventTimelineItem;
using Timeline::TimelineEngine;
using timeline_test::RecordingCanvas;

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kBase = 9000ull * 86400 * kSecond;

std::string colourOf(float alpha, const Timeline::Color& c) {
  char text[16];
  std::snprintf(text, sizeof text, " c=%08X", Timeline::packColor(alpha, c.red, c.green, c.blue));
  return text;
}

// Event trees and an item on an engine of 800 pixels over [kBase, kBase + 1 h].
struct Rows {
  explicit Rows(uint32_t kind) : item(kind), engine(kBase + kHour / 2, 60) {
    engine.setCanvas(&canvas);
    engine.addItem(&item, 1, 10);
  }
  EventTree* addTree() {
    trees.push_back(std::make_unique<EventTree>(1024));
    EXPECT_GE(item.addRow(trees.back().get()), 0);
    return trees.back().get();
  }
  void draw() {
    canvas.log.clear();
    engine.update(1.0f, true);
  }
  void centreOn(uint64_t middle, uint64_t halfSpan) {
    ASSERT_EQ(engine.setRange(middle - halfSpan, middle + halfSpan, true), 1u);
  }
  RecordingCanvas canvas;
  std::vector<std::unique_ptr<EventTree>> trees;
  MultiEventTimelineItem item;
  TimelineEngine engine;
};

// A thumbnail cache that remembers its lookups and hands out a bitmap for one key.
class FakeThumbnails : public Timeline::IThumbnailCache {
 public:
  Timeline::ThumbnailBitmap lookup(uint64_t keyTime, uint8_t, uint32_t requestedSize, uint32_t row, uint32_t,
                                   uint64_t ownerKey) override {
    lookups.push_back({keyTime, requestedSize, row, ownerKey});
    if (keyTime == cachedKey) {
      return {&bitmap, {50.0f, 30.0f}};
    }
    return {};
  }
  struct Lookup {
    uint64_t key;
    uint32_t size;
    uint32_t row;
    uint64_t owner;
  };
  std::vector<Lookup> lookups;
  uint64_t cachedKey = 0;
  RecordingCanvas::BitmapRecord bitmap{{}, 50.0f, 30.0f};
};

TEST(MultiEventTimelineItemTest, SlicesFadeWithTheNumberOfSessions) {
  const Timeline::Color primary{1.0f, 0.0f, 0.604f, 0.929f};
  const Timeline::Color alternate{1.0f, 1.0f, 1.0f, 1.0f};
  struct Case {
    int sessions;
    float even;
    float odd;
  } cases[] = {{1, 1.0f, 0.0f}, {2, 0.7f, 0.49f}, {3, 0.6f, 0.36f}, {4, 0.55f, 0.3025f}, {6, 0.55f, 0.3025f}};
  for (const Case& c : cases) {
    Rows rows(MultiEventTimelineItem::Slices);
    for (int i = 0; i < c.sessions; ++i) {
      rows.addTree()->insert(kBase + 10 * kMinute + i * kMinute, kBase + 10 * kMinute + i * kMinute + 20 * kSecond);
    }
    rows.draw();
    const auto rects = rows.canvas.calls("rect");
    ASSERT_EQ(rects.size(), static_cast<size_t>(c.sessions) + 1) << c.sessions;  // the background bar first
    EXPECT_NE(rects[1].find(colourOf(c.even, primary)), std::string::npos) << c.sessions << rects[1];
    if (c.sessions > 1) {
      EXPECT_NE(rects[2].find(colourOf(c.odd, alternate)), std::string::npos) << c.sessions << rects[2];
    }
  }
  // A row without its highlight is drawn in the secondary colour at 0.4.
  Rows rows(MultiEventTimelineItem::Slices);
  rows.addTree()->insert(kBase + kMinute, kBase + 2 * kMinute);
  rows.item.setRowHighlighted(0, 0);
  rows.draw();
  EXPECT_NE(rows.canvas.calls("rect")[1].find(colourOf(0.4f, alternate)), std::string::npos);
}

TEST(MultiEventTimelineItemTest, EventsShareThreeRowsAndShowTheirEnds) {
  Rows rows(MultiEventTimelineItem::Events);
  rows.item.setThumbnailsHidden(true);
  for (int i = 0; i < 4; ++i) {
    rows.addTree()->insert(kBase + (10 + 10 * i) * kMinute, kBase + (10 + 10 * i) * kMinute + 2 * kMinute);
  }
  rows.draw();
  // The squares of trees 0 to 3 sit on rows 0, 1, 2, 0: y = 12 + 6 row + 4, less 3.
  const auto rects = rows.canvas.calls("rect");
  ASSERT_EQ(rects.size(), 4u);
  const float ys[] = {13.0f, 19.0f, 25.0f, 13.0f};
  for (int i = 0; i < 4; ++i) {
    const auto x = static_cast<uint64_t>(std::lround((10 + 10 * i) * 800.0 / 60.0));  // start pixel
    EXPECT_EQ(rects[i].rfind("rect " + std::to_string(x - 3) + " " + std::to_string(x + 2) + " " +
                                 std::to_string(ys[i]) + " 6.000000 1",
                             0),
              0u)
        << rects[i];
  }
  EXPECT_EQ(rows.canvas.calls("vline").size(), 4u);  // two minutes are 27 pixels: each has its end tick
  // Base lines for the first three rows only, across the visible range.
  EXPECT_EQ(rows.canvas.calls("line " + std::to_string(kBase)).size(), 3u);

  // An event whose start and end fall on one pixel: the square and the line, no end tick.
  Rows point(MultiEventTimelineItem::Events);
  point.item.setThumbnailsHidden(true);
  point.addTree()->insert(kBase + 30 * kMinute, kBase + 30 * kMinute + kSecond);
  point.draw();
  EXPECT_EQ(point.canvas.calls("rect").size(), 1u);
  EXPECT_EQ(point.canvas.calls("line 397 16.000000 400 16.000000").size(), 1u);
  EXPECT_TRUE(point.canvas.calls("vline").empty());
}

TEST(MultiEventTimelineItemTest, RowsAreLimitedAndMoveDownWithTheirValues) {
  MultiEventTimelineItem item(MultiEventTimelineItem::Slices);
  std::vector<std::unique_ptr<EventTree>> trees;
  for (int i = 0; i < 17; ++i) {
    trees.push_back(std::make_unique<EventTree>(16));
    EXPECT_EQ(item.addRow(trees.back().get()), i < 16 ? i : -1);
  }
  EXPECT_TRUE(item.isRowHighlighted(5));
  item.setRowHighlighted(2, 0);
  EXPECT_TRUE(item.setRowValue(3, 777));
  EXPECT_FALSE(item.setRowValue(16, 1));
  EXPECT_FALSE(item.isRowHighlighted(16));
  EXPECT_EQ(item.removeRow(trees[1].get()), 1);
  EXPECT_FALSE(item.isRowHighlighted(1));  // row 2 moved down
  EXPECT_EQ(item.rowValue(2), 777u);
  EXPECT_EQ(item.rowIndex(trees[5].get()), 4);
  EXPECT_EQ(item.removeRow(trees[16].get()), -1);
}

TEST(MultiEventTimelineItemTest, TheExtraSpanExtendsTheStoredIntervals) {
  Rows rows(MultiEventTimelineItem::Slices);
  uint64_t start = 0;
  uint64_t end = 0;
  EXPECT_FALSE(rows.item.timeSpan(&start, &end, true));
  rows.item.setExtraSpan(static_cast<uint32_t>(kBase / kSecond), static_cast<uint32_t>(kBase / kSecond + 600));
  EXPECT_TRUE(rows.item.timeSpan(&start, &end, true));
  EXPECT_EQ(end, kBase + 10 * kMinute);
  rows.addTree()->insert(kBase + kMinute, kBase + 5 * kMinute);
  EXPECT_TRUE(rows.item.timeSpan(&start, &end, false));
  EXPECT_EQ(end, kBase + 5 * kMinute);
  EXPECT_TRUE(rows.item.timeSpan(&start, &end, true));
  EXPECT_EQ(start, kBase + kMinute);
  EXPECT_EQ(end, kBase + 10 * kMinute);
  rows.draw();
  // Drawn after the intervals: from their end to the extra end.
  const auto rects = rows.canvas.calls("rect");
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[2].rfind("rect " + std::to_string(kBase + 5 * kMinute) + " " + std::to_string(kBase + 10 * kMinute),
                           0),
            0u);
}

// Single events every ten minutes on one tree, thumbnails shown on a horizontal canvas: cards are
// 102 wide in slots of 112, the content's middle at pixel 400.
struct Strip : Rows {
  Strip() : Rows(MultiEventTimelineItem::Events) {
    EventTree* tree = addTree();
    for (int i = 0; i < 12; ++i) {
      Timeline::EventNode* leaf = tree->insert(kBase + i * 10 * kMinute, kBase + i * 10 * kMinute + 20 * kSecond);
      tree->setUserData(leaf, (uint64_t{2} << 56) | static_cast<uint64_t>(i));
    }
    item.setThumbnailCache(&thumbnails);
  }
  // The pixel of the bitmap (the card's right edge) of the card of event i, or -1.
  int64_t cardEdge(int i) const {
    for (size_t k = 0; k < thumbnails.lookups.size(); ++k) {
      if (thumbnails.lookups[k].key == kBase + i * 10 * kMinute) {
        const auto bitmaps = canvas.calls("bitmap");
        if (k < bitmaps.size()) {
          return std::stoll(bitmaps[k].substr(bitmaps[k].find(' ', 7) + 1));
        }
      }
    }
    return -1;
  }
  // The bitmap call whose card edge lies at the pixel.
  std::string bitmapAt(int64_t edge) const {
    for (const std::string& line : canvas.calls("bitmap")) {
      if (std::stoll(line.substr(line.find(' ', 7) + 1)) == edge) {
        return line;
      }
    }
    return {};
  }
  FakeThumbnails thumbnails;
};

TEST(MultiEventTimelineItemTest, TheStripIsCentredOnTheMiddleEventAndSlidesBetweenTwo) {
  struct Case {
    uint64_t middle;
    int event;
    int64_t edge;
  } cases[] = {
      {kBase + 50 * kMinute, 5, 400 - 51 + 102},             // at an event: its card centred
      {kBase + 55 * kMinute, 6, 400 + 56 - 51 + 102},        // halfway: the next card half a slot right
      {kBase + 55 * kMinute, 5, 400 + 56 - 51 + 102 - 112},  // and the one before half a slot left
  };
  for (const Case& c : cases) {
    Strip strip;
    strip.centreOn(c.middle, 20 * kMinute);
    strip.draw();
    EXPECT_EQ(strip.cardEdge(c.event), c.edge) << c.middle;
    EXPECT_FLOAT_EQ(strip.item.cardSlot(), 112.0f);
  }
}

TEST(MultiEventTimelineItemTest, ThumbnailsAreLookedUpAndReplaceThePlaceholder) {
  Strip strip;
  RecordingCanvas::BitmapRecord placeholder{{}, 90.0f, 62.0f};
  strip.item.setCardBitmaps({&placeholder, {90.0f, 62.0f}, nullptr, {}});
  strip.thumbnails.cachedKey = kBase + 50 * kMinute;
  strip.centreOn(kBase + 50 * kMinute, 20 * kMinute);
  strip.draw();
  ASSERT_FALSE(strip.thumbnails.lookups.empty());
  for (const FakeThumbnails::Lookup& lookup : strip.thumbnails.lookups) {
    EXPECT_EQ(lookup.size, 76u - 4 - 12 - 19);  // card height less row offset, collapsed height and 19
    EXPECT_EQ(lookup.owner, (uint64_t{2} << 56) | ((lookup.key - kBase) / (10 * kMinute)));
    EXPECT_EQ(lookup.row, 0u);
  }
  // The centred card shows its thumbnail at its own size, the others the placeholder.
  EXPECT_EQ(strip.bitmapAt(451).rfind("bitmap 50.000000", 0), 0u) << strip.bitmapAt(451);
  EXPECT_EQ(strip.bitmapAt(451 + 112).rfind("bitmap 90.000000", 0), 0u) << strip.bitmapAt(563);
  EXPECT_EQ(strip.bitmapAt(451 - 112).rfind("bitmap 90.000000", 0), 0u) << strip.bitmapAt(339);
}

// Where a logged bitmap or text call lands on screen: its words before the colour and flags, read
// from the end (x, y and anchor at the given places), the position mapped by the canvas.
struct Placed {
  UIPoint at;
  uint32_t anchor;
};

Placed placed(const RecordingCanvas& canvas, const std::string& line, size_t x, size_t y, size_t anchor) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w && w.rfind("c=", 0) != 0;) {
    words.push_back(w);
  }
  const auto word = [&words](size_t fromEnd) { return words[words.size() - fromEnd]; };
  const uint64_t position = std::stoull(word(x));
  const float px = position < Timeline::kPixelDrawFlags ? static_cast<float>(position)
                                                        : -static_cast<float>(position - Timeline::kPixelDrawFlags);
  return {canvas.forwardTransform().map({px, std::stof(word(y)) + canvas.itemOriginY()}),
          static_cast<uint32_t>(std::stoul(word(anchor)))};
}

TEST(MultiEventTimelineItemTest, EachCardsTimeLabelSitsAboveTheCardInEveryBarOrientation) {
  constexpr float kLabelWidth = 100.0f;
  constexpr float kLabelHeight = 17.0f;
  struct Case {
    uint32_t layout;
    float width, height;
    float gap;  // between the label's bottom and the placeholder's top
  } cases[] = {{0, 800.0f, 600.0f, 4.0f + 7.0f}, {2, 250.0f, 800.0f, 7.0f}, {18, 250.0f, 800.0f, 7.0f}};
  for (const Case& c : cases) {
    Strip strip;
    strip.item.setThumbnailCache(nullptr);
    RecordingCanvas::BitmapRecord placeholder{{}, 90.0f, 62.0f};
    strip.item.setCardBitmaps({&placeholder, {90.0f, 62.0f}, nullptr, {}});
    strip.engine.setSize(c.width, c.height);
    strip.engine.setLayoutMode(c.layout);
    strip.centreOn(kBase + 55 * kMinute, 20 * kMinute);
    strip.draw();
    const auto bitmaps = strip.canvas.calls("bitmap");
    const auto labels = strip.canvas.calls("textObject");
    ASSERT_GE(bitmaps.size(), 5u) << c.layout;
    ASSERT_EQ(labels.size(), bitmaps.size()) << c.layout;
    std::vector<UIRect> cards;
    for (const std::string& line : bitmaps) {
      const Placed b = placed(strip.canvas, line, 4, 3, 2);  // time, y, anchor, radius
      ASSERT_EQ(b.anchor, 11u);
      // Right, middle on screen, as the renderer places a bitmap.
      cards.push_back({b.at.x - 90.0f, b.at.y - 31.0f, b.at.x, b.at.y + 31.0f});
    }
    strip.canvas.setDrawFlags(true, Timeline::kPixelDrawFlags);
    for (size_t i = 0; i < labels.size(); ++i) {
      const Placed text = placed(strip.canvas, labels[i], 4, 2, 1);  // x, dx, y, anchor
      ASSERT_EQ(text.anchor, 15u);
      const UIPoint offset = strip.canvas.textAnchorOffset(kLabelWidth, kLabelHeight, text.anchor);
      const UIRect label{text.at.x + offset.x, text.at.y + offset.y, text.at.x + offset.x + kLabelWidth,
                         text.at.y + offset.y + kLabelHeight};
      const UIRect& card = cards[i];
      EXPECT_FLOAT_EQ(label.right, card.right) << c.layout << " card " << i;
      EXPECT_FLOAT_EQ(card.top - label.bottom, c.gap) << c.layout << " card " << i;
      for (const UIRect& other : cards) {
        const bool overlaps = label.left < other.right && other.left < label.right && label.top < other.bottom &&
                              other.top < label.bottom;
        EXPECT_FALSE(overlaps) << c.layout << " card " << i;
      }
    }
    strip.canvas.setDrawFlags(false, 0);
  }
}

TEST(MultiEventTimelineItemTest, AReleaseOverTheStripSelectsTheCardAndASecondRaisesTheCount) {
  Strip strip;
  strip.centreOn(kBase + 50 * kMinute, 20 * kMinute);
  strip.draw();
  const float y = strip.engine.contentRect().top + 60.0f;  // below the rows, over the strip
  EXPECT_TRUE(strip.item.isOverStrip(y));
  EXPECT_FALSE(strip.item.isOverStrip(5.0f));
  const Timeline::EventNode* leaf = nullptr;
  uint32_t row = 9;
  for (uint32_t expected : {0u, 1u, 2u}) {
    strip.engine.setPointer({400.0f, y}, TimelineEngine::Press, 1);
    strip.draw();
    strip.engine.setPointer({400.0f, y}, TimelineEngine::Release, 1);
    strip.engine.setPointer({400.0f, y}, TimelineEngine::End, 1);
    strip.draw();
    EXPECT_EQ(strip.item.selectedEvent(&leaf, &row), expected);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->start, kBase + 50 * kMinute);
    EXPECT_EQ(row, 0u);
  }
  // The selected card is framed in the highlight colour; another card resets the count.
  EXPECT_NE(strip.bitmapAt(451).find(colourOf(1.0f, {1.0f, 0.043f, 0.114f, 0.169f})), std::string::npos)
      << strip.bitmapAt(451);
  EXPECT_NE(strip.bitmapAt(563).find(colourOf(1.0f, {1.0f, 0.486f, 0.541f, 0.588f})), std::string::npos)
      << strip.bitmapAt(563);
  strip.engine.setPointer({400.0f + 112.0f, y}, TimelineEngine::Release, 1);
  strip.draw();
  EXPECT_EQ(strip.item.selectedEvent(&leaf, &row), 0u);
  EXPECT_EQ(leaf->start, kBase + 60 * kMinute);
  strip.item.setSelectedEvent(nullptr);
  EXPECT_EQ(strip.item.selectedEvent(&leaf, &row), 0u);
  EXPECT_EQ(leaf, nullptr);
}

// A click whose press and release both come before the next frame (a quick click, a busy frame)
// reaches the item as one set of flags: it is a click on the card, and no card stays pressed.
TEST(MultiEventTimelineItemTest, APressAndReleaseWithinOneFrameSelectTheCard) {
  Strip strip;
  strip.centreOn(kBase + 50 * kMinute, 20 * kMinute);
  strip.draw();
  const float y = strip.engine.contentRect().top + 60.0f;
  const std::string selected = colourOf(1.0f, {1.0f, 0.043f, 0.114f, 0.169f});
  const Timeline::EventNode* leaf = nullptr;
  uint32_t row = 9;
  for (uint32_t expected : {0u, 1u}) {
    strip.engine.setPointer({400.0f, y}, TimelineEngine::Press, 1);
    strip.engine.setPointer({400.0f, y}, TimelineEngine::Release, 1);
    strip.engine.setPointer({400.0f, y}, TimelineEngine::End, 1);
    strip.draw();
    EXPECT_EQ(strip.item.selectedEvent(&leaf, &row), expected);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->start, kBase + 50 * kMinute);
    // The next frame, without input, shows the card selected, not pressed.
    strip.draw();
    EXPECT_NE(strip.bitmapAt(451).find(selected), std::string::npos) << strip.bitmapAt(451);
  }
}

TEST(MultiEventTimelineItemTest, OneCardSlotOverTheStripScrollsToTheNextEventAtAnyZoom) {
  for (uint64_t halfSpan : {5 * kMinute, 20 * kMinute, 3 * kHour}) {
    for (float direction : {1.0f, -1.0f}) {
      Strip strip;
      strip.centreOn(kBase + 50 * kMinute, halfSpan);
      strip.draw();
      const float y = strip.engine.contentRect().top + 60.0f;
      const uint64_t moved = strip.item.scrollByEvents(&strip.engine, direction * 112.0f, {400.0f, y}, true);
      EXPECT_EQ(moved, 10 * kMinute) << halfSpan << " " << direction;
      const uint64_t middle = strip.engine.rangeStart(true) + (strip.engine.rangeEnd(true) - strip.engine.rangeStart(true)) / 2;
      EXPECT_EQ(middle, direction > 0 ? kBase + 60 * kMinute : kBase + 40 * kMinute);
      // Half a slot covers half the time to the next event.
      strip.draw();
      EXPECT_EQ(strip.item.scrollByEvents(&strip.engine, direction * 56.0f, {400.0f, y}, true), 5 * kMinute);
    }
  }
  // Events of two sessions sharing their starts are passed without using up the move.
  Strip stacked;
  EventTree* second = stacked.addTree();
  for (int i = 0; i < 12; ++i) {
    second->insert(kBase + i * 10 * kMinute, kBase + i * 10 * kMinute + 20 * kSecond);
  }
  stacked.centreOn(kBase + 50 * kMinute, 20 * kMinute);
  stacked.draw();
  const float y = stacked.engine.contentRect().top + 60.0f;
  EXPECT_EQ(stacked.item.scrollByEvents(&stacked.engine, 112.0f, {400.0f, y}, true), 10 * kMinute);
  stacked.draw();
  EXPECT_EQ(stacked.item.scrollByEvents(&stacked.engine, -112.0f, {400.0f, y}, true), 10 * kMinute);

  // Away from the strip the engine scrolls by pixels.
  Strip strip;
  strip.centreOn(kBase + 50 * kMinute, 20 * kMinute);
  strip.draw();
  EXPECT_EQ(strip.item.scrollByEvents(&strip.engine, 80.0f, {400.0f, 2.0f}, true), 4 * kMinute);
}

}  // namespace

namespace {

// The strip's centre and neighbours as the last drawing left them belong to the trees of that
// frame: a session that leaves or reloads its events before the next frame must not be walked.
TEST(MultiEventTimelineItemTest, ScrollingOverTheStripAfterASessionLeftOrReloadedWalksOnlyTheEventsThere) {
  enum Change { Removed, Reloaded };
  for (const Change change : {Removed, Reloaded}) {
    for (const float direction : {1.0f, -1.0f}) {
      SCOPED_TRACE(testing::Message() << change << " " << direction);
      Strip strip;
      EventTree* second = strip.addTree();
      for (int i = 0; i < 12; ++i) {
        second->insert(kBase + i * 10 * kMinute + 5 * kMinute, kBase + i * 10 * kMinute + 5 * kMinute + kSecond);
      }
      strip.centreOn(kBase + 50 * kMinute, 20 * kMinute);
      strip.draw();
      if (change == Removed) {
        ASSERT_EQ(strip.item.removeRow(second), 1);
        strip.trees.pop_back();
      } else {
        second->clear();
        for (int i = 0; i < 12; ++i) second->insert(kBase + 10 * kHour + i * kSecond, kBase + 10 * kHour + i * kSecond + 1);
      }
      const float y = strip.engine.contentRect().top + 60.0f;
      const uint64_t moved = strip.item.scrollByEvents(&strip.engine, direction * 112.0f, {400.0f, y}, true);
      EXPECT_EQ(moved, 10 * kMinute);
    }
  }
}

}  // namespace

namespace {

TEST(MultiEventTimelineItemTest, ASelectionEndsWhenItsSessionReloadsItsEvents) {
  Strip strip;
  strip.centreOn(kBase + 50 * kMinute, 20 * kMinute);
  strip.draw();
  const float y = strip.engine.contentRect().top + 60.0f;
  strip.engine.setPointer({400.0f, y}, TimelineEngine::Release, 1);
  strip.draw();
  const Timeline::EventNode* leaf = nullptr;
  uint32_t row = 9;
  strip.item.selectedEvent(&leaf, &row);
  ASSERT_NE(leaf, nullptr);
  ASSERT_EQ(leaf->start, kBase + 50 * kMinute);
  // The reload hands the leaves out again, for other events: none of them is the one chosen.
  EventTree* tree = strip.trees[0].get();
  tree->clear();
  for (int i = 0; i < 12; ++i) tree->insert(kBase + i * 10 * kMinute + kMinute, kBase + i * 10 * kMinute + 2 * kMinute);
  EXPECT_EQ(strip.item.selectedEvent(&leaf, &row), 0u);
  EXPECT_EQ(leaf, nullptr);
  strip.draw();
  EXPECT_EQ(strip.item.selectedEvent(&leaf, &row), 0u);
  EXPECT_EQ(leaf, nullptr);
  const std::string highlight = colourOf(1.0f, {1.0f, 0.043f, 0.114f, 0.169f});
  for (const std::string& line : strip.canvas.calls("bitmap")) EXPECT_EQ(line.find(highlight), std::string::npos) << line;
  // A card chosen after the reload is selected as before.
  strip.engine.setPointer({400.0f, y}, TimelineEngine::Release, 1);
  strip.draw();
  EXPECT_EQ(strip.item.selectedEvent(&leaf, &row), 0u);
  ASSERT_NE(leaf, nullptr);
}

}  // namespace
