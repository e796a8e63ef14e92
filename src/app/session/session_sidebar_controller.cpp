/*
 * Runs the sidebar of an open site: a device tree with search, a collapsible map and a header
 * naming the site, plus the switch into the configuration pane. The constructor ties the tree
 * model to that pane, loadView builds the views and the tree controller, and openSite then feeds
 * them from the site's data until closeSite writes the tree and map state back. Calls can come
 * while no view is loaded, so most view members are tested for null and flags such as editAllowed_
 * carry state into a later load. Device events update the tree while the sidebar is listening, and
 * addresses they report wait in pendingAddresses_ for a logon.
 */
#include "app/session/session_sidebar_controller.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/devicetree/configuration/config_navigation_controller.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/tree_data_model.h"
#include "app/favorites/favorite_manager.h"
#include "app/help_text.h"
#include "app/lobby/lobby_user_data.h"
#include "app/platform/app_services.h"
#include "app/session/camera_pin_model.h"
#include "app/session/sidebar_device_address.h"
#include "app/session/site_session_data.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/collapsible_view.h"
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/osk_aware_view.h"
#include "ui/search_bar.h"
#include "ui/split_view_controller.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_info.h"

namespace app {

namespace {

// Ids for text(), which resolves them at the moment of the call; a caption set in loadView is
// therefore in the language that was current then.
constexpr uint32_t TEXT_DONE = 60;
constexpr uint32_t TEXT_EDIT = 61;
constexpr uint32_t TEXT_EDIT_HELP = 183;
constexpr uint32_t TEXT_EDIT_TITLE = 184;
constexpr uint32_t TEXT_FILTER_HELP = 185;
constexpr uint32_t TEXT_FILTER_TITLE = 186;
constexpr uint32_t TEXT_EDIT_HINT = 382;
constexpr uint32_t TEXT_CURRENT_SITE = 383;
constexpr uint32_t TEXT_MAP = 440;

constexpr EIcon EDIT_ICON = static_cast<EIcon>(20);
constexpr char16_t MAP_SECTION_ICON[] = u"\uE433";
constexpr UIColor MAP_HEADER_COLOR{162.0f / 255.0f, 186.0f / 255.0f, 210.0f / 255.0f, 1.0f};
constexpr float MAP_BORDER_BRIGHTER = 0.13333334f;
constexpr float EDITING_BORDER_BRIGHTER = 0.1f;
constexpr uint32_t FAVORITES_CATEGORY = 1;
constexpr uint32_t MODE_FORENSICS = 2;
constexpr uint32_t HINT_AT_VIEW = 1;

// Edges of a view's border.
constexpr uint8_t EDGE_LEFT = 1;
constexpr uint8_t EDGE_TOP = 4;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// Raises the HSV value and leaves hue and saturation alone, so a border keeps the tint of its
// surface. The sum is capped: a value of 0.95 raised by 0.1 gives 1.0, not 1.05.
UIColor brighter(const UIColor& color, float by) {
  UIHSV hsv;
  UIColor::toHSV(&hsv, color);
  hsv.v = std::min(1.0f, hsv.v + by);
  return UIColor::fromHSV(hsv);
}

// No lobby counts as not being a cloud site, which lets viewDidAppear show the map section in that
// case.
bool isCloudSite(const lby::Lobby* lobby) {
  if (!lobby) return false;
  const uint32_t type = lobby->getInfo().type;
  return type == lby::LOBBY_TYPE_CLOUD || type == lby::LOBBY_TYPE_CLOUD_ACCOUNT;
}

// The host text that a device's local address record holds for the address: the IPv4 address
// when there is one, else the bracketed IPv6 address.
void hostOf(uint32_t ipv4, const uint8_t ipv6[16], char (&out)[net::MAX_HOSTNAME_LENGTH + 1]) {
  // Starts as an empty string, which is also what remains when the IPv6 conversion fails.
  out[0] = 0;
  if (ipv4 != 0 && ipv4 != 0xFFFFFFFFu) {
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", ipv4 >> 24, (ipv4 >> 16) & 0xff, (ipv4 >> 8) & 0xff, ipv4 & 0xff);
    return;
  }
  // INET6_ADDRSTRLEN has room for the longest IPv6 text and its terminator. The brackets come on
  // top of that, in the larger output buffer: ::1 becomes "[::1]".
  char text[INET6_ADDRSTRLEN];
  if (inet_ntop(AF_INET6, ipv6, text, sizeof text)) std::snprintf(out, sizeof out, "[%s]", text);
}

}  // namespace

SessionSidebarController::SessionSidebarController(AppServices* services, TreeDataModel* treeDataModel,
                                                   UISplitViewController* owner)
    : services_(services), owner_(owner), treeDataModel_(treeDataModel) {
  // The mode can change before the view exists, so the handler has to cope without an edit button
  // and remembers the result in editAllowed_ for loadView.
  treeDataModel_->modeChanged = [this](TreeDataModel&, uint32_t mode) { onConfigurationModeChanged(mode); };
  configNavigation_ = std::make_shared<ConfigNavigationController>(services_, treeDataModel_);
  // The pane's own way of closing takes the same path as the edit button, so the edits are
  // committed and the button title changes back.
  configNavigation_->closeHandler = [this] { setEditing(false, true); };
  treeDataModel_->setConfigDelegate(configNavigation_.get());
}

SessionSidebarController::~SessionSidebarController() {
  unloadView();
  // listening_ is already false if viewWillDisappear has run; the test keeps the listener from
  // being removed twice.
  if (listening_ && services_->deviceManager) services_->deviceManager->removeListener(&onDeviceEvents, this);
  // The model and the pane are reached through pointers that others may hold as well, and their
  // handlers capture this object. Clearing them here keeps a late call from reaching a destroyed
  // sidebar.
  treeDataModel_->modeChanged = {};
  treeDataModel_->setConfigDelegate(nullptr);
  configNavigation_->closeHandler = {};
}

// Lays everything out from the style's width and the content layer's height, and leaves later
// resizing to the autoresizing masks. The table and map section must exist before the tree
// controller is made, and that controller before the search bar, which takes it as its delegate.
void SessionSidebarController::loadView(std::shared_ptr<UIView>* out) {
  const float W = UIStyle::metric250();
  const float H = UIViewManager::instance()->getContentLayer()->getSize()->height;
  auto root = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{W, H});
  root->setDebugName("sidebar0-1#SessionSidebarController");

