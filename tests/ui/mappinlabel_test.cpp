/*
 * Builds a 200 x 170 map balloon against fake graphics and text contexts and checks its geometry,
 * its two button modes, its picture, its actions and its drawing. The geometry comes from one
 * golden-ratio split of the body, whose constants I, S and T the tests share. The button mode
 * slides the text strip and the left button sideways through the global animation manager, which
 * moves on as a test steps the manual clock. Drawing goes to a recording context that counts the
 * calls and the resources still alive.
 */
#include "ui/map/mappinlabel.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "kit/recording_draw_context.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/image_view.h"
#include "ui/label.h"

namespace {

// Wires the fakes together and installs the graphics context globally before a label is built.
struct MapPinLabelTest : ::testing::Test {
  MapPinLabelTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    setGraphicsContext(&graphics);
  }
  ~MapPinLabelTest() override {
    // The order matters: running slides are cancelled before the label they move goes away, and
    // the label is released while the graphics context is still installed. Left to member
    // destruction, it would outlive the global context cleared below.
    UIAnimation::manager()->cancelAll();
    label.reset();
    setGraphicsContext(nullptr);
  }
  // Builds a label in the plain or the extended form. A further call replaces the held label, so a
  // reference from an earlier call must not be used after it.
  UIMapPinLabel& make(bool extended) {
    const UIPoint origin{0, 0};
    const UISize size{200, 170};  // body 150 under a pointer of 20
    label = std::make_shared<UIMapPinLabel>(&origin, &size, 20.0f, extended);
    return *label;
  }
  // Encodes a picture as width and height, four bytes each in native order, followed by four bytes
  // per pixel: 4 x 3 gives 8 + 48 = 56 bytes. Widening w to size_t first keeps the product from
  // wrapping at 32 bits.
  static std::vector<uint8_t> image(uint32_t w, uint32_t h) {
    std::vector<uint8_t> bytes(8 + size_t{w} * h * 4, 0x40);
    std::memcpy(bytes.data(), &w, 4);
    std::memcpy(bytes.data() + 4, &h, 4);
    return bytes;
  }

  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  uitest::ManualClock clock{UIAnimation::manager()};
  uitest::RecordingDrawContext ctx{&text, &graphics};
  std::shared_ptr<UIMapPinLabel> label;
};

// b = 150, i = 150 / 1.618033 = 92.705, s = 57.295, t = 142.705.
constexpr float I = 150.0f / 1.618033f;
constexpr float S = 150.0f - I;
constexpr float T = 200.0f - S;

// The strip under the picture area starts at I = 92.705 and is S = 57.295 high. The extended form
// gives the title 0.6 of that, 34.377, and starts the icon label 2 units above the title's end, at
// 125.082. The right button is S wide and begins just past T, while the left one waits hidden at
// -S, outside the body.
TEST_F(MapPinLabelTest, GoldenRatioGeometry) {
  for (const bool extended : {false, true}) {
    UIMapPinLabel& l = make(extended);
    EXPECT_NEAR(l.getTitleLabel()->getPosition()->y, I, 1e-3);
    EXPECT_NEAR(l.getTitleLabel()->getSize()->width, T - 5, 1e-3);
    EXPECT_NEAR(l.getTitleLabel()->getSize()->height, extended ? 0.6f * S : S, 1e-3);
    EXPECT_NEAR(l.getRightButton()->getPosition()->x, T + 1, 1e-3);
    EXPECT_NEAR(l.getRightButton()->getSize()->width, S, 1e-3);
    EXPECT_NEAR(l.getLeftButton()->getPosition()->x, -S, 1e-3);
    EXPECT_TRUE(l.getLeftButton()->isHidden());
    EXPECT_EQ(l.getRightButton()->getTitle(), iconGlyph(static_cast<EIcon>(28)));
    EXPECT_EQ(l.getLeftButton()->getTitle(), iconGlyph(static_cast<EIcon>(86)));
    // The outline's lower edges sit one unit inside the bounds: the pointer's tip is at 170 - 1 =
    // 169 and the body's edge at 150 - 1 = 149. The pointer's base reaches 0.76 x 20 = 15.2 to the
    // right of the middle, to x = 115.2.
    const UIPoint* o = l.getOutline();
    EXPECT_NEAR(o[3].x, 100 + 0.76f * 20, 1e-4);
    EXPECT_EQ(o[4], (UIPoint{100, 169}));
    EXPECT_NEAR(o[6].y, 149, 1e-4);
    EXPECT_EQ(l.getIconLabel() != nullptr, extended);
    EXPECT_EQ(l.getDetailLabel() != nullptr, extended);
    // The plain form ignores the extended texts.
    l.setDetail(u"detail");
    l.setSubtitle(u"subtitle");
    if (extended) {
      // The detail text goes to the icon label and the subtitle to the detail label, which the
      // accessor names do not suggest.
      EXPECT_EQ(l.getIconLabel()->getText(), u"detail");
      EXPECT_EQ(l.getDetailLabel()->getText(), u"subtitle");
      EXPECT_NEAR(l.getIconLabel()->getPosition()->y, I + 0.6f * S - 2, 1e-3);
    }
    UIRect bounds;
    l.getContentBounds(&bounds);
    EXPECT_EQ(bounds, (UIRect{0, 0, 200, 170}));
  }
}

