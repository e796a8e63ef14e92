#include "timeline/time64_timeline.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "recording_canvas.h"
#include "timeline/timeline_engine.h"

namespace {

using Timeline::Time64Timeline;
using Timeline::TimelineEngine;
using timeline_test::RecordingCanvas;

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kDay = 24 * 60 * kMinute;
// An odd multiple of five minutes, so that the first major tick after it has an even index.
constexpr uint64_t kStart = (2 * 1000000 + 1) * 5 * kMinute;

// The colour suffix of a log line for a label (red 0) or sub-label colour at an alpha.
std::string colour(float alpha, float red) {
  char text[16];
  const bool label = red == 0.0f;
  std::snprintf(text, sizeof text, " c=%08X", Timeline::packColor(alpha, red, label ? 0.604f : 0.784f,
                                                                   label ? 0.929f : 0.820f));
  return text;
}

struct Axis {
  Axis() : engine(kStart, 60) {
    engine.setCanvas(&canvas);
    engine.addItem(&axis, 0, 999);
  }
  void show(uint64_t start, uint64_t span) {
    ASSERT_NE(engine.setRangeWithMode(start, start + span, TimelineEngine::WaiveMinSpan, true), 0);
    canvas.log.clear();
    engine.update(1.0f, true);
  }
  RecordingCanvas canvas;
  Time64Timeline axis;
  TimelineEngine engine;
};

TEST(Time64TimelineTest, TheLevelTableHasItsStepsAndMinorCounts) {
  Time64Timeline axis;
  EXPECT_EQ(axis.level(), 18u);
  EXPECT_EQ(axis.levelAt(0).majorStep, 365 * kDay);
  EXPECT_EQ(axis.levelAt(6).majorStep / axis.levelAt(6).minorSteps, 2 * 60 * kMinute);
  EXPECT_EQ(axis.levelAt(12).majorStep / axis.levelAt(12).minorSteps, 4 * kSecond);
  EXPECT_EQ(axis.levelAt(18).majorStep, kSecond / 10);
  EXPECT_EQ(axis.levelAt(17).subSecond, 1);
  EXPECT_EQ(axis.levelAt(16).subSecond, 0);
}

TEST(Time64TimelineTest, TheLevelFollowsTheSpan) {
  Axis a;
  a.show(kStart, 30 * kMinute);
  EXPECT_EQ(a.axis.level(), 11u);  // 3 x 10 minutes is not more than 30 minutes
  a.show(kStart, 2 * 60 * kMinute);
  EXPECT_EQ(a.axis.level(), 10u);
  a.show(kStart, 14 * kMinute);  // shrinking: finer only once the level no longer fits
  EXPECT_EQ(a.axis.level(), 12u);
  a.show(kStart, 2 * kSecond);
  EXPECT_EQ(a.axis.level(), 17u);
  a.show(kStart, kSecond / 2);  // no level fits; never finer than 17
  EXPECT_EQ(a.axis.level(), 17u);

  Axis compact;
  compact.axis.setMinMajorCount(1);
  compact.show(kStart, 2 * kDay);
  EXPECT_EQ(compact.axis.level(), 6u);
}

TEST(Time64TimelineTest, AThousandMinorStepsDrawNoTick) {
  struct Case {
    uint64_t span;
    bool ticks;
  } cases[] = {{30 * kSecond, false}, {5 * kSecond, true}};
  for (const Case& c : cases) {
    Axis a;
    a.axis.setMinMajorCount(1000000);  // keeps the finest level
    a.show(kStart, c.span);
    EXPECT_EQ(a.axis.level(), 18u);
    EXPECT_EQ(a.canvas.calls("vline").empty(), !c.ticks) << c.span;
  }
}

TEST(Time64TimelineTest, LabelsAndMinorTicksThinOutWithTheSpacing) {
  struct Case {
    float width;
    size_t labelled;
    size_t minors;
  } cases[] = {
      {800.0f, 5, 24},  // 133 pixels per major step
      {300.0f, 3, 24},  // 50: even indices only
      {120.0f, 1, 6},   // 20: the first after the start; 4 per minor step: every third
  };
  for (const Case& c : cases) {
    Axis a;
    a.engine.setSize(c.width, 200.0f);
    a.show(kStart, 30 * kMinute);
    ASSERT_EQ(a.axis.level(), 11u);
    EXPECT_EQ(a.canvas.calls("textObject").size(), 2 * c.labelled) << c.width;
    EXPECT_EQ(a.canvas.calls("vline").size(), 5 + c.minors) << c.width;
  }
}

TEST(Time64TimelineTest, TicksAndLabelsUseTheMetricsAndColours) {
  Axis a;
  a.show(kStart, 30 * kMinute);
  // Layout mode 0: height 28, major 16, minor 8, offset and gap exchanged (10 and -1).
  EXPECT_EQ(a.axis.height(), 28.0f);
  EXPECT_EQ(a.axis.labelOffset(), 10.0f);
  EXPECT_EQ(a.axis.labelGap(), -1.0f);
  const auto vlines = a.canvas.calls("vline");
  EXPECT_EQ(vlines[0], "vline " + std::to_string(kStart + kMinute) + " 20.000000 8.000000 c=FF5F6C75 f=0");
  EXPECT_EQ(vlines[4], "vline " + std::to_string(kStart + 5 * kMinute) + " 12.000000 16.000000 c=FFBCC7D1 f=0");
  const auto labels = a.canvas.calls("textObject");
  // y = trunc(28 - 8 + 1) = 21; the label right of -offset, the sub-label left of +offset.
  EXPECT_NE(labels[0].find(" -10.000000 21.000000 15 c=FF009AEC"), std::string::npos) << labels[0];
  EXPECT_NE(labels[1].find(" 10.000000 21.000000 13 c=FFBCC7D1"), std::string::npos) << labels[1];

  struct Metrics {
    uint32_t layout;
    uint32_t compact;
    float height, major, minor, offset, gap;
  } table[] = {
      {0, 0, 28, 16, 8, 10, -1}, {0, 1, 21, 12, 6, 4, 0}, {2, 0, 92, 16, 8, -1, 10}, {2, 1, 69, 12, 6, 0, 4},
      {3, 1, 21, 12, 6, 4, 0},
  };
  for (const Metrics& m : table) {
    a.engine.setLayoutMode(m.layout);
    a.engine.setCompactMode(m.compact);
    EXPECT_EQ(a.axis.height(), m.height) << m.layout << m.compact;
    EXPECT_EQ(a.axis.majorTickLength(), m.major);
    EXPECT_EQ(a.axis.minorTickLength(), m.minor);
    EXPECT_EQ(a.axis.labelOffset(), m.offset);
    EXPECT_EQ(a.axis.labelGap(), m.gap);
  }
}

TEST(Time64TimelineTest, TheFadeRunsDownAndTheNextChangeStartsFromWhatIsLeft) {
  Axis a;
  a.show(kStart, 30 * kMinute);
  EXPECT_EQ(a.axis.fade(), 0);  // the first choice does not fade
  a.show(kStart, 2 * 60 * kMinute);
  EXPECT_EQ(a.axis.fade(), 255);
  EXPECT_TRUE(a.axis.isAnimating());
  std::vector<int> fades;
  for (int i = 0; i < 10; ++i) {
    a.engine.update(1.0f, true);
    fades.push_back(a.axis.fade());
  }
  EXPECT_EQ(fades, (std::vector<int>{225, 195, 165, 135, 105, 75, 45, 15, 15, 15}));
  EXPECT_FALSE(a.axis.isAnimating());
  // Current labels keep alpha 240 / 255 until the next change.
  EXPECT_NE(a.canvas.calls("textObject").back().find(colour(240.0f / 255.0f, 0.741f)), std::string::npos)
      << a.canvas.calls("textObject").back();
  a.show(kStart, 30 * kMinute);
  EXPECT_EQ(a.axis.fade(), 240);
  for (int i = 0; i < 8; ++i) {
    a.engine.update(1.0f, true);
  }
  EXPECT_EQ(a.axis.fade(), 0);
}

TEST(Time64TimelineTest, AFineLevelFadingOutOfALongSpanDrawsNoTicks) {
  Axis a;
  a.show(kStart, 2 * kSecond);  // level 17
  a.show(kStart, 60 * kDay);    // one frame later, two months
  EXPECT_LT(a.axis.level(), 6u);
  EXPECT_EQ(a.axis.fade(), 255);
  EXPECT_LT(a.canvas.calls("vline").size(), 100u);
}

TEST(Time64TimelineTest, TheFadingLevelDrawsItsMajorTicksAtItsAlpha) {
  Axis a;
  a.engine.setSize(1600.0f, 200.0f);
  a.show(kStart, 30 * kMinute);      // level 11: 5-minute steps
  a.show(kStart, 2 * 60 * kMinute);  // level 10: 10-minute steps, level 11 fading out
  ASSERT_EQ(a.axis.level(), 10u);
  const std::string oldOnly = " " + std::to_string(kStart + 10 * kMinute) + " ";
  const std::string shared = " " + std::to_string(kStart + 5 * kMinute) + " ";
  auto labelAt = [&](const std::string& at) {
    for (const std::string& line : a.canvas.calls("textObject")) {
      if (line.find(at) != std::string::npos) {
        return line;
      }
    }
    return std::string();
  };
  EXPECT_NE(a.canvas.calls("vline" + oldOnly + "12.000000 16.000000").size(), 0u);
  EXPECT_NE(labelAt(oldOnly).find(colour(1.0f, 0.0f)), std::string::npos) << labelAt(oldOnly);
  EXPECT_NE(labelAt(shared).find(colour(1.0f, 0.0f)), std::string::npos) << labelAt(shared);
  a.canvas.log.clear();
  a.engine.update(1.0f, true);
  EXPECT_NE(labelAt(oldOnly).find(colour(225.0f / 255.0f, 0.0f)), std::string::npos) << labelAt(oldOnly);
  EXPECT_NE(labelAt(shared).find(colour(1.0f, 0.0f)), std::string::npos) << labelAt(shared);
  for (int i = 0; i < 8; ++i) {
    a.canvas.log.clear();
    a.engine.update(1.0f, true);
  }
  EXPECT_TRUE(a.canvas.calls("vline" + oldOnly + "12.000000 16.000000").empty());  // faded out
}

}  // namespace

TEST(Time64TimelineTest, TheLastTicksBeforeTheEndOfTimeEndTheWalk) {
  // A range dragged against the upper bound ends at the largest tick: stepping past it must not
  // wrap around to the epoch, in the current level's walk nor in the fading one's.
  const uint64_t top = Timeline::kAllOnes;
  const uint64_t spans[][2] = {{30 * kMinute, 30 * kMinute}, {2 * 60 * kMinute, 30 * kMinute},
                               {30 * kMinute, 2 * 60 * kMinute}};
  for (const auto& pair : spans) {
    Axis a;
    a.show(top - pair[0], pair[0]);
    a.show(top - pair[1], pair[1]);
    const std::vector<std::string> ticks = a.canvas.calls("vline");
    EXPECT_FALSE(ticks.empty()) << pair[0] << " " << pair[1];
    EXPECT_LT(ticks.size(), 100u) << pair[0] << " " << pair[1];
  }
}
