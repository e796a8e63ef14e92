// The snapshot dialog over real panes: saving into a folder (counts, texts, no overwrite, an
// unwritable folder), the mode toggles with and without a mail client, and the hand-off to an
// xdg-email of the test that records its argument vector.
#include "app/session/sharing_controller_snapshots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/session/mail_handoff.h"
#include "fake_zenity.h"
#include "sharing_dialog_fixture.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/toggle_button.h"

namespace {

namespace fs = std::filesystem;
using app::SharingControllerSnapshots;

// The buffer starts zeroed and the conversion is told its size, so the string built from it ends
// after the last converted unit. Paths in these tests stay far below 4096 units.
std::u16string wide(const std::string& text) {
  char16_t out[4096] = {};
  utils::utf8ToWide(text.c_str(), out, 4096);
  return out;
}

struct SnapshotDialogTest : sharingtest::SharingDialogFixture {
  // The tests add their panes and store their settings before calling this. The mail argument
  // replaces a real search for a mail client: 1 says one is there, 0 says none. settle() then
  // steps the clock by 40 x 16 ms, 0.64 s in all, so the dialog is checked at rest.
  std::shared_ptr<SharingControllerSnapshots> open(uint8_t mail) {
    auto dialog = std::make_shared<SharingControllerSnapshots>(&settings_, &sessions_, siteFolder_.c_str(), io_, mail);
    dialog->show(nullptr);
    h_.settle();
    return dialog;
  }
  // Shown notices come first and waiting ones after them, so back() gives the last queued notice,
  // or the last shown one when the queue is empty. Looking at the shown ones alone would miss a
  // notice that still waits its turn.
  std::vector<std::u16string> notices() {
    std::vector<std::u16string> out;
    UINotificationCenter* center = h_.manager->getNotificationCenter();
    for (const auto& e : center->getShown()) out.push_back(e.text);
    for (const auto& e : center->getQueue()) out.push_back(e.text);
    return out;
  }
  // Creates the folder as well as storing it, so a test that needs a missing target has to write
  // the setting itself.
  fs::path folder(const std::string& name) {
    const fs::path path = root_ / name;
    fs::create_directories(path);
    settings_.setSnapshotDirectory(wide(path.string()).c_str());
    return path;
  }
  // With the error_code form a folder that is missing or cannot be opened gives the end iterator
  // at once, so the result is 0 and not an exception. A count of 0 therefore means empty or
  // absent. Subfolders count as one entry and are not entered.
  static size_t count(const fs::path& path) {
    size_t n = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(path, error); it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
};

TEST_F(SnapshotDialogTest, SavingCopiesTheSelectedPicturesAndSaysHowMany) {
  addPane(u"A");
  addPane(u"B");
  addPane(u"C");
  const fs::path target = folder("pictures");
  auto dialog = open(0);
  EXPECT_EQ(dialog->getTitle(), u"Save snapshots");
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Save");
  // Called directly and not through the OK button, so the test sees the result and still has the
  // dialog for a second save.
  EXPECT_TRUE(dialog->perform());
  EXPECT_EQ(count(target), 3u);
  EXPECT_EQ(dialog->statusLabel()->getText(), u"3 Snapshots saved");
  EXPECT_FALSE(dialog->statusLabel()->isHidden());
  EXPECT_EQ(notices().back(), u"Snapshots saved");
  // Saving again never overwrites: the copies take " (1)".
  dialog->setAllSelected(false);
  std::shared_ptr<UIView> tile;
  dialog->createTileView(tile);
  // Tile positions run one ahead of items(): position 2 is items()[1], the pane "B". With nothing
  // selected before, the tap leaves just this one picture selected.
  dialog->configureTile(tile.get(), 2);
  dialog->onTileTapped(tile.get());
  EXPECT_EQ(dialog->selectedCount(), 1u);
  EXPECT_TRUE(dialog->perform());
  // Three files from the first save and one new copy make 4; an overwrite would have left 3.
  EXPECT_EQ(count(target), 4u);
  // The last four characters are the extension ".jpg", so a name such as "x.jpg" is looked for as
  // "x (1).jpg".
  const std::string name = dialog->items()[1].fileName;
  EXPECT_TRUE(fs::exists(target / (name.substr(0, name.size() - 4) + " (1).jpg")));
  EXPECT_EQ(dialog->statusLabel()->getText(), u"1 Snapshot saved");
  EXPECT_EQ(notices().back(), u"Snapshot saved");
}

// A new user's pictures folder may not exist yet (an empty home): saving makes it with its
// missing parents.
TEST_F(SnapshotDialogTest, SavingMakesATargetFolderThatDoesNotExistYet) {
  addPane(u"A");
  addPane(u"B");
  // Only the setting names this path and nothing here creates it, so the two files counted below
  // prove that saving made the folder.
  const fs::path target = root_ / "home/Pictures/Vireska";
  settings_.setSnapshotDirectory(wide(target.string()).c_str());
  auto dialog = open(0);
  EXPECT_TRUE(dialog->perform());
  EXPECT_EQ(count(target), 2u);
  EXPECT_EQ(dialog->statusLabel()->getText(), u"2 Snapshots saved");
  EXPECT_FALSE(dialog->folderAlert());
}

TEST_F(SnapshotDialogTest, AnUnwritableFolderReportsTheCopiesMadeAndOffersAnotherFolder) {
  addPane(u"A");
  addPane(u"B");
  // A folder below a plain file cannot be written by anyone.
  std::ofstream(root_ / "plain") << "x";
  // Taking away permission bits would not stop a test run as root, but a regular file as the
  // parent makes creating the subfolder fail for every user.
  settings_.setSnapshotDirectory(wide((root_ / "plain/sub").string()).c_str());
  auto dialog = open(0);
  EXPECT_FALSE(dialog->perform());
  // The count text belongs to a finished save; here the failure is told by the alert, which is
  // checked after the dialog has had time to present it.
  EXPECT_TRUE(dialog->statusLabel()->isHidden());
  h_.settle();
  ASSERT_TRUE(dialog->folderAlert());
  EXPECT_TRUE(dialog->getPopover() && dialog->getPopover()->isPresented());

  // "Select folder..." with a folder too long to be kept whole: the folder before stays, never a
  // cut one, and the alert comes again.
  FakeZenity zenity;
  // One slash and 299 letters make a path of 300 characters. The newline ends it as zenity ends
  // its printed answer.
  zenity.reply("/" + std::string(299, 'l') + "\n", 0);
  // A copy of the text, taken before the button press, so that it cannot change along with the
  // setting.
  const std::u16string before = settings_.snapshotDirectory();
  // Holding the first alert keeps it alive until the comparison below. Were it freed, a new alert
  // could be given the same address and look like the old one.
  std::shared_ptr<UIDialog> first = dialog->folderAlert();
  first->onButtonPressed(DDB_OK, nullptr, false);
  h_.settle();
  EXPECT_EQ(std::u16string(settings_.snapshotDirectory()), before);
  // The button has to show the folder that is really stored, not the one that was picked and
  // refused.
  EXPECT_EQ(dialog->snapshotDirectoryButton()->getTitle(), before);
  ASSERT_TRUE(dialog->folderAlert());
  EXPECT_NE(dialog->folderAlert(), first);
  // A folder that fits is taken.
  zenity.reply((root_ / "fits").string() + "\n", 0);
  dialog->folderAlert()->onButtonPressed(DDB_OK, nullptr, false);
  h_.settle();
  EXPECT_EQ(std::u16string(settings_.snapshotDirectory()), wide((root_ / "fits").string()));
}

TEST_F(SnapshotDialogTest, WithoutAMailClientSavingIsTheModeWhateverTheSettingsSay) {
  addPane(u"A");
  // The stored choice asks for mail alone, the opposite of what the dialog must show when it is
  // opened with 0.
  settings_.setSaveSnapshotsToDirectory(0);
  settings_.setSendSnapshotsByMail(1);
  auto dialog = open(0);
  EXPECT_TRUE(dialog->saveToggle()->isChecked());
  EXPECT_FALSE(dialog->mailToggle()->isChecked());
  EXPECT_FALSE(dialog->mailToggle()->isEnabled());
  EXPECT_EQ(dialog->mailLabel()->getText(), u"Send e-mail\n(No appropriate e-mail client found)");
  // The reason reads: not dimmed, 4.5:1 on the dialog's white.
  EXPECT_TRUE(dialog->mailLabel()->isEnabled());
  // 4.5:1 is the WCAG AA minimum for text of normal size.
  EXPECT_GE(UIContrast::ratio(*dialog->mailLabel()->getTextColor(), UIStyle::WHITE), 4.5f);
  // Falling back to saving changes the toggles only. The stored wish for mail is kept, so it still
  // holds when a later dialog finds a client.
  EXPECT_EQ(settings_.sendSnapshotsByMail(), 1);
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Save");
}

TEST_F(SnapshotDialogTest, TheOkButtonFollowsTheTogglesAndTheSelection) {
  addPane(u"A");
  // A stored pair of settings and the state of the mail toggle right after opening. Of the four
  // pairs only {0, 1} opens in mail mode.
  struct Case {
    uint8_t save, mail;
    bool mailChecked;
  };
  // Both or neither stored: saving.
  const Case cases[] = {{1, 0, false}, {0, 1, true}, {1, 1, false}, {0, 0, false}};
  for (const Case& c : cases) {
    // Set anew in each round, because the toggles of the round before have written both settings.
    settings_.setSaveSnapshotsToDirectory(c.save);
    settings_.setSendSnapshotsByMail(c.mail);
    auto dialog = open(1);
    EXPECT_EQ(dialog->mailToggle()->isChecked(), c.mailChecked);
    EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), c.mailChecked ? u"Send" : u"Save");
    // Checking one toggle has to clear the other, rename the OK button and store both settings at
    // once, without waiting for perform().
    dialog->mailToggle()->setChecked(true, true);  // as a tap checks it
    EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Send");
    EXPECT_EQ(settings_.sendSnapshotsByMail(), 1);
    EXPECT_EQ(settings_.saveSnapshotsToDirectory(), 0);
    dialog->saveToggle()->setChecked(true, true);
    EXPECT_FALSE(dialog->mailToggle()->isChecked());
    EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Save");
    EXPECT_TRUE(dialog->getButton(DDB_OK)->isEnabled());
    // With no picture selected there is nothing to save, so the button goes off although the mode
    // has not changed.
    dialog->setAllSelected(false);
    EXPECT_FALSE(dialog->getButton(DDB_OK)->isEnabled());
    // Each round opens a dialog of its own, so this one is closed and its closing run to the end
    // before the next.
    dialog->dismiss({});
    h_.settle();
  }
  // An empty snapshot folder opens on the pictures folder and stores it.
  EXPECT_EQ(std::u16string(settings_.snapshotDirectory()), wide(io_->folderPath(io::FID_Pictures)));
}

