// The video export dialog over real panes: the default range, the edits, the minutes, the target
// and folder defaults, the export sources by target, rights and account events, the tiles, and
// perform to a local folder and to the devices' accounts.
#include "app/session/sharing_controller_exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "app/session/snapshot_view_export.h"
#include "app/timeline/ui_date_time_field.h"
#include "app/timeline/ui_timeline.h"
#include "fake_zenity.h"
#include "sharing_dialog_fixture.h"
#include "sharing_job_list.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/dropdown_list.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/modal_flyout.h"
#include "ui/notificationcenter.h"
#include "ui/toggle_button.h"
#include "video/export/device_account.h"

namespace {

namespace fs = std::filesystem;
using app::DeviceExportAccount;
using app::ExportAccountEvent;
using app::SharingControllerExports;

// Timeline and frame times count 90000 ticks a second, while the dialog's range is in whole
// seconds. Tests multiply by this on the way in and compare plain seconds on the way out.
constexpr uint64_t SECOND = 90000;

// Looks the colour up by its style id, so the checks of the state mark follow the style instead of
// repeating colour values.
UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// A timeline of the workspace with a selection of the test's.
class SelectionTimeline final : public app::UITimeline {
 public:
  SelectionTimeline() : UITimeline({0, 0}, {100, 20}) {}
  Selection selection{0, 0};
  // The dialog's default range is taken from here. The overrides below that do nothing are there
  // because the class must be concrete.
  Selection getSelection() const override { return selection; }
  void setSelection(uint64_t start, uint64_t end, uint32_t) override { selection = {start, end}; }
  app::UITimelineEventVisualizer* eventVisualizer() override { return nullptr; }
  void suspendFollowing(float) override {}
  void setCurrentTime(uint64_t, int32_t) override {}
  uint64_t currentTime() const override { return 0; }
  void setPaused(bool) override {}
  void ensureCursorVisible(bool) override {}
  void scrollTo(uint64_t, bool) override {}
  bool zoomStep(uint64_t, bool, bool) override { return false; }
  void setVisibleRange(uint64_t, uint64_t) override {}
  Timeline::TimelineEngine* timeAxis() override { return nullptr; }
  void setInteractionMode(int32_t) override {}
  void setInsets(float, float, float, float) override {}
};

// All other fields start at zero, and a long name is cut to fit with its terminator. An empty name
// is a case of its own: the dialog makes up a label for it.
DeviceExportAccount account(uint32_t type, int32_t state, const char* name) {
  DeviceExportAccount a{};
  a.type = type;
  a.state = state;
  std::snprintf(a.text1, sizeof(a.text1), "%s", name);
  return a;
}

std::u16string wide(const std::string& text) {
  char16_t out[4096] = {};
  utils::utf8ToWide(text.c_str(), out, 4096);
  return out;
}

// The service records the batches and jobs it is asked for and answers with scripted results. It
// is a member, so it outlives the dialogs the tests create with its address.
struct ExportDialogTest : sharingtest::SharingDialogFixture {
  sharingtest::ScriptedExportService service;
  // Panes, timeline and stored settings have to be in place before this call, since the dialog
  // reads them while it opens. Settling lets the work queued by show() finish before a test looks
  // at the controls.
  std::shared_ptr<SharingControllerExports> open() {
    auto dialog = std::make_shared<SharingControllerExports>(&settings_, &sessions_, siteFolder_.c_str(), io_, &service);
    dialog->show(nullptr);
    h_.settle();
    return dialog;
  }
  // The device's accounts as its export controller reports them: slot 0 local, 1 to 4 network.
  void report(SharingControllerExports& dialog, sharingtest::TestPane& pane, std::vector<DeviceExportAccount> list) {
    // The event merely points into the list, which lives until this method returns. Tests read the
    // account names afterwards, so the dialog has to copy the records during the call.
    ExportAccountEvent event;
    event.kind = ExportAccountEvent::kAccounts;
    event.accounts = list.data();
    event.count = static_cast<uint32_t>(list.size());
    dialog.onExportEvent(event, &pane.device);
  }
  // Slot 1 is a ready FTP account, slot 2 a Dropbox account that is not ready, and slot 3 an FTP
  // account without a name. Target 1 therefore matches slots 1 and 3, and target 2 matches slot 2
  // alone.
  std::vector<DeviceExportAccount> twoFtpAndDropbox() {
    return {account(0, 0, ""), account(video::DAT_NetworkA, 0, "Backup"), account(video::DAT_NetworkB, 1, "Cloud"),
            account(video::DAT_NetworkA, 0, "")};
  }
  // Fills a new view on every call, so a check sees the item's present state and not what an
  // earlier tile was showing. Tile ids start at 1: id 1 is items()[0].
  std::shared_ptr<app::SnapshotViewExport> tile(SharingControllerExports& dialog, int32_t id) {
    std::shared_ptr<UIView> view;
    dialog.createTileView(view);
    dialog.configureTile(view.get(), id);
    return std::dynamic_pointer_cast<app::SnapshotViewExport>(view);
  }
  // A notice may still be waiting or may already be on screen. The queue is asked first because
  // what waits there is newer; an empty text means that there was no notice.
  std::u16string lastNotice() {
    UINotificationCenter* center = h_.manager->getNotificationCenter();
    if (!center->getQueue().empty()) return center->getQueue().back().text;
    if (!center->getShown().empty()) return center->getShown().back().text;
    return u"";
  }
};

TEST_F(ExportDialogTest, TheDefaultRangeIsTheTimelinesSelectionElseTheLastFiveMinutes) {
  addPane(u"A");
  auto timeline = std::make_shared<SelectionTimeline>();
  sessions_.timeline = timeline;
  // The 5 extra ticks are less than a second and are dropped: 90000005 divided by 90000 gives a
  // start of 1000.
  timeline->selection = {1000 * SECOND + 5, 1300 * SECOND};
  auto dialog = open();
  EXPECT_EQ(dialog->rangeStart(), 1000u);
  EXPECT_EQ(dialog->rangeEnd(), 1300u);
  dialog->dismiss({});
  h_.settle();
  // A selection that does not run forward, and no timeline at all: the last five minutes.
  for (bool withTimeline : {true, false}) {
    // Start and end are equal, the closest a selection can come to running forward without doing
    // so.
    timeline->selection = {2000 * SECOND, 2000 * SECOND};
    sessions_.timeline = withTimeline ? timeline : nullptr;
    // The clock may move on while the dialog opens, so its end is checked against a reading before
    // and one after instead of a single value.
    const uint32_t before = SharingControllerExports::localSecondsNow(0);
    auto other = open();
    const uint32_t after = SharingControllerExports::localSecondsNow(0);
    EXPECT_GE(other->rangeEnd(), before);
    EXPECT_LE(other->rangeEnd(), after);
    EXPECT_EQ(other->rangeEnd() - other->rangeStart(), 300u);
    other->dismiss({});
    h_.settle();
  }
  // The local wall clock as seconds since 2000: 946684800 less than its UTC reading.
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // timegm() reads the local fields as if they were UTC, which keeps the zone's offset in the
  // number. The tolerance covers seconds that pass between the two readings.
  EXPECT_NEAR(static_cast<double>(SharingControllerExports::localSecondsNow(0)),
              static_cast<double>(timegm(&local) - 946684800), 2.0);
}

TEST_F(ExportDialogTest, EditsKeepTheStartBeforeTheEndAndMinutesAreStoredAsSeconds) {
  addPane(u"A");
  auto timeline = std::make_shared<SelectionTimeline>();
  timeline->selection = {1000 * SECOND, 2000 * SECOND};
  sessions_.timeline = timeline;
  auto dialog = open();
  // A start equal to the end is refused just like a later one; one second before it is the latest
  // that passes. The end is then tested the same way against the new start of 1999.
  EXPECT_FALSE(dialog->onStartChanged(2000 * SECOND));
  EXPECT_FALSE(dialog->onStartChanged(2500 * SECOND));
  EXPECT_TRUE(dialog->onStartChanged(1999 * SECOND));
  EXPECT_EQ(dialog->rangeStart(), 1999u);
  EXPECT_FALSE(dialog->onEndChanged(1999 * SECOND));
  EXPECT_FALSE(dialog->onEndChanged(10 * SECOND));
  EXPECT_TRUE(dialog->onEndChanged(3000 * SECOND));
  EXPECT_EQ(dialog->rangeEnd(), 3000u);
  // The field keeps its time when the callback refuses it.
  const uint64_t refused = 5000 * SECOND;
  // Goes through the field's own callback instead of the dialog's method, which shows that the two
  // are connected and that the refusal reaches the field. The end is 3000 by now, so a start of
  // 5000 is too late.
  EXPECT_FALSE(dialog->startField()->timeChanged(dialog->startField(), &refused));
  // 7 minutes are stored as 7 times 60, which is 420 seconds. Zero minutes is a valid choice too.
  dialog->onMinutesBeforeChanged(7);
  dialog->onMinutesAfterChanged(0);
  EXPECT_EQ(settings_.secondsBefore(), 420u);
  EXPECT_EQ(settings_.secondsAfter(), 0u);
}

TEST_F(ExportDialogTest, AStoredTargetOfNoneOpensOnTheLocalDirectoryAndTheVideosFolder) {
  addPane(u"A");
  ASSERT_EQ(settings_.exportAccount(), UINT32_MAX);
  auto dialog = open();
  // Opening the dialog writes the default back to the settings, so the missing target is settled
  // before the user picks anything. The directory is filled in the same way.
  EXPECT_EQ(settings_.exportAccount(), 0u);
  EXPECT_EQ(dialog->targetButton()->getTitle(), u"Local directory");
  EXPECT_EQ(std::u16string(settings_.exportDirectory()), wide(io_->folderPath(io::FID_Videos)));
  EXPECT_EQ(dialog->directoryButton()->getTitle(), std::u16string(settings_.exportDirectory()));
  EXPECT_FALSE(dialog->directoryButton()->isHidden());
  EXPECT_EQ(dialog->getTitle(), u"Export video");
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Export");
  // Both range toggles stored: the span is the mode; the relative panel is greyed.
  EXPECT_TRUE(dialog->spanToggle()->isChecked());
  EXPECT_FLOAT_EQ(dialog->relativePanel()->getAlpha(), 0.5f);
  EXPECT_EQ(dialog->relativePanel()->getUserInteraction(), 16);
  // The toggle's label names a choice that can be made: it is not greyed.
  EXPECT_FLOAT_EQ(dialog->playbackTimeLabel()->getAlpha(), 1.0f);
  // A change to one toggle has to move everything that depends on the mode: the other toggle, both
  // stored flags and the greying of the two panels.
  dialog->relativeToggle()->setChecked(true, true);
  EXPECT_TRUE(dialog->relativeToggle()->isChecked());
  EXPECT_FALSE(dialog->spanToggle()->isChecked());
  EXPECT_EQ(settings_.exportRelativeRange(), 1);
  EXPECT_EQ(settings_.exportTimeSpan(), 0);
  EXPECT_FLOAT_EQ(dialog->spanPanel()->getAlpha(), 0.5f);
  EXPECT_FLOAT_EQ(dialog->relativePanel()->getAlpha(), 1.0f);
  EXPECT_EQ(dialog->spanPanel()->getUserInteraction(), 16);
}

TEST_F(ExportDialogTest, SourcesFollowTheTargetTheRightsAndTheAccountEvents) {
  // The second argument holds the pane's rights: 0x14 is 0x10 and 0x04 together. A local export
  // needs both bits, so B and C, which have one each, start out disabled.
  sharingtest::TestPane& a = addPane(u"A", 0x14);
  sharingtest::TestPane& noExport = addPane(u"B", 0x04);
  sharingtest::TestPane& noLocal = addPane(u"C", 0x10);
  sharingtest::TestPane& none = addPane(u"D", 0x14);
  settings_.setExportAccount(0);
  auto dialog = open();
  // Every session was asked for its accounts and has the dialog as delegate.
  EXPECT_EQ(a.video.accountRequests, 1);
  EXPECT_EQ(a.session->exportDelegate(), dialog.get());
  // Refers to the dialog's own list, so the checks further down see what later reports and
  // refreshes did to the items.
  const auto& items = dialog->items();
  EXPECT_EQ(items[0].disabled, 0);
  EXPECT_EQ(items[1].disabled, 1);
  EXPECT_EQ(items[2].disabled, 1);
  EXPECT_EQ(items[0].chosenSource, 0);
  ASSERT_EQ(items[0].sourceIndices.size(), 1u);
  EXPECT_EQ(items[0].exportSources[0].state, 0);
  // "Local" alone: a list without its open button that takes no events, not dimmed (its text
  // reads), the green mark.
  auto local = tile(*dialog, 1);
  EXPECT_TRUE(local->sourceList()->isEnabled());
  EXPECT_EQ(local->sourceList()->getUserInteraction(), UIView::UI_Ignore);
  EXPECT_TRUE(local->sourceList()->getButton()->isHidden());
  EXPECT_EQ(local->stateMark()->getBackgroundColor(), palette(25));
  auto denied = tile(*dialog, 2);
  EXPECT_TRUE(denied->stateMark()->isHidden());
  EXPECT_EQ(denied->messageLabel()->getText(), u"Access denied");
  EXPECT_FALSE(denied->messageLabel()->isHidden());

  // These accounts arrive while the target is still the local directory. Storing another target
  // does not move the choices by itself; refreshAllSources() then applies it to every item.
  report(*dialog, a, twoFtpAndDropbox());
  report(*dialog, noLocal, twoFtpAndDropbox());
  settings_.setExportAccount(1);
  dialog->refreshAllSources();
  EXPECT_EQ(items[0].chosenSource, 1);
  ASSERT_EQ(items[0].sourceIndices.size(), 2u);
  // The rows of the list are not the account slots: sourceIndices maps one to the other. Row 0 is
  // slot 1 and row 1 is slot 3, and slot 3 also gives the unnamed account its number.
  EXPECT_EQ(items[0].sourceIndices[1], 3u);
  EXPECT_STREQ(items[0].exportSources[3].text1, "Account 3");
  EXPECT_EQ(items[2].disabled, 0);  // 16 is enough for the devices' accounts
  // Pane D never reported any accounts, so nothing matches the target, and -1 marks an item
  // without a source.
  EXPECT_EQ(items[3].chosenSource, -1);
  auto ftp = tile(*dialog, 1);
  EXPECT_TRUE(ftp->sourceList()->isEnabled());
  EXPECT_EQ(ftp->sourceList()->getUserInteraction(), UIView::UI_Self);
  EXPECT_EQ(ftp->sourceList()->getItemCount(), 2u);
  EXPECT_FALSE(ftp->sourceList()->getButton()->isHidden());
  auto* second = dynamic_cast<UILabel*>(ftp->sourceList()->getItem(1));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->getText(), u"Account 3");
  // The user picks the second account.
  ftp->onSourceChosen(ftp->sourceList()->getSelectedItem());
  // Takes a tile id and a row: tile 1 is the first item, and row 1 leads to slot 3 through
  // sourceIndices.
  dialog->chooseSource(1, 1);
  EXPECT_EQ(items[0].chosenSource, 3);
  // No account of the kind: "No account" and grey; not exported.
  auto empty = tile(*dialog, 4);
  EXPECT_EQ(dynamic_cast<UILabel*>(empty->sourceList()->getItem(0))->getText(), u"No account");
  EXPECT_TRUE(empty->sourceList()->getButton()->isHidden());
  EXPECT_EQ(empty->stateMark()->getBackgroundColor(), palette(28));
  // FTP to Dropbox moves every choice to the first Dropbox slot, or none.
  settings_.setExportAccount(2);
  dialog->refreshAllSources();
  // The earlier pick, slot 3, is of the other kind and cannot be kept, so the choice falls to the
  // first slot that matches.
  EXPECT_EQ(items[0].chosenSource, 2);
  EXPECT_EQ(items[2].chosenSource, 2);
  EXPECT_EQ(items[3].chosenSource, -1);
  // The account not ready gives the red mark.
  EXPECT_EQ(tile(*dialog, 1)->stateMark()->getBackgroundColor(), palette(23));
  // State events outside 1 to 5 are ignored; 3 becomes ready.
  for (uint32_t index : {0u, 6u, 3u}) {
    ExportAccountEvent state;
    state.kind = ExportAccountEvent::kAccountState;
    state.index = index;
    state.state = 0;
    dialog->onExportEvent(state, &a.device);
  }
  EXPECT_EQ(items[0].exportSources[2].state, 0);
  EXPECT_EQ(tile(*dialog, 1)->stateMark()->getBackgroundColor(), palette(25));
  // A list of 7 records takes 5.
  std::vector<DeviceExportAccount> seven(7, account(video::DAT_NetworkB, 0, "Many"));
  report(*dialog, a, seven);
  EXPECT_EQ(items[0].exportSources[4].type, video::DAT_NetworkB);
  EXPECT_EQ(items[0].sourceIndices.size(), 4u);
  (void)noExport;
  (void)none;
}

