/*
 * Drives the application settings dialog on fake text, graphics and view manager objects, and
 * checks its rows, what OK stores and how its header is laid out. The fixture owns the AppSettings
 * that each dialog edits and restores the process-wide date locale and clock. Tests open a dialog
 * with shown(), or only load its view when they call viewDidResize themselves, and then act
 * through choose() and press(). The last test puts a script named xdg-open first in PATH and reads
 * what the support button handed to it.
 */
#include "app/settings/app_settings_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/settings/app_settings.h"
#include "app/settings/app_settings_key_values.h"
#include "foundation/platform/date_locale.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/dropdown_list.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/text_box.h"
#include "ui/toggle_button.h"

namespace fs = std::filesystem;

namespace {

// Appends the view and then its subviews, depth first. An entry with a negative sort index is left
// out together with everything below it, so restartNotices() does not count text in there.
void collect(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<UIView>>* out) {
  if (!view) return;
  out->push_back(view);
  for (const UISubviewEntry& entry : view->getSubviews()) {
    if (entry.sort_index >= 0) collect(entry.view, out);
  }
}

// Asks the tooltip provider for a single item. Without a provider, or when it reports any number
// but 1, the result is an empty string, which then fails the comparison in the test.
std::u16string helpText(UIView& view) {
  UIHelpItem item;
  if (!view.getToolTipProvider() || view.getToolTipProvider()(&item, 1) != 1) return {};
  return item.text;
}

class AppSettingsDialogTest : public ::testing::Test {
 protected:
  AppSettingsDialogTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.contentLayer->addSubview(manager.modalLayer);
    // Locale and clock belong to the process, not to the fixture, so a test that presses OK would
    // otherwise change the tests after it.
    savedLocale_ = sys::dateLocaleIndex();
    saved24_ = sys::uses24HourClock();
  }
  ~AppSettingsDialogTest() override {
    // The layers are emptied in the destructor's body, while the fake contexts still exist; the
    // members are destroyed only after it.
    manager.modalLayer->removeAllSubviews(true);
    manager.contentLayer->removeAllSubviews(true);
    sys::setDateLocaleIndex(savedLocale_);
    sys::setUses24HourClock(saved24_);
  }
  // Opens a dialog on the fixture's settings. The choices pointer may be null, which leaves the
  // dialog without a reset button; a store that is passed in must outlive the dialog's use of it.
  std::shared_ptr<app::AppSettingsDialog> shown(app::AppSettingsKeyValues* choices) {
    auto dialog = std::make_shared<app::AppSettingsDialog>(&settings, choices, nullptr, 560.0f);
    dialog->setVersionText(u"Vireska\nVersion 2.2.0.36");
    dialog->show(nullptr);
    return dialog;
  }
  size_t restartNotices() {
    std::vector<std::shared_ptr<UIView>> views;
    collect(manager.modalLayer, &views);
    size_t n = 0;
    for (const auto& view : views) {
      auto* box = dynamic_cast<UITextBox*>(view.get());
      // The cast gives null for a view that is not a text box, and the && then stops before
      // getLabel; a match adds 1.
      n += box && box->getLabel()->getText() == u"Changes will only take effect after restarting the app.";
    }
    return n;
  }
  // Selects the row and then runs the list's callback by hand, if one is set, so that the dialog
  // hears of the choice. Tests that call selectItemByTag directly do not take this second step.
  static void choose(UIDropDownList& list, uint32_t index) {
    std::shared_ptr<UIView> item = list.selectItemAt(index);
    if (list.selectionChangedCallback_) list.selectionChangedCallback_(&list, item);
  }
  // Calls the click handler directly with an empty input event, so no layout or hit testing is
  // involved.
  static void press(const std::shared_ptr<UIButton>& button) { button->onClick(button.get(), UIEvent(UIInputEvent())); }

  // The order of these members matters: they are destroyed in reverse, so the manager goes before
  // the graphics and text contexts whose addresses were handed out in the constructor.
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  app::AppSettings settings;

 private:
  uint32_t savedLocale_ = 0;
  bool saved24_ = false;
};

