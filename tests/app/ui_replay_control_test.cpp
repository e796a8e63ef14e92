#include "app/timeline/ui_replay_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/timeline/dragable_view_recognizer.h"
#include "kit/view_manager_harness.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"

namespace {

using app::UIReplayControl;

struct Report {
  int32_t index;
  float position;
};

// A control of 250 x 80 at the origin of the content layer: W = 250, so the lever runs from x 38
// to 168 and the middle button sits at (107, 22).
struct Control {
  uitest::ViewManagerHarness harness;
  std::shared_ptr<UIReplayControl> view = std::make_shared<UIReplayControl>(UIPoint{0, 0}, UISize{250, 80});
  std::vector<Report> reports;
  std::vector<int32_t> steps;
  Control() {
    harness.manager->getContentLayer()->addSubview(view);
    view->speedCallback = [this](UIReplayControl*, int32_t index, float position) {
      reports.push_back({index, position});
    };
    view->stepCallback = [this](UIReplayControl*, int32_t direction) { steps.push_back(direction); };
  }
  UIPoint middle() const { return *view->middleButton()->getPosition(); }
  // Press the middle button's centre, drag by each offset in turn, release.
  void lever(std::initializer_list<int> offsets) {
    harness.send(uitest::press(125, 40));
    int last = 0;
    for (int dx : offsets) {
      harness.send(uitest::drag(static_cast<int16_t>(125 + dx), 40));
      last = dx;
    }
    harness.send(uitest::release(static_cast<int16_t>(125 + last), 40));
  }
  void click(int16_t x, int16_t y) {
    harness.send(uitest::press(x, y));
    harness.send(uitest::release(x, y));
  }
};

UIRect frameOf(const UIView& view) {
  UIRect r;
  view.getFrame(&r);
  return r;
}

TEST(ReplayControl, Construction) {
  Control c;
  const struct {
    const UIButton* button;
    UIRect frame;
    uint8_t mask;
    uint32_t glyph;
  } parts[] = {
      {c.view->rightButton().get(), {210, 25, 230, 55}, 0x1e, 65},
      {c.view->leftButton().get(), {20, 25, 40, 55}, 0x1d, 66},
      {c.view->middleButton().get(), {107, 22, 143, 58}, 0x3f, 70},
  };
  for (const auto& p : parts) {
    const UIRect f = frameOf(*p.button);
    EXPECT_EQ(f.left, p.frame.left);
    EXPECT_EQ(f.top, p.frame.top);
    EXPECT_EQ(f.right, p.frame.right);
    EXPECT_EQ(f.bottom, p.frame.bottom);
    EXPECT_EQ(p.button->getAutoresizingMask(), p.mask);
    EXPECT_EQ(p.button->getTitle(), iconGlyph(static_cast<EIcon>(p.glyph)));
    EXPECT_EQ(p.button->getDrawFlags() & UIView::DRF_Opaque, 0);
  }
  EXPECT_EQ(c.view->rightButton()->getUserInteraction(), UIView::UI_Ignore);
  EXPECT_EQ(c.view->leftButton()->getUserInteraction(), UIView::UI_Ignore);
  EXPECT_EQ(c.view->speedIndex(), 0);
  EXPECT_EQ(c.view->speedPosition(), 0.0f);
  EXPECT_TRUE(c.view->isSpread());
  EXPECT_TRUE(c.reports.empty());
}

TEST(ReplayControl, TheLeverReportsPositionsWithExactEnds) {
  Control c;
  c.harness.send(uitest::press(125, 40));
  const struct {
    int dx;
    float position;
    float x;
  } moves[] = {
      {500, 1.0f, 168},      // held at the right end
      {-500, -1.0f, 38},     // and the left
      {-69, -1.0f, 38},      // 107 - 69 = 38: the end exactly, unchanged: no report
      {0, (2 * 107.0f - 206) / 130, 107},
  };
  size_t reported = 0;
  for (const auto& m : moves) {
    c.harness.send(uitest::drag(static_cast<int16_t>(125 + m.dx), 40));
    EXPECT_EQ(c.view->speedPosition(), m.position) << m.dx;
    EXPECT_EQ(c.middle().x, m.x) << m.dx;
    EXPECT_EQ(c.middle().y, 22.0f);
    if (m.dx != -69) ++reported;
    EXPECT_EQ(c.reports.size(), reported) << m.dx;
  }
  EXPECT_EQ(c.reports[0].position, 1.0f);
  EXPECT_EQ(c.reports[1].position, -1.0f);
  // The release reports 0 once and springs the button back over 0.25 s.
  c.harness.send(uitest::drag(175, 40));
  c.harness.send(uitest::release(175, 40));
  ASSERT_EQ(c.reports.size(), reported + 2);
  EXPECT_EQ(c.reports.back().position, 0.0f);
  EXPECT_EQ(c.reports.back().index, 0);
  EXPECT_EQ(c.view->speedIndex(), 0);  // a drag is no click
  c.harness.clock.advance(0.125f);
  EXPECT_GT(c.view->middleButton()->getCurrentPosition().x, 107.0f);
  EXPECT_LT(c.view->middleButton()->getCurrentPosition().x, 157.0f);
  c.harness.clock.advance(0.125f);
  EXPECT_EQ(c.view->middleButton()->getCurrentPosition().x, 107.0f);
}

TEST(ReplayControl, ShortDragsStillClickLongOnesNever) {
  const struct {
    int dx;
    bool toggles;
  } cases[] = {{0, true}, {5, true}, {-7, true}, {10, false}, {-10, false}, {30, false}};
  for (const auto& k : cases) {
    Control c;
    c.lever({k.dx / 2, k.dx});
    EXPECT_EQ(c.view->speedIndex(), k.toggles ? 1 : 0) << k.dx;
    // Every changed lever position, the release's 0 and the toggle. The lever's centre lies 4
    // pixels left of the middle button's rest, so even a drag of 0 reports a position.
    const size_t expected = (k.dx != 0 ? 2u : 1u) + 1u + (k.toggles ? 1u : 0u);
    EXPECT_EQ(c.reports.size(), expected) << k.dx;
    if (k.toggles) {
      EXPECT_EQ(c.reports.back().index, 1);
    }
  }
}

TEST(ReplayControl, SpeedIndexAndPositionSetters) {
  Control c;
  c.view->setSpeedPosition(1.5f, true);
  c.view->setSpeedPosition(-1.01f, true);
  EXPECT_EQ(c.view->speedPosition(), 0.0f);
  c.view->setSpeedPosition(0.5f, false);
  EXPECT_EQ(c.view->speedPosition(), 0.5f);
  EXPECT_TRUE(c.reports.empty());
  EXPECT_EQ(c.middle().x, 107.0f);  // the lever does not move
  c.view->setSpeedPosition(1.0f, true);
  ASSERT_EQ(c.reports.size(), 1u);
  c.view->setSpeedIndex(0, true);  // the current one
  EXPECT_EQ(c.reports.size(), 1u);
  c.view->setSpeedIndex(1, true);
  ASSERT_EQ(c.reports.size(), 2u);
  EXPECT_EQ(c.reports[1].index, 1);
  EXPECT_EQ(c.reports[1].position, 1.0f);
  // Index 1: the slow glyphs, and the side buttons step frames.
  EXPECT_EQ(c.view->middleButton()->getTitle(), iconGlyph(static_cast<EIcon>(69)));
  EXPECT_EQ(c.view->rightButton()->getTitle(), iconGlyph(static_cast<EIcon>(67)));
  EXPECT_EQ(c.view->leftButton()->getTitle(), iconGlyph(static_cast<EIcon>(68)));
  c.click(220, 40);
  c.click(30, 40);
  EXPECT_EQ(c.steps, (std::vector<int32_t>{1, -1}));
  c.view->setSpeedIndex(0, false);
  c.click(220, 40);  // ignored again
  EXPECT_EQ(c.steps.size(), 2u);
  EXPECT_EQ(c.reports.size(), 2u);
}

TEST(ReplayControl, CompactLayout) {
  Control c;
  c.view->setButtonLayout(false);
  // g = (250 - 36) / 2 = 107: 5 pixels beside the middle button.
  EXPECT_EQ(frameOf(*c.view->rightButton()).left, 148.0f);
  EXPECT_EQ(frameOf(*c.view->leftButton()).left, 82.0f);
  EXPECT_TRUE(c.view->rightButton()->isHidden());
  EXPECT_TRUE(c.view->leftButton()->isHidden());
  // No lever: a long drag moves nothing and the press still clicks on release inside.
  c.lever({20, 40, 10});
  EXPECT_EQ(c.middle().x, 107.0f);
  EXPECT_EQ(c.view->speedIndex(), 1);
  EXPECT_FALSE(c.view->rightButton()->isHidden());
  EXPECT_FALSE(c.view->leftButton()->isHidden());
  uitest::RecordingDrawContext ctx;
  ctx.beginFrame(250, 80, 1.0f);
  c.view->onDraw(&ctx);
  EXPECT_EQ(ctx.drawCount(), 0u);  // no track
  c.view->setButtonLayout(true);
  EXPECT_EQ(frameOf(*c.view->rightButton()).left, 210.0f);
  EXPECT_FALSE(c.view->rightButton()->isHidden());
  c.view->setSpeedIndex(0, false);
  EXPECT_FALSE(c.view->rightButton()->isHidden());  // spread: visible at index 0 too
  c.view->onDraw(&ctx);
  ASSERT_EQ(ctx.count(uitest::RecordingDrawContext::Op_StrokeLine), 1u);
  const auto line = ctx.callsOf(uitest::RecordingDrawContext::Op_StrokeLine)[0];
  EXPECT_EQ(line.from.x, 50.0f);
  EXPECT_EQ(line.to.x, 200.0f);
  EXPECT_EQ(line.from.y, 40.0f);
}

TEST(ReplayControl, ACallbackThatDropsTheControl) {
  Control c;
  c.view->speedCallback = [&c](UIReplayControl*, int32_t, float) {
    c.harness.manager->getContentLayer()->removeAllSubviews(true);
    c.view.reset();
  };
  c.harness.send(uitest::press(125, 40));
  c.harness.send(uitest::drag(150, 40));
  EXPECT_FALSE(c.view);
  c.harness.send(uitest::drag(160, 40));
  c.harness.send(uitest::release(160, 40));
  c.harness.settle();
}

}  // namespace
