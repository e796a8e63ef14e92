#include "app/siteselection/mapview/site_selection_map_view_controller.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/siteselection/mapview/map_site_list_table_view_data.h"
#include "app/siteselection/mapview/map_view_controller.h"
#include "app/siteselection/mapview/map_view_sidebar_controller.h"
#include "site_map_fixture.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/table_view_cell.h"
#include "ui/tableview.h"

namespace {

using app::SiteSelectionMapViewController;

// The map tab over the site map's fixture (real lobby manager, tile provider on the loopback
// tile proxy), shown and left the way the site selection screen does.
class MapTabTest : public sitemaptest::SiteMapFixture {
 protected:
  void TearDown() override {
    // Cancelled animations let go of what their completions hold in the next step.
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    tab_.reset();
    SiteMapFixture::TearDown();
  }

  void makeTab() {
    tab_ = std::make_shared<SiteSelectionMapViewController>(&services_);
    // The screen answers the appearance with its search text.
    tab_->onAppeared = [this] {
      ++appeared_;
      tab_->searchTextChanged(searchText_);
    };
    // Kept out of the content layer: a view removed from a parent stays listed there until the
    // parent lays out again, which would keep the map view past the tile renderer.
    std::shared_ptr<UIView> view;
    tab_->getView(&view);
    show();
  }
  void show() {
    tab_->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
    drain();
  }
  void leave() {
    tab_->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
    drain();
  }

  app::MapViewController& mapPage() { return *tab_->map(); }
  app::MapViewSidebarController& list() { return *tab_->sidebar(); }
  app::UIMapSiteLayer& pins() { return mapPage().getSiteLayer(); }

  static void click(UIButton* button) {
    const UIInputEvent raw{};
    const UIEvent event(raw);
    button->onClick(button, event);
  }

  // Every pin and every row names the lobby index of the site it was made for.
  void expectEverySiteInItsPlace() {
    for (uint64_t i = 0; i < pins().getSiteCount(); ++i) {
      const app::MapSiteRecord& pin = pins().getSites()[i];
      ASSERT_LT(pin.lobbyIndex, static_cast<uint64_t>(lobbies_->getLobbyCount()));
      const lby::LobbyInfo& info = lobbies_->getLobbyInfo(static_cast<int>(pin.lobbyIndex));
      EXPECT_EQ(std::u16string(pin.label), std::u16string(info.label)) << "pin " << i;
      EXPECT_TRUE(info.hasValidLocation()) << "pin " << i;
    }
    UITableView* table = list().table();
    ASSERT_EQ(table->getNumberOfRows(), static_cast<uint64_t>(lobbies_->getLobbyCount()));
    for (uint64_t row = 0; row < table->getNumberOfRows(); ++row) {
      auto* cell = table->getVisibleCell(row);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->getTag(), row);
    }
  }

  std::vector<std::u16string> pinLabels() {
    std::vector<std::u16string> labels;
    for (uint64_t i = 0; i < pins().getSiteCount(); ++i) labels.emplace_back(pins().getSites()[i].label);
    return labels;
  }

  std::shared_ptr<SiteSelectionMapViewController> tab_;
  std::u16string searchText_;
  int appeared_ = 0;
};

