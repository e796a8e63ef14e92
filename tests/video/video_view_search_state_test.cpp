/*
 * Checks how a search layer turns its mode and a drawn shape into the script sent to the video.
 * setSearchMode puts up a proposed shape, strokes sent through the control may replace it, and
 * buildSearchTaskScript writes the current shape in picture coordinates. The picture size and area
 * reach the layer with a draw, so tests that expect real coordinates draw first. Started searches
 * are read back from the fake video.
 */
#include "video/view/video_view_search_state.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_view_video.h"
#include "video/view/search_kind.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/view_instance_list.h"
#include "view_events.h"
#include "view_test_parts.h"

namespace {

using video::VideoViewSearchState;

// Opens the expected script of each criterion except any motion, whose script is empty.
constexpr const char* RESOLUTION = "Resolution := { Min(0,0) Max(1920,1080) };\n";

// The searched camera's view: one instance showing the whole 1920 x 1080 picture in 800 x 450.
class VideoViewSearchStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
    control.setVideo(&video);
    control.setInstanceList(&list);
    // 800 x 450 has the picture's 16:9 shape, so no bars arise and one view unit is 2.4 picture
    // pixels.
    control.layout({800, 450});
    control.addLayer(&search, 65535);
  }
  void draw() {
    video::VideoDrawRecord record;
    video::initDrawRecord(&record, {1920, 1080}, nullptr, {0, 0, 1, 1}, nullptr, {}, 0, 1, 0);
    // Cleared first, so drawn holds the shapes of one draw and tests can count them.
    style.drawn.clear();
    control.draw(&style, record);
  }
  void send(UIInputEvent event) { control.handleEvent(&event, 0xFFFFFFFFu); }

  viewtest::FakeViewVideo video;
  viewtest::ScriptedFactory factory;
  video::ViewInstanceList list{&factory};
  video::VideoViewControl control;
  VideoViewSearchState search;
  viewtest::RecordingStyle style;
};

TEST_F(VideoViewSearchStateTest, EachCriterionWritesItsScript) {
  draw();
  const struct {
    int32_t kind;
    std::string script;
  } cases[] = {
      {video::SK_AnyMotion, ""},
      {video::SK_Face, std::string(RESOLUTION) + "external Event #1 := BestFace;"},
      // The proposed field covers the middle 60 % of the picture.
      {video::SK_ObjectInField,
       std::string(RESOLUTION) +
           "Field #1 := { Point(384,216) Point(1536,216) Point(1536,864) Point(384,864)  };\n"
           "FlowDetector #1 := { Field #1 }; \nMotionDetector #1 := { Field #1 }; \n"
           "external SimpleState #1 := DetectedFlow #1; \n"
           "external SimpleState #2 := DetectedMotion #1; \n"
           "external ObjectState #3 := InsideField #1;"},
      {video::SK_CrossingLine,
       std::string(RESOLUTION) +
           "Line #1 := { Point(384,216) Point(1536,864) };\n"
           "Field #1 := { Point(384, 216) Point(384,216) Point(1536,864) Point(1536,864) "
           "ObjectSet(BoundingBox) };\n"
           "FlowDetector #1 := { Field #1 };\nMotionDetector #1 := { Field #1 };\n"
           "external SimpleState #1 := DetectedFlow #1;\n"
           "external SimpleState #2 := DetectedMotion #1;\n"
           "external Event #1 := CrossedLine #1;"},
  };
  // The modes follow one another on the same layer, so the #1 in each script also shows that
  // numbering restarts. The proposal's corners come from 0.2 and 0.8 of the size: 384 and 1536
  // across, 216 and 864 down.
  for (const auto& c : cases) {
    search.setSearchMode(c.kind);
    EXPECT_EQ(std::string(search.buildSearchTaskScript()), c.script) << c.kind;
  }
  search.startSearch(100, 200);
  ASSERT_EQ(video.searches.size(), 1u);
  // The crossing line is the last mode set by the loop, so this index depends on the order of the
  // table.
  EXPECT_EQ(video.searches[0], cases[3].script);
  search.stopSearch();
  EXPECT_EQ(video.stopSearches, 1);
}

