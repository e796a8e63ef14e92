/*
 * Abstract interface through which a viewer steers one stream: playback, regions of interest, PTZ,
 * analytics search, device export and talkback. connectVideo hands out the object and
 * disconnectVideo ends its use, which has to happen before the manager is destroyed. Commands go
 * in as virtual calls; outcomes come back either by polling getters and frame calls or through
 * callbacks, each registered with a caller-supplied context pointer.
 */
#pragma once

#include <cstdint>

#include "video/ptz/i_ptz_controller.h"
#include "video/region/i_region_of_interest_controller.h"
#include "video/session/playback_controller.h"
#include "video/session/stream_mode.h"
#include "video/session/stream_setting.h"
#include "video/session/video_feed.h"
#include "video/session/video_status_event.h"
#include "video/recording/i_video_event_info_provider.h"
#include "video/vca/forensic_search_event_report.h"

namespace video {

// Forward declarations suffice because these types are passed only by pointer or reference; a
// caller that reads a frame or shape list must include its full definition.
class IVideo;
class IVideoConnectionState;
class DeviceExportManager;
struct DecodedVideoFrame;
struct DeviceExportTarget;
struct VcaShapeList;

using VideoStateCallback = void (*)(void* context, IVideo* video, const VideoStatusEvent& event);

// One camera stream as the user interface drives it. Every operation is harmless while the video
// waits for its session: getters give 0, false, state 2 or the stored values. Main thread only.
class IVideo {
 public:
  virtual ~IVideo() = default;
  virtual const StreamSetting& getSource() const = 0;
  // False when the session's state could not be written.
  virtual bool saveState(IVideoConnectionState& state) = 0;
  virtual bool restoreState(IVideoConnectionState& state) = 0;
  virtual RegionOfInterest getRegionOfInterest(uint32_t index) const = 0;
  virtual bool setRegionOfInterest(const RegionOfInterest& region, bool reset, uint32_t index) = 0;
  virtual bool setTrackCount(uint32_t count) = 0;
  virtual void setStreamMode(uint32_t state, const StreamMode& mode) = 0;
  // The position is in 90 kHz ticks, unlike startVcaSearch, which takes seconds: 10 s is 900000
  // here and 10 there. It needs 64 bits, since 32 would wrap after about 13 hours.
  virtual void seek(uint64_t time90k, const SeekOptions* options) = 0;
  virtual void setSeekOptions(uint32_t mask) = 0;
  virtual void setPlaybackSpeed(int32_t speed) = 0;
  virtual void step(int32_t direction) = 0;
  virtual int32_t getPlaybackSpeed() const = 0;
  virtual void setEventInfoOption(bool on) = 0;
  // Do not treat every nonzero state as connected: a video still waiting for its session gives 2.
  virtual uint32_t getConnectionState(StreamMode* mode) const = 0;
  virtual bool isSessionFlagSet() const = 0;
  virtual void setStateCallback(VideoStateCallback callback, void* context) = 0;
  virtual void setPtzCallback(PtzPresetCallback callback, void* context) = 0;
  virtual bool getFrameInfo(DecodedVideoFrame* out) = 0;
  // The camera's latest analytics objects; null without an analytics stream. Valid until the next call.
  virtual const VcaShapeList* takeVcaFrame() = 0;
  virtual void setStreamFlag(uint8_t flag) = 0;
  virtual const DecodedVideoFrame* getCurrentFrame() = 0;
  // Has an empty body instead of being pure, so implementations need not override it.
  virtual void reserved() {}
  virtual void setEventInfoCallback(VideoSliceCallback sliceCallback, VideoEventCallback eventCallback, void* user) = 0;
  virtual void setEventTimeRange(uint32_t low, uint32_t high) = 0;
  // A forensic search between the two times (seconds, either order); false without a search controller.
  virtual bool startVcaSearch(uint32_t time1, uint32_t time2, const char* criteria) = 0;
  virtual uint32_t getVcaResultCount() const = 0;
  virtual void stopVcaSearch() = 0;
  // The report's type works as bits: last results (2) and failure (6 = 4 + 2) both carry ENDED,
  // while plain results (0) and progress (4) do not.
  virtual void setVcaResultCallback(ForensicSearchCallback callback, void* context) = 0;
  // The array parameter is really a pointer, so the compiler does not enforce the size; the caller
  // must supply 32 writable bytes.
  virtual bool getFrameInfoBlock(uint8_t out[32]) = 0;
  virtual void ptzMoveToPosition(float pan, float tilt, float zoom, uint8_t flags, bool b1, bool b2) = 0;
  virtual void ptzSetZoomValue(float value) = 0;
  virtual void ptzSetLensMode(uint8_t mode) = 0;
  virtual void ptzMoveContinuous(float pan, float tilt, float zoom, bool onlyIfChanged) = 0;
  virtual void ptzMoveContinuousFine(float pan, float tilt, float zoom, bool onlyIfChanged) = 0;
  virtual void ptzMoveContinuousScaled(float pan, float tilt, float zoom) = 0;
  virtual void ptzSendAuxCommand(uint32_t value) = 0;
  virtual void ptzStorePreset(uint32_t index) = 0;
  virtual void ptzSetPresetName(uint32_t index, const char16_t* name) = 0;
  virtual void ptzClearPreset(uint32_t index) = 0;
  virtual void ptzRecallPreset(uint32_t index) = 0;
  virtual bool ptzIsPresetDefined(uint32_t index) const = 0;
  // Check for null before reading, as a video without a session yet has no preset to point to.
  virtual const PtzPreset* ptzGetPreset(uint32_t index) const = 0;
  virtual uint32_t ptzGetPresetCount() const = 0;
  virtual bool ptzRequestPresetNames() = 0;
  virtual uint32_t getSessionId() const = 0;
  virtual bool applyStreamMode(const StreamMode& mode) = 0;
  virtual void getStreamMode(StreamMode* out) = 0;
  virtual void requestExportAccounts() = 0;
  virtual void refreshExportAccountStates() = 0;
  virtual uint32_t startDeviceExport(DeviceExportManager* exporter, uint32_t timeA, uint32_t timeB,
                                     const DeviceExportTarget& target) = 0;
  virtual bool supportsDeviceExport() const = 0;
  virtual bool getStreamStatistics(FeedStatistics* out) = 0;
  // Reports no outcome: without an audio manager talkback stays closed, so ask isTalkbackOpen for
  // the actual state.
  virtual void setTalkback(bool on) = 0;
  virtual bool isTalkbackOpen() const = 0;
  virtual void setDecoderFlag(uint8_t flag) = 0;
};

}  // namespace video
