/*
 * Drives the site logon dialog over a real lobby manager and checks its status text, its fields,
 * the keychain and the records it passes to its transition callback. The callback collects records
 * in entered_; show() copies their lobbies to opened_, which TearDown destroys. Tests of a stored
 * site first create one with newSite(), dismiss the dialog, and then show it again with nothing
 * but the site id. Where no real back-end is wanted, a test posts lobby events to the manager
 * itself. Posted events and logons take effect in drain(), so checks come after it.
 */
#include "app/siteselection/site_login_view_controller.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/certificates/certificate_manager.h"
#include "app/platform/app_services.h"
#include "app/siteselection/lobby_transition_data.h"
#include "app/user_settings.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "scratch_home_test.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/toggle_button.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace fs = std::filesystem;

namespace {

// The logon dialog over a real lobby manager on a scratch home, with a keychain and the UI kit's
// view manager.
class SiteLoginViewControllerTest : public ScratchHomeTest {
 protected:
  void SetUp() override {
    ScratchHomeTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so without this check
    // the lines below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    settings_ = std::make_unique<UserSettings>((root_ / "settings.bin").c_str());

    graphics_.textContext = &text_;
    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});
    views_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});
    // The modal layer is a child of the content layer, which joins both into one view tree.
    views_.contentLayer->addSubview(views_.modalLayer);

    dialog_ = std::make_shared<app::SiteLoginViewController>(&services_, settings_.get());
    // A record of another type is stored as null rather than dropped, so entered_.size() counts
    // hand-overs, and a test must check the pointer before it reads the record.
    dialog_->setTransitionCallback([this](const std::shared_ptr<AnyData>& data) {
      entered_.push_back(std::dynamic_pointer_cast<app::LobbyTransitionData>(data));
    });
  }

  // The order matters: the dialog goes first, while the manager and the views still exist, then
  // the view manager's remaining references to popups and modals. drain() then runs what the
  // dismissal queued, and the lobbies are destroyed last, before the base class takes its services
  // down. Many tests have dismissed the dialog already, so dismissing it a second time must do
  // nothing harmful.
  void TearDown() override {
    if (dialog_) dialog_->dismiss({});
    dialog_.reset();
    views_.dismissAllModals();
    views_.shownPopup.reset();
    views_.popupOwner.reset();
    UITextFieldSelectionHelper::releaseInstance();
    views_.modalRequests.clear();
    views_.modalLayer->removeAllSubviews(true);
    views_.contentLayer->removeAllSubviews(true);
    drain();
    for (lby::Lobby* lobby : opened_) lobbies_->destroyLobby(lobby);
    ScratchHomeTest::TearDown();
  }

  // Shows the dialog, lets the queued logon run and takes over the lobbies it produced. Only
  // records that exist when this drain() ends are seen: a lobby entered by a later retry has to be
  // pushed to opened_ by the test. entered_ is not cleared here, so tests that show the dialog
  // twice clear it in between.
  void show(app::SiteSelectionTransitionData& data) {
    dialog_->show(&data);
    drain();
    for (const auto& record : entered_) {
      // A lobby can turn up in several records or in an earlier call, and listing it twice would
      // make TearDown destroy it twice.
      if (record && record->lobby &&
          std::find(opened_.begin(), opened_.end(), record->lobby) == opened_.end()) {
        opened_.push_back(record->lobby);
      }
    }
  }

  // Makes the request for a new user-managed site. The name is cut at 64 characters and copy()
  // writes no terminator, so a name must be shorter than that and relies on the rest of the field
  // being zero in a fresh record. The password is limited to one byte less than its field for the
  // same reason.
  static app::SiteSelectionTransitionData newSite(const char16_t* name, const char* password,
                                                  bool remember) {
    app::SiteSelectionTransitionData data;
    data.request.kind = app::SiteRequest::K_NewSite;
    std::u16string(name).copy(data.request.name, 64);
    std::strncpy(data.request.password, password, sizeof(data.request.password) - 1);
    data.request.rememberPassword = remember ? 1 : 0;
    return data;
  }

  // Looks up the entry stored under the raw bytes of the site id; the password is its value and
  // the user name its description. Either output may be null when the caller doesn't need it.
  bool hasKeychainEntry(const sys::UUID& siteId, std::u16string* password, std::u16string* user) {
    char16_t value[128] = {};
    char16_t description[64] = {};
    const sys::KeychainResult found =
        keychain_->get(siteId.bytes, sizeof(siteId.bytes), value, sizeof(value), description, 64);
    if (password) *password = value;
    if (user) *user = description;
    return found.found != 0;
  }

  std::u16string status() const { return dialog_->getStatusText()->getLabel()->getText(); }

  std::unique_ptr<UserSettings> settings_;
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager views_;
  std::shared_ptr<app::SiteLoginViewController> dialog_;
  std::vector<std::shared_ptr<app::LobbyTransitionData>> entered_;
  // Lobbies that TearDown still has to destroy. A test that destroys one itself must also clear
  // this list, or the pointer would be destroyed again.
  std::vector<lby::Lobby*> opened_;
};