// An xdg-email of the test first on PATH, with a mailto handler in the XDG tree; it records its
// argument vector.
struct FakeMailer {
  fs::path dir;
  std::string savedPath;
  // Must be constructed before the code that looks for a mail client or starts xdg-email, because
  // both are steered through environment variables set here.
  explicit FakeMailer(const fs::path& root) : dir(root / "mailer") {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "data/applications");
    // The handler is found in two steps: this list names mailer.desktop for the mailto scheme, and
    // the entry itself lies in the applications folder below XDG_DATA_DIRS.
    std::ofstream(dir / "config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/mailto=mailer.desktop\n";
    std::ofstream(dir / "data/applications/mailer.desktop") << "[Desktop Entry]\nExec=mailer %u\n";
    const fs::path script = dir / "bin/xdg-email";
    // Each argument is written with a zero byte after it, so blanks or line breaks inside one
    // cannot be taken for a border. The text goes to args.tmp first and is renamed when complete,
    // so a reader finds either the whole record or no file.
    std::ofstream(script) << "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\0' \"$@\" > \"$d/args.tmp\"\n"
                             "mv \"$d/args.tmp\" \"$d/args\"\n";
    // Without the execute bit the search along PATH would pass over the script.
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // Copied into a string because the setenv call below may invalidate the pointer getenv
    // returned. An unset PATH is kept as an empty one.
    savedPath = path ? path : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir / "data").c_str(), 1);
  }
  ~FakeMailer() {
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_CONFIG_DIRS");
    ::unsetenv("XDG_DATA_DIRS");
  }
  // Cuts the record at its zero bytes: "--body", 0, "a b", 0 gives the two items "--body" and "a
  // b". An empty argument stays as an empty item. When the script has not run, the file is missing
  // and the result is an empty vector.
  std::vector<std::string> arguments() const {
    std::ifstream file(dir / "bin/args", std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    std::vector<std::string> out;
    std::string item;
    for (char c : all.str()) {
      if (c == '\0') {
        out.push_back(item);
        item.clear();
      } else {
        item += c;
      }
    }
    return out;
  }
};

