/*
 * Drives VCADisplay as an overlay layer of a VideoViewControl, with fakes for the video and the
 * drawing style. Apart from the selection limit test, the tests fill the fixture's VcaShapeList,
 * attach an instance list, then either draw and inspect the recorded shapes or send press and
 * release events and look at what tapCallback received. Shapes are fractions of the picture while
 * drawn points and taps are in view coordinates, so expected values come from multiplying by the
 * instance size. Call attach before draw or send, since it connects video, instances and overlay.
 */
#include "video/view/vca_display.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_named_camera.h"
#include "fake_view_video.h"
#include "video/vca/vca_shape_list.h"
#include "video/view/vca_colours.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_roi_state.h"
#include "video/view/view_instance_list.h"
#include "view_events.h"
#include "view_test_parts.h"

namespace {

using video::VcaShapeList;
using video::VCADisplay;

// Adds a square object of side size at (x, y) with its outline as four points.
void addSquare(VcaShapeList& list, uint32_t id, float x, float y, float size, uint8_t tag = 0) {
  video::VcaObject& o = list.objects[list.objectCount++];
  o = {};
  o.id = id;
  o.x0 = x;
  o.y0 = y;
  o.x1 = x + size;
  o.y1 = y + size;
  // Counts single coordinates, two per point, and must be read before the points are appended: the
  // second square starts at 2 * 4 = 8.
  o.firstCoordinate = 2 * list.pointCount;
  o.pointCount = 4;
  o.value24 = tag;
  const video::VcaPoint corners[4] = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
  for (const video::VcaPoint& p : corners) list.points[list.pointCount++] = p;
}

class VCADisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_unique<VcaShapeList>();
    *frame = {};
    // The fixture keeps ownership; the fake only points at the list, so shapes a test adds later
    // are seen by the next draw.
    video.vcaFrame = frame.get();
    video.setPicture(1920, 1080);
    overlay.setEnabled(true);
  }
  // One instance showing the whole picture, or a zoomed region-of-interest instance.
  void attach(video::ViewInstanceList& list, UISize size) {
    control.setVideo(&video);
    control.setInstanceList(&list);
    control.layout(size);
    control.addLayer(&overlay, 0);
  }
  void draw() {
    // Without this, shapes of an earlier draw would be counted again, as several tests draw more
    // than once.
    style.drawn.clear();
    video::VideoDrawRecord record;
    video::initDrawRecord(&record, {1920, 1080}, nullptr, {0, 0, 1, 1}, 0, {}, 0, 0, 0);
    control.draw(&style, record);
  }
  void send(UIInputEvent event) { control.handleEvent(&event, 0xFFFFFFFFu); }

  std::unique_ptr<VcaShapeList> frame;
  viewtest::FakeViewVideo video;
  viewtest::ScriptedFactory factory;
  video::VideoViewControl control;
  viewtest::RecordingStyle style;
  VCADisplay overlay;
};

TEST_F(VCADisplayTest, OutlinesTakeTheirColourFromSelectionAndFlag) {
  video::ViewInstanceList list(&factory);
  list.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
  attach(list, {800, 600});
  addSquare(*frame, 10, 0.1f, 0.1f, 0.1f);
  addSquare(*frame, 11, 0.4f, 0.1f, 0.1f);
  addSquare(*frame, 12, 0.7f, 0.1f, 0.1f, 1);
  struct Case {
    std::vector<uint32_t> selection;
    std::vector<uint32_t> colours;
  };
  // With nothing selected, unflagged objects are blue. Selecting 11 fades 10 but leaves 12 in the
  // flagged colour, because its tag of 1 outranks the selection.
  const Case cases[] = {
      {{}, {video::VCA_OBJECT_BLUE, video::VCA_OBJECT_BLUE, video::VCA_OBJECT_FLAGGED}},
      {{11}, {video::VCA_OBJECT_FAINT, video::VCA_OBJECT_BLUE, video::VCA_OBJECT_FLAGGED}},
  };
  for (const Case& c : cases) {
    overlay.setSelection(c.selection.data(), static_cast<uint32_t>(c.selection.size()));
    draw();
    ASSERT_EQ(style.drawn.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(style.drawn[i].shape.lineColour, c.colours[i]) << i;
      EXPECT_EQ(style.drawn[i].shape.type, static_cast<uint32_t>(video::ViewShape::Type_Polygon));
      EXPECT_EQ(style.drawn[i].shape.lineWidth, 2.0f);
    }
  }
  // In view coordinates of the 800 x 600 instance.
  EXPECT_EQ(style.drawn[0].points[0], (UIPoint{0.1f * 800, 0.1f * 600}));

  overlay.setEnabled(false);
  draw();
  EXPECT_TRUE(style.drawn.empty());
}

