/*
 * Joins the sidebar, an optional configuration pane and the workspace over one open site. The
 * constructor wires the callbacks through which tree, maps and panes reach one another.
 * viewWillAppear loads the site's user data and opens sidebar and workspace, and the workspace's
 * frames then drive the periodic saving. viewWillDisappear closes the workspace, which has to come
 * before leaveSite, run by viewDidDisappear, because that saves and then destroys the lobby and
 * the devices. The parts share siteData_, and a lobby set in it is what marks a site as open.
 */
#include "app/session/session_root_view_controller.h"

#include <cfloat>
#include <cstring>

#include "app/app_context.h"
#include "app/certificates/certificate_manager.h"
#include "app/devicetree/device_data.h"
#include "app/platform/app_services.h"
#include "app/devicetree/configuration/config_navigation_controller.h"
#include "app/session/session_sidebar_controller.h"
#include "app/session/session_workspace_context.h"
#include "app/session/session_workspace_controller.h"
#include "app/session/site_map_center.h"
#include "app/video/ui_video_control.h"
#include "app/video/video_session_controller.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "ui/core/style/ui_style.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/export/device_export_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

// Child positions follow the order in which the constructor adds the children: sidebar first, then
// the configuration pane. Change both together.
constexpr int32_t kSidebarChild = 0;
constexpr int32_t kConfigurationChild = 1;
constexpr uint32_t kRemoteAccess = 1;

// Compares ids, so two Device objects with equal ids match; a missing device or id matches
// nothing. reconnectDevice and releaseDevice compare pointers instead, because lines of one unit
// must stay apart there.
bool sameDevice(video::Device* a, video::Device* b) {
  return a && b && a->getId() && b->getId() && sys::uuidEquals(*a->getId(), *b->getId());
}

}  // namespace

SessionRootViewController::SessionRootViewController(AppServices* services)
    : SiteSessionDataHolder(services), services_(services) {
  sidebar_ = std::make_shared<SessionSidebarController>(services_, siteData_.treeDataModel(), this);
  workspace_ = std::make_shared<SessionWorkspaceController>(services_);
  sidebar_->deviceActivatedCallback_ = [this](tree::DeviceData* item) { openTreeDevice(item); };
  sidebar_->mapTappedCallback_ = [this](const SidebarMapRect* area) {
    SessionWorkspaceContext* context = workspace_->context();
    if (!context->openMapRequest_) return;
    const UIPoint drop{-1.0f, -1.0f};
    UIMapViewRectF64 rect;
    if (area) rect = UIMapViewRectF64{area->left, area->top, area->right, area->bottom};
    context->openMapRequest_(&drop, area ? &rect : nullptr);
  };
  workspace_->showMapPanelCallback_ = [this] { sidebar_->expandMap(); };
  workspace_->frameCallback_ = [this](uint64_t timeMs) { saveChangedUserData(timeMs); };
  sidebar_->deviceCredentialsChangedCallback_ = [this](tree::DeviceData* item) { reconnectDevice(item); };
  siteData_.treeDataModel()->isDeviceInPanes = [this](tree::DeviceData* item) { return isDeviceShown(item); };
  siteData_.treeDataModel()->releaseDeviceFromPanes = [this](tree::DeviceData* item) { return releaseDevice(item); };
  sidebar_->favoriteActivatedCallback_ = [this](uint32_t handle) { workspace_->openFavorite(handle); };
  workspace_->toggleSidebarCallback_ = [this] {
    const bool hidden = !isChildHidden(kSidebarChild);
    setChildHidden(kSidebarChild, hidden);
    return hidden;
  };
  workspace_->stateChangedCallback_ = [this](const WorkspaceState* state) {
    if (state) sidebar_->onWorkspaceStateChanged(*state);
  };
  workspace_->paneStateChangedCallback_ = [this](const sys::UUID* deviceId, const PaneStateRecord* state) {
    storePaneState(deviceId, state);
  };

  addChildWithSize(sidebar_, UIStyle::metric250());
  if (std::shared_ptr<ConfigNavigationController> pane = sidebar_->configurationPane()) {
    addChildWithSize(pane, kConfigurationWidth);
  }
  addChildViewController(workspace_, UISplitView::makeConstraint(kWorkspaceMinimum, FLT_MAX, 0, 1));
}

