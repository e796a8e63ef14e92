/*
 * Exercises the manager on site files in the application-data folder: scanning, opening,
 * importing, creating, deleting and changing single fields or the password. Most tests store a
 * file first, start the manager so that it scans the folder, then act through the site id and
 * compare status codes, events and file contents. Events are queued until drain dispatches them,
 * so they are looked at after it. A second startManager builds the records anew from disk, which
 * tells a saved change from one held in memory. Lobbies taken from a Loaded event belong to the
 * test and are given back with destroyLobby.
 */
#include "video/lobby/lobby_backend_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/net/net_address.h"
#include "lobby_test_support.h"

namespace {

using lobbytest::LobbyEnvironment;
using lobbytest::ScopedLobby;

class LobbyBackendLocal : public LobbyEnvironment {
 protected:
  // A site file in the application-data folder, named by its id; returns the id.
  sys::UUID storeSite(const char* password, int devices, const char* fileName = nullptr) {
    // The lobby exists just long enough to be turned into file bytes; afterwards the file and the
    // returned id are what is left of the site.
    ScopedLobby lobby(true, password);
    lobbytest::fillLobby(lobby.lobby, 2, devices);
    const std::string bytes = lobbytest::siteFileBytes(*lobby.lobby, password);
    lobbytest::writeFile(appData_ / (fileName ? std::string(fileName) : fileNameOf(lobby->getInfo().siteId)), bytes);
    return lobby->getInfo().siteId;
  }

  static std::string fileNameOf(const sys::UUID& id) {
    char text[sys::UUID_STRING_LENGTH + 1];
    sys::uuidToString(text, id, false);
    return std::string(text) + ".lobby";
  }

  // Loads the site through the manager and returns the loaded lobby (owned by the test) or null.
  lby::Lobby* open(const sys::UUID& id, const char* password, int* status) {
    // Earlier events are dropped so that a test can index events_ from this load alone. The status
    // is what openLobby returned, while the lobby itself arrives with the Loaded event during
    // drain. After a failure there is no such event and the result is null.
    events_.clear();
    *status = manager_->openLobby(id, nullptr, password);
    drain();
    for (const lby::LobbyEvent& event : events_) {
      if (event.kind == lby::LEK_Loaded) return event.object;
    }
    return nullptr;
  }
};

TEST_F(LobbyBackendLocal, ScanListsReadableSiteFilesOnly) {
  const sys::UUID a = storeSite(nullptr, 1);
  const sys::UUID b = storeSite("pw", 1, "renamed-by-user.lobby");
  // The extension is matched with its case, so this otherwise valid site is not listed.
  storeSite(nullptr, 1, "upper.LOBBY");
  lobbytest::writeFile(appData_ / "garbage.lobby", "not a site file");
  ScopedLobby v2;
  lobbytest::fillLobby(v2.lobby, 0, 0);
  std::string bytes = lobbytest::siteFileBytes(*v2.lobby, nullptr);
  // The byte at offset 4 is changed alone, so the scan has no other ground to refuse the file. It
  // is set back to 1 before offset 6 is changed, for the same reason.
  bytes[4] = 2;
  lobbytest::writeFile(appData_ / "version2.lobby", bytes);
  bytes[4] = 1;
  bytes[6] = 0;
  lobbytest::writeFile(appData_ / "protection0.lobby", bytes);
  lobbytest::fs::create_directories(appData_ / "folder.lobby");

  startManager();
  // Seven entries match or resemble the pattern, yet two sites count: the one named by its id and
  // the one renamed by the user. The name does not matter as long as the extension fits, since the
  // id is read from the file.
  EXPECT_EQ(manager_->getLobbyCount(), 2);
  ASSERT_NE(manager_->findLobbyInfo(a), nullptr);
  ASSERT_NE(manager_->findLobbyInfo(b), nullptr);
  EXPECT_EQ(manager_->findLobbyInfo(b)->hasPassword, 1);
  EXPECT_EQ(std::string(manager_->getLobbyFilePath(b)),
            (appData_ / "renamed-by-user.lobby").string());
  EXPECT_FALSE(manager_->isLobbyAvailable(v2->getInfo().siteId));
  // A password change of the renamed file stays in that file.
  EXPECT_EQ(manager_->changeLobbyPassword(b, "pw", "new"), lby::LS_Success);
  // No second file under the id's own name appears, which would leave two files for one site.
  EXPECT_FALSE(lobbytest::fs::exists(appData_ / fileNameOf(b)));
  int reopenStatus = -1;
  lby::Lobby* reopened = open(b, "new", &reopenStatus);
  ASSERT_NE(reopened, nullptr);
  manager_->destroyLobby(reopened);
  int status = 0;
  EXPECT_EQ(open(v2->getInfo().siteId, nullptr, &status), nullptr);
  EXPECT_EQ(status, lby::LS_NotFound);
}

TEST_F(LobbyBackendLocal, LoadPostsItsEventsAndKeysDevicesByMacAndLine) {
  const sys::UUID id = storeSite("pw", 3);
  startManager();
  int status = -1;
  lby::Lobby* lobby = open(id, "pw", &status);
  EXPECT_EQ(status, lby::LS_Success);
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_Loaded}));
  // The Loading event already carries the object that Loaded hands over later.
  EXPECT_EQ(events_[0].object, lobby);
  EXPECT_EQ(lobby->getInfo().siteId, id);
  ASSERT_EQ(lobby->getDeviceCount(), 3);
  const lby::LobbyDeviceEntry& d = lobby->getDevice(1);  // MAC 00:11:22:33:00:01, line 2
  const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x00, 0x01, 0x02};
  EXPECT_EQ(std::memcmp(d.deviceId.bytes, expected, 16), 0);
  manager_->destroyLobby(lobby);
}