TEST_F(SiteLoginViewControllerTest, BuildsTheRetryFormAndStatusArea) {
  app::SiteSelectionTransitionData data;  // kind 0 starts nothing
  show(data);
  EXPECT_EQ(dialog_->getTitle(), u"Logon");
  EXPECT_EQ(dialog_->getButton(DDB_OK)->getTitle(), u"Retry");
  EXPECT_EQ(dialog_->getUserNameField()->getPlaceholder(), u"User name");
  EXPECT_EQ(dialog_->getPasswordField()->getPlaceholder(), u"Password");
  EXPECT_FALSE(dialog_->getForm()->isHidden());
  EXPECT_EQ(static_cast<const UIView&>(*dialog_->getActivityIndicator()).getPosition()->x, 20.0f);
  EXPECT_EQ(static_cast<const UIView&>(*dialog_->getActivityIndicator()).getPosition()->y, 68.0f);
  EXPECT_EQ(dialog_->getActivityIndicator()->getSize()->height, 5.0f);
  EXPECT_TRUE(status().empty());
  EXPECT_TRUE(entered_.empty());
}

TEST_F(SiteLoginViewControllerTest, NewSiteIsEnteredRememberedAndThenOpensWithoutInput) {
  app::SiteSelectionTransitionData created = newSite(u"Depot", "depot-pass", true);
  show(created);
  ASSERT_EQ(entered_.size(), 1u);
  ASSERT_NE(entered_[0], nullptr);
  ASSERT_NE(entered_[0]->lobby, nullptr);
  EXPECT_EQ(entered_[0]->isNewSite, 1);
  EXPECT_NE(entered_[0]->zone, 0u);
  EXPECT_EQ(entered_[0]->device.line, -1);
  const sys::UUID siteId = entered_[0]->lobby->getInfo().siteId;
  EXPECT_NE(UserSettings::findRecentSite(settings_->recentSites(), siteId), nullptr);
  // A new user-managed site needs no user name to be remembered.
  std::u16string password, user;
  ASSERT_TRUE(hasKeychainEntry(siteId, &password, &user));
  EXPECT_EQ(password, u"depot-pass");
  EXPECT_EQ(user, u"");

  dialog_->dismiss({});
  drain();
  // Only the records are cleared. The first lobby stays open and listed in opened_, so TearDown
  // still destroys it, and show() adds the next one only if it is a different lobby.
  entered_.clear();
  app::SiteSelectionTransitionData stored;
  // Nothing but the id is given, so the password can come only from the keychain entry written by
  // the first logon, and the site must be entered without a button press.
  stored.siteId = siteId;
  show(stored);
  EXPECT_TRUE(dialog_->getRememberToggle()->isChecked());
  EXPECT_EQ(std::u16string(dialog_->getPasswordField()->getText()), u"depot-pass");
  // A site without remote access asks for its password only.
  EXPECT_TRUE(dialog_->getUserNameField()->isHidden());
  ASSERT_EQ(entered_.size(), 1u);
  EXPECT_EQ(entered_[0]->isNewSite, 0);
}