TEST_F(ExportDialogTest, TheSessionsRelayTheirAccountEventsToTheDialogUntilItGoes) {
  sharingtest::TestPane& a = addPane(u"A", 0x14);
  settings_.setExportAccount(1);
  auto dialog = open();
  std::vector<DeviceExportAccount> list = twoFtpAndDropbox();
  // The payload is the address of the records at offset 0 and their number at offset 8, so the
  // list has to stay alive until the session has handled the event.
  video::VideoStatusEvent accounts = video::VideoStatusEvent::make(video::VideoStatusEvent::Kind_ExportAccounts)
                                         .put<uint64_t>(0, reinterpret_cast<uint64_t>(list.data()))
                                         .put<uint32_t>(8, static_cast<uint32_t>(list.size()));
  a.session->onVideoEvent(nullptr, &accounts);
  EXPECT_EQ(dialog->items()[0].chosenSource, 1);
  EXPECT_TRUE(dialog->getButton(DDB_OK)->isEnabled());
  // Index 2 at offset 0 and state 2 at offset 4. The index counts one higher than the slot, so the
  // change shows up in exportSources[1].
  video::VideoStatusEvent state = video::VideoStatusEvent::make(video::VideoStatusEvent::Kind_ExportAccountState)
                                      .put<uint32_t>(0, 2)
                                      .put<int32_t>(4, 2);
  a.session->onVideoEvent(nullptr, &state);
  EXPECT_EQ(dialog->items()[0].exportSources[1].state, 2);
  dialog->dismiss({});
  h_.settle();
  // Destroying the dialog has to take it out of the session as delegate. The event sent afterwards
  // would otherwise be passed to an object that no longer exists.
  dialog.reset();
  EXPECT_EQ(a.session->exportDelegate(), nullptr);
  a.session->onVideoEvent(nullptr, &state);
}

