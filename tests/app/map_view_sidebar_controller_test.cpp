/*
 * Checks the column that lists sites beside the map: its layout, search, row icons, selection and
 * dragging. A test creates its sites first and then calls makeSidebar(), which shows the column
 * and fills the table. Input goes straight to a row's cell or to its recognizer, and results are
 * read from the table, from chosen_ and from the drag requests kept in views_. With an empty
 * search a row number equals the site's index, and several tests use the one for the other.
 */
#include "app/siteselection/mapview/map_view_sidebar_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/session/map_pin.h"
#include "app/siteselection/mapview/map_site_cell.h"
#include "app/siteselection/mapview/map_site_color.h"
#include "app/siteselection/mapview/map_site_info.h"
#include "app/siteselection/mapview/map_site_list_table_view_data.h"
#include "site_list_fixture.h"
#include "ui/core/any_data_wrapper.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/icon_button.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/tableview.h"

namespace {

using app::MapSiteCell;
using app::MapViewSidebarController;

class SidebarTest : public sitelist_test::SiteListFixture {
 protected:
  // The controller was given a pointer to services_, so it is released before the base fixture
  // takes its own parts down.
  void TearDown() override {
    sidebar_.reset();
    SiteListFixture::TearDown();
  }

  // The column once its sites exist, shown the way the map tab shows it.
  void makeSidebar() {
    sidebar_ = std::make_shared<MapViewSidebarController>(&services_);
    // The callback is set before the column is shown, so no choice could go unrecorded.
    sidebar_->onLocatedSiteChosen = [this](uint64_t index, double latitude, double longitude) {
      chosen_.emplace_back(index, latitude, longitude);
    };
    std::shared_ptr<UIView> view;
    sidebar_->getView(&view);
    views_.contentLayer->addSubview(view);
    sidebar_->viewWillAppear(nullptr, nullptr);
    // An empty needle matches every site, so this call fills the table with the full list.
    sidebar_->filterSites(u"");
  }

  UITableView* table() const { return sidebar_->table(); }

  // The cast is unchecked and relies on the table holding only MapSiteCell rows. The result can be
  // null for a row without a cell, so callers test it before use.
  MapSiteCell* cell(uint64_t row) const { return static_cast<MapSiteCell*>(table()->getVisibleCell(row)); }

  // Presses and releases at the centre of the cell, without movement in between, so it counts as a
  // click and not as a drag. A failed ASSERT leaves only this helper; the test that called it goes
  // on.
  void click(uint64_t row) {
    MapSiteCell* target = cell(row);
    ASSERT_NE(target, nullptr);
    const UIPoint at = centreOf(target);
    const UIInputEvent down = pointer(UET_PointerDown, at);
    const UIInputEvent up = pointer(UET_PointerUp, at);
    ASSERT_TRUE(target->onPointerDown(&down));
    target->onPointerUp(&up);
  }

  // Every row the table holds selected, and the rows whose cells are drawn selected.
  std::vector<uint64_t> selectedRows() const {
    std::vector<uint64_t> rows;
    for (uint64_t row = 0; row < table()->getNumberOfRows(); ++row) {
      // The table's record of a row and the state of its cell are separate, and a change could
      // reach one without the other, so they are compared for each row. A row without a cell
      // counts as not drawn selected.
      const bool held = table()->getCellState(row).selectionState == UITableViewCell::SS_Selected;
      const bool drawn = cell(row) && cell(row)->getSelectionState() == UITableViewCell::SS_Selected;
      EXPECT_EQ(held, drawn) << "row " << row;
      if (held) rows.push_back(row);
    }
    return rows;
  }

  // Drags the row's cell far enough for its recognizer.
  void drag(uint64_t row) {
    MapSiteCell* target = cell(row);
    ASSERT_NE(target, nullptr);
    UIEventRecognizer* recognizer = target->getGestureRecognizers().get();
    ASSERT_NE(recognizer, nullptr);
    const UIPoint start = centreOf(target);
    const UIInputEvent down = pointer(UET_PointerDown, start);
    // The pointer moves 40 to the right at the same height. The move goes to the recognizer
    // itself, so the cell's own click handling takes no part.
    const UIInputEvent move = pointer(UET_PointerDrag, UIPoint{start.x + 40.0f, start.y});
    ASSERT_TRUE(recognizer->onPointerDown(&down));
    recognizer->onPointerDrag(&move);
  }