  // Starts HEADER_HEIGHT in from the left, leaving a square free in the corner, and ends at W +
  // 16, so it reaches 16 units past the sidebar's right edge.
  headerView_ = std::make_shared<UIView>(UIPoint{HEADER_HEIGHT, 0.0f}, UISize{W - HEADER_HEIGHT + 16.0f, HEADER_HEIGHT});
  headerView_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_TopFixed);
  headerView_->setBackgroundColor(palette(HEADER_COLOR));
  const float labelWidth = headerView_->getSize()->width - 20.0f;
  auto caption = std::make_shared<UILabel>(UIPoint{10.0f, 14.0f}, UISize{labelWidth, 20.0f}, text(TEXT_CURRENT_SITE));
  siteLabel_ = std::make_shared<UILabel>(UIPoint{10.0f, 26.0f}, UISize{labelWidth, 20.0f}, u"");
  caption->setFont(2, 0.0f);
  siteLabel_->setFont(4, 0.0f);
  for (UILabel* label : {caption.get(), siteLabel_.get()}) {
    label->setTextColor(palette(35));
    label->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  }
  headerView_->addSubview(caption);
  headerView_->addSubview(siteLabel_);
  root->addSubview(headerView_);

  const float contentHeight = H - HEADER_HEIGHT - BOTTOM_BAR_HEIGHT;
  auto content = std::make_shared<UIOskAwareView>(UIPoint{0.0f, HEADER_HEIGHT}, UISize{W, contentHeight});
  content->setAutoresizingMask(15);
  root->addSubview(content);

  editButton_ = std::make_shared<UIIconButton>(EDIT_ICON, text(TEXT_EDIT), UIPoint{W - 92.0f, 5.0f},
                                               UISize{80.0f, 33.0f}, UIIconButton::IP_Left);
  UIStyle::styleButton(editButton_.get(), 0, 1);
  editButton_->setTitleAlignment(1);
  editButton_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  editButton_->setDrawFlags(UIView::DRF_Opaque, true, UIView::DFM_Self);
  editButton_->setToolTipProvider(helpText(TEXT_EDIT_TITLE, TEXT_EDIT_HELP));
  // A mode change that arrived before this view was loaded has left its answer in editAllowed_;
  // without this line the new button would ignore it.
  editButton_->setHidden(editAllowed_ == 0);
  editButton_->onClick = [this](UIButton*, const UIEvent&) { setEditing(editing_ == 0, true); };
  content->addSubview(editButton_);

  // The height given here is provisional: it fills the area down to the bottom and is cut back
  // once the map section below has its size.
  tableView_ = std::make_shared<UITableView>(UIPoint{0.0f, TABLE_TOP}, UISize{W, contentHeight - TABLE_TOP});
  tableView_->setDragDirectionFilter(true);
  tableView_->setAutoresizingMask(15);
  content->addSubview(tableView_);

  mapView_ = std::make_shared<SessionSidebarMapView>(services_);
  // A view loaded in the middle of editing has to start with dragging off, as setEditing acts on
  // the map just when the state changes.
  mapView_->setDragEnabled(editing_ == 0);
  mapView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
      [this](UIEventRecognizer*, const UIInputEvent*) { onMapTapped(); }, 1));
  mapSection_ = std::make_shared<UICollapsibleView>(UIPoint{0.0f, contentHeight - MAP_SECTION_HEIGHT},
                                                    UISize{W, MAP_SECTION_HEIGHT}, mapView_);
  mapSection_->setTitleText(text(TEXT_MAP));
  mapSection_->setIconText(MAP_SECTION_ICON);
  mapSection_->setBorder(EDGE_TOP, brighter(palette(31), MAP_BORDER_BRIGHTER), 1.0f);
  mapSection_->setHeaderColor(MAP_HEADER_COLOR);
  mapSection_->setContentResizing(UICollapsibleView::CR_KeepBottom);
  mapSection_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_BottomFixed);
  // The table takes the section's content height at once when it collapses, and gives it back
  // only when the expansion has ended, so the rows never hide under the growing map.
  mapSection_->onWillToggle = [this](UICollapsibleView* section, bool wasExpanded) {
    if (!wasExpanded || !tableView_) return;
    const UISize size = *tableView_->getSize();
    // With a content height of 200, a table of 400 grows to 600 as the section starts to collapse,
    // and returns to 400 after the next expansion. Both handlers must use the same height, or the
    // table would drift with each toggle.
    tableView_->setSize({size.width, size.height + section->getContentHeight()});
    tableView_->setNeedsLayout(false);
  };
  mapSection_->onDidToggle = [this](UICollapsibleView* section, bool expanded) {
    if (!expanded || !tableView_) return;
    const UISize size = *tableView_->getSize();
    tableView_->setSize({size.width, size.height - section->getContentHeight()});
    tableView_->setNeedsLayout(false);
  };
  content->addSubview(mapSection_);
  // Taking one unit less than the section's height lets the table end one unit below the section's
  // top edge, which is the thickness of the border drawn there.
  tableView_->setSize({W, (contentHeight - TABLE_TOP) - (mapSection_->getSize()->height - 1.0f)});

  // The controller is a raw pointer owned by this class and deleted in viewDidUnload. Loading a
  // second time without that step would overwrite the pointer and leak the first one.
  FATAL_ASSERT_MSG(deviceTreeController_ == nullptr, "deviceTreeController_ == NULL");
  deviceTreeController_ = new DeviceTreeController(tableView_.get(), treeDataModel_);
  tableView_->setDataSource(deviceTreeController_);
  tableView_->setDelegate(deviceTreeController_);
  // The outer callbacks are looked up when an event arrives, not copied now, so the session root
  // may set or replace them after the view is loaded.
  deviceTreeController_->deviceActivatedCallback_ = [this](tree::Data* item) {
    // The type test is what makes the cast below valid; activating an item of another type does
    // nothing.
    if (item && item->dataType == tree::CT_Device && deviceActivatedCallback_) {
      deviceActivatedCallback_(static_cast<tree::DeviceData*>(item));
    }
  };
  deviceTreeController_->credentialsChangedCallback_ = [this](tree::DeviceData* item) {
    if (deviceCredentialsChangedCallback_) deviceCredentialsChangedCallback_(item);
  };
  deviceTreeController_->favoriteActivatedCallback_ = [this](uint32_t handle) {
    if (favoriteActivatedCallback_) favoriteActivatedCallback_(handle);
  };
  deviceTreeController_->favoriteRemoveCallback_ = [this](uint32_t handle) {
    if (favorites_) favorites_->removeFavorite(handle);
  };
  deviceTreeController_->searchResultCallback_ = [this](const std::vector<video::Device*>& devices) {
    // The pins on the map follow the search: the devices found replace the contents of the site's
    // pin model. Between sites siteData_ is null and the result is dropped.
    if (siteData_) siteData_->cameraPinModel()->rebuild(devices);
  };
  deviceTreeController_->selectionMovedCallback_ = [this](const UITableView::CellState* row) { updateConfigArrow(row); };

  auto bottomBar = std::make_shared<UIView>(UIPoint{0.0f, H - BOTTOM_BAR_HEIGHT}, UISize{W, BOTTOM_BAR_HEIGHT});
  bottomBar->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_BottomFixed);
  searchBar_ = std::make_shared<UISearchBar>(UIPoint{12.0f, (BOTTOM_BAR_HEIGHT - 30.0f) * 0.5f}, UISize{W - 24.0f, 30.0f});
  searchBar_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed);
  searchBar_->setDelegate(deviceTreeController_);
  searchBar_->setToolTipProvider(helpText(TEXT_FILTER_TITLE, TEXT_FILTER_HELP));
  bottomBar->addSubview(searchBar_);
  root->addSubview(bottomBar);

  tableView_->setLink(configNavigation_.get());
  owner_->onDidChange = [this](UISplitViewController* owner, const UIViewController* child) {
    onConfigPaneVisibility(owner, child);
  };
  *out = root;
}