TEST_F(LobbyBackendLocal, FailedLoadsReportAndTheManagerDestroysTheLobbyAfterwards) {
  const sys::UUID id = storeSite("pw", 1);
  const sys::UUID damagedId = storeSite(nullptr, 1);
  std::string bytes = lobbytest::readFile(appData_ / fileNameOf(damagedId));
  // Cutting the end leaves the record at the front readable. The scan still lists the site, and
  // the damage shows when the content is loaded.
  bytes.resize(bytes.size() - 40);
  lobbytest::writeFile(appData_ / fileNameOf(damagedId), bytes);
  startManager();

  int status = -1;
  EXPECT_EQ(open(id, "wrong", &status), nullptr);
  EXPECT_EQ(status, lby::LS_WrongPassword);
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_AuthenticationFailed}));
  // The pointers are compared but not followed, because the manager has destroyed the lobby by
  // now. Its record is checked through the copy in failedRecords_.
  EXPECT_EQ(events_[1].object, events_[0].object);
  // Listeners of the failure saw the site's own record (checked in the record of the dispatch).
  ASSERT_EQ(failedRecords_.size(), 1u);
  EXPECT_EQ(failedRecords_[0].siteId, id);
  EXPECT_EQ(failedRecords_[0].label, u"Main gate");

  EXPECT_EQ(open(damagedId, nullptr, &status), nullptr);
  EXPECT_EQ(status, lby::LS_Damaged);
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loading, lby::LEK_InternalError}));
  ASSERT_EQ(failedRecords_.size(), 2u);
  EXPECT_EQ(failedRecords_[1].siteId, damagedId);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Site database file corrupted");

  // The record is still in memory although the file is gone. This failure comes before the load
  // begins, so not even a Loading event is posted.
  lobbytest::fs::remove(appData_ / fileNameOf(id));
  EXPECT_EQ(open(id, "pw", &status), nullptr);
  EXPECT_EQ(status, lby::LS_NotFound);
  EXPECT_TRUE(events_.empty());
}

