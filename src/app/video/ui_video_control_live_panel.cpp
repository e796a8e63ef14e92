/*
 * Lays out the live controls of a pane and connects them to the bound camera, its video view and
 * the export service. setVideo binds a camera and decides which controls show; button handlers
 * then act on the device, on the view or through setLiveRecording. Changes made elsewhere arrive
 * through two static listeners, registered in the constructor and removed in the destructor, with
 * the panel as context. Two job handles are kept apart: liveRecExportJobHandle_ is the job REC
 * shows, ownLiveJob_ the one this panel added. The first follows the bound camera, while the
 * second survives a change of camera.
 */
#include "app/video/ui_video_control_live_panel.h"

#include <string>

#include "app/app_context.h"
#include "app/help_text.h"
#include "app/platform/app_services.h"
#include "app/sharing_settings.h"
#include "app/user_settings.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_texts.h"
#include "foundation/audio/audio_manager.h"
#include "foundation/io/io_manager.h"
#include "foundation/utils/text_conversion.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/ui_contrast.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/toggle_button.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/export/device_export_manager.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"

namespace app {

namespace {

constexpr uint32_t PERMISSION_TALK = 1;
constexpr uint32_t PERMISSION_PTZ = 0x10000;
constexpr uint32_t PERMISSION_PRESET_STORE = 0x20000;
constexpr uint32_t PERMISSION_PRESET_NAME = 0x40000;
constexpr uint32_t PERMISSION_ALARM = 0x80000;
constexpr uint32_t CAPABILITY_PTZ = 1;
constexpr uint32_t CAPABILITY_AUDIO_OUT = 32;
constexpr uint32_t VIDEOS_FOLDER = 3;
constexpr float ZERO_INSETS[4] = {0, 0, 0, 0};

const char16_t* glyph(uint32_t icon) { return iconGlyph(static_cast<EIcon>(icon)); }

// The hold-to-talk button: a hold the window takes away (another touch pressed elsewhere, a drag
// begun) ends as a release, since no release comes to the button then.
class HoldButton final : public UIButton {
 public:
  using UIButton::UIButton;
  utils::Callback<void()> onHoldCancelled;
  void onPointerCancel(const UIInputEvent* form, uint32_t flags) override {
    // Read before the base class handles the cancel, since that may end the tracking and make a
    // held button look idle.
    const bool held = isTracking();
    UIButton::onPointerCancel(form, flags);
    if (held && onHoldCancelled) onHoldCancelled();
  }
};

}  // namespace

UIVideoControlLivePanel::UIVideoControlLivePanel(AppServices* services, UIPoint origin, UISize size,
                                                 float rightMargin)
    : UIView(origin, size), services_(services) {
  // The left buttons are squares as wide as the bar is high: at height 40, REC sits at x 0, talk
  // at 40 and alarm at 80.
  const float h = size.height;
  const float w = size.width;

  recToggle_ = std::make_shared<UIToggleButton>(UIPoint{0, 0}, UISize{h, h}, std::u16string(u"REC"));
  recToggle_->setToolTipProvider(helpText(VT_RecTitle, VT_RecHelp));
  recToggle_->setFontClass(2);
  recToggle_->setAutoresizingMask(1);
  recToggle_->setDrawFlags(DRF_Opaque, true, 0);
  // Recording, the title is the recording red lightened until it reads on the pane's dark bar.
  UIColor bar;
  UIStyle::color(&bar, 18);
  recToggle_->setTitleColor(UIContrast::readableOn(bar, RECORDING_RED), UIToggleButton::TS_Checked);
  // A refused or failed start returns false, and the toggle drops back to unchecked instead of
  // claiming a recording.
  recToggle_->onChange = [this](UIToggleButton* toggle, const UIInputEvent*) {
    if (!setLiveRecording(toggle->isChecked())) recToggle_->setChecked(false, false);
  };
  addSubview(recToggle_);
  // A child of the REC toggle, 20 wide with 5 left at the right edge: at height 40 it covers x 15
  // to 35.
  recStateLabel_ = std::make_shared<UILabel>(UIPoint{h - 25, 0}, UISize{20, h}, u"");
  recStateLabel_->setAutoresizingMask(5);
  recStateLabel_->setTextAlignment(2);
  recStateLabel_->setVerticalAlignment(2);
  recStateLabel_->setFont(10, 0);
  recStateLabel_->setTextColor(RECORDING_RED);
  recToggle_->addSubview(recStateLabel_);

  auto talk = std::make_shared<HoldButton>(glyph(79), UIPoint{h, 0}, UISize{h, h}, 0);
  // Ends talkback as a release would; otherwise the microphone would stay open after a hold that
  // was taken away.
  talk->onHoldCancelled = [this] {
    if (UIVideoView* view = videoView()) view->setTalkbackActive(false);
  };
  talkButton_ = talk;
  talkButton_->setToolTipProvider(helpText(VT_TalkTitle, VT_TalkHelp));
  talkButton_->setAutoresizingMask(1);
  talkButton_->setDrawFlags(DRF_Opaque, true, 0);
  talkButton_->onPress = [this](UIButton*, const UIEvent&) { talkPressed(); };
  // One handler serves both onClick and onRelease, so talkback stops whichever of the two ends the
  // press.
  const UIButton::Handler release = [this](UIButton*, const UIEvent&) {
    if (UIVideoView* view = videoView()) view->setTalkbackActive(false);
  };
  talkButton_->onClick = release;
  talkButton_->onRelease = release;
  UIStyle::styleButton(talkButton_.get(), 0, 8);
  addSubview(talkButton_);

  // Remembered because setVideo moves the alarm toggle into the talk button's place when talk is
  // hidden, and must be able to move it back.
  alarmOrigin_ = {2 * h, 0};
  alarmToggle_ = std::make_shared<UIToggleButton>(alarmOrigin_, UISize{h, h}, std::u16string(glyph(80)));
  alarmToggle_->setToolTipProvider(helpText(VT_AlarmTitle, VT_AlarmHelp));
  alarmToggle_->setAutoresizingMask(1);
  alarmToggle_->setDrawFlags(DRF_Opaque, true, 0);
  UIColor alarmOn;
  UIStyle::colorWithAlpha(&alarmOn, 24, 0.6f);
  alarmToggle_->setTitleColor(alarmOn, UIToggleButton::TS_Checked);
  // Only asks the device to switch. The state the device reports comes back as DE_SwitchChanged
  // and sets the toggle again.
  alarmToggle_->onChange = [this](UIToggleButton* toggle, const UIInputEvent*) {
    if (device_) device_->setSwitch(toggle->isChecked());
  };
  addSubview(alarmToggle_);

  // Placed from the right edge: width 600 and margin 10 give x 600 - 10 - 60 - 8 = 522.
  ptzToggle_ = std::make_shared<UIToggleButton>(UIPoint{w - rightMargin - 60 - 8, 0}, UISize{60, h},
                                                std::u16string(glyph(60)));
  ptzToggle_->setFontClass(7);
  ptzToggle_->setTitleAlignment(2);
  ptzToggle_->setDrawFlags(DRF_Opaque, true, 0);
  ptzToggle_->setToolTipProvider(helpText(0, VT_PtzHelp));
  ptzToggle_->setAutoresizingMask(6);
  ptzToggle_->onChange = [this](UIToggleButton* toggle, const UIInputEvent*) {
    if (ptzToggledCallback_) ptzToggledCallback_(toggle->isChecked());
    // The callback may have refused PTZ (a dewarped picture) and unchecked the toggle.
    presetBar_.setVisible(toggle->isChecked(), true);
  };
  ptzToggle_->setHidden(true);
  addSubview(ptzToggle_);

  // The preset commands look up the view when they run, not when they are set up, so they follow a
  // new binding and do nothing once the view is gone. Storing passes only the slot; the name goes
  // through renameCommand.
  presetBar_.storeCommand = [this](uint16_t slot, const char16_t*) {
    if (UIVideoView* view = videoView()) view->storePreset(slot);
  };
  presetBar_.recallCommand = [this](uint16_t slot) {
    if (UIVideoView* view = videoView()) view->recallPreset(slot);
  };
  presetBar_.renameCommand = [this](uint16_t slot, const char16_t* name) {
    if (UIVideoView* view = videoView()) view->setPresetName(slot, name);
  };
  presetBar_.clearCommand = [this](uint16_t slot) {
    if (UIVideoView* view = videoView()) view->clearPreset(slot);
  };
  const std::shared_ptr<UIButton>& barView = presetBar_.view();
  barView->setAutoresizingMask(6);
  barView->setFrameInsets(true, ZERO_INSETS);
  const UISize& barSize = *barView->getSize();
  // Sits 8 to the left of the PTZ toggle and is centred vertically. With the toggle at 522, a bar
  // of 200 by 30 in a height of 40 lands at x 314, y 5.
  barView->setPosition({ptzToggle_->getPosition()->x - barSize.width - 8, (h - barSize.height) / 2});
  addSubview(barView);
  presetBar_.setVisible(false, false);

  // Registered last, so that an event finds all controls built. The listeners get a raw this,
  // which is why the destructor must remove the same pairs.
  if (services_ && services_->deviceManager) services_->deviceManager->addListener(&onDeviceEvents, this);
  if (services_ && services_->deviceExportManager) {
    services_->deviceExportManager->addListener(&onExportEvent, this);
  }
}

// Removes the listeners first, so no event reaches a panel that is half torn down. The handlers
// are emptied because the controls are shared and may outlive the panel.
UIVideoControlLivePanel::~UIVideoControlLivePanel() {
  if (services_ && services_->deviceManager) services_->deviceManager->removeListener(&onDeviceEvents, this);
  if (services_ && services_->deviceExportManager) {
    services_->deviceExportManager->removeListener(&onExportEvent, this);
  }
  forgetVideoView();
  recToggle_->onChange = {};
  talkButton_->onPress = {};
  talkButton_->onClick = {};
  talkButton_->onRelease = {};
  // The cast holds because the constructor puts a HoldButton, and nothing else, into talkButton_.
  static_cast<HoldButton*>(talkButton_.get())->onHoldCancelled = {};
  alarmToggle_->onChange = {};
  ptzToggle_->onChange = {};
}

void UIVideoControlLivePanel::forgetVideoView() {
  // The view's callback holds a raw this, so it has to go before the reference is reset; after
  // that videoView() returns null. The device stays bound, and REC keeps working.
  if (UIVideoView* view = videoView()) view->presetListCallback_ = {};
  videoView_ = nullptr;
  videoViewRef_.reset();
}

void UIVideoControlLivePanel::stopPtz() {
  ptzToggle_->setChecked(false, false);
  presetBar_.setVisible(false, false);
  // Called even when PTZ was already off, as on each setVideo, so the receiver must accept a
  // repeated false.
  if (ptzToggledCallback_) ptzToggledCallback_(false);
}

// Rebinds in a fixed order: release the old view, show the new camera's recording, switch PTZ off,
// then show what the camera and the user's rights permit. Either pointer may be null, which hides
// talk, alarm and PTZ.
void UIVideoControlLivePanel::setVideo(video::Device* device, UIVideoView* videoView) {
  if (UIVideoView* old = this->videoView(); old && old != videoView) old->presetListCallback_ = {};
  videoView_ = videoView;
  // videoView() trusts the raw pointer only while this weak reference is alive. A view not owned
  // by a shared pointer would give an empty reference and count as unbound.
  videoViewRef_ = videoView ? videoView->weak_from_this() : std::weak_ptr<UIView>();
  device_ = device;
  liveRecExportJobHandle_ = 0;
  video::DeviceExportManager* exports = services_ ? services_->deviceExportManager : nullptr;
  // Zero stands for no job, here and in both handle members.
  uint32_t handle = 0;
  if (exports && device_) exports->findJobId(handle, device_);
  if (handle) {
    liveRecExportJobHandle_ = handle;
    setRecordingState(exports->jobState(handle));
  } else {
    // Another camera's recording, or none, leaves nothing on the toggle.
    clearRecording();
  }
  // Runs before the new camera's controls are set up, so PTZ never carries over from one camera to
  // the next.
  stopPtz();
  if (!device_ || !videoView_) {
    ptzToggle_->setHidden(true);
    talkButton_->setHidden(true);
    alarmToggle_->setHidden(true);
    return;
  }

  // PTZ needs both the user's right and a camera that can move; with either missing the preset
  // callback is removed as well.
  if (!device_->hasPermissions(PERMISSION_PTZ) || !device_->hasCapabilities(CAPABILITY_PTZ)) {
    videoView_->presetListCallback_ = {};
    ptzToggle_->setHidden(true);
  } else {
    videoView_->presetListCallback_ = [this](const UIVideoView::PresetEntry* entries, uint64_t count,
                                             const char16_t*) { presetBar_.setPresets(entries, count); };
    presetBar_.setSaveEnabled(device_->hasPermissions(PERMISSION_PRESET_STORE));
    presetBar_.setNamingEnabled(device_->hasPermissions(PERMISSION_PRESET_STORE | PERMISSION_PRESET_NAME));
    // Requested only once the callback and the save and naming rights are in place, so the list
    // that comes back finds them set.
    videoView_->refreshPresetList();
    ptzToggle_->setHidden(false);
  }

  const bool talk = device_->hasCapabilities(CAPABILITY_AUDIO_OUT) && device_->hasPermissions(PERMISSION_TALK);
  talkButton_->setHidden(!talk);
  // Hidden while the device does not know its switch state, since the toggle would then show a
  // state nobody reported.
  alarmToggle_->setHidden(!(device_->isSwitchKnown() && device_->hasPermissions(PERMISSION_ALARM)));
  // Closes the gap left by a hidden talk button: at height 40 the alarm moves from x 80 to 40.
  alarmToggle_->setPosition(talk ? alarmOrigin_ : *talkButton_->getPosition());
  alarmToggle_->setChecked(device_->isSwitchOn(), false);
}

// Maps a job state to the toggle and its glyph. Only waiting and running count as checked; an
// unknown state changes nothing.
void UIVideoControlLivePanel::setRecordingState(uint32_t jobState) {
  switch (jobState) {
    case video::EJS_None:
      recToggle_->setChecked(false, false);
      break;
    case video::EJS_Waiting:
    case video::EJS_Running:
      recToggle_->setChecked(true, false);
      recStateLabel_->setHidden(false);
      recStateLabel_->setText(glyph(76));
      break;
    case video::EJS_Paused:
      // Unchecked on purpose of the next press: it then asks setLiveRecording for true, which
      // finds the existing job and resumes it.
      recToggle_->setChecked(false, false);
      recStateLabel_->setHidden(false);
      recStateLabel_->setText(glyph(70));
      break;
    case video::EJS_Finished:
    case video::EJS_Stopped:
      recToggle_->setChecked(false, false);
      recStateLabel_->setHidden(true);
      break;
    case video::EJS_Failed:
      // The failure glyph stays until the next accepted press, another job state or clearRecording
      // replaces it.
      recToggle_->setChecked(false, false);
      recStateLabel_->setHidden(false);
      recStateLabel_->setText(glyph(45));
      break;
    default:
      break;
  }
}

void UIVideoControlLivePanel::showAlert(uint32_t titleId, uint32_t messageId, uint32_t buttons,
                                        uint32_t defaultButton) {
  auto alert = std::make_shared<UIAlertDialog>(videoText(titleId), videoText(messageId), buttons, defaultButton,
                                               nullptr);
  alert->show(nullptr);
}

// Looks up the camera's job and takes one of three ways: resume it, add a new one, or cancel it.
// The REC handler unchecks the toggle on false. A stop returns true even when there was no job to
// cancel.
bool UIVideoControlLivePanel::setLiveRecording(bool on) {
  video::DeviceExportManager* exports = services_ ? services_->deviceExportManager : nullptr;
  // Without the export service or a camera nothing records, and the toggle says so.
  if (!exports || !device_) return false;
  // Refused before the label or any handle is touched, so the panel keeps its state apart from the
  // toggle.
  if (device_->getNetworkMode() != 0) {
    showAlert(VT_LiveExport, VT_LiveExportRemote, DDB_OK, DDB_OK);
    return false;
  }
  // Removes the glyph of the previous state; the job's own events bring a new one through
  // setRecordingState.
  recStateLabel_->setHidden(true);
  uint32_t handle = 0;
  exports->findJobId(handle, device_);
  if (on && handle) {
    // A job another pane or the export dialog started before its event reached this panel.
    liveRecExportJobHandle_ = handle;
    // ownLiveJob_ is not set here, so cancelOwnLiveRecording will not stop a resumed job that
    // another part of the program added.
    exports->resumeJob(handle);
    return true;
  }
  if (on) {
    std::string folder;
    UserSettings* settings = getAppContext() ? getAppContext()->userSettings : nullptr;
    const char16_t* wide = settings ? settings->sharingSettings().exportDirectory() : nullptr;
    if (wide && wide[0]) {
      int error = 0;
      // A first pass without a buffer measures the UTF-8 length, excluding the terminator. With
      // the limit of 1020, a length of 1019 still fits and 1020 is refused.
      const uint64_t needed = utils::utf16ToUtf8(wide, utils::wideLength(wide) * 2, nullptr, 0, &error);
      // A folder that does not fit is refused, never cut to the name of another one.
      if (needed + 1 > MAX_FOLDER_BYTES) {
        if (IUIViewManager* manager = UIViewManager::instance(); manager && manager->getNotificationCenter()) {
          manager->getNotificationCenter()->postNotificationDefault(videoText(VT_LiveExportError), 3);
        }
        return false;
      }
      folder.resize(needed);
      utils::utf16ToUtf8(wide, utils::wideLength(wide) * 2, folder.data(), needed, &error);
    } else if (services_->ioManager) {
      // Used only when no export directory is configured. Without a videos folder either, the job
      // is added with an empty path.
      const char* videos = services_->ioManager->folderPath(VIDEOS_FOLDER);
      if (videos) folder = videos;
    }
    // Starts out as refused, so an addJob that leaves the result untouched is treated as a
    // failure.
    video::LiveExportResult result{video::LES_Refused, 0};
    exports->addJob(result, device_, folder.c_str(), sys::UUID{});
    if (result.status != video::LES_Added) {
      liveRecExportJobHandle_ = 0;
      if (IUIViewManager* manager = UIViewManager::instance(); manager && manager->getNotificationCenter()) {
        manager->getNotificationCenter()->postNotificationDefault(
            videoText(result.status == video::LES_TooMany ? VT_LiveExportLimit : VT_LiveExportError), 3);
      }
      return false;
    }
    // The new job is both the one REC shows and the one this panel may later cancel on its own.
    liveRecExportJobHandle_ = ownLiveJob_ = result.handle;
    return true;
  }
  if (handle) {
    exports->cancelJob(handle);
    if (handle == ownLiveJob_) ownLiveJob_ = 0;
    liveRecExportJobHandle_ = 0;
  }
  return true;
}

void UIVideoControlLivePanel::cancelOwnLiveRecording() {
  video::DeviceExportManager* exports = services_ ? services_->deviceExportManager : nullptr;
  if (!exports || !ownLiveJob_) return;
  // By its own handle: the camera's other jobs (a local export, another pane's recording) may be
  // the one a lookup by camera finds.
  exports->cancelJob(ownLiveJob_);
  // Cleared at once, so a second call does nothing. liveRecExportJobHandle_ stays, and EEK_JobGone
  // for that handle resets REC.
  ownLiveJob_ = 0;
}

// Opens talkback only when a capture device exists, and otherwise shows an alert. The release that
// follows then merely switches off what was never on.
void UIVideoControlLivePanel::talkPressed() {
  UIVideoView* view = videoView();
  if (!view) return;
  audio::IAudioManager* audio = services_ ? services_->audioManager : nullptr;
  if (audio && audio->hasCaptureDevice()) {
    view->setTalkbackActive(true);
    return;
  }
  showAlert(VT_NoMicrophone, VT_InstallMicrophone, DDB_OK | DDB_Cancel, DDB_Cancel);
}

// Resets only what REC shows. ownLiveJob_ is left alone because setVideo calls this on a change of
// camera, when the panel's own job may still be running and must remain cancellable.
void UIVideoControlLivePanel::clearRecording() {
  recToggle_->setChecked(false, false);
  recStateLabel_->setHidden(true);
  liveRecExportJobHandle_ = 0;
}

void UIVideoControlLivePanel::onExportEvent(void* context, const void* event, const utils::CallbackList::Entry&) {
  static_cast<UIVideoControlLivePanel*>(context)->handleExportEvent(event);
}

// The event kind decides which member of value is read: a job array for EEK_JobChanged, a job id
// for EEK_JobGone.
void UIVideoControlLivePanel::handleExportEvent(const void* data) {
  const auto* event = static_cast<const video::ExportEvent*>(data);
  switch (event->kind) {
    case video::EEK_JobChanged:
      for (uint64_t i = 0; i < event->key.recordCount && event->value.job; ++i) {
        const video::ExportJobInfo& job = event->value.job[i];
        // REC shows the camera's live recording; an export of its recordings is not one.
        if (!device_ || job.device != device_ || !(job.flags & video::EJF_Live)) continue;
        // Adopts the camera's live job whoever started it, so panes showing the same camera agree
        // on REC.
        liveRecExportJobHandle_ = job.id;
        // Relies on the enum order: the states from EJS_Finished upwards must all mean that the
        // job has ended.
        if (job.id == ownLiveJob_ && job.state >= video::EJS_Finished) ownLiveJob_ = 0;
        setRecordingState(job.state);
      }
      break;
    case video::EEK_JobGone:
      // Tested regardless of the bound camera, so the panel's own job is also forgotten when it
      // ends after a switch to another one.
      if (event->value.jobId == ownLiveJob_) ownLiveJob_ = 0;
      // The check for zero keeps an event from matching when REC shows no job.
      if (liveRecExportJobHandle_ && event->value.jobId == liveRecExportJobHandle_) clearRecording();
      break;
    case video::EEK_AllStopped:
      ownLiveJob_ = 0;
      clearRecording();
      break;
    default:
      break;
  }
}

void UIVideoControlLivePanel::onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count) {
  auto* panel = static_cast<UIVideoControlLivePanel*>(context);
  for (uint32_t i = 0; i < count; ++i) {
    // The device is read again for each event, because a destroyed event earlier in the same batch
    // unbinds the panel and the rest must then be skipped.
    if (!panel->device_ || events[i].device != panel->device_) continue;
    // The payload is read as a switch state for this kind only.
    if (events[i].kind == video::DE_SwitchChanged) panel->alarmToggle_->setChecked(events[i].payload.on != 0, false);
    // The camera goes: its controls with it.
    if (events[i].kind == video::DE_DeviceDestroyed) panel->setVideo(nullptr, nullptr);
  }
}

}  // namespace app