void SessionSidebarController::viewDidUnload() {
  // The table and the search bar are shared pointers and may outlive this call in other hands.
  // Their plain pointers to the tree controller have to be cleared before it is deleted below.
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
    tableView_->setLink(nullptr);
  }
  if (searchBar_) searchBar_->setDelegate(nullptr);
  headerView_.reset();
  siteLabel_.reset();
  tableView_.reset();
  delete deviceTreeController_;
  // The null matters beyond the assertion in loadView: the other methods test this pointer to
  // learn whether there is a tree to act on.
  deviceTreeController_ = nullptr;
}

void SessionSidebarController::viewWillAppear(UIViewController*, AnyData*) {
  if (services_->deviceManager && !listening_) {
    services_->deviceManager->addListener(&onDeviceEvents, this);
    listening_ = true;
  }
  // No device events arrive while the sidebar is off screen, so the states shown may be out of
  // date. Refreshing after the listener is added leaves no gap between the two.
  treeDataModel_->refreshDeviceStates();
  // Every appearance, not only the site's entry: the sidebar shown again by the workspace's toggle
  // (or at the entry, when the last visit left it hidden) had its updates stopped when it went,
  // and its table would stay empty.
  if (deviceTreeController_) deviceTreeController_->startUpdates();
}

void SessionSidebarController::viewDidAppear() {
  // siteJustOpened_ limits the hint to the first appearance after openSite; showing the sidebar
  // again later in the same visit does not bring it back. Under remote access there is no hint at
  // all.
  if (siteData_ && !treeDataModel_->isRemoteAccess() && siteData_->offerEditHint() && siteJustOpened_ && editButton_) {
    if (IUIViewManager* manager = UIViewManager::instance()) {
      if (UINotificationCenter* center = manager->getNotificationCenter()) {
        std::shared_ptr<UIView> target = editButton_;
        center->showInteractionHint(target, text(TEXT_EDIT_HINT), HINT_AT_VIEW);
      }
    }
  }
  if (mapSection_) setMapSectionShown(!(siteData_ && isCloudSite(siteData_->lobby())));
  siteJustOpened_ = 0;
}