// A site still open is closed in the usual order, workspace first. The model's two hooks are
// cleared because siteData_ sits in the base class and is destroyed after this part; a late call
// would reach a half-destroyed controller.
SessionRootViewController::~SessionRootViewController() {
  if (siteData_.lobby()) {
    workspace_->closeSite(&siteData_);
    leaveSite();
  }
  siteData_.treeDataModel()->isDeviceInPanes = {};
  siteData_.treeDataModel()->releaseDeviceFromPanes = {};
  workspace_->frameCallback_ = {};
  sidebar_.reset();
  workspace_.reset();
}

// ---- entering and leaving -----------------------------------------------------------------------

void SessionRootViewController::viewWillAppear(UIViewController* other, AnyData* data) {
  FATAL_ASSERT_MSG(data != nullptr, "transitionData");
  auto* transition = dynamic_cast<LobbyTransitionData*>(data);
  FATAL_ASSERT_MSG(transition != nullptr, "lobbyTransitionData");
  // The same site pushed again while it is open (a pop that did not finish) is left first.
  if (siteData_.lobby() && siteData_.lobby() != transition->lobby) {
    // Decided by the lobby object, not by the site: leaving destroys the open lobby, so a
    // transition that brings that very object must not come through here.
    workspace_->closeSite(&siteData_);
    leaveSite();
  }
  // Copied after a possible leaveSite, which resets transition_.
  transition_ = *transition;
  shownDevice_ = nullptr;
  userDataSaved_ = false;
  lby::Lobby* lobby = transition->lobby;
  if (lobby) setTitle(lobby->getInfo().label);

  LobbyUserData& userData = siteData_.userData();
  // Only a site reached through its gateway has the remote layout; a URI logon to any other site
  // reads the site's file.
  const bool remote = transition->device.connect == kRemoteAccess && lobby && lobby->getInfo().hasRemoteAccess;
  if (!remote) {
    if (lobby) userData.load(lobby->getInfo().siteId);
  } else {
    CameraSelection selection;
    selection.line = transition->device.line < 0 ? 0xFFFFFFFF : static_cast<uint32_t>(transition->device.line);
    std::memcpy(selection.mac, transition->device.mac, sizeof(selection.mac));
    userData.loadRemote(lobby, selection);
  }
  siteData_.setLobby(lobby);
  siteData_.setOfferEditHint(transition->isNewSite != 0);
  siteData_.favoriteManager()->loadFromUserData(userData);
  sidebar_->openSite(&siteData_, transition->zone);

  UISplitViewController::viewWillAppear(other, data);
  workspace_->openSite(&siteData_);
  setChildHidden(kConfigurationChild, true);
  // What the file holds as the visit starts: the tree's later checks write only a change.
  treeStateTimed_ = false;
  writtenUserData_.clear();
  // If capturing or serializing fails, the stored bytes stay empty; they then differ from what a
  // later check serializes, so that check writes the file.
  if (siteData_.treeDataModel()->captureTreeState() && !userData.serialize(&writtenUserData_)) {
    writtenUserData_.clear();
  }
}

void SessionRootViewController::viewDidAppear() {
  UISplitViewController::viewDidAppear();
  setChildHidden(kSidebarChild, false);
  if (CertificateManager* certificates = getAppContext()->certificateManager) certificates->showPending(true);
}

void SessionRootViewController::viewWillDisappear(UIViewController* other) {
  if (CertificateManager* certificates = getAppContext()->certificateManager) certificates->showPending(false);
  workspace_->closeSite(&siteData_);
  UISplitViewController::viewWillDisappear(other);
}

void SessionRootViewController::viewDidDisappear() {
  UISplitViewController::viewDidDisappear();
  leaveSite();
}

