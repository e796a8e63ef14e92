/*
 * Drives the lobby manager through its event queue and checks what listeners see and what is
 * stored. Events are posted directly or caused by calls, wait on the main queue, and are
 * dispatched when a test drains it; the fixture's own listener records them in events_. Tests
 * therefore post, drain and only then look at results, and those that depend on network answers
 * drain repeatedly up to a limit. Starting the manager again stands for a restart, after which
 * only stored data remains and earlier pointers into the manager must be fetched anew. Discovery
 * is replaced by a fake or fed by a simulator, and must outlive the manager that uses it.
 */
#include "video/lobby/lobby_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/platform/thread.h"
#include "lobby_test_support.h"
#include <arpa/inet.h>

#include "configuration/device_discovery_manager_impl.h"
#include "devicesim/simulator.h"
#include "video/configuration/device_discovery_manager.h"
#include "xcmplus/system.h"
#include "video/lobby/lobby_account.h"

namespace {

using lobbytest::LobbyEnvironment;

class LobbyManagerTest : public LobbyEnvironment {
 protected:
  // Repeats the tag in all 16 id bytes, so different tags give different ids whose byte pattern
  // can be searched for in the index file.
  lby::LobbyInfo accountSite(uint8_t tag, const lby::LobbyAccount* account) {
    lby::LobbyInfo info;
    info.type = lby::LOBBY_TYPE_CLOUD_ACCOUNT;
    std::memset(info.siteId.bytes, tag, 16);
    if (account) info.accountId = account->accountId;
    return info;
  }

  // Drains before returning, so the list has been handled while the caller's array still exists
  // and the result can be checked at once. The list is the account's complete one: sites missing
  // from it are dropped.
  void postSites(lby::LobbyAccount* account, const lby::LobbyInfo* sites, uint32_t count) {
    lby::LobbyEvent event = lby::makeLobbyEvent(lby::LEK_SitesAdded, nullptr);
    event.payload.sitesAdded.account = account;
    event.payload.sitesAdded.sites = sites;
    event.payload.sitesAdded.count = count;
    manager_->postEvent(event);
    drain();
  }

  // Reads the file afresh on each call, so contents taken before and after a change can be
  // compared.
  std::string indexFile() { return lobbytest::readFile(appData_ / "user.lobbyaccounts.index"); }
};

// Shared by several listeners, so that seen holds their calls in the order across all of them. The
// two pointers are listener contexts, not callbacks; null means that listenerA does nothing for
// that step.
struct Calls {
  std::vector<std::string> seen;
  lby::LobbyManager* manager = nullptr;
  void* removeDuring = nullptr;
  void* addDuring = nullptr;  // added with listenerB after the removal
};

// Serves as the context, and its address is what the manager identifies a listener by. It must
// stay at the same place while registered.
struct Listener {
  const char* name;
  Calls* calls;
};

void listenerB(void* context, lby::LobbyManager*, const lby::LobbyEvent&);

// Records the call, then removes, then adds. Removal has to come first so that the added listener
// can take the freed place within the same dispatch.
void listenerA(void* context, lby::LobbyManager* manager, const lby::LobbyEvent&) {
  auto* l = static_cast<Listener*>(context);
  l->calls->seen.push_back(std::string(l->name) + ":A");
  if (l->calls->removeDuring) manager->removeListener(nullptr, l->calls->removeDuring);
  if (l->calls->addDuring) manager->addListener(&listenerB, l->calls->addDuring);
}

void listenerB(void* context, lby::LobbyManager*, const lby::LobbyEvent&) {
  auto* l = static_cast<Listener*>(context);
  l->calls->seen.push_back(std::string(l->name) + ":B");
}

TEST_F(LobbyManagerTest, ListenersAreReplacedByContextAndRemovalsWaitForTheDispatch) {
  startManager();
  Calls calls;
  Listener one{"one", &calls};
  Listener two{"two", &calls};
  ASSERT_TRUE(manager_->addListener(&listenerB, &one));
  ASSERT_TRUE(manager_->addListener(&listenerB, &two));
  ASSERT_TRUE(manager_->addListener(&listenerA, &one));  // replaces one's callback in its place
  calls.removeDuring = &two;  // "one" removes "two" while the event is being dispatched
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_TimedOut, nullptr));
  drain();
  // "two" was registered when the event was posted, yet it is not called: a removal made during
  // the dispatch already holds for listeners not reached so far. The missing "one:B" shows that
  // the second registration replaced the first.
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"one:A"}));

  calls.seen.clear();
  calls.removeDuring = nullptr;
  // A non-null callback must match the registered one. "one" now has listenerA, so this removes
  // nothing.
  manager_->removeListener(&listenerB, &one);  // another callback: kept
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_TimedOut, nullptr));
  drain();
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"one:A"}));
  // A null callback matches on the context alone.
  manager_->removeListener(nullptr, &one);

  // The fixture's own listener is the first of 16.
  std::vector<Listener> many(15, Listener{"m", &calls});
  // 15 and the fixture's own make 16, which fills the table; the next one is refused. The vector
  // is not resized afterwards, as that would move the contexts.
  for (Listener& l : many) EXPECT_TRUE(manager_->addListener(&listenerB, &l));
  Listener extra{"x", &calls};
  EXPECT_FALSE(manager_->addListener(&listenerB, &extra));
  for (Listener& l : many) manager_->removeListener(nullptr, &l);
  // Removed entries give their places back, so the limit is on listeners registered at one time.
  EXPECT_TRUE(manager_->addListener(&listenerB, &extra));
}