TEST_F(LobbyBackendLocal, ImportRefusesAPresentSiteUnlessOverwriting) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 1, 2);
  const std::string bytes = lobbytest::siteFileBytes(*lobby.lobby, nullptr);
  startManager();
  EXPECT_EQ(manager_->importLobbyFile(bytes.data(), bytes.size(), false), lby::LS_Success);
  EXPECT_EQ(manager_->importLobbyFile(bytes.data(), bytes.size(), false), lby::LS_AlreadyPresent);
  EXPECT_EQ(manager_->importLobbyFile(bytes.data(), bytes.size(), true), lby::LS_Success);
  // Overwriting does not relax the checks: four bytes are no site file, and the site already
  // present stays as it is.
  EXPECT_EQ(manager_->importLobbyFile("lbby", 4, true), lby::LS_Damaged);
  EXPECT_EQ(manager_->getLobbyCount(), 1);
  EXPECT_EQ(lobbytest::readFile(appData_ / fileNameOf(lobby->getInfo().siteId)), bytes);
  drain();
  // Four calls but two events: the refused import and the damaged one post nothing, while
  // overwriting is reported like a first import.
  ASSERT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_SitesAdded, lby::LEK_SitesAdded}));
  EXPECT_EQ(events_[0].payload.sitesAdded.account, nullptr);
  EXPECT_EQ(events_[0].payload.sitesAdded.count, 1u);
  ASSERT_EQ(addedSites_.size(), 2u);
  EXPECT_EQ(addedSites_[0].siteId, lobby->getInfo().siteId);
  // An imported site is persistent: it is not an account site.
  EXPECT_EQ(manager_->getLobbyAccount(lobby->getInfo().siteId), nullptr);
}

TEST_F(LobbyBackendLocal, EachImportReportsItsOwnSite) {
  ScopedLobby first, second;
  lobbytest::fillLobby(first.lobby, 0, 1);
  lobbytest::fillLobby(second.lobby, 0, 1);
  // fillLobby gives both sites the same label, so one is changed to tell their events apart.
  second->getInfo().setLabel(u"Back door");
  const std::string a = lobbytest::siteFileBytes(*first.lobby, nullptr);
  const std::string b = lobbytest::siteFileBytes(*second.lobby, nullptr);
  startManager();
  // Both are queued before either is dispatched.
  ASSERT_EQ(manager_->importLobbyFile(a.data(), a.size(), false), lby::LS_Success);
  ASSERT_EQ(manager_->importLobbyFile(b.data(), b.size(), false), lby::LS_Success);
  drain();
  // Each queued event must carry its own record. If both referred to one shared record, the first
  // would show the second site by the time drain runs.
  ASSERT_EQ(addedSites_.size(), 2u);
  EXPECT_EQ(addedSites_[0].siteId, first->getInfo().siteId);
  EXPECT_EQ(std::u16string(addedSites_[0].label), u"Main gate");
  EXPECT_EQ(addedSites_[1].siteId, second->getInfo().siteId);
  EXPECT_EQ(std::u16string(addedSites_[1].label), u"Back door");
}