TEST_F(SnapshotDialogTest, MailHandsCopiesInTheMailFolderToXdgEmailOneArgumentEach) {
  addPane(u"Front \"door\" cam");
  addPane(u"Yard");
  addPane(u"Roof");
  FakeMailer mailer(root_);
  // Proves that the made-up environment is seen. Otherwise a failure further down would point at
  // the dialog and not at the setup.
  ASSERT_TRUE(app::isMailClientAvailable());
  settings_.setSaveSnapshotsToDirectory(0);
  settings_.setSendSnapshotsByMail(1);
  auto dialog = open(1);
  ASSERT_TRUE(dialog->mailToggle()->isChecked());
  // Two of the three.
  std::shared_ptr<UIView> tile;
  dialog->createTileView(tile);
  // All panes start selected, so tapping position 3 takes out items()[2] and leaves the first two.
  dialog->configureTile(tile.get(), 3);
  dialog->onTileTapped(tile.get());
  EXPECT_TRUE(dialog->perform());
  // The mailer runs as a process of its own, so its record may not exist yet when perform()
  // returns.
  app::waitForMailHandoffs();
  const std::vector<std::string> args = mailer.arguments();
  // Five fixed arguments and two for each attachment: 5 + 2 x 2 = 9.
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(args[0], "--utf8");
  EXPECT_EQ(args[1], "--subject");
  EXPECT_EQ(args[2], "Vireska");
  EXPECT_EQ(args[3], "--body");
  EXPECT_EQ(args[4], "Snapshots attached...");
  char mail[4096];
  ASSERT_TRUE(app::mailFolderPath(io_, mail, sizeof(mail)));
  // For i = 0 the pair is args[5] and args[6], for i = 1 it is args[7] and args[8].
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(args[5 + 2 * i], "--attach");
    const fs::path attached = args[6 + 2 * i];
    EXPECT_EQ(attached.parent_path(), fs::path(mail));
    EXPECT_EQ(attached.filename().string(), dialog->items()[i].fileName);
  }
  // Blanks stay inside the one argument; the quotes were made safe in the name.
  EXPECT_NE(args[6].find("Front -door- cam"), std::string::npos);
  struct stat info;
  ASSERT_EQ(::stat(mail, &info), 0);
  // The mask drops the file type bits; what remains must let the owner in and nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The copies outlive the dialog; the next start empties the folder.
  dialog->dismiss({});
  h_.settle();
  // Gives up the test's last hold on the dialog. Its own tmp folder is gone afterwards, which is
  // why the attachments have to lie in the mail folder: the mail program may read them much later.
  dialog.reset();
  EXPECT_TRUE(fs::exists(args[6]));
  EXPECT_TRUE(fs::exists(args[8]));
  EXPECT_FALSE(fs::exists(tmpFolder()));
  app::clearMailFolder(io_);
  EXPECT_FALSE(fs::exists(mail));
}

