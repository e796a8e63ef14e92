#pragma once

#include <cstdint>
#include <memory>

#include "app/video/ui_video_control_mode_plain.h"

class UIButton;
class UIView;

namespace app {

class IVideoSessionMultiViewContext;
class UIVideoControlLivePanel;
class UIVideoControlReplayPanel;

// The pane mode of a focused pane: the plain mode's panel and, along the bottom, a bar with the
// live panel and "Instant playback" while the pane follows the workspace, or the replay panel
// while it plays on its own. Owned by its pane; main thread only.
class UIVideoControlModeFocused final : public UIVideoControlModePlain {
 public:
  static constexpr float PANEL_SECONDS = 0.8f;

  UIVideoControlModeFocused(AppServices* services, UIVideoControl* pane, IVideoSessionMultiViewContext* workspace);
  ~UIVideoControlModeFocused() override;

  void activate(UIVideoControlModeContext* context) override;
  void deactivate(UIVideoControlModeContext* context) override;
  void attachSession(VideoSessionController* session) override;
  void detachSession(VideoSessionController* session) override;
  void setDisplayState(uint32_t state) override;
  void centerTimeline(const uint64_t& time) override;
  void setReplaySpeed(bool continuous, float position) override;
  void setSynchronized(bool synchronized) override;
  void syncToWorkspacePlayback(const void* source, uint32_t mode) override;
  UIVideoControlLivePanel* livePanel() const override { return livePanel_.get(); }

  // The click of "Instant playback".
  void startInstantPlayback();
  bool isSynchronized() const { return synchronized_; }
  const std::shared_ptr<UIVideoControlReplayPanel>& replayPanel() const { return replayPanel_; }
  const std::shared_ptr<UIButton>& instantPlaybackButton() const { return instantPlaybackButton_; }
  const std::shared_ptr<UIView>& bar() const { return bar_; }

 private:
  void showPanels(bool synchronized, bool live);
  void rejoinWorkspace();

  bool synchronized_ = true;
  std::shared_ptr<UIVideoControlLivePanel> livePanel_;
  std::shared_ptr<UIVideoControlReplayPanel> replayPanel_;
  std::shared_ptr<UIButton> instantPlaybackButton_;
  std::shared_ptr<UIView> bar_;
  VideoSessionController* focusedSession_ = nullptr;
  UIVideoView* ptzVideoView_ = nullptr;
  IVideoSessionMultiViewContext* workspaceContext_;
};

}  // namespace app
