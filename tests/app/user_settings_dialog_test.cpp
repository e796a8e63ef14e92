/*
 * Drives the user settings dialog over fake graphics, text and view manager objects and checks its
 * update row, its version line and its support address. The fixture lends its own UserSettings to
 * the application context, so what applySettings stores can be read straight from settings_. The
 * fake updater works in both directions: a press of the check button leaves a mode in its list,
 * and report sends an event back through the listener. Settings or the pending flag have to be set
 * before shown, because the dialog takes its first state from them.
 */
#include "app/user_settings_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/settings/app_settings.h"
#include "app/update/auto_updater.h"
#include "app/user_settings.h"
#include "foundation/platform/language.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/toggle_button.h"

namespace {

// An updater that records the checks asked of it and reports what the test makes it report.
class FakeUpdater final : public app::AutoUpdater {
 public:
  bool checkNow(uint32_t mode) override {
    // Modes are kept in call order, so comparing the whole vector catches a missing or doubled
    // check as well as a wrong mode.
    modes.push_back(mode);
    return true;
  }
  bool isCheckPending() override { return pending; }
  bool startUpdate() override { return false; }
  bool cancelUpdate() override { return false; }
  void onCheckUpdateTimer() override {}

  void report(uint32_t event) {
    // listener_ comes from the base class. While none is set the event is dropped.
    if (listener_) listener_(event, app::UpdateInfo{});
  }

  std::vector<uint32_t> modes;
  bool pending = false;
};

std::u16string helpText(UIView& view) {
  UIHelpItem item;
  // Room for one item is offered. A view without a provider, or a provider that does not answer 1,
  // gives an empty text, which then fails the caller's comparison.
  if (!view.getToolTipProvider() || view.getToolTipProvider()(&item, 1) != 1) return {};
  return item.text;
}

// A mouse click that ends with these modifier keys held.
void click(UIButton& button, uint32_t modifiers) {
  UIInputEvent raw{};
  raw.type = UET_PointerUp;
  raw.pointer.touchCount = 1;
  raw.pointer.touches[0].id = 1;
  raw.pointer.touches[0].phase = TP_Ended;
  raw.pointer.deviceKind = UIInputEvent::DK_Mouse;
  raw.pointer.modifiers = modifiers;
  // onClick is called directly with the release, so no hit test takes part and the button's
  // position does not matter.
  button.onClick(&button, UIEvent(raw));
}

class UserSettingsDialogTest : public ::testing::Test {
 protected:
  // The path is not meant to exist, so the tests start from the defaults and not from some user's
  // file.
  UserSettingsDialogTest() : settings_("/nonexistent/user.settings") {
    graphics_.textContext = &text_;
    manager_.graphicsContext = &graphics_;
    manager_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager_.contentLayer->addSubview(manager_.modalLayer);
    app::getAppContext()->userSettings = &settings_;
    // The language is shared by the whole process; it is kept here so that the destructor can put
    // it back for the tests that follow.
    savedLanguage_ = sys::currentLanguage();
  }
  ~UserSettingsDialogTest() override {
    // The layers are emptied while userSettings still points at settings_, so a view torn down
    // here can still reach it.
    manager_.modalLayer->removeAllSubviews(true);
    manager_.contentLayer->removeAllSubviews(true);
    app::getAppContext()->userSettings = nullptr;
    sys::setCurrentLanguage(savedLanguage_);
  }

  std::shared_ptr<app::UserSettingsDialog> shown(app::AutoUpdater* updater) {
    auto dialog = std::make_shared<app::UserSettingsDialog>(nullptr, updater);
    dialog->show(nullptr);
    return dialog;
  }

  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager manager_;
  UserSettings settings_;
  FakeUpdater updater_;