void SessionRootViewController::leaveSite() {
  // Comes first, as the centre is worked out from the lobby and the devices, both gone by the end.
  storeSiteMapCenter();
  sidebar_->closeSite();
  siteData_.cameraPinModel()->clear();
  lby::Lobby* lobby = siteData_.lobby();
  // Favorites go into the user data before the save, and the save comes before destroyLobby
  // because the site's id is read from the lobby.
  siteData_.favoriteManager()->storeToUserData(siteData_.userData());
  if (lobby) siteData_.userData().save(lobby->getInfo().siteId);
  if (lobby) {
    services_->lobbyManager->destroyLobby(lobby);
    siteData_.setLobby(nullptr);
  }
  shownDevice_ = nullptr;
  transition_ = LobbyTransitionData();
  // Export jobs are stopped before the devices are destroyed.
  if (services_->deviceExportManager) services_->deviceExportManager->stopDeviceJobs();
  if (services_->deviceManager) services_->deviceManager->destroyAllDevices(true);
  if (services_->texturePool) services_->texturePool->trim();
}

// Favorites changed during the visit reach the site's file within a second (at most one write a
// second); the tree's state (rows expanded, info panels, orders, the cameras' view layouts), which
// gives no notice of its changes, is compared with what was last written every five seconds.
// Neither waits for the site to be left: a program that ends without leaving keeps them.
void SessionRootViewController::saveChangedUserData(uint64_t timeMs) {
  lby::Lobby* lobby = siteData_.lobby();
  if (!lobby) return;
  FavoriteManager* favorites = siteData_.favoriteManager();
  LobbyUserData& userData = siteData_.userData();
  if (favorites->isListModified()) {
    // Returning early leaves the list modified, so a later frame picks it up: after a write at
    // 10,000 ms, a change at 10,400 ms waits for the first frame from 11,000 ms on.
    if (userDataSaved_ && timeMs - userDataSavedMs_ < kUserDataIntervalMs) return;
    userDataSaved_ = true;
    userDataSavedMs_ = timeMs;
    favorites->storeToUserData(userData);
  } else {
    // The first frame without a change just starts the clock, since viewWillAppear has recorded
    // the state a moment ago.
    if (!treeStateTimed_) {
      treeStateTimed_ = true;
      treeStateCheckedMs_ = timeMs;
      return;
    }
    if (timeMs - treeStateCheckedMs_ < kTreeStateIntervalMs) return;
    treeStateCheckedMs_ = timeMs;
  }
  // Done on both paths, so a write for favorites carries the tree's state too.
  siteData_.treeDataModel()->captureTreeState();
  std::vector<uint8_t> bytes;
  if (!userData.serialize(&bytes) || bytes == writtenUserData_) return;
  // The record changes just on success: after a failed save the bytes still differ and a later
  // check tries again.
  if (userData.save(lobby->getInfo().siteId)) writtenUserData_ = std::move(bytes);
}

void SessionRootViewController::storeSiteMapCenter() {
  lby::Lobby* lobby = siteData_.lobby();
  if (!lobby || !services_->deviceManager) return;
  double latitude = 0.0, longitude = 0.0;
  if (siteMapCenter(*lobby, *services_->deviceManager, &latitude, &longitude)) {
    services_->lobbyManager->setLobbyLocation(lobby->getInfo().siteId, latitude, longitude);
  }
}

// ---- the sidebar's and the tree's requests ------------------------------------------------------

void SessionRootViewController::openTreeDevice(tree::DeviceData* item) {
  SessionWorkspaceContext* context = workspace_->context();
  if (!item || !context->openDeviceRequest_) return;
  const CameraKey key{item->device, item->entry.line, item->entry.stream};
  CameraOpenOptions options;
  // Pointers into the tree item, so that the camera opens with the values that storePaneState
  // keeps there; the item must outlive the request.
  options.viewLayout = &item->viewLayout;
  options.showVca = &item->showVca;
  context->openDeviceRequest_(&key, &options);
}

