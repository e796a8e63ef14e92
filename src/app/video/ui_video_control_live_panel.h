#pragma once

#include <cstdint>
#include <memory>

#include "app/video/ptz_preset_bar.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/callback_list.h"
#include "ui/core/view/ui_view.h"

class UIButton;
class UILabel;
class UIToggleButton;

namespace video {
class Device;
struct DeviceEvent;
}  // namespace video

namespace app {

struct AppServices;
class UIVideoView;

// The live controls along the bottom of a focused pane: the "REC" toggle for a live recording of
// the camera with its job-state glyph, hold-to-talk, the alarm output, the PTZ pre-positions and
// the PTZ toggle. Which show depends on the camera's capabilities and the user's rights, learnt
// when the pane's session goes live. Main thread only; held by its pane mode.
class UIVideoControlLivePanel final : public UIView {
 public:
  static constexpr UIColor RECORDING_RED{0.886f, 0.0f, 0.082f, 1.0f};
  // The longest export folder, in UTF-8 bytes with the terminator.
  static constexpr uint64_t MAX_FOLDER_BYTES = 1020;

  utils::Callback<void(bool on)> ptzToggledCallback_;

  UIVideoControlLivePanel(AppServices* services, UIPoint origin, UISize size, float rightMargin);
  ~UIVideoControlLivePanel() override;

  // Binds the panel to the live session of the device shown in the video view.
  void setVideo(video::Device* device, UIVideoView* videoView);
  void setRecordingState(uint32_t jobState);
  // Starts, resumes or stops the live recording; false when nothing was started.
  bool setLiveRecording(bool on);
  // Cancels the live recording this panel started, when it still runs; other jobs of the camera
  // are left alone.
  void cancelOwnLiveRecording();

  // Unbinds the video view (the focused mode does it when it deactivates).
  void forgetVideoView();
  // PTZ off: the toggle unchecked, the pre-position bar hidden and the pane's PTZ layers switched
  // off through the PTZ callback, so that the toggle never shows off over layers still on.
  void stopPtz();
  // The bound video view, or null when none is bound or it is gone.
  UIVideoView* videoView() const { return videoViewRef_.expired() ? nullptr : videoView_; }
  video::Device* device() const { return device_; }
  PtzPresetBar& presetBar() { return presetBar_; }
  uint32_t liveRecExportJobHandle() const { return liveRecExportJobHandle_; }
  const std::shared_ptr<UIButton>& talkButton() const { return talkButton_; }
  const std::shared_ptr<UIToggleButton>& alarmToggle() const { return alarmToggle_; }
  const std::shared_ptr<UIToggleButton>& recToggle() const { return recToggle_; }
  const std::shared_ptr<UILabel>& recStateLabel() const { return recStateLabel_; }
  const std::shared_ptr<UIToggleButton>& ptzToggle() const { return ptzToggle_; }

  // The listeners the export service and the device manager call.
  static void onExportEvent(void* context, const void* event, const utils::CallbackList::Entry& entry);
  static void onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count);

 private:
  void handleExportEvent(const void* event);
  void clearRecording();
  void talkPressed();
  void showAlert(uint32_t titleId, uint32_t messageId, uint32_t buttons, uint32_t defaultButton);

  std::shared_ptr<UIButton> talkButton_;
  std::shared_ptr<UIToggleButton> alarmToggle_;
  std::shared_ptr<UIToggleButton> recToggle_;
  std::shared_ptr<UILabel> recStateLabel_;
  UIPoint alarmOrigin_;
  std::shared_ptr<UIToggleButton> ptzToggle_;
  UIVideoView* videoView_ = nullptr;
  std::weak_ptr<UIView> videoViewRef_;  // the panel never reaches a view that is gone
  video::Device* device_ = nullptr;
  AppServices* services_;
  PtzPresetBar presetBar_;
  uint32_t liveRecExportJobHandle_ = 0;
  // The live job this panel added, until it ends; only it is cancelled on the pane's behalf.
  uint32_t ownLiveJob_ = 0;
};

}  // namespace app
