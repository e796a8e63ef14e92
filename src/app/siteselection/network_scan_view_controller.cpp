/*
 * Builds the network scan page and carries results from the discovery manager to the list.
 * loadView creates the views and a data provider, which serves both the table and the search bar,
 * and then registers for scan results. refresh empties the provider and triggers a scan;
 * scanResults passes the answers on until a call with null records ends the busy state. The
 * provider and views exist only between loadView and viewDidUnload, and refresh, selectedItems and
 * onScanResults use them unchecked, so these need a loaded view. A key handler on the root view
 * lets the arrows mark a row and Return pick it.
 */
#include "app/siteselection/network_scan_view_controller.h"

#include <algorithm>

#include "app/platform/app_services.h"
#include "app/siteselection/network_scan_cell_default.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/activity_indicator_view.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/icon_button.h"
#include "ui/search_bar.h"
#include "ui/text_field.h"
#include "ui/tableview.h"
#include "video/configuration/device_discovery_manager.h"

namespace app {

namespace {

constexpr EIcon kRefreshIcon = static_cast<EIcon>(15);
constexpr uint32_t kRefreshHelp = 171;  // "Refresh network scan"
constexpr uint32_t kBottomEdge = 8;

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

// On the list's root view: takes the keys of whichever of its views holds the focus before that
// view sees them.
class NetworkScanViewController::KeyHandler : public UIEventHandler {
 public:
  explicit KeyHandler(NetworkScanViewController* owner) : owner_(owner) {}

  // An empty result lets the event go on as usual, so a key that handleKey declines still reaches
  // the focused view. Only an accepted key down is kept from it.
  Result filterEvent(const UIEvent& e) override {
    const UIInputEvent& form = *e.rawEvent;
    if (form.type != UET_KeyDown || !owner_->handleKey(form.key.keyCode)) return {};
    return {true, RF_DecidesForView | RF_SkipSubviews};
  }

 private:
  NetworkScanViewController* owner_;
};

NetworkScanViewController::NetworkScanViewController(AppServices* services, uint8_t thumbnails,
                                                     uint32_t rowLayout)
    : services_(services), thumbnails_(thumbnails), rowLayout_(rowLayout) {}

// The root view may live on elsewhere and holds the key handler as a raw pointer, so the handler
// is taken off before this page frees it. It is left alone if another handler has been set since.
// Removing the listener here covers a page destroyed while its view is still loaded.
NetworkScanViewController::~NetworkScanViewController() {
  std::shared_ptr<UIView> root = keyRoot_.lock();
  if (root && root->getEventHandler() == keyHandler_.get()) root->setEventHandler(nullptr);
  services_->deviceDiscoveryManager->removeListener(&scanResults, this);
  detachProvider();
}

// The table and search bar hold the provider as a raw pointer, so this must run before provider_
// is released. Either view may be missing when loadView never ran or the view is already unloaded.
void NetworkScanViewController::detachProvider() {
  if (table_) {
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
  }
  if (searchBar_) searchBar_->setDelegate(nullptr);
}

void NetworkScanViewController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, this);
  root->setBackgroundColor(paletteColor(6));
  // The handler survives viewDidUnload and is used again for the next root view.
  if (!keyHandler_) keyHandler_ = std::make_unique<KeyHandler>(this);
  root->setEventHandler(keyHandler_.get());
  keyRoot_ = root;

