/*
 * Runs the video sessions of a workspace: it opens cameras in panes, couples them to one common
 * playback controller and timeline, and links panes with the maps and the device tree.
 * createVideoSession() joins a pane, a session controller and a single-view playback controller
 * into one entry of sessions_, and destroySession() undoes this in a fixed order. Controller
 * callbacks come back through the on... handlers, which find their entry by controller pointer.
 * activeSession_ is an index into sessions_, or -1, so it has to be worked out again when entries
 * are removed. Opening from a map or the tree is passed to the owner through openDeviceRequest_.
 */
#include "app/session/session_workspace_context.h"

#include <algorithm>
#include <atomic>

#include "app/devicetree/device_data.h"
#include "app/devicetree/tree_data_model.h"
#include "app/platform/app_services.h"
#include "app/session/camera_pin_model.h"
#include "app/session/session_map_control.h"
#include "app/session/session_map_data_layer.h"
#include "app/session/site_session_data.h"
#include "app/timeline/ui_timeline.h"
#include "app/video/single_view_playback_controller.h"
#include "app/video/ui_playback_view.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "foundation/platform/fatal_assert.h"
#include "timeline/event_tree.h"
#include "ui/commondialogs.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"

namespace app {

namespace {

constexpr float kPlaybackWidth = 250.0f;
constexpr float kPlaybackHeight = 600.0f;
constexpr uint32_t kPlaybackVariant = 3;
constexpr int32_t kPlaybackBackground = 18;
constexpr int32_t kPlaybackBorder = 19;
constexpr uint8_t kTopAndBottom = 12;
constexpr uint32_t kFocusHintKind = 2;

// Numbers the sessions of the whole process; the first session gets 1.
std::atomic<uint32_t> sessionCounter{0};

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// A session whose source has no device yields a value-initialized id instead of dereferencing
// null.
sys::UUID deviceIdOf(const VideoSessionController* controller) {
  const video::Device* device = controller->source().device;
  return device ? *device->getId() : sys::UUID{};
}

}  // namespace

SessionWorkspaceContext::SessionWorkspaceContext(AppServices* services) : services_(services) {
  playbackView_ = std::make_shared<UIPlaybackView>(services, UIPoint{0.0f, 0.0f},
                                                   UISize{kPlaybackWidth, kPlaybackHeight}, kPlaybackVariant);
  // The bar and the common controller refer to each other: the bar drives the controller here, and
  // the controller reports to the bar through setViewDelegate() below. The destructor has to cut
  // both links.
  playbackView_->setPlaybackController(&multiViewController_, false);
  playbackView_->setBackgroundColor(palette(kPlaybackBackground));
  playbackView_->setBorder(kTopAndBottom, palette(kPlaybackBorder), 1.0f);
  // A change of the common lever is copied to the replay control of every pane in the list,
  // including panes whose session is not following the common controller at that moment.
  multiViewController_.fastModeCallback_ = [this](MultiViewPlaybackController*, bool fast, float position) {
    for (const SessionEntry& entry : sessions_) entry.videoControl->setReplaySpeed(fast, position);
  };
  multiViewController_.setViewDelegate(playbackView_.get());
}

SessionWorkspaceContext::~SessionWorkspaceContext() {
  // The callback captures this and walks sessions_, so it is cleared before the members are
  // destroyed.
  multiViewController_.fastModeCallback_ = {};
  multiViewController_.setViewDelegate(nullptr);
  // The bar may outlive the context in a view that still holds it: it must not drive the
  // controller that goes with the context.
  if (playbackView_) playbackView_->setPlaybackController(nullptr, false);
}

std::shared_ptr<UITimeline> SessionWorkspaceContext::getTimelineView() {
  if (!playbackView_) return {};
  return playbackView_->timeline();
}

// The result points into the vector, so it is valid only until sessions_ gains or loses an entry.
// Null means that the controller has no entry, which is also the case while createVideoSession()
// is still setting one up.
SessionEntry* SessionWorkspaceContext::findSession(const VideoSessionController* controller) {
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [controller](const SessionEntry& e) { return e.controller == controller; });
  return it == sessions_.end() ? nullptr : &*it;
}

