/*
 * Builds recorders over SDL capture streams and frees them again, all from the manager's heap. The
 * recorder is made first because the stream signals the recorder's event; attach then hands the
 * stream over.
 */
#include "audio/audio_manager_impl.h"

#include "audio/linux/sdl_capture_stream.h"
#include "audio/wasapi_audio_recorder.h"
#include "foundation/utils/heap.h"

namespace audio {

IAudioRecorder* AudioManagerImpl::createRecorder(uint32_t sampleFormat, uint32_t sampleRate,
                                                 uint32_t blockSize,
                                                 uint32_t bufferDurationFactor) {
  uint32_t bits = bitsPerSample(sampleFormat);
  // A block must hold at least one sample, or the capture thread could never hand anything on.
  if (bits == 0 || sampleRate == 0 || blockSize < bits / 8) return nullptr;
  auto* recorder = utils::heapNew<WASAPIAudioRecorder>(heap_, heap_, sampleFormat, sampleRate,
                                                       blockSize);
  if (!recorder) return nullptr;
  // Mu-law is encoded from 16-bit samples, so the device is opened at 16 bits although the output
  // has 8.
  uint32_t captureBits = sampleFormat == SF_MuLaw ? 16 : bits;
  // Whole multiples of 8000 Hz scale the factor: 44100 with a factor of 10 gives 5 * 10 = 50 ms.
  uint32_t bufferMs = (sampleRate / 8000) * bufferDurationFactor;
  ICaptureStream* stream =
      createSdlCaptureStream(heap_, captureBits, sampleRate, bufferMs, recorder->event());
  if (!stream) {
    utils::heapDelete(heap_, recorder);
    return nullptr;
  }
  recorder->attach(stream);
  return recorder;
}

void AudioManagerImpl::destroyRecorder(IAudioRecorder* recorder) {
  utils::heapDelete(heap_, recorder);
}

bool AudioManagerImpl::hasCaptureDevice() { return sdlHasCaptureDevice(); }

IAudioManager* createAudioManager(utils::IHeap* heap, uintptr_t) {
  return utils::heapNew<AudioManagerImpl>(heap, heap);
}

void destroyAudioManager(IAudioManager* manager) {
  // The manager lives in the heap it names, so that pointer is read out before the object goes.
  if (manager) utils::heapDelete(static_cast<AudioManagerImpl*>(manager)->heap(), manager);
}

}  // namespace audio
