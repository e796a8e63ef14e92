/*
 * Builds the site column of the map page: an edit button above a table whose rows come from a data
 * object that also holds the filter and the selected row. Callers name a site by its lobby index,
 * which the data object turns into a row before the table is touched. The button and a chosen row
 * are reported through the two callbacks. A rebuild of the list is either done at once or noted in
 * reloadPending_ and done when the view next appears.
 */
#include "app/siteselection/mapview/map_view_sidebar_controller.h"

#include "app/help_text.h"
#include "app/platform/app_services.h"
#include "app/siteselection/mapview/map_site_list_table_view_data.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/icon_button.h"
#include "ui/tableview.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

// The column's geometry.
constexpr UIPoint kEditOrigin{158.0f, 5.0f};  // 92 from the right edge
constexpr UISize kEditSize{80.0f, 33.0f};
// The button's lower edge: 5 + 33 = 38, so the table starts right below it.
constexpr float kTableTop = 38.0f;
constexpr uint8_t kColumnMask = 13;  // left edge fixed, height stretches
constexpr uint8_t kTableMask = 14;   // right edge fixed, height stretches
constexpr uint32_t kTrailing = 1;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

}  // namespace

MapViewSidebarController::MapViewSidebarController(AppServices* services) : services_(services) {
  const float height = UIViewManager::instance()->getContentLayer()->getSize()->height;
  rootView_ = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, height});
  rootView_->setAutoresizingMask(kColumnMask);

  editButton_ = std::make_shared<UIIconButton>(static_cast<EIcon>(20), text(61), kEditOrigin, kEditSize,
                                               UIIconButton::IP_Left);
  UIStyle::styleButton(editButton_.get(), 0, 1);
  editButton_->setToolTipProvider(helpText(224, 223));
  editButton_->setTitleAlignment(kTrailing);
  editButton_->setDrawFlags(UIView::DRF_Opaque, true, UIView::DFM_Self);
  editButton_->onClick = [this](UIButton*, const UIEvent&) {
    if (onEditToggled) onEditToggled();
  };
  rootView_->addSubview(editButton_);

  // The table ends one unit above the bottom of the column: with a content height of 768 it is 768
  // - 39 = 729 high and ends at 767.
  table_ = std::make_shared<UITableView>(UIPoint{0.0f, kTableTop}, UISize{kWidth, height - (kTableTop + 1.0f)});
  table_->setDragDirectionFilter(true);
  table_->setToolTipProvider(helpText(0, 231));
  data_ = std::make_shared<MapSiteListTableViewData>(services_, table_);
  data_->onRowChosen = [this](uint64_t lobbyIndex) { chooseSite(lobbyIndex); };
  table_->setDelegate(data_.get());
  table_->setDataSource(data_.get());
  table_->setAutoresizingMask(kTableMask);
  UIColor background;
  UIStyle::color(&background, 31);
  table_->setBackgroundColor(background);
  rootView_->addSubview(table_);
}

MapViewSidebarController::~MapViewSidebarController() {
  // The table holds plain pointers to data_, which is declared after table_ and so destroyed
  // before it. A holder of rootView_ can keep the table alive even longer, so both pointers are
  // cleared while data_ still exists.
  table_->setDataSource(nullptr);
  table_->setDelegate(nullptr);
}

void MapViewSidebarController::loadView(std::shared_ptr<UIView>* out) { *out = rootView_; }

void MapViewSidebarController::viewWillAppear(UIViewController*, AnyData*) {
  // The selection is dropped on each appearance, before a pending rebuild can give the rows new
  // numbers.
  data_->setSelectedRow(-1);
  if (reloadPending_) {
    reloadPending_ = false;
    data_->reloadSites();
  }
}

void MapViewSidebarController::chooseSite(uint64_t lobbyIndex) {
  const lby::LobbyInfo& info = services_->lobbyManager->getLobbyInfo(static_cast<int>(lobbyIndex));
  // A site without a valid location has no point to show, so choosing it reports nothing.
  if (info.hasValidLocation() && onLocatedSiteChosen) onLocatedSiteChosen(lobbyIndex, info.latitude, info.longitude);
}

void MapViewSidebarController::filterSites(const std::u16string& text) {
  // The filter must be in place before the reload, which makes the table read its rows again.
  data_->setFilter(text);
  table_->reloadData();
}

const std::vector<uint64_t>& MapViewSidebarController::filteredSites() const { return data_->filteredSites(); }

void MapViewSidebarController::setEditing(bool on) {
  editing_ = on;
  data_->setEditing(on);
  // Text 61 is also the title the constructor gives, matching editing_ being false at the start.
  editButton_->setTitle(text(on ? 60 : 61));
}

void MapViewSidebarController::reloadSites() {
  reloadPending_ = false;
  data_->setSelectedRow(-1);
  data_->reloadSites();
}

void MapViewSidebarController::refreshSite(uint64_t lobbyIndex) {
  const int32_t tableIndex = data_->rowOfSite(lobbyIndex);
  // A site the filter hides has a negative row, which the cast below would turn into a huge index.
  FATAL_ASSERT(tableIndex >= 0);
  table_->reloadRow(static_cast<uint64_t>(tableIndex), true);
}

void MapViewSidebarController::selectSite(uint64_t lobbyIndex, bool selected) {
  const int32_t tableIndex = data_->rowOfSite(lobbyIndex);
  FATAL_ASSERT(tableIndex >= 0);
  if (selected) {
    table_->selectRow(static_cast<uint64_t>(tableIndex), true, false);
    table_->scrollToRow(tableIndex, false, UITableView::SP_Top);
    data_->setSelectedRow(tableIndex);
  } else {
    table_->deselectRow(static_cast<uint64_t>(tableIndex), true);
    data_->setSelectedRow(-1);
  }
}

}  // namespace app