// ---- sessions ---------------------------------------------------------------------------------

VideoSessionController* SessionWorkspaceContext::createVideoSession(const std::shared_ptr<UIVideoControl>& pane,
                                                                    const CameraKey* key, uint32_t mode,
                                                                    const video::StreamMode* streamMode) {
  // Streams come from site files and favorites: one out of range opens nothing.
  if (!pane || !key || key->preferredStream >= kStreamLimit) return nullptr;
  // Both objects are owned by the session entry through plain pointers and are deleted in
  // destroySession(). Nothing between here and the push_back may return early, or they would be
  // left without an owner.
  auto* controller = new VideoSessionController(services_);
  auto* playbackController = new SingleViewPlaybackController();
  playbackController->addSession(controller);
  // A mode of 2 stands for the context's current mode_, and openingMode() may still lower the
  // result to live. The connection is made before the callbacks below are installed, so the video
  // it returns is handed to the pane's view explicitly further down.
  video::IVideo* video = controller->connect(*key, openingMode(key->device, mode == 2 ? mode_ : mode), streamMode, false);
  pane->attachSession(controller, playbackController);

  // The callbacks hold the pane weakly so that the controller does not keep it alive. Each one
  // locks the pointer when it runs and leaves out the pane's part when the pane is gone.
  std::weak_ptr<UIVideoControl> weakPane = pane;
  controller->sessionEventCallback_ = [this, weakPane](VideoSessionController* c, uint32_t event,
                                                       video::IVideo* v, const CameraKey&) {
    onSessionEvent(c, event, v, weakPane);
  };
  controller->firstRecordingInfoCallback_ = [this, weakPane](VideoSessionController* c, uint64_t time) {
    onFirstRecordingInfo(c, time, weakPane);
  };
  controller->controllerChangedCallback_ = [this, weakPane](VideoSessionController* c, IPlaybackController* pc) {
    onControllerChanged(c, pc, weakPane);
  };
  controller->zoomRegionCallback_ = [weakPane](VideoSessionController*, const ZoomRegion* region) {
    std::shared_ptr<UIVideoControl> p = weakPane.lock();
    if (!p) return;
    // No region means no digital zoom. Otherwise the view gets four floats in the order centre x,
    // centre y, width, height, so the first two are not a corner.
    if (!region) {
      p->videoView()->setDigitalZoomRect(nullptr);
      return;
    }
    const float rect[4] = {region->centreX, region->centreY, region->width, region->height};
    p->videoView()->setDigitalZoomRect(rect);
  };
  controller->changedCallback_ = [this, weakPane](VideoSessionController* c) {
    // The common timeline is redrawn on any change of the session, while the pane redraws itself
    // only when the session is not driven by the common controller.
    if (playbackView_) playbackView_->timeline()->setNeedsDisplay(false);
    if (c->isControlledBy(&multiViewController_)) return;
    if (std::shared_ptr<UIVideoControl> p = weakPane.lock()) p->setNeedsDisplay(true);
  };

  pane->videoView()->setVideo(video);
  pane->videoView()->setVideoDelegate(controller);
  // This callback is what removes the entry when a pane lets go of its session: it leads to
  // onSessionDetached() and from there to destroySession(), which deletes the controller.
  pane->sessionDetachedCallback_ = [this](UIVideoControl* p, VideoSessionController* c) { onSessionDetached(p, c); };
  pane->expandedChangedCallback_ = [this](UIVideoControl* p, bool expanded) {
    if (expandRequest_) expandRequest_(p, expanded);
  };

  SessionEntry entry;
  entry.controller = controller;
  entry.videoControl = pane;
  entry.playbackController = playbackController;
  entry.multiViewHandle = multiViewController_.addSession(controller);
  // The common timeline shows 16 sessions; a further one plays along without a row there (null).
  entry.multiViewVisualizer = playbackView_->addDataProvider(controller);
  // The counter is shared by all contexts, so sessions of two workspaces get different ids.
  // destroySession() uses the id to take the session's stream off the site's map data layer.
  entry.id = ++sessionCounter;
  sessions_.push_back(std::move(entry));
  return controller;
}

