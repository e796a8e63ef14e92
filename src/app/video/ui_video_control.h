#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/video/ui_video_control_mode_context.h"
#include "app/video/ui_video_view.h"
#include "foundation/utils/callback.h"
#include "ui/grid.h"

class UIActivityIndicatorView;
class UIButton;
class UIDelayedToggle;
class UIFlyout;
class UILabel;
class UIModalFlyout;

namespace video {
class Device;
}

namespace app {

struct AppServices;
struct PlaybackNotice;
class IUIVideoControlMode;
class IVideoSessionMultiViewContext;
class UIDateTimeField;
class UIVideoControlLivePanel;
class UIVideoControlModePlain;
class VideoSessionController;

// One image pane: a camera stream in its video view under a title bar (camera name, transcoding
// notice, date and time field, close, full-screen and map buttons), a notice line for playback,
// and one presentation mode that fills its panel and accessory slots. Its owner attaches the
// session, drives it once per frame and receives its callbacks. Main thread only; held by a
// shared pointer.
class UIVideoControl : public UIView, public UIVideoViewViewDelegate, public UIGrid::IUIGridItem {
 public:
  // Presentations.
  enum : uint32_t { P_Main = 0, P_Condensed = 1, P_Fitted = 2, P_None = 3 };
  static constexpr float TITLE_HEIGHT = 44.0f;
  static constexpr float NOTICE_HEIGHT = 26.0f;
  static constexpr float TOP_INSET = 45.0f;

  // The mode's way to the pane.
  class Context final : public UIVideoControlModeContext {
   public:
    explicit Context(UIVideoControl* pane) : pane_(pane) {}
    ~Context() override;
    UIVideoView* videoView() override;
    IPlaybackController* playbackController() override;
    void setPanelView(const std::shared_ptr<UIView>& view, bool force) override;
    void setAccessoryView(const std::shared_ptr<UIView>& view) override;

   private:
    UIVideoControl* pane_;
  };

  utils::Callback<void(UIVideoControl*, VideoSessionController*)> sessionDetachedCallback_;
  utils::Callback<void(UIVideoControl*, bool expanded)> expandedChangedCallback_;
  utils::Callback<void(UIVideoControl*)> viewStateChangedCallback_;
  utils::Callback<void(UIVideoControl*, std::vector<std::shared_ptr<UILabel>>*)> collectMapsCallback_;
  utils::Callback<void(const VideoSourceInfo&, int32_t mapIndex)> showOnMapCallback_;
  utils::Callback<void(video::Device*, uint8_t objectId)> vcaObjectTappedCallback_;

  UIVideoControl(AppServices* services, IVideoSessionMultiViewContext* workspaceContext, UIPoint origin,
                 UISize size, bool plainOnly);
  ~UIVideoControl() override;

  // The pane draws UIView's background: the wall below it is not filled again under it.
  bool hasPlainBackground() const override { return true; }

  void layoutSubviews(const UILayoutChange& change) override;
  bool onPointerDown(const UIInputEvent* form) override;

  void videoViewAspectChanged(UIVideoView* view, const UISize* size) override;
  void videoViewDidReceiveEvent(UIVideoView* view, const video::VideoStatusEvent* event) override;
  void videoViewSettingsChanged(UIVideoView* view, bool a, bool b) override;
  void setGridEditing(bool editing) override { gridEditing_ = editing; setNeedsLayout(false); }

  void attachSession(VideoSessionController* session, IPlaybackController* playbackController);
  void setSessionController(VideoSessionController* session);
  // Flags bit 0: the pane leaves its parent.
  void detachSession(uint32_t flags);
  VideoSessionController* sessionController() const { return sessionCtrl_; }
  UIVideoView* videoView() const { return videoView_.get(); }
  video::VideoViewControl* viewInstanceHolder() const;
  void resetDisplay();
  // The session left the camera it streamed (for another one, or to connect again): the live
  // controls wait for the live state of what it streams next.
  void sessionSourceChanged();

