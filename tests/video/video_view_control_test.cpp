/*
 * Feeds pointer events, wheel events and shapes to the video view control and its instances, then
 * checks which layer or instance received an event, at what point, and what reached the drawing
 * style. The fixture joins one control to a fake video and to a list whose factory supplies
 * scripted instances that keep the events they get. Most tests add instances, attach everything at
 * 800 x 600 and then send events or draw, so the expected coordinates follow from that size.
 * Shapes wait in an instance's queue until a flush hands them to a style. The last test draws a
 * default instance directly, without a control.
 */
#include "video/view/video_view_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_view_video.h"
#include "kit/recording_draw_context.h"
#include "ui/core/rendering/canvas_adaptor.h"
#include "video/view/default_view_instance.h"
#include "video/view/default_view_instance_factory.h"
#include "video/view/video_draw_record.h"
#include "video/view/video_view_draw_style_default.h"
#include "video/view/view_instance_list.h"
#include "view_events.h"
#include "view_test_parts.h"

namespace {

using video::VideoViewControl;
using video::ViewInstanceDescription;
using video::ViewShape;
using viewtest::ScriptedInstance;

// The two ones after the row are the column and row span, so a cell covers a single grid square.
ViewInstanceDescription cell(uint8_t column, uint8_t row, uint64_t kind = 1) {
  return {kind, column, row, 1, 1, {}};
}

// The source rectangle {0, 0, 1, 1} is the whole picture, so only the picture's size differs
// between records.
video::VideoDrawRecord recordFor(float width, float height) {
  video::VideoDrawRecord record;
  video::initDrawRecord(&record, {width, height}, nullptr, {0, 0, 1, 1}, 0, {}, 0, 0, 0);
  return record;
}

// Members are destroyed in reverse order: the control goes before the list and the video it points
// to, and the list before its factory. Keep that order when adding members.
class VideoViewControlTest : public ::testing::Test {
 protected:
  // The cast is unchecked and relies on the list being built over the scripted factory.
  ScriptedInstance* add(const ViewInstanceDescription& description) {
    return static_cast<ScriptedInstance*>(list.createInstance(description, nullptr));
  }
  // Called after the instances are added, so that the layout covers them.
  void attach() {
    control.setVideo(&video);
    control.setInstanceList(&list);
    control.layout({800, 600});
  }
  // The event is a copy, so a handled mark set by the control is lost here; a test that needs it
  // calls handleEvent itself. The default limit lets layers of every order take part.
  void send(UIInputEvent event, uint32_t maxOrder = 0xFFFFFFFFu) {
    control.handleEvent(&event, maxOrder);
  }

  viewtest::FakeViewVideo video;
  viewtest::ScriptedFactory factory;
  video::ViewInstanceList list{&factory};
  VideoViewControl control;
  viewtest::RecordingStyle style;
};

TEST_F(VideoViewControlTest, LayersStackByOrderNewestLowestAndAreOfferedFromTheTop) {
  std::vector<std::string> log;
  viewtest::LoggingLayer a("A", &log), b("B", &log), c("C", &log);
  add(cell(0, 0));
  attach();
  // Orders 2, 1, 2 give B, C, A from the bottom: C joins A's order later and so goes beneath it.
  control.addLayer(&a, 2);
  control.addLayer(&b, 1);
  control.addLayer(&c, 2);
  ASSERT_EQ(control.layerCount(), 3u);
  EXPECT_EQ(control.layerAt(0), &b);
  EXPECT_EQ(control.layerAt(1), &c);
  EXPECT_EQ(control.layerAt(2), &a);
  EXPECT_EQ(a.control(), &control);
  EXPECT_EQ(a.video(), &video);
  EXPECT_EQ(c.order(), 2u);

  // No layer takes the press, so it passes through all three, from the highest index down.
  send(viewtest::pressAt(10, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"A", "C", "B"}));

  control.removeLayer(&c);
  EXPECT_EQ(control.layerCount(), 2u);
  EXPECT_EQ(c.video(), nullptr);
  control.removeLayer(&c);  // no longer there: ignored
  EXPECT_EQ(control.layerCount(), 2u);
}

TEST_F(VideoViewControlTest, MaxOrderBelowTheCapturingLayerEndsItsCapture) {
  std::vector<std::string> log;
  viewtest::LoggingLayer top("top", &log);
  top.takes = true;
  ScriptedInstance* instance = add(cell(0, 0));
  attach();
  control.addLayer(&top, 2);

  send(viewtest::pressAt(100, 100));
  EXPECT_EQ(control.capturingLayer(), &top);
  EXPECT_TRUE(instance->events.empty());

  const int observed = top.observed;
  // The limit 1 is below the layer's order 2, so the drag must end the capture without reaching
  // the layer; the log keeps just the press.
  send(viewtest::dragTo(120, 100), 1);
  EXPECT_EQ(control.capturingLayer(), nullptr);
  EXPECT_EQ(top.observed, observed);
  EXPECT_EQ(log.size(), 1u);
}

