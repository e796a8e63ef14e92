/*
 * Supplies a table with one row per lobby and turns clicks and drags on the rows into site choices
 * and drag-and-drop. Rows are positions in filteredSites_, whose values are the indices the lobby
 * manager takes, so a row number must go through that list before any lookup. Both lists are
 * snapshots that follow the lobby manager only when reloadSites runs. selectedRow_ is the
 * selection this class stands by: the select and deselect callbacks push the table back to it, and
 * didTapRow applies it once more.
 */
#include "app/siteselection/mapview/map_site_list_table_view_data.h"

#include <cstring>

#include "app/platform/app_services.h"
#include "app/session/map_pin.h"
#include "app/siteselection/mapview/map_site_cell.h"
#include "app/siteselection/mapview/map_site_color.h"
#include "app/siteselection/mapview/map_site_info.h"
#include "foundation/utils/casing.h"
#include "ui/core/any_data_wrapper.h"
#include "ui/core/gesture/ui_drag_gesture_recognizer.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/tableview.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

constexpr uint32_t kReuseIdentifier = 0;
constexpr uint32_t kIconFontClass = 8;
// A label of 64 UTF-16 units lower-cased into UTF-8, whole: up to three bytes a unit, and room
// for the few characters whose lower case is longer.
constexpr uint32_t kLabelBytes = 256;

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// Brightens in HSV, so hue and saturation stay as they are, and caps the value at 1: 0.95 raised
// by 28/255 (about 0.11) gives 1, not 1.06. Alpha is copied back from the input because the HSV
// form does not carry it.
UIColor withValueRaised(const UIColor& color, float amount) {
  UIHSV hsv;
  UIColor::toHSV(&hsv, color);
  hsv.v = hsv.v + amount > 1.0f ? 1.0f : hsv.v + amount;
  UIColor raised = UIColor::fromHSV(hsv);
  raised.a = color.a;
  return raised;
}

bool isCloudSite(const lby::LobbyInfo& site) {
  return site.type == lby::LOBBY_TYPE_CLOUD || site.type == lby::LOBBY_TYPE_CLOUD_ACCOUNT;
}

// The site's tag colour as its pin has it, opaque (tag colour 0 is transparent).
UIColor pinColor(const lby::LobbyInfo& site) {
  UIColor color = *UIStyle::tagColor(static_cast<uint32_t>(siteColorIndex(site)));
  if (color.a <= 0.0f) color.a = 1.0f;
  return color;
}

}  // namespace

MapSiteListTableViewData::MapSiteListTableViewData(AppServices* services, std::shared_ptr<UITableView> table)
    : services_(services), table_(std::move(table)) {
  // Reads the lobby count at once, so the services must already hold a lobby manager.
  reloadSites();
}

MapSiteListTableViewData::~MapSiteListTableViewData() = default;

uint64_t MapSiteListTableViewData::numberOfRowsInSection(uint64_t) { return filteredSites_.size(); }

void MapSiteListTableViewData::createCell(std::shared_ptr<UITableViewCell>& out, uint32_t) {
  auto cell = std::make_shared<MapSiteCell>();
  const UIColor background = paletteColor(31);
  cell->setSelectedBackgroundColor(paletteColor(21));
  cell->setCellBackgroundColor(withValueRaised(background, 28.0f / 255.0f));
  UITableViewCell::Separator separator;
  // Raised by 48/255 against the cell's 28/255, so the line stands out from the row by 20/255
  // unless the cap cuts in.
  separator.color = withValueRaised(background, 48.0f / 255.0f);
  separator.width = 1.0f;
  cell->setSeparator(separator);
  out = cell;
}

void MapSiteListTableViewData::cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table,
                                          uint64_t index, bool) {
  table->dequeueReusableCell(out, kReuseIdentifier);
  // The cast holds because createCell makes nothing but MapSiteCell.
  auto* cell = static_cast<MapSiteCell*>(out.get());
  const uint64_t lobbyIndex = filteredSites_[index];
  const lby::LobbyInfo& info = services_->lobbyManager->getLobbyInfo(static_cast<int>(lobbyIndex));
  cell->titleLabel()->setText(info.label);
  // A reused cell may last have shown the other kind of site, so both branches set the visibility
  // of icon and logo and the title's enabled state.
  if (isCloudSite(info)) {
    cell->iconLabel()->setHidden(true);
    cell->logoView()->setHidden(false);
    cell->titleLabel()->setEnabled(false);
  } else {
    cell->iconLabel()->setHidden(false);
    cell->logoView()->setHidden(true);
    cell->titleLabel()->setEnabled(true);
    cell->iconLabel()->setFont(kIconFontClass, 0.0f);
    if (info.hasValidLocation()) {
      cell->iconLabel()->setText(iconGlyph(static_cast<EIcon>(85)));
      cell->iconLabel()->setTextColor(pinColor(info));
    } else {
      cell->iconLabel()->setText(iconGlyph(static_cast<EIcon>(86)));
      cell->iconLabel()->setTextColor(paletteColor(31));
    }
  }
  // The tag is the lobby index, not the row; beginSiteDrag reads it back to find the site.
  cell->setTag(lobbyIndex);
}

bool MapSiteListTableViewData::hasValidLocation(uint64_t row) const {
  if (row >= filteredSites_.size()) return false;
  return services_->lobbyManager->getLobbyInfo(static_cast<int>(filteredSites_[row])).hasValidLocation();
}