TEST_F(ExportDialogTest, ALocalExportMakesOneBatchWithOneJobPerSelectedPane) {
  sharingtest::TestPane& a = addPane(u"A");
  addPane(u"B");
  sharingtest::TestPane& c = addPane(u"C");
  auto timeline = std::make_shared<SelectionTimeline>();
  timeline->selection = {1000 * SECOND, 1060 * SECOND};
  sessions_.timeline = timeline;
  settings_.setExportAccount(0);
  auto dialog = open();
  std::shared_ptr<UIView> view;
  dialog->createTileView(view);
  // Tile 2 is pane B. The tap deselects it, so the jobs below are for A and C, in the order of the
  // panes.
  dialog->configureTile(view.get(), 2);
  dialog->onTileTapped(view.get());
  EXPECT_TRUE(dialog->perform());
  ASSERT_EQ(service.batches.size(), 1u);
  EXPECT_EQ(wide(service.batches[0].folder), std::u16string(settings_.exportDirectory()));
  ASSERT_EQ(service.localJobs.size(), 2u);
  EXPECT_EQ(service.localJobs[0].camera, &a.device);
  EXPECT_EQ(service.localJobs[1].camera, &c.device);
  for (const auto& job : service.localJobs) {
    EXPECT_EQ(job.start, 1000u);
    EXPECT_EQ(job.end, 1060u);
    // The jobs write to the folder the service made for the batch, beneath the chosen directory,
    // and carry the key of that batch so that they can be grouped.
    EXPECT_EQ(job.folder, service.batches[0].folder + "/batch/videos");
    EXPECT_EQ(std::memcmp(&job.batch, &service.batches[0].key, sizeof(job.batch)), 0);
  }
  ASSERT_EQ(service.batchCounts.size(), 1u);
  // The batch is told the number of jobs actually made, 2, and not the number of panes, 3.
  EXPECT_EQ(service.batchCounts[0].second, 2u);
  EXPECT_EQ(lastNotice(), u"Export request triggered");
}

