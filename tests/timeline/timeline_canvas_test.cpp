/*
 * Checks the canvas base class without an engine: colour packing, orientation transforms, text
 * anchoring and the cache of formatted time labels. The tests call a recording canvas directly and
 * read its log and its count of live texts to see what reached the drawing layer. For the cache,
 * beginFrame acts as the clock: it ages the texts, drops unused ones, and clears the cache when
 * time runs backwards, so label draws count towards the frame begun before them.
 */
#include "timeline/timeline_canvas.h"

#include <gtest/gtest.h>

#include "foundation/platform/date_pattern.h"
#include "recording_canvas.h"

namespace {

using timeline_test::RecordingCanvas;

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kBase = 9000ull * 86400 * kSecond;  // a whole day, so labels start at 00:00:00

// The text of a time in a pattern, as the canvas formats it.
std::string label(uint64_t time, const char16_t* pattern, bool subSecond = false) {
  char16_t text[64];
  const uint32_t length = sys::formatDateTime(time, pattern, subSecond, text, 64);
  return RecordingCanvas::utf8(std::u16string(text, length));
}

// Releases the pattern at the end of the test. The tests declare it before the canvas, so it
// outlives the canvas that used it.
class PatternHolder {
 public:
  explicit PatternHolder(const char16_t* skeleton) : pattern_(sys::localizedDatePattern(skeleton)) {}
  ~PatternHolder() { sys::releaseDatePattern(pattern_); }
  const char16_t* get() const { return pattern_; }

 private:
  const char16_t* pattern_;
};

TEST(TimelineCanvasTest, SetColorPacksAndForwardsOnlyRealChanges) {
  RecordingCanvas canvas;
  EXPECT_TRUE(canvas.setColor(1.0f, 1.0f, 0.26f, 0.26f));
  EXPECT_EQ(canvas.colour(), 0xFFFF4242u);
  EXPECT_EQ(canvas.log, std::vector<std::string>{"setColorRGBA FFFF4242"});
  EXPECT_FALSE(canvas.setColor(1.0f, 1.0f, 0.26f, 0.26f));
  EXPECT_EQ(canvas.log.size(), 1u);
  // The mirror image: a packed colour reaches setColor once, which does not call back.
  EXPECT_TRUE(canvas.setColorRGBA(0x80102030u));
  EXPECT_EQ(canvas.colour(), 0x80102030u);
  EXPECT_EQ(canvas.log.size(), 2u);
  EXPECT_FALSE(canvas.setColorRGBA(0x80102030u));
  // Alpha comes first in the record and is multiplied by the extra one: 0.5 x 0.5 x 255 = 63.75,
  // cut to 63 or 0x3F.
  canvas.setColorRecordAlpha({0.5f, 0.0f, 1.0f, 0.0f}, 0.5f);
  EXPECT_EQ(canvas.colour(), 0x3F00FF00u);
}

TEST(TimelineCanvasTest, EveryOrientationMapsAndMapsBack) {
  struct Case {
    uint32_t mode;
    UIPoint expected;  // of (10, 20) in a 300 x 200 view
    bool vertical;
  } cases[] = {
      {0, {10, 20}, false},   {1, {20, 10}, true},     {2, {280, 10}, true},    {3, {10, -20}, false},
      {16, {290, 20}, false}, {17, {20, 190}, true},   {18, {280, 190}, true},  {19, {290, -20}, false},
      {0x22, {280, 10}, true},  // only the low four bits and bit 16 count
  };
  // Mode 2 turns time down the view: (10, 20) lands at x = 300 - 20 = 280, y = 10. Bit 16 also
  // mirrors the time axis, so mode 18 gives y = 200 - 10 = 190.
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    const Timeline::Transform inverse = canvas.setOrientation(c.mode, {300.0f, 200.0f});
    const UIPoint p = canvas.forwardTransform().map({10.0f, 20.0f});
    EXPECT_EQ(p, c.expected) << c.mode;
    EXPECT_EQ(canvas.isVertical(), c.vertical) << c.mode;
    for (UIPoint q : {UIPoint{0, 0}, UIPoint{10, 20}, UIPoint{300, 5}, UIPoint{-7, 123}}) {
      const UIPoint back = inverse.map(canvas.forwardTransform().map(q));
      EXPECT_FLOAT_EQ(back.x, q.x) << c.mode;
      EXPECT_FLOAT_EQ(back.y, q.y) << c.mode;
    }
    // This trip starts with the inverse, the opposite direction from the points above.
    const UIRect view = canvas.forwardTransform().mapRect(inverse.mapRect({0, 0, 300, 200}));
    EXPECT_EQ(view, (UIRect{0, 0, 300, 200})) << c.mode;
  }
}

TEST(TimelineCanvasTest, TextsStayUprightInEveryOrientation) {
  struct Case {
    uint32_t mode;
    bool pixels;
    uint32_t anchor;
    UIPoint expected;  // for a 40 x 10 text
  } cases[] = {
      {0, false, 15, {-40, -10}}, {0, false, 13, {0, -10}}, {0, false, 10, {-20, -5}}, {0, false, 0, {0, 0}},
      {2, false, 15, {0, -10}},   {2, false, 13, {0, 0}},   {2, true, 15, {-40, -10}}, {2, true, 10, {-20, -5}},
      {16, false, 13, {-40, -10}},
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    canvas.setOrientation(c.mode, {300.0f, 200.0f});
    // With the pixel flags, mode 2 answers as mode 0 does: anchor 15 gives (-40, -10) rather than
    // (0, -10).
    canvas.setDrawFlags(c.pixels, Timeline::kPixelDrawFlags);
    EXPECT_EQ(canvas.textAnchorOffset(40.0f, 10.0f, c.anchor), c.expected) << c.mode << " " << c.anchor;
  }
}

