#pragma once

#include <cstdint>

namespace app {

// What a playback controller tells the pane through the session: 0 playing at the speed in
// value, 1 no recording at the playback time, 2 seeking, 3 synchronising.
struct PlaybackNotice {
  enum Kind : uint32_t { Kind_Playing = 0, Kind_NoRecording = 1, Kind_Seeking = 2, Kind_Synchronising = 3 };
  uint32_t kind;
  float value;
};

}  // namespace app
