/*
 * Checks the hints that point at a view: where the text bubble goes, how the highlight moves over
 * time, what ends a hint and what it draws. Targets live in the content layer, while the
 * notification center puts hints on a separate layer of the same size. Time moves only when a test
 * advances the clock, so each animation stage can be read at an exact moment. Hints of some kinds
 * leave by themselves, others stay until a key or a press.
 */
#include "ui/interaction_hint_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "overlay_scene.h"
#include "ui/notificationcenter.h"

namespace {

using uitest::RecordingDrawContext;

struct Hint : uitest::OverlayScene {
  std::shared_ptr<UIView> layer = std::make_shared<UIView>(UIPoint{}, UISize{1000, 600});
  UINotificationCenter center;

  Hint() : OverlayScene({1000, 600}) {
    manager.rootView->addSubview(layer);
    center.initialize(layer);
  }
  std::shared_ptr<UIView> target(UIRect frame) {
    auto view = std::make_shared<UIView>(UIPoint{frame.left, frame.top}, frame.size());
    manager.contentLayer->addSubview(view);
    // Laid out at once, because the hint is placed from the target's frame as soon as it is shown.
    layout();
    return view;
  }
  // The hint the center put on the layer last, laid out.
  UIInteractionHintView* show(const std::shared_ptr<UIView>& on, const char16_t* text, uint32_t kind) {
    center.showInteractionHint(on, text, kind);
    layout();
    return lastHint();
  }
  UIInteractionHintView* lastHint() const {
    // Later matches overwrite earlier ones, so hints still on the layer from previous cases do not
    // hide the new one. The result is null when no hint is there.
    UIInteractionHintView* found = nullptr;
    for (const UISubviewEntry& e : layer->getSubviews()) {
      if (e.sort_index < 0) continue;
      if (auto* hint = dynamic_cast<UIInteractionHintView*>(e.view.get())) found = hint;
    }
    return found;
  }
  // The bubble in layer coordinates.
  static UIRect bubbleOf(const UIInteractionHintView* hint) {
    // The bubble is stored relative to the hint's own frame, so the frame's position has to be
    // added to compare it with layer coordinates.
    const UIPoint& at = *hint->getPosition();
    const UIRect& b = hint->getBubble();
    return {b.left + at.x, b.top + at.y, b.right + at.x, b.bottom + at.y};
  }
  // The kit's screenshots are bitmaps of the graphics context's render-target size; none at 0.
  void withSnapshot(bool on) { graphics.setRenderTargetBitmapSize(on ? 2 : 0, on ? 1 : 0); }
};

TEST_F(Hint, BubblePlacement) {
  // Gaps are 10 units. In the first case 900 units are free on the left, so the 200 wide bubble
  // ends at 890 and starts at 690. Below a target the width is the target's less 20, held between
  // limits: 100 gives 80, while 500 gives 420 and not 480. It is centred on the target, so the 420
  // wide one starts at 350 - 210 = 140.
  struct Case {
    const char* name;
    bool snapshot;
    uint32_t kind;
    UIRect target;
    float left;
    float width;
    // The bubble's top, or (with fromBottom) its bottom.
    float edge;
    bool fromBottom;
  } cases[] = {
      {"at the right edge with a snapshot: left of it, more than 220 free, centred on its height", true, 1,
       {900, 100, 990, 150}, 690, 200, 110, false},
      {"220 or less free on the left: below it", true, 1, {150, 100, 990, 150}, 470, 200, 160, false},
      {"a tall target without a snapshot: inside at its bottom", false, 2, {100, 100, 400, 400}, 150, 200, 390, true},
      {"a narrow target: 80 wide, below", false, 2, {100, 100, 200, 130}, 110, 80, 140, false},
      {"a wide target: 420 wide, below", false, 2, {100, 100, 600, 130}, 140, 420, 140, false},
      {"a target in the lower half: above it", false, 2, {100, 500, 200, 530}, 110, 80, 490, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A size of 0 makes createBitmapFromRenderTarget return null, so the hint has to manage
    // without a picture of its target.
    withSnapshot(c.snapshot);
    auto on = target(c.target);
    UIInteractionHintView* hint = show(on, u"Drag a camera here", c.kind);
    ASSERT_NE(hint, nullptr);
    const UIRect bubble = bubbleOf(hint);
    EXPECT_EQ(bubble.left, c.left);
    EXPECT_EQ(bubble.width(), c.width);
    EXPECT_GT(bubble.height(), 10.0f);  // the text and twice the inset
    EXPECT_EQ(c.fromBottom ? bubble.bottom : bubble.top, c.edge);
    // The target rect is kept relative to the hint's frame, which holds both.
    const UIPoint& at = *hint->getPosition();
    // Adding the frame's position must give back the target's own corner, even when the bubble
    // extends the frame to the left or upwards.
    EXPECT_EQ(hint->getTargetRect().left + at.x, c.target.left);
    EXPECT_EQ(hint->getTargetRect().top + at.y, c.target.top);
  }
}

TEST_F(Hint, APassingHintSwellsByTwoAndLeaves) {
  UIInteractionHintView* hint = show(target({100, 100, 200, 130}), nullptr, 2);
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(hint->stays());
  // Without a text there is no bubble to make room for, so the frame starts at the target's corner
  // and the target lies at the origin.
  EXPECT_EQ(hint->getTargetRect(), (UIRect{0, 0, 100, 30}));
  clock.advance(0.4f);
  // The highlight has grown by 2 on each side, so 100 x 30 has become 104 x 34.
  EXPECT_EQ(hint->getHighlight(), (UIRect{-2, -2, 102, 32}));
  EXPECT_EQ(hint->getFrameWidth(), 2.0f);
  EXPECT_EQ(manager.getFirstResponder(), hint);
  clock.advanceFrames(6, 0.1f);
  // After 0.4 + 6 * 0.1 = 1.0 seconds the hint has removed itself without any input.
  EXPECT_EQ(hint->getParentView(), nullptr);
}

TEST_F(Hint, AStayingHintShrinksOntoItsTargetPulsesAndFadesOnAKey) {
  auto on = target({100, 100, 200, 130});
  UIInteractionHintView* hint = show(on, nullptr, 1);
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->stays());
  // A staying hint starts 10 units outside its target and fully transparent, then closes in and
  // reaches the exact target rectangle after one second.
  EXPECT_EQ(hint->getHighlight(), (UIRect{-10, -10, 110, 40}));
  EXPECT_EQ(hint->getCurrentAlpha(), 0.0f);
  clock.advance(1.0f);
  EXPECT_EQ(hint->getHighlight(), (UIRect{0, 0, 100, 30}));
  EXPECT_EQ(hint->getFrameWidth(), 1.0f);
  clock.advanceFrames(2, 0.02f);  // the pulse begins
  for (int i = 0; i < 30; ++i) clock.advance(0.1f);
  EXPECT_EQ(hint->getParentView(), layer.get());  // still pulsing
  const UIInputEvent press = key(UET_UnhandledKeyDown, UIK_Space);
  // False means that the key is not consumed: it dismisses the hint and can still act elsewhere.
  EXPECT_FALSE(hint->onEvent(&press));
  EXPECT_TRUE(hint->isDismissing());
  // The target gets the focus as soon as dismissal begins, while the hint is still fading on the
  // layer.
  EXPECT_EQ(manager.getFirstResponder(), on.get());
  clock.advanceFrames(6, 0.1f);
  EXPECT_EQ(hint->getParentView(), nullptr);
}

TEST_F(Hint, APressDismissesAStayingHintAndPassesOn) {
  UIInteractionHintView* hint = show(target({100, 100, 200, 130}), u"text", 3);
  const UIInputEvent down = pointer(UET_PointerDown, 150, 110);
  // The press is handed on as well, so a click on the target under the hint is not lost.
  EXPECT_FALSE(hint->onPointerDown(&down));
  EXPECT_TRUE(hint->isDismissing());
  clock.advanceFrames(6, 0.1f);
  EXPECT_EQ(hint->getParentView(), nullptr);
}

TEST_F(Hint, DrawingByKind) {
  // Kinds 4 and 5 draw one of the two outlines although they have a text. The snapshot case adds
  // one bitmap, which goes through the graphics context and not the recorded draw context, so it
  // is counted separately.
  struct Case {
    uint32_t kind;
    bool snapshot;
    size_t strokes;  // the frame, and the bubble's outline
  } cases[] = {{2, false, 2}, {4, false, 1}, {5, false, 1}, {1, true, 2}};
  for (const Case& c : cases) {
    withSnapshot(c.snapshot);
    UIInteractionHintView* hint = show(target({100, 100, 400, 400}), u"text", c.kind);
    clock.advance(0.2f);
    ctx.clear();
    // The list of drawn bitmaps grows over all cases, so only the difference across onDraw counts.
    const size_t drawnBefore = graphics.drawn().size();
    ctx.beginFrame(1000, 600, 1.0f);
    ctx.setSize(*hint->getSize());
    hint->onDraw(&ctx);
    EXPECT_EQ(ctx.count(RecordingDrawContext::Op_StrokeRect), c.strokes) << c.kind;
    EXPECT_EQ(graphics.drawn().size() - drawnBefore, c.snapshot ? 1u : 0u) << c.kind;
  }
}

TEST(HintDeath, ConfiguringWithoutALayerIsFatal) {
  uitest::FakeViewManager manager;
  auto hint = std::make_shared<UIInteractionHintView>();
  // EXPECT_DEATH runs the call in a child process and matches the text of its failure message, so
  // the assertion has to keep naming rootView.
  EXPECT_DEATH(hint->configure(nullptr, 2, nullptr), "rootView");
}

}  // namespace