  std::shared_ptr<MapViewSidebarController> sidebar_;
  std::vector<std::tuple<uint64_t, double, double>> chosen_;
};

TEST_F(SidebarTest, ColumnHasTheEditButtonAndTheTable) {
  makeSidebar();
  std::shared_ptr<UIView> view;
  sidebar_->getView(&view);
  EXPECT_EQ(*view->getSize(), (UISize{250, 600}));
  // The button ends at 5 + 33 = 38, exactly where the table begins, and the table ends at 38 + 561
  // = 599, one short of the column's 600.
  UIIconButton* edit = sidebar_->editButton();
  EXPECT_EQ(*static_cast<const UIView*>(edit)->getPosition(), (UIPoint{158, 5}));
  EXPECT_EQ(*edit->getSize(), (UISize{80, 33}));
  EXPECT_EQ(std::u16string(edit->getTitle()), u"Edit");
  EXPECT_EQ(*static_cast<const UIView*>(table())->getPosition(), (UIPoint{0, 38}));
  EXPECT_EQ(*table()->getSize(), (UISize{250, 561}));
  UIHelpItem help;
  // The second argument is the room in the array, and the result is the number of items filled in.
  ASSERT_EQ(table()->getToolTipProvider()(&help, 1), 1u);
  EXPECT_EQ(std::u16string(help.text), u"Drag sites to the map");

  int toggles = 0;
  sidebar_->onEditToggled = [&toggles] { ++toggles; };
  const UIInputEvent raw{};
  const UIEvent event(raw);
  // The click is reported through onEditToggled, and the handler here does nothing but count. The
  // title is checked after setEditing(), the call that tells the column its mode.
  edit->onClick(edit, event);
  EXPECT_EQ(toggles, 1);
  sidebar_->setEditing(true);
  EXPECT_EQ(std::u16string(edit->getTitle()), u"Done");
  sidebar_->setEditing(false);
  EXPECT_EQ(std::u16string(edit->getTitle()), u"Edit");
}

TEST_F(SidebarTest, SearchMatchesAnywhereIgnoringCase) {
  makeSite(u"Warehouse");
  makeSite(u"North Gate");
  makeSite(u"Gäbe");
  makeSite(u"Gate house east");
  const std::u16string longName(64, u'a');
  makeSite(longName.c_str());
  makeSite(u"");
  makeSidebar();
  // Rows are site indexes in order of creation, 0 for Warehouse to 5 for the empty label. "house
  // e" finds Gate house east but not Warehouse, so the space counts, and "ÄB" shows that case is
  // ignored beyond plain ASCII. The empty label is found by the empty needle alone.
  struct Case {
    std::u16string needle;
    std::vector<uint64_t> rows;
  } cases[] = {
      {u"", {0, 1, 2, 3, 4, 5}},
      {u"GATE", {1, 3}},
      {u"wa", {0}},
      {u"ÄB", {2}},
      {u"house e", {3}},
      {u"e", {0, 1, 2, 3}},
      {u"zzz", {}},
      // The needle keeps its first 64 bytes, which the 64-letter name holds.
      {std::u16string(70, u'A'), {4}},
  };
  for (const Case& c : cases) {
    sidebar_->filterSites(c.needle);
    // The narrowed needle serves only the failure message; letters outside ASCII do not print
    // properly there.
    EXPECT_EQ(sidebar_->filteredSites(), c.rows) << std::string(c.needle.begin(), c.needle.end());
    // This has to stop the test on a mismatch, because the loop below reads one cell per expected
    // row.
    ASSERT_EQ(table()->getNumberOfRows(), c.rows.size());
    for (uint64_t row = 0; row < c.rows.size(); ++row) {
      ASSERT_NE(cell(row), nullptr);
      // The tag is the site's index, not the row: for "GATE", row 1 carries tag 3.
      EXPECT_EQ(cell(row)->getTag(), c.rows[row]);
      EXPECT_EQ(cell(row)->titleLabel()->getText(), std::u16string(site(static_cast<int>(c.rows[row])).label));
    }
  }
}

TEST_F(SidebarTest, RowIconTellsWhetherTheSiteIsOnTheMap) {
  const int located = makeSite(u"Depot", 48.2, 16.4);
  const int unlocated = makeSite(u"Yard");
  // The colour is set before the column is built, so the row picks it up when it is first filled.
  ASSERT_EQ(lobbies_->setLobbyColorIndex(siteId(located), 3), 0);
  makeSidebar();
  UIColor unplaced;
  UIStyle::color(&unplaced, 31);
  EXPECT_EQ(cell(located)->iconLabel()->getText(), std::u16string(iconGlyph(static_cast<EIcon>(85))));
  EXPECT_EQ(*cell(located)->iconLabel()->getTextColor(), *UIStyle::tagColor(3));
  EXPECT_EQ(cell(unlocated)->iconLabel()->getText(), std::u16string(iconGlyph(static_cast<EIcon>(86))));
  EXPECT_EQ(*cell(unlocated)->iconLabel()->getTextColor(), unplaced);
  EXPECT_FALSE(cell(unlocated)->iconLabel()->isHidden());
  EXPECT_TRUE(cell(unlocated)->logoView()->isHidden());
  EXPECT_TRUE(cell(unlocated)->titleLabel()->isEnabled());

  // Placed on the map: the row takes the pin glyph in the colour the pin gets.
  ASSERT_EQ(lobbies_->setLobbyLocation(siteId(unlocated), -33.9, 18.4), 0);
  sidebar_->refreshSite(static_cast<uint64_t>(unlocated));
  // Twenty frames of 0.05 seconds make one second.
  clock_.advanceFrames(20, 0.05f);  // the row reloads with an animation
  EXPECT_EQ(cell(unlocated)->iconLabel()->getText(), std::u16string(iconGlyph(static_cast<EIcon>(85))));
  // No colour was set for this site, so the expected one is computed with siteColorIndex() instead
  // of being written as a number.
  EXPECT_EQ(*cell(unlocated)->iconLabel()->getTextColor(),
            *UIStyle::tagColor(static_cast<uint32_t>(app::siteColorIndex(site(unlocated)))));
}

TEST_F(SidebarTest, OnlyLocatedSitesAreChosenAndTheSelectionStays) {
  const int depot = makeSite(u"Depot", 48.2, 16.4);
  const int yard = makeSite(u"Yard");
  const int harbour = makeSite(u"Harbour", -33.9, 18.4);
  makeSidebar();

  // A site without a location selects nothing and reports nothing.
  click(static_cast<uint64_t>(yard));
  EXPECT_TRUE(chosen_.empty());
  EXPECT_EQ(selectedRows(), std::vector<uint64_t>{});

  click(static_cast<uint64_t>(depot));
  ASSERT_EQ(chosen_.size(), 1u);
  // The doubles are compared exactly, since the location must arrive just as it was stored.
  EXPECT_EQ(chosen_[0], std::make_tuple(uint64_t{0}, 48.2, 16.4));
  EXPECT_EQ(selectedRows(), std::vector<uint64_t>{0});

  // Choosing one without a location keeps the previous selection and does not move the map.
  click(static_cast<uint64_t>(yard));
  EXPECT_EQ(chosen_.size(), 1u);
  EXPECT_EQ(selectedRows(), std::vector<uint64_t>{0});

  // A click on the selected row shows its site again instead of deselecting it.
  click(static_cast<uint64_t>(depot));
  ASSERT_EQ(chosen_.size(), 2u);
  EXPECT_EQ(std::get<0>(chosen_[1]), 0u);
  EXPECT_EQ(selectedRows(), std::vector<uint64_t>{0});

  click(static_cast<uint64_t>(harbour));
  ASSERT_EQ(chosen_.size(), 3u);
  EXPECT_EQ(chosen_[2], std::make_tuple(uint64_t{2}, -33.9, 18.4));
  EXPECT_EQ(selectedRows(), std::vector<uint64_t>{2});

  // Leaving edit mode, which deselects every row of a table, keeps the row.
  sidebar_->setEditing(true);
  sidebar_->setEditing(false);
  EXPECT_EQ(selectedRows(), std::vector<uint64_t>{2});

  // The map closing the callout ends the selection.
  sidebar_->selectSite(static_cast<uint64_t>(harbour), false);
  EXPECT_EQ(selectedRows(), std::vector<uint64_t>{});
  // The row is -1 when nothing is selected.
  EXPECT_EQ(sidebar_->data()->selectedRow(), -1);
  sidebar_->selectSite(static_cast<uint64_t>(depot), true);
  EXPECT_EQ(selectedRows(), std::vector<uint64_t>{0});
  // The count is still the three clicks: selectSite() changes the selection without reporting a
  // choice. Otherwise a selection coming from the map would be sent back to it.
  EXPECT_EQ(chosen_.size(), 3u);
}

TEST_F(SidebarTest, RowsDragOntoTheMapOnlyWhenTheSiteMayMoveFromTheList) {
  const int depot = makeSite(u"Depot", 48.2, 16.4);
  const int yard = makeSite(u"Yard");
  const int transient = makeSite(u"Transient");
  // This site also has no location, so without the flag it would drag from the list just as Yard
  // does.
  ASSERT_EQ(lobbies_->setLobbyFlags(siteId(transient), lby::LOBBY_FLAG_NOT_PERSISTENT), 0);
  makeSidebar();
  struct Case {
    int index;
    bool editing;
    bool drags;
  } cases[] = {
      {yard, false, true},        // not on the map yet: placed from the list
      {depot, false, false},      // a located site moves from the list only in edit mode
      {depot, true, true},
      {yard, true, true},
      {transient, false, false},  // a site that is not kept has no place to keep
      {transient, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "site " << c.index << " editing " << c.editing);
    // Requests pile up in the fixture, so they are cleared to let the count below speak for this
    // case alone.
    views_.dragRequests.clear();
    sidebar_->setEditing(c.editing);
    drag(static_cast<uint64_t>(c.index));
    // Reading dragRequests[0] below needs this to stop the test when the expected request is
    // absent.
    ASSERT_EQ(views_.dragRequests.size(), c.drags ? 1u : 0u);
    if (!c.drags) continue;
    const UIDragAndDropData& data = *views_.dragRequests[0];
    EXPECT_EQ(data.sourceView.get(), cell(static_cast<uint64_t>(c.index)));
    // The dynamic cast proves the payload's real type. It carries index and id together, so a
    // receiver can notice that the index has come to name another site.
    auto* payload = dynamic_cast<AnyDataWrapper<app::MapSiteInfo>*>(data.payload.get());
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->value.lobbyIndex, static_cast<uint64_t>(c.index));
    EXPECT_EQ(payload->value.siteId, siteId(c.index));
    auto* pin = dynamic_cast<app::UIMapPin*>(data.dragImage.get());
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(*pin->getSize(), (UISize{48, 48}));
    EXPECT_EQ(pin->getKind(), 0);
    EXPECT_EQ(pin->getColor(), *UIStyle::tagColor(static_cast<uint32_t>(app::siteColorIndex(site(c.index)))));
    // The pin's centre follows the pointer.
    EXPECT_EQ(data.offset, (UIPoint{-24, -24}));
    // The point is relative to the cell, as it is the same for different rows. Its x is the middle
    // of the 250 wide row plus the movement, 125 + 40 = 165, and its y stays at the middle of the
    // row.
    EXPECT_EQ(data.grabPoint, (UIPoint{165, 25}));
  }
}

TEST_F(SidebarTest, SitesAddedWhileHiddenAppearWhenShownAgain) {
  makeSite(u"Depot");
  makeSidebar();
  EXPECT_EQ(table()->getNumberOfRows(), 1u);
  makeSite(u"Yard");
  // The column is told that the list has changed, then shown again with the same two calls, in the
  // same order, as in makeSidebar(). Afterwards no reload may be left pending.
  sidebar_->markSitesChanged();
  sidebar_->viewWillAppear(nullptr, nullptr);
  sidebar_->filterSites(u"");
  EXPECT_EQ(sidebar_->filteredSites(), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(table()->getNumberOfRows(), 2u);
  EXPECT_FALSE(sidebar_->isReloadPending());
}

}  // namespace
