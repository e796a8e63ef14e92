/*
 * Checks the add-site dialog from its layout to the request it hands back. The plain fixture shows
 * the dialog on a fake view manager, and the tests then fill the controls of the gateway page or
 * the user-managed page and read the result through getRequest. The scan fixture builds on it with
 * a simulated site on loopback, so that the network scan list gets real answers through the task
 * queue. The keys fixture works on a view manager harness instead and checks where the focus goes
 * after each key. Animations move on only when a test settles them and scan results only when it
 * pumps the queue, so a check made too early sees the state before the change.
 */
#include "app/siteselection/add_site_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/platform/app_services.h"
#include "app/siteselection/add_site_dialog_server_managed_site_controller.h"
#include "app/siteselection/add_site_dialog_user_managed_site_controller.h"
#include "app/siteselection/network_scan_view_controller.h"
#include "app/siteselection/site_selection_transition_data.h"
#include "devicesim/simulator.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/tableview.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/toggle_button.h"
#include "ui/utils/layouting_forms.h"
#include "ui/core/event/ui_key_code.h"
#include "kit/view_manager_harness.h"
#include "video/configuration/device_discovery_manager.h"
#include "xcmplus/system.h"

namespace {

using app::AddSiteDialog;
using app::SiteRequest;

// UIStyle::color fills an object it is given; returning that by value lets a palette entry stand
// inside an expectation.
UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// Compares the channels exactly, with no tolerance, and counts alpha too, so a colour that differs
// only in opacity is a different one.
bool sameColour(const UIColor& a, const UIColor& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Cuts each UTF-16 unit down to one char, which is right for ASCII only. It serves failure
// messages and the comparison of IP addresses; the UTF-8 password case must not go through it.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The dialog shown through the UI kit's view manager, its page transitions run to the end.
struct AddSiteDialogTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::ScopedGraphicsContext scopedGraphics{&graphics};
  uitest::FakeViewManager manager;
  // The discovery manager is created on this queue, so the queue has to exist before show() and is
  // destroyed last in the destructor.
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(
      utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  // Stays null until show() creates it. Whoever destroys it before the destructor runs must set it
  // back to null, as the scan fixture does.
  cfg::DeviceDiscoveryManager* discovery = nullptr;
  app::AppServices services{};
  std::shared_ptr<AddSiteDialog> dialog;

  // The modal layer lies inside the content layer at the same size, so a modal view has the full
  // 1024 by 768 to lay itself out in.
  AddSiteDialogTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});
    manager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});
    manager.contentLayer->addSubview(manager.modalLayer);
  }
  // Takes things down from the outside in. The recorded modal requests hold shared pointers to
  // controllers, so they are cleared before the dialog is unloaded and released. The discovery
  // manager goes before the queue it was created with.
  ~AddSiteDialogTest() override {
    manager.dismissAllModals();
    manager.modalRequests.clear();
    manager.modalLayer->removeAllSubviews(true);
    manager.contentLayer->removeAllSubviews(true);
    if (dialog) dialog->unloadView();
    dialog.reset();
    UITextFieldSelectionHelper::releaseInstance();
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    if (discovery) cfg::destroyDeviceDiscoveryManager(discovery);
    sys::destroyTaskQueueManaged(queue);
  }

  // Creates the discovery manager on the first call and puts it into the services before the
  // dialog is built from them. On return the opening animations have run out, so a test can check
  // positions and focus straight away.
  void show() {
    if (!discovery) discovery = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue);
    services.deviceDiscoveryManager = discovery;
    dialog = std::make_shared<AddSiteDialog>(&services);
    dialog->show(nullptr);
    settle();
  }
  // Twenty steps of 0.1 make two seconds of animation time, advanced by hand without any real
  // waiting. An animation longer than that would still be running afterwards.
  static void settle() {
    for (int i = 0; i < 20; ++i) UIAnimation::manager()->advance(0.1f);
  }
  // Checks the tile, as a user would, and leaves the page switch to the dialog. A test that needs
  // the moment before the transition has run must check the tile itself and not settle.
  void choosePage(uint32_t page) {
    dialog->tile(page)->setChecked(true, true);
    settle();
  }
  app::AddSiteDialogServerManagedSiteController* gateway() const { return dialog->gatewayPage(); }
  app::AddSiteDialogUserManagedSiteController* userManaged() const { return dialog->userManagedPage(); }
  bool focused(UIView* view) { return manager.isFirstResponder(view); }
  // Resets the request before each call, so nothing of an earlier case is left in it. After a
  // refused call, K_None therefore shows that getRequest wrote no kind.
  bool request(SiteRequest* out) {
    *out = SiteRequest{};
    out->address.init();
    return dialog->getRequest(out);
  }
};

