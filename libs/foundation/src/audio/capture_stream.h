#pragma once

#include <cstdint>

namespace sys {
class AutoResetEvent;
}

namespace audio {

// The platform's capture stream as the recorder sees it: interleaved PCM packets at the format it
// was opened with, the recorder's event signalled whenever a packet is ready. start and stop come
// from the owner's thread, nextPacket and releasePacket from the capture thread.
class ICaptureStream {
 public:
  virtual ~ICaptureStream() = default;
  virtual uint32_t channels() const = 0;
  virtual uint32_t bitsPerSample() const = 0;
  virtual bool start() = 0;
  virtual void stop() = 0;
  // The oldest captured packet (frames > 0), or false when none is waiting or the read failed.
  virtual bool nextPacket(const uint8_t** data, uint32_t* frames) = 0;
  // Gives the packet returned by nextPacket back.
  virtual void releasePacket() = 0;
};

}  // namespace audio