TEST_F(LobbyManagerTest, AListenerAddedDuringADispatchIsFirstCalledByTheNext) {
  startManager();
  Calls calls;
  Listener one{"one", &calls};
  Listener two{"two", &calls};
  Listener three{"three", &calls};
  ASSERT_TRUE(manager_->addListener(&listenerA, &one));
  ASSERT_TRUE(manager_->addListener(&listenerB, &two));
  // "three" takes the place that the removal of "two" frees in the same dispatch.
  calls.removeDuring = &two;
  // Without a rule for this case "three" would be reached in the running dispatch, because its
  // place comes after that of "one".
  calls.addDuring = &three;
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_TimedOut, nullptr));
  drain();
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"one:A"}));

  calls.seen.clear();
  calls.removeDuring = calls.addDuring = nullptr;
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_TimedOut, nullptr));
  drain();
  // The next event finds "three" in the list, and "two" stays gone.
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"one:A", "three:B"}));
}

TEST_F(LobbyManagerTest, EventsFromOtherThreadsArriveOnTheMainQueueInOrder) {
  startManager();
  // The thread is joined before the queue is drained, so all 200 events are waiting and nothing
  // depends on timing. The reason field carries the index, which makes a lost or reordered event
  // visible.
  std::thread poster([this] {
    for (uint32_t i = 0; i < 200; ++i) {
      lby::LobbyEvent event = lby::makeLobbyEvent(lby::LEK_Unsupported, nullptr);
      event.payload.unsupported.reason = i;
      manager_->postEvent(event);
    }
  });
  poster.join();
  EXPECT_TRUE(events_.empty());  // nothing is dispatched before the main loop runs the queue
  drain();
  ASSERT_EQ(events_.size(), 200u);
  for (uint32_t i = 0; i < 200; ++i) EXPECT_EQ(events_[i].payload.unsupported.reason, i);
}

struct FinishedProbe {
  lby::Lobby* lobby = nullptr;
  // -1 means that the callback was not reached, which a count of 0 could not tell apart from an
  // empty lobby.
  int devicesSeen = -1;
};

void probeFinished(void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
  auto* probe = static_cast<FinishedProbe*>(context);
  // The lobby is read inside the callback, since it is destroyed once the listeners have been
  // told. The kind and object checks keep other events, which may carry no object, from being
  // read.
  if (event.kind == lby::LEK_Finished && event.object == probe->lobby) {
    probe->devicesSeen = event.object->getDeviceCount();
  }
}

TEST_F(LobbyManagerTest, AFinishedLobbyIsSeenByListenersThenDestroyed) {
  startManager();
  FinishedProbe probe;
  probe.lobby = manager_->allocLobby(true, nullptr);
  // One device, so that the expected count differs from both -1 and an already emptied lobby.
  probe.lobby->addDevice();
  manager_->addListener(&probeFinished, &probe);
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_Finished, probe.lobby));
  drain();
  EXPECT_EQ(probe.devicesSeen, 1);  // the lobby's memory is gone now (ASan would tell)
}

void countCalls(void* context, lby::LobbyManager*, const lby::LobbyEvent&) {
  ++*static_cast<int*>(context);
}

// Destroying the manager tells no listener of the events still queued, so none calls into a
// manager whose back-ends are partly gone; the lobbies of queued finished sites are destroyed
// with it (the leak check would tell), also from a management-system login still under way.
TEST_F(LobbyManagerTest, DestroyingTheManagerDispatchesNoQueuedEvent) {
  startManager();
  int calls = 0;
  ASSERT_TRUE(manager_->addListener(&countCalls, &calls));
  // Nobody destroys this lobby here: ownership passes with the Finished event, and the manager has
  // to release it although the event is never dispatched.
  lby::Lobby* finished = manager_->allocLobby(true, nullptr);
  finished->addDevice();
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_Loading, nullptr));
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_Finished, finished));
  // Nothing listens there: the login is still under way when the manager goes.
  EXPECT_EQ(manager_->openRemoteSite("http://127.0.0.1:9", "u", "p", lby::LOBBY_TYPE_MANAGEMENT),
            0);
  lby::destroyLobbyManager(manager_);
  // The fixture holds this pointer too, so it is cleared to keep the destroyed manager from being
  // used again.
  manager_ = nullptr;
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(sys::processTasks(queue_, sys::UNLIMITED_BUDGET), 1);  // nothing left to run
  // Checked a second time because a task left on the queue would call listeners only when the
  // queue runs, after the first check has passed.
  EXPECT_EQ(calls, 0);
}