void SessionSidebarController::viewWillDisappear(UIViewController*) {
  if (listening_ && services_->deviceManager) services_->deviceManager->removeListener(&onDeviceEvents, this);
  listening_ = false;
}

void SessionSidebarController::viewDidDisappear() {
  // Leaving the screen ends editing through setEditing, which commits the edits. It runs without
  // animation, as the view has already gone.
  if (editing_) setEditing(false, false);
  if (deviceTreeController_) deviceTreeController_->stopUpdates();
}

// Needs non-null site data, though its lobby may be null, which gives an empty title. When the
// model does not accept the lobby the result is false and the title, favorites and map are left as
// they were.
bool SessionSidebarController::openSite(SiteSessionData* siteData, uint32_t networkZone) {
  siteData_ = siteData;
  networkZone_ = networkZone;
  // Addresses still waiting belong to devices of the previous site and must not be written into
  // the one being opened.
  pendingAddresses_.clear();
  configNavigation_->setCameraPinModel(siteData->cameraPinModel());
  if (!treeDataModel_->setLobby(siteData->lobby(), networkZone, &siteData->userData())) return false;
  siteJustOpened_ = 1;
  if (siteLabel_) siteLabel_->setText(siteData->lobby() ? siteData->lobby()->getInfo().label : u"");
  favorites_ = siteData->favoriteManager();
  favorites_->setDelegate(treeDataModel_);
  if (deviceTreeController_) {
    // Must come after setLobby, so that the answers describe the new site. Content is locked under
    // remote access unless the configuration mode is CM_Remote; without remote access it is not
    // locked.
    const bool locked = treeDataModel_->isRemoteAccess() && treeDataModel_->configurationMode() != CM_Remote;
    deviceTreeController_->setSiteContentLocked(locked ? 1 : 0);
  }
  if (mapView_) {
    mapView_->setup(siteData);
    mapSection_->setExpanded(siteData->userData().mapState().collapsed() == 0);
  }
  return true;
}

