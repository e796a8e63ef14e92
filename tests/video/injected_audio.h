/*
 * Stands in for audio capture so that a test decides when sound arrives. InjectedAudioManager
 * hands out the one recorder the test gave it; the code under test starts that recorder with a
 * callback, and deliver() then calls it on the test's own thread. Counters record the starts,
 * stops, creations and destructions.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/audio/audio_manager.h"
#include "foundation/audio/audio_recorder.h"

// The microphone: the test delivers its blocks, as the capture thread would.
class InjectedRecorder final : public audio::IAudioRecorder {
 public:
  bool start(audio::RecorderCallback callback, void* context) override {
    callback_ = callback;
    context_ = context;
    starts.fetch_add(1);
    return true;
  }
  void stop() override {
    stops.fetch_add(1);
    callback_ = nullptr;
  }
  bool running() const { return starts.load() > stops.load(); }
  // Call it only between start() and stop(): callback_ is null outside that span and is called
  // without a check.
  void deliver(const std::vector<uint8_t>& data, uint32_t format = audio::SF_MuLaw, uint32_t rate = 8000) {
    callback_(context_, data.data(), static_cast<uint32_t>(data.size()), format, rate);
  }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};

 private:
  audio::RecorderCallback callback_ = nullptr;
  void* context_ = nullptr;
};

// Hands out the test's recorder (or none) and records what was asked of it.
class InjectedAudioManager final : public audio::IAudioManager {
 public:
  // The recorder stays the test's property; null plays a machine with no capture device.
  explicit InjectedAudioManager(InjectedRecorder* recorder) : recorder_(recorder) {}
  audio::IAudioRecorder* createRecorder(uint32_t sampleFormat, uint32_t sampleRate, uint32_t blockSize,
                                        uint32_t bufferDurationFactor) override {
    requested = {sampleFormat, sampleRate, blockSize, bufferDurationFactor};
    ++created;
    return recorder_;
  }
  void destroyRecorder(audio::IAudioRecorder* recorder) override {
    // Only counts, and only for the recorder handed out; nothing is deleted.
    if (recorder && recorder == recorder_) ++destroyed;
  }
  bool hasCaptureDevice() override { return recorder_ != nullptr; }

  std::vector<uint32_t> requested;
  int created = 0;
  int destroyed = 0;

 private:
  InjectedRecorder* recorder_;
};