TEST_F(ExportDialogTest, DeviceExportsCountOnlyWhenStartedAndTheRelativeSpanStartsAtZero) {
  sharingtest::TestPane& a = addPane(u"A", 0x14, 64, 36, 100 * SECOND);
  sharingtest::TestPane& b = addPane(u"B", 0x14, 64, 36, 500 * SECOND);
  settings_.setExportAccount(1);
  settings_.setExportRelativeRange(1);
  settings_.setExportTimeSpan(0);
  // With the span flag cleared and the relative one set, the dialog opens in relative mode, where
  // the range is built around the time of the frame each pane shows.
  settings_.setSecondsBefore(600);
  settings_.setSecondsAfter(60);
  auto dialog = open();
  report(*dialog, a, twoFtpAndDropbox());
  report(*dialog, b, twoFtpAndDropbox());
  // The devices start nothing: the dialog stays with the cause and no notice.
  EXPECT_FALSE(dialog->perform());
  EXPECT_EQ(dialog->statusLabel()->getText(), u"No connection to device");
  EXPECT_FALSE(dialog->statusLabel()->isHidden());
  EXPECT_NE(lastNotice(), u"Export request triggered");
  ASSERT_EQ(a.video.deviceExports.size(), 1u);
  // The frame is at 100 seconds. 100 less 600 would be negative, so the start is held at 0 instead
  // of wrapping round, and the end is 100 plus 60, which is 160. For B it is 500 plus 60, which is
  // 560.
  EXPECT_EQ(a.video.deviceExports[0], (std::vector<uint32_t>{0, 160, 1}));
  EXPECT_EQ(b.video.deviceExports[0], (std::vector<uint32_t>{0, 560, 1}));
  // Now one device accepts and the other still does not. One started export is enough for success
  // and the notice.
  a.video.deviceExportHandle = 0x301;
  EXPECT_TRUE(dialog->perform());
  EXPECT_EQ(lastNotice(), u"Export request triggered");
}