// Turning the mode on moves the title right by S and narrows it by S, so its right edge stays put:
// its width falls from 137.705 to 80.41.
TEST_F(MapPinLabelTest, ButtonModesSlideOnce) {
  for (const bool extended : {false, true}) {
    UIMapPinLabel& l = make(extended);
    const UIPoint title = *l.getTitleLabel()->getPosition();
    // Normal mode already: nothing.
    l.setButtonMode(false);
    EXPECT_FALSE(UIAnimation::manager()->isBusy());
    EXPECT_EQ(l.getRightButton()->getTitle(), iconGlyph(static_cast<EIcon>(28)));

    l.setButtonMode(true);
    // The glyph, its offset and the left button's visibility change at once, before a frame has
    // run; only the positions are animated. On the way back the left button is checked as hidden
    // only after the frames, as it has to slide out first.
    EXPECT_EQ(l.getRightButton()->getTitle(), iconGlyph(static_cast<EIcon>(20)));
    EXPECT_EQ(l.getRightButton()->getTitleOffset(), (UIPoint{1, 0}));
    EXPECT_FALSE(l.getLeftButton()->isHidden());
    clock.advanceFrames(30, 0.02f);
    EXPECT_NEAR(l.getLeftButton()->getPosition()->x, 0, 1e-3);
    EXPECT_NEAR(l.getTitleLabel()->getPosition()->x, title.x + S, 1e-3);
    EXPECT_NEAR(l.getTitleLabel()->getSize()->width, T - 5 - S, 1e-3);
    if (extended) {
      EXPECT_NEAR(l.getIconLabel()->getPosition()->x, 6 + S, 1e-3);
    }
    // If a repeated request shifted the strip again, the title would end at its start plus 2 x S.
    l.setButtonMode(true);  // no second slide
    clock.advanceFrames(30, 0.02f);
    EXPECT_NEAR(l.getTitleLabel()->getPosition()->x, title.x + S, 1e-3);

    l.setButtonMode(false);
    EXPECT_EQ(l.getRightButton()->getTitle(), iconGlyph(static_cast<EIcon>(28)));
    EXPECT_EQ(l.getRightButton()->getTitleOffset(), (UIPoint{0, -1}));
    clock.advanceFrames(30, 0.02f);
    EXPECT_TRUE(l.getLeftButton()->isHidden());
    EXPECT_NEAR(l.getLeftButton()->getPosition()->x, -S, 1e-3);
    EXPECT_NEAR(l.getTitleLabel()->getPosition()->x, title.x, 1e-3);
  }
}

