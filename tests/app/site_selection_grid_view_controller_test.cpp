/*
 * Drives the site grid page over real lobbies, keychain entries and user settings, and follows
 * each action to the tiles, dialogs and stored data. A test usually adds its sites, then calls
 * showPage, which makes the page and records its callbacks in members. Lobby events are delivered
 * through the main task queue, so the tests drain it between changing sites and reading tiles.
 * Dialogs are looked up in the view manager's request list and answered by calling their button
 * handlers. The cloud tests put a fake portal underneath the same fixture.
 */
#include "app/siteselection/site_selection_grid_view_controller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/app_services.h"
#include "app/siteselection/account_settings_dialog.h"
#include "app/siteselection/add_site_dialog.h"
#include "app/siteselection/add_site_dialog_user_managed_site_controller.h"
#include "app/siteselection/lobby_accounts_status_view.h"
#include "app/siteselection/site_section_onboarding_view_controller.h"
#include "app/siteselection/site_selection_site_view.h"
#include "app/siteselection/site_selection_transition_data.h"
#include "app/siteselection/sitesettings/site_settings_dialog.h"
#include "app/siteselection/sitesettings/site_settings_general_page.h"
#include "app/user_settings.h"
#include "fakes/fake_cloud_portal.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "scratch_home_test.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/event/ui_event.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/scrollgridview.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/toggle_button.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/lobby/lobby_settings.h"

namespace fs = std::filesystem;

namespace {

using app::SiteSelectionGridViewController;
using app::SiteSelectionSiteView;

// The grid page over a real lobby manager on a scratch home, with a keychain, user settings and
// the UI kit's view manager; the page's callbacks are recorded.
class SiteGridTest : public ScratchHomeTest {
 protected:
  void SetUp() override {
    ScratchHomeTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone; without this check the
    // lines below would use a lobby manager that may not exist.
    if (HasFatalFailure()) return;
    // Registered before any site is added, so that no loaded lobby object goes unowned.
    lobbies_->addListener(&SiteGridTest::keepLoaded, this);
    settings_ = std::make_unique<UserSettings>((root_ / "settings.bin").c_str());

    graphics_.textContext = &text_;
    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    views_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    views_.contentLayer->addSubview(views_.modalLayer);
  }

  // Takes the test down from the top: dialogs and views, then the page, then the lobbies. The
  // drain has to come before the loop over loaded_, because a task still waiting can add a lobby
  // to it. The discovery manager outlives the dialogs that may use it, and the base class comes
  // last because it holds the lobby manager.
  void TearDown() override {
    views_.dismissAllModals();
    views_.modalRequests.clear();
    views_.modalLayer->removeAllSubviews(true);
    views_.contentLayer->removeAllSubviews(true);
    UITextFieldSelectionHelper::releaseInstance();
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    grid_.reset();
    pageView_.reset();
    drain();
    for (lby::Lobby* lobby : loaded_) lobbies_->destroyLobby(lobby);
    if (discovery_) cfg::destroyDeviceDiscoveryManager(discovery_);
    ScratchHomeTest::TearDown();
  }

  // A new site reaches its listeners loaded (event 2): the test owns it then.
  static void keepLoaded(void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
    if (event.kind == lby::LEK_Loaded && event.object) static_cast<SiteGridTest*>(context)->loaded_.push_back(event.object);
  }

  // Runs main-thread tasks until the condition holds or 20 s passed.
  template <typename Condition>
  bool waitUntil(Condition condition) {
    // Each round runs the waiting tasks before it asks the condition, so a condition that already
    // holds returns without sleeping. The pause gives other threads time to post their results.
    for (int i = 0; i < 2000; ++i) {
      drain();
      if (condition()) return true;
      sys::sleepMs(10);
    }
    return false;
  }

  // Tests count on the sites getting their lobby indexes in the order of the labels: the third of
  // five has index 2. The names need not be unique.
  void addSites(std::initializer_list<const char16_t*> labels) {
    for (const char16_t* label : labels) ASSERT_EQ(lobbies_->createLobby(label, nullptr), 0);
    drain();
  }

  // Makes the page, loads its view into the content layer and lets it appear.
  void showPage() {
    // The page keeps callbacks that refer to this fixture, so TearDown releases it while the
    // members still exist. Calling showPage again replaces the page, which lets a test go through
    // several site lists.
    grid_ = std::make_shared<SiteSelectionGridViewController>(&services_, settings_.get());
    grid_->sitePicked = [this](const sys::UUID& id) { picked_.push_back(id); };
    grid_->sitesChanged = [this] { ++sitesChanged_; };
    grid_->welcomePageShown = [this](bool shown) { welcome_.push_back(shown); };
    grid_->newSiteRequested = [this](const app::SiteRequest& request) { requested_.push_back(request); };
    // The callbacks are set before this because building and showing the page already reports
    // through them: the tests expect one sitesChanged, and the welcome page if there is nothing to
    // list.
    grid_->getView(&pageView_);
    grid_->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
  }

