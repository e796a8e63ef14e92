/*
 * Drives the account settings dialog through its list and edit pages and checks what reaches the
 * lobby manager, the settings file and the screen. The fixture joins a real lobby manager to a
 * fake cloud portal on a scratch home, with fake graphics and a view manager that records modal
 * requests. Tests arrange accounts directly, open the dialog with show(), press its buttons and
 * then read back labels, hints and accounts. Animations move on only when a test advances them,
 * and portal answers arrive when the queue is drained, so both need an explicit step before a
 * check. The last test needs no dialog and examines a table cell alone.
 */
#include "app/siteselection/account_settings_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/siteselection/account_settings_accounts_view_controller.h"
#include "app/siteselection/account_settings_edit_account_view_controller.h"
#include "app/siteselection/account_table_view_cell.h"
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
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/dropdown_list.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/popovercontroller.h"
#include "ui/tableview.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_backend_ovt_farlink.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/lobby/lobby_settings.h"

namespace fs = std::filesystem;

namespace {

using app::AccountSettingsDialog;
using app::AccountTableViewCell;

// Looks the colour up by its number, so the tests fix which palette entry is used and not the
// components of that entry.
UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// Compares floats exactly, so an expected colour has to be computed as a quotient such as 122.0f /
// 255.0f; a rounded 0.478f would not match.
bool sameColour(const UIColor& a, const UIColor& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Keeps every interaction hint asked for instead of drawing it.
class HintRecorder : public UINotificationCenter {
 public:
  struct Hint {
    // Serves to compare identity and does not keep the view alive.
    const UIView* target;
    std::u16string text;
    uint32_t kind;
  };
  std::vector<Hint> hints;

  void showInteractionHint(const std::shared_ptr<UIView>& target, const char16_t* text, uint32_t kind) override {
    // A null text is stored as an empty string, since building a u16string from a null pointer is
    // undefined.
    hints.push_back({target.get(), text ? text : u"", kind});
  }
};

// The dialog over a real lobby manager on a scratch home whose accounts talk to the cloud-portal
// fake, shown through the UI kit's view manager.
class AccountSettingsDialogTest : public ScratchHomeTest {
 protected:
  // The portal's address is set before the lobby manager comes up.
  void SetUp() override {
    ASSERT_TRUE(portal_.start());
    ASSERT_TRUE(lby::setCloudPortalEndpoint(portal_.baseURL().c_str()));
    ScratchHomeTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the code below would go on with a half-prepared fixture.
    if (HasFatalFailure()) return;
    settingsPath_ = root_ / "user.settings";
    settings_ = std::make_unique<UserSettings>(settingsPath_.c_str());

    graphics_.textContext = &text_;
    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});
    views_.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});
    // The modal layer lies inside the content layer, which is why TearDown empties it before its
    // parent.
    views_.contentLayer->addSubview(views_.modalLayer);
    views_.notificationCenter = &hints_;
  }

  void TearDown() override {
    // A test can fail before show(), which leaves dialog_ null. Otherwise the dialog is dismissed
    // first, then the recorded requests and the layers let go of their references, and only then
    // is the view unloaded and the fixture's own reference dropped.
    if (dialog_) dialog_->dismiss({});
    views_.dismissAllModals();
    views_.modalRequests.clear();
    views_.modalLayer->removeAllSubviews(true);
    views_.contentLayer->removeAllSubviews(true);
    if (dialog_) dialog_->unloadView();
    dialog_.reset();
    // hints_ is declared after views_ and so is destroyed before it; clearing the pointer keeps
    // the view manager from ending up with a dangling one.
    views_.notificationCenter = nullptr;
    UITextFieldSelectionHelper::releaseInstance();
    // The animation manager is shared by the tests of the process, so an animation left over here
    // could run on into the next test.
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    ScratchHomeTest::TearDown();
    // Undone after the base TearDown, the reverse of the order in SetUp.
    lby::setCloudPortalEndpoint("");
  }

  static void settle() {
    // Moves animation time on by 20 * 0.1 = 2.0 in small steps, without waiting in real time.
    for (int i = 0; i < 20; ++i) UIAnimation::manager()->advance(0.1f);
  }
  // Drains the queue before each check, so that a condition resting on queued events can come
  // true. It gives up with false after 2000 rounds of at least 10 ms, about 20 seconds, so a
  // missing answer fails the test instead of hanging it.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      drain();
      if (done()) return true;
      sys::sleepMs(10);
    }
    return false;
  }

  // Each call makes a new dialog with whatever settings_ holds at that moment, null included. The
  // table is laid out once the opening animation is over, so that row() has cells to find.
  void show() {
    dialog_ = std::make_shared<AccountSettingsDialog>(settings_.get(), lobbies_);
    dialog_->show(nullptr);
    settle();
    layoutTable();
  }
  void layoutTable() { dialog_->listPage()->table()->updateLayout(true); }
  // Goes past the dialog to the lobby manager, so a test can start with accounts without relying
  // on the edit page. Callers check for null before they build on the account.
  lby::LobbyAccount* addDirectly(const char* user, const char* password, const char* server = "") {
    return lobbies_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, user, password, server);
  }
  // Calls the click handler without routing a mouse event through the view tree, so a test that
  // cares whether the button is enabled has to ask isEnabled() itself.
  void press(UIButton* button) {
    button->onClick(button, UIEvent(UIInputEvent()));
    settle();
  }
  // The same button serves both pages: its title is "Done" on the list, and "Add" or "Save" on the
  // edit page.
  void pressOK() {
    dialog_->onButtonPressed(DDB_OK, nullptr, false);
    settle();
  }
  void fill(const char16_t* user, const char16_t* password) {
    // Passing true reports the change, as typing would.
    dialog_->editPage()->userField()->setText(user, true);
    dialog_->editPage()->passwordField()->setText(password, true);
  }
  UIViewController* top() const { return dialog_->getTopViewController().get(); }
  bool onList() const { return top() == dialog_->listPage(); }
  bool onEditPage() const { return top() == dialog_->editPage(); }
  std::u16string okTitle() const { return dialog_->getButton(DDB_OK)->getTitle(); }
  std::u16string accessoryTitle() const { return dialog_->accessoryButton()->getTitle(); }
  std::u16string description() const { return dialog_->descriptionBox()->getLabel()->getText(); }
  // Gives null for a row that is out of view. Callers look the cell up again for each check
  // instead of keeping the pointer, since layout and scrolling can change which cell shows a row.
  AccountTableViewCell* row(uint64_t index) const {
    return dynamic_cast<AccountTableViewCell*>(dialog_->listPage()->table()->getVisibleCell(index));
  }
  // Keeps the lobby manager's order, so a comparison also shows where a replaced account ends up.
  std::vector<std::string> users() {
    std::vector<std::string> out;
    for (int i = 0; i < lobbies_->getAccountCount(); ++i) out.push_back(lobbies_->getAccount(i)->user);
    return out;
  }

  fs::path settingsPath_;
  fakes::FakeCloudPortal portal_;
  std::unique_ptr<UserSettings> settings_;
  // The order of these members matters: graphics_ points to text_, and the scope and views_ point
  // to graphics_, so each is declared after what it uses and is destroyed before it.
  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::ScopedGraphicsContext scopedGraphics_{&graphics_};
  uitest::FakeViewManager views_;
  HintRecorder hints_;
  std::shared_ptr<AccountSettingsDialog> dialog_;
};

