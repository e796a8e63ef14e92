#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/platform/mutex.h"
#include "video/talkback/i_video_talkback_channel.h"

namespace audio {
class IAudioManager;
class IAudioRecorder;
}
namespace sys {
struct Thread;
}
namespace utils {
class IHeap;
}
namespace xcmplus {
class RtpStreamer;
}

namespace video {

class Device;

// Sends mu-law audio from a recorder to a camera's loudspeaker in 640-byte RTP packets, from a
// thread of its own ("Talkback Playout"). open and close on the main thread; onAudioData on the
// capture thread. The recorder comes from the audio manager, which must outlive the channel.
class MIRTVideoTalkbackChannel final : public IVideoTalkbackChannel {
 public:
  static constexpr uint32_t BUFFER_SIZE = 10240;
  static constexpr uint32_t PACKET_SIZE = 640;
  static constexpr uint32_t MAX_BURST = 4;
  static constexpr uint32_t WAIT_MS = 8;
  static constexpr uint32_t SAMPLE_RATE = 8000;
  static constexpr uint32_t BLOCK_SIZE = 160;            // recorder blocks of 20 ms
  static constexpr uint32_t DURATION_FACTOR = 16;
  static constexpr uint32_t MIN_RECORDER_FIRMWARE = 0x03500001;
  static constexpr uint32_t TALKBACK_CODING = 0x8008;

  // Null when the device has no address or the audio manager gives no recorder.
  static MIRTVideoTalkbackChannel* open(utils::IHeap* heap, audio::IAudioManager* audioManager,
                                        Device* device);
  static void close(MIRTVideoTalkbackChannel* channel);

  bool onAudioData(const void* data, uint32_t size, uint32_t sampleFormat,
                   uint32_t sampleRate) override;

  // Bytes waiting to be sent.
  uint32_t bufferedBytes() const;
  // The camera answered the talkback connect; before that, packets cannot go out.
  bool isConnected() const;

  MIRTVideoTalkbackChannel(utils::IHeap* heap, audio::IAudioManager* audioManager);
  ~MIRTVideoTalkbackChannel() override;

 private:
  struct Event;
  static void playout(void* argument);
  static void onRecorderData(void* context, const void* data, uint32_t size,
                             uint32_t sampleFormat, uint32_t sampleRate);
  bool connect(Device* device);
  void disconnect();
  // Sends up to four packets; false when the buffer ran dry.
  void sendBurst();

  utils::IHeap* heap_;
  audio::IAudioManager* audioManager_;
  audio::IAudioRecorder* recorder_ = nullptr;
  std::unique_ptr<xcmplus::RtpStreamer> streamer_;
  sys::Thread* thread_ = nullptr;
  std::unique_ptr<Event> event_;                 // auto-reset; wakes the playout thread on close
  uint8_t buffer_[BUFFER_SIZE];                  // guarded by mutex_
  uint32_t fill_ = 0;                            // guarded by mutex_
  mutable sys::Mutex mutex_{"MIRTVideoTalkbackChannel: out packet buffer"};
  std::atomic<bool> running_{false};
};

}  // namespace video
