#pragma once

#include <cstdint>

#include "app/video/camera_key.h"
#include "app/video/i_playback_data_provider.h"
#include "app/video/playback_notice.h"
#include "app/video/playback_seek_options.h"
#include "app/video/ui_video_view_video_delegate.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/inline_vector.h"
#include "foundation/utils/uuid.h"
#include "timeline/event_tree.h"
#include "video/session/stream_mode.h"
#include "video/session/stream_setting.h"
#include "video/vca/forensic_search_event_report.h"

namespace video {
class Device;
class IVideo;
class IVideoConnectionState;
class IVideoEventInfoProvider;
class ThumbnailFetcher;
struct DeliveredSlice;
struct ThumbnailData;
struct ThumbnailRequest;
struct VideoEventReport;
}  // namespace video

namespace app {

struct AppServices;
class IExportDelegate;
class IPlaybackController;

// How the controller opens and releases its videos: through the video manager unless a test
// gives its own.
struct VideoSource {
  video::IVideo* (*open)(void* context, const video::StreamSetting& request, const video::StreamMode& mode);
  void (*close)(void* context, video::IVideo* video);
  void* context;
};

// What the video view keeps of its camera: the device's id and two words (1, 0).
struct CameraReference {
  sys::UUID deviceId;
  uint16_t kind;
  uint16_t reserved;
};

// The controller of one pane's video session: opens and closes the pane's video, keeps the
// recordings and events it reports as two trees, fetches timeline thumbnails, forwards playback
// requests, lends its video to a borrower and takes it back, and tells its owner what happens
// through six callbacks (an empty one is skipped). Main thread only, except the thumbnail
// fetcher's arrival, which only copies the picture into a task. Owned by the workspace.
class VideoSessionController final : public UIVideoViewVideoDelegate, public IPlaybackDataProvider {
 public:
  static constexpr uint32_t TREE_CAPACITY = 512000;
  static constexpr float EVENT_MERGE_VALUE = 5.0f;
  enum SessionEvent : uint32_t { Event_Connected = 0, Event_Disconnected = 1, Event_Lent = 2, Event_Returned = 3 };
  enum StreamState : uint32_t { State_Live = 0, State_Playback = 1, State_None = 2 };

  explicit VideoSessionController(AppServices* services);
  ~VideoSessionController() override;
  VideoSessionController(const VideoSessionController&) = delete;
  VideoSessionController& operator=(const VideoSessionController&) = delete;

  // The owner's callbacks.
  utils::Callback<void(VideoSessionController*, uint32_t event, video::IVideo*, const CameraKey&)> sessionEventCallback_;
  utils::Callback<void(VideoSessionController*, IPlaybackController*)> controllerChangedCallback_;
  utils::Callback<void(VideoSessionController*, uint64_t time)> firstRecordingInfoCallback_;
  utils::Callback<void(VideoSessionController*, const PlaybackNotice&)> playbackNoticeCallback_;
  // The region lives only for the call.
  utils::Callback<void(VideoSessionController*, const ZoomRegion*)> zoomRegionCallback_;
  utils::Callback<void(VideoSessionController*)> changedCallback_;

  // Connection.
  video::IVideo* connect(const CameraKey& source, uint32_t mode, const video::StreamMode* record, bool force);
  void disconnect();
  bool lendVideo(void* borrower);
  bool returnVideo(void* borrower);
  video::IVideo* video() const { return video_; }
  uint32_t connectionState() const;
  bool isVideoActive() const { return video_ && recordingInfoReceived_; }
  bool isVideoLent() const { return lentState_ != nullptr; }
  void currentTime(uint64_t* out) const;
  const video::StreamMode& streamModeParams() const { return streamModeRecord_; }
  const CameraKey& source() const { return source_; }

  // Playback; nothing happens without a video.
  void setStreamMode(uint32_t mode, const video::StreamMode* record);
  void applyStreamMode(const video::StreamMode& record);
  void seek(uint64_t time, const PlaybackSeekOptions* options);
  void setSpeed(int32_t code);
  void stepFrame(int32_t direction);
  void sendPlaybackNotice(const PlaybackNotice& notice);
  bool setController(IPlaybackController* controller);
  bool isControlledBy(const IPlaybackController* controller) const { return controller_ == controller; }
  IPlaybackController* controller() const { return controller_; }
  void setEventInfoOption(bool option);
  void setVcaResultCallback(video::ForensicSearchCallback callback, void* context);
  void requestExportAccounts();
  // True when the device started the export; false without a video.
  bool exportSpan(uint32_t startSecond, uint32_t endSecond, uint32_t accountIndex, uint64_t userValue);
  // Receives the session's export account events with its device; null: none.
  void setExportDelegate(IExportDelegate* delegate) { exportDelegate_ = delegate; }
  IExportDelegate* exportDelegate() const { return exportDelegate_; }