void SessionWorkspaceContext::onSessionEvent(VideoSessionController* controller, uint32_t event, video::IVideo* video,
                                             const std::weak_ptr<UIVideoControl>& weakPane) {
  std::shared_ptr<UIVideoControl> pane = weakPane.lock();
  switch (event) {
    case VideoSessionController::Event_Connected:
      if (pane) pane->videoView()->setVideo(video);
      break;
    case VideoSessionController::Event_Disconnected:
      if (pane) {
        pane->videoView()->setVideo(nullptr);
        pane->sessionSourceChanged();
      }
      break;
    // A lent session leaves the common controller but keeps its entry, its pane and its timeline
    // row. The handle is cleared because it no longer names a registration; Event_Returned
    // registers the session again and stores a new one.
    case VideoSessionController::Event_Lent: {
      if (pane) pane->videoView()->setVideo(nullptr);
      SessionEntry* entry = findSession(controller);
      FATAL_ASSERT_MSG(entry, "it != sessions_.end()");
      multiViewController_.removeSession(entry->multiViewHandle);
      entry->multiViewHandle = nullptr;
      break;
    }
    case VideoSessionController::Event_Returned: {
      if (pane) pane->videoView()->setVideo(video);
      SessionEntry* entry = findSession(controller);
      FATAL_ASSERT_MSG(entry, "it != sessions_.end()");
      entry->multiViewHandle = multiViewController_.addSession(controller);
      break;
    }
    default: break;
  }
}

void SessionWorkspaceContext::onFirstRecordingInfo(VideoSessionController* controller, uint64_t time,
                                                   const std::weak_ptr<UIVideoControl>& weakPane) {
  if (std::shared_ptr<UIVideoControl> pane = weakPane.lock()) pane->centerTimeline(time);
  multiViewController_.startAt(controller, time);
  // Only a sole synchronized session moves the common timeline. When a second camera reports its
  // first recording the count is 2, and the position the user is looking at stays. An unset
  // followTimelineFilter_ lets every source through.
  if (multiViewController_.syncedSessionCount() != 1) return;
  if (followTimelineFilter_ && !followTimelineFilter_(&controller->source())) return;
  std::shared_ptr<UITimeline> timeline = getTimelineView();
  if (!timeline) return;
  uint64_t now = 0;
  // The scroll target is read back from the common clock after startAt(), so the timeline goes to
  // the position the controller holds, not directly to the reported time. If currentTime() writes
  // nothing, the target is 0.
  multiViewController_.currentTime(&now);
  timeline->scrollTo(now, true);
  timeline->suspendFollowing(1.0f);
}

void SessionWorkspaceContext::onControllerChanged(VideoSessionController* controller,
                                                  IPlaybackController* playbackController,
                                                  const std::weak_ptr<UIVideoControl>& weakPane) {
  // Being driven by the common controller is what counts as synchronized. A session that moves to
  // its own single-view controller gets common == false, which clears the pane's flag and the
  // row's highlight but leaves its replay speed as it is.
  const bool common = playbackController == &multiViewController_;
  if (std::shared_ptr<UIVideoControl> pane = weakPane.lock()) {
    // The pane's replay control shows the common lever: its mode and slider position.
    if (common || !playbackController)
      pane->setReplaySpeed(multiViewController_.isFastMode(), multiViewController_.sliderPosition());
    pane->setSynchronized(common);
  }
  if (SessionEntry* entry = findSession(controller)) {
    if (entry->multiViewVisualizer) playbackView_->setProviderHighlighted(entry->multiViewVisualizer, common);
  }
}

