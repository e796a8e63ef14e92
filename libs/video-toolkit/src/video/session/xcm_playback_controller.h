#pragma once

#include <atomic>
#include <cstdint>

#include "video/session/playback_controller.h"
#include "video/session/xcm_client_adapter.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace video {

// Playback of one session over its protocol adapter. Main thread, except the replay status,
// which comes on the protocol library's threads. Owned by the session; made by
// createXcmSessionControllers and destroyed through its heap.
class XcmPlaybackController final : public IPlaybackController {
 public:
  XcmPlaybackController(utils::IHeap* heap, IXcmClient* client);
  ~XcmPlaybackController() override;

  void onSessionStarted(const StreamSetting& setting, IVideoSession* session) override;
  void onSessionStopped() override;
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) override;
  void seek(uint64_t time90k, const SeekOptions* options) override;
  uint64_t getPosition() const override { return lastPosition_.load(); }
  void setSpeed(int32_t speed) override;
  void step(int32_t direction) override;
  int32_t getSpeed() const override { return speed_.load(); }
  bool isAwaitingDevice() const override { return awaiting_.load(); }
  void startPlayback(uint64_t position90k, int32_t speed) override;
  bool hasPosition() const override { return startPosition_.load() != 0; }
  void setSeekOptions(uint16_t mask) override { seekOptionMask_ = mask; }
  void update(uint64_t now) override;
  IVideoEventInfoProvider* getRecordingInformationProvider() override { return recordings_; }
  IExportController* getExportController() override { return export_; }
  IVcaSearchController* getVcaSearchController() override { return vcaSearch_; }

  utils::IHeap* heap() const { return heap_; }
  // Replay status of the stream (protocol library threads).
  static void onStatus(void* context, const ReplayStatus& status);

 private:
  void applyStart(uint64_t position);

  friend XcmPlaybackController* createXcmSessionControllers(utils::IHeap*, sys::TaskQueueManaged*, IXcmClient*);
  friend void destroyXcmSessionControllers(XcmPlaybackController*);

  IVideoEventInfoProvider* recordings_ = nullptr;
  IExportController* export_ = nullptr;
  IVcaSearchController* vcaSearch_ = nullptr;
  std::atomic<int32_t> speed_{100};
  utils::IHeap* heap_;
  std::atomic<int32_t> startState_{0};   // 0 idle, 1 device ready, 2 started, -1 start pending
  std::atomic<int32_t> startSpeed_{100};
  std::atomic<uint64_t> startPosition_{0};
  std::atomic<uint64_t> lastPosition_{0};
  std::atomic<bool> awaiting_{false};
  IXcmClient* client_;
  uint16_t seekOptionMask_ = 0xffff;
};

// The playback controller of a session with its sub-controllers, installed as the adapter's
// status callback. Destroyed with destroyXcmSessionControllers.
XcmPlaybackController* createXcmSessionControllers(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                                   IXcmClient* client);
void destroyXcmSessionControllers(XcmPlaybackController* controller);

}  // namespace video