TEST_F(SiteLoginViewControllerTest, UnrememberedPersonalPasswordFailsUntilRetried) {
  app::SiteSelectionTransitionData created = newSite(u"Yard", "yard-pass", false);
  show(created);
  ASSERT_EQ(entered_.size(), 1u);
  const sys::UUID siteId = entered_[0]->lobby->getInfo().siteId;
  EXPECT_FALSE(hasKeychainEntry(siteId, nullptr, nullptr));
  dialog_->dismiss({});
  drain();
  // With the first lobby gone, the next logon has to authenticate afresh and can't profit from the
  // open session. Clearing opened_ keeps TearDown away from the destroyed pointer.
  lobbies_->destroyLobby(entered_[0]->lobby);
  opened_.clear();
  entered_.clear();

  app::SiteSelectionTransitionData stored;
  stored.siteId = siteId;
  show(stored);
  EXPECT_FALSE(dialog_->getRememberToggle()->isChecked());
  EXPECT_EQ(status(), u"The authentication failed.");
  EXPECT_FALSE(dialog_->getActivityIndicator()->isAnimating());
  EXPECT_TRUE(entered_.empty());
  // Only the personal password is asked for, and it has the focus.
  EXPECT_TRUE(dialog_->getUserNameField()->isHidden());
  EXPECT_TRUE(views_.isFirstResponder(dialog_->getPasswordField().get()));

  dialog_->getPasswordField()->setText(u"yard-pass", false);
  dialog_->getRememberToggle()->setChecked(true, false);
  // DDB_OK is the button titled Retry. It logs on with what the fields and the toggle hold at that
  // moment, so the password typed above is used and, because the box is now ticked, also stored.
  dialog_->onButtonPressed(DDB_OK, nullptr, false);
  drain();
  ASSERT_EQ(entered_.size(), 1u);
  // This record came from the drain() after the button press, which show() didn't see, so the
  // lobby is listed by hand.
  opened_.push_back(entered_[0]->lobby);
  std::u16string password;
  ASSERT_TRUE(hasKeychainEntry(siteId, &password, nullptr));
  EXPECT_EQ(password, u"yard-pass");
}

// The approval service as the logon uses it: whether showing is on, and the listeners.
class RecordingCertificates : public app::CertificateManager {
 public:
  // Keeps the calls in order, so that one show and one dismissal read as {true, false}.
  void showPending(bool enabled) override { showing.push_back(enabled); }
  bool addApprovalListener(utils::CallbackList::Function callback, void* context) override {
    return listeners.add(callback, context);
  }
  void removeApprovalListener(utils::CallbackList::Function callback, void* context) override {
    listeners.remove(callback, context);
  }
  // Listeners get a pointer to the parameter, which is gone once this call returns, so they must
  // read the count during the dispatch.
  void approve(uint32_t count) { listeners.dispatch(&count); }

  std::vector<bool> showing;
  utils::CallbackList listeners;
};

TEST_F(SiteLoginViewControllerTest, PendingCertificatesShowWhileTheDialogIsUpAndAnApprovalRetries) {
  RecordingCertificates certificates;
  // The dialog was built in SetUp, before this service was set, so it has to look the service up
  // when it is shown rather than when it is constructed.
  app::getAppContext()->certificateManager = &certificates;
  // Clears the global pointer on each way out of the test, a failed ASSERT included. It is
  // declared after certificates and therefore destroyed first, so the context never points to a
  // dead object.
  struct Restore {
    ~Restore() { app::getAppContext()->certificateManager = nullptr; }
  } restore;
  app::SiteSelectionTransitionData created = newSite(u"Quay", "quay-pass", false);
  show(created);
  ASSERT_EQ(entered_.size(), 1u);
  const sys::UUID siteId = entered_[0]->lobby->getInfo().siteId;
  dialog_->dismiss({});
  drain();
  EXPECT_EQ(certificates.showing, (std::vector<bool>{true, false}));
  // The listener must be gone after the dismissal, or an approval would call into a dialog that is
  // no longer up.
  EXPECT_EQ(certificates.listeners.size(), 0u);
  lobbies_->destroyLobby(entered_[0]->lobby);
  opened_.clear();
  entered_.clear();

  app::SiteSelectionTransitionData stored;
  stored.siteId = siteId;
  show(stored);
  EXPECT_EQ(status(), u"The authentication failed.");
  EXPECT_EQ(certificates.listeners.size(), 1u);
  // The approval retries with what the fields hold now.
  dialog_->getPasswordField()->setText(u"quay-pass", false);
  // No button is pressed here: the approval by itself has to start the logon that enters the site.
  certificates.approve(1);
  drain();
  ASSERT_EQ(entered_.size(), 1u);
  opened_.push_back(entered_[0]->lobby);
  dialog_->dismiss({});
  drain();
  EXPECT_EQ(certificates.listeners.size(), 0u);
  EXPECT_EQ(certificates.showing.back(), false);
}

