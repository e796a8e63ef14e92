#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/session/camera_open_options.h"
#include "app/session/i_video_session_multi_view_context.h"
#include "app/video/camera_key.h"
#include "app/video/multi_view_playback_controller.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/map/map_view_geometry.h"
#include "video/session/stream_mode.h"

class UIAlertDialog;

namespace Timeline {
class EventTree;
}
namespace video {
class Device;
class IVideo;
}  // namespace video

namespace app {

struct AppServices;
class IPlaybackDataProvider;
class SessionMapControl;
class SingleViewPlaybackController;
class SiteSessionData;
class UIPlaybackView;
class UIVideoControl;
class VideoSessionController;

// One pane's session as the workspace keeps it.
struct SessionEntry {
  VideoSessionController* controller = nullptr;  // owned by the context
  std::shared_ptr<UIVideoControl> videoControl;
  SingleViewPlaybackController* playbackController = nullptr;  // owned by the context
  // What the common playback returned for the session; null while it is not registered there.
  VideoSessionController* multiViewHandle = nullptr;
  // The session's provider on the common timeline; null while it is not shown there.
  Timeline::EventTree* multiViewVisualizer = nullptr;
  uint32_t id = 0;  // from a process-wide counter, the first session 1
};

// A pane's state when its session ends, for the owner to remember with the camera.
struct PaneStateRecord {
  UIPoint position;
  const video::ViewLayout* viewLayout = nullptr;
  const uint8_t* showVca = nullptr;
  const video::StreamMode* streamMode = nullptr;  // the session's own record
};

// A camera of the device manager to open in a given pane.
struct DeviceOpenRequest {
  sys::UUID deviceId{};
  uint32_t preferredStream = 0;
  video::StreamMode streamMode;
};

// The part of the session workspace that holds the panes' video sessions: for each pane that
// shows a camera a session controller with its single playback controller, registered with the
// common playback and the common timeline, with the callbacks between session, pane and
// workspace. It keeps the wall's map panes and carries the requests through which the sidebar, the
// maps, the panes and the forensic search ask the workspace to open a camera or a map. Held by
// value by the workspace, which lends its address to its children. Main thread only.
class SessionWorkspaceContext final : public IVideoSessionMultiViewContext {
 public:
  static constexpr uint32_t kStreamLimit = 0xff;
  static constexpr uint32_t kPlaybackRight = 4;

  // Requests; each stays empty until an owner installs it.
  utils::Callback<void(const UIPoint* dropPoint, const UIMapViewRectF64* rect)> openMapRequest_;
  utils::Callback<void()> showMapPanelRequest_;
  utils::Callback<bool(const CameraKey* key, const CameraOpenOptions* options)> openDeviceRequest_;
  utils::Callback<void(SessionEntry* entry, int64_t index, uint64_t value)> activeSessionChanged_;
  utils::Callback<void(const SessionEntry* entry)> paneStateRequest_;
  utils::Callback<void(UIVideoControl* pane, bool expanded)> expandRequest_;
  utils::Callback<bool(const CameraKey* key)> followTimelineFilter_;

  // The services are not owned and outlive the context.
  explicit SessionWorkspaceContext(AppServices* services);
  ~SessionWorkspaceContext() override;
  SessionWorkspaceContext(const SessionWorkspaceContext&) = delete;
  SessionWorkspaceContext& operator=(const SessionWorkspaceContext&) = delete;

  uint32_t getMode() override { return mode_; }
  std::shared_ptr<UITimeline> getTimelineView() override;
  MultiViewPlaybackController* getMultiViewPlaybackController() override { return &multiViewController_; }

  // Mode 2 stands for the context's own. Null (and no session) for a stream of 255 or more.
  VideoSessionController* createVideoSession(const std::shared_ptr<UIVideoControl>& pane, const CameraKey* key,
                                             uint32_t mode, const video::StreamMode* streamMode);
  void destroySession(VideoSessionController* controller);
  void closeAllSessions();
  // Sessions that follow the common playback take the mode. Returns how many stayed live for lack
  // of the playback right (permission 4), for the caller's one "Access denied".
  uint32_t setMode(uint32_t mode);
  // The mode a camera opens in: playback needs the playback right, without it the camera opens
  // live and "Access denied" says so (one alert while it is up).
  uint32_t openingMode(const video::Device* device, uint32_t mode);
  bool openDeviceInVideoControl(const std::shared_ptr<UIVideoControl>& pane, const DeviceOpenRequest& request);
  void attachVideoControl(const std::shared_ptr<UIVideoControl>& pane);
  void attachMapControl(const std::shared_ptr<SessionMapControl>& map);
  bool focusSessionByDeviceId(const sys::UUID& deviceId);
  bool connectionForDevice(video::Device* device, uint8_t selector, CameraKey* out) const;
  void setActiveSession(VideoSessionController* controller, uint64_t value = 0);
  SessionEntry* activeSession();

  void attachAllVisualizers();
  // Shows only the controller's session on the common timeline, through provider or, when it is
  // null, the session itself; returns the timeline.
  std::shared_ptr<UITimeline> setVisualizer(VideoSessionController* controller, IPlaybackDataProvider* provider);
  void detachAllVisualizers();

  // The site data is the session root's; null closes the site.
  void openSite(SiteSessionData* siteData) { siteData_ = siteData; }
  void closeSite() { siteData_ = nullptr; }
  SiteSessionData* siteData() const { return siteData_; }

  std::shared_ptr<UIPlaybackView>* playbackView() { return &playbackView_; }
  std::vector<std::shared_ptr<SessionMapControl>>* mapControls() { return &mapControls_; }
  const std::vector<SessionEntry>& sessions() const { return sessions_; }
  // The entry of the controller, or null.
  SessionEntry* findSession(const VideoSessionController* controller);
  // What a pane's detached session does: the pane leaves full screen and the session ends.
  void onSessionDetached(UIVideoControl* pane, VideoSessionController* controller);

 private:
  std::weak_ptr<UIAlertDialog> deniedAlert_;
  void onSessionEvent(VideoSessionController* controller, uint32_t event, video::IVideo* video,
                      const std::weak_ptr<UIVideoControl>& pane);
  void onFirstRecordingInfo(VideoSessionController* controller, uint64_t time,
                            const std::weak_ptr<UIVideoControl>& pane);
  void onControllerChanged(VideoSessionController* controller, IPlaybackController* playbackController,
                           const std::weak_ptr<UIVideoControl>& pane);
  void openTreeCamera(const CameraKey& key);
  void openTreeItem(const sys::UUID& deviceId);
  void showOnMap(const sys::UUID& deviceId, int32_t mapIndex);
  void removeMapControl(SessionMapControl& map);
  void removeVisualizer(SessionEntry& entry);

  AppServices* services_;
  std::vector<SessionEntry> sessions_;
  int64_t activeSession_ = -1;
  uint32_t mode_ = 0;
  MultiViewPlaybackController multiViewController_;
  std::shared_ptr<UIPlaybackView> playbackView_;
  SiteSessionData* siteData_ = nullptr;
  std::vector<std::shared_ptr<SessionMapControl>> mapControls_;
};

}  // namespace app
