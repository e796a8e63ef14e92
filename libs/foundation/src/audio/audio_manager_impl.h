#pragma once

#include "foundation/audio/audio_manager.h"

namespace audio {

// Makes recorders on the default capture device from its heap. Holds nothing else.
class AudioManagerImpl final : public IAudioManager {
 public:
  explicit AudioManagerImpl(utils::IHeap* heap) : heap_(heap) {}

  IAudioRecorder* createRecorder(uint32_t sampleFormat, uint32_t sampleRate, uint32_t blockSize,
                                 uint32_t bufferDurationFactor) override;
  void destroyRecorder(IAudioRecorder* recorder) override;
  bool hasCaptureDevice() override;

  utils::IHeap* heap() const { return heap_; }

 private:
  utils::IHeap* heap_;
};

}  // namespace audio
