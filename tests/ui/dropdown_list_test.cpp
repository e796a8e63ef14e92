/*
 * Checks how a drop-down list lends its options to its flyout and takes them back, which callbacks
 * it fires in which order, and how the wheel, removal and the title's width change what it shows.
 * The fixture puts a list of three options on the scene's content layer and writes the callbacks
 * into a log that tests compare as a whole. Opening and closing are animated, so tests move the
 * scene's clock and lay out again before they look at the result. The last test repeats the
 * closing on the real view manager, with another modal below the flyout.
 */
#include "ui/dropdown_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "overlay_scene.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/modal_flyout.h"

namespace {

using Log = std::vector<std::string>;

// Narrows each UTF-16 unit to one char, which is enough for the ASCII texts used here. A null view
// or one that is no label gives "?", so a wrong item shows up in the log instead of crashing the
// test.
std::string textOf(const std::shared_ptr<UIView>& view) {
  auto* label = dynamic_cast<UILabel*>(view.get());
  if (!label) return "?";
  std::string out;
  for (char16_t c : label->getText()) out.push_back(static_cast<char>(c));
  return out;
}

struct DropDown : uitest::OverlayScene {
  std::shared_ptr<UIDropDownList> list = std::make_shared<UIDropDownList>(UIPoint{100, 100}, UISize{300, 30});
  std::vector<std::shared_ptr<UILabel>> options;
  Log log;

  DropDown() {
    manager.contentLayer->addSubview(list);
    for (const char16_t* text : {u"one", u"two", u"three"}) {
      options.push_back(std::make_shared<UILabel>(UIPoint{}, UISize{80, 20}, text));
      // Index 99 lies past the end, which appends: the list's indices match those of options.
      list->insertItem(options.back(), 99);
    }
    // The suffix records whether the flyout was still visible at the moment of the call. That is
    // how the tests tell a callback fired at the choice from one fired after the fade-out.
    list->itemSettledCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
      log.push_back("settled " + textOf(item) + (list->getFlyout()->isHidden() ? "" : " while shown"));
    };
    list->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
      log.push_back("changed " + textOf(item) + (list->getFlyout()->isHidden() ? "" : " while shown"));
    };
    list->flyoutClosedCallback_ = [this](UIDropDownList*) { log.push_back("closed"); };
    layout();
  }
  // The callbacks capture this fixture, while the list sits on a layer owned by the base class and
  // may outlive log. Clearing them keeps a late call from reaching destroyed members.
  ~DropDown() override {
    list->itemSettledCallback_ = {};
    list->selectionChangedCallback_ = {};
    list->flyoutClosedCallback_ = {};
  }
  // Opens by keyboard. A failed ASSERT leaves this helper but not the calling test, which then
  // goes on with a closed flyout.
  void open() {
    const UIInputEvent enter = key(UET_KeyDown, UIK_Enter);
    ASSERT_TRUE(list->onKeyDown(&enter));
    ASSERT_TRUE(list->isFlyoutOpen());
    // Three frames make 0.45 s, more than the 0.3 s opening; the surplus matters because an
    // animation ends in the frame after its last value.
    clock.advanceFrames(3, 0.15f);
    layout();
  }
  void settle() {
    clock.advanceFrames(4, 0.1f);
    layout();
  }
  bool wheel(float delta) {
    UIInputEvent e = event(UET_Wheel);
    // The point (150, 110) lies inside the list, which spans 100 to 400 across and 100 to 130
    // down. A positive delta means up.
    e.wheel = {0, 150, 110, delta, 0.0f, 0};
    return list->onEvent(&e);
  }
};

TEST_F(DropDown, ChoosingSettlesClosesThenReportsTheSelection) {
  list->selectItemAt(0);
  EXPECT_EQ(list->getShownView(), options[0]);
  EXPECT_EQ(options[0]->getParentView(), list.get());
  // Drops whatever the preparing selection logged, so that the log holds just the effects of the
  // choice.
  log.clear();
  open();
  // The shown option went back into the flyout.
  EXPECT_EQ(options[0]->getParentView(), list->getFlyout()->getContainer().get());
  EXPECT_EQ(list->getFlyout()->getParentView(), manager.modalLayer.get());
  list->getFlyout()->chooseItem(options[1]);
  EXPECT_EQ(log, (Log{"settled two while shown"}));
  // The list counts as closed from the choice on, although the flyout is still visible and fading.
  EXPECT_FALSE(list->isFlyoutOpen());
  settle();
  // The selection is reported after the fade-out and before the close, so a handler of the change
  // finds the flyout hidden.
  EXPECT_EQ(log, (Log{"settled two while shown", "changed two", "closed"}));
  EXPECT_EQ(list->getSelectedIndex(), 1);
  EXPECT_EQ(list->getShownView(), options[1]);
  EXPECT_EQ(options[1]->getParentView(), list.get());
  EXPECT_EQ(manager.getFirstResponder(), list.get());
}