  std::u16string labelAt(uint32_t lobbyIndex) {
    return std::u16string(lobbies_->getLobbyInfo(static_cast<int>(lobbyIndex)).label);
  }

  // Turns the page's lobby indexes into names in the order shown, so a test can compare both the
  // selection and the sorting.
  std::vector<std::u16string> shownLabels() {
    std::vector<std::u16string> out;
    for (uint32_t index : grid_->tileOrder()) out.push_back(labelAt(index));
    return out;
  }

  // Gives the index of the first site with that name, or -1 if there is none. An index holds until
  // a site before it is removed.
  int indexOf(const char16_t* label) {
    for (int i = 0; i < lobbies_->getLobbyCount(); ++i) {
      if (std::u16string(lobbies_->getLobbyInfo(i).label) == label) return i;
    }
    return -1;
  }

  // A tile's tag is the lobby index of its site. The search covers the tiles the grid has
  // configured, so a listed site without such a tile gives null.
  SiteSelectionSiteView* tileOf(const char16_t* label) {
    for (SiteSelectionSiteView* tile : grid_->configuredTiles()) {
      if (labelAt(static_cast<uint32_t>(tile->getTag())) == label) return tile;
    }
    return nullptr;
  }

  // The dialog of that class the view manager presented last (dialogs come in popovers).
  template <typename Dialog>
  Dialog* lastDialog() {
    // Goes from the newest request to the oldest. A dismissal has a null controller, which the
    // cast turns into null, so it is skipped. Closed dialogs stay in the list, which is why tests
    // clear it before they expect a new dialog of the same class.
    for (auto it = views_.modalRequests.rbegin(); it != views_.modalRequests.rend(); ++it) {
      auto popover = std::dynamic_pointer_cast<UIPopoverController>(it->controller);
      if (!popover) continue;
      // The popover does not know the dialog itself; the way to it leads through the root view of
      // its content, whose owner is the controller.
      auto* root = dynamic_cast<UIViewControllerRootView*>(popover->getContentView().get());
      if (auto* dialog = root ? dynamic_cast<Dialog*>(root->getOwner()) : nullptr) return dialog;
    }
    return nullptr;
  }
  UIAlertDialog* lastAlert() { return lastDialog<UIAlertDialog>(); }

  // The welcome page is presented directly and not in a popover, so lastDialog cannot find it.
  // This search starts with the oldest request, so an earlier page has to be cleared before a new
  // one is looked for.
  std::shared_ptr<app::SiteSectionOnboardingViewController> welcomePage() {
    for (const auto& request : views_.modalRequests) {
      if (auto page = std::dynamic_pointer_cast<app::SiteSectionOnboardingViewController>(request.controller)) {
        return page;
      }
    }
    return nullptr;
  }

  // Runs the running animations (page transitions) to their end.
  static void settle() {
    // Twenty steps of 0.1 make two seconds of animation time, without any real waiting.
    for (int i = 0; i < 20; ++i) UIAnimation::manager()->advance(0.1f);
  }

  // Calls the handler directly, so whether the button is hidden or covered plays no part; tests
  // check that separately.
  static void press(UIButton* button) { button->onClick(button, UIEvent(UIInputEvent())); }
  static void press(const std::shared_ptr<UIButton>& button) { press(button.get()); }

  bool hasKeychainEntry(const sys::UUID& siteId, std::u16string* password = nullptr,
                        std::u16string* user = nullptr) {
    char16_t value[128] = {};
    char16_t description[64] = {};
    // The two sizes are counted differently: the value's buffer in bytes, 256 here, and the
    // description's in characters, 64.
    const sys::KeychainResult found =
        keychain_->get(siteId.bytes, sizeof(siteId.bytes), value, sizeof(value), description, 64);
    if (password) *password = value;
    if (user) *user = description;
    return found.found != 0;
  }

  void remember(const sys::UUID& siteId, const std::u16string& password, const char16_t* user) {
    // The key is the raw bytes of the site id. The size is in bytes and includes the terminator:
    // "pw" is stored as 2 * (2 + 1) = 6 bytes.
    ASSERT_TRUE(keychain_->set(siteId.bytes, sizeof(siteId.bytes), password.c_str(),
                               static_cast<uint32_t>(2 * (password.size() + 1)), user));
  }

