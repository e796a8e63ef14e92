#pragma once

#include <atomic>
#include <cstdint>

#include "mirt_session_xcm_protocol.h"
#include "session_record.h"
#include "video/decode/video_frame_scheduler.h"
#include "video/session/playback_controller.h"
#include "video/session/video_manager_services.h"
#include "video/session/video_session.h"

namespace sys {
struct TaskQueueManaged;
}

namespace video {

class IVideoConnectionState;
class XcmPlaybackController;
class XcmPtzController;
class XcmRegionOfInterestController;

// The live or recorded stream of one camera, straight from it (path 1) or through its managing
// recorder (path 2). Main thread; protocol replies, messages and the timer run on the library's
// threads and only post tasks to the main task queue. One allocation from the services' heap,
// made by create and freed by destroy.
class MirtVideoSession final : public IVideoSession {
 public:
  static constexpr uint32_t MAX_TRACKS = 64;
  static constexpr uint32_t MAX_PARTS = 16;
  static constexpr uint32_t RECONNECT_MS = 5000;
  static constexpr uint32_t RESTART_MS = 1000;
  // A live RTP stream without a packet for this long is reported by its feed (event 8) and
  // reconnected.
  static constexpr uint32_t VIDEO_TIMEOUT_MS = 3000;
  // Status events queued and not yet run, per session, beyond which new ones are dropped (and
  // counted) so that a flooding device cannot exhaust the main task queue.
  static constexpr uint32_t MAX_QUEUED_EVENTS = 256;
  static constexpr uint32_t CMD_REPLAY_INFO = 0x09010c30;
  static constexpr uint32_t MSG_DEVICE_0D = 0xff0d0c30;

  static MirtVideoSession* create(const VideoManagerServices& services, const StreamSetting& setting,
                                  const StreamMode& mode);
  // From inside a status dispatch (a listener that closes its video) the session goes when the
  // dispatch ends; the listeners after that one no longer hear the event.
  static void destroy(MirtVideoSession* session);

  MirtVideoSession(const VideoManagerServices& services, const StreamSetting& setting, const StreamMode& mode);
  ~MirtVideoSession() override;

  void setStreamSetting(const StreamSetting* setting) override;
  void stop() override;
  void restartTimer() override;
  const StreamSetting& getStreamSetting() const override { return setting_; }
  void postTask(const VideoStatusEvent& event) override;
  void update(utils::IHeap* frameHeap, uint64_t now) override;
  bool addListener(VideoStatusCallback callback, void* context) override;
  void removeListener(VideoStatusCallback callback, void* context) override;
  bool changeStreamSetting(uint32_t state, const StreamMode& mode) override;
  bool isFlagSet() const override { return connection_ == SC_Connected; }
  uint32_t getSessionId() const override;
  uint32_t getState(StreamMode* mode) const override;
  IPlaybackController* getPlaybackController() override;
  IVcaFrameHandler* getVcaFrameHandler() override;
  IRegionOfInterestController* getRegionOfInterestController() override;
  IPtzController* getPtzController() override;
  bool restoreState(IVideoConnectionState& state, bool apply) override;
  void saveState(IVideoConnectionState& state) override;
  void setStreamFlag(uint8_t flag) override;
  bool feedRequestStreamMode(const StreamMode& mode, StreamModeCompletion completion, void* context) override;
  StreamMode getStreamMode() override;
  bool getFeedStatistics(FeedStatistics* out) override;
  void setDecoderFlag(uint8_t flag) override;
  const DecodedVideoFrame* getCurrentFrame() override { return scheduler_.getCurrentFrame(); }
  bool getFrameInfo(DecodedVideoFrame* out) override;
  bool recorderSupportsFeature() const override;
  void setTracks(const TrackTile* tiles, uint32_t count) override;