TEST(TimelineCanvasTest, LabelsOfOneMillisecondShareACachedTextUnlessSubSecond) {
  PatternHolder pattern(u"HH:mm:ss");
  RecordingCanvas canvas;
  canvas.drawTimeLabel(kBase + 5 * kSecond, pattern.get(), false, 0, 0.0f, 3.0f, nullptr, 15);
  // A millisecond is 90 ticks, so 89 ticks later the text is still the cached one, while the
  // position drawn is the label's own time.
  canvas.drawTimeLabel(kBase + 5 * kSecond + 89, pattern.get(), false, 0, 0.0f, 3.0f, nullptr, 15);
  EXPECT_EQ(canvas.calls("createText").size(), 1u);
  const auto draws = canvas.calls("textObject");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].rfind("textObject " + label(kBase + 5 * kSecond, pattern.get()) + " " +
                               std::to_string(kBase + 5 * kSecond + 89),
                           0),
            0u)
      << draws[1];
  // The next millisecond is a text of its own, and so is every sub-second time.
  canvas.drawTimeLabel(kBase + 5 * kSecond + 90, pattern.get(), false, 0, 0.0f, 3.0f, nullptr, 15);
  EXPECT_EQ(canvas.calls("createText").size(), 2u);
  canvas.drawTimeLabel(kBase + 7 * kSecond, pattern.get(), true, 0, 0.0f, 3.0f, nullptr, 15);
  canvas.drawTimeLabel(kBase + 7 * kSecond + 1, pattern.get(), true, 0, 0.0f, 3.0f, nullptr, 15);
  EXPECT_EQ(canvas.calls("createText").size(), 4u);
  // A pixel position replaces the time.
  canvas.drawTimeLabel(kBase + 7 * kSecond, pattern.get(), true, 42, 1.0f, 3.0f, nullptr, 13);
  // This text was cached above for the same sub-second time, so the cache stays at four; 42 is
  // drawn as the x position.
  EXPECT_EQ(canvas.calls("textObject").back().rfind(
                "textObject " + label(kBase + 7 * kSecond, pattern.get(), true) + " 42 1.000000 3.000000 13", 0),
            0u);
  EXPECT_EQ(canvas.textCacheSize(), 4u);
}

TEST(TimelineCanvasTest, AFullCacheStillDrawsAndDropsWhatWasNotUsedLastFrame) {
  PatternHolder pattern(u"HH:mm:ss");
  RecordingCanvas canvas;
  canvas.beginFrame(1.0f);
  for (uint64_t i = 0; i < 100; ++i) {
    canvas.drawTimeLabel(kBase + i * kSecond, pattern.get(), false, 0, 0, 0, nullptr, 0);
  }
  canvas.beginFrame(1.0f);
  // 29 more labels on top of 100 make 129, one over the capacity of 128.
  for (uint64_t i = 100; i < 129; ++i) {
    canvas.drawTimeLabel(kBase + i * kSecond, pattern.get(), false, 0, 0, 0, nullptr, 0);
  }
  EXPECT_EQ(canvas.textCacheSize(), 128u);
  EXPECT_EQ(canvas.calls("createText").size(), 128u);
  // The blank in the prefix keeps the textObject lines of the cached draws out.
  EXPECT_EQ(canvas.calls("text ").size(), 1u);  // the 129th drawn uncached
  EXPECT_EQ(canvas.liveTexts, 128);
  // Full: the next frame drops at once the texts not used in the last one.
  canvas.beginFrame(1.0f);
  EXPECT_EQ(canvas.calls("releaseText").size(), 100u);
  // Labels 100 to 127 were used in the last frame and remain, 28 of them; label 0 is the first to
  // go.
  EXPECT_EQ(canvas.textCacheSize(), 28u);
  EXPECT_EQ(canvas.calls("releaseText").front(), "releaseText " + label(kBase, pattern.get()) + " c=00000000 f=0");
}

TEST(TimelineCanvasTest, AgeingDropsWhatWasNotUsedSinceTheMark) {
  PatternHolder pattern(u"HH:mm:ss");
  RecordingCanvas canvas;
  canvas.drawTimeLabel(kBase, pattern.get(), false, 0, 0, 0, nullptr, 0);
  canvas.drawTimeLabel(kBase + kSecond, pattern.get(), false, 0, 0, 0, nullptr, 0);
  int frameOfRelease = -1;
  for (int frame = 1; frame <= 1000 && frameOfRelease < 0; ++frame) {
    canvas.beginFrame(1.0f);
    if (!canvas.calls("releaseText").empty()) {
      frameOfRelease = frame;
    }
    // From frame 451 on only the first label is drawn, so at frame 900 it is the one that stays;
    // the loop then ends, as frameOfRelease is set.
    if (frame > 450) {
      canvas.drawTimeLabel(kBase, pattern.get(), false, 0, 0, 0, nullptr, 0);
    }
  }
  EXPECT_EQ(frameOfRelease, 900);
  EXPECT_EQ(canvas.calls("releaseText"),
            std::vector<std::string>{"releaseText " + label(kBase + kSecond, pattern.get()) + " c=00000000 f=0"});
  EXPECT_EQ(canvas.textCacheSize(), 1u);
  // A clock that runs back clears the cache.
  canvas.beginFrame(-5.0f);
  EXPECT_EQ(canvas.textCacheSize(), 0u);
  // The count comes from the recording canvas, so the texts were really released, not just
  // forgotten.
  EXPECT_EQ(canvas.liveTexts, 0);
}

}  // namespace