// The grid size comes from the cells themselves. A width of 801 in two columns puts the boundary
// at 400.5: the second column starts at 401 and the first ends one unit earlier, at 400, while the
// last column ends at 801. The third case adds an instance two columns wide.
TEST_F(VideoViewControlTest, InstancesFillTheGridAndTheLastCellsEndAtTheEdges) {
  struct Case {
    UISize size;
    std::vector<ViewInstanceDescription> cells;
    std::vector<UIRect> expected;
  };
  const Case cases[] = {
      {{800, 600}, {cell(0, 0)}, {{0, 0, 800, 600}}},
      {{801, 600}, {cell(0, 0), cell(1, 0)}, {{0, 0, 400, 600}, {401, 0, 801, 600}}},
      {{801, 601},
       {cell(0, 0), cell(1, 1), {1, 0, 1, 2, 1, {}}},
       {{0, 0, 400, 300}, {401, 301, 801, 601}, {0, 301, 801, 601}}},
  };
  for (const Case& c : cases) {
    video::ViewInstanceList cases_list(&factory);
    for (const ViewInstanceDescription& d : c.cells) cases_list.createInstance(d, nullptr);
    VideoViewControl grid;
    grid.setInstanceList(&cases_list);
    grid.layout(c.size);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(*cases_list[i]->rect(), c.expected[i]) << c.size.width << " x " << c.size.height
                                                       << ", instance " << i;
    }
    grid.setInstanceList(nullptr);
  }
}

TEST_F(VideoViewControlTest, AFullShapeQueueFlushesThroughTheStyleOrRefusesWithoutOne) {
  ScriptedInstance* instance = add(cell(0, 0));
  attach();
  UIPoint points[2] = {{0.25f, 0.5f}, {0.75f, 0.5f}};
  const ViewShape line{ViewShape::Type_Polyline, 2, points, 0xFFFFFFFF, 0, 0, 1.0f};
  for (size_t i = 0; i < video::ViewInstance::SHAPE_SIZE; ++i) {
    ASSERT_TRUE(instance->addShape(nullptr, line));
  }
  // Without a style there is nowhere to flush to, so the shape is refused and the queue stays as
  // it was.
  EXPECT_FALSE(instance->addShape(nullptr, line));
  EXPECT_EQ(instance->queuedShapeCount(), video::ViewInstance::SHAPE_SIZE);

  // The flush comes first and empties the queue, then the new line is stored, which leaves one
  // shape queued.
  EXPECT_TRUE(instance->addShape(&style, line));
  EXPECT_EQ(style.flushes, 1);
  ASSERT_EQ(style.drawn.size(), video::ViewInstance::SHAPE_SIZE);
  EXPECT_EQ(instance->queuedShapeCount(), 1u);
  // Flushed shapes are in view coordinates of the instance.
  EXPECT_EQ(style.drawn[0].points[0], (UIPoint{200, 300}));
  // Points are given as fractions of the instance: 0.75 x 800 = 600 and 0.5 x 600 = 300.
  EXPECT_EQ(style.drawn[0].points[1], (UIPoint{600, 300}));

  // The vertex store also flushes when a shape would not fit in it.
  std::vector<UIPoint> many(1300, UIPoint{0.5f, 0.5f});
  // One two-point line is still queued, so the first big shape brings the store to 1302 points and
  // fits; a second would need 2602 and does not, although few shapes are queued.
  const ViewShape big{ViewShape::Type_Polyline, many.size(), many.data(), 0xFFFFFFFF, 0, 0, 1};
  EXPECT_TRUE(instance->addShape(&style, big));
  EXPECT_EQ(style.flushes, 1);
  EXPECT_FALSE(instance->addShape(nullptr, big));
  EXPECT_TRUE(instance->addShape(&style, big));
  EXPECT_EQ(style.flushes, 2);
}

TEST_F(VideoViewControlTest, APolygonCutByTheTransformIsClosedAgain) {
  ScriptedInstance* instance = add(cell(0, 0));
  attach();
  // The cut drops the last transformed point, (400, 600). The polygon gets its first point again
  // as its end, whereas the polyline stays open with two points.
  instance->cut = 1;
  UIPoint triangle[3] = {{0, 0}, {1, 0}, {0.5f, 1}};
  instance->addShape(&style, {ViewShape::Type_Polygon, 3, triangle, 0xFFFFFFFF, 0, 0, 1});
  instance->addShape(&style, {ViewShape::Type_Polyline, 3, triangle, 0xFFFFFFFF, 0, 0, 1});
  instance->flushShapes(&style);
  ASSERT_EQ(style.drawn.size(), 2u);
  EXPECT_EQ(style.drawn[0].points,
            (std::vector<UIPoint>{{0, 0}, {800, 0}, {0, 0}}));
  EXPECT_EQ(style.drawn[1].points, (std::vector<UIPoint>{{0, 0}, {800, 0}}));
}

