#pragma once

#include <cstdint>

#include "video/vca/vca_shape_list.h"

namespace video {

// Turns a camera's analytics metadata stream into the list of objects its analytics currently
// sees. onRtpPacket runs on the protocol library's receive thread, the rest on the main thread.
class IVcaFrameHandler {
 public:
  virtual void onSessionStarted() {}
  virtual void onSessionStopped() {}
  // State 0 (session lost or not yet connected) forgets every list.
  virtual void onSessionStateChanged(uint32_t state) = 0;
  virtual ~IVcaFrameHandler() = default;
  // The latest complete list; valid until the next call.
  virtual const VcaShapeList* takeFrame() = 0;
  virtual void onRtpPacket(const uint8_t* packet, uint32_t length) = 0;
};

}  // namespace video