void SessionWorkspaceContext::onSessionDetached(UIVideoControl* pane, VideoSessionController* controller) {
  // The pane is asked to collapse first, while its session still exists; destroySession() then
  // deletes the controller, so it must not be used after that call.
  if (pane->isExpanded() && expandRequest_) expandRequest_(pane, false);
  destroySession(controller);
  // The count is taken after the removal. Going from two synchronized sessions to one passes this
  // check; going from three to two, or from one to none, does not.
  if (multiViewController_.syncedSessionCount() != 1) return;
  if (std::shared_ptr<UITimeline> timeline = getTimelineView()) timeline->suspendFollowing(0.0f);
}

void SessionWorkspaceContext::destroySession(VideoSessionController* controller) {
  // The active session is remembered by controller, not by index, because the erase below shifts
  // later entries. It stays null when no session is active or when the active one is being
  // destroyed.
  VideoSessionController* active = nullptr;
  if (activeSession_ >= 0 && sessions_[static_cast<size_t>(activeSession_)].controller != controller)
    active = sessions_[static_cast<size_t>(activeSession_)].controller;
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [controller](const SessionEntry& e) { return e.controller == controller; });
  FATAL_ASSERT_MSG(it != sessions_.end(), "it != sessions_.end()");
  // The handler sees the entry while its pane, controller and playback controller are all still in
  // place, so the pane's state can be read before the teardown starts.
  if (paneStateRequest_) paneStateRequest_(&*it);
  // The callbacks may have changed the list.
  it = std::find_if(sessions_.begin(), sessions_.end(),
                    [controller](const SessionEntry& e) { return e.controller == controller; });
  FATAL_ASSERT_MSG(it != sessions_.end(), "it != sessions_.end()");
  SingleViewPlaybackController* playbackController = it->playbackController;
  // The playback controller lets go of the session before it is deleted, and the session
  // controller itself goes last, once nothing set up here refers to it.
  playbackController->removeSession(controller);
  delete playbackController;
  it->playbackController = nullptr;
  multiViewController_.removeSession(it->multiViewHandle);
  it->multiViewHandle = nullptr;
  removeVisualizer(*it);
  if (siteData_) siteData_->mapDataLayer()->removeStream(it->id);
  // The pane is moved out of the entry so that this reference survives the erase; its view still
  // has the controller as video delegate, which is cleared just before the delete.
  std::shared_ptr<UIVideoControl> pane = std::move(it->videoControl);
  sessions_.erase(it);

  // With sessions A, B, C and C active, old is 2. Destroying A moves C to index 1, so the callback
  // runs with C's entry, index 1 and value 0. Destroying C while A is active leaves index 0 and
  // reports nothing. Destroying the active session reports a null entry and -1.
  const int64_t old = activeSession_;
  activeSession_ = -1;
  if (active) {
    for (size_t i = 0; i < sessions_.size(); ++i)
      if (sessions_[i].controller == active) activeSession_ = static_cast<int64_t>(i);
  }
  if (activeSession_ != old && activeSessionChanged_) {
    SessionEntry* entry = activeSession_ >= 0 ? &sessions_[static_cast<size_t>(activeSession_)] : nullptr;
    activeSessionChanged_(entry, activeSession_, 0);
  }
  // Ending the session disconnects it, which takes the video from the pane's view.
  if (pane) pane->videoView()->setVideoDelegate(nullptr);
  delete controller;
}

void SessionWorkspaceContext::removeVisualizer(SessionEntry& entry) {
  // Entries without a timeline row are normal, either past the timeline's limit or after
  // detachAllVisualizers(), so null is no error here.
  if (!entry.multiViewVisualizer) return;
  const bool success = playbackView_->removeDataProvider(entry.multiViewVisualizer);
  FATAL_ASSERT_MSG(success, "success");
  entry.multiViewVisualizer = nullptr;
}

