/*
 * Exercises a Lobby's groups and devices in memory and their archived form. The first tests add,
 * find, swap and remove entries and check that ids, order and the device count in the info stay
 * consistent. The content tests write tags through an archiver, either from a lobby or by hand,
 * and read them back through a stream or straight from memory. The stream read serves as the
 * reference for the in-memory one. RecordingCheck stands in for a content check that runs beside
 * the read, to show when it is consulted and what a refusal leaves behind.
 */
#include "video/lobby/lobby.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "lobby_test_support.h"

namespace {

using lobbytest::ScopedLobby;

std::string contentOf(const lby::Lobby& lobby) {
  io::DynamicBufferRWStream out(nullptr, 0, 4096);
  io::TaggedArchiver ar(&out);
  EXPECT_TRUE(lobby.archive(&ar));
  return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
}

// Returns what unarchive says. After a failure the entries read so far can still be in the lobby,
// and some tests look at them.
bool readContent(const std::string& bytes, lby::Lobby* lobby) {
  io::BufferRWStream in(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver un(&in);
  return lobby->unarchive(&un);
}

// Lets a test write the tags itself, and so form content with missing, misplaced or mistyped
// members.
std::string archiveOf(const std::function<void(io::Archiver*)>& write) {
  io::DynamicBufferRWStream out(nullptr, 0, 256);
  io::TaggedArchiver ar(&out);
  write(&ar);
  return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
}

// Searches the raw bytes, so a match inside a payload counts too, and so does one overlapping the
// match before it.
size_t countOf(const std::string& bytes, const char* key) {
  size_t n = 0;
  for (size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) ++n;
  return n;
}

TEST(Lobby, NewLobbyHasItsDefaults) {
  ScopedLobby a(true, "secret");
  ScopedLobby b(false, nullptr);
  // The first argument decides whether the lobby gets a site id of its own; without it the id
  // stays zero.
  EXPECT_NE(a->getInfo().siteId, sys::UUID{});
  EXPECT_EQ(b->getInfo().siteId, sys::UUID{});
  EXPECT_EQ(a->getInfo().hasPassword, 1);
  // The flag is set even for the lobby made without a password.
  EXPECT_EQ(b->getInfo().hasPassword, 1);
  EXPECT_STREQ(a->getPassword(), "secret");
  EXPECT_EQ(a->getSiteRights(), 0xFFFFFFFFu);
  EXPECT_FALSE(a->isRemoteAccess());
  // 300 characters are cut to 256 instead of being refused.
  const std::string longPassword(300, 'p');
  a->setPassword(longPassword.c_str());
  EXPECT_EQ(std::strlen(a->getPassword()), 256u);
}

TEST(Lobby, GroupsGetConsecutiveIdsAndAreFoundByParentAndName) {
  ScopedLobby lobby;
  for (uint32_t expected = 1; expected <= 3; ++expected) {
    lby::LobbyGroupEntry* g = lobby->addGroup();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->groupId, expected);
    EXPECT_EQ(g->parentId, 0u);
    EXPECT_EQ(g->state, 0xFFFFFFFFu);
  }
  lby::copyText(lobby->getGroup(0).name, lby::LOBBY_LABEL_UNITS, u"Hall");
  lby::copyText(lobby->getGroup(1).name, lby::LOBBY_LABEL_UNITS, u"Hall");
  lby::copyText(lobby->getGroup(2).name, lby::LOBBY_LABEL_UNITS, u"Hall");
  // Moves the third group below the first. Two groups named Hall stay at the top level, so the
  // search with a null parent counts 2 and gives the first, while the search below group 1 finds
  // just the third.
  lobby->getGroup(2).parentId = 1;
  int count = 0;
  EXPECT_EQ(lobby->findGroupByName(nullptr, u"Hall", &count), &lobby->getGroup(0));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(lobby->findGroupByName(&lobby->getGroup(0), u"Hall", &count), &lobby->getGroup(2));
  EXPECT_EQ(count, 1);
  // "Hal" is the beginning of each name, but the whole name has to match; a miss also sets the
  // count to 0.
  EXPECT_EQ(lobby->findGroupByName(nullptr, u"Hal", &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(lobby->findGroupById(2), &lobby->getGroup(1));
  lobby->removeGroup(2);
  EXPECT_EQ(lobby->getGroupCount(), 2);
  EXPECT_EQ(lobby->findGroupById(2), nullptr);
  // Removal closes the gap, so the third group is now at index 1, but it keeps its id 3.
  EXPECT_EQ(lobby->getGroup(1).groupId, 3u);
}

// A group added after another was removed never takes the id of a group still there: its devices
// and subgroups would be the other's, and removing one would remove both.
TEST(Lobby, AGroupAddedAfterARemovalGetsAnIdOfItsOwn) {
  ScopedLobby lobby;
  // Leaves ids 1 to 3 in use. After group 1 is removed two groups remain, so an id made from the
  // number of groups plus one would be 3, which is taken.
  for (int i = 0; i < 3; ++i) ASSERT_NE(lobby->addGroup(), nullptr);
  lobby->addDevice()->groupId = 3;
  lobby->removeGroup(1);
  lby::LobbyGroupEntry* added = lobby->addGroup();
  ASSERT_NE(added, nullptr);
  EXPECT_NE(added->groupId, 0u);
  EXPECT_NE(added->groupId, 2u);
  EXPECT_NE(added->groupId, 3u);
  // With an id shared between two groups this would take the other one away as well; groups 2 and
  // 3 must survive.
  lobby->removeGroup(added->groupId);
  ASSERT_EQ(lobby->getGroupCount(), 2);
  EXPECT_NE(lobby->findGroupById(3), nullptr);

  // Ids from a file may take the largest value; a new group still gets one that is free.
  ScopedLobby stored;
  ASSERT_NE(stored->addGroup(), nullptr);
  // One more than this id wraps to 0, which as a parent id means the top level and so cannot name
  // a group.
  stored->getGroup(0).groupId = 0xFFFFFFFFu;
  ASSERT_NE(stored->addGroup(), nullptr);
  // A second addition after the largest id must also avoid the id given to the first.
  added = stored->addGroup();
  ASSERT_NE(added, nullptr);
  EXPECT_NE(added->groupId, 0u);
  EXPECT_NE(added->groupId, 0xFFFFFFFFu);
  EXPECT_NE(added->groupId, stored->getGroup(1).groupId);
}

TEST(Lobby, SwapGroupsExchangesIdsAndDevices) {
  ScopedLobby lobby;
  lby::LobbyGroupEntry* a = lobby->addGroup();
  lby::LobbyGroupEntry* b = lobby->addGroup();
  lobby->addDevice()->groupId = 1;
  lobby->addDevice()->groupId = 2;
  lobby->addDevice()->groupId = 0;
  // The entries stay where they are and exchange ids, and the devices are renumbered with them:
  // the device of group 1 ends in group 2 and the other way round, while the one with group id 0
  // is left alone.
  lobby->swapGroups(a, b);
  EXPECT_EQ(a->groupId, 2u);
  EXPECT_EQ(b->groupId, 1u);
  EXPECT_EQ(lobby->getDevice(0).groupId, 2u);
  EXPECT_EQ(lobby->getDevice(1).groupId, 1u);
  EXPECT_EQ(lobby->getDevice(2).groupId, 0u);
}

TEST(Lobby, DeviceRemovalsKeepOrderAndTheDeviceCount) {
  const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
  const uint8_t other[6] = {9, 9, 9, 9, 9, 9};
  struct Case {
    const char* name;
    std::function<void(lby::Lobby*)> remove;
    std::vector<int> left;  // lines of the remaining devices
  };
  const Case cases[] = {
      {"by MAC, every line", [&](lby::Lobby* l) { l->removeDevicesByMac(mac, 0); }, {7}},
      {"by MAC and line 2", [&](lby::Lobby* l) { l->removeDevicesByMac(mac, 2); }, {1, 3, 7}},
      {"at index 1", [&](lby::Lobby* l) { l->removeDeviceAt(1); }, {1, 3, 7}},
      {"at an index past the end", [&](lby::Lobby* l) { l->removeDeviceAt(4); }, {1, 2, 3, 7}},
      {"by id", [&](lby::Lobby* l) { l->removeDevice(lby::DeviceKey(mac, 3).id); }, {1, 2, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLobby lobby;
    for (int line : {1, 2, 3, 7}) {
      lby::LobbyDeviceEntry* d = lobby->addDevice();
      std::memcpy(d->mac, line == 7 ? other : mac, 6);
      d->line = static_cast<uint16_t>(line);
      // The id is derived from MAC and line, which is what the removal by id rebuilds to find its
      // device.
      d->deviceId = lby::DeviceKey(d->mac, d->line).id;
    }
    c.remove(lobby.lobby);
    ASSERT_EQ(lobby->getDeviceCount(), static_cast<int>(c.left.size()));
    // The count kept in the info is separate from the size of the array, and a removal has to
    // update both.
    EXPECT_EQ(lobby->getInfo().deviceCount, static_cast<int>(c.left.size()));
    for (size_t i = 0; i < c.left.size(); ++i) EXPECT_EQ(lobby->getDevice(static_cast<int>(i)).line, c.left[i]);
  }
}

TEST(Lobby, FindsDevicesByMacIdAndLine) {
  ScopedLobby lobby;
  const uint8_t recorder[6] = {0xAA, 0xBB, 0xCC, 0, 0, 1};
  lby::LobbyDeviceEntry* cloud = lobby->addDevice();
  cloud->kind = lby::LDK_Cloud;
  cloud->line = 3;
  lby::LobbyDeviceEntry* hosted = lobby->addDevice();
  hosted->kind = lby::LDK_Recorder;
  hosted->line = 9;
  hosted->hostNumber = 4;
  hosted->deviceId = lby::DeviceKey(recorder, 3).id;
  std::memcpy(hosted->mac, recorder, 6);
  EXPECT_EQ(lobby->findDeviceByLine(3), cloud);
  // On a site that is not itself a recorder, a recorder's device is found by its host number, 4,
  // and not by its line, 9.
  EXPECT_EQ(lobby->findDeviceByLine(4), hosted);
  EXPECT_EQ(lobby->findDeviceByLine(9), nullptr);
  EXPECT_EQ(lobby->findDeviceByMac(recorder, 0), hosted);
  EXPECT_EQ(lobby->findDeviceByMac(recorder, 2), nullptr);

  lobby->getInfo().type = lby::LOBBY_TYPE_RECORDER;
  std::memcpy(lobby->getInfo().remoteAccess.mac, recorder, 6);
  EXPECT_EQ(lobby->findDeviceByLine(3), hosted);
  EXPECT_EQ(lobby->findDeviceByLine(4), nullptr);
}

TEST(Lobby, CheckRemoteDevicesNeedsARemoteDeviceSiteWithoutSiteHost) {
  ScopedLobby lobby;
  lobby->getInfo().type = lby::LOBBY_TYPE_DEVICES;
  lobby->setRemoteAccess(true);
  EXPECT_FALSE(lobby->checkRemoteDevices());  // no devices
  lby::LobbyDeviceEntry* d = lobby->addDevice();
  // One device without a site host is enough. The steps that follow break one condition at a time
  // and restore it before the next, so each refusal has a single cause.
  EXPECT_TRUE(lobby->checkRemoteDevices());
  d->siteHost = 1;
  EXPECT_FALSE(lobby->checkRemoteDevices());
  d->siteHost = 0;
  lobby->getInfo().flags = lby::LOBBY_FLAG_NOT_PERSISTENT;
  EXPECT_FALSE(lobby->checkRemoteDevices());
  lobby->getInfo().flags = 0;
  lobby->setRemoteAccess(false);
  EXPECT_FALSE(lobby->checkRemoteDevices());
}

TEST(Lobby, ArraysRefuseThe129thEntry) {
  ScopedLobby lobby;
  // Both arrays are filled to the brim, 128 entries each as the counts below confirm, so that the
  // next addition to either must return null.
  for (uint32_t i = 0; i < lby::LOBBY_INLINE_ENTRIES; ++i) {
    ASSERT_NE(lobby->addDevice(), nullptr);
    ASSERT_NE(lobby->addGroup(), nullptr);
  }
  EXPECT_EQ(lobby->addDevice(), nullptr);
  EXPECT_EQ(lobby->addGroup(), nullptr);
  EXPECT_EQ(lobby->getInfo().deviceCount, 128);
  EXPECT_EQ(lobby->getDeviceCount(), 128);
}

TEST(Lobby, DuplicateDevicesAreRemovedKeepingTheFirst) {
  ScopedLobby lobby;
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  for (int line : {1, 2, 1, 1, 3}) {
    lby::LobbyDeviceEntry* d = lobby->addDevice();
    d->deviceId = lby::DeviceKey(mac, static_cast<uint32_t>(line)).id;
    d->line = static_cast<uint16_t>(line);
    // The stream number records the order of adding, 1 to 5, so a survivor can be told from its
    // duplicates.
    d->stream = static_cast<uint16_t>(lobby->getDeviceCount());
  }
  EXPECT_EQ(lobby->removeDuplicateDevices(), 2);
  ASSERT_EQ(lobby->getDeviceCount(), 3);
  EXPECT_EQ(lobby->getInfo().deviceCount, 3);
  EXPECT_EQ(lobby->getDevice(0).stream, 1);
  EXPECT_EQ(lobby->getDevice(2).line, 3);
}

TEST(LobbyContent, GroupsAndDevicesRoundTripWithEveryArchivedField) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 3, 5);
  // A state of 0 is not expected to survive: the comparison below wants 0xFFFFFFFF back for this
  // group.
  lobby->getGroup(1).state = 0;
  lby::LobbyDeviceEntry& unstored = lobby->getDevice(0);
  // Neither the kind nor the external password is archived. Both are set here so that the read
  // shows them back at 0 and empty.
  unstored.kind = lby::LDK_Cloud;
  lby::copyText(unstored.externalPassword, sizeof(unstored.externalPassword), "not-archived");
  const std::string bytes = contentOf(*lobby.lobby);
  EXPECT_EQ(bytes.find("not-archived"), std::string::npos);
  EXPECT_EQ(countOf(bytes, "lgid"), 3u);
  // "grps" announces 3 entries and holds their 12 tags directly.
  ASSERT_EQ(bytes.compare(0, 4, "grps"), 0);
  uint32_t announced = 0;
  // The tag header is 9 bytes: key at 0, length at 4, type at 8. The count of a counted object is
  // the start of the payload, hence offset 9.
  std::memcpy(&announced, bytes.data() + 9, 4);
  EXPECT_EQ(announced, 3u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), io::ADT_Object | io::ADT_Counted);

  ScopedLobby read(false);
  ASSERT_TRUE(readContent(bytes, read.lobby));
  ASSERT_EQ(read->getGroupCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const lby::LobbyGroupEntry& a = lobby->getGroup(i);
    const lby::LobbyGroupEntry& b = read->getGroup(i);
    EXPECT_EQ(std::u16string(a.name), std::u16string(b.name));
    EXPECT_EQ(a.groupId, b.groupId);
    EXPECT_EQ(a.parentId, b.parentId);
    EXPECT_EQ(b.state, i == 1 ? 0xFFFFFFFFu : a.state);
  }
  ASSERT_EQ(read->getDeviceCount(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const lby::LobbyDeviceEntry& a = lobby->getDevice(i);
    const lby::LobbyDeviceEntry& b = read->getDevice(i);
    EXPECT_EQ(std::memcmp(a.localIpv4, b.localIpv4, 4), 0);
    EXPECT_EQ(std::memcmp(a.localIpv6, b.localIpv6, 16), 0);
    EXPECT_STREQ(a.externalHost, b.externalHost);
    EXPECT_EQ(a.localHttpPort, b.localHttpPort);
    EXPECT_EQ(a.externalHttpPort, b.externalHttpPort);
    EXPECT_EQ(a.localHttpsPort, b.localHttpsPort);
    EXPECT_EQ(a.externalHttpsPort, b.externalHttpsPort);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.stream, b.stream);
    EXPECT_EQ(a.useHttps, b.useHttps);
    EXPECT_EQ(std::memcmp(a.mac, b.mac, 6), 0);
    EXPECT_EQ(std::u16string(a.name), std::u16string(b.name));
    EXPECT_STREQ(a.user, b.user);
    EXPECT_STREQ(a.password, b.password);
    EXPECT_EQ(a.groupId, b.groupId);
    EXPECT_EQ(b.kind, 0u);
    EXPECT_STREQ(b.externalPassword, "");
  }
}

TEST(LobbyContent, ReadsThroughAStreamThatCannotMap) {
  ScopedLobby lobby;
  lobbytest::fillLobby(lobby.lobby, 2, 3);
  const std::string bytes = contentOf(*lobby.lobby);
  // A file-backed stream makes the reader fetch its bytes by reading instead of pointing into
  // memory.
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // The write left the position at the end, and the stream has to start at the first byte.
  std::rewind(file);
  io::FileRWStream stream(file, true);
  io::TaggedUnarchiver un(&stream);
  ScopedLobby read(false);
  ASSERT_TRUE(read->unarchive(&un));
  EXPECT_EQ(read->getDeviceCount(), 3);
  EXPECT_STREQ(read->getDevice(2).password, "devpass-2");
}

// One device written member by member, leaving out the keys in skip.
void writeDevice(io::Archiver* ar, const std::vector<std::string>& skip, uint32_t groupId) {
  auto skipped = [&](const char* key) {
    for (const std::string& s : skip) {
      if (s == key) return true;
    }
    return false;
  };
  // raw writes up to 16 of these zeros, the length of the longest raw member, lip6.
  const uint8_t zeros[16] = {};
  const uint16_t port = 80;
  const uint8_t on = 1;
  // The key parameter takes four characters and their terminator, so a key of another length does
  // not compile.
  auto raw = [&](const char(&key)[5], uint64_t n) {
    if (!skipped(key)) ar->writeData(io::fourCC(key), zeros, n, io::ADT_Raw);
  };
  // The four ports, line and stream all get the value 80, which the large-site test at the end
  // expects back.
  auto u16 = [&](const char(&key)[5]) {
    if (!skipped(key)) ar->writeData(io::fourCC(key), &port, 2, io::ADT_Integer);
  };
  raw("lip4", 4);
  raw("lip6", 16);
  if (!skipped("xurl")) ar->writeString(io::fourCC("xurl"), "host");
  u16("lhtp");
  u16("xhtp");
  u16("lhsp");
  u16("xhsp");
  u16("line");
  u16("strm");
  if (!skipped("shtp")) ar->writeData(io::fourCC("shtp"), &on, 1, io::ADT_Byte);
  raw("dmac", 6);
  if (!skipped("name")) ar->writeWString(io::fourCC("name"), u"cam");
  if (!skipped("dusr")) ar->writeString(io::fourCC("dusr"), "u");
  if (!skipped("dpwd")) ar->writeString(io::fourCC("dpwd"), "p");
  if (!skipped("dgid")) ar->writeData(io::fourCC("dgid"), &groupId, 4, io::ADT_Integer);
}

TEST(LobbyContent, AMemberMissingFromALaterEntryFailsWithoutBorrowingFromAnEarlierOne) {
  const std::string bytes = archiveOf([](io::Archiver* ar) {
    // Empty groups still have to be written, since content without a groups object is refused for
    // that reason alone.
    ar->beginObject(io::fourCC("grps"), 0);
    ar->endObject();
    ar->beginObject(io::fourCC("devs"), 2);
    writeDevice(ar, {}, 7);
    // The second device lacks its group id. A reader that reused its working values would give it
    // the 7 of the first.
    writeDevice(ar, {"dgid"}, 8);
    ar->endObject();
  });
  ScopedLobby read(false);
  EXPECT_FALSE(readContent(bytes, read.lobby));
  // The read fails, yet both entries are there: the first complete, the second with its group id
  // still at 0.
  ASSERT_EQ(read->getDeviceCount(), 2);
  EXPECT_EQ(read->getDevice(0).groupId, 7u);
  EXPECT_STREQ(read->getDevice(0).password, "p");
  EXPECT_EQ(read->getDevice(1).groupId, 0u);
}

TEST(LobbyContent, DamagedContentIsRefused) {
  struct Case {
    const char* name;
    std::function<void(io::Archiver*)> write;
  };
  const Case cases[] = {
      {"no groups object", [](io::Archiver* ar) {
         ar->beginObject(io::fourCC("devs"), 0);
         ar->endObject();
       }},
      {"no devices object", [](io::Archiver* ar) {
         ar->beginObject(io::fourCC("grps"), 0);
         ar->endObject();
       }},
      {"a group without id", [](io::Archiver* ar) {
         ar->beginObject(io::fourCC("grps"), 1);
         ar->writeWString(io::fourCC("name"), u"g");
         ar->endObject();
         ar->beginObject(io::fourCC("devs"), 0);
         ar->endObject();
       }},
      {"more devices announced than bytes can hold", [](io::Archiver* ar) {
         ar->beginObject(io::fourCC("grps"), 0);
         ar->endObject();
         // The announced count is far beyond what the single device below could fill, so it must
         // not be taken as the number of entries to make.
         ar->beginObject(io::fourCC("devs"), 0x7FFFFFFF);
         writeDevice(ar, {}, 1);
         ar->endObject();
       }},
      {"a line of four bytes", [](io::Archiver* ar) {
         ar->beginObject(io::fourCC("grps"), 0);
         ar->endObject();
         ar->beginObject(io::fourCC("devs"), 1);
         // Writes the members up to the ports, then adds line by hand with four bytes where
         // writeDevice uses two.
         writeDevice(ar, {"line", "strm", "shtp", "dmac", "name", "dusr", "dpwd", "dgid"}, 1);
         const uint32_t line = 1;
         ar->writeData(io::fourCC("line"), &line, 4, io::ADT_Integer);
         ar->endObject();
       }},
      {"groups stored as a string", [](io::Archiver* ar) { ar->writeString(io::fourCC("grps"), "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLobby read(false);
    EXPECT_FALSE(readContent(archiveOf(c.write), read.lobby));
  }
}

template <typename Entry>
bool sameBytes(const Entry& a, const Entry& b) {
  // Compares the whole storage, including padding and the bytes after a text's terminator, so the
  // two readers must leave identical memory and not just equal members.
  return std::memcmp(&a, &b, sizeof(Entry)) == 0;
}

void expectSameEntries(lby::Lobby* actual, lby::Lobby* expected) {
  // Stops this helper when the counts differ, so the loop does not index past the end of the
  // shorter lobby.
  ASSERT_EQ(actual->getGroupCount(), expected->getGroupCount());
  for (int i = 0; i < expected->getGroupCount(); ++i) {
    EXPECT_TRUE(sameBytes(actual->getGroup(i), expected->getGroup(i))) << i;
  }
  ASSERT_EQ(actual->getDeviceCount(), expected->getDeviceCount());
  for (int i = 0; i < expected->getDeviceCount(); ++i) {
    EXPECT_TRUE(sameBytes(actual->getDevice(i), expected->getDevice(i))) << i;
  }
}

// A content check that passes or fails as told and records how the lobby asks it.
class RecordingCheck final : public lby::IContentCheck {
 public:
  RecordingCheck(bool passes, uint64_t size) : passes_(passes), size_(size) {}

  // Offsets may repeat but must not go back or pass the size of the content. A report after the
  // verdict was asked for is a failure, because reading alongside the check has to be over by
  // then.
  void reached(uint64_t offset) override {
    EXPECT_FALSE(asked_) << "reading after the check";
    EXPECT_GE(offset, last_);
    EXPECT_LE(offset, size_);
    last_ = offset;
    ++reports_;
  }
  // The verdict may be asked for once; the flag set here is also what reached() tests.
  bool passed() override {
    EXPECT_FALSE(asked_) << "asked twice";
    asked_ = true;
    return passes_;
  }

  bool asked() const { return asked_; }
  int reports() const { return reports_; }

 private:
  bool passes_;
  uint64_t size_;
  // The last offset reported, and so the lowest that the next report may give.
  uint64_t last_ = 0;
  int reports_ = 0;
  bool asked_ = false;
};

// Reads the bytes through an unarchiver and in memory (from a block of exactly their size), into
// lobbies empty or holding entries alike, and expects the same outcome and the same entries; read
// under a check that passes, the same again, and under one that fails, the lobby as it was (one
// holding entries is not read at all).
void expectInMemoryAsThroughAnUnarchiver(const std::string& bytes) {
  for (const bool filled : {false, true}) {
    SCOPED_TRACE(filled ? "over entries" : "empty");
    // through is the reference, read from a stream. inMemory is read without a check, checked
    // under one that passes and refused under one that fails, and before is not read at all, to
    // show what refused must still look like.
    ScopedLobby through(false);
    ScopedLobby inMemory(false);
    ScopedLobby checked(false);
    ScopedLobby refused(false);
    ScopedLobby before(false);
    if (filled) {
      for (lby::Lobby* lobby :
           {through.lobby, inMemory.lobby, checked.lobby, refused.lobby, before.lobby}) {
        lobbytest::fillLobby(lobby, 3, 5);
      }
    }
    const std::vector<uint8_t> block(bytes.begin(), bytes.end());
    const bool read = readContent(bytes, through.lobby);
    // Damaged bytes are fine here: both ways must then fail, with the same entries left behind.
    ASSERT_EQ(inMemory->unarchiveContent(block.data(), block.size()), read);
    EXPECT_EQ(inMemory->getInfo().deviceCount, through->getInfo().deviceCount);
    expectSameEntries(inMemory.lobby, through.lobby);

    RecordingCheck passing(true, block.size());
    // A check that passes leaves the result to the content: read, or damaged.
    ASSERT_EQ(checked->unarchiveCheckedContent(block.data(), block.size(), &passing),
              read ? lby::CR_Read : lby::CR_Damaged);
    EXPECT_TRUE(passing.asked());
    if (filled) {
      // A lobby with entries is read after the verdict, so there is no progress to report to the
      // check.
      EXPECT_EQ(passing.reports(), 0);
    }
    EXPECT_EQ(checked->getInfo().deviceCount, through->getInfo().deviceCount);
    expectSameEntries(checked.lobby, through.lobby);

    RecordingCheck failing(false, block.size());
    // The failed check outranks damage: bytes that cannot be read give CR_CheckFailed too, not
    // CR_Damaged.
    ASSERT_EQ(refused->unarchiveCheckedContent(block.data(), block.size(), &failing),
              lby::CR_CheckFailed);
    EXPECT_TRUE(failing.asked());
    if (filled) {
      EXPECT_EQ(failing.reports(), 0);
    }
    EXPECT_EQ(refused->getInfo().deviceCount, before->getInfo().deviceCount);
    // Compared with before, not with through: entries that were there must be unchanged down to
    // the byte.
    expectSameEntries(refused.lobby, before.lobby);
  }
}

TEST(LobbyContent, InMemoryReadsAsThroughAnUnarchiver) {
  struct Case {
    const char* name;
    std::function<void(io::Archiver*)> write;
  };
  // Group g gets id g + 1 and parent g, so the first is at the top level and each later one lies
  // below the group before it.
  const auto groups = [](io::Archiver* ar, uint32_t count) {
    ar->beginObject(io::fourCC("grps"), count);
    for (uint32_t g = 0; g < count; ++g) {
      const uint32_t id = g + 1;
      ar->writeWString(io::fourCC("name"), u"Group");
      ar->writeData(io::fourCC("lgid"), &id, 4, io::ADT_Integer);
      ar->writeData(io::fourCC("lpid"), &g, 4, io::ADT_Integer);
      ar->writeData(io::fourCC("lgst"), &id, 4, io::ADT_Integer);
    }
    ar->endObject();
  };
  const auto devices = [](io::Archiver* ar, uint32_t count) {
    ar->beginObject(io::fourCC("devs"), count);
    for (uint32_t i = 0; i < count; ++i) writeDevice(ar, {}, i + 1);
    ar->endObject();
  };
  const auto site = [&](io::Archiver* ar, uint32_t groupCount, uint32_t deviceCount) {
    groups(ar, groupCount);
    devices(ar, deviceCount);
  };
  const std::vector<Case> cases = {
      {"none", [&](io::Archiver* ar) { site(ar, 0, 0); }},
      {"one of each, without counts", [&](io::Archiver* ar) { site(ar, 1, 1); }},
      {"several of each", [&](io::Archiver* ar) { site(ar, 3, 4); }},
      {"devices first",
       [&](io::Archiver* ar) {
         devices(ar, 2);
         groups(ar, 2);
       }},
      {"an unknown tag first",
       [&](io::Archiver* ar) {
         ar->writeData(io::fourCC("zzzz"), "ab", 2, io::ADT_Raw);
         groups(ar, 2);
         devices(ar, 2);
       }},
      {"an unknown tag between",
       [&](io::Archiver* ar) {
         groups(ar, 2);
         ar->writeData(io::fourCC("zzzz"), "ab", 2, io::ADT_Raw);
         devices(ar, 2);
       }},
      {"a tag after",
       [&](io::Archiver* ar) {
         groups(ar, 2);
         devices(ar, 2);
         ar->writeData(io::fourCC("zzzz"), "ab", 2, io::ADT_Raw);
       }},
      {"no devices", [&](io::Archiver* ar) { groups(ar, 2); }},
      {"no groups", [&](io::Archiver* ar) { devices(ar, 2); }},
      {"groups stored as a string",
       [&](io::Archiver* ar) {
         ar->writeString(io::fourCC("grps"), "x");
         devices(ar, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectInMemoryAsThroughAnUnarchiver(archiveOf(c.write));
  }
  // Every cut of small sites (objects with and without counts) and every byte of them changed:
  // tags, types, lengths, counts and members.
  for (const uint32_t n : {1u, 2u}) {
    const std::string bytes = archiveOf([&](io::Archiver* ar) { site(ar, n, n); });
    for (size_t size = 0; size <= bytes.size(); ++size) {
      SCOPED_TRACE(testing::Message() << n << " of each, cut at " << size);
      expectInMemoryAsThroughAnUnarchiver(bytes.substr(0, size));
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
      // Xor with a nonzero value is certain to change the byte: 0x67, the letter g, becomes 0x66,
      // 0x64, 0xE7 and 0x98.
      for (const uint8_t flip : {0x01, 0x03, 0x80, 0xFF}) {
        SCOPED_TRACE(testing::Message() << n << " of each, byte " << at << " ^ " << int{flip});
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ flip);
        expectInMemoryAsThroughAnUnarchiver(changed);
      }
    }
  }
}

TEST(LobbyContent, MoreThan128DevicesGrowTheArrayWhichThenIsFull) {
  const std::string bytes = archiveOf([](io::Archiver* ar) {
    ar->beginObject(io::fourCC("grps"), 0);
    ar->endObject();
    ar->beginObject(io::fourCC("devs"), 200);
    for (int i = 0; i < 200; ++i) writeDevice(ar, {}, static_cast<uint32_t>(i));
    ar->endObject();
  });
  ScopedLobby read(false);
  ASSERT_TRUE(readContent(bytes, read.lobby));
  // Reading may go beyond the 128 entries that adding stops at. The array then has room for
  // exactly what was read, so the next addDevice returns null.
  EXPECT_EQ(read->getDeviceCount(), 200);
  EXPECT_EQ(read->getDevice(199).groupId, 199u);
  EXPECT_EQ(read->addDevice(), nullptr);
  read->clear();
  EXPECT_EQ(read->getDeviceCount(), 0);
  EXPECT_EQ(read->getInfo().deviceCount, 0);
}

// The group id counts up from 0, so each device can be told from the others.
std::string manyDevices(int count) {
  return archiveOf([count](io::Archiver* ar) {
    ar->beginObject(io::fourCC("grps"), 0);
    ar->endObject();
    ar->beginObject(io::fourCC("devs"), static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) writeDevice(ar, {}, static_cast<uint32_t>(i));
    ar->endObject();
  });
}

// Adds devices until the array is full; their number.
int devicesAddedUntilFull(lby::Lobby* lobby) {
  // For an empty lobby the result is the capacity of its array, which tells grown storage from
  // that of a new lobby. The bound of 100000 ends the loop should adding not stop by itself.
  int added = 0;
  while (lobby->addDevice() && added < 100000) ++added;
  return added;
}

// An empty lobby reads its entries while the check runs (told after each) and, when the check
// fails, has no entries again and the storage of a new lobby; a lobby whose array has grown before
// is read only after the check, so that it keeps its storage whatever the check says.
TEST(LobbyContent, ACheckThatFailsLeavesTheLobbyAsItWas) {
  const std::string bytes = manyDevices(200);
  const std::vector<uint8_t> block(bytes.begin(), bytes.end());
  {
    ScopedLobby read(false);
    RecordingCheck check(true, block.size());
    ASSERT_EQ(read->unarchiveCheckedContent(block.data(), block.size(), &check), lby::CR_Read);
    // At least one report for each of the 200 devices shows that the entries were read while the
    // check was still running.
    EXPECT_GE(check.reports(), 200);
    EXPECT_EQ(read->getDeviceCount(), 200);
    EXPECT_EQ(read->addDevice(), nullptr);
  }
  {
    ScopedLobby refused(false);
    RecordingCheck check(false, block.size());
    ASSERT_EQ(refused->unarchiveCheckedContent(block.data(), block.size(), &check),
              lby::CR_CheckFailed);
    EXPECT_GE(check.reports(), 200);
    EXPECT_EQ(refused->getDeviceCount(), 0);
    EXPECT_EQ(refused->getGroupCount(), 0);
    // 128 and not 200: the storage grown during the refused read has been given up again, along
    // with the entries.
    EXPECT_EQ(devicesAddedUntilFull(refused.lobby), 128);
  }
  // Damaged in the middle: read up to there alongside the check, which decides the result.
  std::string damaged = bytes;
  // Searches from the middle onward and replaces one group id key by an unknown one of the same
  // length. The framing stays intact, and the fault is that this device lacks a member.
  damaged.replace(damaged.find("dgid", damaged.size() / 2), 4, "dgiX");
  const std::vector<uint8_t> damagedBlock(damaged.begin(), damaged.end());
  ScopedLobby reference(false);
  ASSERT_FALSE(readContent(damaged, reference.lobby));
  for (const bool passes : {true, false}) {
    ScopedLobby read(false);
    RecordingCheck check(passes, damagedBlock.size());
    // The damage decides the result when the check passes; when it fails, the check does.
    EXPECT_EQ(read->unarchiveCheckedContent(damagedBlock.data(), damagedBlock.size(), &check),
              passes ? lby::CR_Damaged : lby::CR_CheckFailed);
    if (passes) {
      // Under a passing check the entries read before the damage stay, as they do in the stream
      // read.
      expectSameEntries(read.lobby, reference.lobby);
    }
    EXPECT_GT(check.reports(), 0);
    if (!passes) {
      EXPECT_EQ(read->getDeviceCount(), 0);
      // Under a failing check even the part that was read is gone, and the storage is again that
      // of a new lobby.
      EXPECT_EQ(devicesAddedUntilFull(read.lobby), 128);
    }
  }
  {
    ScopedLobby grown(false);
    ASSERT_TRUE(readContent(manyDevices(150), grown.lobby));
    // Takes out the entries but keeps the grown storage, so this lobby is empty without being like
    // a new one.
    grown->clear();
    RecordingCheck check(false, block.size());
    ASSERT_EQ(grown->unarchiveCheckedContent(block.data(), block.size(), &check),
              lby::CR_CheckFailed);
    // No reports: reading waited for the verdict, which refused it, so the content was not read.
    EXPECT_EQ(check.reports(), 0);
    EXPECT_EQ(grown->getDeviceCount(), 0);
    // The 150 places from the earlier read are still there. Falling back to 128 would mean that
    // the refused read had touched the storage.
    EXPECT_EQ(devicesAddedUntilFull(grown.lobby), 150);
  }
}

TEST(LobbyContent, ALargeSiteReadOverASmallerOneMakesEveryNewEntryAsAFreshOne) {
  // Enough devices for more than 2 MB of new entries; one of them read member by member, after an
  // unknown tag.
  constexpr int COUNT = 2600;
  // The device before which the unknown tag is put, well inside the run, so that fast reading has
  // to resume after it.
  constexpr int AFTER_UNKNOWN = 1234;
  const std::string bytes = archiveOf([](io::Archiver* ar) {
    ar->beginObject(io::fourCC("grps"), 0);
    ar->endObject();
    ar->beginObject(io::fourCC("devs"), COUNT);
    for (int i = 0; i < COUNT; ++i) {
      if (i == AFTER_UNKNOWN) ar->writeData(io::fourCC("zzzz"), "ab", 2, io::ADT_Raw);
      writeDevice(ar, {}, static_cast<uint32_t>(i));
    }
    ar->endObject();
  });
  ScopedLobby read(false);
  for (int i = 0; i < 3; ++i) {
    lby::LobbyDeviceEntry* kept = read->addDevice();
    ASSERT_NE(kept, nullptr);
    // Fills three existing entries with a marker, so each byte the content does not set can be
    // recognised after the read.
    std::memset(kept, 0xA5, sizeof(*kept));
  }
  ASSERT_TRUE(readContent(bytes, read.lobby));
  ASSERT_EQ(read->getDeviceCount(), COUNT);
  for (int i = 0; i < COUNT; ++i) {
    SCOPED_TRACE(i);
    lby::LobbyDeviceEntry expected;
    // Entries from the fourth on must equal a freshly initialised one plus the archived members.
    // The values below mirror what writeDevice writes.
    expected.init();
    // Entries kept from before the read keep what the content does not hold.
    if (i < 3) std::memset(&expected, 0xA5, sizeof(expected));
    std::memset(expected.localIpv4, 0, 4);
    std::memset(expected.localIpv6, 0, 16);
    // Five bytes are the four letters and the terminator. In the three kept entries the rest of
    // the buffer must still hold 0xA5, so the reader may not clear it.
    std::memcpy(expected.externalHost, "host", 5);
    expected.localHttpPort = expected.externalHttpPort = 80;
    expected.localHttpsPort = expected.externalHttpsPort = 80;
    expected.line = expected.stream = 80;
    expected.useHttps = 1;
    std::memset(expected.mac, 0, 6);
    // Three characters and the terminator at two bytes each make 8 bytes.
    std::memcpy(expected.name, u"cam", 8);
    std::memcpy(expected.user, "u", 2);
    std::memcpy(expected.password, "p", 2);
    expected.groupId = static_cast<uint32_t>(i);
    // The whole entry is compared, so a stray write to a member outside the content, or to
    // padding, shows as well.
    ASSERT_EQ(std::memcmp(&read->getDevice(i), &expected, sizeof(expected)), 0);
  }
}

}  // namespace
