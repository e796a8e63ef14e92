#pragma once

#include <cstdint>

namespace app {

class IPlaybackController;

// What a playback controller reports to the playback bar. Main thread only.
class IPlaybackControllerViewDelegate {
 public:
  virtual ~IPlaybackControllerViewDelegate() = default;
  virtual void playbackTimeChanged(IPlaybackController* controller, uint64_t time) = 0;
  virtual void playbackStateChanged(IPlaybackController* controller, bool playing) = 0;
};

}  // namespace app
