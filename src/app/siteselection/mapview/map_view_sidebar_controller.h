#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"

class UIIconButton;
class UITableView;
class UIView;

namespace app {

struct AppServices;
class MapSiteListTableViewData;

// The 250-wide column left of the site map: an Edit/Done button and the list of every site,
// narrowed by the search text. A chosen located site is reported for the map to show; rows are
// dragged onto the map to place their sites. Main thread only; made and owned by the map tab.
class MapViewSidebarController : public UIViewController {
 public:
  static constexpr float kWidth = 250.0f;

  utils::Callback<void(uint64_t lobbyIndex, double latitude, double longitude)> onLocatedSiteChosen;
  utils::Callback<void()> onEditToggled;

  explicit MapViewSidebarController(AppServices* services);
  ~MapViewSidebarController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;

  void filterSites(const std::u16string& text);
  const std::vector<uint64_t>& filteredSites() const;
  void setEditing(bool on);
  // The set of sites changed while the page was hidden: the list is rebuilt when it shows.
  void markSitesChanged() { reloadPending_ = true; }
  // Every site of the lobby manager again, at once (while the page is shown).
  void reloadSites();
  // The site must have a row in the filtered list (a fatal assertion otherwise).
  void refreshSite(uint64_t lobbyIndex);
  void selectSite(uint64_t lobbyIndex, bool selected);

  bool isEditing() const { return editing_; }
  bool isReloadPending() const { return reloadPending_; }
  UITableView* table() const { return table_.get(); }
  MapSiteListTableViewData* data() const { return data_.get(); }
  UIIconButton* editButton() const { return editButton_.get(); }

 private:
  void chooseSite(uint64_t lobbyIndex);

  AppServices* services_;
  std::shared_ptr<UITableView> table_;
  std::shared_ptr<MapSiteListTableViewData> data_;
  std::shared_ptr<UIView> rootView_;
  bool editing_ = false;
  bool reloadPending_ = false;
  std::shared_ptr<UIIconButton> editButton_;
};

}  // namespace app
