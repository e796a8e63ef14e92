#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/toggle_button_group.h"

class AnyData;
class UIButton;
class UISearchBar;
class UserSettings;

namespace lby {
class LobbyInfo;
}

namespace app {

struct AppServices;
struct SiteRequest;
class SiteSelectionGridViewController;
class SiteSelectionMapViewController;

// The start page: a header band (logo glyph, product name, Settings), a footer band (search
// bar, grid and map toggles, the maker's logo) and between them the site grid or the map page.
// A site picked on either page, or added through the add-site dialog, goes to the owner as a
// SiteSelectionTransitionData through siteChosen. Made once by the root and kept for the whole
// run; main thread only; held by a shared pointer.
class SiteSelectionViewController : public UINavigationController {
 public:
  enum : uint32_t { kGridPage = 0, kMapPage = 1 };

  // Neither services nor settings are owned; both outlive the screen.
  SiteSelectionViewController(AppServices* services, UserSettings* settings);
  ~SiteSelectionViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidUnload() override;

  // kGridPage or kMapPage; any other page does nothing.
  void switchPage(uint32_t page, std::shared_ptr<AnyData> data);
  void chooseSite(const sys::UUID& siteId);
  void requestNewSite(const SiteRequest& request);
  // "Change site configuration" on the map: the site settings, after which the map redraws it.
  void customizeSiteFromMap(const lby::LobbyInfo& site, uint64_t lobbyIndex);

  // Given a SiteSelectionTransitionData.
  utils::Callback<void(const std::shared_ptr<AnyData>& data)> siteChosen;
  utils::Callback<void()> settingsRequested;

  const std::shared_ptr<SiteSelectionGridViewController>& gridPage() const { return grid_; }
  const std::shared_ptr<SiteSelectionMapViewController>& mapPage() const { return map_; }
  const std::shared_ptr<UIButton>& settingsButton() const { return settingsButton_; }
  const std::shared_ptr<UISearchBar>& searchBar() const { return searchBar_; }
  UIToggleButtonGroup& pageToggles() { return toggles_; }

 private:
  void resendSearchText();

  AppServices* services_;
  std::shared_ptr<SiteSelectionGridViewController> grid_;
  std::shared_ptr<SiteSelectionMapViewController> map_;
  UIToggleButtonGroup toggles_;
  // The page asked for last: a replace queued behind a running slide is not on top yet.
  uint32_t requestedPage_ = kGridPage;
  std::shared_ptr<UIButton> settingsButton_;
  std::shared_ptr<UISearchBar> searchBar_;
};

}  // namespace app
