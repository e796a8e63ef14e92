/*
 * Declares the implementation of IVideo along with the requests it carries from the time before
 * its session exists to the time after. The manager constructs it, calls attachSession when the
 * camera can be reached and deletes it through the heap; the destructor undoes the wiring. Some
 * members point to objects that others share, and others are plain copies of the caller's last
 * requests, which are pushed into the session when it arrives.
 */
#pragma once

#include <cstdint>

#include "video/decode/decoded_video_frame.h"
#include "video/session/video_session.h"
#include "video/video_manager/video.h"

namespace sys {
struct TaskQueueManaged;
}

namespace video {

class VideoManager;
class MirtVideoSession;
class MIRTVideoTalkbackChannel;
class IVcaSearchController;

// The object behind IVideo: waits for its camera, then forwards to its session and the session's
// controllers. Main thread only; made by connectVideo, destroyed by disconnectVideo.
class Video final : public IVideo {
 public:
  // Setting and mode are copied, so the caller's objects need not outlive the call.
  Video(VideoManager* manager, const StreamSetting& setting, const StreamMode& mode);
  // Has the manager destroy the session too, so a pointer obtained from session() ends with the
  // video.
  ~Video() override;

  // The manager made the session; the video wires itself to it.
  void attachSession(MirtVideoSession* session, IVideoConnectionState* saved);
  // Posts one of the video's own status events (kinds 1, 2, 7, 24) to the main task queue.
  void postStatus(uint32_t kind, uint8_t value);
  // Null until attachSession has run.
  IVideoSession* session() const;
  VideoManager* manager() const { return manager_; }
  utils::IHeap* heap() const { return heap_; }
  uint32_t requestedState() const { return requestedState_; }
  const StreamMode& mode() const { return mode_; }
  // Lets the manager store the mode resolved for the device before it creates the session. Nothing
  // is sent to a session.
  void setMode(const StreamMode& mode) { mode_ = mode; }

  const StreamSetting& getSource() const override { return setting_; }
  bool saveState(IVideoConnectionState& state) override;
  bool restoreState(IVideoConnectionState& state) override;
  RegionOfInterest getRegionOfInterest(uint32_t index) const override;
  bool setRegionOfInterest(const RegionOfInterest& region, bool reset, uint32_t index) override;
  bool setTrackCount(uint32_t count) override;
  void setStreamMode(uint32_t state, const StreamMode& mode) override;
  void seek(uint64_t time90k, const SeekOptions* options) override;
  void setSeekOptions(uint32_t mask) override;
  void setPlaybackSpeed(int32_t speed) override;
  void step(int32_t direction) override;
  int32_t getPlaybackSpeed() const override;
  void setEventInfoOption(bool on) override;
  uint32_t getConnectionState(StreamMode* mode) const override;
  bool isSessionFlagSet() const override;
  void setStateCallback(VideoStateCallback callback, void* context) override;
  void setPtzCallback(PtzPresetCallback callback, void* context) override;
  bool getFrameInfo(DecodedVideoFrame* out) override;
  const VcaShapeList* takeVcaFrame() override;
  void setStreamFlag(uint8_t flag) override;
  const DecodedVideoFrame* getCurrentFrame() override;
  void setEventInfoCallback(VideoSliceCallback sliceCallback, VideoEventCallback eventCallback, void* user) override;
  void setEventTimeRange(uint32_t low, uint32_t high) override;
  bool startVcaSearch(uint32_t time1, uint32_t time2, const char* criteria) override;
  uint32_t getVcaResultCount() const override;
  void stopVcaSearch() override;
  void setVcaResultCallback(ForensicSearchCallback callback, void* context) override;
  bool getFrameInfoBlock(uint8_t out[32]) override;
  void ptzMoveToPosition(float pan, float tilt, float zoom, uint8_t flags, bool b1, bool b2) override;
  void ptzSetZoomValue(float value) override;
  void ptzSetLensMode(uint8_t mode) override;
  void ptzMoveContinuous(float pan, float tilt, float zoom, bool onlyIfChanged) override;
  void ptzMoveContinuousFine(float pan, float tilt, float zoom, bool onlyIfChanged) override;
  void ptzMoveContinuousScaled(float pan, float tilt, float zoom) override;
  void ptzSendAuxCommand(uint32_t value) override;
  void ptzStorePreset(uint32_t index) override;
  void ptzSetPresetName(uint32_t index, const char16_t* name) override;
  void ptzClearPreset(uint32_t index) override;
  void ptzRecallPreset(uint32_t index) override;
  bool ptzIsPresetDefined(uint32_t index) const override;
  const PtzPreset* ptzGetPreset(uint32_t index) const override;
  uint32_t ptzGetPresetCount() const override;
  bool ptzRequestPresetNames() override;
  uint32_t getSessionId() const override;
  bool applyStreamMode(const StreamMode& mode) override;
  void getStreamMode(StreamMode* out) override;
  void requestExportAccounts() override;
  void refreshExportAccountStates() override;
  uint32_t startDeviceExport(DeviceExportManager* exporter, uint32_t timeA, uint32_t timeB,
                             const DeviceExportTarget& target) override;
  bool supportsDeviceExport() const override;
  bool getStreamStatistics(FeedStatistics* out) override;
  void setTalkback(bool on) override;
  bool isTalkbackOpen() const override { return talkback_ != nullptr; }
  void setDecoderFlag(uint8_t flag) override;