  // Once per frame unless the video is lent; sends a changed observed time range. Returns 0.
  int32_t onRunLoopUpdate(uint32_t elapsedMs, uint64_t value);
  static bool makeCameraReference(video::Device* device, CameraReference* out);
  // For a request record built by the caller.
  void requestThumbnailAt(int32_t handle, uint64_t time, const video::ThumbnailRequest& request);

  void setVideoSource(const VideoSource& source) { videoSource_ = source; }
  // Event entries left out of the trees because they end before they start.
  uint64_t skippedEntries() const { return skippedEntries_; }

  // UIVideoViewVideoDelegate
  void onFrameTime(UIVideoView* view, const video::DecodedVideoFrame* frame, bool* skip) override;
  void onVideoEvent(UIVideoView* view, const video::VideoStatusEvent* event) override;

  // IPlaybackDataProvider
  int32_t registerThumbnailCallback(PlaybackThumbnailCallback callback, void* sender) override;
  void requestThumbnail(int32_t handle, uint64_t time, int32_t height, bool withMilliseconds,
                        const uint64_t* eventTag) override;
  void unregisterThumbnailCallback(uint32_t handle) override;
  Timeline::EventTree* getEventTree() override { return &eventTree_; }
  Timeline::EventTree* getSliceTree() override { return &sliceTree_; }
  bool setPlaybackController(SliceResetCallback callback, void* context) override;
  void getSessionInfo(PlaybackSessionInfo* out) override;
  void setActiveItem(uint32_t index, void* owner) override;
  int32_t addTimeRange() override;
  void removeTimeRange(int32_t index) override;
  void setTimeRange(int32_t index, uint32_t startSecond, uint32_t endSecond) override;
  bool getEventRegion(const Timeline::EventNode* event, EventRegion* out) override;

 private:
  struct ThumbnailSlot {
    PlaybackThumbnailCallback callback;
    void* sender;
    VideoSessionController* owner;
    uint32_t generation;   // grows when the slot is freed or the connection changes
  };
  struct TimeRange {
    uint32_t start;
    uint32_t end;
    uint8_t used;
  };

  void openVideo(const video::StreamMode& record);
  void releaseVideo();
  void resetTrees();
  void dropPendingThumbnails();
  void answerEmpty(int32_t handle, uint64_t time, uint64_t tag);
  void queueThumbnail(int32_t handle, uint64_t time, const video::ThumbnailRequest& request);
  static bool onEventInfo(void* user, video::IVideoEventInfoProvider* provider, const video::DeliveredSlice* entries,
                          uint32_t count, uint32_t countSoFar);
  static void onProgress(void* user, video::IVideoEventInfoProvider* provider, const video::VideoEventReport& report);
  static void onThumbnailArrival(video::ThumbnailData* data, uint32_t count, void* ticket);
  static void deliverThumbnail(void* ticket, void* payload, uint64_t size);

  ThumbnailSlot thumbnailCb_[MAX_THUMBNAIL_LISTENERS] = {};
  TimeRange timeRanges_[MAX_TIME_RANGES] = {};
  int32_t selectedTimeRange_ = -1;
  uint8_t timeRangesChanged_ = 0;
  SliceResetCallback sliceResetCallback_ = nullptr;
  void* sliceResetContext_ = nullptr;
  AppServices* services_;
  CameraKey source_;
  video::ThumbnailFetcher* fetcher_ = nullptr;
  video::IVideo* video_ = nullptr;
  uint32_t pendingFirst_ = 0;
  uint32_t pendingLast_ = 0;
  uint8_t thumbnailsEnabled_ = 0;
  video::StreamMode streamModeRecord_;
  uint32_t streamMode_ = State_None;
  video::StreamSetting request_;
  uint8_t recordingInfoReceived_ = 0;
  void* activeOwner_ = nullptr;
  uint32_t activeIndex_ = ~0u;
  Timeline::EventTree sliceTree_;
  Timeline::EventTree eventTree_;
  uint64_t shownFrameTime_ = 0;
  video::IVideoConnectionState* lentState_ = nullptr;
  utils::InlineVector<void*, 4> borrowers_;
  uint32_t streamModeAtLending_ = State_None;
  video::ForensicSearchCallback vcaCallback_ = nullptr;
  void* vcaContext_ = nullptr;
  IPlaybackController* controller_ = nullptr;
  IExportDelegate* exportDelegate_ = nullptr;  // not owned
  VideoSource videoSource_;
  uint32_t id_;                 // names the controller to queued thumbnail deliveries
  uint64_t skippedEntries_ = 0;
};

}  // namespace app