TEST_F(AccountSettingsDialogTest, AnAccountAddedThroughTheEditPageListsWithItsState) {
  show();
  EXPECT_EQ(dialog_->getSize(), (UISize{400, 450}));
  EXPECT_EQ(dialog_->getButtonMask(), static_cast<uint32_t>(DDB_OK));
  EXPECT_EQ(dialog_->getKind(), 4u);
  EXPECT_EQ(*dialog_->accessoryButton()->getSize(), (UISize{140, 32}));
  EXPECT_EQ(dialog_->descriptionBox()->getSize()->height, 50.0f);
  ASSERT_TRUE(onList());
  EXPECT_EQ(dialog_->getTitleLabel()->getText(), u"Accounts");
  EXPECT_EQ(okTitle(), u"Done");
  EXPECT_EQ(accessoryTitle(), u"Add account");
  EXPECT_TRUE(dialog_->accessoryButton()->isEnabled());
  EXPECT_EQ(description(), u"Manage your cloud service accounts.");
  // The large add button belongs to the empty list; once an account exists it is hidden, as
  // checked after the save below.
  EXPECT_FALSE(dialog_->listPage()->addButton()->isHidden());
  EXPECT_EQ(*dialog_->listPage()->addButton()->getSize(), (UISize{80, 80}));

  // From here the adding path runs from the list to the edit page and back with "Add".
  press(dialog_->listPage()->addButton());
  ASSERT_TRUE(onEditPage());
  EXPECT_EQ(dialog_->getTitleLabel()->getText(), u"Account settings");
  EXPECT_EQ(okTitle(), u"Add");
  EXPECT_EQ(accessoryTitle(), u"Remove account");
  EXPECT_FALSE(dialog_->accessoryButton()->isEnabled());  // nothing to remove while adding
  EXPECT_EQ(description(), u"Enter the necessary settings for your account or remove it from the list.");
  EXPECT_EQ(dialog_->editPage()->chosenType(), lby::LOBBY_ACCOUNT_CLOUD);
  ASSERT_NE(dialog_->editPage()->typeList()->getSelectedItem(), nullptr);
  EXPECT_EQ(dialog_->editPage()->typeList()->getSelectedItem()->getTag(), lby::LOBBY_ACCOUNT_CLOUD);
  EXPECT_TRUE(views_.isFirstResponder(dialog_->editPage()->userField()));

  fill(u"viewer@portal.test", u"acc-secret");
  pressOK();
  ASSERT_TRUE(onList());
  // -1 stands for no account being edited; it must be back at that value after the save, or a
  // later save could be taken for an edit.
  EXPECT_EQ(dialog_->editedAccount(), -1);
  ASSERT_EQ(lobbies_->getAccountCount(), 1);
  const lby::LobbyAccount* account = lobbies_->getAccount(0);
  EXPECT_STREQ(account->user, "viewer@portal.test");
  EXPECT_STREQ(account->password, "acc-secret");
  EXPECT_STREQ(account->serverUrl, "");
  EXPECT_TRUE(dialog_->listPage()->addButton()->isHidden());

  // The row follows the account's state as the portal answers.
  layoutTable();
  ASSERT_NE(row(0), nullptr);
  EXPECT_EQ(row(0)->typeLabel()->getText(), u"Tavik Farlink");
  EXPECT_EQ(row(0)->userLabel()->getText(), u"viewer@portal.test");
  // The portal answers asynchronously, so the label is polled, and the cell is looked up anew in
  // each round.
  ASSERT_TRUE(pumpUntil([&] { return row(0)->statusLabel()->getText() == u"Connected"; }));
}