  std::unique_ptr<UserSettings> settings_;
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager views_;
  std::shared_ptr<SiteSelectionGridViewController> grid_;
  std::shared_ptr<UIView> pageView_;  // the page's root view, in no window
  std::vector<lby::Lobby*> loaded_;
  std::vector<sys::UUID> picked_;
  std::vector<bool> welcome_;
  std::vector<app::SiteRequest> requested_;
  int sitesChanged_ = 0;
  cfg::DeviceDiscoveryManager* discovery_ = nullptr;  // for the add-site dialog's scan page
};

TEST_F(SiteGridTest, PageBuildPlacesTheButtonsAndTheHoneycomb) {
  addSites({u"North"});
  showPage();
  const UIView& edit = *grid_->editButton();
  const UIView& add = *grid_->addSiteButton();
  const float editWidth = edit.getSize()->width;
  const float addWidth = add.getSize()->width;
  EXPECT_GE(editWidth, 80.0f);
  EXPECT_GE(addWidth, 80.0f);
  // The buttons are placed from the right edge, each 20 from its neighbour. If both were 80 wide,
  // Edit would start at 924 and Add site at 824.
  EXPECT_EQ(edit.getPosition()->x, 1024.0f - editWidth - 20.0f);
  EXPECT_EQ(add.getPosition()->x, edit.getPosition()->x - addWidth - 20.0f);
  EXPECT_EQ(grid_->editButton()->getTitle(), u"Edit");
  EXPECT_EQ(grid_->addSiteButton()->getTitle(), u"Add site");
  EXPECT_EQ(grid_->accountsButton()->getTitle(), u"Accounts");
  EXPECT_EQ(*grid_->accountsButton()->getPosition(), (UIPoint{10.0f, 10.0f}));
  EXPECT_EQ(*grid_->accountsButton()->getSize(), (UISize{100.0f, 30.0f}));
  EXPECT_EQ(grid_->accountsStatus()->getParentView(), grid_->accountsButton().get());
  EXPECT_EQ(*grid_->accountsStatus()->getPosition(), (UIPoint{2.0f, 2.0f}));
  EXPECT_EQ(*grid_->accountsStatus()->getSize(), (UISize{26.0f, 26.0f}));
  EXPECT_TRUE(grid_->resultsLabel()->isHidden());
  EXPECT_TRUE(grid_->filterTextLabel()->isHidden());
  // The 120 is the right edge of the Accounts button, 10 + 100, plus a gap of 10. The filter text
  // follows the results label, whose width depends on its text.
  EXPECT_EQ(grid_->filterTextLabel()->getPosition()->x, 120.0f + grid_->resultsLabel()->getSize()->width + 10.0f);

  const ScrollGridView& tiles = *grid_->tileGrid();
  EXPECT_EQ(*tiles.getPosition(), (UIPoint{0.0f, 50.0f}));
  EXPECT_EQ(*tiles.getSize(), (UISize{1024.0f, 349.0f}));
  EXPECT_EQ(grid_->maximumRows(), 3u);
  EXPECT_EQ(grid_->layoutMode(), 2u);
  ASSERT_EQ(grid_->configuredTiles().size(), 1u);
  EXPECT_EQ(*grid_->configuredTiles()[0]->getSize(), (UISize{200.0f, 200.0f}));
  // Building the page reports the site list once, not once for loading the view and again for
  // appearing.
  EXPECT_EQ(sitesChanged_, 1);
}

// Labels are compared by their code units, without regard to language: capitals come before small
// letters, so "Zulu" precedes "alpha", and U+00E4 comes after "z". A label that is the beginning
// of another comes first.
TEST_F(SiteGridTest, TilesAreOrderedByLabelOrdinallyAndStably) {
  struct Case {
    std::vector<const char16_t*> labels;  // in lobby order
    std::vector<std::u16string> shown;
  } cases[] = {
      {{u"beta", u"Alpha", u"alpha"}, {u"Alpha", u"alpha", u"beta"}},
      {{u"Site 2", u"Site"}, {u"Site", u"Site 2"}},
      {{u"alpha", u"Zulu"}, {u"Zulu", u"alpha"}},
      {{u"\u00e4", u"z", u"Z"}, {u"Z", u"z", u"\u00e4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown.front().begin(), c.shown.front().end()));
    while (lobbies_->getLobbyCount() > 0) lobbies_->deleteLobby(lobbies_->getLobbyInfo(0).siteId);
    for (const char16_t* label : c.labels) ASSERT_EQ(lobbies_->createLobby(label, nullptr), 0);
    drain();
    // Makes a new page for each case, so the order seen belongs to the sites just added and not to
    // earlier tiles.
    showPage();
    EXPECT_EQ(shownLabels(), c.shown);
  }
}

// Every third site is "Other", at indexes 0, 3, up to 21, and the remaining 16 are "Same". The
// stable order is therefore 0, 3, ..., 21 and then 1, 2, 4, 5 and so on.
TEST_F(SiteGridTest, EqualLabelsKeepTheirLobbyOrder) {
  // Enough sites that an unstable sort would mix the equal ones up.
  for (int i = 0; i < 24; ++i) ASSERT_EQ(lobbies_->createLobby(i % 3 ? u"Same" : u"Other", nullptr), 0);
  drain();
  showPage();
  const std::vector<uint32_t>& order = grid_->tileOrder();
  ASSERT_EQ(order.size(), 24u);
  for (size_t i = 1; i < order.size(); ++i) {
    // Comparing neighbours is enough, because sorting puts equal labels next to each other.
    if (labelAt(order[i]) == labelAt(order[i - 1])) {
      EXPECT_LT(order[i - 1], order[i]) << i;
    }
  }
  EXPECT_EQ(labelAt(order.front()), u"Other");
}

// The needle and the labels are compared in lower case, beyond ASCII too, and the 63-byte limit
// applies to the label. In the longer label the "a" is byte 62, the "b" 63 and the "c" 64, so it
// is found by "a" but not by "ABC".
TEST_F(SiteGridTest, FilterMatchesLowerCaseLabelsWithinTheirFirst63Bytes) {
  const std::u16string sixty(60, u'x');
  const std::u16string fits = sixty + u"abc";          // "abc" ends at byte 63
  const std::u16string cut = sixty + u"xabc";          // "c" would be byte 64
  addSites({u"G\u00e4be", u"Alpha", u"Preis 5\u20ac", u"Site 5", fits.c_str(), cut.c_str()});
  // Taken as a copy before the renaming, which leaves a site without a label. No needle below
  // finds that site, but the empty search text must list it.
  const sys::UUID unnamed = lobbies_->getLobbyInfo(1).siteId;
  ASSERT_EQ(lobbies_->renameLobby(unnamed, u""), 0);  // "Alpha" loses its label
  drain();
  showPage();

  struct Case {
    std::u16string needle;
    std::vector<std::u16string> shown;
  } cases[] = {
      {u"\u00c4B", {u"G\u00e4be"}},
      {u"5\u20ac", {u"Preis 5\u20ac"}},
      {u"5", {u"Preis 5\u20ac", u"Site 5"}},
      {u"ABC", {fits}},
      {u"SITE", {u"Site 5"}},
      {u"a", {fits, cut}},
      {u"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.needle.begin(), c.needle.end()));
    grid_->searchTextChanged(c.needle);
    // Both lists are sorted, so this compares which sites match; their order has its own test.
    std::vector<std::u16string> shown = shownLabels();
    std::vector<std::u16string> expected = c.shown;
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(grid_->resultsLabel()->isHidden());
    EXPECT_FALSE(grid_->filterTextLabel()->isHidden());
    // The label shows the search text as it was entered, not the lower-case form used for
    // matching.
    EXPECT_EQ(grid_->filterTextLabel()->getText(), c.needle);
  }

  // The empty text shows every site again, the unnamed one too, and hides both labels.
  grid_->searchTextChanged(u"");
  EXPECT_EQ(grid_->tileOrder().size(), 6u);
  // An empty label is less than any other, so the unnamed site comes first.
  EXPECT_EQ(shownLabels().front(), u"");
  EXPECT_TRUE(grid_->resultsLabel()->isHidden());
  EXPECT_TRUE(grid_->filterTextLabel()->isHidden());
}

TEST_F(SiteGridTest, SiteListEventsListEverySiteWhateverTheSearchText) {
  addSites({u"North", u"South"});
  showPage();
  grid_->textChanged(u"nor", false);
  EXPECT_EQ(shownLabels(), (std::vector<std::u16string>{u"North"}));
  // Counted after the first filtering. The loop filters twice more and posts two events, and the
  // count expected at the end grows by two, so filtering alone reports no change.
  const int changes = sitesChanged_;
  for (uint32_t kind : {lby::LEK_SitesAdded, lby::LEK_SitesRemoved}) {
    // Each round narrows the list to one site again; otherwise the second kind would find every
    // site already listed and prove nothing.
    grid_->textChanged(u"nor", true);
    ASSERT_EQ(grid_->tileOrder().size(), 1u);
    lobbies_->postEvent(lby::makeLobbyEvent(kind, nullptr));
    drain();
    EXPECT_EQ(shownLabels(), (std::vector<std::u16string>{u"North", u"South"})) << kind;
  }
  EXPECT_EQ(sitesChanged_, changes + 2);
}

// The labels run against the lobby order, so tile order and index differ: A to E are shown from
// the indexes 4, 3, 2, 1, 0. Once index 2 is gone, A and B move down to 3 and 2 while D and E keep
// 1 and 0. A tile that kept its former tag would show the wrong site.
TEST_F(SiteGridTest, DeletingIndexTwoOfFiveRenumbersTheRemainingTiles) {
  addSites({u"E", u"D", u"C", u"B", u"A"});
  for (int i = 0; i < 5; ++i) remember(lobbies_->getLobbyInfo(i).siteId, u"pw", u"user");
  showPage();
  // A copy is needed: the id is looked up after the deletion, when the record at this index
  // belongs to another site.
  const sys::UUID deletedId = lobbies_->getLobbyInfo(2).siteId;
  SiteSelectionSiteView* tile = tileOf(u"C");
  ASSERT_NE(tile, nullptr);
  ASSERT_EQ(tile->getTag(), 2u);

  // Cancel keeps everything.
  tile->tileAction(tile, nullptr, app::STA_Delete);
  UIAlertDialog* question = lastAlert();
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->getTitle(), u"Delete site?");
  EXPECT_EQ(question->getButton(DDB_OK)->getTitle(), u"Delete");
  EXPECT_TRUE(question->onButtonPressed(DDB_Cancel, nullptr, false));
  EXPECT_EQ(lobbies_->getLobbyCount(), 5);

  const int changes = sitesChanged_;
  // Without this, lastAlert could return the question that was just cancelled and hide that no new
  // one came up.
  views_.modalRequests.clear();
  tile->tileAction(tile, nullptr, app::STA_Delete);
  question = lastAlert();
  ASSERT_NE(question, nullptr);
  EXPECT_TRUE(question->onButtonPressed(DDB_OK, nullptr, false));

  EXPECT_EQ(lobbies_->getLobbyCount(), 4);
  EXPECT_EQ(lobbies_->findLobbyInfo(deletedId), nullptr);
  // Deleting a site removes its remembered password as well, and the entries of the other four
  // must survive it.
  EXPECT_FALSE(hasKeychainEntry(deletedId));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(hasKeychainEntry(lobbies_->getLobbyInfo(i).siteId)) << i;
  // A copy, since it is sorted below to show that the remaining indexes are 0 to 3 without gaps or
  // repeats, while the page keeps its own order.
  std::vector<uint32_t> indices = grid_->tileOrder();
  EXPECT_EQ(shownLabels(), (std::vector<std::u16string>{u"A", u"B", u"D", u"E"}));
  std::sort(indices.begin(), indices.end());
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3}));
  // Every tile still shows the site its id names.
  for (SiteSelectionSiteView* shown : grid_->configuredTiles()) {
    EXPECT_EQ(shown->nameLabel()->getText(), labelAt(static_cast<uint32_t>(shown->getTag())));
  }
  EXPECT_EQ(sitesChanged_, changes + 1);
  EXPECT_FALSE(grid_->editButton()->isHidden());
  EXPECT_EQ(welcomePage(), nullptr);
}

