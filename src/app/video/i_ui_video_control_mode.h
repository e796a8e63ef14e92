#pragma once

#include <cstdint>

namespace video {
struct VideoStatusEvent;
}

namespace app {

class UIVideoControlModeContext;
class UIVideoView;
class VideoSessionController;

// A presentation of an image pane: which extra views it shows and how it follows the session.
// Called only by its pane: attachSession before activate, deactivate before detachSession, the
// others at any time. An operation a mode does not need does nothing. Main thread only.
class IUIVideoControlMode {
 public:
  virtual ~IUIVideoControlMode() = default;
  virtual void activate(UIVideoControlModeContext* context) {}
  virtual void deactivate(UIVideoControlModeContext* context) {}
  virtual void attachSession(VideoSessionController* session) {}
  virtual void detachSession(VideoSessionController* session) {}
  // 0 live, 1 playback, 2 none.
  virtual void setDisplayState(uint32_t state) {}
  virtual void onVideoEvent(UIVideoView* view, const video::VideoStatusEvent* event) {}
  virtual void centerTimeline(const uint64_t& time) {}
  virtual void setReplaySpeed(bool continuous, float position) {}
  virtual void setSynchronized(bool synchronized) {}
  virtual void syncToWorkspacePlayback(const void* source, uint32_t mode) {}
};

}  // namespace app