TEST_F(LobbyBackendLocal, RenameDeleteAndFieldUpdatesOnTheFolderTree) {
  const sys::UUID id = storeSite("pw", 2);
  startManager();
  const lobbytest::fs::path file = appData_ / fileNameOf(id);
  const std::string before = lobbytest::readFile(file);
  // The search begins at offset 12 to pass over the start of the file. Label and thumbnail can
  // change the length of what precedes the content, so the position is looked up anew in the later
  // file.
  const size_t contentAt = before.find("lbby", 12);

  EXPECT_EQ(manager_->renameLobby(id, u"Renamed"), lby::LS_Success);
  EXPECT_EQ(manager_->setLobbyLocation(id, 47.0, 8.0), lby::LS_Success);
  EXPECT_EQ(manager_->setLobbyFlags(id, lby::LOBBY_FLAG_INTERNET_ZONE), lby::LS_Success);
  EXPECT_EQ(manager_->setLobbyColorIndex(id, 4), lby::LS_Success);
  const uint8_t thumb[3] = {1, 2, 3};
  EXPECT_EQ(manager_->setLobbyThumbnail(id, thumb, 3, 9), lby::LS_Success);
  net::NetAddress address;
  address.init();
  address.setHost("cams.example.test", 8443);
  address.flags = net::NAF_Secure;
  EXPECT_EQ(manager_->setLobbyUrl(id, address, true), lby::LS_Success);
  EXPECT_EQ(manager_->setLobbyDeviceCount(id, 77), lby::LS_Success);

  const std::string after = lobbytest::readFile(file);
  // The site has a password, but none of the calls above was given it. They must therefore leave
  // the protected content byte for byte as it was.
  EXPECT_EQ(before.substr(contentAt), after.substr(after.find("lbby", 12)));
  // A restart reads the updated record from the file.
  startManager();
  const lby::LobbyInfo* info = manager_->findLobbyInfo(id);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::u16string(info->label), u"Renamed");
  EXPECT_EQ(info->latitude, 47.0);
  EXPECT_EQ(info->flags, lby::LOBBY_FLAG_INTERNET_ZONE);
  EXPECT_EQ(info->colorIndex, 4);
  EXPECT_EQ(info->thumbnailFormat, 9u);
  EXPECT_EQ(info->thumbnailSize(), 3u);
  EXPECT_EQ(info->deviceCount, 2);  // the count in memory was not written

  // An id with first byte 9 and zeros after it, which no stored site has. The status for it
  // depends on the call: the flags answer LS_Damaged, the others here LS_NotFound.
  const sys::UUID unknown{{9}};
  EXPECT_EQ(manager_->renameLobby(unknown, u"x"), lby::LS_NotFound);
  EXPECT_EQ(manager_->setLobbyLocation(unknown, 0, 0), lby::LS_NotFound);
  EXPECT_EQ(manager_->setLobbyFlags(unknown, 0), lby::LS_Damaged);
  EXPECT_EQ(manager_->deleteLobby(unknown), lby::LS_NotFound);

  EXPECT_EQ(manager_->deleteLobby(id), lby::LS_Success);
  EXPECT_FALSE(lobbytest::fs::exists(file));
  EXPECT_EQ(manager_->getLobbyCount(), 0);
}

TEST_F(LobbyBackendLocal, DeletingASiteWhoseFileIsGoneFailsAndKeepsTheRecord) {
  const sys::UUID id = storeSite(nullptr, 1);
  startManager();
  lobbytest::fs::remove(appData_ / fileNameOf(id));
  EXPECT_EQ(manager_->deleteLobby(id), lby::LS_Damaged);
  // A failed delete keeps the site listed, so the record goes only when its file could be removed.
  EXPECT_NE(manager_->findLobbyInfo(id), nullptr);
  EXPECT_EQ(manager_->renameLobby(id, u"gone"), lby::LS_NotFound);
}

