/*
 * Exercises one table cell on its own, with no table around it, so layout, colours and drawing are
 * seen without recycling or row state. The fixture builds a 300 x 40 cell with uneven insets,
 * which makes a mixed-up edge show in the numbers. Most checks call the cell directly and read its
 * views back. The animated colour change needs the manual clock, and the separator is drawn into a
 * recording context whose calls are then inspected.
 */
#include "ui/table_view_cell.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "kit/recording_draw_context.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/label.h"
#include "pointer_router.h"

namespace {

struct CellTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::ManualClock clock;
  std::shared_ptr<UITableViewCell> cell =
      std::make_shared<UITableViewCell>(UIPoint{0, 0}, UISize{300, 40}, UIRect{4, 2, 6, 3});

  CellTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
  ~CellTest() override {
    // Done in the destructor body, while the cell and the fakes still exist.
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
  static size_t liveSubviews(const UIView* view) {
    size_t n = 0;
    // Entries with a negative sort index can still be in the list but do not count as present, so
    // the list's size could be too high. Each comparison adds 0 or 1.
    for (const UISubviewEntry& entry : view->getSubviews()) n += entry.sort_index >= 0;
    return n;
  }
};

TEST_F(CellTest, TheContentViewTakesTheInsetsAndTheSubviews) {
  UIRect frame;
  cell->getContentView()->getFrame(&frame);
  // The rectangle holds edges, not a width and height: the right edge is 300 - 6 = 294 and the
  // bottom edge is 40 - 3 = 37.
  EXPECT_EQ(frame, (UIRect{4, 2, 294, 37}));
  EXPECT_EQ(cell->getBackgroundView(), cell->getContentView());
  cell->getTitleLabel()->setText(u"title");
  cell->getDetailLabel()->setText(u"detail");
  EXPECT_EQ(liveSubviews(cell->getContentView()), 2u);
  // The first subview of the cell's own replaces the default labels.
  cell->addSubview(std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 10}));
  cell->addSubview(std::make_shared<UIView>(UIPoint{10, 0}, UISize{10, 10}));
  // Two again, but now the added views; had the labels stayed, there would be four.
  EXPECT_EQ(liveSubviews(cell->getContentView()), 2u);
  // Views added to the cell go into its content view, which remains the cell's one direct child.
  EXPECT_EQ(liveSubviews(cell.get()), 1u);
  cell->removeAllSubviews(false);
  EXPECT_EQ(liveSubviews(cell->getContentView()), 0u);
  // Clearing the cell empties the content view but must not detach it.
  EXPECT_EQ(cell->getContentView()->getParentView(), cell.get());
}

TEST_F(CellTest, SelectionColoursAndCancelledPresses) {
  struct Case {
    uint32_t state;
    UIColor color;
  } cases[] = {{1, UITableViewCell::kHighlightedColor}, {2, UITableViewCell::kSelectedColor}, {0, UIColor{}}};
  // State 0 comes last, so it has to clear the colour left by the selected state.
  for (const Case& c : cases) {
    cell->setSelectionState(c.state, false);
    EXPECT_EQ(cell->getBackgroundView()->getBackgroundColor(), c.color) << c.state;
  }
  cell->setSelectionState(2, true);
  // 20 frames of 0.016 are 0.32 seconds, by which time the fade has to have reached the exact
  // final colour.
  clock.advanceFrames(20, 0.016f);
  EXPECT_EQ(cell->getBackgroundView()->getBackgroundColor(), UITableViewCell::kSelectedColor);
  // Cancelling a press leaves a selected cell selected and returns a highlighted one to normal.
  cell->updateLayout(true);
  const UIInputEvent press = uitest::PointerRouter::record(UET_PointerDown, 10, 10, 0);
  // The cell is still selected from the animated call above. It must accept the press, or the
  // cancel below would prove nothing.
  ASSERT_TRUE(cell->onPointerDown(&press));
  UIView::cancelEvent(cell.get(), &press, UIView::CF_SkipAncestors);
  EXPECT_EQ(cell->getSelectionState(), UITableViewCell::SS_Selected);
  cell->setSelectionState(1, false);
  cell->onPointerDown(&press);
  UIView::cancelEvent(cell.get(), &press, UIView::CF_SkipAncestors);
  EXPECT_EQ(cell->getSelectionState(), UITableViewCell::SS_Normal);
}

TEST_F(CellTest, IndentationAndItsBorder) {
  const UIColor strip{0.5f, 0.2f, 0.1f, 1.0f};
  struct Case {
    float indentation;
    UIColor color;
    bool border;
  } cases[] = {{12, strip, true}, {12, UIColor{0.5f, 0.2f, 0.1f, 0.0f}, false}, {0, strip, false}};
  // All cases share one cell, so the second and third must also remove the border that the first
  // one set. A border needs both a width above 0 and a colour that is not fully transparent.
  for (const Case& c : cases) {
    cell->setIndentation(c.indentation);
    cell->setIndentationColor(c.color);
    EXPECT_EQ(cell->hasBorder(), c.border) << c.indentation << " " << c.color.a;
    if (c.border) {
      EXPECT_EQ(cell->getBorderWidths()[0], c.indentation);
    }
    // The content moves by the indentation plus the left inset of 4, whatever the colour: 12 + 4 =
    // 16 even with a transparent strip, and 0 + 4 = 4 without indentation.
    EXPECT_EQ(cell->getContentView()->getPosition()->x, c.indentation + 4);
  }
}

TEST_F(CellTest, TheSeparatorSitsAtTheBottom) {
  // Thickness 2, then the insets from the left and right edges: the line runs from x 10 to 300 - 5
  // = 295.
  cell->setSeparator({UIColor{0, 0, 0, 1}, 2.0f, 10.0f, 5.0f});
  ASSERT_NE(cell->getOverlayView(), nullptr);
  uitest::RecordingDrawContext ctx{&text, &graphics};
  const uint32_t pixels[2] = {300, 40};
  ctx.prepareFrame(0.0f, pixels, 1.0f);
  // The overlay is drawn by a direct call here, so the test itself gives the context the view's
  // size.
  ctx.setSize(*cell->getOverlayView()->getSize());
  cell->getOverlayView()->onDraw(&ctx);
  const auto lines = ctx.callsOf(uitest::RecordingDrawContext::Op_StrokeLine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0].from.x, 10.0f);
  // The line is measured up from the cell's bottom edge: 40 - 2 + 0.45 = 38.45.
  EXPECT_FLOAT_EQ(lines[0].from.y, 40.0f - 2.0f + 0.45f);
  EXPECT_FLOAT_EQ(lines[0].to.x, 295.0f);
}

}  // namespace