// The tree and map states are written into the site's user data, so this has to run while that
// data still exists. siteData_ is cleared last because the map state is stored through it.
void SessionSidebarController::closeSite() {
  networkZone_ = 0;
  if (deviceTreeController_) deviceTreeController_->detach();
  treeDataModel_->storeTreeState();
  if (favorites_) favorites_->setDelegate(nullptr);
  // Stores the opposite of the expanded state: an expanded section is saved as 0, which openSite
  // reads back as expanded.
  if (siteData_ && mapSection_) siteData_->userData().mapState().setCollapsed(mapSection_->isExpanded() ? 0 : 1);
  if (searchBar_) searchBar_->clear();
  pendingAddresses_.clear();
  siteData_ = nullptr;
}

void SessionSidebarController::setEditing(bool editing, bool animated) {
  // The edit button, the pane's close handler, a mode change and the sidebar's disappearance all
  // end up here, so a request for the current state has to do nothing. Otherwise edits could be
  // committed twice.
  if ((editing_ != 0) == editing) return;
  if (deviceTreeController_) deviceTreeController_->setEditing(editing, animated);
  if (editButton_) editButton_->setTitle(text(editing ? TEXT_DONE : TEXT_EDIT));
  if (owner_->isViewLoaded()) owner_->setChildHidden(configNavigation_.get(), !editing);
  if (editing) {
    treeDataModel_->startConfiguration();
  } else {
    treeDataModel_->commitEdits();
  }
  if (mapView_) mapView_->setDragEnabled(!editing);
  // Changed last, so code called back from the steps above still reads the previous state.
  editing_ = editing ? 1 : 0;
}

