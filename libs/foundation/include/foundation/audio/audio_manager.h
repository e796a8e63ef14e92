#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace audio {

class IAudioRecorder;

// Makes recorders on the default capture device. Created among the application's services and
// destroyed at teardown; any thread that owns the recorders it asks for.
class IAudioManager {
 public:
  virtual ~IAudioManager() = default;
  // An initialised, idle recorder delivering mono blocks of at most blockSize bytes in the sample
  // format at the sample rate; null when the device cannot be opened so.
  virtual IAudioRecorder* createRecorder(uint32_t sampleFormat, uint32_t sampleRate,
                                         uint32_t blockSize, uint32_t bufferDurationFactor) = 0;
  // Stops the recorder when running and gives it back to the heap.
  virtual void destroyRecorder(IAudioRecorder* recorder) = 0;
  // True when the platform has a default capture device.
  virtual bool hasCaptureDevice() = 0;
};

// The second word is ignored.
IAudioManager* createAudioManager(utils::IHeap* heap, uintptr_t reserved);
void destroyAudioManager(IAudioManager* manager);

}  // namespace audio