// Goes through the fixed layout first and then through the page switching, with an address typed
// at the start that has to be there at the end.
TEST_F(AddSiteDialogTest, TwoTilesSwitchTheTwoPagesAndKeepWhatWasTyped) {
  show();
  EXPECT_EQ(dialog->getSize(), (UISize{450, 420}));
  EXPECT_EQ(dialog->getTitle(), u"Add new site");
  EXPECT_EQ(dialog->getButtonMask(), static_cast<uint32_t>(DDB_OK | DDB_Cancel));
  EXPECT_EQ(dialog->getKind(), 0u);
  const UIRect insets = dialog->pages()->getContentInsets();
  EXPECT_EQ(insets.left, 20.0f);
  EXPECT_EQ(insets.top, 20.0f);
  EXPECT_EQ(insets.right, 20.0f);
  EXPECT_EQ(insets.bottom, 0.0f);

  std::shared_ptr<UIView> content = dialog->getContentView();
  const float W = content->getSize()->width;
  for (uint32_t page = 0; page < 2; ++page) {
    UIToggleButton* tile = dialog->tile(page);
    ASSERT_NE(tile, nullptr);
    // The tiles share the width in halves: page 0 starts at 0 and page 1 at W / 2.
    EXPECT_EQ(tile->getPosition()->x, W / 2.0f * static_cast<float>(page)) << page;
    EXPECT_EQ(*tile->getSize(), (UISize{W / 2.0f, 120.0f})) << page;
    EXPECT_EQ(tile->getTag(), page);
    EXPECT_EQ(dialog->tileLabel(page)->getFontClass(), 2u);
  }
  EXPECT_EQ(dialog->tile(0)->getTitle(), iconGlyph(static_cast<EIcon>(36)));
  EXPECT_EQ(dialog->tile(1)->getTitle(), iconGlyph(static_cast<EIcon>(43)));
  EXPECT_EQ(dialog->tileLabel(0)->getText(), u"Add a site managed by a gateway like Ostrel IP or Pembrix.");
  EXPECT_EQ(dialog->tileLabel(1)->getText(), u"You don't use a gateway?");
  std::shared_ptr<UIView> pagesView;
  dialog->pages()->getView(&pagesView);
  // The pages begin right under the tiles, which are 120 high, and take the rest of the content
  // height. A change of the tile height has to be made in all three expectations.
  EXPECT_EQ(pagesView->getPosition()->y, 120.0f);
  EXPECT_EQ(pagesView->getSize()->height, content->getSize()->height - 120.0f);

  struct Step {
    uint32_t page;
  };
  // The gateway page is already shown after show(), so the first step checks it without a click.
  // The third step comes back to it, which is what tests that the typed address was kept.
  const Step steps[] = {{0}, {1}, {0}};
  gateway()->addressField()->setText(u"10.0.0.7", true);
  bool first = true;
  for (const Step& step : steps) {
    if (!first) choosePage(step.page);
    first = false;
    EXPECT_EQ(dialog->shownPage(), step.page);
    EXPECT_TRUE(dialog->tile(step.page)->isChecked());
    // With two pages, 1 - page is the other one: 0 gives 1 and 1 gives 0.
    EXPECT_FALSE(dialog->tile(1 - step.page)->isChecked());
    UIViewController* top = dialog->pages()->getTopViewController().get();
    // The cast gives both branches of the conditional the common base type; the two page
    // controllers are unrelated types otherwise.
    EXPECT_EQ(top, step.page == 0 ? static_cast<UIViewController*>(gateway()) : userManaged());
    // The shown tile's label in palette 36; the other one's lighter, but readable on the white tile.
    const UIColor shown = *dialog->tileLabel(step.page)->getTextColor();
    const UIColor other = *dialog->tileLabel(1 - step.page)->getTextColor();
    EXPECT_TRUE(sameColour(shown, palette(36))) << step.page;
    // 4.5 to 1 is the least contrast that WCAG level AA asks for text of normal size. The
    // luminance check after it keeps the unselected label visibly lighter than the selected one.
    EXPECT_GE(UIContrast::ratio(other, UIStyle::WHITE), 4.5f) << step.page;
    EXPECT_GT(UIContrast::luminance(other), UIContrast::luminance(shown)) << step.page;
    // The shown page's first field takes the keyboard.
    EXPECT_TRUE(focused(step.page == 0 ? static_cast<UIView*>(gateway()->addressField()) : userManaged()->nameField()));
  }
  // The address has been through two page changes by now.
  EXPECT_EQ(std::u16string(gateway()->addressField()->getText()), u"10.0.0.7");
}

