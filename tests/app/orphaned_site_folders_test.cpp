/*
 * Runs the removal of orphaned site folders on a real directory tree and checks what is left. A
 * folder goes when its name is a UUID followed by ".data" and the lobby manager knows no site of
 * that id. The manager has to be started first, since it supplies the known sites, and while its
 * index of the accounts' sites is not loaded nothing may be removed. The fixture supplies the
 * manager, the file access and the temporary folders.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/lobby/lobby_user_data.h"
#include "foundation/utils/uuid.h"
#include "lobby/lobby_test_support.h"
#include "video/lobby/lobby_account.h"

namespace {

namespace fs = std::filesystem;
using OrphanedSiteFoldersTest = lobbytest::LobbyEnvironment;

TEST_F(OrphanedSiteFoldersTest, OnlyFoldersOfUnknownSitesGo) {
  lby::LobbyManager* manager = startManager();
  ASSERT_GE(manager->createLobby(u"Kept", nullptr), 0);
  drain();
  // The lobby is unloaded but still counted, so its site must be recognised without the lobby
  // being in memory.
  destroyLoadedLobbies();
  ASSERT_EQ(manager->getLobbyCount(), 1);
  // One more than the UUID's text, for the terminating NUL.
  char known[sys::UUID_STRING_LENGTH + 1];
  sys::uuidToString(known, manager->getLobbyInfo(0).siteId, false);

  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "keep");
  const char* orphan = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.data";
  // Upper-case hex digits count as a UUID too.
  const char* orphanUpper = "ABCDEF01-2345-6789-ABCD-EF0123456789.data";
  const char* linkName = "11111111-2222-3333-4444-555555555555.data";
  const char* fileName = "99999999-8888-7777-6666-555555555555.data";
  // Near misses: seven digits in the first group here, no dashes in the next.
  const char* shortName = "9999999-8888-7777-6666-555555555555.data";
  const char* noDashes = "9999999988887777666655555555555512345.data";
  fs::create_directories(appData_ / (std::string(known) + ".data") / "favorites");
  fs::create_directories(appData_ / orphan / "inner");
  // A file two levels down, so the removal has to be recursive.
  std::ofstream(appData_ / orphan / "inner" / "user.sitedata") << "x";
  fs::create_directories(appData_ / orphanUpper);
  // Points to a folder outside the app data; a removal that followed the link would delete "keep"
  // there.
  fs::create_directory_symlink(outside, appData_ / linkName);
  // The name fits, but this is a regular file and has to stay.
  std::ofstream(appData_ / fileName) << "not a folder";
  fs::create_directories(appData_ / shortName);
  fs::create_directories(appData_ / noDashes);

  LobbyUserData::removeOrphanedSiteFolders(io_, manager);

  EXPECT_TRUE(fs::exists(appData_ / (std::string(known) + ".data") / "favorites"));
  EXPECT_FALSE(fs::exists(appData_ / orphan));
  EXPECT_FALSE(fs::exists(appData_ / orphanUpper));
  // A link of the right name is neither followed nor removed.
  EXPECT_TRUE(fs::is_symlink(appData_ / linkName));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_TRUE(fs::exists(appData_ / fileName));
  EXPECT_TRUE(fs::exists(appData_ / shortName));
  EXPECT_TRUE(fs::exists(appData_ / noDashes));
}

TEST_F(OrphanedSiteFoldersTest, NothingGoesWhileAnAccountsIndexOfSitesIsNotLoaded) {
  // An account whose sites are known only from the index of the accounts' sites.
  lby::LobbyManager* manager = startManager();
  ASSERT_NE(manager->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "me", "mine", nullptr), nullptr);
  // Stopping the manager leaves the index on disk, which the next assertion confirms before the
  // test deletes it.
  stopManager();
  const fs::path index = appData_ / "user.lobbyaccounts.index";
  ASSERT_TRUE(fs::exists(index));
  const char* cloudSite = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.data";
  // No lobby or account entry refers to this folder, so the state of the index alone decides
  // whether it goes.
  fs::create_directories(appData_ / cloudSite / "inner");

  // The index cannot be read: the account's sites are unknown, not gone.
  fs::remove(index);
  manager = startManager();
  EXPECT_FALSE(manager->isAccountIndexLoaded());
  LobbyUserData::removeOrphanedSiteFolders(io_, manager);
  EXPECT_TRUE(fs::exists(appData_ / cloudSite / "inner"));
  stopManager();

  // With the index read (it lists no such site), the folder goes.
  manager = startManager();
  // Same folder and same call as before; the loaded index is what now allows the removal.
  EXPECT_TRUE(manager->isAccountIndexLoaded());
  LobbyUserData::removeOrphanedSiteFolders(io_, manager);
  EXPECT_FALSE(fs::exists(appData_ / cloudSite));
}

}  // namespace
