#pragma once

#include <cstdint>
#include <vector>

#include "foundation/utils/linear_heap.h"
#include "video/device/device_manager.h"
#include "video/video_manager/video_manager.h"

namespace sys {
struct TaskQueueManaged;
}

namespace video {

class IVideoConnectionState;
class IVideoSession;
class MirtVideoSession;
class Video;

// The videos, their sessions and the videos that wait for their camera. Main thread only; owned
// by the application's services and destroyed through its heap.
class VideoManager {
 public:
  static constexpr uint64_t SCRATCH_HEAP_SIZE = 0x400000;

  struct WaitingEntry {
    Video* video;
    Device* camera;
    Device* managing;
    IVideoConnectionState* saved;
  };

  explicit VideoManager(const VideoManagerDesc& desc);
  virtual ~VideoManager();
  // The session must be held (a fatal assertion otherwise).
  virtual void removeSession(IVideoSession* session);

  Video* connect(const StreamSetting& setting, const StreamMode& mode);
  void disconnect(Video* video);
  void update();
  // Makes the video's session now.
  void attach(Video* video, IVideoConnectionState* saved);
  // The waiting entry of the video, null when it has its session.
  WaitingEntry* waitingEntryOf(const Video* video);
  void removeVideo(Video* video);

  const VideoManagerDesc& desc() const { return desc_; }
  const VideoManagerServices& services() const { return services_; }
  sys::TaskQueueManaged* queue() const { return queue_; }
  size_t sessionCount() const { return sessions_.size(); }
  size_t waitingCount() const { return waiting_.size(); }

 private:
  static void onDeviceEvents(void* context, const DeviceEvent* events, uint32_t count);
  void onStateChanged(Device* device, uint32_t state);

  VideoManagerDesc desc_;
  utils::LinearHeap scratch_;
  VideoManagerServices services_;
  std::vector<Video*> videos_;
  std::vector<IVideoSession*> sessions_;
  std::vector<WaitingEntry> waiting_;
  sys::TaskQueueManaged* queue_;
};

}  // namespace video
