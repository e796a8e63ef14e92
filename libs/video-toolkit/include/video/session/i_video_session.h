#pragma once

#include <cstdint>

namespace io {
class Archiver;
class Unarchiver;
}
namespace utils {
class IHeap;
}

namespace video {

class IPlaybackController;
class IPtzController;
class IRegionOfInterestController;
class RtpVcaFrameHandler;
struct DecodedVideoFrame;
struct FeedStatistics;
struct StreamMode;
struct VideoStatusEvent;
struct VideoStreamSetting;

class IVideoSession;

// A status listener: (context, session, event, the listener's own entry).
using VideoStatusCallback = void (*)(void* context, IVideoSession* session,
                                     const VideoStatusEvent& event, void* entry);
// Completion of a stream-mode request of the feed.
using StreamModeCallback = void (*)(void* context, bool applied);

// The live or recorded stream of one camera, seen through one video object. Main thread only,
// unless an operation says otherwise.
class IVideoSession {
 public:
  virtual ~IVideoSession() = default;
  virtual void setStreamSetting(const VideoStreamSetting* setting) = 0;
  virtual void stop() = 0;
  virtual void restartTimer() = 0;
  virtual const VideoStreamSetting* getStreamSetting() const = 0;
  // Any thread: the event reaches the listeners through the main task queue.
  virtual void postTask(const VideoStatusEvent& event) = 0;
  virtual void update(utils::IHeap* frameHeap, uint64_t now) = 0;
  virtual bool addListener(VideoStatusCallback callback, void* context) = 0;
  virtual void removeListener(VideoStatusCallback callback, void* context) = 0;
  virtual bool changeStreamSetting(uint32_t state, const StreamMode& mode) = 0;
  virtual bool isFlagSet() const = 0;
  virtual uint32_t getSessionId() const = 0;
  virtual uint32_t getState(StreamMode* outMode) const = 0;
  virtual IPlaybackController* getPlaybackController() = 0;
  virtual RtpVcaFrameHandler* getVcaFrameHandler() = 0;
  virtual IRegionOfInterestController* getRegionOfInterestController() = 0;
  virtual IPtzController* getPtzController() = 0;
  virtual void restoreState(io::Unarchiver* archive, bool apply) = 0;
  virtual void saveState(io::Archiver* archive) = 0;
  virtual void setStreamFlag(uint8_t value) = 0;
  virtual bool feedRequestStreamMode(const StreamMode& mode, StreamModeCallback callback,
                                     void* context) = 0;
  virtual StreamMode getStreamMode() const = 0;
  virtual bool getFeedStatistics(FeedStatistics* out) const = 0;
  virtual void setDecoderFlag(uint8_t value) = 0;
  virtual void reserved() = 0;
  virtual const DecodedVideoFrame* getCurrentFrame() = 0;
  virtual bool getFrameInfo(DecodedVideoFrame* out) = 0;
  virtual bool recorderSupportsFeature() const = 0;
  virtual void setTracks(const uint8_t* records, uint32_t count) = 0;
};

}  // namespace video
