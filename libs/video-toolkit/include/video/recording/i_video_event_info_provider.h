#pragma once

#include <cstdint>

#include "video/recording/recording_types.h"
#include "video/session/video_session_listener.h"

namespace io {
class Archiver;
class Unarchiver;
}

namespace video {

class IVideoEventInfoProvider;

// (user, owner, slices, count, count so far), on the main thread; false stops the updates.
using VideoSliceCallback = bool (*)(void* user, IVideoEventInfoProvider* owner,
                                    const DeliveredSlice* slices, uint32_t count,
                                    uint32_t countSoFar);

// A live update without a reported range: {256, start, end}.
struct VideoEventReport {
  uint32_t kind;
  uint32_t start;
  uint32_t end;
};

// (user, owner, report), on the main thread (the provider posts it there).
using VideoEventCallback = void (*)(void* user, IVideoEventInfoProvider* owner,
                                    const VideoEventReport& report);

// Recording information of one session, delivered to the timeline.
class IVideoEventInfoProvider : public IVideoSessionListener {
 public:
  virtual void setCallback(VideoSliceCallback sliceCallback, VideoEventCallback eventCallback,
                           void* user) = 0;
  virtual void setTimeRange(uint32_t low, uint32_t high) = 0;
  virtual void setSeekTime(uint32_t seconds) = 0;
  virtual void requestRecordings(uint64_t now) = 0;
  virtual void stopUpdates() = 0;
  virtual void restartUpdates() = 0;
  virtual void setOption(uint8_t option) = 0;
  virtual void saveState(io::Archiver* archive) = 0;
  virtual void restoreState(io::Unarchiver* archive) = 0;
};

}  // namespace video
