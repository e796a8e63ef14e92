#pragma once

#include <cstdint>

#include "video/recording/i_video_event_info_provider.h"
#include "video/recording/recording_information_provider.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace video {

class IPlaybackController;
class IXcmClient;

// Binds a recording information provider to a session: follows its start, stop and state, and
// hands slices to the timeline through main-task-queue tasks that it owns. Made by the playback
// controller's factory and destroyed through its heap.
class XcmRecordingInformationProvider final : public IVideoEventInfoProvider {
 public:
  static constexpr uint32_t REPLAY_START_LEAD_SECONDS = 30;

  static XcmRecordingInformationProvider* create(utils::IHeap* heap,
                                                 sys::TaskQueueManaged* mainQueue,
                                                 IXcmClient* adapter,
                                                 IPlaybackController* playback);
  static void destroy(XcmRecordingInformationProvider* provider);

  XcmRecordingInformationProvider(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                  IXcmClient* adapter, IPlaybackController* playback);
  ~XcmRecordingInformationProvider() override;

  void onSessionStarted(const StreamSetting& setting, IVideoSession* session) override;
  void onSessionStopped() override;
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connectionFlag) override;
  void setCallback(VideoSliceCallback sliceCallback, VideoEventCallback eventCallback,
                   void* user) override;
  void setTimeRange(uint32_t low, uint32_t high) override;
  void setSeekTime(uint32_t seconds) override;
  void requestRecordings(uint64_t now) override;
  void stopUpdates() override;
  void restartUpdates() override;
  void setOption(uint8_t option) override;
  void saveState(io::Archiver* archive) override;
  void restoreState(io::Unarchiver* archive) override;

  RecordingInformationProvider& provider() { return provider_; }

 private:
  static void onSegments(void* context, const RecordingSegment* segments, uint32_t count,
                         RecordingBatchInfo* info);
  static bool onDetailSlices(void* context, const RecordingSlice* slices, uint32_t count,
                             uint32_t kind, uint32_t deliveredSoFar);
  static void runSliceTask(void* context, void* payload, uint64_t size);
  static void dropSliceTask(void* context, void* payload, uint64_t size);
  static void runEventTask(void* context, void* payload, uint64_t size);
  void postSlices(DeliveredSlice* slices, uint32_t count, uint32_t countSoFar, uint64_t replayStart);

  utils::IHeap* heap_;
  sys::TaskQueueManaged* mainQueue_;
  IXcmClient* adapter_;
  IPlaybackController* playback_;   // starts replay before the first recording when unset
  VideoSliceCallback sliceCallback_ = nullptr;   // set on the main thread before updates run
  VideoEventCallback eventCallback_ = nullptr;
  void* user_ = nullptr;
  bool* destroyedFlag_ = nullptr;   // set while slices are handed out; the destructor marks it
  uint32_t streamState_ = 2;
  RecordingInformationProvider provider_;
};

}  // namespace video