  // For tests and diagnostics.
  uint32_t path() const { return path_; }
  xcmplus::RtpVideoClient* rtpClient() const { return rtpVideoClient_; }
  MIRTSessionXcmProtocol& protocol() { return protocol_; }
  IMIRTVideoFeed* feed() const { return feed_; }
  VideoFrameScheduler& scheduler() { return scheduler_; }
  const ConnectionRecord& connectionRecord() const { return record_; }
  uint64_t droppedEvents() const { return droppedEvents_.load(); }

 private:
  enum : uint32_t { Path_None = 0, Path_Camera = 1, Path_Recorder = 2 };

  void addPart(IVideoSessionListener* part);
  void removePart(IVideoSessionListener* part);
  void notifyParts(uint32_t state, uint32_t connection);
  bool selectFeed(const StreamMode& mode);
  void fillConnectionRecord();
  bool connect(uint32_t path);
  void releaseClient();
  void leaveStream(bool keep);
  uint32_t connectTimeout() const;
  void connectLive(bool keepConnection, bool direct, uint32_t path);
  void connectReplay(bool keepConnection, bool direct, uint32_t path);
  void connected(uint32_t state);
  uint32_t supportedModes(uint32_t state) const;
  void sendTracks();
  void cancelTimer();
  void armTimer(uint32_t ms);
  void saveForReconnect();
  void dispatch(const VideoStatusEvent& event);
  ConnectionRecord recordWithPassword() const;

  static void onLiveReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onReplayReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onReplayInfo(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onMessage(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onTimer(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
  static void onStatusTask(void* context, void* payload, uint64_t size);
  static void onConnectedTask(void* context, void* payload, uint64_t size);
  static void onTimerTask(void* context, void* payload, uint64_t size);
  static void onModeApplied(void* context, const StreamMode& mode, int32_t result);
  static void onPlayback(void* context, IPlaybackController* controller, const PlaybackEvent& event);
  static void onPlaybackTask(void* context, void* payload, uint64_t size);
  void reply(const xcmplus::XcmHeader& header, uint32_t state);

  utils::IHeap* heap_;
  uint32_t path_ = Path_None;
  std::atomic<uint32_t> state_{2};
  VideoManagerServices services_;
  xcmplus::RtpVideoClient* rtpVideoClient_ = nullptr;   // main thread only
  MIRTSessionXcmProtocol protocol_;
  ConnectionRecord record_{};
  StreamSetting setting_;
  uint8_t tracks_[MAX_TRACKS][5] = {};
  uint32_t trackCount_ = 0;
  sys::TaskQueueManaged* queue_;
  StatusListenerEntry listeners_[MAX_STATUS_LISTENERS] = {};
  uint32_t listenerCount_ = 0;
  bool dispatching_ = false;
  bool removalsPending_ = false;
  bool destroyPending_ = false;
  std::atomic<uint8_t> connecting_{0};
  IVideoConnectionState* connectionState_ = nullptr;
  IMIRTVideoFeed* feed_ = nullptr;
  XcmPtzController* ptz_ = nullptr;
  XcmRegionOfInterestController* roi_ = nullptr;
  XcmPlaybackController* playback_ = nullptr;
  IPlaybackController::ListenerHandle playbackHandle_ = nullptr;
  StreamMode lastMode_;
  VideoFrameScheduler scheduler_;
  VideoSessionInfo info_;
  IVideoSessionListener* parts_[MAX_PARTS] = {};
  uint32_t partCount_ = 0;
  bool started_ = false;
  uint32_t connection_ = SC_Stopped;
  uint32_t streamFlags_ = 0;
  uint8_t streamFlagByte_ = 0;
  uint8_t decoderFlag_ = 0;
  std::atomic<uint32_t> queuedEvents_{0};
  std::atomic<uint64_t> droppedEvents_{0};
  // The device's report that the replay reached the end of the recording was handed on; a seek
  // plays again.
  std::atomic<bool> replayEnded_{false};
};

}  // namespace video
