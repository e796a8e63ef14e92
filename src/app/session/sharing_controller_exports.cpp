/*
 * Runs the options side of a dialog that exports recorded video for the selected panes.
 * buildOptionsView fills the widgets, mostly from the settings; afterwards their callbacks write
 * the mode, minutes, target and folder back, while the defined range lives only in rangeStart_ and
 * rangeEnd_, in whole seconds. Account data comes in through onExportEvent and is stored in the
 * items; refreshSources turns it into each item's list of usable slots, which configureTile draws
 * and chooseSource indexes. perform then combines target, range mode and chosen sources, and
 * starts either local jobs in one batch or uploads through the sessions.
 */
#include "app/session/sharing_controller_exports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/platform/file_dialog.h"
#include "app/session/sharing_button_style.h"
#include "app/session/sharing_help.h"
#include "app/session/sharing_session_source.h"
#include "app/session/snapshot_view_export.h"
#include "app/sharing_settings.h"
#include "app/timeline/ui_date_time_field.h"
#include "app/timeline/ui_timeline.h"
#include "app/video/video_session_controller.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/open_url.h"
#include "foundation/utils/text_conversion.h"
#include "foundation/utils/uuid.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/dropdown_list.h"
#include "ui/flyout.h"
#include "ui/notificationcenter.h"
#include "ui/label.h"
#include "ui/modal_flyout.h"
#include "ui/scrollgridview.h"
#include "ui/spin_box.h"
#include "ui/toggle_button.h"
#include "video/device/device.h"
#include "video/export/device_export_manager.h"

