#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "lobby_test_support.h"
#include "video/lobby/lobby_account.h"

namespace {

using lobbytest::LobbyEnvironment;

class LobbyAccounts : public LobbyEnvironment {
 protected:
  std::string accountsFile() { return lobbytest::readFile(appData_ / "user.lobbyaccounts"); }

  // An accounts or index file: the header bytes, then the tags the writer adds.
  void writeTagged(const char* name, const std::string& header,
                   const std::function<void(io::Archiver*)>& write) {
    io::DynamicBufferRWStream out(nullptr, 0, 256);
    out.write(header.data(), header.size());
    io::TaggedArchiver ar(&out);
    write(&ar);
    lobbytest::writeFile(appData_ / name, std::string(reinterpret_cast<const char*>(out.data()), out.tell()));
  }

  static void writeAccount(io::Archiver* ar, uint8_t idByte, const char* user, bool withUrl) {
    const uint32_t type = lby::LOBBY_ACCOUNT_CLOUD;
    uint8_t id[16];
    std::memset(id, idByte, 16);
    ar->writeData(io::fourCC("type"), &type, 4, io::ADT_Raw);
    ar->writeData(io::fourCC("aid_"), id, 16, io::ADT_Raw);
    ar->writeString(io::fourCC("user"), user);
    if (withUrl) ar->writeString(io::fourCC("surl"), "");
  }
};

TEST_F(LobbyAccounts, AccountsSurviveARestartWithThePasswordOnlyInTheKeychain) {
  startManager();
  lby::LobbyAccount* first =
      manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "alice", "Pa55-first!", "https://portal.example.test");
  lby::LobbyAccount* second = manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "bob", "Pa55-second!", nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const sys::UUID firstId = first->accountId;

  const std::string file = accountsFile();
  EXPECT_EQ(file.substr(0, 12), std::string("lbya\x01\x10\x00\x00\x02\x00\x00\x00", 12));
  size_t tags = 0;
  for (size_t at = 12; at + 9 <= file.size(); ++tags) {
    uint32_t length = 0;
    std::memcpy(&length, file.data() + at + 4, 4);
    at += 9 + length;
  }
  EXPECT_EQ(tags, 8u);
  for (const char* name : {"user.lobbyaccounts", "user.lobbyaccounts.index", "user.keychain"}) {
    const std::string bytes = lobbytest::readFile(appData_ / name);
    EXPECT_FALSE(lobbytest::contains(bytes, "Pa55-first!")) << name;
    EXPECT_FALSE(lobbytest::contains(bytes, "Pa55-second!")) << name;
  }
  char stored[44] = {};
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
  EXPECT_STREQ(manager_->getAccount(1)->password, "Pa55-second!");
  EXPECT_EQ(manager_->getAccount(2), nullptr);

  manager_->removeAccount(manager_->getAccount(0));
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
  EXPECT_EQ(third->type, lby::LOBBY_TYPE_INVALID);
  EXPECT_EQ(manager_->getAccountCount(), 4);
  EXPECT_NE(manager_->addAccount(lby::LOBBY_ACCOUNT_CLOUD, "again", "p", nullptr), nullptr);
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
  const std::string header("lbyi\x00\x10\x00\x00", 8);
  const Case cases[] = {
      {"no sidx", header, [](io::Archiver*) {}, {}, {1}},
      {"entry without auid is skipped", header,
       [&](io::Archiver* ar) {
         ar->beginObject(io::fourCC("sidx"), 3);
         site(ar, 1, true);
         site(ar, 2, false);
         site(ar, 3, true);
         ar->endObject();
       },
       {1, 3}, {2}},
      {"count larger than the entries", header,
       [&](io::Archiver* ar) {
         ar->beginObject(io::fourCC("sidx"), 0x7FFFFFFF);
         site(ar, 4, true);
         ar->endObject();
       },
       {4}, {}},
      {"another version", std::string("lbyi\x01\x10\x00\x00", 8),
       [&](io::Archiver* ar) {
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