void MapSiteListTableViewData::didSelectRow(uint64_t index) {
  if (hasValidLocation(index)) {
    selectedRow_ = static_cast<int32_t>(index);
    if (onRowChosen) onRowChosen(filteredSites_[index]);
    return;
  }
  // A site without a place on the map cannot be shown there, so it never stays selected.
  restoreSelection(true);
  table_->deselectRow(index, true);
  // Has the next didTapRow apply the selection again. With row 3 selected and a click on unplaced
  // row 5, row 3 is selected and 5 deselected here, then didTapRow selects 3 once more.
  selectionOverruled_ = true;
}

void MapSiteListTableViewData::didDeselectRow(uint64_t index) {
  // The sign test must come first: -1 cast to uint64_t would become a huge row number.
  if (selectedRow_ < 0 || index != static_cast<uint64_t>(selectedRow_) || index >= filteredSites_.size()) return;
  // Only the map ends the selection (its callout closing); a click on the selected row shows
  // the site again.
  table_->selectRow(index, false, false);
  selectionOverruled_ = true;
  if (onRowChosen) onRowChosen(filteredSites_[index]);
}

void MapSiteListTableViewData::didTapRow() {
  if (!selectionOverruled_) return;
  selectionOverruled_ = false;
  if (selectedRow_ >= 0 && static_cast<uint64_t>(selectedRow_) < filteredSites_.size()) {
    restoreSelection(false);
  } else {
    // With no valid selected row there is nothing to restore, so the table's selection is dropped
    // instead.
    table_->deselectRow(kInvalidTableIndex, false);
  }
}

void MapSiteListTableViewData::restoreSelection(bool animated) {
  // A filter can leave fewer rows than selectedRow_ counts on; then the table is left alone.
  if (selectedRow_ >= 0 && static_cast<uint64_t>(selectedRow_) < filteredSites_.size()) {
    table_->selectRow(static_cast<uint64_t>(selectedRow_), animated, false);
  }
}

void MapSiteListTableViewData::didCreateCell(UITableViewCell* cell) {
  // The handler captures this, so the object must outlive the recognizers on its cells. It runs
  // once per created cell; the site is looked up only when a drag starts.
  auto recognizer = std::make_shared<UIDragGestureRecognizer>(
      [this](UIEventRecognizer* source, const UIInputEvent* form) { beginSiteDrag(source, form); });
  // The table still sees the press: it highlights, selects and scrolls as without the drag.
  recognizer->cancelsTargetEvents = false;
  cell->addGestureRecognizer(recognizer);
}

void MapSiteListTableViewData::beginSiteDrag(UIEventRecognizer* recognizer, const UIInputEvent* form) {
  UIView* view = recognizer->getTargetView();
  if (!view) return;
  const uint64_t lobbyIndex = view->getTag();
  // The tag dates from when the row was filled, and the lobby list may have shrunk since.
  if (lobbyIndex >= static_cast<uint64_t>(services_->lobbyManager->getLobbyCount())) return;
  const lby::LobbyInfo& info = services_->lobbyManager->getLobbyInfo(static_cast<int>(lobbyIndex));
  // A located site moves from the list only in edit mode; outside it the map's pins move it.
  if (!info.isPersistent() || (!editing_ && info.hasValidLocation())) return;
  auto data = std::make_shared<UIDragAndDropData>();
  data->sourceView = view->shared_from_this();
  data->dragImage = std::make_shared<UIMapPin>(UIPoint{0.0f, 0.0f}, UISize{kPinSize, kPinSize}, 0, pinColor(info));
  // Half the pin's size to the left and up, so the image is placed by its centre instead of its
  // corner.
  data->offset = {-kPinSize / 2.0f, -kPinSize / 2.0f};
  data->grabPoint = recognizer->location;
  data->payload = std::make_shared<AnyDataWrapper<MapSiteInfo>>(MapSiteInfo{lobbyIndex, info.siteId});
  UIViewManager::instance()->beginDragAndDrop(data, form);
}

// Rebuilds the rows from allSites_, never from the previous result, so shortening the text brings
// sites back. Only the list changes; the table is not told.
void MapSiteListTableViewData::setFilter(const std::u16string& text) {
  if (text.empty()) {
    filteredSites_ = allSites_;
    return;
  }
  char needle[kNeedleBytes];
  utils::wideToUtf8Lower(text.c_str(), needle, sizeof(needle));
  filteredSites_.clear();
  char label[kLabelBytes];
  for (uint64_t lobbyIndex : allSites_) {
    const lby::LobbyInfo& info = services_->lobbyManager->getLobbyInfo(static_cast<int>(lobbyIndex));
    utils::wideToUtf8Lower(info.label, label, sizeof(label));
    // Both sides are lower-cased UTF-8, so this finds the text anywhere in the label whatever its
    // case: "BER" finds "Bamberg".
    if (std::strstr(label, needle)) filteredSites_.push_back(lobbyIndex);
  }
}

int32_t MapSiteListTableViewData::rowOfSite(uint64_t lobbyIndex) const {
  for (size_t row = 0; row < filteredSites_.size(); ++row) {
    if (filteredSites_[row] == lobbyIndex) return static_cast<int32_t>(row);
  }
  return -1;
}

// Also drops the filter: three lobbies give rows 0, 1, 2 whatever was typed, so a filter still in
// force must be set again afterwards.
void MapSiteListTableViewData::reloadSites() {
  const int count = services_->lobbyManager->getLobbyCount();
  allSites_.clear();
  for (int i = 0; i < count; ++i) allSites_.push_back(static_cast<uint64_t>(i));
  filteredSites_ = allSites_;
}

void MapSiteListTableViewData::setEditing(bool on) {
  // beginSiteDrag checks this flag to decide whether an already placed site may be dragged.
  editing_ = on;
  table_->setEditing(on, false);
  // Leaving edit mode deselects every row of the table; the map still shows the site.
  restoreSelection(false);
}

}  // namespace app
