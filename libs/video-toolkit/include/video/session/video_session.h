/*
 * Defines the interface through which other code drives one camera stream and hears about it. A
 * caller gives the session a stream setting, calls update with the current time and a frame heap,
 * and reads pictures, modes and statistics back. News travels the other way as status events,
 * which go through postTask to callbacks registered as a pair of function and context. Controllers
 * are handed out as plain pointers, so a caller gains no ownership of them.
 */
#pragma once

#include <cstdint>

#include "video/session/stream_mode.h"
#include "video/session/stream_setting.h"
#include "video/session/video_feed.h"
#include "video/session/video_status_event.h"

namespace utils {
class IHeap;
}

namespace video {

class IVideoSession;
class IVideoConnectionState;
class IPlaybackController;
class IVcaFrameHandler;
class IRegionOfInterestController;
class IPtzController;
struct DecodedVideoFrame;
struct TrackTile;

struct StatusListenerEntry;
using VideoStatusCallback = void (*)(void* context, IVideoSession* session, const VideoStatusEvent& event,
                                     StatusListenerEntry* entry);
struct StatusListenerEntry {
  void* context;
  VideoStatusCallback callback;
  // The callback receives its own entry, so the code it runs can read this mark.
  uint32_t removed;
};

// The live or recorded stream of one camera. Main thread; protocol callbacks only post status
// events to the main task queue.
class IVideoSession {
 public:
  static constexpr uint32_t MAX_STATUS_LISTENERS = 64;

  virtual ~IVideoSession() = default;
  virtual void setStreamSetting(const StreamSetting* setting) = 0;
  virtual void stop() = 0;
  virtual void restartTimer() = 0;
  virtual const StreamSetting& getStreamSetting() const = 0;
  // The event is a fixed 24-byte value that can be copied whole; a pointer stored in its values is
  // copied without what it points to.
  virtual void postTask(const VideoStatusEvent& event) = 0;
  virtual void update(utils::IHeap* frameHeap, uint64_t now) = 0;
  virtual bool addListener(VideoStatusCallback callback, void* context) = 0;
  virtual void removeListener(VideoStatusCallback callback, void* context) = 0;
  virtual bool changeStreamSetting(uint32_t state, const StreamMode& mode) = 0;
  virtual bool isFlagSet() const = 0;
  virtual uint32_t getSessionId() const = 0;
  virtual uint32_t getState(StreamMode* mode) const = 0;
  virtual IPlaybackController* getPlaybackController() = 0;
  virtual IVcaFrameHandler* getVcaFrameHandler() = 0;
  virtual IRegionOfInterestController* getRegionOfInterestController() = 0;
  virtual IPtzController* getPtzController() = 0;
  virtual bool restoreState(IVideoConnectionState& state, bool apply) = 0;
  virtual void saveState(IVideoConnectionState& state) = 0;
  virtual void setStreamFlag(uint8_t flag) = 0;
  virtual bool feedRequestStreamMode(const StreamMode& mode, StreamModeCompletion completion, void* context) = 0;
  virtual StreamMode getStreamMode() = 0;
  virtual bool getFeedStatistics(FeedStatistics* out) = 0;
  virtual void setDecoderFlag(uint8_t flag) = 0;
  // The one method besides the destructor with a body, so implementations may leave it out.
  // Removing it would shift the virtual table slots of the methods declared after it.
  virtual void reserved() {}
  virtual const DecodedVideoFrame* getCurrentFrame() = 0;
  virtual bool getFrameInfo(DecodedVideoFrame* out) = 0;
  virtual bool recorderSupportsFeature() const = 0;
  virtual void setTracks(const TrackTile* tiles, uint32_t count) = 0;
};

}  // namespace video
