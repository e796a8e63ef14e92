/*
 * Puts a PtzPresetBar into a test view manager and checks what it shows against what it sends. The
 * fixture sets the bar's command callbacks to recorders: a test hands in a preset list, clicks or
 * saves, then compares the recorded commands, the visible labels and the dialog's contents. Clicks
 * are followed by a settle before the result is read. Slots count from 0 in the code and the
 * commands but from 1 in the texts, so slot 2 is item "3:" in the dialog.
 */
#include "app/video/ptz_preset_bar.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/video/preset_slot_selection_view_controller.h"
#include "ui/dropdown_list.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/modal_flyout.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "video_pane_kit.h"

namespace {

using app::PtzPresetBar;
using app::UIVideoView;

// The name is optional because a store can carry a null pointer, which must stay distinct from an
// empty name: the first becomes nullopt, the second an empty string.
struct Command {
  std::string kind;
  uint16_t slot;
  std::optional<std::u16string> name;
  bool operator==(const Command&) const = default;
};

struct PtzPresetBarTest : ::testing::Test {
  uitest::ViewManagerHarness h;
  std::unique_ptr<PtzPresetBar> bar = std::make_unique<PtzPresetBar>();
  std::vector<Command> commands;

  PtzPresetBarTest() {
    bar->recallCommand = [this](uint16_t s) { commands.push_back({"recall", s, {}}); };
    bar->clearCommand = [this](uint16_t s) { commands.push_back({"clear", s, {}}); };
    bar->storeCommand = [this](uint16_t s, const char16_t* n) {
      commands.push_back({"store", s, n ? std::optional<std::u16string>(n) : std::nullopt});
    };
    // The pointer goes straight into the string here, so a rename has to come with a non-null
    // name; only store may pass null.
    bar->renameCommand = [this](uint16_t s, const char16_t* n) { commands.push_back({"rename", s, n}); };
    bar->view()->setPosition({100, 500});
    h.manager->getContentLayer()->addSubview(bar->view());
    h.root->updateLayout(true);
  }
  // This body runs before the members are destroyed, so open modals are dismissed and settled
  // while the bar and the view manager still exist.
  ~PtzPresetBarTest() override {
    h.manager->dismissAllModals();
    h.settle();
    UITextFieldSelectionHelper::releaseInstance();
  }

  // Walks the slots in index order, so the result is sorted by slot whatever the order of the
  // camera's list. The tests expect a label's tag to be its slot index.
  std::vector<std::pair<uint64_t, std::u16string>> shownLabels() const {
    std::vector<std::pair<uint64_t, std::u16string>> out;
    for (uint32_t i = 0; i < PtzPresetBar::SLOT_COUNT; ++i) {
      const UILabel* label = bar->slot(i).label.get();
      if (!label->isHidden()) out.emplace_back(label->getTag(), label->getText());
    }
    return out;
  }
  UIView* modalLayer() { return h.manager->getRootView().get(); }
  // Opens the save dialog through the flyout's save button.
  void openDialog() {
    // A failed ASSERT leaves only this helper, not the calling test, which is why callers check
    // the field or the list again afterwards.
    panetest::click(h, bar->view().get());
    h.settle();
    ASSERT_TRUE(bar->modalFlyout()->isPresented());
    panetest::click(h, bar->saveButton().get());
    h.settle();
  }
  UITextField* nameField() {
    auto fields = panetest::findViews<UITextField>(modalLayer());
    return fields.empty() ? nullptr : fields.front();
  }
  UIDropDownList* slotList() {
    auto lists = panetest::findViews<UIDropDownList>(modalLayer());
    return lists.empty() ? nullptr : lists.front();
  }
};

TEST_F(PtzPresetBarTest, TheCameraListShowsUsedSlotsOnlyAndIgnoresNumbersBeyondTheSlots) {
  const std::u16string longName(80, u'x');
  // Index 9 lies past the last slot, 7, so three of the four entries remain. Slot 5 has no name
  // and falls back to its number plus one, and the 80 characters for slot 7 are cut to
  // MAX_PRESET_NAME.
  const UIVideoView::PresetEntry entries[] = {
      {u"Gate", 2, 0, 0}, {u"", 5, 0, 0}, {u"Beyond", 9, 0, 0}, {longName, 7, 0, 0},
  };
  bar->setPresets(entries, 4);
  const auto shown = shownLabels();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], (std::pair<uint64_t, std::u16string>{2, u"Gate"}));
  EXPECT_EQ(shown[1], (std::pair<uint64_t, std::u16string>{5, u"Pre-pos. 6"}));
  EXPECT_EQ(shown[2].second.size(), UIVideoView::MAX_PRESET_NAME);
  for (uint32_t i : {0u, 1u, 3u, 4u, 6u}) EXPECT_FALSE(bar->slot(i).used) << i;

  // A list longer than the slots is cut to its first eight entries; a new list starts afresh.
  std::vector<UIVideoView::PresetEntry> many;
  // The first eight entries run from index 7 down to 0 and fill every slot. The last two get 7 and
  // 6, the former then set to 0, so they only repeat slots already filled.
  for (uint16_t i = 0; i < 10; ++i) many.push_back({u"", static_cast<uint16_t>(7 - i % 8), 0, 0});
  many[8].index = 0;
  bar->setPresets(many.data(), many.size());
  EXPECT_EQ(shownLabels().size(), 8u);
  bar->setPresets(entries, 1);
  EXPECT_EQ(shownLabels().size(), 1u);
}