// Holds the address of the fixture's pointer, not a copy, so the callback can clear it. The object
// lives in the test and so outlasts the manager it destroys.
struct Destroyer {
  lby::LobbyManager** manager;
  uint32_t kind;
  int calls = 0;
};

void destroyOnEvent(void* context, lby::LobbyManager* manager, const lby::LobbyEvent& event) {
  auto* destroyer = static_cast<Destroyer*>(context);
  // Counted before the kind is compared, so events that do not trigger the destruction are
  // included.
  ++destroyer->calls;
  if (event.kind != destroyer->kind || *destroyer->manager != manager) return;
  // From here on neither the manager nor the event may be touched, as the event's object can go
  // with it. Only the test's own data is used.
  lby::destroyLobbyManager(manager);
  *destroyer->manager = nullptr;
}

// A listener may destroy the manager while it is notified (the services going down on the
// site's end): the listeners after it are not called, the finished lobby and the site list of
// the event go, and nothing of the manager is read afterwards (ASan would tell).
TEST_F(LobbyManagerTest, AListenerMayDestroyTheManagerWhileNotified) {
  for (const uint32_t kind : {uint32_t(lby::LEK_Finished), uint32_t(lby::LEK_SitesAdded),
                              uint32_t(lby::LEK_TimedOut)}) {
    SCOPED_TRACE(kind);
    // A new manager for each kind, since the pass before has destroyed its own.
    startManager();
    Destroyer destroyer{&manager_, kind};
    int later = 0;
    // Registered before the counter, so the destroying listener is called first and the counter
    // shows whether the dispatch went on after it.
    ASSERT_TRUE(manager_->addListener(&destroyOnEvent, &destroyer));
    ASSERT_TRUE(manager_->addListener(&countCalls, &later));
    lby::LobbyEvent event = lby::makeLobbyEvent(kind, nullptr);
    // Declared outside the branch so that the posted list points to something that lives until the
    // queue has been drained.
    lby::LobbyInfo site;
    std::memset(site.siteId.bytes, 7, 16);
    if (kind == lby::LEK_Finished) {
      event.object = manager_->allocLobby(true, nullptr);
      event.object->addDevice();
    } else if (kind == lby::LEK_SitesAdded) {
      event.payload.sitesAdded.sites = &site;
      event.payload.sitesAdded.count = 1;
    }
    // One event before and one after the destroying event. The first shows that both listeners
    // work, the second that nothing still queued is delivered.
    manager_->postEvent(lby::makeLobbyEvent(lby::LEK_Loading, nullptr));
    manager_->postEvent(event);
    manager_->postEvent(lby::makeLobbyEvent(lby::LEK_Loading, nullptr));
    drain();
    EXPECT_EQ(manager_, nullptr);
    // The Loading event and the destroying one. A third call would mean that the last event was
    // dispatched for a manager that is gone.
    EXPECT_EQ(destroyer.calls, 2);
    EXPECT_EQ(later, 1);  // the event before; not the one of the destruction, nor the one after
    events_.clear();
  }
}

