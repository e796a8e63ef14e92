/*
 * Checks which of three displays an accounts status view settles on for a set of account states: a
 * spinner, a warning label or neither. The fixture fills a fake lobby manager with accounts, a
 * view built on that manager reads them and registers as its listener, and shown() reduces the
 * view's two subviews to one value. A test then changes an account and posts an event through the
 * listener the fake has kept. The manager is a fixture member, so it outlives the views, which are
 * locals of the tests.
 */
#include "app/siteselection/lobby_accounts_status_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kit/fake_view_manager.h"
#include "ui/activity_indicator_view.h"
#include "ui/label.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace {

using app::LobbyAccountsStatusView;

// The accounts and the listener of a lobby manager; nothing else is asked of it here.
class AccountsOnlyLobbyManager : public lby::LobbyManager {
 public:
  // getAccount hands out pointers into this vector, and growing it can invalidate them. The tests
  // therefore fill it before they build a view.
  std::vector<lby::LobbyAccount> accounts;
  std::vector<int> missing;  // indices getAccount answers with null
  lby::LobbyListener listener = nullptr;
  void* listenerContext = nullptr;

  // Stores the state before the event goes out, so a view that reads the accounts from within the
  // listener call meets the new value. The event carries only its kind, not which account changed.
  void setState(size_t index, int32_t state) {
    accounts[index].state = static_cast<uint32_t>(state);
    lby::LobbyEvent event{};
    event.kind = lby::LEK_AccountState;
    if (listener) listener(listenerContext, this, event);
  }
  // Sends an event of any kind and leaves the accounts alone, so a test can show which kinds the
  // view ignores.
  void post(uint32_t kind) {
    lby::LobbyEvent event{};
    event.kind = kind;
    if (listener) listener(listenerContext, this, event);
  }

  void setRemoteSiteCheck(bool) override {}
  bool addListener(lby::LobbyListener l, void* context) override {
    listener = l;
    listenerContext = context;
    return true;
  }
  // Clears the slot only for the function and context that were registered together. A null
  // listener after a view's end thus proves that it unregistered with the same pair.
  void removeListener(lby::LobbyListener l, void* context) override {
    if (l == listener && context == listenerContext) listener = nullptr;
  }
  lby::LobbyAccount* addAccount(uint32_t, const char*, const char*, const char*) override { return nullptr; }
  void removeAccount(lby::LobbyAccount*) override {}
  void* findAccountData(uint32_t, const char*, const char*) override { return nullptr; }
  lby::LobbyAccount* getLobbyAccount(const sys::UUID&) override { return nullptr; }
  int getAccountCount() const override { return static_cast<int>(accounts.size()); }
  // Indices in missing still count in getAccountCount(), so a loop up to the count can meet a null
  // before its end. An index outside the vector gives null too.
  lby::LobbyAccount* getAccount(int index) override {
    for (int m : missing) {
      if (m == index) return nullptr;
    }
    return index >= 0 && index < getAccountCount() ? &accounts[static_cast<size_t>(index)] : nullptr;
  }
  int getLobbyCount() const override { return 0; }
  bool isLobbyAvailable(const sys::UUID&) override { return false; }
  const lby::LobbyInfo& getLobbyInfo(int) override { return info_; }
  const lby::LobbyInfo* findLobbyInfo(const sys::UUID&) override { return nullptr; }
  const char* getLobbyFilePath(const sys::UUID&) override { return nullptr; }
  int setLobbyDeviceCount(const sys::UUID&, int) override { return 0; }
  int createLobby(const char16_t*, const char*) override { return -1; }
  int openRemoteSite(const char*, const char*, const char*, uint32_t) override { return 0; }
  void cancelRemoteLogins() override {}
  int importLobbyFile(const void*, uint64_t, bool) override { return -1; }
  int openLobby(const sys::UUID&, const char*, const char*) override { return 3; }
  int convertToLocalLobby(lby::Lobby*, int, const char16_t*) override { return -1; }
  void saveLobby(lby::Lobby*) override {}
  lby::Lobby* allocLobby(bool, const char*) override { return nullptr; }
  void destroyLobby(lby::Lobby*) override {}
  int deleteLobby(const sys::UUID&) override { return -1; }
  int renameLobby(const sys::UUID&, const char16_t*) override { return -1; }
  int changeLobbyPassword(const sys::UUID&, const char*, const char*) override { return -1; }
  int setLobbyThumbnail(const sys::UUID&, const void*, uint32_t, uint32_t) override { return -1; }
  int setLobbyLocation(const sys::UUID&, double, double) override { return -1; }
  int setLobbyUrl(const sys::UUID&, const net::NetAddress&, bool) override { return -1; }
  int setLobbyFlags(const sys::UUID&, uint32_t) override { return -1; }
  int setLobbyColorIndex(const sys::UUID&, int32_t) override { return -1; }
  void detectZone(lby::Lobby*) override {}
  void refreshCloudAccounts() override {}
  void postEvent(const lby::LobbyEvent&) override {}