TEST_F(AddSiteDialogTest, AGatewayAddressTakesItsPortAndTheToggleGivesTheSecureFlag) {
  show();
  struct Case {
    const char16_t* typed;
    int toggle;  // -1 leaves it as the text made it
    const char* host;
    uint16_t port;
    uint32_t flags;
  };
  const Case cases[] = {
      {u"10.0.0.7", -1, "10.0.0.7", 0, 1},          // the toggle starts checked
      {u"10.0.0.7", 0, "10.0.0.7", 0, 0},
      {u"10.0.0.7:8443", -1, "10.0.0.7", 8443, 1},  // a written port is kept
      {u"http://gate.example", -1, "gate.example", 80, 0},
      {u"https://gate.example", -1, "gate.example", 443, 1},
      {u"http://gate.example:8080", 1, "gate.example", 8080, 1},  // the toggle decides
      {u"HTTPS://gate.example:99", 0, "gate.example", 99, 0},
  };
  for (const Case& c : cases) {
    gateway()->secureToggle()->setChecked(true, false);
    gateway()->addressField()->setText(c.typed, true);
    if (c.toggle >= 0) gateway()->secureToggle()->setChecked(c.toggle == 1, true);
    SiteRequest out;
    ASSERT_TRUE(request(&out)) << narrow(c.typed);
    EXPECT_EQ(out.kind, SiteRequest::K_Address);
    EXPECT_EQ(out.typeCode, 0u);
    EXPECT_STREQ(out.address.hostname, c.host) << narrow(c.typed);
    EXPECT_EQ(out.address.port, c.port) << narrow(c.typed);
    EXPECT_EQ(out.address.flags, c.flags) << narrow(c.typed);
    EXPECT_STREQ(out.address.user, "");
    EXPECT_STREQ(out.address.password, "");
  }
}

