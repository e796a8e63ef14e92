#pragma once

#include <cstdint>

namespace video {

class Device;
class IVideoSession;

// Stream states of a session.
enum VideoStreamState : uint32_t {
  VSS_Live = 0,
  VSS_Replay = 1,
  VSS_Stopped = 2,
};

// Connection flags handed with a state change.
enum VideoConnectionFlag : uint32_t {
  VCF_Connecting = 0,
  VCF_Connected = 1,
  VCF_Stopped = 2,
};

// What the video object asks of a session.
struct VideoStreamSetting {
  uint32_t flags = 0;          // bit 0 selects the alternative connection words
  uint32_t streamFlags = 0;
  Device* camera = nullptr;
  uint64_t streamNumber = 0;   // 0: chosen by the device's network mode
};

// Handed to the parts on every state or connection change.
struct VideoSessionInfo {
  Device* servingDevice = nullptr;   // the managing recorder when there is one, else the camera
  Device* camera = nullptr;
  uint32_t streamState = VSS_Stopped;
};

// The base of every part of a session. The session calls it on the main thread.
class IVideoSessionListener {
 public:
  // The session got its stream setting; the part starts its requests.
  virtual void onSessionStarted(const VideoStreamSetting* setting, IVideoSession* session) = 0;
  // Forget the session, unregister callbacks.
  virtual void onSessionStopped() = 0;
  virtual void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connectionFlag) = 0;
  virtual ~IVideoSessionListener() = default;
};

}  // namespace video
