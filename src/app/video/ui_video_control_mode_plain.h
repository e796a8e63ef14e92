#pragma once

#include <memory>

#include "app/video/i_ui_video_control_mode.h"
#include "app/video/ui_video_control_image_settings.h"

class UIButton;
class UIView;

namespace app {

struct AppServices;
class UIVideoControl;
class UIVideoControlLivePanel;
class UIVideoControlViewSettings;

// The pane mode of a small panel at the top left: the image settings button and, for a camera
// that can be dewarped, the view settings drop-down. Panes made plain only use it alone; the
// focused mode builds on it. Owned by its pane; main thread only.
class UIVideoControlModePlain : public IUIVideoControlMode {
 public:
  UIVideoControlModePlain(AppServices* services, UIVideoControl* pane);
  ~UIVideoControlModePlain() override;

  void activate(UIVideoControlModeContext* context) override;
  void deactivate(UIVideoControlModeContext* context) override;
  void attachSession(VideoSessionController* session) override { session_ = session; }
  void detachSession(VideoSessionController*) override { session_ = nullptr; }
  void setDisplayState(uint32_t state) override;
  void onVideoEvent(UIVideoView* view, const video::VideoStatusEvent* event) override;

  // Shows the view settings for a dewarpable picture, with the video view's layout and lens.
  void refreshViewSettings();
  // What the pane's resetDisplay asks: the view settings hidden, the image settings button off.
  void resetControls();
  VideoSessionController* session() const { return session_; }
  UIVideoView* modeVideoView() const { return videoView_; }
  virtual UIVideoControlLivePanel* livePanel() const { return nullptr; }

  UIVideoControlImageSettings& imageSettings() { return imageSettings_; }
  const std::shared_ptr<UIButton>& imageSettingsButton() const { return imageSettingsButton_; }
  const std::shared_ptr<UIVideoControlViewSettings>& viewSettings() const { return viewSettings_; }
  const std::shared_ptr<UIView>& panel() const { return panel_; }

 protected:
  float panelGap_ = 5.0f;
  float panelHeight_ = 43.0f;
  float panelWideWidth_ = 91.0f;
  UIVideoControlImageSettings imageSettings_;
  std::shared_ptr<UIButton> imageSettingsButton_;
  std::shared_ptr<UIVideoControlViewSettings> viewSettings_;
  UIVideoControl* pane_;
  std::shared_ptr<UIView> panel_;
  UIVideoView* videoView_ = nullptr;
  VideoSessionController* session_ = nullptr;
};

}  // namespace app