TEST_F(LobbyManagerTest, AccountSiteListsKeepTheIndex) {
  startManager();
  lby::LobbyAccount* account = manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "me", "pw", nullptr);
  ASSERT_NE(account, nullptr);
  lby::LobbyInfo sites[3] = {accountSite(1, account), accountSite(2, account), accountSite(3, account)};
  sites[2].type = lby::LOBBY_TYPE_DEVICES;  // persistent: not an account site
  postSites(account, sites, 3);
  // Three sites were reported, but the one with a persistent type is skipped, which leaves two.
  EXPECT_EQ(manager_->getLobbyCount(), 2);
  EXPECT_EQ(manager_->getLobbyInfo(0).siteId, sites[0].siteId);  // index = local count (0)
  EXPECT_EQ(manager_->getLobbyAccount(sites[1].siteId), account);
  EXPECT_TRUE(manager_->isLobbyAvailable(sites[1].siteId));
  EXPECT_FALSE(manager_->isLobbyAvailable(sites[2].siteId));
  const std::string first = indexFile();
  // The length is given because the header contains zero bytes; without it the string would end
  // after "lbyi".
  EXPECT_EQ(first.substr(0, 8), std::string("lbyi\x00\x10\x00\x00", 8));
  // An id is stored as its 16 plain bytes, so it can be found without parsing the file.
  EXPECT_NE(first.find(std::string(reinterpret_cast<const char*>(sites[1].siteId.bytes), 16)),
            std::string::npos);

  // The same account reports again without the second site.
  postSites(account, sites, 1);
  EXPECT_EQ(manager_->getLobbyCount(), 1);
  EXPECT_FALSE(manager_->isLobbyAvailable(sites[1].siteId));
  const std::string second = indexFile();
  // The list and the file must both lose the site, or it would come back as available after a
  // restart.
  EXPECT_EQ(second.find(std::string(reinterpret_cast<const char*>(sites[1].siteId.bytes), 16)),
            std::string::npos);
  EXPECT_NE(second.find(std::string(reinterpret_cast<const char*>(sites[0].siteId.bytes), 16)),
            std::string::npos);

  // The index survives a restart before the account has answered again.
  startManager();
  // Available but not counted: the index knows the id, while the site's record is only there once
  // the account reports again.
  EXPECT_TRUE(manager_->isLobbyAvailable(sites[0].siteId));
  EXPECT_EQ(manager_->getLobbyCount(), 0);

  lby::LobbyEvent status = lby::makeLobbyEvent(lby::LEK_AccountSiteStatus, nullptr);
  // The earlier pointer belonged to the previous manager. The stored account is fetched from the
  // new one before it is used in events.
  account = manager_->getAccount(0);
  ASSERT_NE(account, nullptr);
  postSites(account, sites, 2);
  // The status event names the site by id, so the site must already be in the list; the sites are
  // therefore posted and drained first.
  status.payload.siteStatus.siteId = sites[1].siteId;
  status.payload.siteStatus.status = 1;
  manager_->postEvent(status);
  lby::LobbyEvent state = lby::makeLobbyEvent(lby::LEK_AccountState, nullptr);
  state.payload.accountState.account = account;
  state.payload.accountState.state = 3;
  manager_->postEvent(state);
  drain();
  EXPECT_EQ(manager_->findLobbyInfo(sites[1].siteId)->status, 1u);
  EXPECT_EQ(account->state, 3u);

  lby::LobbyEvent removed = lby::makeLobbyEvent(lby::LEK_SitesRemoved, nullptr);
  // Only the account is named, and all its sites go, from the list as well as from the index.
  removed.payload.sitesRemoved.accountId = account->accountId;
  manager_->postEvent(removed);
  drain();
  EXPECT_EQ(manager_->getLobbyCount(), 0);
  EXPECT_FALSE(manager_->isLobbyAvailable(sites[0].siteId));
}

TEST_F(LobbyManagerTest, ConvertingASiteGivesItANewIdButNotADevicePassword) {
  startManager();
  lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
  // The lobby starts with remote access, a management type and the not-persistent flag, so that
  // each of them must be reset by the conversion for the site to count as local.
  lobby->getInfo().hasPassword = 0;
  lobby->getInfo().type = lby::LOBBY_TYPE_MANAGEMENT;
  lobby->getInfo().flags = lby::LOBBY_FLAG_NOT_PERSISTENT;
  lobby->getInfo().hasRemoteAccess = 1;
  lobby->setRemoteAccess(true);
  lby::LobbyDeviceEntry* device = lobby->addDevice();
  lobbytest::fillDevice(device, 0);
  // Taken by value, because the conversion overwrites the id in the lobby.
  const sys::UUID former = lobby->getInfo().siteId;
  EXPECT_EQ(manager_->convertToLocalLobby(nullptr, 0, nullptr), 1);
  EXPECT_EQ(manager_->convertToLocalLobby(lobby, 0, u"Converted"), 0);
  drain();
  // Exactly one event: the refused call with a null lobby has posted nothing.
  ASSERT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Duplicated}));
  // The event carries the former id and the lobby the new one, which lets a listener move whatever
  // it keeps by id.
  EXPECT_EQ(events_[0].payload.duplicated.formerSiteId, former);
  EXPECT_EQ(events_[0].object, lobby);
  const sys::UUID id = lobby->getInfo().siteId;
  EXPECT_NE(id, former);
  EXPECT_STREQ(lobby->getPassword(), "");
  EXPECT_EQ(lobby->getInfo().type, 0u);
  EXPECT_TRUE(lobby->getInfo().isPersistent());
  EXPECT_FALSE(lobby->isRemoteAccess());
  // The restart below replaces the manager, so its lobby is given back while that manager still
  // exists.
  manager_->destroyLobby(lobby);

  // The saved site opens without the camera's password, and only so.
  startManager();
  events_.clear();
  // If the device's password had become that of the site, this would open it, and the open without
  // a password would fail.
  EXPECT_EQ(manager_->openLobby(id, nullptr, "devpass-0"), lby::LS_WrongPassword);
  EXPECT_EQ(manager_->openLobby(id, nullptr, nullptr), lby::LS_Success);
  drain();
  // A successful open produces a lobby that the test has to destroy itself.
  destroyLoadedLobbies();
  EXPECT_EQ(std::u16string(manager_->findLobbyInfo(id)->label), u"Converted");
}