TEST_F(AccountSettingsDialogTest, TheSixthAccountWarnsAndOpensNoEditPage) {
  // Four accounts go in directly and the fifth through the page, which checks both sides of the
  // limit: a fifth is accepted and a sixth is refused.
  for (const char* user : {"a", "b", "c", "d"}) ASSERT_NE(addDirectly(user, "pw"), nullptr);
  show();
  press(dialog_->accessoryButton());
  ASSERT_TRUE(onEditPage());  // the fifth may still be added
  fill(u"e", u"pw");
  pressOK();
  ASSERT_EQ(lobbies_->getAccountCount(), 5);

  // Earlier steps may have left requests of their own, so the warning shows as growth of the list
  // and is read from its last entry.
  const size_t before = views_.modalRequests.size();
  press(dialog_->accessoryButton());
  EXPECT_TRUE(onList());
  ASSERT_GT(views_.modalRequests.size(), before);
  // The request carries a popover and not the alert itself. The way to the alert leads through the
  // popover's content view, a controller's root view, to that view's owner.
  auto popover = std::dynamic_pointer_cast<UIPopoverController>(views_.modalRequests.back().controller);
  ASSERT_NE(popover, nullptr);
  auto* content = dynamic_cast<UIViewControllerRootView*>(popover->getContentView().get());
  ASSERT_NE(content, nullptr);
  auto* alert = dynamic_cast<UIAlertDialog*>(content->getOwner());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->getTitle(), u"Warning");
  EXPECT_EQ(alert->getMessageBox()->getLabel()->getText(),
            u"The maximum number of supported accounts is reached. Before adding a new one, edit an unused "
            u"account to remove it.");
  EXPECT_EQ(alert->getButtonMask(), static_cast<uint32_t>(DDB_OK));
  EXPECT_EQ(lobbies_->getAccountCount(), 5);
}

