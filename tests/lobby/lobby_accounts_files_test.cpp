/*
 * Checks how a lobby manager keeps its accounts across restarts: the list in user.lobbyaccounts,
 * the site index beside it, and the passwords in a separate keychain under the 16-byte account id.
 * The tests prepare files or keychain entries, call startManager to have them loaded, and then
 * look at the accounts, the keychain or the raw bytes on disk. Manager, keychain and folder come
 * from the shared environment, so a restart is what separates one load from the next. Account
 * pointers belong to the manager that gave them, so ids needed later are copied first.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "lobby_test_support.h"
#include "video/lobby/lobby_account.h"

namespace {

using lobbytest::LobbyEnvironment;
namespace fs = std::filesystem;

class LobbyAccounts : public LobbyEnvironment {
 protected:
  std::string accountsFile() { return lobbytest::readFile(appData_ / "user.lobbyaccounts"); }

  // An accounts or index file: the header bytes, then the tags the writer adds.
  void writeTagged(const char* name, const std::string& header,
                   const std::function<void(io::Archiver*)>& write) {
    // The header goes into the stream before the archiver is attached, so the tags follow it
    // directly. tell() then covers both, and that many bytes become the file.
    io::DynamicBufferRWStream out(nullptr, 0, 256);
    out.write(header.data(), header.size());
    io::TaggedArchiver ar(&out);
    write(&ar);
    lobbytest::writeFile(appData_ / name, std::string(reinterpret_cast<const char*>(out.data()), out.tell()));
  }

  // The id is idByte repeated sixteen times, so different bytes give different accounts. Leaving
  // out surl makes the account incomplete, and the loader then drops it.
  static void writeAccount(io::Archiver* ar, uint8_t idByte, const char* user, bool withUrl) {
    const uint32_t type = lby::LOBBY_ACCOUNT_CLOUD;
    uint8_t id[16];
    std::memset(id, idByte, 16);
    ar->writeData(io::fourCC("type"), &type, 4, io::ADT_Raw);
    ar->writeData(io::fourCC("aid_"), id, 16, io::ADT_Raw);
    ar->writeString(io::fourCC("user"), user);
    if (withUrl) ar->writeString(io::fourCC("surl"), "");
  }

  // The old object is destroyed before the same file is opened again, so no manager may still be
  // using keychain_ when this is called.
  void reopenKeychain() {
    sys::destroyKeychain(keychain_);
    keychain_ = sys::createKeychain(utils::defaultHeap(), (appData_ / "user.keychain").c_str());
  }

  // The 16-byte keys of the keychain whose value has the account password form.
  std::vector<sys::UUID> accountPasswordKeys() {
    std::vector<sys::UUID> keys;
    // The callback captures nothing and gets the vector through the context pointer. It collects
    // keys only; the values are read once the visit is over.
    keychain_->visitKeys(
        [](void* context, const void* key, uint32_t length) {
          // The length test protects the copy below, which reads exactly 16 bytes.
          if (length != 16) return;
          sys::UUID id;
          std::memcpy(id.bytes, key, 16);
          static_cast<std::vector<sys::UUID>*>(context)->push_back(id);
        },
        &keys);
    std::erase_if(keys, [&](const sys::UUID& id) {
      char value[64];
      const sys::KeychainResult r = keychain_->get(id.bytes, 16, value, sizeof(value), nullptr, 0);
      // The password form is text whose one zero byte is the last. "pw" stored as 70 77 00 passes;
      // the UTF-16 site password 70 00 77 00 00 00 also ends in zero but has another at index 1,
      // so its key is dropped. The zero-size test must come before the index valueSize - 1.
      return !r.found || r.valueSize == 0 || value[r.valueSize - 1] != 0 ||
             std::memchr(value, 0, r.valueSize - 1) != nullptr;
    });
    return keys;
  }
};

TEST_F(LobbyAccounts, PasswordsOfUnlistedAccountsGoWhenTheAccountsLoad) {
  startManager();
  lby::LobbyAccount* listed = manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "me", "mine", nullptr);
  ASSERT_NE(listed, nullptr);
  const sys::UUID listedId = listed->accountId;
  stopManager();
  uint8_t orphan[16], site[16], siteNoUser[16];
  std::memset(orphan, 0xA1, 16);
  std::memset(site, 0xB2, 16);
  std::memset(siteNoUser, 0xC3, 16);
  const char16_t sitePassword[] = u"pw";
  // Nine characters and the terminator: a 16-byte key with a value in password form and no account
  // listed for it. The three entries below each differ from this in key length or value form, and
  // must survive.
  ASSERT_TRUE(keychain_->set(orphan, 16, "left over", 10, nullptr));
  ASSERT_TRUE(keychain_->set(site, 16, sitePassword, sizeof(sitePassword), u"admin"));
  ASSERT_TRUE(keychain_->set(siteNoUser, 16, sitePassword, sizeof(sitePassword), nullptr));
  ASSERT_TRUE(keychain_->set("not an id", 9, "text", 5, nullptr));
  // A damaged accounts file removes nothing: which accounts exist is not known then.
  const std::string accounts = accountsFile();
  // The fourth byte of the header is wrong, so the list cannot be read. Were that taken for an
  // empty list, the load would delete the passwords of accounts that still exist.
  lobbytest::writeFile(appData_ / "user.lobbyaccounts", "lbyx");
  startManager();
  char out[32];
  EXPECT_EQ(keychain_->get(orphan, 16, out, sizeof(out), nullptr, 0).found, 1u);
  stopManager();
  lobbytest::writeFile(appData_ / "user.lobbyaccounts", accounts);

  startManager();
  ASSERT_EQ(manager_->getAccountCount(), 1);
  EXPECT_STREQ(manager_->getAccount(0)->password, "mine");
  // With the list readable again, the orphan is the one entry that goes. siteNoUser shows that the
  // missing user name alone does not mark an entry as an account password.
  EXPECT_EQ(keychain_->get(orphan, 16, out, sizeof(out), nullptr, 0).found, 0u);
  EXPECT_EQ(keychain_->get(site, 16, out, sizeof(out), nullptr, 0).found, 1u);
  EXPECT_EQ(keychain_->get(siteNoUser, 16, out, sizeof(out), nullptr, 0).found, 1u);
  EXPECT_EQ(keychain_->get("not an id", 9, out, sizeof(out), nullptr, 0).found, 1u);
  EXPECT_EQ(keychain_->get(listedId.bytes, 16, out, sizeof(out), nullptr, 0).found, 1u);
}

// A child adds and removes accounts without pause and is killed at a different moment each
// round. Reopened, every sealed account password belongs to a listed account (a listed account
// may lack its password) and no temporary of a killed save is left.
TEST_F(LobbyAccounts, AKillWhileSavingLeavesNoOrphanedPasswordNorTemporary) {
  startManager();
  ASSERT_NE(manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "first", "pw-first", nullptr), nullptr);
  stopManager();
  for (int round = 0; round < 16; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child opens the keychain for itself instead of going on with the object inherited
      // through fork.
      reopenKeychain();
      lby::LobbyManager* writer =
          lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, keychain_);
      for (uint32_t i = 0;; ++i) {
        // Five accounts fill the slots, so one is removed before each further add. The index i % 5
        // is valid because the count is exactly 5, and it moves the removal through the slots: i =
        // 4 removes index 4, i = 5 removes index 0.
        if (writer->getAccountCount() == 5) writer->removeAccount(writer->getAccount(i % 5));
        const std::string user = "user-" + std::to_string(i);
        writer->addAccount(lby::LOBBY_ACCOUNT_CLOUD, user.c_str(), ("pw-" + user).c_str(), nullptr);
      }
    }
    ::usleep(static_cast<useconds_t>(5000 + 1500 * round));
    ::kill(child, SIGKILL);
    // After the wait the child is gone and can write no more, so the files stay as the kill left
    // them while they are checked.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    // The parent's keychain object dates from before the child's writes; a new one is opened on
    // the file as it is now.
    reopenKeychain();
    startManager();
    std::vector<sys::UUID> listed;
    for (int i = 0; i < manager_->getAccountCount(); ++i) {
      lby::LobbyAccount* account = manager_->getAccount(i);
      listed.push_back(account->accountId);
      if (account->password[0]) {
        EXPECT_EQ(std::string(account->password), "pw-" + std::string(account->user)) << round;
      }
    }
    // The load in startManager has already run and removes passwords without an account, so a
    // password the child saved just before its account was listed must be gone by this point.
    for (const sys::UUID& key : accountPasswordKeys()) {
      EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end()) << round;
    }
    stopManager();
    for (const auto& entry : fs::directory_iterator(appData_)) {
      EXPECT_FALSE(lobbytest::contains(entry.path().filename(), ".vtmp")) << entry.path();
    }
  }
}

TEST_F(LobbyAccounts, AccountsSurviveARestartWithThePasswordOnlyInTheKeychain) {
  startManager();
  lby::LobbyAccount* first =
      manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "alice", "Pa55-first!", "https://portal.example.test");
  // 43 characters, the longest password an account keeps.
  const std::string longest = "Pa55-second!" + std::string(31, 'x');
  lby::LobbyAccount* second = manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "bob", longest.c_str(), nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const sys::UUID firstId = first->accountId;

  const std::string file = accountsFile();
  // After the four letters come the version 0x1001 and the count 2, both little-endian. The
  // explicit length 12 is needed because the literal contains zero bytes.
  EXPECT_EQ(file.substr(0, 12), std::string("lbya\x01\x10\x00\x00\x02\x00\x00\x00", 12));
  size_t tags = 0;
  // Each tag has 9 bytes ahead of its data, with the data length at offset 4. A tag holding 4
  // bytes therefore moves the position by 13.
  for (size_t at = 12; at + 9 <= file.size(); ++tags) {
    uint32_t length = 0;
    std::memcpy(&length, file.data() + at + 4, 4);
    at += 9 + length;
  }
  // Two accounts with the four tags of writeAccount make eight; a password tag would raise the
  // number.
  EXPECT_EQ(tags, 8u);
  for (const char* name : {"user.lobbyaccounts", "user.lobbyaccounts.index", "user.keychain"}) {
    const std::string bytes = lobbytest::readFile(appData_ / name);
    EXPECT_FALSE(lobbytest::contains(bytes, "Pa55-first!")) << name;
    EXPECT_FALSE(lobbytest::contains(bytes, "Pa55-second!")) << name;
  }
  char stored[44] = {};
  // The key is the account id and the value is the text with its terminator, here 11 + 1 = 12
  // bytes. The buffer of 44 would hold the longest password too.
  const sys::KeychainResult r = keychain_->get(firstId.bytes, 16, stored, sizeof(stored), nullptr, 0);
  EXPECT_EQ(r.found, 1u);
  EXPECT_EQ(r.valueSize, std::strlen("Pa55-first!") + 1);
  EXPECT_STREQ(stored, "Pa55-first!");

  startManager();
  ASSERT_EQ(manager_->getAccountCount(), 2);
  lby::LobbyAccount* loaded = manager_->getAccount(0);
  EXPECT_EQ(loaded->accountId, firstId);
  EXPECT_STREQ(loaded->user, "alice");
  EXPECT_STREQ(loaded->password, "Pa55-first!");
  EXPECT_STREQ(loaded->serverUrl, "https://portal.example.test");
  // Comparing whole strings shows that all 43 characters came back uncut.
  EXPECT_EQ(manager_->getAccount(1)->password, longest);
  EXPECT_EQ(manager_->getAccount(2), nullptr);

  manager_->removeAccount(manager_->getAccount(0));
  // The password leaves the keychain with the removal itself, before a restart.
  EXPECT_EQ(keychain_->get(firstId.bytes, 16, stored, sizeof(stored), nullptr, 0).found, 0u);
  startManager();
  ASSERT_EQ(manager_->getAccountCount(), 1);
  EXPECT_STREQ(manager_->getAccount(0)->user, "bob");

  // Without a keychain nothing is loaded.
  startManager(false);
  EXPECT_EQ(manager_->getAccountCount(), 0);
}

TEST_F(LobbyAccounts, SlotsAndTypesLimitTheAccounts) {
  startManager();
  EXPECT_EQ(manager_->addAccount(lby::LOBBY_TYPE_DEVICES, "x", "y", nullptr), nullptr);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "u", "p", nullptr), nullptr);
  }
  EXPECT_EQ(manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "sixth", "p", nullptr), nullptr);
  EXPECT_EQ(manager_->getAccountCount(), 5);
  lby::LobbyAccount* third = manager_->getAccount(2);
  manager_->removeAccount(third);
  // The removed entry can still be read through the old pointer, and its type marks it as free.
  EXPECT_EQ(third->type, lby::LOBBY_TYPE_INVALID);
  EXPECT_EQ(manager_->getAccountCount(), 4);
  EXPECT_NE(manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "again", "p", nullptr), nullptr);
  // The freed slot accepts a new account, which is listed last, at index 4, and not in the place
  // of the removed one.
  EXPECT_STREQ(manager_->getAccount(4)->user, "again");
}

TEST_F(LobbyAccounts, DamagedAccountFilesLoadWhatCanBeRead) {
  struct Case {
    const char* name;
    std::string header;
    std::function<void(io::Archiver*)> write;
    std::vector<std::string> users;
  };
  const std::string good("lbya\x01\x10\x00\x00\x02\x00\x00\x00", 12);
  const std::string oldVersion("lbya\x00\x10\x00\x00\x02\x00\x00\x00", 12);
  // Another version rejects the whole file, while an incomplete account costs only itself. A count
  // of 0xFFFFFFFF must not be relied on: reading ends where the accounts do. The cut header has no
  // count at all.
  const Case cases[] = {
      {"two accounts", good,
       [](io::Archiver* ar) { writeAccount(ar, 1, "a", true); writeAccount(ar, 2, "b", true); },
       {"a", "b"}},
      {"version 0x1000", oldVersion,
       [](io::Archiver* ar) { writeAccount(ar, 1, "a", true); writeAccount(ar, 2, "b", true); }, {}},
      {"second account without surl", good,
       [](io::Archiver* ar) { writeAccount(ar, 1, "a", true); writeAccount(ar, 2, "b", false); },
       {"a"}},
      {"count beyond the accounts", std::string("lbya\x01\x10\x00\x00\xFF\xFF\xFF\xFF", 12),
       [](io::Archiver* ar) { writeAccount(ar, 1, "a", true); }, {"a"}},
      {"header cut", std::string("lbya\x01\x10", 6), [](io::Archiver*) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeTagged("user.lobbyaccounts", c.header, c.write);
    startManager();
    std::vector<std::string> users;
    for (int i = 0; i < manager_->getAccountCount(); ++i) users.push_back(manager_->getAccount(i)->user);
    EXPECT_EQ(users, c.users);
    // A missing keychain entry gives an empty password.
    if (!users.empty()) {
      EXPECT_STREQ(manager_->getAccount(0)->password, "");
    }
  }
}

TEST_F(LobbyAccounts, DamagedIndexFilesLoadWhatCanBeRead) {
  // The same id serves as suid and auid, so the tag byte alone is enough to look the site up
  // later.
  auto site = [](io::Archiver* ar, uint8_t tag, bool withAccount) {
    uint8_t id[16];
    std::memset(id, tag, 16);
    ar->beginObject(io::fourCC("site"), 1);
    ar->writeData(io::fourCC("suid"), id, 16, io::ADT_Raw);
    if (withAccount) ar->writeData(io::fourCC("auid"), id, 16, io::ADT_Raw);
    ar->endObject();
  };
  struct Case {
    const char* name;
    std::string header;
    std::function<void(io::Archiver*)> write;
    std::vector<uint8_t> available;
    std::vector<uint8_t> absent;
  };
  // Eight bytes: the letters and version 0x1000. Unlike the accounts file, the header has no
  // count; that is given with the sidx object.
  const std::string header("lbyi\x00\x10\x00\x00", 8);
  const Case cases[] = {
      {"no sidx", header, [](io::Archiver*) {}, {}, {1}},
      {"entry without auid is skipped", header,
       [&](io::Archiver* ar) {
         // The incomplete entry stands in the middle, so finding site 3 proves that the reader
         // goes on after skipping site 2.
         ar->beginObject(io::fourCC("sidx"), 3);
         site(ar, 1, true);
         site(ar, 2, false);
         site(ar, 3, true);
         ar->endObject();
       },
       {1, 3}, {2}},
      {"count larger than the entries", header,
       [&](io::Archiver* ar) {
         // One entry stands against a count of 0x7FFFFFFF; the reader has to stop at the end of
         // the object and keep what it found.
         ar->beginObject(io::fourCC("sidx"), 0x7FFFFFFF);
         site(ar, 4, true);
         ar->endObject();
       },
       {4}, {}},
      {"another version", std::string("lbyi\x01\x10\x00\x00", 8),
       [&](io::Archiver* ar) {
         // The entry itself is complete, so the version 0x1001 in the header is the one reason for
         // site 5 to be missing.
         ar->beginObject(io::fourCC("sidx"), 1);
         site(ar, 5, true);
         ar->endObject();
       },
       {}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stopManager();
    writeTagged("user.lobbyaccounts.index", c.header, c.write);
    startManager();
    for (uint8_t tag : c.available) {
      sys::UUID id;
      std::memset(id.bytes, tag, 16);
      EXPECT_TRUE(manager_->isLobbyAvailable(id)) << int(tag);
    }
    for (uint8_t tag : c.absent) {
      sys::UUID id;
      std::memset(id.bytes, tag, 16);
      EXPECT_FALSE(manager_->isLobbyAvailable(id)) << int(tag);
    }
  }
}

}  // namespace