  void setMode(uint32_t presentation, bool force);
  uint32_t presentation() const { return presentation_; }
  void setDisplayState(uint32_t state);
  uint32_t displayState() const { return displayState_; }
  void setSynchronized(bool synchronized);
  void setReplaySpeed(bool continuous, float position);
  void syncToWorkspacePlayback(const void* source, uint32_t mode);
  void centerTimeline(uint64_t time);
  void setExpanded(bool expanded, bool notify);
  bool isExpanded() const { return expanded_; }
  void setKeepAspectRatio(bool keep) { keepAspectRatio_ = keep; }
  // A pane that stays keeps its place in its parent when its session ends, whoever ends it.
  void setStaysInParent(bool stays) { staysInParent_ = stays; }
  bool isPointOnMapButton(const UIPoint& point) const;
  // The point (in the pane's coordinates) lies on the picture.
  bool hitTestVideoArea(const UIPoint& point) const;
  int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t value);

  // The session's notice callback.
  void showPlaybackNotice(const PlaybackNotice& notice);

  IUIVideoControlMode* currentMode() const { return currentMode_; }
  UIVideoControlModePlain* mainMode() const { return mainMode_.get(); }
  IUIVideoControlMode* condensedMode() const { return condensedMode_.get(); }
  const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
  const std::shared_ptr<UIButton>& fullScreenButton() const { return fullScreenButton_; }
  const std::shared_ptr<UIButton>& mapButton() const { return mapButton_; }
  const std::shared_ptr<UIModalFlyout>& mapMenu() const { return mapMenu_; }
  const std::shared_ptr<UIFlyout>& mapFlyout() const { return mapFlyout_; }
  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<UILabel>& transcodingLabel() const { return transcodingLabel_; }
  const std::shared_ptr<UILabel>& noticeLabel() const { return noticeLabel_; }
  const std::shared_ptr<UIActivityIndicatorView>& noticeActivity() const { return noticeActivity_; }
  const std::shared_ptr<UIDateTimeField>& dateTimeField() const { return dateTimeField_; }
  const std::shared_ptr<UIView>& panelView() const { return panelView_; }
  const std::shared_ptr<UIView>& accessoryView() const { return accessoryView_; }
  const std::shared_ptr<UIView>& overlayView() const { return overlayView_; }
  const std::shared_ptr<UIView>& titleBar() const { return titleBar_; }
  float videoAspect() const { return videoAspect_; }
  IVideoSessionMultiViewContext* workspaceContext() const { return workspaceContext_; }
  AppServices* services() const { return services_; }
  // The live panel of the main mode, or null in a plain pane.
  UIVideoControlLivePanel* livePanel() const;

 private:
  friend class Context;
  void switchMode(IUIVideoControlMode* mode, bool force);
  void layoutTitleLabels();
  void applyTheme();
  void cancelLiveRecording();
  void showMapMenu();
  void closeClicked();
  bool followsWorkspace() const;
  video::Device* sessionDevice() const;

  uint32_t presentation_ = P_None;
  std::shared_ptr<UIButton> closeButton_, fullScreenButton_, mapButton_;
  std::shared_ptr<UIModalFlyout> mapMenu_;
  std::shared_ptr<UIFlyout> mapFlyout_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> transcodingLabel_;
  std::shared_ptr<UILabel> noticeLabel_;
  std::shared_ptr<UIActivityIndicatorView> noticeActivity_;
  std::unique_ptr<UIDelayedToggle> noticeToggle_;
  std::shared_ptr<UIDateTimeField> dateTimeField_;
  std::shared_ptr<UIVideoView> videoView_;
  AppServices* services_;
  VideoSessionController* sessionCtrl_ = nullptr;
  uint32_t displayState_ = 2;
  bool keepAspectRatio_ = true;
  Context context_{this};
  IPlaybackController* playbackController_ = nullptr;
  IUIVideoControlMode* currentMode_ = nullptr;
  std::unique_ptr<IUIVideoControlMode> condensedMode_;
  std::unique_ptr<UIVideoControlModePlain> mainMode_;
  std::shared_ptr<UIView> panelView_;
  std::shared_ptr<UIView> accessoryView_;
  std::shared_ptr<UIView> overlayView_;
  std::shared_ptr<UIView> titleBar_;
  float videoAspect_ = 0;
  IVideoSessionMultiViewContext* workspaceContext_;
  bool expanded_ = false;
  bool gridEditing_ = false;
  bool mapButtonAllowed_ = false;
  bool staysInParent_ = false;
};

}  // namespace app