TEST_F(AccountSettingsDialogTest, AMissingPasswordOrADuplicateUserKeepsThePageAndTheAccounts) {
  ASSERT_NE(addDirectly("first", "pw-1"), nullptr);
  ASSERT_NE(addDirectly("second", "pw-2"), nullptr);
  show();
  struct Case {
    int64_t row;  // -1 adds
    const char16_t* user;
    const char16_t* password;
    uint32_t hintText;  // 0: stored
    std::vector<std::string> users;
  };
  // The cases run in order on one dialog and one account list, so each starts from what the last
  // one left; the name change comes at the end for that reason. An account's own name is no
  // duplicate: row 1 saved as "second" passes, while "first" on row 1 collides with row 0. With
  // both fields empty, the password's hint is the one that shows.
  const Case cases[] = {
      {-1, u"third", u"", 20, {"first", "second"}},
      {-1, u"first", u"pw", 19, {"first", "second"}},
      {1, u"first", u"pw-2", 19, {"first", "second"}},  // renamed onto another account
      {1, u"", u"", 20, {"first", "second"}},
      {1, u"second", u"pw-2", 0, {"first", "second"}},  // saved unchanged: replaced by an equal one
      {1, u"renamed", u"pw-2", 0, {"first", "renamed"}},
  };
  for (const Case& c : cases) {
    // Drops the hints of the previous case, so the count of one below belongs to this case.
    hints_.hints.clear();
    if (c.row < 0) {
      press(dialog_->accessoryButton());
    } else {
      dialog_->editAccount(static_cast<uint64_t>(c.row));
      settle();
    }
    ASSERT_TRUE(onEditPage());
    fill(c.user, c.password);
    pressOK();
    // Compared for refused and stored cases alike: a refused save must not have removed the old
    // account before it failed.
    EXPECT_EQ(users(), c.users) << c.hintText;
    if (c.hintText == 0) {
      EXPECT_TRUE(onList());
      EXPECT_TRUE(hints_.hints.empty());
      continue;
    }
    EXPECT_TRUE(onEditPage());
    ASSERT_EQ(hints_.hints.size(), 1u);
    const bool userHint = c.hintText == 19;
    EXPECT_EQ(hints_.hints[0].target, userHint ? static_cast<UIView*>(dialog_->editPage()->userField())
                                               : dialog_->editPage()->passwordField());
    EXPECT_EQ(hints_.hints[0].text, userHint ? u"Enter a unique user" : u"Enter a valid password");
    EXPECT_EQ(hints_.hints[0].kind, 1u);
    // A refused save stays on the edit page, so the test leaves it by hand; the next case has to
    // start from the list.
    dialog_->goBack();
    settle();
    ASSERT_TRUE(onList());
  }
}

