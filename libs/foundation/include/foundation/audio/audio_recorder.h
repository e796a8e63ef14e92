#pragma once

#include <cstdint>

namespace audio {

enum SampleFormat : uint32_t {
  SF_MuLaw = 3,   // G.711 mu-law, one byte per sample
};

// (context, data, byte count, sample format, sample rate), on the capture thread; the data is
// valid only during the call.
using RecorderCallback = void (*)(void* context, const void* data, uint32_t size,
                                  uint32_t sampleFormat, uint32_t sampleRate);

// A microphone recorder: idle after creation, delivers blocks between start and stop, and may be
// started again after a stop. start and stop are called from the owner's thread.
class IAudioRecorder {
 public:
  virtual ~IAudioRecorder() = default;
  // False when the stream does not start; then no callback runs.
  virtual bool start(RecorderCallback callback, void* context) = 0;
  // Waits until no callback runs; nothing when idle.
  virtual void stop() = 0;
};

}  // namespace audio