 private:
  lby::LobbyInfo info_;
};

enum Shown { None, Spinner, Warning };

// Checks on the way that the two subviews are never visible together and that the spinner animates
// exactly while it is visible. A breach fails the test but still returns a value, and then the
// spinner goes first.
Shown shown(const LobbyAccountsStatusView& view) {
  const bool spinning = !view.activityIndicator()->isHidden();
  const bool warning = !view.warningLabel()->isHidden();
  EXPECT_FALSE(spinning && warning);
  EXPECT_EQ(spinning, view.activityIndicator()->isAnimating());
  return spinning ? Spinner : warning ? Warning : None;
}

struct AccountsStatusTest : ::testing::Test {
  uitest::FakeViewManager viewManager;
  AccountsOnlyLobbyManager lobbies;

  void addAccounts(std::initializer_list<int32_t> states) {
    for (int32_t state : states) {
      lby::LobbyAccount account{};
      account.state = static_cast<uint32_t>(state);
      lobbies.accounts.push_back(account);
    }
  }
};

TEST_F(AccountsStatusTest, BusyWinsOverFailedWhichWinsOverNothing) {
  struct Case {
    std::vector<int32_t> states;
    Shown expected;
  } cases[] = {
      {{}, None},          {{2}, None},         {{2, 2, 2}, None},  {{0}, Spinner},
      {{1}, Spinner},      {{1, 4}, Spinner},   {{4, 0}, Spinner},  {{3}, Warning},
      {{2, 5}, Warning},   {{-1}, Warning},     {{2, INT32_MIN}, Warning}, {{7}, Warning},
  };
  for (const Case& c : cases) {
    // The manager is shared by all cases, so the last case's accounts must go before the next view
    // reads them.
    lobbies.accounts.clear();
    for (int32_t s : c.states) addAccounts({s});
    auto view = std::make_shared<LobbyAccountsStatusView>(&lobbies, UIPoint{2, 2}, UISize{26, 26});
    EXPECT_EQ(shown(*view), c.expected) << ::testing::PrintToString(c.states);
  }
}

TEST_F(AccountsStatusTest, FollowsAccountStateEventsOnly) {
  addAccounts({1, 4});
  auto view = std::make_shared<LobbyAccountsStatusView>(&lobbies, UIPoint{2, 2}, UISize{26, 26});
  EXPECT_EQ(shown(*view), Spinner);
  // Account 0 is done here without an account event. The spinner that stays after LEK_SitesAdded
  // shows that this kind does not make the view read the states again.
  lobbies.accounts[0].state = 2;
  lobbies.post(lby::LEK_SitesAdded);
  EXPECT_EQ(shown(*view), Spinner);
  // The same value, this time announced: the states are now 2 and 4, nothing is busy any more and
  // the failed account shows.
  lobbies.setState(0, 2);
  EXPECT_EQ(shown(*view), Warning);
  lobbies.setState(1, 2);
  EXPECT_EQ(shown(*view), None);
  lobbies.setState(1, 0);
  EXPECT_EQ(shown(*view), Spinner);
}

TEST_F(AccountsStatusTest, MissingAccountIsSkipped) {
  addAccounts({0, 3});
  // The count still says two, but account 0 comes back as null. Its state 0 would have given the
  // spinner, so the warning can only come from account 1.
  lobbies.missing = {0};
  auto view = std::make_shared<LobbyAccountsStatusView>(&lobbies, UIPoint{2, 2}, UISize{26, 26});
  EXPECT_EQ(shown(*view), Warning);
}

TEST_F(AccountsStatusTest, ListenerLivesAsLongAsTheView) {
  auto view = std::make_shared<LobbyAccountsStatusView>(&lobbies, UIPoint{2, 2}, UISize{26, 26});
  EXPECT_EQ(lobbies.listenerContext, view.get());
  EXPECT_NE(lobbies.listener, nullptr);
  EXPECT_EQ(view->activityIndicator()->getSize()->width, 14.0f);
  // Drops the test's reference, which ends the view; its listener must go with it or the manager
  // would call into freed memory.
  view.reset();
  EXPECT_EQ(lobbies.listener, nullptr);
}

}  // namespace
