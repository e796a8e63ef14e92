/*
 * Puts the sidebar of an open site through clicks, device events, workspace states and repeated
 * visits, then reads back its views, the tree model and the site's data. The fixture builds the
 * services, a three-column split view and a site of two cameras for a test; enter() opens the site
 * and pushes the screen, and leave() pops the screen before it closes the site. Deferred work and
 * animation advance through settle() or the manual clock, so a check placed before settle() is
 * about what happens at once. Lobby, site data and sidebar outlive a visit, which lets a test
 * change one of them and enter again to see the effect.
 */
#include "app/session/session_sidebar_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/configuration/config_navigation_controller.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/tree_data_model.h"
#include "app/favorites/favorite_manager.h"
#include "app/lobby/lobby_user_data.h"
#include "app/platform/app_services.h"
#include "app/session/site_session_data.h"
#include "fakes/quiet_tile_provider.h"
#include "foundation/utils/heap.h"
#include "foundation/platform/task_queue.h"
#include "kit/view_manager_harness.h"
#include "lobby/lobby_test_support.h"
#include "scripted_device_manager.h"
#include "ui/button.h"
#include "ui/core/any_data.h"
#include "ui/collapsible_view.h"
#include "ui/core/style/ui_style.h"
#include "ui/icon_button.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "ui/search_bar.h"
#include "ui/split_view_controller.h"
#include "ui/text_field.h"
#include "video/device/device_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace {

// Looks a colour up by its style id, so that the tests compare with the style's entry and not with
// fixed colour values.
UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// The sidebar as the session root holds it: the first column of a split view whose second column
// is the sidebar's configuration pane and whose third is a stand-in workspace, pushed on the real
// view manager's root navigation (manual clock) with an open site of two cameras over scripted
// devices.
class SessionSidebarTest : public lobbytest::LobbyEnvironment {
 protected:
  void SetUp() override {
    LobbyEnvironment::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // code below would go on with services that were not set up.
    if (HasFatalFailure()) return;
    startManager();
    // The main task queue is process-wide state, so TearDown puts it back to null once the objects
    // built here are gone.
    sys::setMainTaskQueue(queue_);
    tiles_ = std::make_unique<fakes::QuietTileProvider>(root_.string());
    services_ = {};
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.lobbyManager = manager_;
    services_.deviceManager = &devices_;
    services_.mainTaskQueue = queue_;
    services_.tileDataProvider = tiles_->provider.get();
    harness_ = std::make_unique<uitest::ViewManagerHarness>();
    // The screen below the session, as the site selection is.
    harness_->manager->getRootNavigationController()->pushViewController(std::make_shared<UIViewController>(), 0,
                                                                          nullptr);
    site_ = std::make_unique<app::SiteSessionData>(&services_);
    owner_ = std::make_shared<UISplitViewController>();
    sidebar_ = std::make_shared<app::SessionSidebarController>(&services_, site_->treeDataModel(), owner_.get());
    // The order of the three addChildWithSize calls fixes the child indexes used by the tests: 0
    // is the sidebar, 1 the configuration pane, 2 the workspace. Inserting a column in between
    // would make setChildHidden(1, ...) act on the wrong one.
    owner_->addChildWithSize(sidebar_, 250.0f);
    owner_->addChildWithSize(sidebar_->configurationPane(), 500.0f);
    workspace_ = std::make_shared<uitest::ProbeController>("workspace", &harness_->log, UIPoint{}, UISize{800, 600});
    owner_->addChildWithSize(workspace_, -1.0f);
    // The callback receives a pointer, so the rectangle itself is copied for checks made after the
    // click.
    sidebar_->mapTappedCallback_ = [this](const app::SidebarMapRect* r) { taps_.push_back(*r); };
    lobby_ = lby::createLobby(utils::defaultHeap(), true, nullptr);
    lobby_->getInfo().setLabel(u"Harbour");
    for (uint8_t n = 1; n <= 2; ++n) {
      lby::LobbyDeviceEntry* camera = lobby_->addDevice();
      camera->kind = lby::LDK_User;
      camera->line = 1;
      camera->mac[5] = n;
      // The id is computed from the MAC and the line, so both have to be filled in first.
      camera->deviceId = lby::DeviceKey(camera->mac, camera->line).id;
      lby::copyText(camera->name, lby::LOBBY_LABEL_UNITS, n == 1 ? u"Gate" : u"Pier");
      const uint8_t address[4] = {10, 0, 0, n};
      std::memcpy(camera->localIpv4, address, 4);
      camera->localHttpPort = 80;
    }
  }
  // Goes from users to what they use: a visit still open is left, then the sidebar, the split view
  // and the workspace go, and only then the site data. The lobby is a raw pointer handed to the
  // site data, so it is destroyed after it. The null and entered_ checks let this run after a
  // SetUp that returned early.
  void TearDown() override {
    if (entered_) leave();
    sidebar_.reset();
    owner_.reset();
    workspace_.reset();
    site_.reset();
    harness_.reset();
    tiles_.reset();
    sys::setMainTaskQueue(nullptr);
    devices_.destroyAllDevices(false);
    if (lobby_) lby::destroyLobby(lobby_);
    LobbyEnvironment::TearDown();
  }

