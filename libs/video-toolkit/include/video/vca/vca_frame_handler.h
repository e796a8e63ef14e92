#pragma once

#include <cstdint>

#include "video/session/video_session_listener.h"
#include "video/vca/vca_shape_list.h"

namespace video {

// Turns a camera's analytics metadata stream into the list of objects its analytics currently
// sees. onRtpPacket runs on the protocol library's receive thread, the rest on the main thread.
class IVcaFrameHandler : public IVideoSessionListener {
 public:
  void onSessionStarted(const StreamSetting&, IVideoSession*) override {}
  void onSessionStopped() override {}
  // Connection 0 (session lost or not yet connected) forgets every list.
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) override = 0;
  ~IVcaFrameHandler() override = default;
  // The latest complete list; valid until the next call.
  virtual const VcaShapeList* takeFrame() = 0;
  virtual void onRtpPacket(const uint8_t* packet, uint32_t length) = 0;
};

}  // namespace video
