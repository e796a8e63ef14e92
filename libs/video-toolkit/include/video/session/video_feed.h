#pragma once

#include <cstdint>

#include "video/session/stream_mode.h"
#include "video/session/video_session_listener.h"

namespace utils {
class IHeap;
}

namespace video {

class IVcaFrameHandler;

struct FeedStatistics {
  uint64_t reserved;       // always 0
  uint64_t bytes;
  uint64_t packets;
  uint64_t gapSumMs;       // sum of the gaps between packets
  uint64_t lastPacketMs;   // performance counter in milliseconds
};

// result: 1 applied, 0 nothing to send, -1 failed, -2 the device is busy (error 112).
using StreamModeCompletion = void (*)(void* context, const StreamMode& mode, int32_t result);

// The part of a session that brings pictures in. Main thread, except where a feed says so.
class IMIRTVideoFeed : public IVideoSessionListener {
 public:
  ~IMIRTVideoFeed() override = default;
  virtual void setDirectFlag(uint32_t flag) = 0;
  // False when the request waits or is not taken.
  virtual bool requestStreamMode(const StreamMode& mode, StreamModeCompletion completion, void* context) = 0;
  virtual void getStreamMode(StreamMode* out) = 0;
  virtual bool acceptsMode(uint16_t mode) const = 0;
  virtual void update(utils::IHeap* heap, uint64_t now) = 0;
  virtual void setPosition(uint64_t time90k) = 0;
  virtual void setSpeed(int32_t speed) = 0;
  virtual void setSessionId(uint32_t sessionId) = 0;
  virtual IVcaFrameHandler* getVcaFrameHandler() = 0;
  virtual bool getStatistics(FeedStatistics* out) = 0;
  virtual void setDecoderFlag(uint8_t flag) = 0;
};

}  // namespace video