 private:
  // These four lookups go through session_ each time and return null when a link is missing, so
  // callers have to test the result.
  IPtzController* ptz() const;
  IVideoEventInfoProvider* eventInfo() const;
  IExportController* exporter() const;
  IVcaSearchController* vcaSearch() const;
  bool applyTrackLayout(uint32_t count);
  // Static functions with a void context, as they are handed out as plain function pointers. The
  // context is the video for the first two and the session for onModeApplied.
  static void onSessionStatus(void* context, IVideoSession* session, const VideoStatusEvent& event,
                              StatusListenerEntry* entry);
  static void onPostedStatus(void* context, void* payload, uint64_t size);
  static void onModeApplied(void* context, const StreamMode& mode, int32_t result);
  void deliver(const VideoStatusEvent& event);

  // Not owned. It must outlive the video, whose destructor calls removeVideo and removeSession on
  // it.
  VideoManager* manager_;
  // Also listed in the manager, and destroyed only through its removeSession.
  MirtVideoSession* session_ = nullptr;
  VideoStateCallback stateCallback_ = nullptr;
  void* stateContext_ = nullptr;
  // The PTZ, slice, event and search callbacks are kept here in addition to being set on the
  // controllers, so they can be given before a session exists.
  PtzPresetCallback ptzCallback_ = nullptr;
  void* ptzContext_ = nullptr;
  VideoSliceCallback sliceCallback_ = nullptr;
  VideoEventCallback eventCallback_ = nullptr;
  void* eventUser_ = nullptr;
  ForensicSearchCallback vcaCallback_ = nullptr;
  void* vcaContext_ = nullptr;
  utils::IHeap* heap_;
  // The mode as requested until a session is made, then the resolved one, the last one applied or
  // the last one reported by the session.
  StreamMode mode_;
  // attachSession does not request a state while this is 2.
  uint32_t requestedState_ = 2;
  StreamSetting setting_;
  // Owned. Closed by setTalkback(false), which the destructor also calls.
  MIRTVideoTalkbackChannel* talkback_ = nullptr;
  uint8_t decoderFlag_ = 0;
  // Storage behind the pointer that getCurrentFrame returns.
  DecodedVideoFrame currentFrame_{};
  uint8_t streamFlag_ = 0;
  // The count last laid out in the session, used as the limit for region indexes. It differs from
  // the requested count while there is no session or when the recorder lacks the feature.
  uint32_t appliedTrackCount_ = 1;
  // The caller's last accepted wish, at most MAX_TRACK_COUNT. seek goes by this count.
  uint32_t requestedTrackCount_ = 1;
  // The manager's main task queue. The destructor cancels the video's tasks on it.
  sys::TaskQueueManaged* queue_;
};

}  // namespace video