// The open question has to remember its site by something other than the index. "A" has index 0,
// and once it is gone "B" has it; a question that kept the 0 would delete "B" when answered.
TEST_F(SiteGridTest, DeleteQuestionOfASiteThatWentMeanwhileDeletesNothing) {
  addSites({u"A", u"B"});
  showPage();
  SiteSelectionSiteView* tile = tileOf(u"A");
  ASSERT_NE(tile, nullptr);
  tile->tileAction(tile, nullptr, app::STA_Delete);
  UIAlertDialog* question = lastAlert();
  ASSERT_NE(question, nullptr);
  // The site goes another way while the question is up; its tile now shows the other site.
  ASSERT_EQ(lobbies_->deleteLobby(lobbies_->getLobbyInfo(indexOf(u"A")).siteId), 0);
  // The event is posted by hand so that the page rebuilds its tiles while the question is still
  // open.
  lobbies_->postEvent(lby::makeLobbyEvent(lby::LEK_SitesRemoved, nullptr));
  drain();
  question->onButtonPressed(DDB_OK, nullptr, false);
  ASSERT_EQ(lobbies_->getLobbyCount(), 1);
  EXPECT_EQ(labelAt(0), u"B");
  EXPECT_EQ(shownLabels(), (std::vector<std::u16string>{u"B"}));
}

