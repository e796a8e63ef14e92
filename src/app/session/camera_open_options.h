#pragma once

#include <cstdint>

#include "ui/core/ui_point.h"

namespace video {
struct StreamMode;
class ViewLayout;
}  // namespace video

namespace app {

// How a camera is to be opened: where it was dropped and the state its pane starts with. The
// pointers are not owned and live for the call.
struct CameraOpenOptions {
  UIPoint dropPoint{-1.0f, -1.0f};               // window coordinates; (-1, -1) for none
  const video::ViewLayout* viewLayout = nullptr;  // null: the pane's default
  const uint8_t* showVca = nullptr;               // null: unchanged
  const video::StreamMode* streamMode = nullptr;  // null: the session's default
};

// The workspace view's name for the same record.
using DeviceDropInfo = CameraOpenOptions;

}  // namespace app