TEST_F(LobbyBackendLocal, ChangePasswordRewritesTheContentUnderTheNewOne) {
  const sys::UUID id = storeSite("old", 2);
  startManager();
  EXPECT_EQ(manager_->changeLobbyPassword(id, "bad", "new"), lby::LS_WrongPassword);
  const std::string unchanged = lobbytest::readFile(appData_ / fileNameOf(id));
  // The same password twice succeeds without rewriting the file, as the equal bytes below show.
  EXPECT_EQ(manager_->changeLobbyPassword(id, "old", "old"), lby::LS_Success);
  EXPECT_EQ(lobbytest::readFile(appData_ / fileNameOf(id)), unchanged);
  EXPECT_EQ(manager_->changeLobbyPassword(id, "old", "new"), lby::LS_Success);
  int status = -1;
  EXPECT_EQ(open(id, "old", &status), nullptr);
  EXPECT_EQ(status, lby::LS_WrongPassword);
  lby::Lobby* lobby = open(id, "new", &status);
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(lobby->getDeviceCount(), 2);
  manager_->destroyLobby(lobby);
  // Dropping the personal password falls back to the configured passphrase.
  EXPECT_EQ(manager_->changeLobbyPassword(id, "new", nullptr), lby::LS_Success);
  // Null stands for no personal password, and the site now opens with it.
  lobby = open(id, nullptr, &status);
  ASSERT_NE(lobby, nullptr);
  manager_->destroyLobby(lobby);
  EXPECT_EQ(manager_->changeLobbyPassword(sys::UUID{{7}}, nullptr, nullptr), lby::LS_NotFound);
  // No temporary file is left behind by the whole-file writes.
  for (const auto& entry : lobbytest::fs::directory_iterator(appData_)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(LobbyBackendLocal, CreateLobbyPostsLoadedAndSavesTheSite) {
  startManager();
  EXPECT_EQ(manager_->createLobby(u"New site", "pw"), lby::LS_Success);
  drain();
  // A new site has nothing to load, so Loaded comes without a Loading before it.
  ASSERT_EQ(kinds(), (std::vector<uint32_t>{lby::LEK_Loaded}));
  lby::Lobby* lobby = events_[0].object;
  EXPECT_EQ(std::u16string(lobby->getInfo().label), u"New site");
  // The id is copied because the lobby that holds it is destroyed on the next line.
  const sys::UUID id = lobby->getInfo().siteId;
  manager_->destroyLobby(lobby);
  ASSERT_TRUE(lobbytest::fs::exists(appData_ / fileNameOf(id)));
  startManager();
  int status = -1;
  // Opening without a password must fail, which shows that the file was written under "pw" and not
  // under the configured passphrase.
  EXPECT_EQ(open(id, nullptr, &status), nullptr);
  EXPECT_EQ(status, lby::LS_WrongPassword);
  lobby = open(id, "pw", &status);
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(std::u16string(lobby->getInfo().label), u"New site");
  manager_->destroyLobby(lobby);
}

TEST_F(LobbyBackendLocal, ASiteMarkedNotPersistentStillChangesItsPassword) {
  // The site logon marks a site opened by a program link as not to be kept; its file still
  // exists and its password may still be changed.
  const sys::UUID id = storeSite("old", 2);
  startManager();
  ASSERT_EQ(manager_->setLobbyFlags(id, lby::LOBBY_FLAG_NOT_PERSISTENT), lby::LS_Success);
  EXPECT_EQ(manager_->changeLobbyPassword(id, "old", "new"), lby::LS_Success);
  // The restart drops the record in memory, so both the flag and the new password have to come
  // from the file.
  startManager();
  int status = -1;
  lby::Lobby* lobby = open(id, "new", &status);
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(lobby->getDeviceCount(), 2);
  EXPECT_EQ(lobby->getInfo().flags, lby::LOBBY_FLAG_NOT_PERSISTENT);
  manager_->destroyLobby(lobby);
}

TEST_F(LobbyBackendLocal, RemoteAccessFieldsOfASiteBehindAHostSurviveARestart) {
  ScopedLobby site(true, nullptr);
  site->getInfo().setLabel(u"Recorder site");
  site->getInfo().type = lby::LOBBY_TYPE_MANAGEMENT;
  // With remote access set, setLobbyUrl writes into these fields. The old host and port are filled
  // in to show what a change replaces, the local address to show what it keeps.
  site->getInfo().hasRemoteAccess = 1;
  lby::LobbyRemoteAccess& access = site->getInfo().remoteAccess;
  lby::copyText(access.externalHost, sizeof(access.externalHost), "old.example.test");
  access.externalHttpPort = 80;
  const uint8_t ip[4] = {10, 1, 2, 3};
  std::memcpy(access.localIpv4, ip, 4);
  access.localHttpPort = 81;
  const sys::UUID id = site->getInfo().siteId;
  lobbytest::writeFile(appData_ / fileNameOf(id), lobbytest::siteFileBytes(*site.lobby, nullptr));
  startManager();

  net::NetAddress address;
  address.init();
  address.setHost("new.example.test", 8443);
  address.flags = net::NAF_Secure;
  // With false as the last argument the local address stays; the same call with true further down
  // clears it.
  EXPECT_EQ(manager_->setLobbyUrl(id, address, false), lby::LS_Success);
  // A second change rewrites the record after the first, so the new host must still be there when
  // both are read back.
  EXPECT_EQ(manager_->setLobbyColorIndex(id, 3), lby::LS_Success);
  startManager();
  const lby::LobbyInfo* info = manager_->findLobbyInfo(id);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->hasRemoteAccess, 1);
  EXPECT_STREQ(info->remoteAccess.externalHost, "new.example.test");
  EXPECT_EQ(info->remoteAccess.externalHttpsPort, 8443);
  // A secure address moves the port to externalHttpsPort and clears the plain one, so the former
  // 80 does not remain beside 8443. Without NAF_Secure it goes the other way, to externalHttpPort
  // with useHttps 0.
  EXPECT_EQ(info->remoteAccess.externalHttpPort, 0);
  EXPECT_EQ(info->remoteAccess.useHttps, 1);
  EXPECT_EQ(std::memcmp(info->remoteAccess.localIpv4, ip, 4), 0);
  EXPECT_EQ(info->colorIndex, 3);

  lby::LobbyRemoteAccess moved = info->remoteAccess;
  const uint8_t ip2[4] = {10, 1, 2, 9};
  std::memcpy(moved.localIpv4, ip2, 4);
  address.setHost("newer.example.test", 80);
  address.flags = 0;
  EXPECT_EQ(manager_->setLobbyUrl(id, address, true), lby::LS_Success);
  startManager();
  // The restart replaced the manager, so the record is looked up again instead of using the former
  // pointer.
  info = manager_->findLobbyInfo(id);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->remoteAccess.externalHost, "newer.example.test");
  EXPECT_EQ(info->remoteAccess.useHttps, 0);
  EXPECT_EQ(info->remoteAccess.externalHttpPort, 80);
  EXPECT_FALSE(info->remoteAccess.hasLocalAddress());
  EXPECT_EQ(std::u16string(info->label), u"Recorder site");
}

