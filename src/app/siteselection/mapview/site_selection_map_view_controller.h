#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/search_bar.h"
#include "ui/split_view_controller.h"

namespace lby {
class LobbyInfo;
class LobbyManager;
struct LobbyEvent;
}  // namespace lby

namespace app {

struct AppServices;
class MapViewController;
class MapViewSidebarController;

// The map tab of the site selection: the site list (child 0, 250 wide) beside the site map
// (child 1, flexible). It relays between the two, turns their requests into lobby changes and
// hands the requests that concern the whole screen to it. While the tab is shown, a change of
// the set of sites rebuilds the list and the pins at once, so no lobby index outlives the
// numbering it came from. The search bar's delegate while the map is the current page. Main
// thread only; made once by the site selection screen and kept for its life.
class SiteSelectionMapViewController : public UISplitViewController, public IUISearchBarDelegate {
 public:
  // "Log on to site" in a pin's callout.
  utils::Callback<void(const sys::UUID& siteId)> onLogOnToSite;
  // The page is about to appear; the screen answers with its search text (searchTextChanged).
  utils::Callback<void()> onAppeared;
  // "Change site configuration" in a pin's callout (edit mode); the screen calls refreshSite
  // when the settings dialog closes.
  utils::Callback<void(const lby::LobbyInfo& info, uint64_t lobbyIndex)> onCustomizeSite;

  explicit SiteSelectionMapViewController(AppServices* services);
  ~SiteSelectionMapViewController() override;

  void viewWillAppear(UIViewController* from, AnyData* data) override;
  void viewDidAppear() override;

  void textChanged(const std::u16string& text, bool committed) override { searchTextChanged(text); }
  // Filters the list and shows pins for the listed sites only.
  void searchTextChanged(const std::u16string& text);
  void refreshSite(uint64_t lobbyIndex);
  // The set of sites changed (the grid page deleted or added one): rebuilt at once while the tab
  // is shown, else when it shows next.
  void markSitesChanged();

  MapViewSidebarController* sidebar() const { return sidebar_.get(); }
  MapViewController* map() const { return map_.get(); }

 private:
  static void onLobbyEvent(void* context, lby::LobbyManager* manager, const lby::LobbyEvent& event);
  bool isShown() const;
  void showLocatedSite(uint64_t lobbyIndex, double latitude, double longitude);
  void toggleEditing();
  void toggleSidebar();
  void storeLocation(uint64_t lobbyIndex, double latitude, double longitude);

  AppServices* services_;
  std::shared_ptr<MapViewSidebarController> sidebar_;
  std::shared_ptr<MapViewController> map_;
  std::u16string searchText_;  // the last text the screen sent, applied again after a rebuild
};

}  // namespace app