TEST_F(LobbyManagerTest, ALoadedRemoteSiteIsStoredAndDuplicateDevicesDropped) {
  startManager();
  lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
  lobby->getInfo().type = lby::LOBBY_TYPE_DEVICES;
  lobby->getInfo().hasRemoteAccess = 1;
  lby::copyText(lobby->getInfo().remoteAccess.externalHost, 128, "remote.example.test");
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  // The same MAC and line give the same key, so all three entries stand for one device.
  for (int i = 0; i < 3; ++i) lobby->addDevice()->deviceId = lby::DeviceKey(mac, 1).id;
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_Loaded, lobby));
  drain();
  // Dropping duplicates changes the lobby itself, and the stored record takes the reduced count, 1
  // instead of 3.
  EXPECT_EQ(lobby->getDeviceCount(), 1);
  const lby::LobbyInfo* stored = manager_->findLobbyInfo(lobby->getInfo().siteId);
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->remoteAccess.externalHost, "remote.example.test");
  EXPECT_EQ(stored->deviceCount, 1);

  // A fresh report with a local address stores it; the host search answer then moves it.
  const uint8_t oldIp[4] = {10, 0, 0, 1};
  std::memcpy(lobby->getInfo().remoteAccess.localIpv4, oldIp, 4);
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_Loaded, lobby));
  lby::LobbyEvent answer = lby::makeLobbyEvent(lby::LEK_HostSearchAnswered, nullptr);
  answer.payload.hostSearchAnswered.siteId = lobby->getInfo().siteId;
  const uint8_t newIp[4] = {10, 0, 0, 99};
  std::memcpy(answer.payload.hostSearchAnswered.ipv4, newIp, 4);
  manager_->postEvent(answer);
  drain();
  // Fetched again, because the events just handled store the record anew and the earlier pointer
  // need not be valid.
  stored = manager_->findLobbyInfo(lobby->getInfo().siteId);
  EXPECT_EQ(std::memcmp(stored->remoteAccess.localIpv4, newIp, 4), 0);
  manager_->destroyLobby(lobby);
}

TEST_F(LobbyManagerTest, UnknownSitesAreNotAvailable) {
  startManager();
  const sys::UUID unknown{{0x42}};
  // Each query has its own way of saying "unknown": false, null or LS_NotFound. None of them may
  // create an entry.
  EXPECT_FALSE(manager_->isLobbyAvailable(unknown));
  EXPECT_EQ(manager_->findLobbyInfo(unknown), nullptr);
  EXPECT_EQ(manager_->getLobbyFilePath(unknown), nullptr);
  EXPECT_EQ(manager_->openLobby(unknown, nullptr, nullptr), lby::LS_NotFound);
  EXPECT_EQ(manager_->setLobbyDeviceCount(unknown, 1), lby::LS_NotFound);
}

// An address where nothing listens: the probes (each refused) end with one "not reachable"; a
// typed open logs in, times out and gives its lobby up.
TEST_F(LobbyManagerTest, OpeningByAddressWhereNothingAnswersTimesOut) {
  // Type code 0 lets the manager find out the type, so no lobby exists when that fails. With a
  // given type a lobby is made at once, and the final event carries it.
  struct Case {
    uint32_t typeCode;
    std::vector<uint32_t> kinds;
    bool withLobby;
  };
  const Case cases[] = {
      {0, {lby::LEK_DeterminingType, lby::LEK_NotReachable}, false},
      {lby::LOBBY_TYPE_DEVICES, {lby::LEK_Loading, lby::LEK_TimedOut, lby::LEK_Finished}, true},
  };
  startManager();
  for (const Case& c : cases) {
    events_.clear();
    // 0 means only that the attempt has started; its failure arrives later as events.
    EXPECT_EQ(manager_->openRemoteSite("https://127.0.0.1:1/", "u", "p", c.typeCode), 0);
    // Waits up to 1000 times 10 ms, about 10 seconds, and stops as soon as the expected number of
    // events is there. Draining inside the loop is needed, since nothing is dispatched otherwise.
    for (int i = 0; i < 1000 && kinds().size() < c.kinds.size(); ++i) {
      sys::sleepMs(10);
      drain();
    }
    EXPECT_EQ(kinds(), c.kinds) << c.typeCode;
    // The pointer is only compared with null: the lobby of a Finished event has been destroyed by
    // now and must not be read.
    EXPECT_EQ(events_.back().object != nullptr, c.withLobby);
  }
  events_.clear();
  // By now no login is under way and no cloud account exists, so these calls have nothing to do
  // and must stay silent.
  manager_->cancelRemoteLogins();
  manager_->refreshCloudAccounts();
  manager_->setRemoteSiteCheck(false);
  EXPECT_EQ(manager_->findAccountData(lby::LOBBY_ACCOUNT_CLOUD, "u", nullptr), nullptr);
  drain();
  EXPECT_TRUE(events_.empty());  // none of these reports anything
}