TEST_F(AccountSettingsDialogTest, AnEditKeepsTheServerAndANonAsciiPassword) {
  const std::string server = portal_.baseURL();
  // The account gets an explicit server, which the test does not touch on the edit page. It has to
  // survive the save, although the save replaces the account.
  ASSERT_NE(addDirectly("viewer@portal.test", "old-pass", server.c_str()), nullptr);
  show();
  layoutTable();
  ASSERT_NE(row(0), nullptr);
  press(row(0)->editButton());
  ASSERT_TRUE(onEditPage());
  EXPECT_EQ(dialog_->editedAccount(), 0);
  EXPECT_EQ(okTitle(), u"Save");
  EXPECT_TRUE(dialog_->accessoryButton()->isEnabled());
  EXPECT_EQ(std::u16string(dialog_->editPage()->userField()->getText()), u"viewer@portal.test");
  EXPECT_EQ(std::u16string(dialog_->editPage()->passwordField()->getText()), u"old-pass");

  // The field holds UTF-16 and the account UTF-8: the 5 characters become 8 bytes, with U+00E4
  // stored as C3 A4 and U+20AC as E2 82 AC.
  dialog_->editPage()->passwordField()->setText(u"p\u00e4ss\u20ac", true);
  pressOK();
  ASSERT_TRUE(onList());
  ASSERT_EQ(lobbies_->getAccountCount(), 1);
  // Fetched after the save, because a save replaces the account and a pointer taken earlier may no
  // longer be valid.
  const lby::LobbyAccount* account = lobbies_->getAccount(0);
  EXPECT_STREQ(account->user, "viewer@portal.test");
  EXPECT_STREQ(account->password, "p\xc3\xa4ss\xe2\x82\xac");
  EXPECT_EQ(std::string(account->serverUrl), server);

  // A longer password is cut to the record's 43 bytes.
  dialog_->editAccount(0);
  settle();
  // The way back from UTF-8 to the field must give the same text, or saving again without a change
  // would alter the password.
  EXPECT_EQ(std::u16string(dialog_->editPage()->passwordField()->getText()), u"p\u00e4ss\u20ac");
  // Of the 50 characters, one byte each in UTF-8, the first 43 are kept and 7 are dropped; the
  // save still goes through without a refusal.
  dialog_->editPage()->passwordField()->setText(std::u16string(50, u'x').c_str(), true);
  pressOK();
  ASSERT_EQ(lobbies_->getAccountCount(), 1);
  EXPECT_EQ(std::string(lobbies_->getAccount(0)->password), std::string(43, 'x'));
  EXPECT_EQ(std::string(lobbies_->getAccount(0)->serverUrl), server);

  // Opened again, the page starts empty for a new account.
  press(dialog_->accessoryButton());
  // The page was last filled with the edited account, so this shows that its name and password do
  // not leak into a new one.
  EXPECT_EQ(std::u16string(dialog_->editPage()->userField()->getText()), u"");
  EXPECT_EQ(std::u16string(dialog_->editPage()->passwordField()->getText()), u"");
}

TEST_F(AccountSettingsDialogTest, AnEditOfAFullListStillReplacesTheAccount) {
  for (const char* user : {"a", "b", "c", "d", "e"}) ASSERT_NE(addDirectly(user, "pw"), nullptr);
  show();
  dialog_->editAccount(2);
  settle();
  fill(u"c2", u"pw");
  pressOK();
  EXPECT_TRUE(onList());
  // The edited account leaves its place and the new one goes to the end, so "d" moves up to index
  // 2. The limit of five that stops adding must not stop this exchange.
  EXPECT_EQ(users(), (std::vector<std::string>{"a", "b", "d", "e", "c2"}));
}

TEST_F(AccountSettingsDialogTest, RemoveTakesTheEditedAccountAway) {
  ASSERT_NE(addDirectly("first", "pw-1"), nullptr);
  ASSERT_NE(addDirectly("second", "pw-2"), nullptr);
  show();
  dialog_->editAccount(0);
  settle();
  // On the edit page the accessory button removes; on the list the same button adds.
  press(dialog_->accessoryButton());
  EXPECT_TRUE(onList());
  // Index 0 now belongs to "second", so an edit index left at 0 would point to the wrong account.
  EXPECT_EQ(dialog_->editedAccount(), -1);
  EXPECT_EQ(users(), (std::vector<std::string>{"second"}));
}