// A refused request has to put the focus on the entry that is missing, first on the gateway page
// and then, on the other page, for the name and the password in turn.
TEST_F(AddSiteDialogTest, AMissingEntryFocusesItsFieldAndLeavesTheRequest) {
  show();
  SiteRequest out;
  EXPECT_FALSE(request(&out));
  EXPECT_EQ(out.kind, SiteRequest::K_None);
  EXPECT_TRUE(focused(gateway()->addressField()));

  choosePage(1);
  // The page switch has already focused the name field. Moving the focus away first means that
  // only the refused request can have brought it back.
  gateway()->addressField()->becomeFirstResponder();
  EXPECT_FALSE(request(&out));
  EXPECT_EQ(out.kind, SiteRequest::K_None);
  EXPECT_TRUE(focused(userManaged()->nameField()));

  struct Case {
    const char16_t* password;
    bool accepted;
  };
  // While the section is shown, a personal password is asked for.
  const Case cases[] = {{u"", false}, {u"a", false}, {u"ab", false}, {u"abc", true}};
  // With the name filled in, the password is the one entry that can still be refused.
  userManaged()->nameField()->setText(u"Depot", true);
  for (const Case& c : cases) {
    userManaged()->passwordField()->setText(c.password, true);
    // Takes the focus off the password field before each try, so that a focus left from the
    // previous case does not count.
    gateway()->addressField()->becomeFirstResponder();
    // Three characters are the least that is accepted here: "ab" is refused and "abc" goes
    // through.
    EXPECT_EQ(request(&out), c.accepted) << narrow(c.password);
    // Works in both directions: a refused password gets the focus, and an accepted one must not
    // pull it there.
    EXPECT_EQ(focused(userManaged()->passwordField()), !c.accepted) << narrow(c.password);
  }
}

// OK right after the tile, before the page's transition ran, reads the page it switched to.
TEST_F(AddSiteDialogTest, OkBeforeThePageHasLoadedFocusesItsName) {
  show();
  // choosePage is not used because it settles, and the transition would then be finished before
  // the request is made.
  dialog->tile(1)->setChecked(true, true);
  SiteRequest out;
  EXPECT_FALSE(request(&out));
  EXPECT_EQ(out.kind, SiteRequest::K_None);
  EXPECT_TRUE(focused(userManaged()->nameField()));
}

TEST_F(AddSiteDialogTest, AUserManagedSiteTakesNameAndPersonalPassword) {
  show();
  choosePage(1);
  // The longest texts of the cases. A name of 64 units comes through whole, while a password of 50
  // characters is cut to 43.
  const std::u16string name64(64, u'n');
  const std::string password50(50, 'p');
  const std::u16string wide50(password50.begin(), password50.end());
  // One row holds what is typed, whether the password section is folded, and what the request must
  // contain. The remember flag follows the toggle when there is a password, and is 1 when there is
  // none.
  struct Case {
    std::u16string name;
    std::u16string password;
    bool autoLogon;
    bool folded;
    std::u16string expectedName;
    std::string expectedPassword;
    uint8_t remember;
  };
  const Case cases[] = {
      {u"Depot", u"secret", false, false, u"Depot", "secret", 0},
      {u"Depot", u"secret", true, false, u"Depot", "secret", 1},
      {u"Depot", u"", false, true, u"Depot", "", 1},  // no password: remembered whatever the toggle
      {u"Depot", u"", true, true, u"Depot", "", 1},
      {u"Depot", u"ab", false, true, u"Depot", "ab", 0},  // folded away, a typed one still counts
      {name64, u"k\u00e9y", false, false, name64, "k\xc3\xa9y", 0},  // UTF-8
      {u"Depot", wide50, false, false, u"Depot", std::string(43, 'p'), 0},
  };
  // The page hands the section out under a more general type; folding it needs the column panel
  // itself.
  auto* section = dynamic_cast<UIFormLayouter::UIColumnPanel*>(userManaged()->passwordSection());
  ASSERT_NE(section, nullptr);
  for (const Case& c : cases) {
    // The section is brought into the wanted state before anything is typed, and the assertion
    // after the settling confirms it. An empty password is accepted only while the section is
    // folded, so a wrong state here would fail the two cases without a password.
    section->setExpanded(!c.folded, false, true);
    settle();
    ASSERT_EQ(userManaged()->isPasswordSectionShown(), !c.folded);
    // Name, password and toggle are set in each round, because the controls keep what the previous
    // case put there.
    userManaged()->nameField()->setText(c.name.c_str(), true);
    userManaged()->passwordField()->setText(c.password.c_str(), true);
    userManaged()->autoLogonToggle()->setChecked(c.autoLogon, true);
    SiteRequest out;
    ASSERT_TRUE(request(&out));
    EXPECT_EQ(out.kind, SiteRequest::K_NewSite);
    EXPECT_EQ(std::u16string(out.name), c.expectedName);
    // Index 64 is the place right after the longest name, so even that one must still end in a
    // zero.
    EXPECT_EQ(out.name[64], 0);
    EXPECT_EQ(std::string(out.password), c.expectedPassword);
    EXPECT_EQ(out.rememberPassword, c.remember);
  }
}

