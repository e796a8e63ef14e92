/*
 * Sends microphone audio to a camera as mu-law RTP, either straight to the device or through the
 * recorder in front of it. open() connects the streamer, creates the audio recorder and starts a
 * thread running playout(). Recorder callbacks append to buffer_, and the thread cuts packets from
 * it in sendBurst(); mutex_ guards buffer_ and fill_ between the two. A channel from open() ends
 * in close(), which clears running_ before it tears down the recorder and the connection.
 */
#include "video/talkback/mirt_video_talkback_channel.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "foundation/audio/audio_manager.h"
#include "foundation/audio/audio_recorder.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "video/device/device.h"
#include "video/device_details.h"
#include "xcmplus/rtp_streamer.h"

namespace video {

namespace {

constexpr uint32_t ROUTE_THROUGH_SERVER = 2;
constexpr uint32_t URL_SIZE = 256;
constexpr uint8_t PAYLOAD_TYPE_MULAW = 0;

void ignoreConnectReply(void*, const xcmplus::XcmHeader&, xcmplus::XcmInputStream&) {}

}  // namespace

// Auto-reset: a wait consumes the signal.
struct MIRTVideoTalkbackChannel::Event {
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;

  void set() {
    {
      std::lock_guard lock(mutex);
      signalled = true;
    }
    condition.notify_all();
  }
  // Returns on a signal or when the time is up, without telling which. The flag keeps a set() made
  // before the wait, so that signal is not lost.
  void wait(uint32_t milliseconds) {
    std::unique_lock lock(mutex);
    condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return signalled; });
    signalled = false;
  }
};

MIRTVideoTalkbackChannel::MIRTVideoTalkbackChannel(utils::IHeap* heap, audio::IAudioManager* audioManager)
    : heap_(heap), audioManager_(audioManager), event_(std::make_unique<Event>()) {}

// Defined here because deleting event_ needs Event as a complete type.
MIRTVideoTalkbackChannel::~MIRTVideoTalkbackChannel() = default;

MIRTVideoTalkbackChannel* MIRTVideoTalkbackChannel::open(utils::IHeap* heap, audio::IAudioManager* audioManager,
                                                         Device* device) {
  if (!audioManager) {
    return nullptr;
  }
  auto* channel = utils::heapNew<MIRTVideoTalkbackChannel>(heap, heap, audioManager);
  if (!channel) {
    return nullptr;
  }
  // A failed connect() leaves no streamer behind, so deleting the channel is enough here.
  if (!channel->connect(device)) {
    utils::heapDelete(heap, channel);
    return nullptr;
  }
  channel->recorder_ = audioManager->createRecorder(audio::SF_MuLaw, SAMPLE_RATE, BLOCK_SIZE, DURATION_FACTOR);
  if (!channel->recorder_) {
    // Without a microphone there is nothing to send.
    channel->disconnect();
    utils::heapDelete(heap, channel);
    return nullptr;
  }
  channel->running_.store(true, std::memory_order_release);
  channel->thread_ = sys::createThread("Talkback Playout", playout, channel, 0);
  return channel;
}

bool MIRTVideoTalkbackChannel::connect(Device* device) {
  char url[URL_SIZE] = {};
  uint16_t line = 0;
  Device* server = nullptr;
  const DeviceManagementInfo* management = device->getManagementInfo();
  DeviceDetails details;
  // A camera behind its recorder is reached through it when the recorder is new enough.
  if (device->getConnectionRoute(&server) == ROUTE_THROUGH_SERVER && management &&
      management->type == DeviceManagementInfo::MST_Kyvo && management->manager &&
      management->manager->getGatheredDetails(details) && details.firmwareVersion >= MIN_RECORDER_FIRMWARE &&
      management->manager->getUrl(url, URL_SIZE, true)) {
    line = static_cast<uint16_t>(management->cameraNumber & 0xFFFF);
  } else if (!device->getUrl(url, URL_SIZE, true)) {
    return false;
  }
  streamer_ = std::make_unique<xcmplus::RtpStreamer>(url, line);
  std::memset(url, 0, sizeof url);
  streamer_->connectVideo(0, TALKBACK_CODING, 0, 2, 0, ignoreConnectReply, this);
  return true;
}

void MIRTVideoTalkbackChannel::close(MIRTVideoTalkbackChannel* channel) {
  if (!channel) {
    return;
  }
  channel->running_.store(false, std::memory_order_release);
  // Signalled after running_ is cleared, so the woken loop sees false and need not sit out another
  // WAIT_MS.
  channel->event_->set();
  if (channel->thread_) {
    sys::destroyThread(channel->thread_);
    channel->thread_ = nullptr;
  }
  channel->audioManager_->destroyRecorder(channel->recorder_);
  channel->recorder_ = nullptr;
  channel->disconnect();
  utils::heapDelete(channel->heap_, channel);
}

void MIRTVideoTalkbackChannel::disconnect() {
  if (streamer_) {
    streamer_->disconnectVideo();
    // Uses the same context that connect() passed to connectVideo(), while the streamer still
    // exists.
    streamer_->unregisterCallback(nullptr, this);
    streamer_.reset();
  }
}

bool MIRTVideoTalkbackChannel::onAudioData(const void* data, uint32_t size, uint32_t sampleFormat,
                                           uint32_t sampleRate) {
  // False means a format the channel does not send. True does not promise that the block was
  // stored.
  if (sampleFormat != audio::SF_MuLaw || sampleRate != SAMPLE_RATE) {
    return false;
  }
  sys::ScopedLock lock(mutex_);
  // A block is stored whole or dropped whole, so a full buffer loses the newest audio and keeps
  // the older.
  if (fill_ + size <= BUFFER_SIZE) {
    std::memcpy(buffer_ + fill_, data, size);
    fill_ += size;
  }
  return true;
}

uint32_t MIRTVideoTalkbackChannel::bufferedBytes() const {
  sys::ScopedLock lock(mutex_);
  return fill_;
}

bool MIRTVideoTalkbackChannel::isConnected() const {
  return streamer_ && streamer_->isVideoConnected();
}

void MIRTVideoTalkbackChannel::onRecorderData(void* context, const void* data, uint32_t size,
                                              uint32_t sampleFormat, uint32_t sampleRate) {
  static_cast<MIRTVideoTalkbackChannel*>(context)->onAudioData(data, size, sampleFormat, sampleRate);
}

void MIRTVideoTalkbackChannel::sendBurst() {
  for (uint32_t i = 0; i < MAX_BURST; ++i) {
    // Locked anew for each packet, so the recorder callback can add audio between two packets of a
    // burst.
    sys::ScopedLock lock(mutex_);
    if (fill_ < PACKET_SIZE) {
      return;
    }
    if (!streamer_->transmit(PAYLOAD_TYPE_MULAW, buffer_, PACKET_SIZE, 0, false)) {
      // Late audio is not replayed.
      fill_ = 0;
      return;
    }
    fill_ -= PACKET_SIZE;
    // The rest moves to the front, since packets are cut from offset 0. Source and target may
    // overlap, hence memmove.
    std::memmove(buffer_, buffer_ + PACKET_SIZE, fill_);
  }
}

void MIRTVideoTalkbackChannel::playout(void* argument) {
  auto* self = static_cast<MIRTVideoTalkbackChannel*>(argument);
  self->recorder_->start(onRecorderData, self);
  while (self->running_.load(std::memory_order_acquire)) {
    self->sendBurst();
    // New audio does not signal the event, so the buffer is polled every WAIT_MS; close() cuts the
    // wait short.
    self->event_->wait(WAIT_MS);
  }
  self->recorder_->stop();
}

}  // namespace video