// Three stores give three states of the row: a null store has no button, an empty one has a
// disabled button, and one with an entry has an enabled button.
TEST_F(AppSettingsDialogTest, TheHiddenDialogsRowFollowsTheStore) {
  auto none = shown(nullptr);
  EXPECT_EQ(none->getTitle(), u"Application settings");
  EXPECT_EQ(none->getKind(), 4u);
  EXPECT_EQ(none->getResetButton(), nullptr);

  app::AppSettingsKeyValues empty;
  auto nothing = shown(&empty);
  ASSERT_NE(nothing->getResetButton(), nullptr);
  EXPECT_FALSE(nothing->getResetButton()->isEnabled());
  EXPECT_EQ(helpText(*nothing->getResetButton()), u"You have not hidden any dialogs yet.");

  app::AppSettingsKeyValues some;
  some.set(app::AppSettingsKey{{1}}, 2);
  auto dialog = shown(&some);
  std::shared_ptr<UIButton> reset = dialog->getResetButton();
  EXPECT_TRUE(reset->isEnabled());
  EXPECT_EQ(helpText(*reset), u"Dialogs that you have hidden will be shown again.");
  // The press has to empty the caller's store itself and disable the button right away, without
  // the dialog being opened again.
  press(reset);
  EXPECT_TRUE(some.isEmpty());
  EXPECT_FALSE(reset->isEnabled());
  EXPECT_EQ(helpText(*dialog->getClockToggle()), u"Select the box to switch to 24-hour time format");
}

TEST_F(AppSettingsDialogTest, DateFormatChangesShowTheRestartNoticeOncePerAppearance) {
  sys::setDateLocaleIndex(sys::systemDateLocaleIndex());
  auto dialog = shown(nullptr);
  const uint32_t current = sys::dateLocaleIndex();
  // The remainder keeps both picks within the three rows and different from each other: with
  // current at 1 they are 2 and 0. Two changes must still leave a single notice.
  choose(*dialog->getDateFormatList(), (current + 1) % 3);
  choose(*dialog->getDateFormatList(), (current + 2) % 3);
  EXPECT_EQ(restartNotices(), 1u);
}

TEST_F(AppSettingsDialogTest, OKStoresTheChoicesAndLeavesAnUntouchedClockToTheLocale) {
  settings.hourFormat = 0;
  settings.usageMode = 0;
  // A tag is stored beforehand so that the empty string expected after OK proves that the field
  // was rewritten.
  std::strcpy(settings.dateLocale, "de-DE");
  const uint32_t system = sys::systemDateLocaleIndex();
  const bool clock = sys::uses24HourClock();
  auto dialog = shown(nullptr);
  // Item 38: the stored "Automatic" leaves the list enabled.
  EXPECT_TRUE(dialog->getUsageModeList()->isEnabled());
  // The list's row 2 is expected in the settings as usage mode 2, with no translation on the way.
  choose(*dialog->getUsageModeList(), 2);
  dialog->getDateFormatList()->selectItemByTag(system);
  press(dialog->getButton(DDB_OK));
  EXPECT_EQ(settings.usageMode, 2);
  EXPECT_STREQ(settings.dateLocale, "");  // the system's own locale
  // The toggle was not touched, so the 0 stays and the running clock keeps its format.
  EXPECT_EQ(settings.hourFormat, 0);
  EXPECT_EQ(sys::uses24HourClock(), clock);
  EXPECT_EQ(sys::dateLocaleIndex(), system);

  // A touched toggle and another locale are stored.
  auto again = shown(nullptr);
  // Any locale but the system's will do, since the system's own is stored as an empty string; with
  // system at 2 this picks 0.
  const uint32_t other = (system + 1) % 3;
  again->getDateFormatList()->selectItemByTag(other);
  // The toggle is flipped from whatever it shows and read back below, so the test holds for either
  // starting clock. A checked box is stored as 2 and an unchecked one as 1; 0 remains for an
  // untouched toggle.
  again->getClockToggle()->setChecked(!again->getClockToggle()->isChecked(), true);
  const bool on = again->getClockToggle()->isChecked();
  press(again->getButton(DDB_OK));
  EXPECT_STREQ(settings.dateLocale, sys::dateLocaleTag(other));
  EXPECT_EQ(settings.hourFormat, on ? 2 : 1);
  EXPECT_EQ(sys::uses24HourClock(), on);
}