TEST_F(VCADisplayTest, AnObjectOutsideAZoomedViewGetsAnArrowAtTheEdgeFacingIt) {
  video::ViewInstanceList list;
  // The cast relies on the 2 in this description producing a VideoViewROIState; the list has no
  // factory here, unlike in the other tests.
  auto* roi = static_cast<video::VideoViewROIState*>(list.createInstance({2, 0, 0, 1, 1, {}}, nullptr));
  roi->viewport().setAlignment(0, 0, false);
  // 800 x 450 has the same 16:9 shape as the 1920 x 1080 picture.
  attach(list, {800, 450});
  control.updateFrame(0.016f);
  roi->zoomToRect(0.25f, 0.25f, 0.5f, 0.5f);
  control.updateFrame(0.016f);
  // The view spans 0.25 to 0.75, and this object starts at 0.85, so it is wholly to the right. Its
  // centre height is 0.45 + 0.05 = 0.5, the middle of the view, which puts the tip at 450 / 2 =
  // 225.
  addSquare(*frame, 1, 0.85f, 0.45f, 0.1f);
  draw();
  ASSERT_EQ(style.drawn.size(), 1u);
  const viewtest::DrawnShape& arrow = style.drawn[0];
  EXPECT_EQ(arrow.shape.lineColour, video::VCA_ARROW_LINE);
  EXPECT_EQ(arrow.shape.fillColour, video::VCA_ARROW_FILL);
  ASSERT_EQ(arrow.points.size(), 6u);
  const UIPoint tip = arrow.points[0];
  EXPECT_GT(tip.x, 0.95f * 800);
  EXPECT_LE(tip.x, 800.0f);
  EXPECT_NEAR(tip.y, 225.0f, 1.0f);
  // Every other point lies left of the tip, so the arrow points right, towards the object.
  for (size_t i = 1; i < arrow.points.size(); ++i) EXPECT_LT(arrow.points[i].x, tip.x) << i;

  // Once the view shows the object, the outline replaces the arrow.
  roi->zoomToRect(0, 0, 1, 1);
  control.updateFrame(0.016f);
  draw();
  ASSERT_EQ(style.drawn.size(), 1u);
  EXPECT_EQ(style.drawn[0].points.size(), 4u);
  EXPECT_EQ(style.drawn[0].shape.lineColour, video::VCA_OBJECT_BLUE);
}

TEST_F(VCADisplayTest, TheSelectionKeepsSixteenIdentifiers) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 20; ++i) ids.push_back(100 + i);
  overlay.setSelection(ids.data(), 20);
  // The first sixteen of the identifiers 100 to 119 are kept, so 115 is the last one selected and
  // the rest are dropped.
  EXPECT_EQ(overlay.selectionCount(), 16u);
  EXPECT_TRUE(overlay.isSelected(115));
  EXPECT_FALSE(overlay.isSelected(116));
  overlay.clearSelection();
  EXPECT_FALSE(overlay.isSelected(100));
}