TEST_F(LobbyBackendLocal, EveryChangeReadsBackAfterARestartAndTheContentStillOpens) {
  const sys::UUID id = storeSite("pw", 3);
  startManager();
  std::string big(300 * 1024, '\0');
  // The pattern makes neighbouring bytes differ, so lost or shifted data is noticed: index 36
  // holds 252 and index 37 holds 259 - 256 = 3.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // The last character takes two UTF-16 units, 65 in total. The checks expect the 63 x alone, so
  // no half of the pair may be left at the end.
  const std::u16string longName = std::u16string(63, u'x') + u"\U0001F600";
  struct Step {
    const char* what;
    std::function<int()> change;
    std::function<void(const lby::LobbyInfo&)> check;
  };
  // The steps build on one another and their order matters: the password step also checks the
  // thumbnail and label set before it, and "no thumbnail" removes what the first step stored.
  // Clearing passes format 5 but expects 0, because the format goes with the picture.
  const std::vector<Step> steps = {
      {"thumbnail", [&] { return manager_->setLobbyThumbnail(id, big.data(), static_cast<uint32_t>(big.size()), 5); },
       [&](const lby::LobbyInfo& i) {
         // The assertion leaves the lambda on a wrong size, so the comparison below does not read
         // past the stored picture.
         ASSERT_EQ(i.thumbnailSize(), big.size());
         EXPECT_EQ(std::memcmp(i.thumbnail(), big.data(), big.size()), 0);
         EXPECT_EQ(i.thumbnailFormat, 5u);
       }},
      {"rename", [&] { return manager_->renameLobby(id, longName.c_str()); },
       [&](const lby::LobbyInfo& i) { EXPECT_EQ(std::u16string(i.label), std::u16string(63, u'x')); }},
      {"password", [&] { return manager_->changeLobbyPassword(id, "pw", "pw2"); },
       [&](const lby::LobbyInfo& i) {
         EXPECT_EQ(i.thumbnailSize(), big.size());
         EXPECT_EQ(std::u16string(i.label), std::u16string(63, u'x'));
       }},
      {"location", [&] { return manager_->setLobbyLocation(id, -90.0, 180.0); },
       [&](const lby::LobbyInfo& i) {
         EXPECT_EQ(i.latitude, -90.0);
         EXPECT_EQ(i.longitude, 180.0);
       }},
      {"no thumbnail", [&] { return manager_->setLobbyThumbnail(id, nullptr, 0, 5); },
       [&](const lby::LobbyInfo& i) {
         EXPECT_EQ(i.thumbnailSize(), 0u);
         EXPECT_EQ(i.thumbnailFormat, 0u);
       }},
      {"colour", [&] { return manager_->setLobbyColorIndex(id, -1); },
       [&](const lby::LobbyInfo& i) { EXPECT_EQ(i.colorIndex, -1); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(step.change(), lby::LS_Success);
    const lby::LobbyInfo* before = manager_->findLobbyInfo(id);
    ASSERT_NE(before, nullptr);
    // The same check runs four times: on the record in memory, after a restart, on the opened
    // lobby, and after that lobby was saved and the manager restarted again.
    step.check(*before);
    startManager();
    const lby::LobbyInfo* info = manager_->findLobbyInfo(id);
    ASSERT_NE(info, nullptr);
    step.check(*info);
    // From the password step onwards the site opens with "pw2". The steps are recognised by name,
    // so a renamed step, or a new one placed after the password, has to be entered here too.
    const bool changed = std::string(step.what) == "password" || std::string(step.what) == "location" ||
                         std::string(step.what) == "no thumbnail" || std::string(step.what) == "colour";
    int status = -1;
    lby::Lobby* lobby = open(id, changed ? "pw2" : "pw", &status);
    ASSERT_NE(lobby, nullptr) << status;
    EXPECT_EQ(lobby->getDeviceCount(), 3);
    step.check(lobby->getInfo());
    // The session's save of the opened site keeps what the change wrote.
    manager_->saveLobby(lobby);
    manager_->destroyLobby(lobby);
    startManager();
    info = manager_->findLobbyInfo(id);
    ASSERT_NE(info, nullptr);
    step.check(*info);
  }
}

TEST_F(LobbyBackendLocal, AnImportOverASiteInAFileOfAnotherNameReplacesThatFile) {
  ScopedLobby site(true, nullptr);
  lobbytest::fillLobby(site.lobby, 1, 2);
  const sys::UUID id = site->getInfo().siteId;
  lobbytest::writeFile(appData_ / "renamed-by-user.lobby", lobbytest::siteFileBytes(*site.lobby, nullptr));
  startManager();
  site->getInfo().setLabel(u"Imported again");
  // The added device and the new label set the imported version apart from the stored one: 3
  // devices instead of 2.
  ASSERT_NE(site->addDevice(), nullptr);
  const std::string bytes = lobbytest::siteFileBytes(*site.lobby, nullptr);
  ASSERT_EQ(manager_->importLobbyFile(bytes.data(), bytes.size(), true), lby::LS_Success);
  drain();
  int status = -1;
  lby::Lobby* lobby = open(id, nullptr, &status);
  ASSERT_NE(lobby, nullptr) << status;
  EXPECT_EQ(std::u16string(lobby->getInfo().label), u"Imported again");
  EXPECT_EQ(lobby->getDeviceCount(), 3);
  manager_->destroyLobby(lobby);
  // One file holds the site, so a restart lists the imported one whatever the folder's order.
  int files = 0;
  for (const auto& entry : lobbytest::fs::directory_iterator(appData_)) {
    // The comparison adds 1 for each site file. An import written under the id's own name beside
    // the renamed file would make it 2.
    files += entry.path().extension() == ".lobby";
  }
  EXPECT_EQ(files, 1);
  startManager();
  ASSERT_NE(manager_->findLobbyInfo(id), nullptr);
  EXPECT_EQ(std::u16string(manager_->findLobbyInfo(id)->label), u"Imported again");
}

}  // namespace
