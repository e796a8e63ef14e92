#pragma once

#include <cstdint>

namespace video {
class Device;
}

namespace app {

// The camera of a pane's session and of every request to open one.
struct CameraKey {
  video::Device* device = nullptr;
  uint32_t line = 0;
  uint32_t preferredStream = 0;   // below 255
};

// The workspace view's name for the same record: a dragged item's device, line and stream.
using VideoStreamRequest = CameraKey;

}  // namespace app