// devicesim's site on loopback answers the scan that the scan button starts.
struct AddSiteDialogScanTest : AddSiteDialogTest {
  std::unique_ptr<devicesim::Simulator> sim;

  // Two cameras and a recorder give the three rows that the test expects. The ports are set to 0,
  // so the scan port in use is asked of the simulator, which has to be started by then.
  void SetUp() override {
    devicesim::SimulatorOptions o;
    o.cameras = 2;
    o.recorder = true;
    o.protocolPort = 0;
    o.httpPort = 0;
    o.httpsPort = 0;
    o.scanPort = 0;
    o.loopFrames = 4;
    sim = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
    // Limits the scan to loopback and the simulator's port, so that other devices on the network
    // do not turn up in the list.
    xcmplus::System::setScanTargets({"127.0.0.1"}, sim->scanPort());
    xcmplus::System::setScanWindow(400);
  }
  // googletest calls this before the destructors. The simulator belongs to this derived fixture
  // and would be gone when the base destructor runs, so the discovery manager is destroyed here
  // while the simulator still exists.
  void TearDown() override {
    manager.dismissAllModals();
    manager.modalRequests.clear();
    if (dialog) dialog->unloadView();
    dialog.reset();
    if (discovery) cfg::destroyDeviceDiscoveryManager(discovery);
    // Tells the base destructor that there is nothing left to destroy; without it the manager
    // would be destroyed twice.
    discovery = nullptr;
    sim.reset();
  }
  // Runs the queued tasks on the test's own thread until the condition holds. It gives up after
  // 4000 rounds with 5 ms of sleep each, at least 20 seconds, and returns false, which the caller
  // has to assert.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
};

TEST_F(AddSiteDialogScanTest, AScanRowGivesTheAddressAndLeavesTheToggle) {
  show();
  gateway()->addressField()->setText(u"http://old.example", true);
  ASSERT_FALSE(gateway()->secureToggle()->isChecked());
  // Showing the dialog may have recorded requests of its own, so the test counts from here.
  const size_t before = manager.modalRequests.size();
  gateway()->scanButton()->onClick(gateway()->scanButton(), UIEvent(UIInputEvent()));
  ASSERT_EQ(manager.modalRequests.size(), before + 1);
  auto popover = std::dynamic_pointer_cast<UIPopoverController>(manager.modalRequests.back().controller);
  ASSERT_NE(popover, nullptr);
  EXPECT_EQ(popover->getStyle().sourceView, gateway()->scanButton());
  EXPECT_EQ(popover->getStyle().minimumSize, (UISize{150, 200}));

  app::NetworkScanViewController* list = gateway()->networkScan();
  ASSERT_NE(list, nullptr);
  // Shown, the list scans by itself, with every device class.
  ASSERT_TRUE(pumpUntil([&] { return !list->activityIndicator()->isAnimating(); }));
  const auto& listed = list->provider()->listedItems();
  // One row for each simulated device: two cameras and one recorder.
  ASSERT_EQ(listed.size(), 3u);
  // Copied, because selecting the row dismisses the popover, and the list with its items may not
  // outlive that.
  const std::u16string recorderIp = listed[0]->ipText;
  // The first row carries the address of the simulator's last device, so the list is not simply in
  // the simulator's order.
  EXPECT_EQ(narrow(recorderIp), sim->device(sim->deviceCount() - 1).address);
  list->table()->selectRow(0, false, true);
  EXPECT_EQ(std::u16string(gateway()->addressField()->getText()), recorderIp);
  EXPECT_FALSE(gateway()->secureToggle()->isChecked());
  EXPECT_EQ(manager.modalRequests.back().controller, nullptr);  // the popover was dismissed
  EXPECT_FALSE(popover->isPresented());
}