TEST_F(ExportDialogTest, APaneWithoutVideoOrFrameTimeStartsNothingAndTheDialogStays) {
  sharingtest::TestPane& a = addPane(u"A", 0x14, 64, 36, 0);
  settings_.setExportAccount(1);
  settings_.setExportRelativeRange(1);
  settings_.setExportTimeSpan(0);
  auto dialog = open();
  report(*dialog, a, twoFtpAndDropbox());
  // The device would accept an export, so the refusal can only come from the frame time of 0,
  // which gives the relative range nothing to start from.
  a.video.deviceExportHandle = 0x301;
  EXPECT_FALSE(dialog->perform());
  EXPECT_TRUE(a.video.deviceExports.empty());
  // Takes the video away. The switch to the span mode below removes the need for a frame time, so
  // the absent video is the one reason left for starting nothing.
  a.session->disconnect();
  dialog->relativeToggle()->setChecked(false, false);
  dialog->spanToggle()->setChecked(true, true);
  EXPECT_FALSE(dialog->perform());
  EXPECT_TRUE(a.video.deviceExports.empty());
}

TEST_F(ExportDialogTest, AFolderThatCannotBeMadeShowsTheAlertAndSelectFolderRunsThePicker) {
  addPane(u"A");
  settings_.setExportAccount(0);
  service.batchStatus = video::DeviceExportManager::BATCH_FAILED;
  FakeZenity zenity;
  const fs::path chosen = root_ / "chosen";
  fs::create_directories(chosen);
  // The picker prints the path with a newline after it, which must not end up in the stored
  // folder. The reply has to be set before the alert's button starts the picker.
  zenity.reply(chosen.string() + "\n", 0);
  auto dialog = open();
  EXPECT_FALSE(dialog->perform());
  h_.settle();
  std::shared_ptr<UIDialog> alert = dialog->folderAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->getTitle(), u"Export failed");
  // Pressing the alert's button runs the picker and stores its answer, so the export can then be
  // tried again from the same dialog.
  alert->onButtonPressed(DDB_OK, nullptr, false);
  h_.settle();
  EXPECT_EQ(std::u16string(settings_.exportDirectory()), wide(chosen.string()));
  EXPECT_EQ(dialog->directoryButton()->getTitle(), wide(chosen.string()));
  service.batchStatus = 0;
  EXPECT_TRUE(dialog->perform());
  // Looks at the last batch, since the one of this second attempt is what has to use the newly
  // chosen folder.
  EXPECT_EQ(service.batches.back().folder, chosen.string());

  // A pick too long to be kept whole is never cut into another folder's name: the folder before
  // stays, and the alert offers another pick.
  zenity.reply("/" + std::string(299, 'l') + "\n", 0);
  dialog->selectTargetFolder();
  h_.settle();
  EXPECT_EQ(std::u16string(settings_.exportDirectory()), wide(chosen.string()));
  EXPECT_EQ(dialog->directoryButton()->getTitle(), wide(chosen.string()));
  ASSERT_TRUE(dialog->folderAlert());
  EXPECT_EQ(dialog->folderAlert()->getTitle(), u"Export failed");
}

