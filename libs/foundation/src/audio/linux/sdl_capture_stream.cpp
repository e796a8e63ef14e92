/*
 * Captures audio through SDL and queues it as packets for a reader on another thread. SDL's
 * callback copies each buffer into a queue under a mutex and signals the event; the reader swaps
 * the oldest packet out and works on it without the lock. A stream must be opened before it is
 * started, which the factory function sees to.
 */
#include "audio/linux/sdl_capture_stream.h"

#include <SDL.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/capture_stream.h"
#include "foundation/utils/heap.h"
#include "platform/auto_reset_event.h"

namespace audio {

namespace {

// Packets SDL delivered and the capture thread has not read yet; older ones are dropped when the
// reader falls this far behind.
constexpr size_t MAX_QUEUED_PACKETS = 64;

class SdlCaptureStream final : public ICaptureStream {
 public:
  SdlCaptureStream(sys::AutoResetEvent* event) : event_(event) {}
  // Closing the device ends the callbacks before the queue and mutex they use are destroyed. Both
  // steps are conditional, so a stream whose open failed halfway is undone correctly.
  ~SdlCaptureStream() override {
    if (device_) SDL_CloseAudioDevice(device_);
    if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool open(uint32_t bits, uint32_t sampleRate, uint32_t bufferMs) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audioInitialised_ = true;
    SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = int(sampleRate);
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = 1;
    // 16000 Hz and 40 ms give 640 frames. The result is held between 1 and 0x8000 because SDL's
    // field has 16 bits.
    uint32_t frames = sampleRate * bufferMs / 1000;
    want.samples = uint16_t(frames == 0 ? 1 : frames > 0x8000 ? 0x8000 : frames);
    want.callback = &SdlCaptureStream::onAudio;
    want.userdata = this;
    SDL_AudioSpec have;
    // Only the channel count may differ from the request. SDL converts rate and sample format
    // itself, so bits is kept as asked while channels come from have.
    device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0) return false;
    channels_ = have.channels;
    bits_ = bits;
    return true;
  }

  uint32_t channels() const override { return channels_; }
  uint32_t bitsPerSample() const override { return bits_; }

  bool start() override {
    SDL_PauseAudioDevice(device_, 0);
    // Unpausing returns nothing, so the device status tells whether capture runs.
    return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
  }

  void stop() override {
    // Pausing first keeps the callback from refilling the queue after it is cleared; a later start
    // then begins with fresh audio.
    SDL_PauseAudioDevice(device_, 1);
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.clear();
  }

  bool nextPacket(const uint8_t** data, uint32_t* frames) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_.empty()) return false;
    // Swapping moves the bytes without a copy. They stay valid outside the lock because the
    // callback touches only queued_, until releasePacket or the next nextPacket.
    current_.swap(queued_.front());
    queued_.pop_front();
    *data = current_.data();
    *frames = uint32_t(current_.size() / (channels_ * (bits_ / 8)));
    return *frames > 0;
  }

  void releasePacket() override { current_.clear(); }

 private:
  static void onAudio(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlCaptureStream*>(userdata);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // At the limit the oldest packet makes room, so a slow reader loses old audio and memory
      // stays bounded.
      if (self->queued_.size() >= MAX_QUEUED_PACKETS) self->queued_.pop_front();
      self->queued_.emplace_back(stream, stream + length);
    }
    self->event_->signal();
  }

  sys::AutoResetEvent* event_;
  SDL_AudioDeviceID device_ = 0;
  bool audioInitialised_ = false;
  uint32_t channels_ = 1;
  uint32_t bits_ = 16;
  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> queued_;  // guarded by mutex_
  std::vector<uint8_t> current_;             // capture thread only
};

}  // namespace

ICaptureStream* createSdlCaptureStream(utils::IHeap* heap, uint32_t bitsPerSample,
                                       uint32_t sampleRate, uint32_t bufferMs,
                                       sys::AutoResetEvent* event) {
  auto* stream = utils::heapNew<SdlCaptureStream>(heap, event);
  if (stream && !stream->open(bitsPerSample, sampleRate, bufferMs)) {
    // The destructor releases whatever open had already acquired.
    utils::heapDelete(heap, stream);
    return nullptr;
  }
  return stream;
}

bool sdlHasCaptureDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // SDL may answer -1 when it cannot list devices, which counts as none here.
  bool found = SDL_GetNumAudioDevices(1) > 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return found;
}

}  // namespace audio