void SessionWorkspaceContext::closeAllSessions() {
  // Cleared first so that the destroySession() calls below have no active session to carry over
  // and do not report a new index for each pane that closes.
  activeSession_ = -1;
  std::vector<std::shared_ptr<UIVideoControl>> panes;
  panes.reserve(sessions_.size());
  // Detaching a pane erases its entry from sessions_ through onSessionDetached(), so the loop runs
  // over a copy of the panes and not over the list itself.
  for (const SessionEntry& entry : sessions_) panes.push_back(entry.videoControl);
  for (const std::shared_ptr<UIVideoControl>& pane : panes) pane->detachSession(1);
  // A pane that no longer reports its session to the context leaves its entry behind.
  while (!sessions_.empty()) destroySession(sessions_.back().controller);
  multiViewController_.resetClock();
  playbackView_->setReplaySpeedPosition(true, 0.0f, false);
  FATAL_ASSERT_MSG(playbackView_->providerCount() == 0, "playbackView_->getNumberOfSessions() == 0");
}

uint32_t SessionWorkspaceContext::setMode(uint32_t mode) {
  // Stored before the sessions are switched, and kept even if some refuse, because sessions opened
  // later take their mode from here.
  mode_ = mode;
  uint32_t refused = 0;
  for (const SessionEntry& entry : sessions_) {
    // Only sessions on the common controller change mode. With three of them and one camera
    // lacking the playback right, a switch to playback changes two, leaves the third as it was and
    // returns 1.
    if (entry.controller->isControlledBy(&multiViewController_)) {
      // Recorded video needs the playback right: a camera without it stays live.
      const video::Device* device = entry.controller->source().device;
      if (mode == VideoSessionController::State_Playback && device && !device->hasPermissions(kPlaybackRight)) {
        ++refused;
        continue;
      }
      entry.controller->setStreamMode(mode, nullptr);
    } else if (entry.multiViewVisualizer) {
      playbackView_->setProviderHighlighted(entry.multiViewVisualizer, false);
    }
  }
  // The common clock gets the requested mode even when cameras were refused.
  multiViewController_.resyncClock(static_cast<int32_t>(mode));
  return refused;
}

uint32_t SessionWorkspaceContext::openingMode(const video::Device* device, uint32_t mode) {
  if (mode != VideoSessionController::State_Playback || !device || device->hasPermissions(kPlaybackRight)) return mode;
  // The weak pointer tells whether the last alert still exists. Opening a layout of ten cameras
  // without the playback right thus raises one alert, not ten, as long as the first is alive; once
  // it is gone, the next refusal shows a new one.
  if (deniedAlert_.expired()) {
    auto alert = std::make_shared<UIAlertDialog>(UIAlertDialog::AK_AccessDenied, DDB_OK, DDB_OK, nullptr);
    alert->show(nullptr);
    deniedAlert_ = alert;
  }
  return VideoSessionController::State_Live;
}

bool SessionWorkspaceContext::openDeviceInVideoControl(const std::shared_ptr<UIVideoControl>& pane,
                                                       const DeviceOpenRequest& request) {
  // Returns false without touching the pane when there is no device manager or it does not know
  // the id.
  if (!services_ || !services_->deviceManager) return false;
  video::Device* device = services_->deviceManager->findDevice(request.deviceId);
  if (!device) return false;
  CameraKey key;
  key.device = device;
  const video::DeviceManagementInfo* info = device->getManagementInfo();
  // A camera of a managed recorder is its line there; any other device opens its own line, the
  // one its tree row opens (a recorder's lines would otherwise all open line 0).
  key.line = info && (info->type == 1 || info->type == 2) ? info->cameraNumber : device->getLine();
  key.preferredStream = request.preferredStream;
  // An invalid stream mode in the request is passed on as null, meaning that none was asked for.
  const video::StreamMode* mode = request.streamMode.isValid() ? &request.streamMode : nullptr;
  return createVideoSession(pane, &key, mode_, mode) != nullptr;
}

// ---- panes and maps ---------------------------------------------------------------------------

