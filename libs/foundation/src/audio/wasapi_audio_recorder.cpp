/*
 * Runs a capture thread that turns stream packets into blocks in the caller's sample format. start
 * publishes the callback, starts the stream and creates the thread; capture then cuts packets into
 * blocks and deliver converts each one and calls back. The atomic running_ flag and the event are
 * how stop reaches the thread. The stream has to be attached before start.
 */
#include "audio/wasapi_audio_recorder.h"

#include <cstring>

#include "audio/capture_stream.h"
#include "audio/mu_law.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"

namespace audio {

// Width of a delivered sample, not of a captured one: mu-law counts 8 here while its stream runs
// at 16. Unknown formats give 0, which createRecorder refuses.
uint32_t bitsPerSample(uint32_t sampleFormat) {
  switch (sampleFormat) {
    case SF_Unsigned8: return 8;
    case SF_Signed16: return 16;
    case SF_MuLaw: return 8;
    default: return 0;
  }
}

WASAPIAudioRecorder::WASAPIAudioRecorder(utils::IHeap* heap, uint32_t sampleFormat,
                                         uint32_t sampleRate, uint32_t blockSize)
    : sampleRate_(sampleRate), sampleFormat_(sampleFormat), blockSize_(blockSize), heap_(heap) {}

WASAPIAudioRecorder::~WASAPIAudioRecorder() {
  // The capture thread uses stream_, so it is stopped before the stream is deleted.
  stop();
  utils::heapDelete(heap_, stream_);
}

void WASAPIAudioRecorder::attach(ICaptureStream* stream) { stream_ = stream; }

bool WASAPIAudioRecorder::start(RecorderCallback callback, void* context) {
  if (running_.load() || !stream_) return false;
  callback_ = callback;
  callbackContext_ = context;
  if (!stream_->start()) return false;
  // Set before the thread exists, since capture leaves its loop as soon as it reads 0. The failure
  // path below takes it back and stops the stream.
  running_.store(1);
  thread_ = sys::createThread("WASAPIAudioRecorder: capture", captureEntry, this, 0);
  if (!thread_) {
    running_.store(0);
    stream_->stop();
    return false;
  }
  return true;
}

void WASAPIAudioRecorder::stop() {
  // Makes a second stop, or one without a successful start, do nothing.
  if (!thread_) return;
  // The flag is cleared before the signal, so a thread woken from its wait finds 0 and leaves
  // instead of sleeping again.
  running_.store(0);
  event_.signal();
  sys::destroyThread(thread_);
  thread_ = nullptr;
  stream_->stop();
}

void WASAPIAudioRecorder::captureEntry(void* argument) {
  static_cast<WASAPIAudioRecorder*>(argument)->capture();
}

void WASAPIAudioRecorder::capture() {
  uint32_t captureBytes = stream_->bitsPerSample() / 8;
  // Frames per block, counted in output samples: 320 bytes of 16-bit output hold 160 frames, and
  // 320 bytes of mu-law hold 320.
  uint32_t capacity = blockSize_ / (bitsPerSample(sampleFormat_) / 8);
  uint8_t* mono = nullptr;
  uint8_t* encoded = nullptr;
  if (stream_->channels() > 1) {
    // Sized by the captured width, because folding comes before encoding: with mu-law each mono
    // sample still takes two bytes.
    mono = static_cast<uint8_t*>(heap_->allocate(uint64_t(capacity) * captureBytes, 2));
  }
  if (sampleFormat_ == SF_MuLaw) encoded = static_cast<uint8_t*>(heap_->allocate(blockSize_, 1));
  // Without its buffers the thread still drains the stream so that it does not back up.
  bool ready = (stream_->channels() <= 1 || mono) && (sampleFormat_ != SF_MuLaw || encoded);
  uint32_t frameBytes = stream_->channels() * captureBytes;
  while (running_.load()) {
    const uint8_t* data = nullptr;
    uint32_t frames = 0;
    // The event can stand for several packets, so the queue is emptied before waiting again.
    // Testing the flag here lets stop take effect between packets.
    while (running_.load() && stream_->nextPacket(&data, &frames)) {
      // With a capacity of 160, a packet of 400 frames goes out as 160, 160 and 80. Remainders are
      // not carried into the next packet.
      for (uint32_t done = 0; ready && done < frames; done += capacity) {
        uint32_t count = frames - done < capacity ? frames - done : capacity;
        deliver(data + uint64_t(done) * frameBytes, count, mono, encoded);
      }
      stream_->releasePacket();
    }
    if (running_.load()) event_.wait(WAIT_LIMIT_MS);
  }
  heap_->deallocate(mono);
  heap_->deallocate(encoded);
}

// Folds count frames to mono (the mean of the channels: 8-bit rounded down, 16-bit toward zero),
// encodes them when asked and calls back.
void WASAPIAudioRecorder::deliver(const uint8_t* frames, uint32_t count, uint8_t* mono,
                                  uint8_t* encoded) {
  uint32_t channels = stream_->channels();
  // Mono input that needs no encoding is passed on without a copy. The callback then sees the
  // packet's own memory, which is given back after the call.
  const uint8_t* samples = frames;
  if (channels > 1) {
    if (stream_->bitsPerSample() == 8) {
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t sum = 0;
        for (uint32_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
        mono[i] = uint8_t(sum / channels);
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
          int16_t sample;
          // Copying through memcpy avoids assuming that the byte buffer is aligned for 16-bit
          // reads.
          std::memcpy(&sample, frames + (uint64_t(i) * channels + c) * 2, 2);
          sum += sample;
        }
        // The cast keeps the division signed; dividing by the unsigned count would turn a negative
        // sum into a huge positive one.
        int16_t folded = int16_t(sum / int32_t(channels));
        std::memcpy(mono + uint64_t(i) * 2, &folded, 2);
      }
    }
    samples = mono;
  }
  if (sampleFormat_ == SF_MuLaw) {
    for (uint32_t i = 0; i < count; ++i) {
      int16_t sample;
      std::memcpy(&sample, samples + uint64_t(i) * 2, 2);
      encoded[i] = encodeMuLaw(sample);
    }
    samples = encoded;
  }
  callback_(callbackContext_, samples, count * (bitsPerSample(sampleFormat_) / 8), sampleFormat_,
            sampleRate_);
}

}  // namespace audio