TEST_F(VideoViewControlTest, TheDefaultStyleDrawsShapesAndMarkersOnTheCanvas) {
  add(cell(0, 0));
  attach();
  uitest::RecordingDrawContext context;
  context.beginFrame(800, 600, 1);
  CanvasAdaptor canvas(&context);
  video::VideoViewDrawStyleDefault defaultStyle;
  defaultStyle.setCanvas(&canvas);

  UIPoint line[4] = {{0, 0}, {0.25f, 0}, {0.5f, 0}, {1, 0}};
  ScriptedInstance* instance = static_cast<ScriptedInstance*>(list[0]);
  // Marker size 10 gives squares reaching 5 units either side of a point. Only the two ends get
  // one, while the four points make three line segments.
  instance->addShape(&defaultStyle, {ViewShape::Type_Polyline, 4, line, 0xFFFF0000, 0, 10, 2});
  instance->flushShapes(&defaultStyle);
  const auto markers = context.callsOf(uitest::RecordingDrawContext::Op_FillRect);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[0].rect, (UIRect{-5, -5, 5, 5}));
  EXPECT_EQ(markers[1].rect, (UIRect{795, -5, 805, 5}));
  EXPECT_EQ(context.count(uitest::RecordingDrawContext::Op_StrokeLine), 3u);

  // A filled rectangle: a fill and a one-unit outline; an unfilled polygon closes with a line.
  context.clear();
  UIPoint corners[2] = {{0.25f, 0.25f}, {0.75f, 0.75f}};
  UIPoint triangle[3] = {{0, 0}, {1, 0}, {0.5f, 1}};
  // Two opposite corners define the rectangle: 0.25 and 0.75 of 800 x 600 give 200, 150 to 600,
  // 450.
  instance->addShape(&defaultStyle, {ViewShape::Type_Rectangle, 2, corners, 0xFFFFFFFF, 0x80000000, 0, 3});
  instance->addShape(&defaultStyle, {ViewShape::Type_Polygon, 3, triangle, 0xFFFFFFFF, 0, 0, 1});
  instance->flushShapes(&defaultStyle);
  const auto fills = context.callsOf(uitest::RecordingDrawContext::Op_FillRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, (UIRect{200, 150, 600, 450}));
  EXPECT_EQ(context.count(uitest::RecordingDrawContext::Op_StrokeRect), 1u);
  // Two sides of the triangle plus the closing line; its fill colour is zero, so it adds no fill.
  EXPECT_EQ(context.count(uitest::RecordingDrawContext::Op_StrokeLine), 3u);
}

TEST_F(VideoViewControlTest, APressSelectsAnInstanceAndItsOutlineFadesInTheOthers) {
  ScriptedInstance* left = add(cell(0, 0, 2));
  ScriptedInstance* right = add(cell(1, 0));
  right->flags = 2;  // shows the outline of active kind 2
  attach();
  const video::VideoDrawRecord record = recordFor(1920, 1080);

  send(viewtest::pressAt(100, 100));
  send(viewtest::releaseAt(100, 100));
  EXPECT_EQ(control.activeInstance(), left);
  // The outline runs round the unit square of the active instance, in source coordinates.
  EXPECT_EQ(control.outline()[0], (UIPoint{0, 0}));
  // Ten steps along the top edge lead from the first corner to the second.
  EXPECT_EQ(control.outline()[10], (UIPoint{1, 0}));
  EXPECT_EQ(control.outline()[41], (UIPoint{0, 0}));

  // Draws a fresh frame and recognises the outline by its number of points. Zero means it was not
  // drawn or is fully transparent.
  auto outlineAlpha = [&]() -> int {
    style.drawn.clear();
    control.draw(&style, record);
    for (const viewtest::DrawnShape& d : style.drawn) {
      if (d.points.size() == VideoViewControl::OUTLINE_POINTS) return static_cast<int>(d.shape.lineColour >> 24);
    }
    return 0;
  };
  // The time steps add up to 0.5, 1.0 and 1.5: the outline is still full at 0.5, at half strength
  // at 1.0 (255 / 2, cut to 127) and gone at 1.5.
  EXPECT_EQ(outlineAlpha(), 255);
  control.updateFrame(0.5f);
  EXPECT_EQ(outlineAlpha(), 255);
  control.updateFrame(0.5f);
  EXPECT_EQ(outlineAlpha(), 127);
  control.updateFrame(0.5f);
  EXPECT_EQ(outlineAlpha(), 0);

  // The outline is drawn in the right instance: its points lie in the right half.
  control.onActiveInstanceChanged(left);
  outlineAlpha();
  // The outline's corner (0, 0) lands on the right instance's left edge, x = 400. The call above
  // is made for its drawing, not its result.
  EXPECT_EQ(style.drawn[0].points[0], (UIPoint{400, 0}));

  // A press in no instance's rectangle clears the active instance and the outline with it.
  send(viewtest::pressAt(900, 100));
  EXPECT_EQ(control.activeInstance(), nullptr);
  EXPECT_EQ(outlineAlpha(), 0);
}