// A mode asked for while the other mode's slide still runs ends in the mode asked for last, with
// the strip where that mode puts it.
TEST_F(MapPinLabelTest, AModeChangeDuringASlideEndsInTheLastMode) {
  for (const bool extended : {false, true}) {
    UIMapPinLabel& l = make(extended);
    const UIPoint title = *l.getTitleLabel()->getPosition();
    l.setButtonMode(true);
    clock.advanceFrames(30, 0.02f);
    l.setButtonMode(false);
    // Five frames are 0.1 s, which leaves the slide unfinished when the mode flips again.
    clock.advanceFrames(5, 0.02f);
    l.setButtonMode(true);
    // Runs 0.8 s, so an end step left over from the interrupted slide, such as hiding the left
    // button, would show in the checks below.
    clock.advanceFrames(40, 0.02f);
    EXPECT_EQ(l.getRightButton()->getTitle(), iconGlyph(static_cast<EIcon>(20))) << extended;
    EXPECT_FALSE(l.getLeftButton()->isHidden()) << extended;
    EXPECT_NEAR(l.getLeftButton()->getPosition()->x, 0, 1e-3) << extended;
    EXPECT_NEAR(l.getTitleLabel()->getPosition()->x, title.x + S, 1e-3) << extended;

    l.setButtonMode(false);
    clock.advanceFrames(5, 0.02f);
    l.setButtonMode(true);
    clock.advanceFrames(5, 0.02f);
    l.setButtonMode(false);
    clock.advanceFrames(40, 0.02f);
    EXPECT_EQ(l.getRightButton()->getTitle(), iconGlyph(static_cast<EIcon>(28))) << extended;
    EXPECT_TRUE(l.getLeftButton()->isHidden()) << extended;
    EXPECT_NEAR(l.getLeftButton()->getPosition()->x, -S, 1e-3) << extended;
    EXPECT_NEAR(l.getTitleLabel()->getPosition()->x, title.x, 1e-3) << extended;
  }
}

// The picture view exists from the start but joins the label's subviews only while it holds a
// decoded image. Three bytes are shorter than the 8-byte header, so they change nothing. With a
// picture the content height is I, the part above the strip.
TEST_F(MapPinLabelTest, PictureAddedOnceAndRemovedOnce) {
  UIMapPinLabel& l = make(false);
  l.setImage({1, 2, 3}, 0);  // does not decode
  EXPECT_FALSE(l.hasImageFlag());
  EXPECT_EQ(l.getPictureView()->getParentView(), nullptr);
  l.setImage(image(4, 3), 0);
  EXPECT_TRUE(l.hasImageFlag());
  EXPECT_EQ(l.getPictureView()->getParentView(), &l);
  EXPECT_FALSE(l.getPictureView()->isHidden());
  EXPECT_TRUE(l.getPictureView()->hasImage());
  EXPECT_NEAR(l.getContentSize().height, I, 1e-3);
  l.setImage({}, 0);
  EXPECT_FALSE(l.hasImageFlag());
  EXPECT_EQ(l.getPictureView()->getParentView(), nullptr);
  EXPECT_FALSE(l.getPictureView()->hasImage());
  l.setImage({}, 0);  // twice: nothing
  EXPECT_FALSE(l.hasImageFlag());
}

TEST_F(MapPinLabelTest, ButtonsReportTheTagAndTheBalloonIsDrawn) {
  UIMapPinLabel& l = make(false);
  l.setTag(42);
  uint64_t primary = 0, secondary = 0;
  l.primaryAction = [&](uint64_t tag, UIButton*, const UIEvent&) { primary = tag; };
  l.secondaryAction = [&](uint64_t tag, UIButton*, const UIEvent&) { secondary = tag; };
  // Calls the handlers directly, so no hit testing is involved and the left button reports even
  // though it is hidden in normal mode.
  l.getRightButton()->onClick(l.getRightButton().get(), UIEvent(UIInputEvent{}));
  l.getLeftButton()->onClick(l.getLeftButton().get(), UIEvent(UIInputEvent{}));
  EXPECT_EQ(primary, 42u);
  EXPECT_EQ(secondary, 42u);

  // Drawing twice shows that the polygon is built once and kept, while each draw fills it twice:
  // first a faint copy with alpha 0.1 shifted by (1, 3), then one at the origin on top of it.
  l.onDraw(&ctx);
  l.onDraw(&ctx);
  EXPECT_EQ(ctx.count(uitest::RecordingDrawContext::Op_CreatePolygon), 1u);
  const auto fills = ctx.callsOf(uitest::RecordingDrawContext::Op_FillGeometry);
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_EQ(fills[0].origin, (UIPoint{1, 3}));
  EXPECT_FLOAT_EQ(fills[0].paint.color.a, 0.1f);
  EXPECT_EQ(fills[1].origin, (UIPoint{0, 0}));
  // Releasing the label must also give up the kept polygon, otherwise the context would still
  // count it as alive.
  label.reset();
  EXPECT_EQ(ctx.liveCount(), 0u);
}

}  // namespace