TEST_F(SiteGridTest, WithoutSitesOrAccountsTheWelcomePageLeadsToAddingASite) {
  showPage();
  auto page = welcomePage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(welcome_, (std::vector<bool>{true}));
  EXPECT_TRUE(grid_->editButton()->isHidden());
  EXPECT_TRUE(grid_->addSiteButton()->isHidden());
  EXPECT_TRUE(grid_->accountsButton()->isHidden());
  std::shared_ptr<UIView> view;
  page->getView(&view);
  // The page is centred in the 1024 x 600 content: its corner lies at (362, 125).
  EXPECT_EQ(*view->getPosition(), (UIPoint{(1024.0f - 300.0f) / 2.0f, (600.0f - 350.0f) / 2.0f}));

  // Set up before the press, because the press opens the add-site dialog, whose scan page needs
  // this manager.
  discovery_ = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
  services_.deviceDiscoveryManager = discovery_;
  press(page->addSiteButton());
  EXPECT_EQ(welcome_, (std::vector<bool>{true, false}));
  EXPECT_FALSE(grid_->addSiteButton()->isHidden());
  EXPECT_FALSE(grid_->accountsButton()->isHidden());
  // Add site and Accounts come back with the end of the welcome page, but Edit stays hidden as
  // there is still nothing to edit.
  EXPECT_TRUE(grid_->editButton()->isHidden());
  app::AddSiteDialog* dialog = lastDialog<app::AddSiteDialog>();
  ASSERT_NE(dialog, nullptr);
  settle();

  // OK with a missing entry keeps the dialog open and requests nothing; a complete page hands
  // its request on.
  dialog->tile(app::AddSiteDialog::P_UserManaged)->setChecked(true, true);
  // Lets the change to the user-managed page finish before OK is pressed, so that OK acts on that
  // page.
  settle();
  // The handler returns true for a refused page as well as for an accepted one, so the return
  // value does not tell them apart. The recorded requests and the popover that stays do.
  EXPECT_TRUE(dialog->onButtonPressed(DDB_OK, nullptr, false));
  EXPECT_TRUE(requested_.empty());
  EXPECT_NE(dialog->getPopover(), nullptr);
  dialog->userManagedPage()->nameField()->setText(u"Depot", true);
  dialog->userManagedPage()->passwordField()->setText(u"depot-pass", true);
  EXPECT_TRUE(dialog->onButtonPressed(DDB_OK, nullptr, false));
  ASSERT_EQ(requested_.size(), 1u);
  EXPECT_EQ(requested_[0].kind, app::SiteRequest::K_NewSite);
  EXPECT_EQ(std::u16string(requested_[0].name), u"Depot");
  EXPECT_STREQ(requested_[0].password, "depot-pass");

  // Shown again while nothing exists, it asks again; the cloud choice opens the accounts.
  views_.dismissAllModals();
  views_.modalRequests.clear();
  // The page is asked for again on appearing, so it first has to leave. The list was cleared above
  // because welcomePage would otherwise return the first page.
  grid_->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
  grid_->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
  page = welcomePage();
  ASSERT_NE(page, nullptr);
  press(page->cloudButton());
  EXPECT_NE(lastDialog<app::AccountSettingsDialog>(), nullptr);
  EXPECT_EQ(lastDialog<app::AddSiteDialog>(), nullptr);
  // The Accounts button opens them too.
  views_.dismissAllModals();
  views_.modalRequests.clear();
  press(grid_->accountsButton());
  EXPECT_NE(lastDialog<app::AccountSettingsDialog>(), nullptr);
}

