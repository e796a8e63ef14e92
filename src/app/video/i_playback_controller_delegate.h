#pragma once

#include <cstdint>

#include "app/video/playback_seek_options.h"

namespace app {

// What the playback bar drives. Main thread only.
class IPlaybackControllerDelegate {
 public:
  virtual ~IPlaybackControllerDelegate() = default;
  // position: the replay control's speed position in [-1, 1]; fast for its speed index 0.
  virtual void setPlaybackSpeed(bool fast, float position) = 0;
  virtual void seek(uint64_t time, const PlaybackSeekOptions* options) = 0;
  // direction: the video's single-step direction (below 1 back, else forward).
  virtual void stepFrame(int32_t direction) = 0;
};

}  // namespace app