// The dialog under the real view manager, keys sent as the window sends them; devicesim's site
// on loopback answers the scan.
struct AddSiteDialogKeysTest : ::testing::Test {
  // Declared first and so destroyed last, after the dialog and the other members that were used
  // under it.
  uitest::ViewManagerHarness h;
  sys::TaskQueueManaged* queue = sys::createTaskQueueManaged(
      utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD, utils::defaultHeap());
  cfg::DeviceDiscoveryManager* discovery = cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue);
  app::AppServices services{};
  std::unique_ptr<devicesim::Simulator> sim;
  std::shared_ptr<AddSiteDialog> dialog;
  // Counts the calls of the dialog's confirm callback, so it tells whether OK was pressed and
  // taken.
  int confirmed = 0;

  void SetUp() override {
    devicesim::SimulatorOptions o;
    o.cameras = 2;
    o.recorder = true;
    o.protocolPort = 0;
    o.httpPort = 0;
    o.httpsPort = 0;
    o.scanPort = 0;
    o.loopFrames = 4;
    sim = std::make_unique<devicesim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
    xcmplus::System::setScanTargets({"127.0.0.1"}, sim->scanPort());
    xcmplus::System::setScanWindow(400);
    services.deviceDiscoveryManager = discovery;
    dialog = std::make_shared<AddSiteDialog>(&services);
    dialog->setConfirmCallback([this](UIDialog*, AnyData*) { ++confirmed; });
    dialog->show(nullptr);
    h.settle();
  }
  // The dismissal needs settling before the dialog is unloaded. After that the discovery manager
  // goes before its queue, and the simulator last, so that a scan still running keeps its peer.
  void TearDown() override {
    h.manager->dismissAllModals();
    h.settle();
    if (dialog) dialog->unloadView();
    dialog.reset();
    UITextFieldSelectionHelper::releaseInstance();
    cfg::destroyDeviceDiscoveryManager(discovery);
    sys::destroyTaskQueueManaged(queue);
    sim.reset();
  }
  app::AddSiteDialogServerManagedSiteController* gateway() const { return dialog->gatewayPage(); }
  // Also updates the root's layout after each round of tasks, so that the views keep up with the
  // scan results while waiting. It has the same limit of 4000 rounds.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
      sys::processTasks(queue, sys::UNLIMITED_BUDGET);
      h.root->updateLayout(false);
      if (done()) return true;
      sys::sleepMs(5);
    }
    return false;
  }
};