// Edit mode has to end together with the last site: the Edit button that would switch it off is
// hidden on an empty page.
TEST_F(SiteGridTest, DeletingTheLastSiteLeavesEditModeForTheWelcomePage) {
  addSites({u"Only"});
  showPage();
  EXPECT_EQ(welcomePage(), nullptr);
  press(grid_->editButton());
  ASSERT_TRUE(grid_->isEditing());
  SiteSelectionSiteView* tile = tileOf(u"Only");
  ASSERT_NE(tile, nullptr);
  tile->tileAction(tile, nullptr, app::STA_Delete);
  UIAlertDialog* question = lastAlert();
  ASSERT_NE(question, nullptr);
  // The question closes before the deletion, so that the welcome page can come up.
  question->onButtonPressed(DDB_OK, nullptr, false);
  EXPECT_EQ(lobbies_->getLobbyCount(), 0);
  EXPECT_FALSE(grid_->isEditing());
  EXPECT_EQ(grid_->editButton()->getTitle(), u"Edit");
  EXPECT_TRUE(grid_->editButton()->isHidden());
  EXPECT_NE(welcomePage(), nullptr);
  EXPECT_TRUE(grid_->tileOrder().empty());
}

TEST_F(SiteGridTest, EditModeSwitchesTilesAndButtonsAndOpensOnlyStoredSitesSettings) {
  addSites({u"North", u"South"});
  showPage();
  // Kept to compare after the switch: the button holds its width when its title changes to "Done",
  // so the buttons placed from it do not shift.
  const float width = grid_->editButton()->getSize()->width;
  SiteSelectionSiteView* north = tileOf(u"North");
  ASSERT_NE(north, nullptr);

  north->tileAction(north, nullptr, app::STA_Open);
  // Outside edit mode, opening a tile hands the site's id to the owner of the page and shows no
  // dialog.
  ASSERT_EQ(picked_.size(), 1u);
  EXPECT_EQ(picked_[0], lobbies_->getLobbyInfo(indexOf(u"North")).siteId);

  press(grid_->editButton());
  EXPECT_TRUE(grid_->isEditing());
  EXPECT_EQ(grid_->editButton()->getTitle(), u"Done");
  EXPECT_EQ(grid_->editButton()->getSize()->width, width);
  EXPECT_TRUE(grid_->addSiteButton()->isHidden());
  EXPECT_TRUE(grid_->accountsButton()->isHidden());
  for (SiteSelectionSiteView* tile : grid_->configuredTiles()) EXPECT_TRUE(tile->isEditing());

  north->tileAction(north, nullptr, app::STA_Open);
  // The count is unchanged, so the same tile action now leads to the settings instead of picking
  // the site.
  EXPECT_EQ(picked_.size(), 1u);
  app::SiteSettingsDialog* settings = lastDialog<app::SiteSettingsDialog>();
  ASSERT_NE(settings, nullptr);
  // Compares addresses, not contents: the dialog works on the lobby manager's own record, so what
  // it applies needs no copying back.
  EXPECT_EQ(settings->getSite(), &lobbies_->getLobbyInfo(indexOf(u"North")));
  // OK renames the site, and its tile shows the new name at once.
  settings->getGeneralPage()->getNameField()->setText(u"North gate", true);
  settings->apply();
  // This is still the tile fetched before editing began, which shows that it was updated in place.
  EXPECT_EQ(north->nameLabel()->getText(), u"North gate");

  // A tile configured while editing comes up in edit mode.
  grid_->reloadSites(false);
  for (SiteSelectionSiteView* tile : grid_->configuredTiles()) EXPECT_TRUE(tile->isEditing());

  press(grid_->editButton());
  EXPECT_FALSE(grid_->isEditing());
  EXPECT_EQ(grid_->editButton()->getTitle(), u"Edit");
  EXPECT_FALSE(grid_->addSiteButton()->isHidden());
  EXPECT_FALSE(grid_->accountsButton()->isHidden());
  for (SiteSelectionSiteView* tile : grid_->configuredTiles()) EXPECT_FALSE(tile->isEditing());
}