// Both kinds of state set the same hidden flag of the favorites category, so the latest one wins.
// Kind 0 carries the workspace mode and also governs the edit button; kind 1 carries the flag
// itself.
void SessionSidebarController::onWorkspaceStateChanged(const WorkspaceState& state) {
  workspaceState_ = state;
  switch (state.kind) {
    case 0: {
      const bool forensics = state.value == MODE_FORENSICS;
      if (deviceTreeController_) deviceTreeController_->setCategoryHidden(FAVORITES_CATEGORY, forensics ? 1 : 0);
      if (editButton_) editButton_->setEnabled(!forensics);
      break;
    }
    case 1:
      // The low byte alone decides: 1 hides the category, while 0x100 is masked to 0 and shows it.
      if (deviceTreeController_) deviceTreeController_->setCategoryHidden(FAVORITES_CATEGORY, state.value & 0xff);
      break;
    default:
      break;
  }
}

void SessionSidebarController::expandMap() {
  if (mapSection_ && !mapSection_->isExpanded()) mapSection_->setExpanded(true);
}

void SessionSidebarController::onConfigPaneVisibility(UISplitViewController* owner, const UIViewController* child) {
  IUIViewManager* manager = UIViewManager::instance();
  UINavigationController* navigation = manager ? manager->getRootNavigationController() : nullptr;
  // The split view reports changes of its other children too; those must not touch the cover or
  // the back button.
  if (!navigation || child != configNavigation_.get()) return;
  // Works from the pane's real visibility rather than from editing_, which setEditing has not yet
  // updated if the split view reports the change during that call.
  const bool shown = !owner->isChildHidden(child);
  owner->setCoverView(WORKSPACE_CHILD, shown);
  // While the pane is open the workspace is covered and the back button is off, so the user has to
  // finish editing before going back.
  navigation->setBackButtonEnabled(!shown);
  setHeaderLook(shown);
}

void SessionSidebarController::setHeaderLook(bool editing) {
  if (!headerView_) return;
  if (editing) {
    headerView_->setBackgroundColor(palette(EDITING_HEADER_COLOR));
    headerView_->setBorder(EDGE_LEFT, brighter(palette(EDITING_HEADER_COLOR), EDITING_BORDER_BRIGHTER), 1.0f);
  } else {
    headerView_->setBackgroundColor(palette(HEADER_COLOR));
    headerView_->setBorder(EDGE_LEFT, HEADER_BORDER, 1.0f);
  }
}

void SessionSidebarController::onConfigurationModeChanged(uint32_t mode) {
  if (editButton_) editButton_->setHidden(mode == CM_None);
  // Losing the right to configure in the middle of an edit closes the pane as well; hiding the
  // button alone would leave the user in it.
  if (mode == CM_None && editing_) setEditing(false, true);
  editAllowed_ = mode != CM_None ? 1 : 0;
}

void SessionSidebarController::onMapTapped() {
  if (editing_ || !mapView_) return;
  SidebarMapRect rect{};
  mapView_->visibleRect(&rect);
  // The rectangle lives on this stack frame, so the receiver has to copy it if it needs it after
  // the callback returns.
  if (mapTappedCallback_) mapTappedCallback_(&rect);
}

