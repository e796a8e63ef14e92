#pragma once

#include <cstdint>

namespace app {

class IPlaybackControllerViewDelegate;
class VideoSessionController;

// Keeps the replay of one or several sessions on one playback time and reports it to its view
// delegate. Main thread only; update runs once per frame. The sessions are not owned: their owner
// removes them before destroying them.
class IPlaybackController {
 public:
  virtual ~IPlaybackController() = default;
  // The session, or null when refused.
  virtual VideoSessionController* addSession(VideoSessionController* session) = 0;
  virtual bool removeSession(VideoSessionController* session) = 0;
  virtual void update(uint32_t elapsedMs) = 0;
  virtual void resyncClock(int32_t /*mode*/) {}
  virtual void setViewDelegate(IPlaybackControllerViewDelegate* delegate) { viewDelegate_ = delegate; }
  IPlaybackControllerViewDelegate* viewDelegate() const { return viewDelegate_; }

 protected:
  IPlaybackControllerViewDelegate* viewDelegate_ = nullptr;
};

}  // namespace app