TEST_F(AppSettingsDialogTest, AResizeToFiveHundredShrinksTheHeaderOnce) {
  // Loaded but not shown: showing it sizes it, which already runs the resize.
  auto dialog = std::make_shared<app::AppSettingsDialog>(&settings, nullptr, nullptr, 560.0f);
  dialog->setVersionText(u"Vireska\nVersion 2.2.0.36");
  std::shared_ptr<UIView> root;
  dialog->getView(&root);
  // A fatal check, because the later heights and offsets count from 120.
  ASSERT_EQ(dialog->getHeader()->getSize()->height, 120.0f);
  // Taken before the resize: the header loses 120 - 101 = 19, and the label must move up by the
  // same 19.
  const float labelY = dialog->getVersionLabel()->getPosition()->y;
  const UISize size{500, 560};
  const UISize narrower{480, 560};
  dialog->viewDidResize(&size, &narrower);
  EXPECT_EQ(dialog->getHeader()->getSize()->height, 101.0f);
  EXPECT_EQ(dialog->getVersionLabel()->getPosition()->y, labelY - 19.0f);
  const float width = dialog->getHeader()->getSize()->width;
  // The button keeps 20 from the header's right edge: in a header 500 wide, a button 120 wide
  // would start at 500 - 20 - 120 = 360.
  EXPECT_EQ(*dialog->getSupportButton()->getPosition(),
            (UIPoint{width - 20 - dialog->getSupportButton()->getSize()->width, 35}));
  EXPECT_EQ(dialog->getAboutButton()->getPosition()->y, 69.0f);
  // The same call again must change nothing; a shrink applied twice would leave the header at 82
  // and the label 38 higher.
  dialog->viewDidResize(&size, &narrower);
  EXPECT_EQ(dialog->getHeader()->getSize()->height, 101.0f);
  EXPECT_EQ(dialog->getVersionLabel()->getPosition()->y, labelY - 19.0f);
}

// The version text ends before the header's buttons, as made and in the 500-wide layout.
TEST_F(AppSettingsDialogTest, TheVersionLabelStaysClearOfTheButtons) {
  auto dialog = std::make_shared<app::AppSettingsDialog>(&settings, nullptr, nullptr, 560.0f);
  dialog->setVersionText(u"Vireska\nVersion 2.2.0.36");
  std::shared_ptr<UIView> root;
  dialog->getView(&root);
  // Reads the geometry afresh on each call, so one lambda serves both layouts, and the trace names
  // the one that failed.
  auto clear = [&](const char* layout) {
    SCOPED_TRACE(layout);
    const UILabel& label = *dialog->getVersionLabel();
    const float right = label.getPosition()->x + label.getSize()->width;
    // A label collapsed to no height would satisfy the bounds below without showing any text.
    EXPECT_GT(label.getSize()->height, 0.0f);
    EXPECT_LE(right, dialog->getSupportButton()->getPosition()->x);
    EXPECT_LE(right, dialog->getAboutButton()->getPosition()->x);
    EXPECT_LE(label.getPosition()->y + label.getSize()->height, dialog->getHeader()->getSize()->height);
  };
  clear("as made");
  const UISize size{500, 560};
  const UISize narrower{480, 560};
  dialog->viewDidResize(&size, &narrower);
  clear("500 wide");
}

TEST_F(AppSettingsDialogTest, GetSupportWithoutACallbackGoesToTheDesktopsOpener) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // folder.
  const fs::path bin = fs::temp_directory_path() / ("vireska_support_" + std::to_string(::getpid()));
  fs::create_directories(bin);
  const fs::path log = bin / "opened.txt";
  {
    // The enclosing block closes the stream, so the script is completely written before anything
    // can run it.
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$1\" > " << log.string() << "\n";
  }
  // A file made by ofstream has no execute permission, and the script could not be started as a
  // program without it.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copied before PATH is replaced, since the pointer from getenv may not survive setenv.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  auto dialog = shown(nullptr);
  press(dialog->getSupportButton());
  ::setenv("PATH", savedPath.c_str(), 1);
  // xdg-open runs on its own: its line is waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code noSize;
  // The file alone is not enough: the shell creates it for the redirection before printf has
  // written to it, so the wait is for content.
  auto written = [&] { return fs::exists(log) && fs::file_size(log, noSize) > 0; };
  while (!written() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Running out of time is not reported by the loop itself; the line read here is then empty and
  // the two checks below fail.
  std::ifstream opened(log);
  std::string url;
  std::getline(opened, url);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(url.rfind("https://", 0), 0u);
  EXPECT_NE(url.find("/support"), std::string::npos);

  int called = 0;
  dialog->supportCallback_ = [&called] { ++called; };
  // Removed so that the file of the first press cannot be taken for one from the second.
  fs::remove(log);
  press(dialog->getSupportButton());
  EXPECT_EQ(called, 1);
  EXPECT_FALSE(fs::exists(log));
  fs::remove_all(bin);
}

}  // namespace