// The page listens for the conversion and moves what is stored under the former id, so it has to
// be shown before the site is converted. Keychain entry, recent sites and tile must all follow to
// the new id, and nothing may stay under the old one.
TEST_F(SiteGridTest, ConvertedSiteTakesOverTheRememberedPasswordAndReplacesTheFormerSite) {
  addSites({u"Remote"});
  const sys::UUID former = lobbies_->getLobbyInfo(0).siteId;
  // Longer than the logon fields take: the whole value moves.
  const std::u16string password(100, u'p');
  remember(former, password, u"operator");
  showPage();

  lby::Lobby* lobby = lobbies_->allocLobby(false, nullptr);
  ASSERT_NE(lobby, nullptr);
  // Marks the allocated lobby as the remote site; the conversion replaces this id with a new one,
  // which is why the former is kept in a variable.
  lobby->getInfo().siteId = former;
  ASSERT_EQ(lobbies_->convertToLocalLobby(lobby, 0, u"Converted"), 0);
  const sys::UUID created = lobby->getInfo().siteId;
  ASSERT_FALSE(created == former);
  drain();

  std::u16string moved;
  std::u16string user;
  char16_t value[128] = {};
  char16_t description[64] = {};
  const sys::KeychainResult entry =
      keychain_->get(created.bytes, sizeof(created.bytes), value, sizeof(value), description, 64);
  ASSERT_EQ(entry.found, 1u);
  // The size counts bytes with the terminator, 2 * 101 = 202 here, so a value cut on the way would
  // be noticed even if its beginning matched.
  EXPECT_EQ(entry.valueSize, 2 * (password.size() + 1));
  EXPECT_EQ(std::u16string(value), password);
  EXPECT_EQ(std::u16string(description), u"operator");
  EXPECT_FALSE(hasKeychainEntry(former));
  EXPECT_EQ(lobbies_->findLobbyInfo(former), nullptr);
  EXPECT_NE(UserSettings::findRecentSite(settings_->recentSites(), created), nullptr);
  EXPECT_EQ(shownLabels(), (std::vector<std::u16string>{u"Converted"}));
  // The test allocated this lobby itself, so it releases it here and not through loaded_.
  lobbies_->destroyLobby(lobby);
}