void SessionWorkspaceContext::attachVideoControl(const std::shared_ptr<UIVideoControl>& pane) {
  pane->collectMapsCallback_ = [this](UIVideoControl*, std::vector<std::shared_ptr<UILabel>>* labels) {
    // The labels are listed in the order of mapControls_, which is the order showOnMap() indexes,
    // so a label's position can serve as the map index.
    labels->clear();
    for (const std::shared_ptr<SessionMapControl>& map : mapControls_) labels->push_back(map->titleLabel());
  };
  pane->showOnMapCallback_ = [this](const VideoSourceInfo& source, int32_t mapIndex) {
    sys::UUID id;
    std::copy(std::begin(source.deviceId), std::end(source.deviceId), id.bytes);
    showOnMap(id, mapIndex);
  };
  pane->vcaObjectTappedCallback_ = [this](video::Device* device, uint8_t objectId) {
    CameraKey key;
    // The object id selects the tree item together with the device, so the camera that opens can
    // differ from the device that reported the object.
    if (!connectionForDevice(device, objectId, &key)) return;
    openTreeCamera(key);
  };
}

void SessionWorkspaceContext::showOnMap(const sys::UUID& deviceId, int32_t mapIndex) {
  // With no map open, the owner is asked for the map panel before the index is checked, so a map
  // attached during that call already counts.
  if (mapControls_.empty() && showMapPanelRequest_) showMapPanelRequest_();
  UIMapCameraLayer* source = nullptr;
  // An index of -1 names no particular map and leaves source null. Any other index must exist:
  // with two maps open, 2 is out of range and nothing is focused.
  if (mapIndex != -1) {
    if (mapIndex < 0 || static_cast<size_t>(mapIndex) >= mapControls_.size()) return;
    source = mapControls_[static_cast<size_t>(mapIndex)]->cameraLayer();
  }
  if (!siteData_) return;
  siteData_->cameraPinModel()->focusPin(deviceId, source);
}

void SessionWorkspaceContext::openTreeCamera(const CameraKey& key) {
  if (!key.device) return;
  // A camera that is already open is pointed out in its panes instead of being opened a second
  // time.
  if (focusSessionByDeviceId(*key.device->getId())) return;
  openTreeItem(*key.device->getId());
}

void SessionWorkspaceContext::openTreeItem(const sys::UUID& deviceId) {
  if (!siteData_) return;
  // A pin or an object whose item is gone (a rebuild under way) opens nothing.
  tree::DeviceData* item = siteData_->treeDataModel()->findDeviceDataById(deviceId);
  if (!item || !openDeviceRequest_) return;
  CameraKey key{item->device, item->entry.line, item->entry.stream};
  CameraOpenOptions options;
  // The options point into the tree item, and the request gets the addresses of two locals, so a
  // handler that defers the opening must copy what it needs.
  options.viewLayout = &item->viewLayout;
  options.showVca = &item->showVca;
  openDeviceRequest_(&key, &options);
}

void SessionWorkspaceContext::attachMapControl(const std::shared_ptr<SessionMapControl>& map) {
  mapControls_.push_back(map);
  map->onCameraTapped = [this](const CameraPinLocation& location) {
    if (focusSessionByDeviceId(location.id)) return;
    openTreeItem(location.id);
  };
  map->onClose = [this](SessionMapControl& closed) { removeMapControl(closed); };
}

void SessionWorkspaceContext::removeMapControl(SessionMapControl& map) {
  auto it = std::find_if(mapControls_.begin(), mapControls_.end(),
                         [&map](const std::shared_ptr<SessionMapControl>& m) { return m.get() == &map; });
  if (it == mapControls_.end()) return;
  // The list's reference may be the pane's last one; the pane is closing itself.
  std::shared_ptr<SessionMapControl> keep = *it;
  mapControls_.erase(it);
  // A map's number is its position in the list, so the maps behind the closed one move up: after
  // closing number 1 of 0, 1 and 2, the former 2 becomes 1.
  for (size_t i = 0; i < mapControls_.size(); ++i) mapControls_[i]->setNumber(i);
}