TEST_F(VideoViewControlTest, PressesInAnInstanceShowingTheActiveOneAreRedirectedToIt) {
  ScriptedInstance* left = add(cell(0, 0, 2));
  ScriptedInstance* right = add(cell(1, 0));
  right->flags = 2;
  attach();
  left->activate();
  ASSERT_EQ(control.activeInstance(), left);

  send(viewtest::pressAt(600, 300));
  ASSERT_EQ(left->events.size(), 1u);
  EXPECT_EQ(left->events[0].source, right);
  // The press is halfway across the right instance, (600 - 400) / 400 = 0.5. The left one spans 0
  // to 399, since inner cells end one unit before the next, so half of it is 199.5.
  EXPECT_NEAR(left->events[0].point.x, 199.5f, 0.01f);
  EXPECT_TRUE(right->events.empty());

  // A drag out of the source instance keeps its last coordinate inside it.
  send(viewtest::dragTo(200, 300));
  ASSERT_EQ(left->events.size(), 2u);
  EXPECT_NEAR(left->events[1].point.x, 199.5f, 0.01f);
  // The release still goes to the left instance, which has received the whole gesture.
  send(viewtest::releaseAt(600, 300));
  EXPECT_EQ(left->events.size(), 3u);
}

TEST_F(VideoViewControlTest, AWheelEventFromAPinchGoesToTheActiveInstanceWithoutANewTarget) {
  ScriptedInstance* left = add(cell(0, 0));
  ScriptedInstance* right = add(cell(1, 0));
  attach();
  left->activate();
  // The pointer is over the right instance, yet the last argument, 1, marks a pinch, so the event
  // stays with the active left one.
  send(viewtest::wheelAt(600, 300, 1.0f, 1));
  EXPECT_EQ(control.activeInstance(), left);
  ASSERT_EQ(left->events.size(), 1u);
  EXPECT_EQ(left->events[0].type, static_cast<uint32_t>(UET_Wheel));
  EXPECT_TRUE(right->events.empty());

  // A wheel event from the window starts an interaction where the pointer is.
  send(viewtest::wheelAt(600, 300, 1.0f, 0));
  EXPECT_EQ(control.activeInstance(), right);
}

TEST_F(VideoViewControlTest, EventsWithoutVideoOrListAreConsumedWithoutEffect) {
  ScriptedInstance* instance = add(cell(0, 0));
  // Only the list is set, with no video. The press must still be marked handled, but select
  // nothing and reach no instance.
  control.setInstanceList(&list);
  UIInputEvent press = viewtest::pressAt(10, 10);
  control.handleEvent(&press, 0xFFFFFFFFu);
  EXPECT_EQ(press.handled, 1);
  EXPECT_TRUE(instance->events.empty());
  EXPECT_EQ(control.activeInstance(), nullptr);
}

// The picture is scaled to the tighter side and centred: 1920 x 1080 in a 400 square becomes 400 x
// 225, leaving (400 - 225) / 2 = 87.5 above and below. An equal aspect fills the rectangle and
// keeps its offset.
TEST(DefaultViewInstanceTest, FitsThePictureIntoTheInstanceByItsAspect) {
  struct Case {
    UISize picture;
    UIRect rect;
    UIRect expected;
  };
  const Case cases[] = {
      {{1920, 1080}, {0, 0, 400, 400}, {0, 87.5f, 400, 312.5f}},
      {{1080, 1920}, {0, 0, 400, 400}, {87.5f, 0, 312.5f, 400}},
      {{800, 600}, {10, 20, 810, 620}, {10, 20, 810, 620}},
  };
  for (const Case& c : cases) {
    video::DefaultViewInstance instance(cell(0, 0));
    instance.setRect(c.rect);
    viewtest::RecordingStyle style;
    EXPECT_EQ(instance.draw(&style, recordFor(c.picture.width, c.picture.height)), 0);
    ASSERT_EQ(style.videoRects.size(), 1u);
    EXPECT_EQ(style.videoRects[0], c.expected);
    // After drawing, the instance reports the same rectangle that it passed to the style.
    EXPECT_EQ(*instance.videoRect(), c.expected);
  }
}

}  // namespace