namespace app {
namespace {

constexpr uint32_t TEXT_TARGET_HELP = 211;
constexpr uint32_t TEXT_DIRECTORY_HELP = 212;
constexpr uint32_t TEXT_RELATIVE_HELP = 213;
constexpr uint32_t TEXT_SPAN_HELP = 214;
constexpr uint32_t TEXT_ACCOUNT = 325;
constexpr uint32_t TEXT_NO_CONNECTION = 336;
constexpr uint32_t TEXT_DROPBOX = 353;
constexpr uint32_t TEXT_FTP = 354;
constexpr uint32_t TEXT_LOCAL_DIRECTORY = 355;
constexpr uint32_t TEXT_TO = 357;
constexpr uint32_t TEXT_EXPORT = 358;
constexpr uint32_t TEXT_REQUEST_TRIGGERED = 359;
constexpr uint32_t TEXT_LOCAL = 360;
constexpr uint32_t TEXT_ACCESS_DENIED = 361;
constexpr uint32_t TEXT_NO_ACCOUNT = 362;
constexpr uint32_t TEXT_TARGET_DIRECTORY = 363;
constexpr uint32_t TEXT_MINUTES = 366;
constexpr uint32_t TEXT_EXPORT_RANGE = 371;
constexpr uint32_t TEXT_PLAYBACK_TIME = 372;
constexpr uint32_t TEXT_FROM = 378;
constexpr uint32_t TEXT_TARGET = 379;
constexpr uint32_t TEXT_EXPORT_VIDEO = 380;
constexpr uint32_t kExportIcon = 52;
constexpr uint32_t kFolderMode = 2;
constexpr uint32_t kPermissionExport = 16;
constexpr uint32_t kPermissionLocal = 4;
// Timeline selections, date fields and frame times count in ticks of 1/90000 second. Dividing by
// this drops the fraction: 450000 ticks are 5 s, and so are 539999.
constexpr uint64_t kTicksPerSecond = 90000;
// The two values onRangeModeChanged gives to the panels, so that just the one of the checked mode
// reacts to input.
constexpr uint8_t kTakesEvents = 1;
constexpr uint8_t kIgnoresEvents = 16;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

std::shared_ptr<UILabel> label(UIPoint origin, UISize size, const char16_t* title, bool centred) {
  auto view = std::make_shared<UILabel>(origin, size, title);
  UIStyle::styleLabel(view.get(), 0);
  view->setTextAlignment(centred ? 2 : 0);
  view->setVerticalAlignment(2);
  return view;
}

std::shared_ptr<UILabel> glyphLabel(UIPoint origin, uint32_t icon) {
  auto view = std::make_shared<UILabel>(origin, UISize{40.0f, 25.0f}, iconGlyph(static_cast<EIcon>(icon)));
  view->setFont(7, 0.0f);
  view->setTextAlignment(2);
  view->setVerticalAlignment(2);
  return view;
}

}  // namespace

SharingControllerExports::SharingControllerExports(SharingSettings* settings, ISharingSessionSource* context,
                                                   const char* siteDataFolder, io::IOManager* ioManager,
                                                   video::DeviceExportManager* exportManager)
    : SharingControllerBase(settings, context, siteDataFolder, ioManager), exportManager_(exportManager) {
  // The array is indexed by the T_ values, and showTargetMenu tags its rows with the same numbers,
  // so a new target needs an entry here too. Only the pointers are kept, so the texts must outlive
  // the dialog.
  targetNames_[T_Local] = text(TEXT_LOCAL_DIRECTORY);
  targetNames_[T_Ftp] = text(TEXT_FTP);
  targetNames_[T_Dropbox] = text(TEXT_DROPBOX);
  for (const SnapshotItem& item : items_) {
    if (VideoSessionController* session = liveSession(item)) {
      // The delegate is set before the request, so that an answer arriving during the call already
      // reaches onExportEvent.
      session->setExportDelegate(this);
      session->requestExportAccounts();
    }
  }
}

// Sessions and tiles were given a plain pointer to this dialog, and either can live longer than it
// does. Both are cut loose here, before the members they might call into are destroyed.
SharingControllerExports::~SharingControllerExports() {
  releaseDelegates();
  for (const std::weak_ptr<SnapshotViewExport>& tile : tiles_) {
    if (std::shared_ptr<SnapshotViewExport> view = tile.lock()) view->detachDialog();
  }
  // Members are destroyed in reverse order of declaration, so the toggle pointers would go before
  // the group. Emptying the group here takes the toggles out while both still exist.
  rangeModeGroup_.removeAll();
}

void SharingControllerExports::releaseDelegates() {
  for (const SnapshotItem& item : items_) {
    VideoSessionController* session = liveSession(item);
    // Another delegate may have been set on the session in the meantime; the comparison leaves
    // that one in place.
    if (session && session->exportDelegate() == this) session->setExportDelegate(nullptr);
  }
}

// A stored number outside the enum, such as 7, counts as local, and so do missing settings.
// Callers can therefore index targetNames_ with the result without a check of their own.
uint32_t SharingControllerExports::target() const {
  const uint32_t value = settings_ ? settings_->exportAccount() : T_Local;
  return value < T_Count ? value : T_Local;
}

uint32_t SharingControllerExports::localSecondsNow(int32_t minuteOffset) {
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // The minutes may leave the range 0 to 59 here; timegm normalises them. At 00:02 an offset of -5
  // gives minute -3, which becomes 23:57 of the day before.
  local.tm_min += minuteOffset;
  // The local wall clock read as if it were UTC.
  const time_t wall = timegm(&local);
  // Wall times up to the epoch give 0 instead of wrapping around. Noon on 2000-01-02 reads as
  // 946814400, so the result is 129600, one and a half days.
  return wall > static_cast<time_t>(kEpochOffset) ? static_cast<uint32_t>(wall - kEpochOffset) : 0;
}

void SharingControllerExports::defaultRange() {
  std::shared_ptr<UITimeline> timeline = context_ ? context_->timelineView() : nullptr;
  if (timeline) {
    const UITimeline::Selection selection = timeline->getSelection();
    if (selection.start < selection.end) {
      rangeStart_ = static_cast<uint32_t>(selection.start / kTicksPerSecond);
      rangeEnd_ = static_cast<uint32_t>(selection.end / kTicksPerSecond);
      // A selection can be valid in ticks and still empty in whole seconds: 90000 to 135000 ticks
      // becomes 1 to 1. The fallback below then overwrites both values.
      if (rangeStart_ < rangeEnd_) return;
    }
  }
  // The clock is read twice, the end first. If a second passes between the reads the span is 299 s
  // instead of 300, still in the right order.
  rangeEnd_ = localSecondsNow(0);
  rangeStart_ = localSecondsNow(-static_cast<int32_t>(kDefaultSpanMinutes));
}

// The order of the steps matters: the range must be set before the date fields take it, the
// toggles must be in their group before the mode is read, and the folder must be settled before
// the sources are refreshed.
void SharingControllerExports::buildOptionsView() {
  defaultRange();
  setTitle(text(TEXT_EXPORT_VIDEO));
  setIcon(static_cast<EIcon>(kExportIcon));
  const float m = optionsInset_;
  const float W = optionsSize_.width;
  const float r = UIStyle::metric46();
  UIView* options = optionsView_.get();
  std::weak_ptr<SharingControllerBase*> link = link_;
  // The callbacks hold the weak link instead of this. Once the link has expired, lock() fails,
  // self() returns null and the callback does nothing. The cast relies on the link of this dialog
  // pointing at a SharingControllerExports.
  auto self = [link]() -> SharingControllerExports* {
    std::shared_ptr<SharingControllerBase*> base = link.lock();
    return base ? static_cast<SharingControllerExports*>(*base) : nullptr;
  };

  options->addSubview(label({m, 0.0f}, {W - 2.0f * m, r}, text(TEXT_EXPORT_RANGE), true));

  spanPanel_ = std::make_shared<UIView>(UIPoint{2.0f * m + 25.0f, r}, UISize{W - 2.0f * m - 50.0f, 100.0f});
  setSharingHelp(spanPanel_.get(), TEXT_SPAN_HELP);
  const float pw = spanPanel_->getSize()->width;
  spanPanel_->addSubview(label({0.0f, 0.0f}, {pw, 20.0f}, text(TEXT_FROM), false));
  startField_ = std::make_shared<UIDateTimeField>(UIPoint{0.0f, 20.0f}, UISize{pw, 20.0f}, false);
  styleSharingButton(startField_.get(), 0, 1);
  startField_->setTitleAlignment(0);
  startField_->setTimeSeconds(&rangeStart_);
  // The result says whether the new time was taken; a missing time or a dialog that is gone counts
  // as refused.
  startField_->timeChanged = [self](UIDateTimeField*, const uint64_t* time) {
    SharingControllerExports* dialog = self();
    return dialog && time && dialog->onStartChanged(*time);
  };
  spanPanel_->addSubview(startField_);
  spanPanel_->addSubview(label({0.0f, 50.0f}, {pw, 20.0f}, text(TEXT_TO), false));
  endField_ = std::make_shared<UIDateTimeField>(UIPoint{0.0f, 70.0f}, UISize{pw, 20.0f}, false);
  styleSharingButton(endField_.get(), 0, 1);
  endField_->setTitleAlignment(0);
  endField_->setTimeSeconds(&rangeEnd_);
  endField_->timeChanged = [self](UIDateTimeField*, const uint64_t* time) {
    SharingControllerExports* dialog = self();
    return dialog && time && dialog->onEndChanged(*time);
  };
  spanPanel_->addSubview(endField_);
  options->addSubview(spanPanel_);

  relativePanel_ = std::make_shared<UIView>(UIPoint{2.0f * m + 13.0f, 2.0f * r + 90.0f}, UISize{W - 2.0f * m - 40.0f, 125.0f});
  setSharingHelp(relativePanel_.get(), TEXT_RELATIVE_HELP);
  const float rw = relativePanel_->getSize()->width;
  relativePanel_->addSubview(glyphLabel({0.0f, 23.0f}, 68));
  relativePanel_->addSubview(glyphLabel({(rw - 40.0f) / 2.0f, 23.0f}, 69));
  relativePanel_->addSubview(glyphLabel({rw - 40.0f, 23.0f}, 67));
  auto before = std::make_shared<UISpinBox>(UIPoint{30.0f, 0.0f}, UISize{70.0f, 75.0f}, 0u, text(TEXT_MINUTES));
  // The settings keep seconds and the box shows whole minutes. It is filled before onValueChanged
  // is attached, so a stored 90 s shows as 1 without being rewritten to 60; that happens only once
  // the box reports a change.
  before->setValue(static_cast<int32_t>(settings_->secondsBefore() / 60));
  before->setStep(1);
  before->setAutoresizingMask(15);
  before->onValueChanged = [self](UISpinBox*, int32_t value) {
    if (SharingControllerExports* dialog = self()) dialog->onMinutesBeforeChanged(value);
  };
  relativePanel_->addSubview(before);
  minutesBefore_ = before;
  auto after = std::make_shared<UISpinBox>(UIPoint{rw - 98.0f, 0.0f}, UISize{70.0f, 75.0f}, 0u, text(TEXT_MINUTES));
  after->setValue(static_cast<int32_t>(settings_->secondsAfter() / 60));
  after->setStep(1);
  after->setAutoresizingMask(15);
  after->onValueChanged = [self](UISpinBox*, int32_t value) {
    if (SharingControllerExports* dialog = self()) dialog->onMinutesAfterChanged(value);
  };
  relativePanel_->addSubview(after);
  minutesAfter_ = after;
  options->addSubview(relativePanel_);

  // Both or neither stored: the defined span is the mode shown.
  const bool relative = settings_->exportRelativeRange() && !settings_->exportTimeSpan();
  spanToggle_ = std::make_shared<UIToggleButton>(UIPoint{m, r - 10.0f}, UISize{25.0f, r}, 0u);
  // The tag is the mode that rangeMode reads back: 0 for the defined span, 1 for the relative one.
  spanToggle_->setTag(0);
  spanToggle_->setChecked(!relative, false);
  options->addSubview(spanToggle_);
  relativeToggle_ = std::make_shared<UIToggleButton>(UIPoint{m, r + 100.0f}, UISize{25.0f, r}, 0u);
  relativeToggle_->setTag(1);
  relativeToggle_->setChecked(relative, false);
  options->addSubview(relativeToggle_);
  // The label is a child of the options view and not of relativePanel_, so the alpha set on that
  // panel does not reach it.
  playbackTimeLabel_ = label({2.0f * m + 25.0f, r + 100.0f}, {W - 2.0f * m - 50.0f, r}, text(TEXT_PLAYBACK_TIME), true);
  options->addSubview(playbackTimeLabel_);

  options->addSubview(label({m, 255.0f - m + r}, {W - 2.0f * m, 25.0f}, text(TEXT_TARGET), false));
  targetButton_ = std::make_shared<UIButton>(u"", UIPoint{m, 280.0f - m + r}, UISize{W - 2.0f * m, 25.0f}, 0);
  styleSharingButton(targetButton_.get(), 1, 1);
  targetButton_->setTitleAlignment(0);
  setSharingHelp(targetButton_.get(), TEXT_TARGET_HELP);
  targetButton_->onClick = [self](UIButton*, const UIEvent&) {
    if (SharingControllerExports* dialog = self()) dialog->showTargetMenu();
  };
  options->addSubview(targetButton_);

  directoryLabel_ = label({m, 255.0f - m + 2.5f * r}, {W - 2.0f * m, 25.0f}, text(TEXT_TARGET_DIRECTORY), false);
  options->addSubview(directoryLabel_);
  directoryButton_ = std::make_shared<UIButton>(u"", UIPoint{m, 280.0f - m + 2.5f * r}, UISize{W - 2.0f * m - 2.0f, 25.0f}, 0);
  styleSharingButton(directoryButton_.get(), 0, 1);
  directoryButton_->setTitleAlignment(0);
  directoryButton_->setTitleTruncation(true);
  setSharingHelp(directoryButton_.get(), TEXT_DIRECTORY_HELP);
  directoryButton_->onClick = [self](UIButton*, const UIEvent&) {
    if (SharingControllerExports* dialog = self()) dialog->selectTargetFolder();
  };
  options->addSubview(directoryButton_);

  spanToggle_->setRadioBehavior(1);
  relativeToggle_->setRadioBehavior(1);
  rangeModeGroup_.addButton(spanToggle_);
  rangeModeGroup_.addButton(relativeToggle_);
  // Called once by hand to match the panels to the initial toggle. The toggles must already be in
  // the group, because rangeMode asks the group. The call also stores the mode, so a settings pair
  // with both or neither flag set has exactly one set from here on.
  onRangeModeChanged();
  rangeModeGroup_.onChange = [self](UIToggleButton*) {
    if (SharingControllerExports* dialog = self()) dialog->onRangeModeChanged();
  };
  const uint32_t current = target();
  // Writes the checked value back, so that an unknown stored number is replaced by local.
  settings_->setExportAccount(current);
  targetButton_->setTitle(targetNames_[current]);
  // With no folder stored, the user's videos folder is proposed and stored. If its path is unknown
  // the buffer stays empty, and the local source gets the state -1 in refreshSources.
  if (!settings_->exportDirectory()[0] && ioManager_) {
    const char* videos = ioManager_->folderPath(io::FID_Videos);
    char16_t folder[SharingSettings::DIRECTORY_CAPACITY] = {};
    if (videos) utils::utf8ToWide(videos, folder, SharingSettings::DIRECTORY_CAPACITY);
    settings_->setExportDirectory(folder);
  }
  directoryButton_->setTitle(settings_->exportDirectory());
  // Has to follow the folder default above, since the state of the local source depends on whether
  // a folder is set.
  refreshAllSources();
  setDirectoryShown(current == T_Local);
  setButtonTitle(DDB_OK, text(TEXT_EXPORT));
  updateOKButton();
}

// With no toggle checked the defined span applies, the same fallback buildOptionsView uses for the
// stored flags.
uint32_t SharingControllerExports::rangeMode() const {
  std::shared_ptr<UIToggleButton> checked = rangeModeGroup_.getSelected();
  return checked && checked->getTag() == 1 ? 1 : 0;
}

// Stores the two flags as opposites, so that exactly one mode is set, and leaves the panel of the
// other mode visible at half alpha but without input.
void SharingControllerExports::onRangeModeChanged() {
  const bool relative = rangeMode() == 1;
  settings_->setExportTimeSpan(relative ? 0 : 1);
  settings_->setExportRelativeRange(relative ? 1 : 0);
  spanPanel_->setUserInteraction(relative ? kIgnoresEvents : kTakesEvents);
  spanPanel_->setAlpha(relative ? 0.5f : 1.0f);
  relativePanel_->setUserInteraction(relative ? kTakesEvents : kIgnoresEvents);
  relativePanel_->setAlpha(relative ? 1.0f : 0.5f);
  // The label names a choice its toggle still takes: never dimmed (it stood 2.5:1).
}

// Keeps rangeStart_ below rangeEnd_ in whole seconds. With an end of 100, 8999999 ticks give 99
// and are taken, while 9000000 give 100 and are refused with the range unchanged. Being below a
// 32-bit end, an accepted value also fits the cast. To move a span past its old end, the end has
// to be changed first.
bool SharingControllerExports::onStartChanged(uint64_t time) {
  const uint64_t seconds = time / kTicksPerSecond;
  if (seconds >= rangeEnd_) return false;
  rangeStart_ = static_cast<uint32_t>(seconds);
  return true;
}

// The counterpart of onStartChanged, with a limit of its own: nothing else bounds the end from
// above, so a value beyond 32 bits is refused before the cast could cut it.
bool SharingControllerExports::onEndChanged(uint64_t time) {
  const uint64_t seconds = time / kTicksPerSecond;
  if (seconds <= rangeStart_ || seconds > 0xFFFFFFFFull) return false;
  rangeEnd_ = static_cast<uint32_t>(seconds);
  return true;
}

// The box works in signed minutes, the settings in unsigned seconds: 5 is stored as 300. A
// negative count becomes 0 before the cast, which would otherwise turn it into a huge number.
void SharingControllerExports::onMinutesBeforeChanged(int32_t minutes) {
  settings_->setSecondsBefore(static_cast<uint32_t>(std::max(minutes, 0)) * 60u);
}

void SharingControllerExports::onMinutesAfterChanged(int32_t minutes) {
  settings_->setSecondsAfter(static_cast<uint32_t>(std::max(minutes, 0)) * 60u);
}

// Only the local target uses a folder; uploads go to an account of the device.
void SharingControllerExports::setDirectoryShown(bool shown) {
  directoryLabel_->setHidden(!shown);
  directoryButton_->setHidden(!shown);
}

void SharingControllerExports::showTargetMenu() {
  // menuOpen_ covers one round trip of the menu: set here just before it is shown, cleared by
  // onTargetPicked. Until then another call opens nothing.
  if (menuOpen_ || !targetButton_) return;
  auto flyout = std::make_shared<UIFlyout>(UIPoint{0.0f, 0.0f}, UISize{150.0f, 90.0f});
  std::shared_ptr<UIView> current;
  for (uint32_t i = 0; i < T_Count; ++i) {
    auto row = std::make_shared<UILabel>(UIPoint{0.0f, 30.0f * static_cast<float>(i)}, UISize{150.0f, 30.0f}, targetNames_[i]);
    row->setTextAlignment(2);
    row->setVerticalAlignment(2);
    // The tag carries the target number; it is all onTargetPicked reads from the row.
    row->setTag(i);
    flyout->insertItem(row, i);
    if (i == target()) current = row;
  }
  flyout->setCurrentView(current);
  std::weak_ptr<SharingControllerBase*> link = link_;
  // The pick is handled first and the dismissal requested after it. If that dismissal runs
  // willDismissCallback_, its call of onTargetPicked finds menuOpen_ already cleared and returns.
  flyout->itemChosenCallback_ = [link](UIFlyout* menu, const std::shared_ptr<UIView>& item) {
    if (std::shared_ptr<SharingControllerBase*> self = link.lock()) {
      static_cast<SharingControllerExports*>(*self)->onTargetPicked(item.get());
    }
    if (menu->dismissRequestCallback_) menu->dismissRequestCallback_(menu);
    return false;
  };
  targetMenu_ = std::make_shared<UIModalFlyout>(flyout);
  // A dismissal without a pick ends here: the null row keeps the old target, but the button is
  // enabled again.
  targetMenu_->willDismissCallback_ = [link](UIModalFlyout*) {
    if (std::shared_ptr<SharingControllerBase*> self = link.lock()) {
      static_cast<SharingControllerExports*>(*self)->onTargetPicked(nullptr);
    }
  };
  UIRect frame;
  targetButton_->getWindowFrame(&frame);
  // Button and flag are set before present, so that a dismissal reported during that call meets
  // the finished state.
  targetButton_->setEnabled(false);
  menuOpen_ = true;
  targetMenu_->present(frame);
}

// Closes one round trip of the menu, with null for no choice. A pick changes title, setting and
// folder row together. The sources are rebuilt after that, because the target decides which slots
// count and which permissions are needed. The button is enabled again in either case.
void SharingControllerExports::onTargetPicked(const UIView* row) {
  if (!menuOpen_) return;
  menuOpen_ = false;
  if (row && row->getTag() < T_Count) {
    const auto picked = static_cast<uint32_t>(row->getTag());
    targetButton_->setTitle(targetNames_[picked]);
    settings_->setExportAccount(picked);
    setDirectoryShown(picked == T_Local);
  }
  refreshAllSources();
  targetButton_->setEnabled(true);
}

// Rebuilds the item's usable slots for the current target and keeps chosenSource among them. Slot
// 0 is the local folder, and the accounts are searched from slot 1 on by type. Example: if slots
// 1, 2 and 3 have the types NetworkA, NetworkB and NetworkA, FTP gives the list {1, 3}; a choice
// of 2 left over from Dropbox is not in it and becomes 1.
void SharingControllerExports::refreshSources(size_t index) {
  SnapshotItem& item = items_[index];
  const uint32_t T = target();
  item.sourceIndices.clear();
  VideoSessionController* session = liveSession(item);
  video::Device* device = session ? session->source().device : nullptr;
  // Without a live session or a device the item keeps the disabled flag it had.
  if (device) {
    // A local export needs both permissions, an upload just the export one.
    const bool allowed = T == T_Local ? device->hasPermissions(kPermissionExport) && device->hasPermissions(kPermissionLocal)
                                      : device->hasPermissions(kPermissionExport);
    item.disabled = allowed ? 0 : 1;
  }
  if (T == T_Local) {
    item.chosenSource = 0;
    item.sourceIndices.push_back(0);
    // An unset folder does not take the source away. It gets the state -1, which configureTile
    // shows by another colour of the mark.
    item.exportSources[0].state = settings_->exportDirectory()[0] ? 0 : -1;
  } else {
    const uint32_t kind = T == T_Ftp ? video::DAT_NetworkA : video::DAT_NetworkB;
    bool chosenOffered = false;
    for (uint32_t s = 1; s < SnapshotItem::kSourceSlots; ++s) {
      DeviceExportAccount& slot = item.exportSources[s];
      if (slot.type != kind) continue;
      if (item.chosenSource == -1) item.chosenSource = s;
      // An unnamed account is called by the localized word and its slot number. The name is
      // written into the slot, so the next refresh finds it filled. The word is narrowed to ASCII
      // because configureTile reads text1 as UTF-8, and plain ASCII is valid there.
      if (!slot.text1[0]) {
        char word[30];
        utils::narrowToASCII(text(TEXT_ACCOUNT), word, sizeof(word));
        std::snprintf(slot.text1, 32, "%s %u", word, s);
      }
      item.sourceIndices.push_back(s);
      chosenOffered = chosenOffered || item.chosenSource == static_cast<int64_t>(s);
    }
    // With no account of this type, -1 keeps the item out of both updateOKButton and perform.
    if (item.sourceIndices.size() == 0) {
      item.chosenSource = -1;
    } else if (!chosenOffered) {
      item.chosenSource = static_cast<int64_t>(item.sourceIndices[0]);
    }
  }
  // Tiles are numbered from 1, so item 0 is tile 1.
  if (gridView_) gridView_->reloadTile(static_cast<int32_t>(index) + 1);
}

void SharingControllerExports::refreshAllSources() {
  for (size_t i = 0; i < items_.size(); ++i) refreshSources(i);
  updateOKButton();
}

// Uses the same test as the first check in perform: selected, not disabled and with a source. The
// two must stay alike, or the button would offer an export that skips every item.
void SharingControllerExports::updateOKButton() {
  bool any = false;
  for (const SnapshotItem& item : items_) any = any || (item.selected && !item.disabled && item.chosenSource != -1);
  setOKButtonEnabled(any);
}

// Several panes may show the same device, so the loop goes on after a match. A null device matches
// no item.
void SharingControllerExports::onExportEvent(const ExportAccountEvent& event, video::Device* device) {
  for (SnapshotItem& item : items_) {
    if (!device || item.device != device) continue;
    if (event.kind == ExportAccountEvent::kAccounts && event.accounts) {
      // A longer list is cut to the slot array. After a shorter one the remaining slots keep their
      // old content.
      const uint32_t count = std::min(event.count, SnapshotItem::kSourceSlots);
      std::memcpy(item.exportSources, event.accounts, count * sizeof(DeviceExportAccount));
    } else if (event.kind == ExportAccountEvent::kAccountState && event.index >= 1 &&
               event.index <= SnapshotItem::kSourceSlots) {
      // The event counts from 1, the array from 0: index 3 updates slot 2, and index 0 is ignored.
      item.exportSources[event.index - 1].state = event.state;
    }
  }
  for (size_t i = 0; i < items_.size(); ++i) refreshSources(i);
  updateOKButton();
}

void SharingControllerExports::makeSnapshotView(std::shared_ptr<SnapshotView>* out) {
  auto tile = std::make_shared<SnapshotViewExport>(this);
  // The weak entry lets the destructor find the tile without keeping it alive.
  tiles_.push_back(tile);
  *out = tile;
}

// Adds the export parts to what the base has drawn. There are three outcomes: a message when
// access is denied, a single text when there is no account, or the usable sources. Those are added
// in the order of sourceIndices, because chooseSource takes a list position as an index into it.
void SharingControllerExports::configureTile(UIView* tileView, int32_t tileId) {
  SharingControllerBase::configureTile(tileView, tileId);
  auto* tile = dynamic_cast<SnapshotViewExport*>(tileView);
  const uint64_t index = indexOfTileId(tileId);
  if (!tile || index == kNoTile) return;
  const SnapshotItem& item = items_[index];
  UIDropDownList* list = tile->sourceList();
  // Until a second source comes, the list is a plain text: it takes no events but is not dimmed
  // ("Local" stood 2.1:1 dimmed).
  list->setUserInteraction(UIView::UI_Ignore);
  list->removeAllItems();
  list->getButton()->setHidden(false);
  if (item.disabled) {
    tile->stateMark()->setHidden(true);
    tile->setMessage(text(TEXT_ACCESS_DENIED));
    return;
  }
  // Undoes what an earlier pass may have left, since a denied tile has its mark hidden and a
  // message set.
  tile->stateMark()->setHidden(false);
  tile->setMessage(nullptr);
  const size_t offered = item.sourceIndices.size();
  if (offered == 0) {
    tile->addSourceItem(text(TEXT_NO_ACCOUNT));
    tile->selectSourceItem(0);
    list->getButton()->setHidden(true);
    tile->stateMark()->setBackgroundColor(palette(28));
    return;
  }
  uint32_t chosenPosition = 0;
  for (size_t i = 0; i < offered; ++i) {
    const uint64_t slot = item.sourceIndices[i];
    if (slot == 0) {
      tile->addSourceItem(text(TEXT_LOCAL));
    } else {
      char16_t name[128] = {};
      utils::utf8ToWide(item.exportSources[slot].text1, name, 128);
      tile->addSourceItem(name);
    }
    // The list wants a position, not a slot: with the sources {1, 3} and slot 3 chosen, the
    // position is 1.
    if (static_cast<int64_t>(slot) == item.chosenSource) chosenPosition = static_cast<uint32_t>(i);
  }
  if (offered <= 1) list->getButton()->setHidden(true);
  tile->selectSourceItem(chosenPosition);
  // A negative choice must not index exportSources, so the first usable slot stands in for it.
  const int64_t chosen = item.chosenSource >= 0 ? item.chosenSource : static_cast<int64_t>(item.sourceIndices[0]);
  tile->stateMark()->setBackgroundColor(palette(item.exportSources[chosen].state == 0 ? 25 : 23));
}

// Turns a position into a slot: with the sources {1, 3}, position 1 chooses slot 3. A position
// past the end leaves the choice as it was.
void SharingControllerExports::chooseSource(int32_t tileId, uint32_t position) {
  const uint64_t index = indexOfTileId(tileId);
  if (index == kNoTile) return;
  SnapshotItem& item = items_[index];
  if (position < item.sourceIndices.size()) item.chosenSource = static_cast<int64_t>(item.sourceIndices[position]);
}

// A frame at 45000000 ticks is second 500; with 300 s before and 60 s after, the span is 200 to
// 560. With 600 s before, the start stops at 0. The sums are done in 64 bits, so they cannot wrap
// before the upper limit is applied. On false the outputs are untouched.
bool SharingControllerExports::relativeSpan(const SnapshotItem& item, uint32_t* start, uint32_t* end) const {
  if (item.frameTime == 0) return false;
  const uint64_t t = item.frameTime / kTicksPerSecond;
  const uint64_t before = settings_->secondsBefore();
  const uint64_t after = settings_->secondsAfter();
  *start = static_cast<uint32_t>(t > before ? t - before : 0);
  *end = static_cast<uint32_t>(std::min<uint64_t>(t + after, 0xFFFFFFFFull));
  return true;
}

void SharingControllerExports::openTargetFolder() {
  char folder[PATH_MAX];
  // The buffer has no initial content, so it is used only after the conversion reports a positive
  // result.
  if (utils::wideToUtf8(settings_->exportDirectory(), folder, sizeof(folder)) > 0) sys::openPathInShell(folder);
}

// Returns true once at least one export has started; false keeps the dialog open. Items that
// cannot take part are skipped without stopping the others.
bool SharingControllerExports::perform() {
  const uint32_t T = target();
  const uint32_t mode = rangeMode();
  // Held whole: 255 UTF-16 units take at most 765 bytes.
  char folder[PATH_MAX] = {};
  utils::wideToUtf8(settings_->exportDirectory(), folder, sizeof(folder));
  sys::UUID batch{};
  if (T == T_Local) {
    if (!exportManager_ || !sys::createUUID(&batch)) return false;
    // The batch is opened before the loop because each local job carries its id. If that fails,
    // the folder alert is shown and nothing has been started.
    if (exportManager_->beginBatch(batch, folder, sizeof(folder)) != 0) {
      showFolderError(0);
      return false;
    }
  }
  uint32_t count = 0;
  for (const SnapshotItem& item : items_) {
    if (!item.selected || item.disabled || item.chosenSource == -1) continue;
    // These are copies for each item, since the relative mode replaces them with a span around
    // that pane's own frame time.
    uint32_t start = rangeStart_;
    uint32_t end = rangeEnd_;
    // A pane that showed no frame has no playback time to export around.
    if (mode == 1 && !relativeSpan(item, &start, &end)) continue;
    VideoSessionController* session = liveSession(item);
    if (!session) continue;
    if (T == T_Local) {
      // A handle that is still 0 after the call is not counted as a started job.
      uint32_t handle = 0;
      exportManager_->addLocalExportJob(handle, session->source().device, start, end, folder, batch);
      if (handle != 0) ++count;
    } else if (session->exportSpan(start, end, static_cast<uint32_t>(item.chosenSource), 0)) {
      ++count;
    }
  }
  // The number is known only after the loop, as items may be skipped or fail. The batch is told
  // even when it is 0, before the early return below.
  if (T == T_Local) exportManager_->setBatchJobCount(batch, count);
  if (count == 0) {
    // Nothing started: the dialog stays with the cause on its status line.
    statusLabel_->setText(text(TEXT_NO_CONNECTION));
    statusLabel_->setHidden(false);
    return false;
  }
  // The exports are already running here, so a missing manager or notification center only drops
  // the message and does not change the result.
  IUIViewManager* manager = UIViewManager::instance();
  if (UINotificationCenter* center = manager ? manager->getNotificationCenter() : nullptr) {
    center->postNotificationDefault(text(TEXT_REQUEST_TRIGGERED), 1);
  }
  return true;
}

void SharingControllerExports::selectTargetFolder() {
  FileDialog dialog(kFolderMode);
  dialog.setFolder(settings_->exportDirectory());
  if (!dialog.show(nullptr) || dialog.getPath().empty()) return;
  // A folder too long to be kept whole stays unchosen; the alert offers another pick.
  if (!settings_->setExportDirectory(dialog.getPath().c_str())) {
    showFolderError(0);
    return;
  }
  // The title is read back from the settings and so shows the folder as stored. The sources
  // follow, because the local one takes its state from the folder.
  if (directoryButton_) directoryButton_->setTitle(settings_->exportDirectory());
  refreshAllSources();
}

}  // namespace app