bool SessionWorkspaceContext::focusSessionByDeviceId(const sys::UUID& deviceId) {
  bool found = false;
  IUIViewManager* manager = UIViewManager::instance();
  UINotificationCenter* center = manager ? manager->getNotificationCenter() : nullptr;
  // The loop does not stop at the first match, since one device can be open in several panes and
  // each of them gets the hint. The result says whether a session was found, even if there was no
  // notification center to show it.
  for (const SessionEntry& entry : sessions_) {
    if (!sys::uuidEquals(deviceIdOf(entry.controller), deviceId)) continue;
    found = true;
    if (center) center->showInteractionHint(entry.videoControl, u"", kFocusHintKind);
  }
  return found;
}

bool SessionWorkspaceContext::connectionForDevice(video::Device* device, uint8_t selector, CameraKey* out) const {
  if (!siteData_ || !device) return false;
  TreeDataModel* model = siteData_->treeDataModel();
  sys::UUID id;
  // The device and selector are first resolved to an item id, then the id to the item. The output
  // is written only when both steps succeed, so on false the caller's key is unchanged.
  if (!model->findDeviceDataForDevice(device, selector, &id)) return false;
  tree::DeviceData* item = model->findDeviceDataById(id);
  if (!item) return false;
  out->device = item->device;
  out->line = item->entry.line;
  out->preferredStream = item->entry.stream;
  return true;
}

// ---- active session and visualizers -----------------------------------------------------------

void SessionWorkspaceContext::setActiveSession(VideoSessionController* controller, uint64_t value) {
  const int64_t old = activeSession_;
  // A null controller and one that has no entry both end as -1. The callback compares indexes, so
  // setting the same session again is silent and its new value is not reported.
  activeSession_ = -1;
  if (controller) {
    for (size_t i = 0; i < sessions_.size(); ++i)
      if (sessions_[i].controller == controller) activeSession_ = static_cast<int64_t>(i);
  }
  if (activeSession_ == old || !activeSessionChanged_) return;
  SessionEntry* entry = activeSession_ >= 0 ? &sessions_[static_cast<size_t>(activeSession_)] : nullptr;
  activeSessionChanged_(entry, activeSession_, value);
}

SessionEntry* SessionWorkspaceContext::activeSession() {
  return activeSession_ >= 0 ? &sessions_[static_cast<size_t>(activeSession_)] : nullptr;
}

void SessionWorkspaceContext::detachAllVisualizers() {
  // Each entry's row is removed on its own first so that its pointer is cleared; the call after
  // the loop then empties the timeline of whatever providers remain.
  for (size_t i = sessions_.size(); i-- > 0;) removeVisualizer(sessions_[i]);
  playbackView_->removeAllDataProviders();
}

void SessionWorkspaceContext::attachAllVisualizers() {
  // Starting from an empty timeline keeps a session from getting two rows and restores the normal
  // state after setVisualizer().
  detachAllVisualizers();
  for (SessionEntry& entry : sessions_) {
    FATAL_ASSERT_MSG(entry.multiViewVisualizer == nullptr, "session->multiViewVisualizer == NULL");
    // Null past the 16 sessions that the common timeline shows.
    entry.multiViewVisualizer = playbackView_->addDataProvider(entry.controller);
  }
}

std::shared_ptr<UITimeline> SessionWorkspaceContext::setVisualizer(VideoSessionController* controller,
                                                                    IPlaybackDataProvider* provider) {
  // The common timeline is given over to one session: the others lose their rows but stay open and
  // registered with the common controller. A given provider replaces the session's own data in
  // that row; null shows the session itself. attachAllVisualizers() brings the other rows back.
  detachAllVisualizers();
  SessionEntry* entry = findSession(controller);
  FATAL_ASSERT_MSG(entry, "it != sessions_.end()");
  FATAL_ASSERT_MSG(!entry->multiViewVisualizer, "!it->multiViewVisualizer");
  entry->multiViewVisualizer = playbackView_->addDataProvider(provider ? provider : controller);
  return playbackView_->timeline();
}

}  // namespace app
