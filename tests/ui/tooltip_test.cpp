/*
 * Checks which view's help a tooltip shows for a pointer position, where it places itself and how
 * it fades. Each test hangs views with help providers into a fake scene, runs layout() and then
 * calls updateForPointer, whose result says whether a tooltip was found. Text and visibility are
 * read back through shown(), and fades are stepped by advancing the scene's clock. Layout has to
 * be run again after views are added, before the pointer is tested.
 */
#include "ui/tooltip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "overlay_scene.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/label.h"

namespace {

struct ToolTip : uitest::OverlayScene {
  std::shared_ptr<UIToolTip> tip = std::make_shared<UIToolTip>();
  std::u16string texts[4];

  ToolTip() { manager.rootView->addSubview(tip); }
  // Adds a view whose provider fills in one help item. The lambda keeps only the title pointer, so
  // the string must outlive the view; the literals used here do. A null title is allowed and
  // leaves just the body text to show.
  std::shared_ptr<UIView> helpful(std::shared_ptr<UIView> parent, UIRect frame, const char16_t* title,
                                  uint32_t flags = 0) {
    auto view = std::make_shared<UIView>(UIPoint{frame.left, frame.top}, frame.size());
    view->setToolTipProvider([title, flags](UIHelpItem* items, uint32_t count) -> uint32_t {
      if (count < 1) return 0;
      items[0].title = title;
      items[0].text = u"body";
      items[0].flags = flags;
      return 1;
    });
    parent->addSubview(view);
    return view;
  }
  std::u16string shown() const { return tip->isHidden() ? u"" : tip->getLabel()->getText(); }
};

TEST_F(ToolTip, TheDeepestTopmostProviderUnderThePointer) {
  auto outer = helpful(manager.contentLayer, {0, 0, 400, 400}, u"outer");
  auto inner = helpful(outer, {100, 100, 200, 200}, u"inner");
  auto plain = std::make_shared<UIView>(UIPoint{120, 120}, UISize{20, 20});
  inner->addSubview(plain);  // without help: its provider-holding ancestor answers
  // Same frame as inner but added later, so it would lie on top and win at 150,150 if hidden views
  // were considered.
  auto hidden = helpful(outer, {100, 100, 200, 200}, u"hidden");
  hidden->setHidden(true);
  layout();
  struct Case {
    UIPoint pointer;
    const char16_t* expected;
  } cases[] = {{{150, 150}, u"inner"}, {{125, 125}, u"inner"}, {{50, 50}, u"outer"}, {{500, 500}, u""}};
  for (const Case& c : cases) {
    // Starts each case from a hidden tip, so text left by the previous case cannot pass for this
    // one's result.
    tip->setHidden(true);
    // An empty expected string begins with the terminating zero, so it stands for "no tooltip" and
    // expects false.
    EXPECT_EQ(tip->updateForPointer(c.pointer), *c.expected != 0);
    EXPECT_EQ(shown(), c.expected);
  }
}

TEST_F(ToolTip, AModalLayerAboveDropsTheCandidate) {
  helpful(manager.contentLayer, {0, 0, 400, 400}, u"under");
  auto modal = std::make_shared<UIView>(UIPoint{}, UISize{800, 600});
  // The modal view has no provider of its own. It swallows interaction over the whole 800 x 600
  // area, and that alone must stop the help of the view beneath from showing.
  modal->setUserInteraction(UIView::UI_Swallow);
  manager.modalLayer->addSubview(modal);
  layout();
  EXPECT_FALSE(tip->updateForPointer({50, 50}));
  // What the modal layer holds still has its tooltip.
  helpful(modal, {0, 0, 100, 100}, u"dialog");
  layout();
  EXPECT_TRUE(tip->updateForPointer({50, 50}));
  EXPECT_EQ(shown(), u"dialog");
}

TEST_F(ToolTip, WhatAHelpItemGivesAndFlagBitZero) {
  // The title is preferred, a null title falls back to the body, and HF_NoToolTip suppresses the
  // tooltip even though a title is present.
  struct Case {
    const char16_t* title;
    uint32_t flags;
    const char16_t* expected;
  } cases[] = {{u"title", 0, u"title"}, {nullptr, 0, u"body"}, {u"title", UIHelpItem::HF_NoToolTip, u""}};
  for (const Case& c : cases) {
    manager.contentLayer->removeAllSubviews(true);
    helpful(manager.contentLayer, {0, 0, 400, 400}, c.title, c.flags);
    layout();
    tip->setHidden(true);
    EXPECT_EQ(tip->updateForPointer({50, 50}), *c.expected != 0);
    EXPECT_EQ(shown(), c.expected);
  }
  // Placed at x = 500, clear of the 400 wide view left by the last case, so only its own provider
  // can answer. Returning 0 items means no tooltip, just like having no provider.
  auto silent = std::make_shared<UIView>(UIPoint{500, 0}, UISize{100, 100});
  silent->setToolTipProvider([](UIHelpItem*, uint32_t) -> uint32_t { return 0; });
  manager.contentLayer->addSubview(silent);
  layout();
  EXPECT_FALSE(tip->updateForPointer({550, 50}));
}

TEST_F(ToolTip, PlacementBesideThePointerInsideTheParent) {
  helpful(manager.contentLayer, {0, 0, 800, 600}, u"Short");  // 40 x 20 in the kit's font
  layout();
  // The offset from the pointer is 14 divided by the window scale: 100 + 14 = 114 at scale 1 and
  // 100 + 7 = 107 at scale 2. The tip is not hidden between cases, so it must also move while
  // already visible.
  struct Case {
    UIPoint pointer;
    float scale;
    UIPoint position;
  } cases[] = {
      {{100, 100}, 1.0f, {114, 114}},
      {{100, 100}, 2.0f, {107, 107}},
      // Near the right edge: shifted left to end 5 inside (794 + 50 + 5 is 49 too far).
      {{780, 100}, 1.0f, {745, 114}},
      // Near the bottom: 594 + 26 + 5 is 25 too far.
      {{100, 580}, 1.0f, {114, 569}},
  };
  for (const Case& c : cases) {
    manager.windowScale = c.scale;
    ASSERT_TRUE(tip->updateForPointer(c.pointer));
    // The 40 x 20 label plus a margin of 5 left and right and 3 above and below: 40 + 10 = 50 and
    // 20 + 6 = 26.
    EXPECT_EQ(*tip->getSize(), (UISize{50, 26}));
    EXPECT_EQ(*tip->getLabel()->getPosition(), (UIPoint{5, 3}));
    EXPECT_EQ(*tip->getPosition(), c.position) << c.pointer.x << "," << c.pointer.y << " at " << c.scale;
  }
}

TEST_F(ToolTip, ALongTitleWrapsAt240AndGrows) {
  helpful(manager.contentLayer, {0, 0, 800, 600}, u"one two three four five six seven eight nine ten");
  layout();
  ASSERT_TRUE(tip->updateForPointer({10, 10}));
  // kMaxWidth limits the label, not the tip, so the two side margins of 5 come on top. The height
  // below is two text lines plus the margins of 3.
  EXPECT_LE(tip->getSize()->width, UIToolTip::kMaxWidth + 10.0f);
  EXPECT_EQ(tip->getSize()->height, 2 * uitest::FakeTextContext::LINE_HEIGHT + 6.0f);
}

TEST_F(ToolTip, FadesInAndOutOnce) {
  helpful(manager.contentLayer, {0, 0, 800, 600}, u"Short");
  layout();
  ASSERT_TRUE(tip->updateForPointer({10, 10}));
  EXPECT_FALSE(tip->isHidden());
  // Halfway through the 0.2 second fade, t = 0.5, which gives 0.5 x 0.5 = 0.25.
  clock.advance(0.1f);
  EXPECT_FLOAT_EQ(tip->getCurrentAlpha(), 0.25f);  // t squared
  clock.advance(0.1f);
  EXPECT_EQ(tip->getCurrentAlpha(), 1.0f);
  tip->hide();
  clock.advance(0.1f);
  EXPECT_FLOAT_EQ(tip->getCurrentAlpha(), 0.25f);  // 1 - t (2 - t)
  // Called at t = 0.5 of the fade-out. Had it restarted the fade, alpha would not reach 0 after
  // the next 0.1 seconds.
  tip->hide();  // a second hide does not restart the fade
  clock.advance(0.1f);
  EXPECT_EQ(tip->getCurrentAlpha(), 0.0f);
  clock.advance(0.02f);  // an animation ends in the frame after its last value
  EXPECT_TRUE(tip->isHidden());
  tip->hide();
  EXPECT_TRUE(tip->isHidden());
  // Shown again while fading out: it stays.
  ASSERT_TRUE(tip->updateForPointer({10, 10}));
  clock.advance(0.2f);
  tip->hide();
  clock.advance(0.05f);
  ASSERT_TRUE(tip->updateForPointer({10, 10}));
  // Longer than a whole fade, so a hide still pending from before would have finished and hidden
  // the tip by now.
  clock.advance(0.3f);
  EXPECT_FALSE(tip->isHidden());
  EXPECT_EQ(tip->getCurrentAlpha(), 1.0f);
}

TEST_F(ToolTip, AttachedItGoesToTheFrontHidden) {
  auto parent = std::make_shared<UIView>(UIPoint{}, UISize{100, 100});
  auto other = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  auto fresh = std::make_shared<UIToolTip>();
  // Made visible on purpose, so the isHidden check below shows that attaching hides it and not
  // that it was never shown.
  fresh->setHidden(false);
  parent->addSubview(fresh);
  parent->addSubview(other);
  EXPECT_TRUE(fresh->isHidden());
  EXPECT_FALSE(fresh->updateForPointer({5, 5}));  // nothing offers help
  EXPECT_EQ(UIToolTip().getAlpha(), 0.0f);
}

}  // namespace