  table_ = std::make_shared<UITableView>(UIPoint{0.0f, kHeaderHeight}, UISize{kWidth, kHeight - kHeaderHeight});
  // A null source is how the provider learns to show rows without snapshots.
  cfg::DeviceDiscoveryManager* thumbnailSource = thumbnails_ ? services_->deviceDiscoveryManager : nullptr;
  // Cells are made through the virtual makeCell, so a subclass can supply its own. The lambda
  // captures this, which ties the provider's use to the life of the page.
  provider_ = std::make_shared<NetworkScanDataProvider>(
      table_.get(), rowLayout_, thumbnailSource,
      [this](const UIPoint* maskPoints, uint32_t rowLayout) { return makeCell(maskPoints, rowLayout); });
  provider_->setSearchFields(searchFields_);
  // The lambdas look up onItemSelected and onItemDeselected at the moment of the selection, so a
  // callback assigned after loading still works and an empty one is skipped.
  provider_->setSelectionCallbacks(
      [this](const std::u16string& ip) { if (onItemSelected) onItemSelected(ip); },
      [this](const std::u16string& ip) { if (onItemDeselected) onItemDeselected(ip); });
  table_->setDataSource(provider_.get());
  table_->setDelegate(provider_.get());
  table_->setAllowsMultipleSelection(multipleSelection_ != 0);
  table_->resetNextFirstResponder();  // a chain of its own, to hold the focus
  // The list and its header follow the size a page gives the view; the buttons keep to the right.
  table_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed |
                              UIView::AR_BottomFixed);
  root->addSubview(table_);

  auto header = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeaderHeight});
  header->setBackgroundColor(paletteColor(16));
  header->setBorder(kBottomEdge, paletteColor(17), 1.0f);
  header->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  searchBar_ = std::make_shared<UISearchBar>(UIPoint{10.0f, 10.0f}, UISize{222.0f, 30.0f});
  searchBar_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  // The bar's texts are for dark bars; this header is light.
  searchBar_->getTextField()->setTextColors(paletteColor(36), paletteColor(8), paletteColor(28));
  searchBar_->setDelegate(provider_.get());
  header->addSubview(searchBar_);
  refreshButton_ = std::make_shared<UIIconButton>(kRefreshIcon, u"", UIPoint{242.0f, 1.0f}, UISize{48.0f, 48.0f},
                                                  UIIconButton::IP_Left);
  // Writes at most one help item and returns how many were written, 0 when the caller has no room.
  refreshButton_->setToolTipProvider([](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].text = sys::localizedText(sys::currentLanguage(), kRefreshHelp);
    return 1;
  });
  refreshButton_->onClick = [this](UIButton*, const UIEvent&) { refresh(); };
  refreshButton_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  header->addSubview(refreshButton_);
  // Centred on the button it stands in for: the button's middle is 242 + 24 = 266 across and 1 +
  // 24 = 25 down, the indicator's 252 + 14 = 266 and 11 + 14 = 25.
  indicator_ = std::make_shared<UIActivityIndicatorView>(UIPoint{252.0f, 11.0f}, UISize{28.0f, 28.0f}, 0u);
  indicator_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  header->addSubview(indicator_);
  root->addSubview(header);

  // Registered last, because onScanResults uses the provider, button and indicator without testing
  // them.
  services_->deviceDiscoveryManager->addListener(&scanResults, this);
  *out = root;
}

// The listener goes first, so that no result arrives for released views, and the provider is
// detached before it is released. The mark is cleared because the next table starts with no row
// marked.
void NetworkScanViewController::viewDidUnload() {
  services_->deviceDiscoveryManager->removeListener(&scanResults, this);
  keyRow_ = -1;
  detachProvider();
  table_.reset();
  provider_.reset();
  indicator_.reset();
  refreshButton_.reset();
  searchBar_.reset();
}

// The flag is cleared before the refresh, so one setRefreshOnAppear gives one scan however often
// the page comes back.
void NetworkScanViewController::viewWillAppear(UIViewController* other, AnyData* data) {
  if (!refreshOnAppear_) return;
  refreshOnAppear_ = 0;
  refresh();
}

void NetworkScanViewController::viewDidAppear() {
  UIViewController::viewDidAppear();
  // The search field tapped while the view came in keeps the focus, so that what the user types
  // goes on into it.
  if (searchBar_ && searchBar_->getTextField()->isFirstResponder()) return;
  if (table_) table_->becomeFirstResponder();
}