TEST_F(LobbyManagerTest, ZoneOfASiteThatNeedsNoProbe) {
  struct Case {
    const char* name;
    int devices;
    uint8_t hasRemoteAccess;
    uint32_t presetZone;
    uint32_t flags;
    std::vector<uint32_t> kinds;
    uint32_t zone;
  };
  // Without devices the zone is local, even against a preset of internet. With remote access a
  // preset local zone is taken without detection, unless the internet flag turns it into internet.
  // Without remote access the preset is ignored and detection starts, which here has no address to
  // try and ends with none.
  const Case cases[] = {
      {"no devices", 0, 1, lby::LZ_Internet, 0, {lby::LEK_ZoneSelected}, lby::LZ_Local},
      {"preset local", 1, 1, lby::LZ_Local, 0, {lby::LEK_ZoneSelected}, lby::LZ_Local},
      {"preset local, internet flag", 1, 1, lby::LZ_Local, lby::LOBBY_FLAG_INTERNET_ZONE,
       {lby::LEK_ZoneSelected}, lby::LZ_Internet},
      {"preset without remote access, no local address", 1, 0, lby::LZ_Local, 0,
       {lby::LEK_ZoneDetectionStarted, lby::LEK_ZoneSelected}, lby::LZ_None},
  };
  startManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
    for (int i = 0; i < c.devices; ++i) {
      lby::LobbyDeviceEntry* device = lobby->addDevice();
      lobbytest::fillDevice(device, i);
      // Has to follow fillDevice, which fills in the entry. With an address left, detection would
      // have something to probe and the result would depend on the network.
      std::memset(device->localIpv4, 0, 4);  // nothing to probe
    }
    lobby->getInfo().hasRemoteAccess = c.hasRemoteAccess;
    lobby->getInfo().remoteAccess.presetZone = c.presetZone;
    lobby->getInfo().flags = c.flags;
    events_.clear();
    // Called directly, not through a posted event, but its results still arrive over the queue and
    // need the drain.
    manager_->detectZone(lobby);
    drain();
    EXPECT_EQ(kinds(), c.kinds);
    EXPECT_EQ(events_.back().object, lobby);
    EXPECT_EQ(events_.back().payload.zoneSelected.zone, c.zone);
    manager_->destroyLobby(lobby);
  }
}

TEST_F(LobbyManagerTest, TheLocalZoneClearsExternalAddressesThatAreTheLoginAddress) {
  startManager();
  // The login at the refused port ends at once; its address stays the last remote one.
  manager_->openRemoteSite("http://127.0.0.5:1/", "u", "p", lby::LOBBY_TYPE_DEVICES);
  // Other events come before Finished, so the loop looks at the last one. The empty check has to
  // come first, because back() on an empty vector is undefined.
  for (int i = 0; i < 1000 && (events_.empty() || events_.back().kind != lby::LEK_Finished); ++i) {
    sys::sleepMs(10);
    drain();
  }
  ASSERT_EQ(events_.back().kind, lby::LEK_Finished);
  struct Case {
    uint8_t lastOctet;
    const char* externalHost;
    bool cleared;
  };
  // The login address is 127.0.0.5. Clearing needs both the local address and the external host to
  // equal it: the second case fails on the host, the third on the local address 127.0.0.6.
  const Case cases[] = {
      {5, "127.0.0.5", true}, {5, "cam.example.test", false}, {6, "127.0.0.5", false}};
  for (uint32_t zone : {lby::LZ_Internet, lby::LZ_Local}) {
    // All four combinations of zone and remote access run; only a remote lobby in the local zone
    // may lose addresses.
    for (bool remote : {false, true}) {
      SCOPED_TRACE(std::to_string(zone) + (remote ? " remote" : " local"));
      lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
      lobby->getInfo().type = lby::LOBBY_TYPE_DEVICES;
      lobby->setRemoteAccess(remote);
      for (const Case& c : cases) {
        lby::LobbyDeviceEntry* device = lobby->addDevice();
        lobbytest::fillDevice(device, 0);
        const uint8_t local[4] = {127, 0, 0, c.lastOctet};
        std::memcpy(device->localIpv4, local, 4);
        std::snprintf(device->externalHost, sizeof(device->externalHost), "%s", c.externalHost);
      }
      // The selection is posted by hand, which skips detection and fixes the zone under test.
      lby::LobbyEvent selected = lby::makeLobbyEvent(lby::LEK_ZoneSelected, lobby);
      selected.payload.zoneSelected.zone = zone;
      manager_->postEvent(selected);
      drain();
      for (int i = 0; i < 3; ++i) {
        const bool cleared = cases[i].cleared && remote && zone == lby::LZ_Local;
        const lby::LobbyDeviceEntry& device = lobby->getDevice(i);
        EXPECT_EQ(device.externalHost[0] == 0, cleared) << i;
        // The ports go together with the host, as a port without a host would be of no use. In the
        // other cases at least one port must be left.
        EXPECT_EQ(device.externalHttpPort == 0 && device.externalHttpsPort == 0, cleared) << i;
      }
      manager_->destroyLobby(lobby);
    }
  }
}