TEST_F(AccountSettingsDialogTest, DoneWritesTheUserSettingsFile) {
  show();
  // Makes sure the file found afterwards was written by the button and not by opening the dialog.
  ASSERT_FALSE(fs::exists(settingsPath_));
  pressOK();
  EXPECT_TRUE(fs::exists(settingsPath_));
  EXPECT_GT(fs::file_size(settingsPath_), 0u);
  ASSERT_FALSE(views_.modalRequests.empty());
  // The fake view manager records a dismissal as a request without a controller.
  EXPECT_EQ(views_.modalRequests.back().controller, nullptr);  // dismissed
}

// Without a settings folder there are no user settings: Done still closes.
TEST_F(AccountSettingsDialogTest, DoneWithoutUserSettingsOnlyCloses) {
  // Done before show(), which then hands the dialog a null settings pointer.
  settings_.reset();
  show();
  pressOK();
  EXPECT_FALSE(fs::exists(settingsPath_));
  ASSERT_FALSE(views_.modalRequests.empty());
  EXPECT_EQ(views_.modalRequests.back().controller, nullptr);
}

TEST_F(AccountSettingsDialogTest, AStateChangeOfARowOutOfViewShowsWhenTheRowDoes) {
  for (const char* user : {"a", "b", "c", "d", "e"}) ASSERT_NE(addDirectly(user, "pw"), nullptr);
  // The portal refuses them all; wait until they settled.
  ASSERT_TRUE(pumpUntil([&] {
    // A single account still waiting keeps the poll going. A refusal arriving later could
    // overwrite the states set by hand below.
    for (int i = 0; i < lobbies_->getAccountCount(); ++i) {
      if (lobbies_->getAccount(i)->state != lby::PAS_AuthenticationFailed) return false;
    }
    return true;
  }));
  show();
  UITableView* table = dialog_->listPage()->table();
  table->setSize({400, 140});  // two rows in view
  layoutTable();
  // The starting point for both paths: row 0 has a cell that can be updated, row 4 has none yet.
  ASSERT_NE(row(0), nullptr);
  ASSERT_EQ(row(4), nullptr);
  EXPECT_EQ(row(0)->statusLabel()->getText(), u"Wrong user name or password");

  for (int index : {0, 4}) {
    lby::LobbyAccount* account = lobbies_->getAccount(index);
    // The state goes into the account as well as the event. Row 4 has no cell when the event
    // arrives, so the cell made for it later needs the account to show the new state.
    account->state = lby::PAS_ListsReceived;
    lby::LobbyEvent event{};
    event.kind = lby::LEK_AccountState;
    event.payload.accountState.state = account->state;
    event.payload.accountState.account = account;
    lobbies_->postEvent(event);
  }
  // Delivers the posted events; the visible row must change without a new layout.
  drain();
  EXPECT_EQ(row(0)->statusLabel()->getText(), u"Connected");
  // Bringing the last row into view gives it a cell, which must show the present state and not the
  // refusal from before.
  table->scrollToRow(4, false, 0);
  layoutTable();
  ASSERT_NE(row(4), nullptr);
  EXPECT_EQ(row(4)->statusLabel()->getText(), u"Connected");
}

