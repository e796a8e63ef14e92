#pragma once

#include <cstdint>

namespace video {

class Device;
class IVideoSession;
struct StreamSetting;

// What a session's parts hear of its stream.
struct VideoSessionInfo {
  Device* serving = nullptr;   // the managing recorder when the camera has one, else the camera
  Device* camera = nullptr;
  uint32_t state = 2;          // 0 live, 1 replay, 2 stopped
};

// Connection flag handed with a state change.
enum SessionConnection : uint32_t {
  SC_Connecting = 0,
  SC_Connected = 1,
  SC_Stopped = 2,
};

// A part of a video session (feed, controllers). Called on the main thread by the session.
class IVideoSessionListener {
 public:
  // The session got its stream setting; the part takes the session's protocol adapter.
  virtual void onSessionStarted(const StreamSetting& setting, IVideoSession* session) = 0;
  virtual void onSessionStopped() = 0;
  virtual void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) = 0;
  virtual ~IVideoSessionListener() = default;
};

}  // namespace video