// A search started before the first picture was drawn has no area yet: its coordinates, which
// have no whole value, are written as 0.
TEST_F(VideoViewSearchStateTest, ASearchBeforeThePictureWritesZeroCoordinates) {
  // No draw comes before this, which is the point of the test.
  search.setSearchMode(video::SK_ObjectInField);
  search.startSearch(100, 200);
  ASSERT_EQ(video.searches.size(), 1u);
  // The text from FlowDetector on holds no coordinates and is left out of the comparison.
  EXPECT_EQ(video.searches[0].substr(0, video.searches[0].find("FlowDetector")),
            "Resolution := { Min(0,0) Max(0,0) };\n"
            "Field #1 := { Point(0,0) Point(0,0) Point(0,0) Point(0,0)  };\n");
}

TEST_F(VideoViewSearchStateTest, FieldIdsRestartWithEveryMode) {
  search.setSearchMode(video::SK_ObjectInField);
  // Setting the same mode again starts over: one shape with id 1, not a second one beside the
  // first.
  search.setSearchMode(video::SK_ObjectInField);
  ASSERT_NE(search.currentShape(), nullptr);
  EXPECT_EQ(search.currentShape()->id, 1);
  EXPECT_EQ(search.editor().shapeCount(), 1u);
}

TEST_F(VideoViewSearchStateTest, ADrawnFieldReplacesTheProposalAndAnInvalidOneBringsItBack) {
  search.setSearchMode(video::SK_ObjectInField);
  search.setEditable(true);
  draw();
  // The proposal shows in view coordinates as the middle 60 % of the instance.
  ASSERT_EQ(style.drawn.size(), 1u);
  // The left edge of the proposal is at 0.2 * 800 = 160 in the view.
  EXPECT_NEAR(style.drawn[0].points[0].x, 0.2f * 800, 1e-2);
  EXPECT_EQ(style.drawn[0].shape.markerStep, 0u);

  send(viewtest::pressAt(100, 100));
  send(viewtest::dragTo(300, 100));
  send(viewtest::dragTo(300, 300));
  send(viewtest::dragTo(100, 300));
  send(viewtest::releaseAt(100, 300));
  const video::EditorShape* field = search.currentShape();
  // A lower bound, since the test does not fix how many points the editor keeps of the stroke.
  ASSERT_GE(field->points.size(), 3u);
  EXPECT_EQ(field->flags & video::EditorShape::Flag_Placeholder, 0u);
  // A drawn field holds picture pixels, 100 * 2.4 = 240, whereas the proposal holds fractions of
  // the picture.
  EXPECT_NEAR(field->points[0].x, 100 * 1920.0f / 800, 1e-2);
  std::string script = search.buildSearchTaskScript();
  EXPECT_NE(script.find("Field #1 := { Point(240,240) "), std::string::npos) << script;

  // A crossing stroke away from the field ends invalid: the proposal comes back.
  send(viewtest::pressAt(500, 100));
  // The first and last legs of this stroke cross at (600, 200), which makes the field invalid.
  send(viewtest::dragTo(700, 300));
  send(viewtest::dragTo(700, 100));
  send(viewtest::dragTo(500, 300));
  send(viewtest::releaseAt(500, 300));
  ASSERT_NE(search.currentShape(), nullptr);
  // Compared as a whole, so the returned proposal may carry no flag besides the placeholder's.
  EXPECT_EQ(search.currentShape()->flags, video::EditorShape::Flag_Placeholder);
  EXPECT_EQ(search.currentShape()->points.size(), 4u);
}

TEST_F(VideoViewSearchStateTest, APressOutsideEveryInstanceStartsNoStroke) {
  search.setSearchMode(video::SK_CrossingLine);
  search.setEditable(true);
  draw();
  // The instance ends at x = 800, so the whole stroke runs to the right of it.
  send(viewtest::pressAt(900, 100));
  send(viewtest::dragTo(950, 400));
  send(viewtest::releaseAt(950, 400));
  EXPECT_EQ(search.currentShape()->flags, video::EditorShape::Flag_Placeholder);
  // Still the proposal's end point, as a fraction of the picture.
  EXPECT_EQ(search.currentShape()->points[1], (UIPoint{0.8f, 0.8f}));
}

}  // namespace