void SessionSidebarController::updateConfigArrow(const UITableView::CellState* row) {
  if (!row || !tableView_) {
    // With no row to point at, -1 is passed in place of a position.
    configNavigation_->setArrowPosition(-1.0f);
    return;
  }
  std::shared_ptr<UIView> pane;
  configNavigation_->getView(&pane);
  UIPoint converted{};
  // Takes the vertical middle of the row and moves it from the table's coordinates into the
  // pane's. A row at 120 with height 40 gives 140 in the table before conversion.
  pane->convertPoint(&converted, {0.0f, row->currentY + row->height * 0.5f}, tableView_.get());
  configNavigation_->setArrowPosition(converted.y);
}

void SessionSidebarController::setMapSectionShown(bool shown) {
  // Hidden and shown being unequal means the section is already as asked. Returning here keeps the
  // table from being resized twice for one change.
  if (mapSection_->isHidden() != shown) return;
  mapSection_->setHidden(!shown);
  if (!tableView_) return;
  const float height = mapSection_->getSize()->height;
  const UISize size = *tableView_->getSize();
  // The table takes over the space of a hidden section: with a section of 240, a table of 400
  // becomes 640, and 400 again when the section returns.
  tableView_->setSize({size.width, size.height + (shown ? -height : height)});
  tableView_->setNeedsLayout(false);
}

// The context is the this pointer given to addListener. Removal passes the same function and
// context, so the two calls have to stay in step.
void SessionSidebarController::onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count) {
  auto* self = static_cast<SessionSidebarController*>(context);
  for (uint32_t i = 0; i < count; ++i) self->handleDeviceEvent(events[i]);
}

void SessionSidebarController::handleDeviceEvent(const video::DeviceEvent& event) {
  switch (event.kind) {
    case video::DE_StateChanged:
      treeDataModel_->updateDeviceStatus(event.device, event.payload.state);
      // Logon and address report can come in either order. This handles an address that was
      // already waiting when the device became ready; the address case below handles the reverse.
      if (event.device && event.payload.state == video::DS_Ready) takeAddressOfLoggedOnDevice(event.device);
      break;
    case video::DE_AddressChanged: {
      // A new address comes from a scan answer, which anyone on the network can give: it is kept
      // for the site only once the device has logged on there with its own credentials.
      if (!event.device || !isStorableDeviceAddress(event.payload.address.ipv4, event.payload.address.ipv6)) break;
      const sys::UUID& id = *event.device->getId();
      // Dropping the device's earlier entry first leaves at most one per device, so the newest
      // report is the one checked at logon.
      std::erase_if(pendingAddresses_, [&](const PendingAddress& p) { return sys::uuidEquals(p.deviceId, id); });
      PendingAddress pending{id, event.payload.address.ipv4, {}};
      std::memcpy(pending.ipv6, event.payload.address.ipv6, 16);
      pendingAddresses_.push_back(pending);
      // A device that is logged on at that address already.
      if (event.device->getState() == video::DS_Ready) takeAddressOfLoggedOnDevice(event.device);
      break;
    }
    default:
      break;
  }
}

void SessionSidebarController::takeAddressOfLoggedOnDevice(video::Device* device) {
  const sys::UUID& id = *device->getId();
  auto it = std::find_if(pendingAddresses_.begin(), pendingAddresses_.end(),
                         [&](const PendingAddress& p) { return sys::uuidEquals(p.deviceId, id); });
  if (it == pendingAddresses_.end()) return;
  net::NetAddress current;
  // Without a URL record there is nothing to compare with, and the address goes on waiting.
  if (!device->getUrlRecordForMode(current, 0)) return;
  char host[net::MAX_HOSTNAME_LENGTH + 1];
  hostOf(it->ipv4, it->ipv6, host);
  if (std::strcmp(host, current.hostname) != 0) return;
  // Copied because the erase below invalidates the iterator. Erasing before the model is told
  // means that an event raised by the update would not find the same entry again.
  const PendingAddress taken = *it;
  pendingAddresses_.erase(it);
  treeDataModel_->updateDeviceAddress(device, taken.ipv4, taken.ipv6);
}

}  // namespace app