bool SessionRootViewController::showDeviceFromUri(const UriDeviceRef& device) {
  lby::Lobby* lobby = siteData_.lobby();
  if (!lobby) return false;
  // The line defaults to 0 for the lookups by id and MAC address; the one by line further down
  // still tests the original sign.
  const uint32_t line = device.line < 0 ? 0 : static_cast<uint32_t>(device.line);
  lby::LobbyDeviceEntry* entry = lobby->findDevice(lby::DeviceKey(device.mac, line).id);
  // A URI naming the site's own host (a recorder) picks the camera by its line.
  if (!entry && device.line >= 0 && std::memcmp(lobby->getInfo().remoteAccess.mac, device.mac, 6) == 0) {
    entry = lobby->findDeviceByLine(line);
  }
  if (!entry) entry = lobby->findDeviceByMac(device.mac, line);
  if (!entry) return false;
  shownDevice_ = entry;

  tree::DeviceData* item = siteData_.treeDataModel()->findDeviceDataById(entry->deviceId);
  // True means that the site knows the camera, even if the tree has no item to open for it.
  if (!item) return true;
  SessionWorkspaceContext* context = workspace_->context();
  // A device already in a pane gets the focus instead of a second pane.
  for (const SessionEntry& session : context->sessions()) {
    if (!sameDevice(session.controller->source().device, item->device)) continue;
    context->focusSessionByDeviceId(*item->device->getId());
    return true;
  }
  openTreeDevice(item);
  return true;
}

void SessionRootViewController::reconnectDevice(tree::DeviceData* item) {
  if (!item || !item->device) return;
  SessionWorkspaceContext* context = workspace_->context();
  const CameraKey key{item->device, item->entry.line, item->entry.stream};
  // Reconnecting may change the list; walk a copy of the controllers. Only the item's own device
  // takes the item's key: another line of the same unit (one MAC address) is reported apart, and
  // the item's key would turn its panes to this line.
  std::vector<VideoSessionController*> controllers;
  for (const SessionEntry& session : context->sessions()) {
    if (session.controller->source().device == item->device) controllers.push_back(session.controller);
  }
  for (VideoSessionController* controller : controllers) {
    // An earlier connect in this loop may have removed the session and its controller, so the
    // pointer is looked up before it is used.
    if (!context->findSession(controller)) continue;
    uint32_t mode = controller->connectionState();
    if (mode == VideoSessionController::State_None) mode = context->getMode();
    // A copy, so that connect does not read through a pointer into the controller it is changing.
    const video::StreamMode record = controller->streamModeParams();
    controller->connect(key, mode, &record, true);
  }
}

bool SessionRootViewController::isDeviceShown(tree::DeviceData* item) {
  if (!item) return false;
  for (const SessionEntry& session : workspace_->context()->sessions()) {
    if (sameDevice(session.controller->source().device, item->device)) return true;
  }
  return false;
}

// Detaching changes the session list, so the search starts over after each pane; the local pane
// reference keeps the view alive through detachSession. With three sessions, two of them the
// item's, the list goes 3, 2, 1, the third search finds nothing and the result is true.
bool SessionRootViewController::releaseDevice(tree::DeviceData* item) {
  if (!item || !item->device) return false;
  SessionWorkspaceContext* context = workspace_->context();
  bool released = false;
  for (;;) {
    std::shared_ptr<UIVideoControl> pane;
    // The item's own device: another line of the same unit (one MAC address) stays in its panes.
    for (const SessionEntry& session : context->sessions()) {
      if (session.controller->source().device == item->device) {
        pane = session.videoControl;
        break;
      }
    }
    if (!pane) return released;
    const size_t before = context->sessions().size();
    pane->detachSession(1);
    // A pane that kept its session would be found again for ever.
    if (context->sessions().size() >= before) return true;
    released = true;
  }
}

void SessionRootViewController::storePaneState(const sys::UUID* deviceId, const PaneStateRecord* state) {
  if (!deviceId || !state) return;
  tree::DeviceData* item = siteData_.treeDataModel()->findDeviceDataById(*deviceId);
  if (!item) return;
  // A null member means unchanged. Changes land in the tree item, from which the next check of
  // saveChangedUserData takes them to the file.
  if (state->viewLayout) item->viewLayout.copyFrom(*state->viewLayout);
  if (state->showVca) item->showVca = *state->showVca;
}

}  // namespace app