TEST_F(PtzPresetBarTest, PickingALabelRecallsItsSlotAndClosesTheFlyout) {
  const UIVideoView::PresetEntry entries[] = {{u"Gate", 2, 0, 0}, {u"", 5, 0, 0}};
  bar->setPresets(entries, 2);
  panetest::click(h, bar->view().get());
  h.settle();
  ASSERT_TRUE(bar->modalFlyout()->isPresented());
  panetest::click(h, bar->slot(5).label.get());
  h.settle();
  EXPECT_EQ(commands, (std::vector<Command>{{"recall", 5, {}}}));
  EXPECT_FALSE(bar->modalFlyout()->isPresented());
  // Closing hides the slots the camera does not use.
  EXPECT_EQ(shownLabels().size(), 2u);
}

TEST_F(PtzPresetBarTest, SavingStoresAndRenamesOnlyWhileNamingIsAllowed) {
  struct Case {
    bool naming;
    const char16_t* name;
    std::vector<Command> expected;
    std::u16string label;
  };
  // Each case starts again from a list that names slot 0 "Old". With naming allowed a save sends
  // store and then rename, even for an empty name, whose label falls back to "Pre-pos. 1". Without
  // naming only a store with no name goes out and the label keeps "Old".
  const Case cases[] = {
      {true, u"Hall", {{"store", 0, u"Hall"}, {"rename", 0, u"Hall"}}, u"Hall"},
      {true, u"", {{"store", 0, u""}, {"rename", 0, u""}}, u"Pre-pos. 1"},
      {false, nullptr, {{"store", 0, std::nullopt}}, u"Old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.label));
    const UIVideoView::PresetEntry old[] = {{u"Old", 0, 0, 0}};
    bar->setPresets(old, 1);
    bar->setNamingEnabled(c.naming);
    commands.clear();
    bar->saveToSlot(0, c.name);
    EXPECT_EQ(commands, c.expected);
    EXPECT_EQ(bar->slot(0).label->getText(), c.label);
    EXPECT_TRUE(bar->slot(0).used);
    EXPECT_FALSE(bar->slot(0).label->isHidden());
  }
  const auto texts = panetest::notifications(h);
  ASSERT_EQ(texts.size(), 1u);  // the same text and kind is listed once
  EXPECT_EQ(texts[0], u"Pre-position saved");
}

// The entries come in as slots 2 and 0, yet the dialog lists all eight by index, with text only
// for used slots. The field starts with the selected slot's fallback text, so saving it untouched
// sends "Pre-pos. 1" as a real name.
TEST_F(PtzPresetBarTest, TheDialogListsEightSlotsAndSavesTheFirstSlotsTextUnedited) {
  const UIVideoView::PresetEntry entries[] = {{u"Gate", 2, 0, 0}, {u"", 0, 0, 0}};
  bar->setPresets(entries, 2);
  openDialog();
  UIDropDownList* list = slotList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->getItemCount(), 8u);
  std::vector<std::u16string> items;
  for (uint32_t i = 0; i < 8; ++i) items.push_back(static_cast<UILabel*>(list->getItem(i))->getText());
  EXPECT_EQ(items, (std::vector<std::u16string>{u"1: Pre-pos. 1", u"2:", u"3: Gate", u"4:", u"5:", u"6:",
                                                 u"7:", u"8:"}));
  EXPECT_EQ(list->getSelectedIndex(), 0);
  ASSERT_TRUE(nameField());
  EXPECT_EQ(std::u16string(nameField()->getText()), u"Pre-pos. 1");
  EXPECT_TRUE(nameField()->isEnabled());
  EXPECT_EQ(nameField()->getPlaceholder(), u"Unnamed pre-position");

  UIButton* save = panetest::findButton(modalLayer(), u"Save");
  ASSERT_TRUE(save);
  panetest::click(h, save);
  h.settle();
  EXPECT_EQ(commands, (std::vector<Command>{{"store", 0, u"Pre-pos. 1"}, {"rename", 0, u"Pre-pos. 1"}}));
  EXPECT_FALSE(nameField());
  EXPECT_FALSE(bar->modalFlyout()->isPresented());
}

