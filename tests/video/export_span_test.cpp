/*
 * Checks the arithmetic that fits a requested time span to the recording that exists and turns
 * positions into progress. applyRecording() narrows the span first, and onPosition() then measures
 * against the narrowed start and end. It returns false once the end is reached, and the percentage
 * counts only while it returns true.
 */
#include "video/export/export_span.h"

#include <gtest/gtest.h>

namespace {

TEST(ExportSpanTest, TheRecordingLimitsTheSpan) {
  struct Case {
    const char* what;
    uint32_t start, end, position, recordingStart, recordingEnd;
    uint32_t effectiveStart, effectiveEnd, firstPosition;
  };
  // The end stays 2 s short of the recording's end: 1050 gives 1048. With a recording end of 1 the
  // subtraction stops at 0 rather than wrapping to a huge value. The position moves up to the
  // effective start only if it lies before it, so a resumed 1040 is kept.
  const Case cases[] = {
      {"inside the recording", 1000, 1010, 1000, 500, 5000, 1000, 1010, 1000},
      {"starts before the recording", 1000, 1010, 1000, 1004, 5000, 1004, 1010, 1004},
      {"ends after the recording", 1000, 1100, 1000, 500, 1050, 1000, 1048, 1000},
      {"resumed inside", 1000, 1100, 1040, 500, 5000, 1000, 1100, 1040},
      {"a recording end below the margin", 0, 100, 0, 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    video::ExportSpan span(c.start, c.end, c.position);
    span.applyRecording(c.recordingStart, c.recordingEnd);
    EXPECT_EQ(span.effectiveStart(), c.effectiveStart) << c.what;
    EXPECT_EQ(span.effectiveEnd(), c.effectiveEnd) << c.what;
    EXPECT_EQ(span.position(), c.firstPosition) << c.what;
  }
}

TEST(ExportSpanTest, ProgressRunsFromTheEffectiveStartToTheEnd) {
  struct Case {
    uint32_t position;
    bool running;
    uint32_t percent;
  };
  // The span asks for 1000..1010, the recording begins at 1005 and runs on.
  video::ExportSpan span(1000, 1010, 1000);
  span.applyRecording(1005, 5000);
  // The effective span is 1005 to 1010, so each second is 20 percent: 1006 gives 1/5 and 1009
  // gives 4/5. A position before the start counts as 0 percent.
  const Case cases[] = {{1000, true, 0}, {1005, true, 0}, {1006, true, 20}, {1009, true, 80},
                        {1010, false, 0}, {1200, false, 0}};
  for (const Case& c : cases) {
    // A value no percentage can have, so a call that leaves it unset is noticed.
    uint32_t percent = 12345;
    EXPECT_EQ(span.onPosition(c.position, percent), c.running) << c.position;
    if (c.running) {
      EXPECT_EQ(percent, c.percent) << c.position;
    }
    // The position is stored even when it ends the span or lies beyond it.
    EXPECT_EQ(span.position(), c.position);
  }
}

TEST(ExportSpanTest, ASpanWithoutLengthOrBehindTheRecordingGivesNoProgress) {
  uint32_t percent = 7;
  // Start equals end, so the span is over at once and no percentage is worked out from a length of
  // 0.
  video::ExportSpan empty(1000, 1000, 1000);
  EXPECT_FALSE(empty.onPosition(1000, percent));

  video::ExportSpan behind(1000, 1010, 1000);
  // The start moves to 1020, past the end at 1010. Positions before the end must still give 0
  // percent instead of a value from a negative length, and the end must still finish the span.
  behind.applyRecording(1020, 5000);  // the recording starts after the span
  EXPECT_TRUE(behind.onPosition(900, percent));
  EXPECT_EQ(percent, 0u);
  EXPECT_FALSE(behind.onPosition(1010, percent));
}

}  // namespace