  // As the root enters a site: the sidebar opens it, the screen comes with a payload and the pane
  // is hidden.
  void enter() {
    std::shared_ptr<UIView> view;
    owner_->getView(&view);
    // Runs on each visit, so a lobby flag or type changed between two visits is in place when
    // openSite() is called. The favorites are loaded before the site is opened. If openSite()
    // fails, the assertion leaves only this helper, and entered_ stays false so that TearDown does
    // not leave a visit that never began.
    site_->setLobby(lobby_);
    site_->favoriteManager()->loadFromUserData(site_->userData());
    ASSERT_TRUE(sidebar_->openSite(site_.get(), 1));
    harness_->manager->getRootNavigationController()->pushViewController(owner_, 0, std::make_shared<AnyData>());
    owner_->setChildHidden(1, true);
    entered_ = true;
    settle();
  }
  // The screen is popped and settled first, so the sidebar has disappeared before its site is
  // closed. Clearing entered_ keeps TearDown from leaving a second time.
  void leave() {
    harness_->manager->getRootNavigationController()->popToRootViewController(0);
    settle();
    sidebar_->closeSite();
    entered_ = false;
  }
  void settle() { harness_->settle(); }
  // Sends a press and a release at the middle of the view, in window coordinates: a view 60 wide
  // and 20 high is hit at (30, 10) from its corner. Only the point is sent, not the view, so the
  // view must be laid out and uncovered there. Both events go out before settling and carry a tap
  // count of 1, making them one single tap.
  void click(UIView* view) {
    UIPoint p;
    view->convertToWindow(&p, {view->getSize()->width / 2, view->getSize()->height / 2});
    UIInputEvent down = uitest::press(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
    UIInputEvent up = uitest::release(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
    down.pointer.touches[0].tapCount = up.pointer.touches[0].tapCount = 1;
    harness_->send(down);
    harness_->send(up);
    settle();
  }
  bool paneShown() { return !owner_->isChildHidden(1); }
  // The split view has a single cover view, so its parent tells which column is covered; a parent
  // other than the workspace's view counts as not covered.
  bool workspaceCovered() {
    std::shared_ptr<UIView> view;
    workspace_->getView(&view);
    return owner_->getCoverView()->getParentView() == view.get();
  }
  bool backEnabled() { return harness_->manager->getRootNavigationController()->getBarBackButton()->isEnabled(); }
  uint64_t rows() { return sidebar_->tableView()->getNumberOfRows(); }
  float tableHeight() { return sidebar_->tableView()->getSize()->height; }
  // Counts the overlay's subviews by their dynamic type, so other things shown in the overlay do
  // not disturb the number.
  size_t hints() {
    size_t n = 0;
    for (const UISubviewEntry& e : harness_->manager->getOverlayLayer()->getSubviews()) {
      if (dynamic_cast<UIInteractionHintView*>(e.view.get())) ++n;
    }
    return n;
  }
  // Finds the scripted device by the key of camera n. The tests call it after enter() and check
  // the result for null before using it.
  ScriptedDevice* device(uint8_t n) {
    const uint8_t mac[6] = {0, 0, 0, 0, 0, n};
    return devices_.scripted(lby::DeviceKey(mac, 1).id);
  }
  lby::LobbyDeviceEntry* entry(uint8_t n) {
    const uint8_t mac[6] = {0, 0, 0, 0, 0, n};
    return lobby_->findDevice(lby::DeviceKey(mac, 1).id);
  }
  // Takes the IPv4 address as a number with the first octet in the highest byte: 0x0A000009 is
  // 10.0.0.9. The IPv6 bytes are written from the front in the order given, and the list may hold
  // at most the 16 bytes of an address.
  static video::DeviceEvent addressEvent(video::Device* d, uint32_t ipv4, std::initializer_list<uint8_t> v6 = {}) {
    video::DeviceEvent e{};
    e.kind = video::DE_AddressChanged;
    e.device = d;
    e.payload.address.ipv4 = ipv4;
    size_t i = 0;
    for (uint8_t b : v6) e.payload.address.ipv6[i++] = b;
    return e;
  }
  static video::DeviceEvent stateEvent(video::Device* d, uint32_t state) {
    video::DeviceEvent e{};
    e.kind = video::DE_StateChanged;
    e.device = d;
    e.payload.state = state;
    return e;
  }
  // The device logged on at a host.
  void logOn(ScriptedDevice* d, const char* host) {
    // Host and state are set on the device before the event is delivered, so a listener that looks
    // at the device while handling the event finds the address it logged on at. An IPv6 host is
    // written in brackets.
    d->address.setHost(host, 80);
    d->state = video::DS_Ready;
    devices_.deliver({stateEvent(d, video::DS_Ready)});
  }

  std::unique_ptr<fakes::QuietTileProvider> tiles_;
  // Holds raw pointers to the provider, the device manager and the other services, so those have
  // to outlive the objects that were given its address.
  app::AppServices services_;
  ScriptedDeviceManager devices_;
  std::unique_ptr<uitest::ViewManagerHarness> harness_;
  std::unique_ptr<app::SiteSessionData> site_;
  std::shared_ptr<UISplitViewController> owner_;
  std::shared_ptr<app::SessionSidebarController> sidebar_;
  std::shared_ptr<uitest::ProbeController> workspace_;
  // Owned by the fixture and freed with destroyLobby(); the site data is only handed the pointer.
  lby::Lobby* lobby_ = nullptr;
  std::vector<app::SidebarMapRect> taps_;
  bool entered_ = false;
};

TEST_F(SessionSidebarTest, TheColumnShowsTheSiteWithItsTreeMapAndSearch) {
  enter();
  std::shared_ptr<UIView> root;
  sidebar_->getView(&root);
  EXPECT_EQ(root->getSize()->width, 250.0f);
  EXPECT_EQ(*sidebar_->headerView()->getPosition(), (UIPoint{60, 0}));
  EXPECT_EQ(*sidebar_->headerView()->getSize(), (UISize{206, 60}));
  // The header has entry 32 outside editing and entry 8 during it, as the edit test below shows.
  EXPECT_EQ(sidebar_->headerView()->getBackgroundColor(), palette(32));
  EXPECT_EQ(sidebar_->siteLabel()->getText(), u"Harbour");
  EXPECT_FALSE(sidebar_->editButton()->isHidden());  // a local site is edited here
  EXPECT_EQ(sidebar_->editButton()->getTitle(), u"Edit");
  // The table ends one pixel below the map section's top; the search bar sits in the bottom bar.
  UIPoint tableBottom, sectionTop;
  sidebar_->tableView()->convertToWindow(&tableBottom, {0, tableHeight()});
  sidebar_->mapSection()->convertToWindow(&sectionTop, {0, 0});
  EXPECT_EQ(tableBottom.y, sectionTop.y + 1.0f);
  UIPoint search;
  sidebar_->searchBar()->convertToWindow(&search, {0, 0});
  // The window is 600 high, so the bar's top is at 555. With a margin of 12 on both sides, the
  // column's 250 leave the width of 226 checked next.
  EXPECT_EQ(search, (UIPoint{12, 600 - 45}));
  EXPECT_EQ(sidebar_->searchBar()->getSize()->width, 226.0f);
  // Cameras heading, two cameras, favorites heading.
  EXPECT_GE(rows(), 3u);
  EXPECT_TRUE(sidebar_->deviceTreeController()->isUpdating());
}

TEST_F(SessionSidebarTest, EditShowsThePaneCoversTheWorkspaceAndDoneReversesIt) {
  // The map must be open for its view to be clicked later on. The state is set before enter(),
  // because the sidebar takes it over when the site is opened.
  site_->userData().mapState().setCollapsed(0);
  enter();
  ASSERT_FALSE(paneShown());
  EXPECT_TRUE(backEnabled());
  click(sidebar_->editButton());
  EXPECT_TRUE(sidebar_->isEditing());
  EXPECT_EQ(sidebar_->editButton()->getTitle(), u"Done");
  EXPECT_TRUE(paneShown());
  EXPECT_TRUE(workspaceCovered());
  EXPECT_FALSE(backEnabled());
  EXPECT_EQ(sidebar_->headerView()->getBackgroundColor(), palette(8));
  EXPECT_TRUE(sidebar_->deviceTreeController()->isEditing());
  EXPECT_FALSE(sidebar_->mapView()->isDragEnabled());
  EXPECT_EQ(sidebar_->configurationPane()->siteKind(), ConfigNavigationController::SK_DeviceSite);
  EXPECT_NE(sidebar_->configurationPane()->currentPage(), nullptr);

  // A tap on the map opens nothing while editing.
  click(sidebar_->mapView());
  EXPECT_TRUE(taps_.empty());

  // The same button now has to undo each change its first click made: title, pane, cover, back
  // button, header colour, map dragging and the tree's editing state.
  click(sidebar_->editButton());
  EXPECT_FALSE(sidebar_->isEditing());
  EXPECT_EQ(sidebar_->editButton()->getTitle(), u"Edit");
  EXPECT_FALSE(paneShown());
  EXPECT_FALSE(workspaceCovered());
  EXPECT_TRUE(backEnabled());
  EXPECT_EQ(sidebar_->headerView()->getBackgroundColor(), palette(32));
  EXPECT_EQ(sidebar_->headerView()->getBorderColor(), app::SessionSidebarController::HEADER_BORDER);
  EXPECT_TRUE(sidebar_->mapView()->isDragEnabled());
  EXPECT_FALSE(sidebar_->deviceTreeController()->isEditing());

  // The same state again changes nothing; the pane's Close ends editing as Done does.
  sidebar_->setEditing(false, true);
  EXPECT_FALSE(paneShown());
  sidebar_->setEditing(true, true);
  settle();
  ASSERT_TRUE(paneShown());
  // Calls the pane's handler directly, which shows that ending the editing does not depend on the
  // Edit button having been clicked.
  sidebar_->configurationPane()->closeHandler();
  settle();
  EXPECT_FALSE(sidebar_->isEditing());
  EXPECT_FALSE(paneShown());

  // Not while editing: the map is tapped out with the area it shows.
  click(sidebar_->mapView());
  // Exactly one tap also proves that the earlier click, made while editing, was not held back and
  // reported late. The assertion guards the index used below.
  ASSERT_EQ(taps_.size(), 1u);
  app::SidebarMapRect shown{};
  sidebar_->mapView()->visibleRect(&shown);
  EXPECT_EQ(taps_[0].top, shown.top);
  EXPECT_EQ(taps_[0].right, shown.right);
}

TEST_F(SessionSidebarTest, ASiteWithoutConfigurationModeHasNoEditAndLosingItEndsEditing) {
  enter();
  sidebar_->setEditing(true, false);
  settle();
  ASSERT_TRUE(paneShown());
  TreeDataModel* model = site_->treeDataModel();
  // Raises the model's mode event by hand in the middle of editing. The sidebar has to end the
  // editing itself, or the pane would stay open with no button left to close it.
  model->modeChanged(*model, CM_None);
  settle();
  EXPECT_FALSE(sidebar_->isEditing());
  EXPECT_FALSE(paneShown());
  EXPECT_TRUE(sidebar_->editButton()->isHidden());
  EXPECT_FALSE(sidebar_->isEditAllowed());
  // The flag set next is looked at when a site is opened, so this visit has to end first.
  leave();

  // A site not kept on disk cannot be configured.
  lobby_->getInfo().flags |= lby::LOBBY_FLAG_NOT_PERSISTENT;
  enter();
  EXPECT_TRUE(sidebar_->editButton()->isHidden());
}

TEST_F(SessionSidebarTest, TheWorkspaceStateHidesTheFavoritesAndEdit) {
  // With one favorite saved, hiding the favorites changes the number of rows, which is how the
  // loop below recognises it.
  ASSERT_TRUE(site_->favoriteManager()->addFavorite(u"Night"));
  enter();
  const uint64_t all = rows();
  // The cases run in order on one open site, so the second also checks that leaving the first
  // state brings favorites and Edit back. In the last case 0x100 has the low byte 0 and therefore
  // acts as {1, 0}, unlike {1, 1}, which hides the favorites.
  const struct {
    uint32_t kind, value;
    bool favorites, edit;
  } cases[] = {
      {0, 2, false, false},  // Forensics
      {0, 0, true, true},    // Live
      {0, 1, true, true},    // Playback
      {1, 1, false, true},   // the wall's layout editing
      {7, 2, false, true},   // another kind: nothing
      {1, 0x100, true, true},  // only the low byte counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.value);
    sidebar_->onWorkspaceStateChanged({c.kind, c.value});
    settle();
    // Compares two truth values: the row count equals the full count exactly when the favorites
    // are expected.
    EXPECT_EQ(rows() == all, c.favorites) << rows() << " of " << all;
    EXPECT_EQ(sidebar_->editButton()->isEnabled(), c.edit);
    // The state is stored as it came, even for kind 7.
    EXPECT_EQ(sidebar_->workspaceState().kind, c.kind);
  }
}

TEST_F(SessionSidebarTest, CollapsingGivesTheTableItsHeightAtOnceExpandingOnlyAtTheEnd) {
  site_->userData().mapState().setCollapsed(0);
  enter();
  ASSERT_TRUE(sidebar_->mapSection()->isExpanded());
  // Both heights are measured while the map is open. Collapsing removes the content but keeps the
  // section's heading, so the table gains just the content height: with a content of 200, say, a
  // table of 300 grows to 500.
  const float expanded = tableHeight();
  const float content = sidebar_->mapSection()->getContentHeight();
  sidebar_->mapSection()->toggle();
  EXPECT_EQ(tableHeight(), expanded + content);  // before any frame
  settle();
  EXPECT_EQ(tableHeight(), expanded + content);
  sidebar_->expandMap();
  // Moves the clock a part of the way, without settling. The step has to stay shorter than the
  // expansion, otherwise the check would see the final height.
  harness_->clock.advance(0.1f);
  EXPECT_EQ(tableHeight(), expanded + content);  // not while the map grows
  settle();
  EXPECT_EQ(tableHeight(), expanded);
  sidebar_->expandMap();  // already open
  settle();
  EXPECT_EQ(tableHeight(), expanded);
  // The state goes back into the site's data.
  sidebar_->mapSection()->toggle();
  settle();
  leave();
  // Read after leave(), when the site is closed: 1 stands for collapsed, and the test began with
  // 0.
  EXPECT_EQ(site_->userData().mapState().collapsed(), 1);
}

TEST_F(SessionSidebarTest, CloudSitesShowNoMap) {
  enter();
  const float withMap = tableHeight();
  // The height of the whole section, heading included. A hidden map gives all of it to the table,
  // where a collapsed one gives only its content.
  const float section = sidebar_->mapSection()->getSize()->height;
  EXPECT_FALSE(sidebar_->mapSection()->isHidden());
  leave();
  const struct {
    uint32_t type;
    bool map;
  } cases[] = {{lby::LOBBY_TYPE_CLOUD, false}, {0, true}, {lby::LOBBY_TYPE_CLOUD_ACCOUNT, false}};
  // The type is changed between visits, never during one. The local site in the middle checks that
  // the map comes back after a cloud site and that the table returns to its first height.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    lobby_->getInfo().type = c.type;
    enter();
    EXPECT_EQ(sidebar_->mapSection()->isHidden(), !c.map);
    EXPECT_EQ(tableHeight(), c.map ? withMap : withMap + section);
    leave();
  }
}

TEST_F(SessionSidebarTest, TheEditHintShowsOnceForAJustOpenedLocalSite) {
  site_->setOfferEditHint(true);
  enter();
  EXPECT_EQ(hints(), 1u);
  // Shown again without opening the site again (the sidebar toggled off and on): no second hint.
  owner_->setChildHidden(0, true);
  settle();
  // The two state checks make sure the sidebar really went away and came back; without them an
  // unchanged hint count would prove nothing.
  ASSERT_EQ(sidebar_->getCurrentState(), UIViewController::AS_DidDisappear);
  owner_->setChildHidden(0, false);
  settle();
  ASSERT_EQ(sidebar_->getCurrentState(), UIViewController::AS_DidAppear);
  EXPECT_EQ(hints(), 1u);
  leave();
  // A hint may still be in the overlay from the visit before, so the following visits are compared
  // with this count and not with zero.
  const size_t before = hints();
  site_->setOfferEditHint(false);
  enter();
  EXPECT_EQ(hints(), before);
  leave();
  site_->setOfferEditHint(true);
  enter();
  EXPECT_EQ(hints(), before + 1);
}

TEST_F(SessionSidebarTest, DeviceEventsReachTheTreeOnlyWhileShown) {
  enter();
  // Counts the registrations whose context is this sidebar. Listeners registered by others are
  // left out, and a second registration by the sidebar would show as 2.
  const auto listening = [this] {
    return std::count_if(devices_.listeners.begin(), devices_.listeners.end(),
                         [this](const ScriptedDeviceManager::Listener& l) { return l.context == sidebar_.get(); });
  };
  ASSERT_EQ(listening(), 1);
  ScriptedDevice* gate = device(1);
  ASSERT_NE(gate, nullptr);
  tree::DeviceData* item = site_->treeDataModel()->findDeviceDataById(gate->id);
  ASSERT_NE(item, nullptr);
  devices_.deliver({stateEvent(gate, video::DS_AccessDenied)});
  // The event is expected to arrive in the model's item, not just in a row of the table.
  EXPECT_EQ(item->status_.severity, 3u);
  leave();
  EXPECT_EQ(listening(), 0);
  EXPECT_FALSE(sidebar_->deviceTreeController()->isUpdating());
}

// The workspace's toggle hides and shows the sidebar: shown again, within the visit or at the next
// one, the tree's table is filled and follows the model again.
TEST_F(SessionSidebarTest, TheTreeIsUpdatedAgainWhenTheSidebarIsShownAgain) {
  enter();
  ASSERT_TRUE(sidebar_->deviceTreeController()->isUpdating());
  owner_->setChildHidden(0, true);
  settle();
  EXPECT_FALSE(sidebar_->deviceTreeController()->isUpdating());
  owner_->setChildHidden(0, false);
  settle();
  EXPECT_TRUE(sidebar_->deviceTreeController()->isUpdating());
  // A favorite saved meanwhile is a row of the table, as of the model.
  ASSERT_TRUE(site_->favoriteManager()->addFavorite(u"Entrance"));
  settle();
  // The table must have as many rows as the model lists. A table that missed the new favorite
  // while it was hidden or just after would be one short.
  EXPECT_EQ(rows(), site_->treeDataModel()->root().listedCount());
  // Left with the sidebar hidden, the next visit shows it once the screen is up, as the root does.
  owner_->setChildHidden(0, true);
  settle();
  leave();
  // The split view is the same object on each visit and enter() hides only the pane, so the
  // sidebar is still hidden here from before leave().
  enter();
  owner_->setChildHidden(0, false);
  settle();
  EXPECT_TRUE(sidebar_->deviceTreeController()->isUpdating());
  EXPECT_GE(rows(), 3u);
  EXPECT_EQ(rows(), site_->treeDataModel()->root().listedCount());
}

// A device's new address is a scan's answer: it is kept for the site only once the device logged
// on there, unchanged, and never an address no device can have.
TEST_F(SessionSidebarTest, AReportedAddressIsKeptOnlyOnceTheDeviceLoggedOnThere) {
  enter();
  ScriptedDevice* gate = device(1);
  ASSERT_NE(gate, nullptr);
  // Each case reports an address, then logs the device on at a host. Loopback and multicast log on
  // exactly where reported, so they are refused for the address itself; the "elsewhere" case has a
  // usable address but another host. The order counts: the kept cases come last and change the
  // entry the later checks start from.
  const struct {
    const char* name;
    video::DeviceEvent event;
    const char* host;  // where the device then logs on
    bool kept;
  } cases[] = {
      {"no address", addressEvent(gate, 0), "10.0.0.1", false},
      {"no address, all ones", addressEvent(gate, 0xFFFFFFFF), "10.0.0.1", false},
      {"loopback", addressEvent(gate, 0x7F000001), "127.0.0.1", false},
      {"multicast", addressEvent(gate, 0xE0000001), "224.0.0.1", false},
      {"logged on elsewhere", addressEvent(gate, 0x0A000009), "10.0.0.1", false},
      {"IPv4", addressEvent(gate, 0x0A000009), "10.0.0.9", true},
      {"IPv6 only, value 0", addressEvent(gate, 0, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07}),
       "[2001:db8::7]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since entry() returns the live entry that the events may change.
    lby::LobbyDeviceEntry before = *entry(1);
    // Set without an event, so that the log-on that follows is a real change from disconnected to
    // ready.
    gate->state = video::DS_Disconnected;
    devices_.deliver({c.event});
    // Nothing is taken from the report itself.
    EXPECT_EQ(std::memcmp(entry(1)->localIpv4, before.localIpv4, 4), 0);
    logOn(gate, c.host);
    if (!c.kept) {
      EXPECT_EQ(std::memcmp(entry(1)->localIpv4, before.localIpv4, 4), 0);
      EXPECT_EQ(std::memcmp(entry(1)->localIpv6, before.localIpv6, 16), 0);
      continue;
    }
    // Splits the number into octets, highest first: 0x0A000009 gives 10, 0, 0, 9. In the IPv6-only
    // case the value is 0, so the entry's old IPv4 address is expected to be replaced by zeros.
    const uint32_t v4 = c.event.payload.address.ipv4;
    const uint8_t bytes[4] = {static_cast<uint8_t>(v4 >> 24), static_cast<uint8_t>(v4 >> 16),
                              static_cast<uint8_t>(v4 >> 8), static_cast<uint8_t>(v4)};
    EXPECT_EQ(std::memcmp(entry(1)->localIpv4, bytes, 4), 0);
    EXPECT_EQ(std::memcmp(entry(1)->localIpv6, c.event.payload.address.ipv6, 16), 0);
    EXPECT_TRUE(site_->treeDataModel()->isModified());
    // Kept once: another log-on takes nothing more.
    site_->treeDataModel()->commitEdits();
    // The modified mark was just cleared by commitEdits(), so it would come back if the report
    // were applied a second time.
    logOn(gate, c.host);
    EXPECT_FALSE(site_->treeDataModel()->isModified());
  }
  // The same address again does not mark the site for saving.
  site_->treeDataModel()->commitEdits();
  // Repeats the address that the last case of the loop left in the entry.
  devices_.deliver({addressEvent(gate, 0, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x07})});
  logOn(gate, "[2001:db8::7]");
  EXPECT_FALSE(site_->treeDataModel()->isModified());
  // An address the site's entry holds already.
  devices_.deliver({addressEvent(device(2), 0x0A000002)});
  logOn(device(2), "10.0.0.2");
  EXPECT_FALSE(site_->treeDataModel()->isModified());
}

TEST_F(SessionSidebarTest, ClosingTheSiteClearsTheSearchAndForgetsTheSite) {
  enter();
  sidebar_->searchBar()->getTextField()->setText(u"Gate", true);
  sidebar_->searchBar()->notifyDelegate();
  leave();
  // A search text left behind would filter the tree of the next site opened in the same sidebar.
  EXPECT_EQ(sidebar_->searchBar()->getTextField()->getTextLength(), 0u);
  EXPECT_EQ(sidebar_->siteData(), nullptr);
  EXPECT_EQ(rows(), 0u);
}

}  // namespace