 private:
  uint32_t savedLanguage_ = 0;
};

TEST_F(UserSettingsDialogTest, TheAutomaticCheckShowsAndStoresTheSettingsFlag) {
  // Two dialogs are shown, one for each value of the flag, so the toggle's state is seen to come
  // from the settings and not from a default of its own.
  settings_.generalSettings().autoUpdate = 1;
  auto on = shown(&updater_);
  ASSERT_NE(on->getAutoUpdateToggle(), nullptr);
  EXPECT_TRUE(on->getAutoUpdateToggle()->isChecked());

  settings_.generalSettings().autoUpdate = 0;
  auto dialog = shown(&updater_);
  ASSERT_NE(dialog->getAutoUpdateToggle(), nullptr);
  EXPECT_FALSE(dialog->getAutoUpdateToggle()->isChecked());
  EXPECT_EQ(helpText(*dialog->getAutoUpdateToggle()), u"Select to check for updates automatically");
  EXPECT_EQ(dialog->getCheckNowButton()->getTitle(), u"Check now");
  EXPECT_EQ(helpText(*dialog->getCheckNowButton()), u"Tap to check for updates");

  dialog->getAutoUpdateToggle()->setChecked(true, true);
  EXPECT_EQ(settings_.generalSettings().autoUpdate, 0u) << "nothing is stored before OK";
  dialog->applySettings();
  EXPECT_EQ(settings_.generalSettings().autoUpdate, 1u);

  // The way back from 1 to 0 shows that an unchecked toggle is stored too.
  dialog->getAutoUpdateToggle()->setChecked(false, true);
  dialog->applySettings();
  EXPECT_EQ(settings_.generalSettings().autoUpdate, 0u);
}

TEST_F(UserSettingsDialogTest, CheckNowForcesTheOfferOnlyWithCtrl) {
  auto dialog = shown(&updater_);
  // Ctrl counts as one bit among others: together with Shift it still forces the offer, while
  // Shift or Alt alone does not.
  const struct {
    const char* name;
    uint32_t modifiers;
    uint32_t mode;
  } cases[] = {
      {"no key", 0, app::UCM_Manual},
      {"Shift", UIInputEvent::M_Shift, app::UCM_Manual},
      {"Alt", UIInputEvent::M_Alt, app::UCM_Manual},
      {"Ctrl", UIInputEvent::M_Ctrl, app::UCM_Forced},
      {"Ctrl and Shift", UIInputEvent::M_Ctrl | UIInputEvent::M_Shift, app::UCM_Forced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    updater_.modes.clear();
    click(*dialog->getCheckNowButton(), c.modifiers);
    EXPECT_EQ(updater_.modes, std::vector<uint32_t>{c.mode});
  }
  // A press from the keyboard carries no pointer record: a plain check.
  updater_.modes.clear();
  UIInputEvent key{};
  key.type = UET_KeyDown;
  // Ctrl is held here as well, but in the key record, so the plain check expected below shows that
  // only a pointer's modifiers count.
  key.key.modifiers = UIInputEvent::M_Ctrl;
  dialog->getCheckNowButton()->onClick(dialog->getCheckNowButton().get(), UIEvent(key));
  EXPECT_EQ(updater_.modes, std::vector<uint32_t>{app::UCM_Manual});
}

TEST_F(UserSettingsDialogTest, CheckNowFollowsTheUpdatersStateWhileShown) {
  // No event has been reported yet, so the dialog can learn of the running check only by asking
  // isCheckPending.
  updater_.pending = true;
  auto dialog = shown(&updater_);
  EXPECT_FALSE(dialog->getCheckNowButton()->isEnabled()) << "a check that runs keeps it off";
  updater_.report(app::UE_UpToDate);
  EXPECT_TRUE(dialog->getCheckNowButton()->isEnabled());
  updater_.report(app::UE_CheckStarted);
  EXPECT_FALSE(dialog->getCheckNowButton()->isEnabled());
  // A failed check must switch the button on again just as an up-to-date answer does; otherwise
  // the user could not retry.
  updater_.report(app::UE_CheckFailed);
  EXPECT_TRUE(dialog->getCheckNowButton()->isEnabled());

  // Were the listener left in place, a later event would call into a dialog that may be gone.
  dialog->viewWillDisappear(nullptr);
  EXPECT_FALSE(updater_.listener_) << "the dialog lets go of the updater when it goes";
}

TEST_F(UserSettingsDialogTest, WithoutAnUpdaterThereIsNoUpdateRow) {
  // Starting at 1 makes a wrong store visible: an absent toggle taken as unchecked would write 0.
  settings_.generalSettings().autoUpdate = 1;
  auto dialog = shown(nullptr);
  EXPECT_EQ(dialog->getAutoUpdateToggle(), nullptr);
  EXPECT_EQ(dialog->getCheckNowButton(), nullptr);
  dialog->applySettings();
  EXPECT_EQ(settings_.generalSettings().autoUpdate, 1u);
  EXPECT_EQ(dialog->getSize().width, 500.0f);
  EXPECT_EQ(dialog->getSize().height, app::UserSettingsDialog::SIZE);
}

TEST_F(UserSettingsDialogTest, VersionLineAndSupportPageFollowTheLanguage) {
  sys::setCurrentLanguage(sys::LANGUAGE_ENGLISH);
  EXPECT_EQ(app::UserSettingsDialog::versionLine(), u"Tavik\nVersion 2.2.0.36");

  const struct {
    uint32_t language;
    const char* ending;
  } cases[] = {
      {sys::LANGUAGE_ENGLISH, "&version=2.2&locale=en-US"},
      {sys::LANGUAGE_GERMAN, "&version=2.2&locale=de-DE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    sys::setCurrentLanguage(c.language);
    char address[256];
    ASSERT_TRUE(app::UserSettingsDialog::supportAddress(address, sizeof(address)));
    const std::string url(address);
    // With position 0, rfind can match only at the very start, so this tests the prefix.
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    const size_t path = url.find("/support/redirect.php?id=");
    ASSERT_NE(path, std::string::npos) << url;
    const size_t code = path + std::string("/support/redirect.php?id=").size();
    EXPECT_EQ(url.find('&', code), code + 3) << "a three-letter product code: " << url;
    // The rest of the address from the '&' on must equal the ending, so nothing may follow the
    // locale.
    EXPECT_EQ(url.substr(code + 3), c.ending);
  }
  // The path up to "id=" alone takes 25 characters, so 16 bytes cannot hold the address and the
  // call must refuse.
  char tooSmall[16];
  EXPECT_FALSE(app::UserSettingsDialog::supportAddress(tooSmall, sizeof(tooSmall)));
}

}  // namespace
