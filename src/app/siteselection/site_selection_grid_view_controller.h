#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/siteselection/site_selection_site_view.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/scroll_grid_view_data_source.h"
#include "ui/search_bar.h"

class ScrollGridView;
class UIButton;
class UILabel;
class UserSettings;
struct UIEvent;

namespace lby {
class LobbyManager;
struct LobbyEvent;
}  // namespace lby

namespace app {

struct AppServices;
struct SiteRequest;
class LobbyAccountsStatusView;
class SiteSectionOnboardingViewController;

// The site grid: every site the lobby manager knows as a hexagonal tile in a honeycomb, ordered
// by label and narrowed to the search text, with an edit mode (customise, delete), Add site and
// Accounts buttons, and the welcome page when there is neither a site nor an account. A tile's id
// is the site's lobby index. Made once by the site selection screen and kept as long as it; main
// thread only; held by a shared pointer.
class SiteSelectionGridViewController : public UIViewController,
                                        public IUISearchBarDelegate,
                                        public ScrollGridViewDataSource {
 public:
  static constexpr float kWidth = 1024.0f;
  static constexpr float kHeight = 400.0f;

  // Neither services nor settings are owned; both outlive the page.
  SiteSelectionGridViewController(AppServices* services, UserSettings* settings);
  ~SiteSelectionGridViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;

  // The search bar's text: the filter.
  void textChanged(const std::u16string& text, bool committed) override;
  void searchTextChanged(const std::u16string& text);

  uint32_t numberOfTiles() override;
  int32_t tileIdAtIndex(uint32_t index) override;
  uint64_t indexOfTileId(int32_t tileId) override;
  void configureTile(UIView* tileView, int32_t tileId) override;
  void tileWillBeRecycled(UIView* tileView, int32_t tileId) override;
  void createTileView(std::shared_ptr<UIView>& out) override;
  uint32_t maximumRows() override { return 3; }
  uint32_t layoutMode() override { return 2; }

  void reloadSites(bool animated);
  void sortTiles(bool reload, bool animated);
  void setEditing(bool editing);
  void deleteSite(SiteSelectionSiteView* tile);
  void addSite();
  void updateEmptyState();
  void showWelcomePage();
  void onWelcomePageDone(uint32_t choice);
  void onTileAction(SiteSelectionSiteView* tile, const UIEvent* event, SiteTileAction action);
  void openSite(SiteSelectionSiteView* tile);
  void onLobbyEvent(const lby::LobbyEvent& event);

  bool isEditing() const { return editing_; }
  const std::vector<uint32_t>& tileOrder() const { return tileOrder_; }
  const std::vector<SiteSelectionSiteView*>& configuredTiles() const { return configuredTiles_; }
  const std::shared_ptr<ScrollGridView>& tileGrid() const { return grid_; }
  const std::shared_ptr<UIButton>& editButton() const { return editButton_; }
  const std::shared_ptr<UIButton>& addSiteButton() const { return addSiteButton_; }
  const std::shared_ptr<UIButton>& accountsButton() const { return accountsButton_; }
  const std::shared_ptr<LobbyAccountsStatusView>& accountsStatus() const { return accountsStatus_; }
  const std::shared_ptr<UILabel>& resultsLabel() const { return resultsLabel_; }
  const std::shared_ptr<UILabel>& filterTextLabel() const { return filterLabel_; }

  utils::Callback<void(const sys::UUID& siteId)> sitePicked;
  utils::Callback<void(const SiteRequest& request)> newSiteRequested;
  utils::Callback<void()> sitesChanged;
  utils::Callback<void()> pageAppeared;
  utils::Callback<void(bool shown)> welcomePageShown;

 private:
  static void lobbyListener(void* context, lby::LobbyManager* manager, const lby::LobbyEvent& event);
  void openAccounts();
  void askToDelete(SiteSelectionSiteView* tile);
  void moveRememberedPassword(const sys::UUID& from, const sys::UUID& to);
  void refreshSitesWithId(const sys::UUID& siteId);
  void setFilterLabels(const std::u16string& text);

  AppServices* services_;
  UserSettings* settings_;
  lby::LobbyManager* lobbies_;
  std::vector<uint32_t> tileOrder_;  // lobby indices in display order
  std::vector<SiteSelectionSiteView*> configuredTiles_;  // owned by the grid view's pool
  bool editing_ = false;
  std::shared_ptr<ScrollGridView> grid_;  // lives as long as the controller
  std::shared_ptr<UIButton> editButton_;
  std::shared_ptr<UIButton> addSiteButton_;
  std::shared_ptr<UIButton> accountsButton_;
  std::shared_ptr<LobbyAccountsStatusView> accountsStatus_;
  std::shared_ptr<UILabel> resultsLabel_;
  std::shared_ptr<UILabel> filterLabel_;
};

}  // namespace app