TEST_F(SiteLoginViewControllerTest, UndecidedZoneAsksAndEscapeKeepsTheDialogOpen) {
  app::SiteSelectionTransitionData created = newSite(u"Harbour", "harbour", false);
  show(created);
  ASSERT_EQ(entered_.size(), 1u);
  lby::Lobby* lobby = entered_[0]->lobby;
  // The lobby stays alive because show() has listed it in opened_; the cases below reuse it
  // without a new logon.
  entered_.clear();

  struct Case {
    uint32_t button;
    bool fromKeyboard;
    uint32_t expectedZone;  // 0: nothing entered
  };
  // Button and input source decide together: OK gives zone 1, a clicked Cancel gives zone 2, and
  // the same Cancel from the keyboard chooses no zone, although it closes the question.
  const Case cases[] = {{DDB_OK, false, 1}, {DDB_Cancel, false, 2}, {DDB_Cancel, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << c.button << " keyboard " << c.fromKeyboard);
    entered_.clear();
    lby::LobbyEvent undecided = lby::makeLobbyEvent(lby::LEK_ZoneSelected, lobby);
    // Zone 0 stands for a detection without a result, which makes the dialog ask instead of
    // entering the site.
    undecided.payload.zoneSelected.zone = 0;
    lobbies_->postEvent(undecided);
    drain();
    const std::shared_ptr<UIDialog> question = dialog_->getZoneQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getTitleLabel()->getText(), u"Network zone detection failed");
    EXPECT_EQ(question->getButton(DDB_OK)->getTitle(), u"Locally (LAN)");
    EXPECT_EQ(question->getButton(DDB_Cancel)->getTitle(), u"Internet");
    question->onButtonPressed(c.button, nullptr, c.fromKeyboard);
    drain();
    EXPECT_EQ(dialog_->getZoneQuestion(), nullptr);
    if (c.expectedZone == 0) {
      EXPECT_TRUE(entered_.empty());
      EXPECT_EQ(status(), u"The network zone is selected.");
      // Only the question has closed; the logon dialog itself is still up and nothing was handed
      // to the callback.
      EXPECT_NE(dialog_->getPopover(), nullptr);
    } else {
      ASSERT_EQ(entered_.size(), 1u);
      EXPECT_EQ(entered_[0]->zone, c.expectedZone);
      EXPECT_EQ(entered_[0]->lobby, lobby);
    }
  }
}

TEST_F(SiteLoginViewControllerTest, UriLogonIsNotPersistentAndItsPasswordIsNeverRemembered) {
  app::SiteSelectionTransitionData created = newSite(u"Gate", "gate-pass", false);
  show(created);
  ASSERT_EQ(entered_.size(), 1u);
  const sys::UUID siteId = entered_[0]->lobby->getInfo().siteId;
  dialog_->dismiss({});
  drain();
  lobbies_->destroyLobby(entered_[0]->lobby);
  opened_.clear();
  entered_.clear();

  app::SiteSelectionTransitionData fromUri;
  fromUri.siteId = siteId;
  // Asking for a device connection is what sets this logon apart from the stored-site logons
  // above, which give only the id. Both device values must come back unchanged in the transition
  // record.
  fromUri.device.connect = 1;
  fromUri.device.line = 3;
  show(fromUri);
  EXPECT_TRUE(entered_.empty());  // no remembered password: authentication fails first
  dialog_->getPasswordField()->setText(u"gate-pass", false);
  // The tick is set, and yet the keychain must stay empty at the end: for a logon with a device
  // request the password isn't stored even when the user asks for it.
  dialog_->getRememberToggle()->setChecked(true, false);
  dialog_->logon();
  drain();
  ASSERT_EQ(entered_.size(), 1u);
  opened_.push_back(entered_[0]->lobby);
  EXPECT_EQ(entered_[0]->device.line, 3);
  EXPECT_EQ(entered_[0]->device.connect, 1u);
  const lby::LobbyInfo* info = lobbies_->findLobbyInfo(siteId);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->flags & lby::LOBBY_FLAG_NOT_PERSISTENT, 0u);
  EXPECT_FALSE(hasKeychainEntry(siteId, nullptr, nullptr));
}