TEST_F(DropDown, DismissingSettlesTheUnchangedOptionWithoutASelection) {
  list->selectItemAt(2);
  log.clear();
  open();
  const UIInputEvent escape = key(UET_KeyDown, UIK_Escape);
  EXPECT_TRUE(list->getFlyout()->onKeyDown(&escape));
  // The modal wrapper remembers that no item was chosen. The list still settles its old option,
  // which has to move back out of the flyout, but reports no change.
  EXPECT_TRUE(list->getModalFlyout()->wasDismissedWithoutChoice());
  settle();
  EXPECT_EQ(log, (Log{"settled three while shown", "closed"}));
  EXPECT_EQ(list->getShownView(), options[2]);
}

TEST_F(DropDown, TheWheelStepsWithinTheEnds) {
  list->setWheelSelectionEnabled(true);
  list->selectItemAt(0);
  log.clear();
  EXPECT_TRUE(wheel(1.0f));  // up from the first: nothing, still handled
  EXPECT_EQ(list->getSelectedIndex(), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(wheel(-1.0f));
  EXPECT_TRUE(wheel(-1.0f));
  EXPECT_EQ(list->getSelectedIndex(), 2);
  // Index 0 goes to 1 and then 2, with a settled and changed pair for each step. No entry says
  // "while shown", since the wheel selects without opening the flyout.
  EXPECT_EQ(log, (Log{"settled two", "changed two", "settled three", "changed three"}));
  EXPECT_TRUE(wheel(-1.0f));  // down from the last
  EXPECT_EQ(list->getSelectedIndex(), 2);
  EXPECT_EQ(list->getShownView(), options[2]);
  list->setWheelSelectionEnabled(false);
  // With the wheel switched off the event is left unhandled.
  EXPECT_FALSE(wheel(1.0f));
}

TEST_F(DropDown, RemovingTheSelectedOptionShowsThePlaceholder) {
  list->selectItemAt(1);
  EXPECT_EQ(list->removeItem(5), nullptr);  // past the end: nothing goes
  EXPECT_EQ(list->getItemCount(), 3u);
  EXPECT_EQ(list->removeItem(1), options[1]);
  EXPECT_EQ(list->getSelectedIndex(), -1);
  EXPECT_EQ(list->getShownView(), list->getPlaceholder());
  EXPECT_EQ(list->getPlaceholder()->getParentView(), list.get());
  EXPECT_EQ(options[1]->getParentView(), nullptr);
  // Past the end a selection clears it.
  list->selectItemAt(0);
  EXPECT_EQ(list->selectItemAt(7), nullptr);
  EXPECT_EQ(list->getShownView(), list->getPlaceholder());
  options[2]->setTag(42);
  list->selectItemByTag(42);
  EXPECT_EQ(list->getSelectedItem(), options[2]);
  // A tag that no option carries leaves the selection alone, unlike an index past the end, which
  // clears it.
  list->selectItemByTag(7);
  EXPECT_EQ(list->getSelectedItem(), options[2]);
  list->removeAllItems();
  EXPECT_EQ(list->getItemCount(), 0u);
  EXPECT_EQ(list->getShownView(), list->getPlaceholder());
  // With no options, activating does nothing.
  const UIInputEvent enter = key(UET_KeyDown, UIK_Enter);
  // The key still counts as handled, even though there is nothing to open.
  EXPECT_TRUE(list->onKeyDown(&enter));
  EXPECT_FALSE(list->isFlyoutOpen());
}

// A width of 0 measures the text: 8 characters of 8 give 64. The option starts 5 after the title
// and ends at the button, so its width is 300 - 30 - 69 = 201, or 300 - 30 - 105 = 165 with the
// title fixed at 100.
TEST_F(DropDown, TheTitleWidthPlacesTheOption) {
  struct Case {
    float width;
    float titleWidth;
    float x;
    float optionWidth;
  } cases[] = {
      // "Options:" is 64 wide in the kit's font; the option runs from 69 to the button's 30.
      {0, 64, 69, 201},
      {100, 100, 105, 165},
  };
  list->selectItemAt(0);
  for (const Case& c : cases) {
    list->setTitle(u"Options:", c.width);
    list->layoutSubviews({});
    EXPECT_EQ(list->getTitleLabel()->getSize()->width, c.titleWidth);
    EXPECT_EQ(*options[0]->getPosition(), (UIPoint{c.x, 0}));
    EXPECT_EQ(options[0]->getSize()->width, c.optionWidth);
  }
}

TEST_F(DropDown, TheSelectedOptionOpensWhereTheListShowsIt) {
  // Moved down to leave room above. The second row lies 50 below the flyout's top, so the flyout
  // starts at 300 - 50 = 250; from the fixture's y of 100 it would start at 50, within the 65 that
  // a modal flyout keeps clear.
  list->setPosition({100, 300});
  list->selectItemAt(1);
  layout();
  open();
  // The option sat at (69, 0) in the list at (100, 300); its row opens there.
  EXPECT_EQ(*options[1]->getPosition(), (UIPoint{10, 50}));
  UIPoint window;
  options[1]->convertToWindow(&window, {});
  EXPECT_EQ(window, (UIPoint{169, 300}));
  // The flyout is at least as wide as the list beside its title.
  EXPECT_EQ(list->getFlyout()->getSize()->width, 236.0f);
}

TEST(DropDownDeath, RemovingAViewThatIsNoOptionIsFatal) {
  uitest::FakeViewManager manager;
  auto list = std::make_shared<UIDropDownList>(UIPoint{}, UISize{300, 30});
  auto stranger = std::make_shared<UIView>(UIPoint{}, UISize{10, 10});
  // The statement runs in a child process, and the pattern must match what the failing check
  // prints there. Rewording that condition therefore breaks this test.
  EXPECT_DEATH(list->removeItemView(stranger), "idx != -1");
}

// On the real view manager, a list in a modal (a dialog's form): while the flyout fades out
// after a choice or a dismissal, a layout of the list or a second dismissal request closes
// nothing more; the modal under the flyout stays.
TEST(DropDownOnTheViewManager, TheFadingFlyoutLeavesTheModalBelowIt) {
  // Sends the cancel event straight to the flyout, so that it arrives even when the flyout is
  // already fading and might no longer get keys.
  const auto cancel = [](UIView& flyout) {
    UIInputEvent e;
    e.type = UET_DialogCancel;
    flyout.onEvent(&e);
  };
  enum Second { kRetitle, kEscape };
  // Runs the four pairs of first and second action, each on a fresh harness so that no modal or
  // animation carries over.
  for (const bool choose : {true, false}) {
    for (const Second second : {kRetitle, kEscape}) {
      uitest::ViewManagerHarness h;
      auto below = h.modal("dialog", {0, 0}, {800, 600}, MM_Dimmed);
      h.settle();
      auto list = std::make_shared<UIDropDownList>(UIPoint{100, 100}, UISize{300, 30});
      below->probe()->addSubview(list);
      std::vector<std::shared_ptr<UILabel>> options;
      for (const char16_t* text : {u"one", u"two"}) {
        options.push_back(std::make_shared<UILabel>(UIPoint{}, UISize{80, 20}, text));
        list->insertItem(options.back(), 99);
      }
      h.settle();
      // Kept for comparison: after a dismissal the list must still have this selection, whatever
      // it was.
      const std::shared_ptr<UIView> before = list->getSelectedItem();
      h.focus(list);
      ASSERT_TRUE(h.key(UIK_Enter));
      h.settle();
      ASSERT_TRUE(list->isFlyoutOpen());
      if (choose) {
        list->getFlyout()->chooseItem(options[1]);
      } else {
        cancel(*list->getFlyout());
      }
      // 0.05 s is well within the 0.3 s dismissal, so the second action meets a flyout that is
      // still fading.
      h.clock.advance(0.05f);
      h.root->updateLayout(false);
      if (second == kRetitle) {
        list->setTitle(u"Mode", 60.0f);
        h.root->updateLayout(false);
      } else {
        cancel(*list->getFlyout());
      }
      h.settle();
      EXPECT_FALSE(list->isFlyoutOpen()) << choose << second;
      // A second dismissal that went to the top modal instead of the flyout would have taken this
      // one away.
      EXPECT_TRUE(h.manager->isTopModal(below.get())) << choose << second;
      EXPECT_EQ(list->getSelectedItem(), choose ? options[1] : before) << choose << second;
    }
  }
}

}  // namespace
