/*
 * Tests the update dialog on its own, with fake graphics, text and view managers and an updater
 * that only counts calls. The fixture's shown() builds a dialog, fills in the release, sets the
 * mode and shows it; tests then press buttons, send a key event or set progress, and read back the
 * views, the counters and the autoUpdate byte. The dialog gets raw pointers to that updater and
 * byte, so both live in the fixture and outlast a test's own dialogs.
 */
#include "app/update/auto_updater_dialog.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/update/auto_updater.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/progress_bar.h"
#include "ui/scrollview.h"
#include "ui/text_box.h"
#include "ui/toggle_button.h"

namespace {

// Counts the dialog's calls; startUpdate answers as told.
class RecordingUpdater : public app::AutoUpdater {
 public:
  bool checkNow(uint32_t) override { return true; }
  bool isCheckPending() override { return false; }
  bool startUpdate() override {
    ++starts;
    return startSucceeds;
  }
  bool cancelUpdate() override {
    ++cancels;
    return true;
  }
  void onCheckUpdateTimer() override {}

  int starts = 0;
  int cancels = 0;
  bool startSucceeds = true;
};

// Looks the expected colour up through UIStyle while the test runs, so expectations follow the
// style and repeat no colour values. The result is returned by value and does not depend on the
// local c.
UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

class AutoUpdaterDialogTest : public ::testing::Test {
 protected:
  AutoUpdaterDialogTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.contentLayer->addSubview(manager.modalLayer);
  }
  // Empties both layers while the fakes are still alive: this body runs before the members are
  // destroyed, and views left in the layers would otherwise be released in the middle of that.
  ~AutoUpdaterDialogTest() override {
    manager.modalLayer->removeAllSubviews(true);
    manager.contentLayer->removeAllSubviews(true);
  }
  // Sets the release and the mode before show(), so the dialog has its content when it appears.
  // getView() then stores the dialog's view in root, which a second call replaces, so root belongs
  // to the dialog shown last.
  std::shared_ptr<app::AutoUpdaterDialog> shown(bool automatic, std::vector<std::u16string> highlights) {
    auto dialog = std::make_shared<app::AutoUpdaterDialog>(&updater, &autoUpdate);
    app::UpdateInfo info{};
    info.version = u"2.3.0.1";
    info.description = u"A new release.";
    info.highlights = std::move(highlights);
    dialog->setUpdateInfo(info);
    dialog->setAutomatic(automatic);
    dialog->show(nullptr);
    dialog->getView(&root);
    return dialog;
  }
  static void press(const std::shared_ptr<UIButton>& button) { button->onClick(button.get(), UIEvent(UIInputEvent())); }

  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  RecordingUpdater updater;
  uint8_t autoUpdate = 1;
  std::shared_ptr<UIView> root;
};

TEST_F(AutoUpdaterDialogTest, TheOfferShowsVersionDescriptionAndBulletedHighlights) {
  auto dialog = shown(false, {u"One", u"Two"});
  EXPECT_EQ(dialog->getSize(), (UISize{500, 450}));
  EXPECT_EQ(dialog->getKind(), 1u);
  EXPECT_EQ(dialog->getTitle(), u"Update 2.3.0.1");
  EXPECT_EQ(dialog->getHeaderView(), dialog->getDescriptionBox());
  EXPECT_EQ(dialog->getDescriptionBox()->getLabel()->getText(), u"A new release.");
  EXPECT_EQ(*dialog->getDescriptionBox()->getLabel()->getTextColor(), palette(37));
  const float height = dialog->getHeaderView()->getSize()->height;
  EXPECT_GE(height, 50.0f);
  EXPECT_LE(height, 100.0f);
  EXPECT_EQ(dialog->getHighlightsLabel()->getText(), u"\u2022 One\n\u2022 Two");
  EXPECT_FALSE(dialog->getHighlightsLabel()->isHidden());
  EXPECT_EQ(*dialog->getHighlightsLabel()->getPosition(), (UIPoint{10, 45}));
  // The label starts at y = 45, so the content ends 5 below it: a label 60 high would give a
  // content height of 110.
  EXPECT_EQ(dialog->getNotesView()->getContentSize().height, dialog->getHighlightsLabel()->getSize()->height + 50.0f);
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Update");
  EXPECT_TRUE(dialog->getProgressPage()->isHidden());

  auto bare = shown(false, {});
  EXPECT_TRUE(bare->getHighlightsLabel()->isHidden());
}

