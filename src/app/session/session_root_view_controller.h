#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/session/site_session_data.h"
#include "app/siteselection/lobby_transition_data.h"
#include "ui/split_view_controller.h"

namespace lby {
class Lobby;
struct LobbyDeviceEntry;
}  // namespace lby
namespace tree {
class DeviceData;
}  // namespace tree

namespace app {

struct AppServices;
struct PaneStateRecord;
class SessionSidebarController;
class SessionWorkspaceController;

// The per-site data as the first base of the session root, so that it outlives the split view's
// children, which keep pointers into it until the base lets them go.
struct SiteSessionDataHolder {
  explicit SiteSessionDataHolder(AppServices* services) : siteData_(services) {}
  SiteSessionData siteData_;
};

// The screen of an open site: the sidebar, the sidebar's configuration pane (while the site is
// edited) and the workspace side by side. It holds the per-site data they share and wires them
// together, so that neither knows the other; entering a site happens when it appears, leaving it
// when it disappears. Made once by the application root with its services and kept for the whole
// run; main thread only; held by a shared pointer.
class SessionRootViewController : private SiteSessionDataHolder, public UISplitViewController {
 public:
  static constexpr float kConfigurationWidth = 500.0f;
  static constexpr float kWorkspaceMinimum = 750.0f;
  static constexpr uint64_t kUserDataIntervalMs = 1000;
  static constexpr uint64_t kTreeStateIntervalMs = 5000;

  // The services are not owned and outlive the screen.
  explicit SessionRootViewController(AppServices* services);
  ~SessionRootViewController() override;

  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;

  // The open site, or null while none is.
  lby::Lobby* currentLobby() const { return siteData_.lobby(); }
  // Shows the camera a program URI names: highlights the panes that show it, else opens it. False
  // when the open site has no such camera.
  bool showDeviceFromUri(const UriDeviceRef& device);
  // The device entry last named through showDeviceFromUri, or null.
  const lby::LobbyDeviceEntry* shownDevice() const { return shownDevice_; }
  // The record the screen was last entered with.
  const LobbyTransitionData& transition() const { return transition_; }

  SessionSidebarController* sidebar() const { return sidebar_.get(); }
  SessionWorkspaceController* workspace() const { return workspace_.get(); }
  SiteSessionData* siteData() { return &siteData_; }

 private:
  void openTreeDevice(tree::DeviceData* item);
  void reconnectDevice(tree::DeviceData* item);
  bool isDeviceShown(tree::DeviceData* item);
  bool releaseDevice(tree::DeviceData* item);
  void storePaneState(const sys::UUID* deviceId, const PaneStateRecord* state);
  void storeSiteMapCenter();
  void saveChangedUserData(uint64_t timeMs);
  void leaveSite();

  AppServices* services_;
  std::shared_ptr<SessionSidebarController> sidebar_;
  std::shared_ptr<SessionWorkspaceController> workspace_;
  LobbyTransitionData transition_;
  const lby::LobbyDeviceEntry* shownDevice_ = nullptr;
  bool userDataSaved_ = false;  // during this visit, at userDataSavedMs_
  uint64_t userDataSavedMs_ = 0;
  bool treeStateTimed_ = false;  // the tree's state last checked at treeStateCheckedMs_
  uint64_t treeStateCheckedMs_ = 0;
  std::vector<uint8_t> writtenUserData_;  // the user data as the visit began or as last written
};

}  // namespace app
