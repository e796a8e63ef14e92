/*
 * Saves the selected snapshots into a folder or hands them to the mail client as attachments. Two
 * radio toggles carry the mode in their tags, 0 for saving and 1 for mail; the button title, the
 * stored flags and the path taken by perform follow from the checked one. Both paths copy the
 * pictures with copyBeside but treat failure differently: saving keeps the copies that worked,
 * mailing deletes them all. Without a mail client, known at the start or found out by a failed
 * send, showNoMailClient leaves saving as the only choice.
 */
#include "app/session/sharing_controller_snapshots.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/file_dialog.h"
#include "app/session/sharing_button_style.h"
#include "app/session/mail_handoff.h"
#include "app/session/sharing_help.h"
#include "app/sharing_settings.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/open_url.h"
#include "foundation/utils/text_conversion.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/notificationcenter.h"
#include "ui/label.h"
#include "ui/toggle_button.h"

namespace app {
namespace {

constexpr uint32_t TEXT_SAVE_HELP = 215;
constexpr uint32_t TEXT_MAIL_HELP = 216;
constexpr uint32_t TEXT_FOLDER_HELP = 217;
constexpr uint32_t TEXT_CANNOT_WRITE = 334;
constexpr uint32_t TEXT_SUBJECT = 365;
constexpr uint32_t TEXT_NOTE = 364;
constexpr uint32_t TEXT_NO_MAIL_CLIENT = 367;
constexpr uint32_t TEXT_SNAPSHOT_SAVED = 368;
constexpr uint32_t TEXT_SNAPSHOTS_SAVED = 369;
constexpr uint32_t TEXT_EXPORT_RANGE = 371;
constexpr uint32_t TEXT_SAVE_TO_DIRECTORY = 373;
constexpr uint32_t TEXT_TARGET_DIRECTORY = 375;
constexpr uint32_t TEXT_SEND = 376;
constexpr uint32_t TEXT_SEND_MAIL = 377;
constexpr uint32_t TEXT_SAVE_SNAPSHOTS = 381;
constexpr uint32_t TEXT_SAVE = 70;
constexpr uint32_t kSnapshotIcon = 59;
constexpr uint32_t kFolderMode = 2;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

std::shared_ptr<UILabel> centredLabel(UIPoint origin, UISize size, const char16_t* title) {
  auto label = std::make_shared<UILabel>(origin, size, title);
  UIStyle::styleLabel(label.get(), 0);
  label->setTextAlignment(2);
  label->setVerticalAlignment(2);
  return label;
}

}  // namespace

SharingControllerSnapshots::SharingControllerSnapshots(SharingSettings* settings, ISharingSessionSource* context,
                                                       const char* siteDataFolder, io::IOManager* ioManager,
                                                       uint8_t mailClientAvailable)
    : SharingControllerBase(settings, context, siteDataFolder, ioManager), mailClientAvailable_(mailClientAvailable) {}

SharingControllerSnapshots::~SharingControllerSnapshots() {
  // Takes the toggles out of the group while the group and the toggles all still exist.
  modeGroup_.removeAll();
  snapshotDirectoryButton_.reset();
}

// Builds the options from top to bottom. The final updateSnapshotButton needs the toggles in their
// group, because it asks the group for the mode.
void SharingControllerSnapshots::buildOptionsView() {
  setTitle(text(TEXT_SAVE_SNAPSHOTS));
  setIcon(static_cast<EIcon>(kSnapshotIcon));
  const float m = optionsInset_;
  const float W = optionsSize_.width;
  const float r = UIStyle::metric46();
  UIView* options = optionsView_.get();

  options->addSubview(centredLabel({m, 0.0f}, {W - 2.0f * m, r}, text(TEXT_EXPORT_RANGE)));

  // Both or neither stored: saving is the mode shown.
  const bool mail = mailClientAvailable_ && settings_->sendSnapshotsByMail() && !settings_->saveSnapshotsToDirectory();
  saveToggle_ = std::make_shared<UIToggleButton>(UIPoint{m, r}, UISize{25.0f, r}, 0u);
  saveToggle_->setTag(0);
  setSharingHelp(saveToggle_.get(), TEXT_SAVE_HELP);
  saveToggle_->setChecked(!mail, false);
  options->addSubview(saveToggle_);
  options->addSubview(centredLabel({2.0f * m + 25.0f, r}, {W - 2.0f * m - 50.0f, r}, text(TEXT_SAVE_TO_DIRECTORY)));

  mailToggle_ = std::make_shared<UIToggleButton>(UIPoint{m, 2.0f * r}, UISize{25.0f, r}, 0u);
  mailToggle_->setTag(1);
  setSharingHelp(mailToggle_.get(), TEXT_MAIL_HELP);
  mailToggle_->setChecked(mail, false);
  options->addSubview(mailToggle_);
  mailLabel_ = centredLabel({2.0f * m + 25.0f, 2.0f * r}, {W - 2.0f * m - 50.0f, r}, text(TEXT_SEND_MAIL));
  options->addSubview(mailLabel_);
  // Has to wait until both toggles and the label exist, since it changes all three.
  if (!mailClientAvailable_) showNoMailClient();

  options->addSubview(std::make_shared<UILabel>(UIPoint{m, 4.0f * r}, UISize{W - 2.0f * m, 30.0f},
                                                text(TEXT_TARGET_DIRECTORY)));
  snapshotDirectoryButton_ = std::make_shared<UIButton>(u"", UIPoint{m, 4.0f * r + 30.0f},
                                                        UISize{W - 2.0f * m - 2.0f, 30.0f}, 0);
  styleSharingButton(snapshotDirectoryButton_.get(), 0, 1);
  snapshotDirectoryButton_->setTitleTruncation(true);
  snapshotDirectoryButton_->setTitleAlignment(1);
  setSharingHelp(snapshotDirectoryButton_.get(), TEXT_FOLDER_HELP);
  // The callbacks hold the weak link instead of this, so a click that comes after the link has
  // expired does nothing.
  std::weak_ptr<SharingControllerBase*> link = link_;
  snapshotDirectoryButton_->onClick = [link](UIButton*, const UIEvent&) {
    if (std::shared_ptr<SharingControllerBase*> self = link.lock()) (*self)->selectTargetFolder();
  };
  options->addSubview(snapshotDirectoryButton_);

  saveToggle_->setRadioBehavior(1);
  mailToggle_->setRadioBehavior(1);
  modeGroup_.addButton(saveToggle_);
  modeGroup_.addButton(mailToggle_);
  // Attached only after the toggles have their state and are in the group, so building the view
  // does not store a mode; a later change does.
  modeGroup_.onChange = [link](UIToggleButton* toggle) {
    if (std::shared_ptr<SharingControllerBase*> self = link.lock()) {
      static_cast<SharingControllerSnapshots*>(*self)->onModeChanged(toggle);
    }
  };
  // With no folder stored, the user's pictures folder is proposed and stored. Nothing is created
  // on disk at this point; saveSelected does that. If the path is unknown, an empty text is
  // stored.
  if (!settings_->snapshotDirectory()[0] && ioManager_) {
    const char* pictures = ioManager_->folderPath(io::FID_Pictures);
    char16_t folder[SharingSettings::DIRECTORY_CAPACITY] = {};
    if (pictures) utils::utf8ToWide(pictures, folder, SharingSettings::DIRECTORY_CAPACITY);
    settings_->setSnapshotDirectory(folder);
  }
  snapshotDirectoryButton_->setTitle(settings_->snapshotDirectory());
  updateSnapshotButton();
}

// Runs while the options are built if no client was reported, and again from mailSelected when a
// send fails. The choice moves back to saving before the mail toggle is disabled, so that the
// checked toggle remains one the user can work with.
void SharingControllerSnapshots::showNoMailClient() {
  mailClientAvailable_ = 0;
  saveToggle_->setChecked(true, false);
  mailToggle_->setChecked(false, false);
  mailToggle_->setEnabled(false);
  const float r = UIStyle::metric46();
  const float width = optionsSize_.width - 2.0f * optionsInset_ - 50.0f;
  mailLabel_->setWordWrap(true);
  mailLabel_->setText(text(TEXT_NO_MAIL_CLIENT));
  // The label gets the full width first, and the text is then measured with wrapping at that same
  // width, so that the height found fits the lines as drawn.
  mailLabel_->setSize(UISize{width, r});
  UIRect bounds;
  mailLabel_->measureTextBounds(bounds, true, width);
  // Text taller than the row grows evenly in both directions. With r at 46 and a measured height
  // of 60, y becomes 92 + (46 - 60) / 2 = 85, which is 7 above the row and 7 below it. If nothing
  // could be measured, the row height is used.
  const float height = bounds.height() > 0.0f ? bounds.height() : r;
  // The wrapped text stays centred on its row.
  mailLabel_->setSize(UISize{width, height});
  mailLabel_->setPosition(UIPoint{2.0f * optionsInset_ + 25.0f, 2.0f * r + (r - height) / 2.0f});
  // The disabled box shows the choice is gone; the reason stays readable in the dark grey
  // (5.1:1 on white), undimmed (dimmed, it stood 2:1).
  mailLabel_->setTextColor(palette(19));
}

// Stores the two flags as opposites. buildOptionsView shows mail only if the mail flag is set and
// the save flag is not, so this pair brings the same mode back. A null toggle counts as saving.
void SharingControllerSnapshots::onModeChanged(UIToggleButton* toggle) {
  const bool mail = toggle && toggle->getTag() != 0;
  settings_->setSaveSnapshotsToDirectory(mail ? 0 : 1);
  settings_->setSendSnapshotsByMail(mail ? 1 : 0);
  updateSnapshotButton();
}

// Asks the group for the mode, as perform does, so that title and action agree. With no toggle
// checked the title is the one for saving. The button needs at least one selected snapshot.
void SharingControllerSnapshots::updateSnapshotButton() {
  std::shared_ptr<UIToggleButton> checked = modeGroup_.getSelected();
  const bool mail = checked && checked->getTag() != 0;
  setButtonTitle(DDB_OK, text(mail ? TEXT_SEND : TEXT_SAVE));
  setOKButtonEnabled(selectedCount_ > 0);
}

// Returns whether a folder is set and could be converted. The buffer is emptied first, so it holds
// a valid string even without settings; capacity must therefore be at least 1.
bool SharingControllerSnapshots::snapshotFolder(char* out, size_t capacity) const {
  out[0] = 0;
  return settings_ && utils::wideToUtf8(settings_->snapshotDirectory(), out, capacity) > 0;
}

void SharingControllerSnapshots::openTargetFolder() {
  char folder[PATH_MAX];
  if (snapshotFolder(folder, sizeof(folder))) sys::openPathInShell(folder);
}

// The result tells whether the dialog is finished; false keeps it open. With no toggle checked
// there is nothing to do, and that counts as finished.
bool SharingControllerSnapshots::perform() {
  std::shared_ptr<UIToggleButton> checked = modeGroup_.getSelected();
  if (!checked) return true;
  if (checked->getTag() == 0) return saveSelected();
  if (checked->getTag() == 1) return mailSelected();
  return true;
}

// Goes on after a failed copy: if the second of three pictures fails, two files stay in the
// folder, the result shows 2 and the folder alert follows. Without a usable folder each selected
// item counts as failed.
bool SharingControllerSnapshots::saveSelected() {
  char folder[PATH_MAX];
  // The folder is made when missing, with its parents (a new user's pictures folder).
  const bool haveFolder = snapshotFolder(folder, sizeof(folder)) && ioManager_ &&
                          ioManager_->createDirectory(folder) != io::CDR_Failed;
  uint32_t count = 0;
  bool failed = false;
  for (const SnapshotItem& item : items_) {
    if (!item.selected) continue;
    char destination[PATH_MAX];
    // An existing file is never replaced: the copy takes the next free " (n)" name.
    if (haveFolder && copyBeside(item.filePath, folder, item.fileName, destination, sizeof(destination))) {
      ++count;
    } else {
      failed = true;
    }
  }
  showSaveResult(count);
  if (failed) {
    showFolderError(0);
    return false;
  }
  return true;
}

bool SharingControllerSnapshots::mailSelected() {
  char folder[PATH_MAX];
  std::vector<std::string> paths;
  // A missing mail folder and a failed copy share this flag, and so take the same way out. After
  // the first failure the loop copies nothing more.
  bool copied = prepareMailFolder(ioManager_, folder, sizeof(folder));
  for (const SnapshotItem& item : items_) {
    if (!item.selected || !copied) continue;
    // The attachments are copies that outlive this dialog: the mail client reads them later.
    char copy[PATH_MAX];
    copied = copyBeside(item.filePath, folder, item.fileName, copy, sizeof(copy));
    if (copied) paths.emplace_back(copy);
  }
  if (!copied) {
    // A message without every selected picture is not handed off: the dialog stays with the cause.
    for (const std::string& path : paths) ioManager_->deleteFile(path.c_str());
    if (statusLabel_) {
      statusLabel_->setText(text(TEXT_CANNOT_WRITE));
      statusLabel_->setHidden(false);
    }
    return false;
  }
  // From here on paths must not change: the descriptors point into its strings, and the message
  // points to the descriptors. All of them have to live until sendMapiMail returns.
  std::vector<MapiFileDescW> files(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    // In MAPI this value means that the attachment has no position within the message text.
    files[i].position = 0xFFFFFFFF;
    files[i].pathName = paths[i].c_str();
    // The name shown is the part after the last slash, so /tmp/x/a.jpg gives a.jpg. It points into
    // the same string as pathName and needs no storage of its own.
    const char* slash = std::strrchr(files[i].pathName, '/');
    files[i].fileName = slash ? slash + 1 : files[i].pathName;
  }
  MapiMessageW message;
  message.subject = text(TEXT_SUBJECT);
  message.noteText = text(TEXT_NOTE);
  message.fileCount = static_cast<uint32_t>(files.size());
  message.files = files.empty() ? nullptr : files.data();
  // On success the copies stay on disk for the mail client. Any other result is taken as having no
  // usable client: the copies are deleted, the dialog switches to saving and stays open, and the
  // button title is updated to match.
  if (sendMapiMail(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0) == MAPI_SUCCESS) return true;
  for (const std::string& path : paths) ioManager_->deleteFile(path.c_str());
  showNoMailClient();
  updateSnapshotButton();
  return false;
}

void SharingControllerSnapshots::selectTargetFolder() {
  FileDialog dialog(kFolderMode);
  dialog.setFolder(settings_->snapshotDirectory());
  if (!dialog.show(nullptr) || dialog.getPath().empty()) return;
  // A folder too long to be kept whole stays unchosen; the alert offers another pick.
  if (!settings_->setSnapshotDirectory(dialog.getPath().c_str())) {
    showFolderError(0);
    return;
  }
  // Read back from the settings, so that the button shows the folder as stored.
  if (snapshotDirectoryButton_) snapshotDirectoryButton_->setTitle(settings_->snapshotDirectory());
}

void SharingControllerSnapshots::showSaveResult(uint32_t count) {
  // With nothing saved, an old status line is hidden, so that an earlier success is not left
  // standing beside a failure.
  if (count == 0) {
    if (statusLabel_) statusLabel_->setHidden(true);
    return;
  }
  const char16_t* message = text(count == 1 ? TEXT_SNAPSHOT_SAVED : TEXT_SNAPSHOTS_SAVED);
  IUIViewManager* manager = UIViewManager::instance();
  if (UINotificationCenter* center = manager ? manager->getNotificationCenter() : nullptr) {
    center->postNotificationDefault(message, 0);
  }
  if (!statusLabel_) return;
  // The largest count has 10 digits; with the space and the terminator that makes 12 bytes. Digits
  // and space are ASCII, so copying them one by one into UTF-16 is correct. For a count of 3 the
  // line is "3 " followed by the message.
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%u ", count);
  std::u16string line(digits, digits + std::strlen(digits));
  line += message;
  statusLabel_->setText(line);
  statusLabel_->setHidden(false);
}

}  // namespace app