TEST_F(SnapshotDialogTest, AHandOffThatCannotStartKeepsTheDialogOpenWithoutTheMailMode) {
  addPane(u"A");
  settings_.setSaveSnapshotsToDirectory(0);
  settings_.setSendSnapshotsByMail(1);
  auto dialog = open(1);
  ASSERT_TRUE(dialog->mailToggle()->isChecked());
  const char* path = std::getenv("PATH");
  // Kept as a string because setenv may invalidate what getenv returned. PATH is changed around
  // perform() alone and put back before the checks.
  const std::string saved = path ? path : "";
  ::setenv("PATH", (root_ / "empty").c_str(), 1);
  // The dialog was told that a client exists, yet no xdg-email can be found along PATH, so the
  // failure shows only when the hand-off is tried.
  EXPECT_FALSE(dialog->perform());
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(dialog->saveToggle()->isChecked());
  EXPECT_FALSE(dialog->mailToggle()->isEnabled());
  EXPECT_EQ(dialog->mailLabel()->getText(), u"Send e-mail\n(No appropriate e-mail client found)");
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Save");
  // The failed start withdraws what the dialog was told on opening, so the mail mode cannot be
  // chosen again in it.
  EXPECT_EQ(dialog->mailClientAvailable(), 0);
  char mail[4096];
  ASSERT_TRUE(app::mailFolderPath(io_, mail, sizeof(mail)));
  // No copies may stay behind for a mail that was never started; count() gives 0 for a missing
  // folder too.
  EXPECT_EQ(count(mail), 0u);
}

