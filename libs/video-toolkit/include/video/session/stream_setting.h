#pragma once

#include <cstdint>

namespace video {

class Device;

// What a video asks a session for: the camera and its stream.
struct StreamSetting {
  enum Flags : uint32_t { Flag_AlternativeWords = 1 };
  uint32_t flags = 0;
  uint32_t streamFlags = 0;   // not read by the session
  Device* camera = nullptr;
  uint64_t streamNumber = 0;  // 0: chosen by the camera's network mode
};

// The serving device of a camera: its managing recorder when it has one, else the camera.
Device* servingDevice(Device* camera);
Device* managingRecorder(Device* camera);

}  // namespace video