TEST_F(VCADisplayTest, ATapOnAnObjectReportsItsTagOrTheDeviceType) {
  FakeNamedCamera camera(sys::UUID{}, u"", 3);
  video.source.camera = &camera;
  video::ViewInstanceList list(&factory);
  list.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
  // A 1000 x 1000 instance makes the arithmetic easy: the squares span x 100 to 300 and 600 to
  // 800, both y 100 to 300.
  attach(list, {1000, 1000});
  addSquare(*frame, 1, 0.1f, 0.1f, 0.2f, 0);
  addSquare(*frame, 2, 0.6f, 0.1f, 0.2f, 7);
  std::vector<uint8_t> reported;
  overlay.tapCallback = [&reported](uint8_t tag) { reported.push_back(tag); };
  struct Case {
    UIPoint press;
    UIPoint release;
    std::vector<uint8_t> expected;
  };
  // A release 2 away from the press is still a tap, while 2 across and 1 down, about 2.24, is not.
  const Case cases[] = {
      {{200, 200}, {202, 200}, {3}},  // tag 0: the device type
      {{700, 200}, {702, 200}, {7}},
      {{200, 200}, {202, 201}, {}},   // sqrt(5) apart: no tap
      {{500, 500}, {500, 500}, {}},   // no object there
  };
  for (const Case& c : cases) {
    reported.clear();
    send(viewtest::pressAt(c.press.x, c.press.y));
    send(viewtest::releaseAt(c.release.x, c.release.y));
    EXPECT_EQ(reported, c.expected) << c.press.x << ", " << c.release.x << ", " << c.release.y;
  }
}

// One tap is one report, however many instances the view shows; the report comes last, so a
// callback that lays the view out anew (its instances destroyed and made again) ends the tap.
TEST_F(VCADisplayTest, ATapIsReportedOnceAfterEveryInstanceWasTested) {
  FakeNamedCamera camera(sys::UUID{}, u"", 3);
  video.source.camera = &camera;
  video::ViewInstanceList list(&factory);
  for (uint8_t column = 0; column < 3; ++column) list.createInstance({1, column, 0, 1, 1, {}}, nullptr);
  // Each instance is 400 wide, so in the first one the square covers 40 to 160 and the press at
  // (80, 80) hits it.
  attach(list, {1200, 400});
  addSquare(*frame, 1, 0.1f, 0.1f, 0.3f, 0);
  struct Case {
    const char* name;
    bool relayout;
  };
  for (const Case c : {Case{"reports", false}, Case{"lays the view out anew", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> reported;
    overlay.tapCallback = [&](uint8_t tag) {
      reported.push_back(tag);
      if (!c.relayout) return;
      // Detach the list before destroying its instances, so that the control does not keep using
      // them while they are replaced.
      control.setInstanceList(nullptr);
      list.destroyAll();
      for (uint8_t column = 0; column < 3; ++column) list.createInstance({1, column, 0, 1, 1, {}}, nullptr);
      control.setInstanceList(&list);
    };
    // In the first of the three instances.
    send(viewtest::pressAt(80, 80));
    send(viewtest::releaseAt(80, 80));
    // Exactly one entry: a report per instance would give three, and a tap continued on the new
    // instances could add more.
    EXPECT_EQ(reported, std::vector<uint8_t>{3});
  }
}

TEST_F(VCADisplayTest, AnObjectWhoseIndicesPassTheCoordinatesDrawsNothing) {
  video::ViewInstanceList list(&factory);
  list.createInstance({1, 0, 0, 1, 1, {}}, nullptr);
  attach(list, {800, 600});
  addSquare(*frame, 1, 0.1f, 0.1f, 0.1f);
  addSquare(*frame, 2, 0.5f, 0.5f, 0.1f);
  // With 8 points there are 16 coordinates and this start is 14, so just one of the four points is
  // inside.
  frame->objects[1].firstCoordinate = 2 * frame->pointCount - 2;  // its last three points beyond
  // The largest possible count: its end, 2 * 0xFFFFFFFF, does not fit in 32 bits, so the bounds
  // check has to cope with that as well.
  frame->objects[0].pointCount = 0xFFFFFFFFu;
  draw();
  EXPECT_TRUE(style.drawn.empty());

  // A tap over such an object finds nothing either.
  std::vector<uint8_t> reported;
  overlay.tapCallback = [&reported](uint8_t tag) { reported.push_back(tag); };
  // 440 / 800 and 330 / 600 are both 0.55, the middle of the second square's box, so the tap does
  // not simply miss it.
  send(viewtest::pressAt(440, 330));
  send(viewtest::releaseAt(440, 330));
  EXPECT_TRUE(reported.empty());
}

}  // namespace
