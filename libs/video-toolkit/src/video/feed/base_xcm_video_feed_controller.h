#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/platform/mutex.h"
#include "video/session/video_feed.h"
#include "xcmplus/xcm_header.h"

namespace utils {
class IHeap;
}

namespace video {

class IXcmClient;
class VideoFrameScheduler;

// Applies stream-mode changes on the device through a short chain of commands; the base of both
// feeds. Requests come from the main thread; replies on the protocol library's threads. mutex_
// guards the request slots and the current-slot index.
class BaseXcmVideoFeedController : public IMIRTVideoFeed {
 public:
  static constexpr uint32_t CMD_QUERY = 0x0b4e0831;
  static constexpr uint32_t CMD_THRESHOLD = 0x06080831;
  static constexpr uint32_t CMD_LEVEL = 0x06120831;
  static constexpr uint32_t CMD_GRADE = 0x06060831;
  static constexpr uint32_t CMD_COMMIT = 0x06000831;

  BaseXcmVideoFeedController(utils::IHeap* heap, VideoFrameScheduler* scheduler, IXcmClient* client);
  // Unregisters the request slots at the adapter, waiting for a reply that is being delivered.
  ~BaseXcmVideoFeedController() override;

  void onSessionStarted(const StreamSetting& setting, IVideoSession* session) override;
  void onSessionStopped() override;
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) override;
  void setDirectFlag(uint32_t flag) override { directFlag_ = flag; }
  bool requestStreamMode(const StreamMode& mode, StreamModeCompletion completion, void* context) override;
  void getStreamMode(StreamMode* out) override;
  void setPosition(uint64_t) override {}
  void setSpeed(int32_t speed) override { speed_ = speed; }
  void setSessionId(uint32_t sessionId) override { sessionId_ = sessionId; }
  IVcaFrameHandler* getVcaFrameHandler() override { return nullptr; }
  bool getStatistics(FeedStatistics*) override { return false; }
  void setDecoderFlag(uint8_t) override {}

  utils::IHeap* heap() const { return heap_; }

  // The device's level for a parameter s: trunc((s^3 + s^2) / 2 * 1990 + 10).
  static uint32_t levelOf(float tweakParam);
  static uint32_t gradeOf(uint32_t level);

 protected:
  utils::IHeap* heap_;
  std::atomic<uint32_t> state_{2};
  std::atomic<uint32_t> sessionId_{0};
  std::atomic<int32_t> speed_{0};
  std::atomic<IVideoSession*> session_{nullptr};
  VideoFrameScheduler* scheduler_;
  IXcmClient* client_;
  std::atomic<uint32_t> directFlag_{0};

 private:
  enum Step : uint32_t { Step_None, Step_Query, Step_Threshold, Step_Level, Step_Grade, Step_Commit };
  struct Slot {
    StreamMode requested;   // mode 0: free
    StreamModeCompletion completion = nullptr;
    void* context = nullptr;
    BaseXcmVideoFeedController* owner = nullptr;
    uint32_t step = Step_None;
    uint32_t generation = 0;
  };

  void clearSlots();
  void startRequest(uint32_t index);
  // Runs the chain from after the step; true when it sent something.
  bool continueChain(uint32_t index, uint32_t after);
  bool send(uint32_t index, uint32_t step, uint32_t command, uint32_t value);
  void finish(uint32_t index, int32_t result);
  static void onReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);

  sys::Mutex mutex_{"BaseXcmVideoFeedController"};
  Slot slots_[2];                // guarded by mutex_
  uint32_t currentSlot_ = 0;     // guarded by mutex_
  StreamMode current_;           // guarded by mutex_
  bool closing_ = false;         // guarded by mutex_; set by the destructor, nothing is sent after it
  std::atomic<int32_t> queryState_{-1};
};

}  // namespace video