TEST_F(SnapshotDialogTest, AttachmentsThatCannotBeCopiedHandNothingOffAndKeepTheDialogOpen) {
  addPane(u"A");
  addPane(u"B");
  FakeMailer mailer(root_);
  settings_.setSaveSnapshotsToDirectory(0);
  settings_.setSendSnapshotsByMail(1);
  auto dialog = open(1);
  ASSERT_TRUE(dialog->mailToggle()->isChecked());
  char mail[4096];
  ASSERT_TRUE(app::mailFolderPath(io_, mail, sizeof(mail)));
  // A plain file where the mail folder goes: no copy can be made there.
  std::ofstream(mail) << "x";
  EXPECT_FALSE(dialog->perform());
  // Waiting comes before the check for the record: without it a missing file could just mean that
  // the script had not got there yet.
  app::waitForMailHandoffs();
  EXPECT_FALSE(fs::exists(mailer.dir / "bin/args"));
  EXPECT_EQ(dialog->statusLabel()->getText(), u"Cannot write to target");
  EXPECT_FALSE(dialog->statusLabel()->isHidden());
  // The mail mode stays: the client is there, only the copies failed.
  EXPECT_TRUE(dialog->mailToggle()->isChecked());
  EXPECT_TRUE(dialog->mailToggle()->isEnabled());
  // Unlike a mailer that cannot be started, a failed copy says nothing about the client, so the
  // user can try again in the same mode.
  EXPECT_EQ(dialog->mailClientAvailable(), 1);
  // With the folder back, the same dialog hands both off.
  fs::remove(mail);
  EXPECT_TRUE(dialog->perform());
  app::waitForMailHandoffs();
  // The retry sends both pictures, so the length is again 5 + 2 x 2 = 9.
  EXPECT_EQ(mailer.arguments().size(), 9u);
  EXPECT_EQ(count(mail), 2u);
  app::clearMailFolder(io_);
}

}  // namespace
