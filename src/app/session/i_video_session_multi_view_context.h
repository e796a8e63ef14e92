#pragma once

#include <cstdint>
#include <memory>

namespace app {

class MultiViewPlaybackController;
class UITimeline;

// How an image pane and its modes reach the session workspace: its playback mode, the timeline
// of its common playback view and its common playback controller. Implemented by the workspace's
// session context. Main thread only.
class IVideoSessionMultiViewContext {
 public:
  virtual ~IVideoSessionMultiViewContext() = default;
  // 0 live, 1 playback.
  virtual uint32_t getMode() = 0;
  // Empty while the workspace has no playback view.
  virtual std::shared_ptr<UITimeline> getTimelineView() = 0;
  virtual MultiViewPlaybackController* getMultiViewPlaybackController() = 0;
};

}  // namespace app