// With multiple selection the keys are left to the focused view, since marking a row here also
// selects it.
bool NetworkScanViewController::handleKey(uint32_t keyCode) {
  if (!table_ || multipleSelection_) return false;
  const int64_t count = static_cast<int64_t>(provider_->listedItems().size());
  // A search or a refresh may have shortened the list. With row 7 marked and 3 rows left the mark
  // is dropped, and Down starts again at row 0.
  if (keyRow_ >= count) keyRow_ = -1;
  if (keyCode == UIK_Enter) {
    if (keyRow_ < 0) return false;
    // The last argument tells a pick from a mark: true here, false for the arrows below.
    table_->selectRow(static_cast<uint64_t>(keyRow_), false, true);
    return true;
  }
  if ((keyCode != UIK_Up && keyCode != UIK_Down) || count == 0) return false;
  // Clamped to the list without wrapping. From no mark (-1) both keys give row 0; in a list of 5,
  // Down on row 4 stays on 4.
  keyRow_ = keyCode == UIK_Down ? std::min(keyRow_ + 1, count - 1) : std::max<int64_t>(keyRow_ - 1, 0);
  table_->selectRow(static_cast<uint64_t>(keyRow_), false, false);
  // The table scrolls only when the marked row has no visible cell. The row then comes in at the
  // bottom for Down and at the top for Up, the side the mark is moving to.
  std::shared_ptr<UITableViewCell> shown;
  table_->findVisibleCell(shown, static_cast<uint64_t>(keyRow_));
  if (!shown) {
    table_->scrollToRow(static_cast<int32_t>(keyRow_), false, keyCode == UIK_Down ? UITableView::SP_Bottom
                                                                                     : UITableView::SP_Top);
  }
  return true;
}

// The count passed on must match the provider's mask array, which maskPoints points into.
std::shared_ptr<UITableViewCell> NetworkScanViewController::makeCell(const UIPoint* maskPoints,
                                                                     uint32_t rowLayout) {
  return std::make_shared<NetworkScanCellDefault>(rowLayout, maskPoints,
                                                  NetworkScanDataProvider::kMaskPointCount);
}

// The value is kept for the next loadView and also given to a provider that already exists.
void NetworkScanViewController::setSearchFields(uint32_t mask) {
  searchFields_ = mask;
  if (provider_) provider_->setSearchFields(mask);
}

void NetworkScanViewController::setAllowsMultipleSelection(uint8_t allows) {
  multipleSelection_ = allows;
  if (table_) table_->setAllowsMultipleSelection(allows != 0);
}

// Refers to the provider's own list, so its contents change with the user's selection and are
// emptied by refresh.
const std::vector<NetworkScanDataProvider::ItemPtr>& NetworkScanViewController::selectedItems() const {
  return provider_->selectedItems();
}

// The kind filter, minimum firmware and exclude filter take effect only here, so changing them
// leaves the current list as it is. The provider is emptied before the scan is triggered; the
// other way round, a result delivered at once would be lost.
void NetworkScanViewController::refresh() {
  indicator_->startAnimating();
  refreshButton_->setHidden(true);
  provider_->setFilter(kindFilter_, &minimumFirmware_, excludeFilter);
  services_->deviceDiscoveryManager->triggerScan(scanMode_);
}

// The context is the page given to addListener. The previous count doubles as the index of the
// first new record: with 3 before and 5 now, records 3 and 4 are new.
void NetworkScanViewController::scanResults(void* context, const cfg::DiscoveredDevice* records, uint32_t count,
                                            uint32_t previousCount) {
  static_cast<NetworkScanViewController*>(context)->onScanResults(records, count, previousCount);
}

// Null records mean the scan has ended and bring the refresh button back. A count of 0 with a
// valid pointer changes nothing, so the indicator keeps running.
void NetworkScanViewController::onScanResults(const cfg::DiscoveredDevice* records, uint32_t count,
                                              uint32_t firstNew) {
  if (!records) {
    refreshButton_->setHidden(false);
    indicator_->stopAnimating();
    return;
  }
  if (count == 0) return;
  provider_->addScanRecords(records, count, firstNew);
}

}  // namespace app
