#pragma once

#include <cstdint>

#include "app/video/i_playback_data_provider.h"

namespace app {

// What a timeline view frame reports to its event visualizer and gets back: the event picked on a
// card (a non-zero pick.start asks the view's delegate to seek there, with the event's picture
// region), the selection and what the user did in this frame.
struct TimelineReport {
  enum : uint32_t {
    RF_RangeChanged = 1u << 0,
    RF_SelectionDragged = 1u << 1,
    RF_CursorMoved = 1u << 2,
  };

  EventRegion pick{};  // pick.start: the 90 kHz time to seek to, 0 for none
  uint64_t selectionStart = 0;
  uint64_t selectionEnd = 0;
  uint32_t flags = 0;
};

}  // namespace app