// Only a logon without a back-end type code probes the back-ends, which the manager announces
// with event 0.
TEST_F(SiteLoginViewControllerTest, RetryByAddressProbesEveryBackEnd) {
  std::vector<uint32_t> kinds;
  // Captures nothing, so it converts to a plain function pointer, and kinds travels as the
  // context. The same pair of function and context is needed to remove the listener, which must
  // happen before kinds goes out of scope.
  auto record = [](void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
    static_cast<std::vector<uint32_t>*>(context)->push_back(event.kind);
  };
  lobbies_->addListener(record, &kinds);
  app::SiteSelectionTransitionData byAddress;
  byAddress.request.kind = app::SiteRequest::K_Address;
  byAddress.request.address.init();
  byAddress.request.address.setHost("127.0.0.1", 9);
  byAddress.request.address.setCredentials("admin", "admin-pass", false);
  // With the type code given, the first logon goes straight to that back-end, so no
  // DeterminingType event may be counted after show().
  byAddress.request.typeCode = lby::LOBBY_TYPE_RECORDER;
  show(byAddress);
  EXPECT_EQ(std::u16string(dialog_->getUserNameField()->getText()), u"admin");
  EXPECT_EQ(std::u16string(dialog_->getPasswordField()->getText()), u"admin-pass");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), lby::LEK_DeterminingType), 0);

  // The retry takes the address from the form and no longer uses the type code, so the count rises
  // from 0 to exactly 1.
  dialog_->logon();
  drain();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), lby::LEK_DeterminingType), 1);
  dialog_->dismiss({});
  drain();
  lobbies_->removeListener(record, &kinds);
}

// An address where nothing listens and a name that does not resolve (inside the test's network
// namespace only localhost does) each get their own text once every back-end has declined.
TEST_F(SiteLoginViewControllerTest, ARefusedPortAndAnUnknownHostSayWhyTheLogonFailed) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(probe, 0);
  // The zeroed structure leaves the port at 0, which lets the kernel choose a free one;
  // getsockname() then reads back which port it was.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(any);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length), 0);
  const uint16_t closedPort = ntohs(any.sin_port);
  ::close(probe);  // bound, never listened: the port refuses
  struct Case {
    const char* host;
    uint16_t port;
    const char16_t* status;
  };
  // The .invalid domain is reserved and never resolves, so the second case ends in the lookup,
  // before any connection is tried.
  const Case cases[] = {{"127.0.0.1", closedPort, u"The device is not reachable."},
                        {"no-such-site.invalid", 8443, u"The DNS lookup failed."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    app::SiteSelectionTransitionData byAddress;
    byAddress.request.kind = app::SiteRequest::K_Address;
    byAddress.request.address.init();
    byAddress.request.address.setHost(c.host, c.port);
    show(byAddress);
    // The outcome depends on real socket and resolver work, so a single drain() may come too
    // early. The loop drains every 5 ms, stops as soon as the text matches and gives up after 20
    // seconds; the check after it then shows the last text.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (status() != c.status && std::chrono::steady_clock::now() < end) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status(), c.status);
    dialog_->dismiss({});
    drain();
  }
}

TEST_F(SiteLoginViewControllerTest, SiteByAddressIsRememberedOnlyWithAUserName) {
  struct Case {
    const char16_t* user;
    bool stored;
  };
  // Unlike a new user-managed site, which is remembered with an empty user name, a site reached by
  // address gets a keychain entry only when a user name is given.
  const Case cases[] = {{u"", false}, {u"operator", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "user " << (c.user[0] ? "given" : "empty"));
    app::SiteSelectionTransitionData byAddress;
    byAddress.request.kind = app::SiteRequest::K_Address;
    byAddress.request.address.init();
    byAddress.request.address.setHost("127.0.0.1", 9);
    show(byAddress);
    // The fields and the tick must be set before drain() delivers the Loaded event, because the
    // entry is written from them while that event is handled.
    dialog_->getUserNameField()->setText(c.user, false);
    dialog_->getPasswordField()->setText(u"site-pass", false);
    dialog_->getRememberToggle()->setChecked(true, false);
    lby::Lobby* lobby = lobbies_->allocLobby(true, nullptr);
    ASSERT_NE(lobby, nullptr);
    // Listed at once, so that TearDown destroys this lobby even if a later check fails.
    opened_.push_back(lobby);
    // Stands in for a successful logon: the dialog reacts to the event alone, so nothing has to
    // answer at the address.
    lobbies_->postEvent(lby::makeLobbyEvent(lby::LEK_Loaded, lobby));
    drain();
    entered_.clear();
    std::u16string password, user;
    EXPECT_EQ(hasKeychainEntry(lobby->getInfo().siteId, &password, &user), c.stored);
    if (c.stored) {
      EXPECT_EQ(password, u"site-pass");
      EXPECT_EQ(user, c.user);
    }
    dialog_->dismiss({});
    drain();
  }
}