// Answers lookups only when the test says so, from the thread the test chooses.
class FakeDiscovery final : public cfg::DeviceDiscoveryManager {
 public:
  void triggerScan(uint32_t) override {}
  void addListener(cfg::ScanCallback, void*) override {}
  void removeListener(cfg::ScanCallback, void*) override {}
  void addThumbnailListener(cfg::ThumbnailCallback, void*) override {}
  void removeThumbnailListener(cfg::ThumbnailCallback, void*) override {}
  uint32_t getDeviceCount() const override { return 0; }
  bool getDevice(uint32_t, cfg::DiscoveredDevice&) const override { return false; }
  bool findDevice(const uint8_t*, cfg::DiscoveredDevice&) const override { return false; }
  bool removeDevice(const uint8_t*) override { return false; }
  bool findDevicesByAddress(uint32_t, std::vector<cfg::DiscoveredDevice>&) const override {
    return false;
  }
  void getThumbnail(cfg::ThumbnailResult&, const uint8_t*, uint16_t, bool) override {}
  // Only notes the request; returning true says that an answer will come. The test later calls the
  // stored callback itself, which fixes the moment and the thread.
  bool lookupDevice(const uint8_t mac[6], cfg::LookupCallback callback, void* context) override {
    cfg::LookupEntry entry{};
    std::memcpy(entry.mac, mac, 6);
    entry.callback = callback;
    entry.context = context;
    lookups.push_back(entry);
    return true;
  }
  // Matches on the context alone and counts the call even when nothing was pending, so tests can
  // see that the manager asked.
  void cancelLookups(cfg::LookupCallback, void* context) override {
    ++cancels;
    std::erase_if(lookups, [&](const cfg::LookupEntry& e) { return e.context == context; });
  }
  std::vector<cfg::LookupEntry> lookups;
  int cancels = 0;
};

TEST_F(LobbyManagerTest, ATimedOutSiteIsLookedForOnTheLocalNetwork) {
  FakeDiscovery discovery;
  // The fake is declared before the manager starts and the manager is stopped before the test
  // returns, as it keeps using the fake in between.
  startManager(true, &discovery);
  // A stored remote site whose host had a local address.
  lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
  lby::LobbyInfo& info = lobby->getInfo();
  info.type = lby::LOBBY_TYPE_DEVICES;
  info.hasRemoteAccess = 1;
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(info.remoteAccess.mac, mac, 6);
  const uint8_t oldIp[4] = {10, 0, 0, 1};
  std::memcpy(info.remoteAccess.localIpv4, oldIp, 4);
  // The search takes up a stored site, and its answer changes the stored record, so the site must
  // be saved before the timeout is posted.
  manager_->saveLobby(lobby);
  // Starting and saving may already have cancelled lookups, so later calls are measured against
  // this number.
  const int cancelsBefore = discovery.cancels;

  events_.clear();
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_TimedOut, lobby));
  drain();
  // The timeout is passed to listeners first and the search is announced afterwards, as a separate
  // event.
  ASSERT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_TimedOut, lby::LEK_HostSearchStarted}));
  EXPECT_EQ(events_[1].payload.hostSearchStarted.siteId, info.siteId);
  EXPECT_EQ(std::memcmp(events_[1].payload.hostSearchStarted.mac, mac, 6), 0);
  EXPECT_GT(discovery.cancels, cancelsBefore);
  ASSERT_EQ(discovery.lookups.size(), 1u);

  // The answer comes on another thread.
  cfg::DiscoveredDevice found{};
  std::memcpy(found.mac, mac, 6);
  // The address is a number with the first octet on top: 10 shifted by 24 plus 99 is 10.0.0.99.
  found.ipv4 = 10u << 24 | 99;
  // Copied, since the fake's list may change while the callback runs and a reference into it would
  // then dangle.
  const cfg::LookupEntry entry = discovery.lookups[0];
  // Joined at once, so the two answers are queued in a fixed order although they come from other
  // threads.
  std::thread([&] { entry.callback(entry.context, &entry, &found); }).join();
  // A second answer for the same MAC finds no pending search and carries nothing.
  std::thread([&] { entry.callback(entry.context, &entry, &found); }).join();
  drain();
  // Two events from the timeout and one for each answer; the unexpected answer is reported too,
  // but without a site.
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[2].kind, lby::LEK_HostSearchAnswered);
  EXPECT_EQ(events_[2].payload.hostSearchAnswered.siteId, info.siteId);
  const uint8_t newIp[4] = {10, 0, 0, 99};
  EXPECT_EQ(std::memcmp(events_[2].payload.hostSearchAnswered.ipv4, newIp, 4), 0);
  EXPECT_EQ(events_[3].payload.hostSearchAnswered.siteId, sys::UUID{});
  EXPECT_EQ(std::memcmp(manager_->findLobbyInfo(info.siteId)->remoteAccess.localIpv4, newIp, 4), 0);
  manager_->destroyLobby(lobby);
  stopManager();  // cancels its lookups while the fake still exists
}

