#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/audio/audio_recorder.h"
#include "platform/auto_reset_event.h"

namespace sys {
struct Thread;
}
namespace utils {
class IHeap;
}

namespace audio {

class ICaptureStream;

// A recorder over a capture stream: a thread of its own, "WASAPIAudioRecorder: capture", drains
// the stream's packets, folds them to mono, converts them to the sample format and hands blocks of
// at most the block size to the callback. start, stop and the destructor run on the owner's
// thread. Owns the stream; made and destroyed by the audio manager through its heap.
class WASAPIAudioRecorder final : public IAudioRecorder {
 public:
  static constexpr uint32_t WAIT_LIMIT_MS = 1000;

  // The stream is made on the recorder's event (event()) before it is handed over with attach.
  WASAPIAudioRecorder(utils::IHeap* heap, uint32_t sampleFormat, uint32_t sampleRate,
                      uint32_t blockSize);
  ~WASAPIAudioRecorder() override;

  sys::AutoResetEvent* event() { return &event_; }
  void attach(ICaptureStream* stream);

  bool start(RecorderCallback callback, void* context) override;
  void stop() override;

 private:
  static void captureEntry(void* argument);
  void capture();
  void deliver(const uint8_t* frames, uint32_t count, uint8_t* mono, uint8_t* encoded);

  RecorderCallback callback_ = nullptr;  // set by start before the thread exists
  void* callbackContext_ = nullptr;
  ICaptureStream* stream_ = nullptr;
  sys::AutoResetEvent event_;
  std::atomic<uint32_t> running_{0};  // shared with the capture thread
  sys::Thread* thread_ = nullptr;
  uint32_t sampleRate_;
  uint32_t sampleFormat_;
  uint32_t blockSize_;
  utils::IHeap* heap_;
};

}  // namespace audio