// The tick is the shown site's own: a logon to another site starts unticked, and the label stands
// level with its box.
TEST_F(SiteLoginViewControllerTest, RememberPasswordStartsUntickedAndItsLabelIsLevelWithTheBox) {
  app::SiteSelectionTransitionData byAddress;
  byAddress.request.kind = app::SiteRequest::K_Address;
  byAddress.request.address.init();
  byAddress.request.address.setHost("127.0.0.1", 9);
  show(byAddress);
  dialog_->getRememberToggle()->setChecked(true, false);
  dialog_->dismiss({});
  drain();
  // Another host makes this another site, so the tick set by hand above must not carry over,
  // although the dialog object is the same.
  byAddress.request.address.setHost("127.0.0.2", 9);
  show(byAddress);
  EXPECT_FALSE(dialog_->getRememberToggle()->isChecked());

  const UIView& toggle = *dialog_->getRememberToggle();
  const UILabel* label = nullptr;
  // The label is found by its exact text among the form's direct subviews, so a new wording or a
  // deeper nesting makes the search end with null.
  for (const UISubviewEntry& entry : dialog_->getForm()->getSubviews()) {
    auto* candidate = dynamic_cast<const UILabel*>(entry.view.get());
    if (candidate && candidate->getText() == u"Remember password") label = candidate;
  }
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->getVerticalAlignment(), 2u) << "centred in its frame";
  // Compares the vertical centres exactly, without a tolerance. For example, a box at y 100 with
  // height 20 has its centre at 110, so a label of height 30 must start at 95.
  EXPECT_EQ(label->getPosition()->y + label->getSize()->height / 2,
            toggle.getPosition()->y + toggle.getSize()->height / 2);
  dialog_->dismiss({});
  drain();
}

TEST_F(SiteLoginViewControllerTest, EnterSiteWithoutCallbackRecordsNothing) {
  // A second dialog that was never given a transition callback, so the fixture's entered_ plays no
  // part here.
  auto alone = std::make_shared<app::SiteLoginViewController>(&services_, settings_.get());
  // There is neither a lobby nor a callback, but a filled record must still be returned: the zone
  // passes through as 2, and the list of recent sites stays empty.
  const std::shared_ptr<AnyData> record = alone->enterSite(nullptr, 2);
  auto* transition = dynamic_cast<app::LobbyTransitionData*>(record.get());
  ASSERT_NE(transition, nullptr);
  EXPECT_EQ(transition->zone, 2u);
  EXPECT_EQ(transition->isNewSite, 1);
  EXPECT_TRUE(settings_->recentSites().empty());
}

TEST_F(SiteLoginViewControllerTest, LobbyEventsDriveStatusAndBar) {
  app::SiteSelectionTransitionData data;
  show(data);
  lby::LobbyEvent unsupported = lby::makeLobbyEvent(lby::LEK_Unsupported, nullptr);
  // The reason selects the wording; 2 gives the firmware text expected below.
  unsupported.payload.unsupported.reason = 2;
  lobbies_->postEvent(lby::makeLobbyEvent(lby::LEK_Loading, nullptr));
  lobbies_->postEvent(unsupported);
  drain();
  EXPECT_EQ(status(),
            u"The firmware version is not supported. Update to the latest available version.");
  // The unsupported event changes only the text. The bar keeps running until Finished arrives,
  // whatever the status says.
  EXPECT_TRUE(dialog_->getActivityIndicator()->isAnimating());
  lobbies_->postEvent(lby::makeLobbyEvent(lby::LEK_Finished, nullptr));
  drain();
  EXPECT_FALSE(dialog_->getActivityIndicator()->isAnimating());
  // Hidden, the dialog no longer listens.
  dialog_->dismiss({});
  drain();
  // Had the dialog kept its listener, this event would replace the status with the timeout text,
  // which the last check rules out.
  lobbies_->postEvent(lby::makeLobbyEvent(lby::LEK_TimedOut, nullptr));
  drain();
  EXPECT_NE(status(), u"The connection timed out.");
}

}  // namespace
