/*
 * Joins the site list and the map into one page and carries requests between them through
 * callbacks set up in the constructor. Sites travel as lobby indices, which hold only until sites
 * are added, removed or duplicated; those lobby events lead to markSitesChanged. The list does the
 * filtering and the map takes its result, so the list must be brought up to date first.
 */
#include "app/siteselection/mapview/site_selection_map_view_controller.h"

#include "app/platform/app_services.h"
#include "app/siteselection/mapview/map_view_controller.h"
#include "app/siteselection/mapview/map_view_sidebar_controller.h"
#include "ui/core/style/ui_style.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

SiteSelectionMapViewController::SiteSelectionMapViewController(AppServices* services) : services_(services) {
  sidebar_ = std::make_shared<MapViewSidebarController>(services);
  map_ = std::make_shared<MapViewController>(services);

  sidebar_->onLocatedSiteChosen = [this](uint64_t lobbyIndex, double latitude, double longitude) {
    showLocatedSite(lobbyIndex, latitude, longitude);
  };
  sidebar_->onEditToggled = [this] { toggleEditing(); };
  map_->onToggleSidebar = [this] { toggleSidebar(); };
  map_->onLogOnToSite = [this](const sys::UUID& siteId) {
    // The outer callbacks are tested when the map calls, not here, so the owner can set them after
    // construction; an unset one drops the request.
    if (onLogOnToSite) onLogOnToSite(siteId);
  };
  map_->onCustomizeSite = [this](const lby::LobbyInfo& info, uint64_t lobbyIndex) {
    if (onCustomizeSite) onCustomizeSite(info, lobbyIndex);
  };
  map_->onLocationChanged = [this](uint64_t lobbyIndex, double latitude, double longitude) {
    storeLocation(lobbyIndex, latitude, longitude);
  };
  map_->onSelectionChanged = [this](uint64_t lobbyIndex, bool selected) { sidebar_->selectSite(lobbyIndex, selected); };

  // The order of adding gives the child numbers: the list becomes child 0, the one that
  // viewDidAppear and toggleSidebar show and hide.
  addChildWithSize(sidebar_, UIStyle::metric250());
  addChildWithSize(map_, -1.0f);
  services_->lobbyManager->addListener(&SiteSelectionMapViewController::onLobbyEvent, this);
}

SiteSelectionMapViewController::~SiteSelectionMapViewController() {
  // Removal names the same function and context as addListener did. It comes first, so that no
  // lobby event reaches a page whose children are already released.
  services_->lobbyManager->removeListener(&SiteSelectionMapViewController::onLobbyEvent, this);
  map_.reset();
  sidebar_.reset();
}

void SiteSelectionMapViewController::onLobbyEvent(void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
  switch (event.kind) {
    case lby::LEK_SitesAdded:
    case lby::LEK_SitesRemoved:
    case lby::LEK_Duplicated:
      static_cast<SiteSelectionMapViewController*>(context)->markSitesChanged();
      break;
    default:
      break;
  }
}

bool SiteSelectionMapViewController::isShown() const {
  const uint32_t state = getCurrentState();
  // A page about to appear counts as shown: the list may already have handled its pending flag,
  // and a flag set now would wait for the next appearance.
  return state == AS_WillAppear || state == AS_DidAppear;
}

void SiteSelectionMapViewController::viewWillAppear(UIViewController* from, AnyData* data) {
  UISplitViewController::viewWillAppear(from, data);
  sidebar_->setEditing(false);
  map_->setEditing(false);
  if (onAppeared) onAppeared();
}

void SiteSelectionMapViewController::viewDidAppear() {
  UISplitViewController::viewDidAppear();
  // A list hidden with toggleSidebar comes back whenever the page is opened again.
  setChildHidden(0, false);
}

void SiteSelectionMapViewController::searchTextChanged(const std::u16string& text) {
  // After a rebuild the argument is searchText_ itself; assigning a string to itself leaves it
  // unchanged.
  searchText_ = text;
  sidebar_->filterSites(text);
  map_->setSites(sidebar_->filteredSites());
}

void SiteSelectionMapViewController::refreshSite(uint64_t lobbyIndex) {
  map_->updateSite(lobbyIndex);
  // The site must pass the current filter, or the list's fatal assertion fires.
  sidebar_->refreshSite(lobbyIndex);
}

void SiteSelectionMapViewController::markSitesChanged() {
  if (!isShown()) {
    sidebar_->markSitesChanged();
    return;
  }
  // The lobby indices of the rows and pins belong to the old numbering: rebuild both now.
  sidebar_->reloadSites();
  searchTextChanged(searchText_);
}

void SiteSelectionMapViewController::showLocatedSite(uint64_t lobbyIndex, double latitude, double longitude) {
  map_->focusSite(MapViewController::geoToMapPoint(latitude, longitude, 0), lobbyIndex, true);
}

void SiteSelectionMapViewController::toggleEditing() {
  // The map's state decides; the two always switch together.
  const bool on = !map_->isEditing();
  map_->setEditing(on);
  sidebar_->setEditing(on);
}

void SiteSelectionMapViewController::toggleSidebar() {
  if (isChildHidden(0)) {
    setChildHidden(0, false);
    map_->showDragHint(true);
  } else {
    setChildHidden(0, true);
    map_->hideDragHint(true);
  }
}

void SiteSelectionMapViewController::storeLocation(uint64_t lobbyIndex, double latitude, double longitude) {
  const lby::LobbyInfo& info = services_->lobbyManager->getLobbyInfo(static_cast<int>(lobbyIndex));
  // The location is stored under the site's id, not under its index, which is just a position in
  // the current numbering.
  services_->lobbyManager->setLobbyLocation(info.siteId, latitude, longitude);
  sidebar_->refreshSite(lobbyIndex);
}

}  // namespace app