// The list of the last scan has the host at the address where the login just failed: the search
// scans again and finds where the host answers now.
TEST_F(LobbyManagerTest, AHostSearchScansAgainWhenTheLastScanHasTheHostWhereItFailed) {
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  // The ports are left to the simulator, which avoids clashes with ports in use; the scan port is
  // therefore asked for only after the start.
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  // Set before discovery is created, so that its scans go to the simulator on the loopback address
  // and not to the real network.
  xcmplus::System::setScanTargets({"127.0.0.1"}, sim.scanPort());
  xcmplus::System::setScanWindow(400);
  const devicesim::DeviceInfo host = sim.device(0);
  uint8_t now[4];
  // Turns the address text into four bytes, first octet first, the form in which the answer event
  // and the stored record keep it.
  ASSERT_EQ(::inet_pton(AF_INET, host.address.c_str(), now), 1);
  const uint8_t former[4] = {127, 0, 1, 200};
  cfg::DeviceDiscoveryManager* discovery =
      cfg::createDeviceDiscoveryManager(utils::defaultHeap(), queue_);
  cfg::DiscoveredDevice stale{};
  std::memcpy(stale.mac, host.mac, 6);
  stale.ipv4 = uint32_t{former[0]} << 24 | uint32_t{former[1]} << 16 | uint32_t{former[2]} << 8 | former[3];
  // The interface has no way to add a device by hand, so the record is put in through the
  // implementation class. The cast relies on the factory returning that class.
  static_cast<cfg::DeviceDiscoveryManagerImpl*>(discovery)->addRecord(stale);
  startManager(true, discovery);

  lby::Lobby* lobby = manager_->allocLobby(true, nullptr);
  lby::LobbyInfo& info = lobby->getInfo();
  info.type = lby::LOBBY_TYPE_DEVICES;
  info.hasRemoteAccess = 1;
  std::memcpy(info.remoteAccess.mac, host.mac, 6);
  // The same address as in the old scan record. This match is what makes that record useless as an
  // answer and forces another scan.
  std::memcpy(info.remoteAccess.localIpv4, former, 4);
  manager_->saveLobby(lobby);
  events_.clear();
  manager_->postEvent(lby::makeLobbyEvent(lby::LEK_TimedOut, lobby));
  const lby::LobbyEvent* answer = nullptr;
  // Up to 500 rounds of 10 ms, about 5 seconds, plus the time spent draining. The scan answers
  // from its own side, so the queue must be drained until the event appears.
  for (int i = 0; i < 500 && !answer; ++i) {
    drain();
    for (const lby::LobbyEvent& e : events_) {
      // Points into events_, which may move its elements when it grows. The loop ends before
      // another drain once this is set, so the pointer stays valid for the checks.
      if (e.kind == lby::LEK_HostSearchAnswered) answer = &e;
    }
    sys::sleepMs(10);
  }
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(std::memcmp(answer->payload.hostSearchAnswered.ipv4, now, 4), 0);
  // The stored record must follow the answer, so the next login tries the address where the host
  // is now.
  EXPECT_EQ(std::memcmp(manager_->findLobbyInfo(info.siteId)->remoteAccess.localIpv4, now, 4), 0);
  manager_->destroyLobby(lobby);
  // The manager goes first because it still refers to the discovery object, which is destroyed
  // only afterwards.
  stopManager();
  cfg::destroyDeviceDiscoveryManager(discovery);
}

}  // namespace