TEST_F(AutoUpdaterDialogTest, TheCheckOnStartFooterFollowsAnAutomaticCheckAndWritesTheFlagAtOnce) {
  auto manual = shown(false, {u"One"});
  ASSERT_NE(manual->getFooter(), nullptr);
  EXPECT_TRUE(manual->getFooter()->isHidden());

  auto automatic = shown(true, {u"One"});
  EXPECT_FALSE(automatic->getFooter()->isHidden());
  std::shared_ptr<UIToggleButton> toggle = automatic->getToggle();
  EXPECT_TRUE(toggle->isChecked());
  toggle->setChecked(false, true);
  EXPECT_EQ(autoUpdate, 0);
  toggle->setChecked(true, true);
  EXPECT_EQ(autoUpdate, 1);
  // Both counters only go up, so a sum of zero proves that the toggle touched neither.
  EXPECT_EQ(updater.starts + updater.cancels, 0);
}

TEST_F(AutoUpdaterDialogTest, UpdateStartsTheDownloadAndAFailedStartEnablesOKAgain) {
  auto dialog = shown(false, {u"One"});
  std::shared_ptr<UIButton> ok = dialog->getButton(DDB_OK);
  press(ok);
  EXPECT_EQ(updater.starts, 1);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_NE(dialog->getPopover(), nullptr);  // stays open

  updater.startSucceeds = false;
  auto failing = shown(false, {u"One"});
  press(failing->getButton(DDB_OK));
  // Both dialogs share the counter: one start from the first, one refused start from this one.
  EXPECT_EQ(updater.starts, 2);
  EXPECT_TRUE(failing->getButton(DDB_OK)->isEnabled());
}

TEST_F(AutoUpdaterDialogTest, EscapeCancelsTheDownloadLikeCancel) {
  auto dialog = shown(false, {u"One"});
  press(dialog->getButton(DDB_OK));
  UIInputEvent form;
  form.type = UET_UnhandledKeyDown;
  form.key.keyCode = UIK_Escape;
  form.key.modifiers = 0;
  UIEvent escape(form);
  // The key goes to the event handler of the dialog's root view as an unhandled key-down; handled
  // reports that the dialog consumed it.
  EXPECT_TRUE(root->getEventHandler()->filterEvent(escape).handled);
  EXPECT_EQ(updater.cancels, 1);
  EXPECT_TRUE(dialog->getButton(DDB_OK)->isEnabled());
}

TEST_F(AutoUpdaterDialogTest, ProgressShowsThePageWithTheBarInPlace) {
  auto dialog = shown(false, {u"One"});
  dialog->showProgress(0.4f);
  EXPECT_TRUE(dialog->getNotesView()->isHidden());
  EXPECT_FALSE(dialog->getProgressPage()->isHidden());
  const std::shared_ptr<UIProgressBar>& bar = dialog->getProgressBar();
  EXPECT_EQ(bar->getProgress(), 0.4f);
  const UISize page = *dialog->getProgressPage()->getSize();
  EXPECT_EQ(*bar->getSize(), (UISize{200, 4}));
  // Centred across the page and 60 up from its bottom edge: a page 480 wide and 400 high would
  // give x = 140 and y = 340.
  EXPECT_EQ(*bar->getPosition(), (UIPoint{(page.width - 200) / 2, page.height - 60}));
  EXPECT_EQ(bar->getBackgroundColor(), palette(16));
}

}  // namespace
