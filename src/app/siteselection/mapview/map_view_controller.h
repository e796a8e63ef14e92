#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/siteselection/mapview/map_site_layer.h"
#include "foundation/platform/motion_manager.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/map/map_view_geometry.h"

class UIButton;
class UILabel;
class UIMapView;
struct UIDragAndDropData;

namespace lby {
class LobbyInfo;
}

namespace app {

struct AppServices;

// The site map: a tile map with a pin for every listed site that has a location, the buttons
// that toggle the site list, show the user's position and show all sites, and the hints. It
// takes sites dragged from the list, runs the map's edit mode and centres on sites chosen in the
// list. It keeps no site data: sites are read from the lobby manager by lobby index. Made by the
// map tab and living as long as it; main thread only.
class MapViewController : public UIViewController {
 public:
  static constexpr float kButtonSize = 33.0f;
  static constexpr float kHintFadeSeconds = 0.5f;
  static constexpr float kFocusDelaySeconds = 1.0f;
  static constexpr uint32_t kAnimationOptions = 10;
  // Latitudes beyond this have no Web-Mercator image; they are clamped before projecting.
  static constexpr double kMaxLatitude = 85.05112878;

  utils::Callback<void()> onToggleSidebar;
  utils::Callback<void(const sys::UUID& siteId)> onLogOnToSite;
  // A pin's callout opened (true) or closed (false).
  utils::Callback<void(uint64_t lobbyIndex, bool selected)> onSelectionChanged;
  utils::Callback<void(const lby::LobbyInfo& info, uint64_t lobbyIndex)> onCustomizeSite;
  // A site's location was set, moved or cleared (both DBL_MAX).
  utils::Callback<void(uint64_t lobbyIndex, double latitude, double longitude)> onLocationChanged;

  explicit MapViewController(AppServices* services);
  ~MapViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* from, AnyData* data) override;

  // Rebuilds the pins from the sites of these lobby indices that have a location.
  void setSites(const std::vector<uint64_t>& lobbyIndices);
  void updateSite(uint64_t lobbyIndex);
  // Centres the map on a site chosen in the list and opens its callout, at once when the point
  // is in view and one second later otherwise.
  void focusSite(const UIMapViewPoint& point, uint64_t lobbyIndex, bool animated);
  void selectSite(uint64_t lobbyIndex, bool animated);
  // The map view's drop handler: true when the payload was a site, which is placed at the drop.
  bool handleSiteDrop(UIDragAndDropData* data);
  void setEditing(bool editing);
  bool isEditing() const { return editing_; }
  void showEditHint(bool animated);
  void hideEditHint(bool animated, bool thenShowDragHint);
  void showDragHint(bool animated);
  void hideDragHint(bool animated);

  // Degrees to a Web-Mercator point at the zoom level (the unit square at 0), and back.
  static UIMapViewPoint geoToMapPoint(double latitude, double longitude, uint32_t zoom);
  static void mapPointToGeo(const UIMapViewPoint& point, double* latitude, double* longitude);

  UIMapSiteLayer& getSiteLayer() { return siteLayer_; }
  const std::shared_ptr<UIMapView>& getMapView() const { return mapView_; }
  UIButton* getSidebarButton() const { return sidebarButton_.get(); }
  UIButton* getMyPositionButton() const { return myPositionButton_.get(); }
  UIButton* getShowAllButton() const { return showAllButton_.get(); }
  UILabel* getEditHintLabel() const { return editHintLabel_.get(); }
  UILabel* getDragHintLabel() const { return dragHintLabel_.get(); }
  uint64_t getSitePinCount() const { return sitePinCount_; }
  uint32_t getLocationStatus() const { return locationStatus_; }

 private:
  static void onLocationUpdate(void* context, const sys::LocationPosition& position);
  static void onLocationStatus(void* context, uint32_t status);
  void updateMyPositionButton();
  void showMyPosition();
  void placeHints();
  void fadeIn(UILabel* label, bool animated);
  MapSiteRecord makeRecord(const lby::LobbyInfo& info, uint64_t lobbyIndex, double latitude, double longitude) const;

  AppServices* services_;
  std::shared_ptr<UIMapView> mapView_;
  UIMapSiteLayer siteLayer_;
  std::shared_ptr<UILabel> editHintLabel_;
  std::shared_ptr<UILabel> dragHintLabel_;
  bool editing_ = false;
  uint64_t sitePinCount_ = 0;
  bool hasPosition_ = false;
  sys::LocationPosition position_{};
  uint32_t locationStatus_ = sys::LOC_None;
  std::shared_ptr<UIButton> myPositionButton_;
  std::shared_ptr<UIButton> sidebarButton_;
  std::shared_ptr<UIButton> showAllButton_;
};

}  // namespace app