TEST(AccountTableViewCellTest, EveryStatusCodeHasItsTextAndColour) {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  graphics.textContext = &text;
  // The context is made current before the cell is built, and is declared earlier so that it
  // outlives the cell.
  uitest::ScopedGraphicsContext scoped{&graphics};
  uitest::FakeViewManager views;
  views.graphicsContext = &graphics;
  struct Case {
    uint32_t code;
    const char16_t* text;
    UIColor colour;
  };
  // One cell runs through these in order, and the last case depends on it: code 6 has no text of
  // its own, so the text of code 5 stays, while the colour goes back to palette(19).
  const Case cases[] = {
      {0, u"Disconnected", palette(19)},
      {1, u"Connecting to service", UIColor{122.0f / 255.0f, 115.0f / 255.0f, 0.0f, 1.0f}},
      {2, u"Connected", palette(19)},
      {3, u"Wrong user name or password", palette(14)},
      {4, u"Connection timeout", palette(14)},
      {5, u"Error connecting to service", palette(14)},
      {6, u"Error connecting to service", palette(19)},  // unknown: the text stays
  };
  AccountTableViewCell cell;
  for (const Case& c : cases) {
    cell.setStatus(c.code);
    EXPECT_EQ(cell.statusLabel()->getText(), c.text) << c.code;
    EXPECT_TRUE(sameColour(*cell.statusLabel()->getTextColor(), c.colour)) << c.code;
    // Readable on the dialog's white.
    EXPECT_GE(UIContrast::ratio(*cell.statusLabel()->getTextColor(), UIStyle::WHITE), 4.5f) << c.code;
  }
  EXPECT_GE(UIContrast::ratio(*cell.userLabel()->getTextColor(), UIStyle::WHITE), 4.5f);

  lby::LobbyAccount account{};
  account.type = lby::LOBBY_ACCOUNT_CLOUD;
  // The name is UTF-8 in the account, with two bytes for U+00FC, and has to reach the label as a
  // single UTF-16 unit.
  std::strcpy(account.user, "j\xc3\xbcrg@portal.test");
  cell.setAccount(account, 3);
  EXPECT_EQ(cell.row(), 3u);
  EXPECT_EQ(cell.typeLabel()->getText(), u"Tavik Farlink");
  EXPECT_EQ(cell.userLabel()->getText(), u"j\u00fcrg@portal.test");
  EXPECT_EQ(cell.editButton()->getTitle(), u"Edit");
  // The portal's logo (120 x 40) is drawn inside its place left of the labels, not over them.
  graphics.addFile(u"images/ovt-logo-small@100.png", 120, 40, 96.0f);
  // The picture was registered just now, so the account is set again to make the cell look for its
  // logo once more.
  cell.setAccount(account, 3);
  UIImageView* logo = nullptr;
  // A std::function, so that the lambda can call itself while it walks the subviews in depth. The
  // last image view found wins, which relies on the logo being the cell's only one.
  std::function<void(const UIView&)> find = [&](const UIView& view) {
    for (const UISubviewEntry& entry : view.getSubviews()) {
      if (auto* image = dynamic_cast<UIImageView*>(entry.view.get())) logo = image;
      find(*entry.view);
    }
  };
  find(cell);
  ASSERT_NE(logo, nullptr);
  ASSERT_TRUE(logo->hasImage());
  EXPECT_FALSE(logo->isHidden());
  // The drawn rectangle has to be worked out for the view's present size before getImageRect() can
  // be read.
  logo->computeImageRect(*logo->getSize());
  const UIRect drawn = logo->getImageRect();
  EXPECT_GE(drawn.left, 0.0f);
  EXPECT_GE(drawn.top, 0.0f);
  EXPECT_LE(drawn.right, logo->getSize()->width);
  EXPECT_LE(drawn.bottom, logo->getSize()->height);
  // The rectangle is relative to the logo view, so the view's own x is added before comparing it
  // with the label's left edge.
  EXPECT_LE(logo->getPosition()->x + drawn.right, cell.typeLabel()->getPosition()->x);
  std::vector<uint64_t> edited;
  cell.onEdit = [&](uint64_t row) { edited.push_back(row); };
  cell.editButton()->onClick(cell.editButton(), UIEvent(UIInputEvent()));
  // The callback gets the row given to setAccount, here 3, which ties the button to the right
  // account.
  EXPECT_EQ(edited, (std::vector<uint64_t>{3}));
}

}  // namespace