TEST_F(ExportDialogTest, TheStoredRangeTogglesOpenOnTheSpanUnlessOnlyTheRelativeOneIsSet) {
  addPane(u"A");
  settings_.setExportAccount(0);
  // Both flags set and neither set are ambiguous, and both open on the span. Just the pair of 0
  // and 1 opens on the relative range.
  const struct {
    uint8_t span, relative;
    bool spanShown;
  } cases[] = {{1, 1, true}, {0, 0, true}, {1, 0, true}, {0, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.span) + " " + std::to_string(c.relative));
    // Both flags are written in every round, before the dialog opens and reads them, so no case
    // depends on what the one before it left in the settings.
    settings_.setExportTimeSpan(c.span);
    settings_.setExportRelativeRange(c.relative);
    auto dialog = open();
    EXPECT_EQ(dialog->spanToggle()->isChecked(), c.spanShown);
    EXPECT_EQ(dialog->relativeToggle()->isChecked(), !c.spanShown);
    EXPECT_FLOAT_EQ(dialog->spanPanel()->getAlpha(), c.spanShown ? 1.0f : 0.5f);
    EXPECT_FLOAT_EQ(dialog->relativePanel()->getAlpha(), c.spanShown ? 0.5f : 1.0f);
    dialog->dismiss({});
    h_.settle();
  }
}