TEST_F(PtzPresetBarTest, PickingASlotShowsItsTextAndNamesStopAtNineteenCharacters) {
  const UIVideoView::PresetEntry entries[] = {{u"Gate", 2, 0, 0}};
  bar->setPresets(entries, 1);
  openDialog();
  UIDropDownList* list = slotList();
  ASSERT_TRUE(list && nameField());
  list->openFlyout();
  h.settle();
  panetest::click(h, list->getItem(2));
  h.settle();
  EXPECT_EQ(std::u16string(nameField()->getText()), u"Gate");
  // 26 letters go in and 19 stay, so the stored name ends at "s".
  nameField()->setText(u"abcdefghijklmnopqrstuvwxyz", false);
  EXPECT_EQ(std::u16string(nameField()->getText()).size(), 19u);
  panetest::click(h, panetest::findButton(modalLayer(), u"Save"));
  h.settle();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], (Command{"store", 2, u"abcdefghijklmnopqrs"}));
}

TEST_F(PtzPresetBarTest, WithoutNamingTheFieldIsDisabledAndNoNameIsSent) {
  const UIVideoView::PresetEntry entries[] = {{u"Gate", 0, 0, 0}};
  bar->setPresets(entries, 1);
  bar->setNamingEnabled(false);
  openDialog();
  ASSERT_TRUE(nameField());
  EXPECT_FALSE(nameField()->isEnabled());
  panetest::click(h, panetest::findButton(modalLayer(), u"Save"));
  h.settle();
  EXPECT_EQ(commands, (std::vector<Command>{{"store", 0, std::nullopt}}));
  EXPECT_EQ(bar->slot(0).label->getText(), u"Gate");
}

TEST_F(PtzPresetBarTest, ADialogThatOutlivesItsBarSavesNothing) {
  openDialog();
  ASSERT_TRUE(nameField());
  // Only the bar goes; the dialog stays in the view tree, and its Save button must still close it
  // without a command.
  bar.reset();
  panetest::click(h, panetest::findButton(modalLayer(), u"Save"));
  h.settle();
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(nameField());
}

}  // namespace

namespace {

// A slot the camera no longer reports (cleared from another client) keeps no name: neither its
// label nor the save dialog names it.
TEST_F(PtzPresetBarTest, ASlotTheCameraNoLongerReportsKeepsNoName) {
  const UIVideoView::PresetEntry named[] = {{u"Gate", 2, 0, 0}, {u"Hall", 4, 0, 0}};
  bar->setPresets(named, 2);
  // Passes just the second entry, so slot 2 drops out of the list while slot 4 stays.
  bar->setPresets(named + 1, 1);
  EXPECT_EQ(bar->slot(2).label->getText(), u"");
  openDialog();
  UIDropDownList* list = slotList();
  ASSERT_TRUE(list);
  EXPECT_EQ(static_cast<UILabel*>(list->getItem(2))->getText(), u"3:");
  EXPECT_EQ(static_cast<UILabel*>(list->getItem(4))->getText(), u"5: Hall");
}

}  // namespace

namespace {

// Saving without naming to a slot that has no text yet shows it as the camera lists an unnamed
// pre-position, not as a blank row of the flyout.
TEST_F(PtzPresetBarTest, SavingWithoutNamingToANewSlotShowsItsNumber) {
  bar->setNamingEnabled(false);
  bar->saveToSlot(3, nullptr);
  EXPECT_EQ(shownLabels(), (std::vector<std::pair<uint64_t, std::u16string>>{{3, u"Pre-pos. 4"}}));
}

}  // namespace