// With nothing remembered for the former site, no entry may appear for the new one, not even an
// empty one. The count stays at 1 because the converted site takes the former one's place.
TEST_F(SiteGridTest, ConvertingAFormerSiteWithoutPasswordStoresNone) {
  addSites({u"Remote"});
  const sys::UUID former = lobbies_->getLobbyInfo(0).siteId;
  showPage();
  lby::Lobby* lobby = lobbies_->allocLobby(false, nullptr);
  ASSERT_NE(lobby, nullptr);
  lobby->getInfo().siteId = former;
  ASSERT_EQ(lobbies_->convertToLocalLobby(lobby, 0, nullptr), 0);
  drain();
  EXPECT_FALSE(hasKeychainEntry(lobby->getInfo().siteId));
  EXPECT_EQ(lobbies_->getLobbyCount(), 1);
  lobbies_->destroyLobby(lobby);
}

// Cloud sites from the fake portal: an offline one asks the accounts again instead of logging on.
class SiteGridCloudTest : public SiteGridTest {
 protected:
  // The portal has to run and its address has to be set before the base class creates the lobby
  // manager, so that no request can go to another portal.
  void SetUp() override {
    ASSERT_TRUE(portal_.start());
    ASSERT_TRUE(lby::setCloudPortalEndpoint(portal_.baseURL().c_str()));
    SiteGridTest::SetUp();
  }

  void TearDown() override {
    // The base class goes first, so the lobby manager is gone before the address it was given
    // changes.
    SiteGridTest::TearDown();
    lby::setCloudPortalEndpoint("");
  }

  // Both answers describe the same device by the same address and name and differ in the connected
  // flag alone, so the second updates the existing site. The friendly name becomes the label the
  // tile is found by.
  static fakes::FakeCloudPortal::Overrides recorder(bool connected) {
    fakes::FakeCloudPortal::Overrides overrides;
    overrides.devices = std::string(R"({"devices":[{"macAddress":"00:11:22:33:44:01","connected":)") +
                        (connected ? "true" : "false") + R"(,"friendlyName":"Recorder","type":"RECORDER"}]})";
    return overrides;
  }

  fakes::FakeCloudPortal portal_;
};

TEST_F(SiteGridCloudTest, OfflineCloudTileRefreshesTheAccountsAndFollowsItsStatus) {
  // Set before the account is added, so that the first device list already reports the recorder as
  // offline.
  portal_.setOverrides(recorder(false));
  ASSERT_NE(lobbies_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "viewer@portal.test", "acc-secret", ""), nullptr);
  // An account and no site yet: no welcome page, and editing stays possible.
  showPage();
  EXPECT_EQ(welcomePage(), nullptr);
  EXPECT_FALSE(grid_->editButton()->isHidden());
  EXPECT_FALSE(grid_->addSiteButton()->isHidden());

  // The site appears once the portal has answered over the network, so this waits instead of
  // draining once.
  ASSERT_TRUE(waitUntil([this] { return tileOf(u"Recorder") != nullptr; }));
  SiteSelectionSiteView* tile = tileOf(u"Recorder");
  EXPECT_FALSE(tile->offlineLabel()->isHidden());

  portal_.setOverrides(recorder(true));
  // Read before the tile is opened; any higher number afterwards means that the accounts were
  // asked again.
  const size_t asked = portal_.deviceRequests();
  tile->tileAction(tile, nullptr, app::STA_Open);
  // Opening an offline site picks nothing: the action goes into the refresh, and the user can open
  // the site once it is online.
  EXPECT_TRUE(picked_.empty());
  EXPECT_TRUE(waitUntil([&] { return portal_.deviceRequests() > asked; }));
  // The status change refreshes the tile in place.
  ASSERT_TRUE(waitUntil([&] { return tileOf(u"Recorder") && tileOf(u"Recorder")->offlineLabel()->isHidden(); }));

  // Looked up again because the list may have been rebuilt while waiting, which can give the site
  // another tile.
  tile = tileOf(u"Recorder");
  tile->tileAction(tile, nullptr, app::STA_Open);
  ASSERT_EQ(picked_.size(), 1u);
  EXPECT_EQ(picked_[0], lobbies_->getLobbyInfo(static_cast<int>(tile->getTag())).siteId);

  // In edit mode a cloud site opens nothing: it has no settings of its own.
  grid_->setEditing(true);
  tile->tileAction(tile, nullptr, app::STA_Open);
  // Still the one pick from before, so in edit mode the action neither opens the site nor shows a
  // dialog.
  EXPECT_EQ(picked_.size(), 1u);
  EXPECT_EQ(lastDialog<app::SiteSettingsDialog>(), nullptr);
}

}  // namespace