TEST_F(ExportDialogTest, TheTargetMenuMarksTheCurrentTargetAndAPickStoresIt) {
  addPane(u"A");
  settings_.setExportAccount(0);
  auto dialog = open();
  dialog->showTargetMenu();
  h_.settle();
  ASSERT_TRUE(dialog->targetMenu());
  // The button is disabled while its menu is open, which keeps a second menu from being opened
  // with it; the pick enables it again.
  EXPECT_FALSE(dialog->targetButton()->isEnabled());
  const auto& flyout = dialog->targetMenu()->getFlyout();
  ASSERT_EQ(flyout->getItemCount(), 3u);
  EXPECT_EQ(flyout->getCurrentView(), flyout->getItem(0));
  // The position in the menu is the value stored: item 2 becomes target 2. The folder button is
  // hidden with it, because a directory matters to the local target alone.
  dialog->onTargetPicked(flyout->getItem(2).get());
  EXPECT_EQ(settings_.exportAccount(), 2u);
  EXPECT_EQ(dialog->targetButton()->getTitle(), u"Dropbox");
  EXPECT_TRUE(dialog->directoryButton()->isHidden());
  EXPECT_TRUE(dialog->targetButton()->isEnabled());
  // The pick was handed to the dialog directly, without a click in the menu, so whatever is still
  // open is closed here before the fixture goes.
  h_.manager->dismissAllModals();
  h_.settle();
}

}  // namespace
