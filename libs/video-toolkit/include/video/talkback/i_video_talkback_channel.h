#pragma once

#include <cstdint>

namespace video {

// Takes the user's voice from the audio capture.
class IVideoTalkbackChannel {
 public:
  virtual ~IVideoTalkbackChannel() = default;
  // Capture thread. False for audio the channel cannot send.
  virtual bool onAudioData(const void* data, uint32_t size, uint32_t sampleFormat,
                           uint32_t sampleRate) = 0;
};

}  // namespace video