TEST_F(MapTabTest, ListBesideTheMapAndPinsOnlyForListedLocatedSites) {
  addSite(u"Depot", 48.2, 16.4);
  addSite(u"Yard", DBL_MAX, DBL_MAX);
  addSite(u"Harbour", -33.9, 18.4);
  makeTab();
  ASSERT_EQ(tab_->getChildCount(), 2u);
  EXPECT_EQ(appeared_, 1);
  EXPECT_EQ(list().filteredSites(), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(pinLabels(), (std::vector<std::u16string>{u"Depot", u"Harbour"}));

  // A search that matches no site empties the list and the map, which asks for a drag.
  tab_->textChanged(u"zzz", false);
  EXPECT_TRUE(list().filteredSites().empty());
  EXPECT_EQ(pins().getSiteCount(), 0u);
  settle();
  EXPECT_FALSE(mapPage().getDragHintLabel()->isHidden());
  tab_->textChanged(u"HAR", false);
  EXPECT_EQ(list().filteredSites(), (std::vector<uint64_t>{2}));
  EXPECT_EQ(pinLabels(), (std::vector<std::u16string>{u"Harbour"}));
}

TEST_F(MapTabTest, HiddenListShowsAgainWhenTheTabIsShownAgain) {
  addSite(u"Depot", 48.2, 16.4);
  makeTab();
  UIButton* toggle = mapPage().getSidebarButton();
  click(toggle);
  EXPECT_TRUE(tab_->isChildHidden(0));
  click(toggle);
  EXPECT_FALSE(tab_->isChildHidden(0));
  click(toggle);
  ASSERT_TRUE(tab_->isChildHidden(0));
  settle();
  leave();
  show();
  settle();
  EXPECT_FALSE(tab_->isChildHidden(0));
  EXPECT_EQ(appeared_, 2);
}

TEST_F(MapTabTest, EditSwitchesListAndMapTogetherAndEndsWhenTheTabIsLeft) {
  addSite(u"Depot", 48.2, 16.4);
  makeTab();
  UIIconButton* edit = list().editButton();
  click(edit);
  EXPECT_TRUE(mapPage().isEditing());
  EXPECT_TRUE(list().isEditing());
  EXPECT_EQ(std::u16string(edit->getTitle()), u"Done");
  EXPECT_FALSE(mapPage().getSidebarButton()->isEnabled());
  click(edit);
  EXPECT_FALSE(mapPage().isEditing());
  EXPECT_FALSE(list().isEditing());
  EXPECT_EQ(std::u16string(edit->getTitle()), u"Edit");

  // Left in edit mode, the tab comes back in normal mode.
  click(edit);
  ASSERT_TRUE(mapPage().isEditing());
  leave();
  show();
  EXPECT_FALSE(mapPage().isEditing());
  EXPECT_FALSE(list().isEditing());
  EXPECT_EQ(std::u16string(edit->getTitle()), u"Edit");
}

TEST_F(MapTabTest, MapReportsBecomeLobbyChangesAndRowUpdates) {
  addSite(u"Depot", 48.2, 16.4);
  const uint64_t yard = addSite(u"Yard", DBL_MAX, DBL_MAX);
  makeTab();
  std::vector<sys::UUID> logons;
  std::vector<uint64_t> customized;
  tab_->onLogOnToSite = [&logons](const sys::UUID& siteId) { logons.push_back(siteId); };
  tab_->onCustomizeSite = [&customized](const lby::LobbyInfo&, uint64_t index) { customized.push_back(index); };

  // A pin placed or moved on the map: the lobby keeps the place and the row shows it.
  mapPage().onLocationChanged(yard, 59.3, 18.1);
  const lby::LobbyInfo& placed = lobbies_->getLobbyInfo(static_cast<int>(yard));
  EXPECT_DOUBLE_EQ(placed.latitude, 59.3);
  EXPECT_DOUBLE_EQ(placed.longitude, 18.1);
  // Removed from the map: no location any more.
  mapPage().onLocationChanged(yard, DBL_MAX, DBL_MAX);
  EXPECT_FALSE(lobbies_->getLobbyInfo(static_cast<int>(yard)).hasValidLocation());

  // A callout opening and closing selects and deselects the site's row.
  mapPage().onSelectionChanged(0, true);
  EXPECT_EQ(list().table()->getCellState(0).selectionState, UITableViewCell::SS_Selected);
  mapPage().onSelectionChanged(0, false);
  EXPECT_EQ(list().table()->getCellState(0).selectionState, UITableViewCell::SS_Normal);

  mapPage().onLogOnToSite(lobbies_->getLobbyInfo(0).siteId);
  mapPage().onCustomizeSite(lobbies_->getLobbyInfo(0), 0);
  ASSERT_EQ(logons.size(), 1u);
  EXPECT_EQ(logons[0], lobbies_->getLobbyInfo(0).siteId);
  EXPECT_EQ(customized, std::vector<uint64_t>{0});
}

TEST_F(MapTabTest, LocatedSiteChosenInTheListOpensItsCallout) {
  addSite(u"Depot", 48.2, 16.4);
  addSite(u"Harbour", -33.9, 18.4);
  makeTab();
  // Without the tile proxy's answer the map shows its offline cover, which takes no input.
  mapPage().getMapView()->hideConnectionErrorCover();
  settle();
  list().table()->selectRow(1, false, true);  // as a click on the row
  settle(2.5f);
  EXPECT_EQ(pins().getCalloutPin(), pins().findPinOfSite(1));
  EXPECT_EQ(list().table()->getCellState(1).selectionState, UITableViewCell::SS_Selected);
}

TEST_F(MapTabTest, SiteListChangesWhileShownRenumberListAndPinsAtOnce) {
  addSite(u"Depot", 48.2, 16.4);
  addSite(u"Yard", DBL_MAX, DBL_MAX);
  addSite(u"Harbour", -33.9, 18.4);
  const uint64_t later = addSite(u"Lighthouse", 60.1, 24.9);
  // Keep the last site's file to bring it back as an imported site (lobby event 12).
  const lby::LobbyInfo& kept = lobbies_->getLobbyInfo(static_cast<int>(later));
  const sys::UUID keptId = kept.siteId;
  std::ifstream file(lobbies_->getLobbyFilePath(keptId), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(lobbies_->deleteLobby(keptId), 0);
  makeTab();
  ASSERT_EQ(pinLabels(), (std::vector<std::u16string>{u"Depot", u"Harbour"}));

  // The first site goes (the numbering moves down by one), then the import arrives as event 12.
  ASSERT_EQ(lobbies_->deleteLobby(lobbies_->getLobbyInfo(0).siteId), 0);
  ASSERT_EQ(lobbies_->importLobbyFile(bytes.data(), bytes.size(), false), 0);
  drain();
  expectEverySiteInItsPlace();
  EXPECT_EQ(pinLabels(), (std::vector<std::u16string>{u"Harbour", u"Lighthouse"}));

  // A deletion on the grid page, reported by the screen.
  ASSERT_EQ(lobbies_->deleteLobby(lobbies_->getLobbyInfo(0).siteId), 0);
  tab_->markSitesChanged();
  expectEverySiteInItsPlace();
  EXPECT_EQ(pinLabels(), (std::vector<std::u16string>{u"Harbour", u"Lighthouse"}));

  // While the tab is hidden the change is only noted, and applied when it shows.
  leave();
  addSite(u"Quarry", 47.0, 8.0);
  tab_->markSitesChanged();
  EXPECT_TRUE(list().isReloadPending());
  show();
  expectEverySiteInItsPlace();
  EXPECT_EQ(pinLabels(), (std::vector<std::u16string>{u"Harbour", u"Lighthouse", u"Quarry"}));

  // The settings dialog closes for a site that a rebuild under the search text left out.
  tab_->searchTextChanged(u"harb");
  tab_->markSitesChanged();
  ASSERT_EQ(list().filteredSites(), std::vector<uint64_t>{0});
  tab_->refreshSite(1);
  EXPECT_EQ(pinLabels(), (std::vector<std::u16string>{u"Harbour"}));
}

}  // namespace