TEST_F(AddSiteDialogKeysTest, ReturnInAFieldPressesOkAndTheFieldKeepsTheFocus) {
  struct Case {
    uint32_t page;
    int tabs;  // from the page's first field
    const char* field;
  };
  const Case cases[] = {{AddSiteDialog::P_Gateway, 0, "address"}, {AddSiteDialog::P_UserManaged, 0, "name"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The gateway page is shown from the start, so only the second case has to switch.
    if (dialog->shownPage() != c.page) {
      dialog->tile(c.page)->setChecked(true, true);
      h.settle();
    }
    for (int i = 0; i < c.tabs; ++i) EXPECT_TRUE(h.key(UIK_Tab));
    app::AddSiteDialogUserManagedSiteController* other = dialog->userManagedPage();
    UIView* field = c.page == AddSiteDialog::P_Gateway ? static_cast<UIView*>(gateway()->addressField())
                    : c.tabs == 0                      ? other->nameField()
                                                       : other->passwordField();
    ASSERT_EQ(h.responder(), field);
    const int before = confirmed;
    EXPECT_TRUE(h.key(UIK_Enter));
    // Both fields are still empty here. Pressing OK runs the confirm callback all the same;
    // checking the entries is the work of getRequest, which this fixture does not call.
    EXPECT_EQ(confirmed, before + 1);
    EXPECT_EQ(h.responder(), field);
  }
}

TEST_F(AddSiteDialogKeysTest, TabGoesThroughTheTilesAndFieldsToTheButtonsAndWraps) {
  ASSERT_EQ(h.responder(), gateway()->addressField());
  // Seven presses starting from the address field: the last one has to arrive where the first one
  // left. The buttons come between the page's controls and the tiles.
  const UIView* order[] = {gateway()->scanButton(),     gateway()->secureToggle(),
                           dialog->getButton(DDB_OK).get(), dialog->getButton(DDB_Cancel).get(),
                           dialog->tile(AddSiteDialog::P_Gateway), dialog->tile(AddSiteDialog::P_UserManaged),
                           gateway()->addressField()};
  int step = 0;
  for (const UIView* expected : order) {
    EXPECT_TRUE(h.key(UIK_Tab));
    EXPECT_EQ(h.responder(), expected) << "step " << step++;
  }
}

TEST_F(AddSiteDialogKeysTest, TheScanListClosesOnEscapeAndPicksByArrowsAndReturnAndTheFocusComesBack) {
  UIView* scan = gateway()->scanButton();
  ASSERT_EQ(h.responder(), gateway()->addressField());
  EXPECT_TRUE(h.key(UIK_Tab));
  ASSERT_EQ(h.responder(), scan);

  // Return on the button opens the list with the table focused; Escape closes it.
  EXPECT_TRUE(h.key(UIK_Enter));
  h.settle();
  app::NetworkScanViewController* list = gateway()->networkScan();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(h.responder(), list->table());
  EXPECT_TRUE(h.key(UIK_Escape));
  h.settle();
  // The page gives out the list only while it is open, so a null pointer here means closed. The
  // pointer from before must not be used any more and is fetched again after reopening.
  EXPECT_EQ(gateway()->networkScan(), nullptr);
  EXPECT_EQ(h.responder(), scan);

  EXPECT_TRUE(h.key(UIK_Enter));
  h.settle();
  list = gateway()->networkScan();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return !list->activityIndicator()->isAnimating(); }));
  const auto& listed = list->provider()->listedItems();
  ASSERT_EQ(listed.size(), 3u);
  // A copy, because Return closes the list further down and the comparison comes after that.
  const std::u16string second = listed[1]->ipText;
  // Down, Down, Down, Up marks the second row without choosing; Return picks it.
  for (uint32_t key : {UIK_Down, UIK_Down, UIK_Down, UIK_Up}) EXPECT_TRUE(h.key(key));
  // The downs go to rows 0, 1 and 2, and the up goes back to row 1. The field is still empty, so
  // moving the mark alone does not pick.
  EXPECT_EQ(std::u16string(gateway()->addressField()->getText()), u"");
  EXPECT_EQ(h.responder(), list->table());
  EXPECT_TRUE(h.key(UIK_Enter));
  // The address is there at once, before settling; the closing of the list and the return of the
  // focus are checked after it.
  EXPECT_EQ(std::u16string(gateway()->addressField()->getText()), second);
  h.settle();
  EXPECT_EQ(gateway()->networkScan(), nullptr);
  EXPECT_EQ(h.responder(), scan);
  // The Return keys went to the scan button and the list, and none of them reached the dialog's
  // OK.
  EXPECT_EQ(confirmed, 0);
}

}  // namespace
