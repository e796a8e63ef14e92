#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/session/session_sidebar_map_view.h"
#include "app/session/workspace_state.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/tableview.h"

class ConfigNavigationController;
class DeviceTreeController;
class FavoriteManager;
class TreeDataModel;
class UICollapsibleView;
class UIIconButton;
class UILabel;
class UISearchBar;
class UISplitViewController;
namespace tree {
class DeviceData;
}
namespace video {
class Device;
struct DeviceEvent;
}  // namespace video

namespace app {

struct AppServices;
class SiteSessionData;

// The left column of the session screen: the open site's name, its device tree with the Edit
// button, a collapsible map of the site's cameras and the tree's search bar. It forwards what the
// tree reports to its owner, switches the site into and out of editing (which shows the
// configuration pane beside it and covers the workspace) and keeps the tree's device items in
// step with the device events while it is on screen. Made once by the session root, which owns it
// and the split view it lives in; main thread only; held by a shared pointer.
class SessionSidebarController : public UIViewController {
 public:
  static constexpr float WIDTH = 250.0f;
  static constexpr float HEADER_HEIGHT = 60.0f;
  static constexpr float BOTTOM_BAR_HEIGHT = 60.0f;
  static constexpr float TABLE_TOP = 38.0f;
  static constexpr float MAP_SECTION_HEIGHT = 240.0f;
  static constexpr int32_t HEADER_COLOR = 32;
  static constexpr int32_t EDITING_HEADER_COLOR = 8;
  static constexpr UIColor HEADER_BORDER{0.0f, 152.0f / 255.0f, 235.0f / 255.0f, 1.0f};
  static constexpr int32_t WORKSPACE_CHILD = 2;

  // Set by the owner; each runs only when set.
  utils::Callback<void(tree::DeviceData*)> deviceActivatedCallback_;
  utils::Callback<void(tree::DeviceData*)> deviceCredentialsChangedCallback_;
  utils::Callback<void(const SidebarMapRect*)> mapTappedCallback_;
  utils::Callback<void(uint32_t handle)> favoriteActivatedCallback_;

  // Services, model and owner are not owned and outlive the sidebar.
  SessionSidebarController(AppServices* services, TreeDataModel* treeDataModel, UISplitViewController* owner);
  ~SessionSidebarController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidAppear() override;
  void viewWillDisappear(UIViewController* other) override;
  void viewDidDisappear() override;

  // Builds the site's tree; false (nothing more opened) when the model cannot.
  bool openSite(SiteSessionData* siteData, uint32_t networkZone);
  void closeSite();
  void setEditing(bool editing, bool animated);
  void onWorkspaceStateChanged(const WorkspaceState& state);
  // Opens the map section when it is collapsed.
  void expandMap();
  // The configuration pane; the owner shows it as its second column.
  std::shared_ptr<ConfigNavigationController> configurationPane() const { return configNavigation_; }

  bool isEditing() const { return editing_ != 0; }
  bool isEditAllowed() const { return editAllowed_ != 0; }
  SiteSessionData* siteData() const { return siteData_; }
  const WorkspaceState& workspaceState() const { return workspaceState_; }
  DeviceTreeController* deviceTreeController() const { return deviceTreeController_; }
  UITableView* tableView() const { return tableView_.get(); }
  UIIconButton* editButton() const { return editButton_.get(); }
  UIView* headerView() const { return headerView_.get(); }
  UILabel* siteLabel() const { return siteLabel_.get(); }
  UICollapsibleView* mapSection() const { return mapSection_.get(); }
  SessionSidebarMapView* mapView() const { return mapView_.get(); }
  UISearchBar* searchBar() const { return searchBar_.get(); }

 private:
  // A device's new address, kept until the device has logged on there.
  struct PendingAddress {
    sys::UUID deviceId;
    uint32_t ipv4;
    uint8_t ipv6[16];
  };

  void onConfigPaneVisibility(UISplitViewController* owner, const UIViewController* child);
  void onConfigurationModeChanged(uint32_t mode);
  void onMapTapped();
  void updateConfigArrow(const UITableView::CellState* row);
  static void onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count);
  void handleDeviceEvent(const video::DeviceEvent& event);
  void takeAddressOfLoggedOnDevice(video::Device* device);
  void setMapSectionShown(bool shown);
  void setHeaderLook(bool editing);

  AppServices* services_;
  UISplitViewController* owner_;
  std::shared_ptr<UITableView> tableView_;
  TreeDataModel* treeDataModel_;
  DeviceTreeController* deviceTreeController_ = nullptr;
  std::shared_ptr<ConfigNavigationController> configNavigation_;
  FavoriteManager* favorites_ = nullptr;
  std::shared_ptr<UIIconButton> editButton_;
  WorkspaceState workspaceState_{0, 0};
  uint32_t networkZone_ = 0;
  uint8_t editAllowed_ = 0;
  uint8_t editing_ = 0;
  std::shared_ptr<UIView> headerView_;
  std::shared_ptr<UILabel> siteLabel_;
  SiteSessionData* siteData_ = nullptr;
  uint8_t siteJustOpened_ = 0;
  std::shared_ptr<UICollapsibleView> mapSection_;
  std::shared_ptr<SessionSidebarMapView> mapView_;
  std::shared_ptr<UISearchBar> searchBar_;
  bool listening_ = false;
  std::vector<PendingAddress> pendingAddresses_;
};

}  // namespace app
