/*
 * Checks how a user's data for a site is turned into bytes and read back: tree state, favorites,
 * last session and map state. fill() builds known content, bytesOf() serializes it, and the tests
 * reorder, cut or damage those bytes before another object reads them; equal bytes stand for equal
 * content. Tests that walk the format by hand rely on each tag being a 4-byte key, a 4-byte
 * payload length and a type byte, followed by the payload. Others go through files, or build the
 * session of a remote site.
 */
#include "build_paths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/lobby/lobby_user_data.h"
#include "app/lobby/site_data_keys.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/utils/uuid.h"
#include "lobby/lobby_test_support.h"
#include "scratch_home.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"

namespace {

namespace fs = std::filesystem;

// A fixed id, bytes 0xA0 to 0xAF, so that save, load and siteFile() meet in the same folder.
sys::UUID site() {
  sys::UUID id{};
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  return id;
}

// Gives the stream a mode of 2 where the default is 0, so a pane whose stream was not read can be
// told from one that was. Only kind 1 gets a map bound, 47.5, which marks it among the others.
FavoritePane pane(uint8_t device, int32_t x, uint32_t kind) {
  FavoritePane p;
  p.kind = kind;
  p.deviceId.bytes[0] = device;
  p.cell = {x, 0, x, 1};
  p.streamModeCode = 2;
  p.streamSpeed = 0.5f;
  p.streamId = 3;
  p.viewLayout.mountType = 1;
  p.showVca = 1;
  p.mapBounds[0] = kind == 1 ? 47.5 : 0;
  return p;
}

// A user data content with n favorites, each with one more pane than the last.
void fill(LobbyUserData& data, int favorites) {
  // The device and favorite states of the tree are appended, while categories, groups and the
  // session's panes are replaced. A second call on the same object thus does not give the same
  // content as the first.
  TreeState& tree = data.getTreeState();
  TreeDeviceState device;
  device.deviceId.bytes[0] = 7;
  device.infoOpen = 1;
  device.siblingOrder = 4;
  device.showVca = 1;
  tree.deviceStates.push_back(device);
  tree.categoryStates = {{0, 1, 1}, {1, 0, 0}};
  tree.groupStates = {{3, 2, 1}};
  TreeFavoriteState favorite;
  lby::copyText(favorite.name, FAVORITE_NAME_UNITS, u"Gate");
  favorite.siblingOrder = 1;
  tree.favoriteStates.push_back(favorite);
  // Favorite i gets i panes of kinds 0 and 1 in turn. With three favorites the lists hold 0, 1 and
  // 2 panes, so an empty list, a single record and a repeated one all pass through the format.
  for (int i = 0; i < favorites; ++i) {
    Favorite f;
    f.setName((u"Favorite " + std::u16string(1, static_cast<char16_t>(u'1' + i))).c_str());
    for (int p = 0; p < i; ++p) f.panes.push_back(pane(static_cast<uint8_t>(p + 1), p, p % 2));
    data.getFavorites().addFavorite(f);
  }
  data.lastSession().setName(u"Last session");
  data.lastSession().panes = {pane(9, 0, 0), pane(0, 1, 1)};
  data.mapState().setCollapsed(0);
}

std::string bytesOf(const LobbyUserData& data) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(data.serialize(&bytes));
  return std::string(bytes.begin(), bytes.end());
}

// The type byte and payload length of the first tag with key.
std::pair<uint8_t, uint32_t> tagOf(const std::string& bytes, const char* key) {
  // The key is searched as raw bytes from the start, so this finds the outermost or earliest tag
  // of that name. The length sits 4 bytes after the key and the type byte 8 bytes after it.
  const size_t at = bytes.find(key);
  EXPECT_NE(at, std::string::npos) << key;
  uint32_t length = 0;
  // Copied with memcpy because a tag can start at any offset, where a direct uint32_t read might
  // be unaligned.
  std::memcpy(&length, bytes.data() + at + 4, 4);
  return {static_cast<uint8_t>(bytes[at + 8]), length};
}

class LobbyUserDataTest : public ScratchHome {
 protected:
  // Asks LobbyUserData for the folder instead of repeating its path rule; only the file name is
  // spelled out here.
  std::string siteFile() const {
    char folder[PATH_MAX];
    LobbyUserData data(io_);
    EXPECT_TRUE(data.getSiteDataFolder(site(), folder, sizeof folder));
    return std::string(folder) + "/user.sitedata";
  }
};

TEST_F(LobbyUserDataTest, SavedContentMatchesTheGoldenFilesAndLoadsBackEqual) {
  // The three sizes take different encodings of the favorites: type 2 with no payload for none,
  // type 2 with a payload for one, and type 0x82 for three, where a 4-byte count follows the 9
  // bytes of tag header.
  for (int favorites : {0, 1, 3}) {
    LobbyUserData data(io_);
    fill(data, favorites);
    const std::string bytes = bytesOf(data);
    const fs::path golden = fs::path(VIRESKA_TEST_DATA_DIR) / "app" / ("user" + std::to_string(favorites) + ".sitedata");
    // With the variable set, the golden file is rewritten from the current output and the
    // comparison below cannot fail for a difference in format; run again without it to compare.
    // The stream is a temporary that closes with this statement, so the file is complete before
    // readFile opens it.
    if (std::getenv("VIRESKA_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << bytes;
    EXPECT_EQ(bytes, lobbytest::readFile(golden)) << golden;
    const auto [type, length] = tagOf(bytes, "favs");
    if (favorites == 0) {
      EXPECT_EQ(std::make_pair(type, length), std::make_pair(uint8_t{2}, 0u));
    }
    if (favorites == 1) {
      EXPECT_EQ(type, 2);
    }
    if (favorites == 1) {
      EXPECT_GT(length, 0u);
    }
    if (favorites == 3) {
      EXPECT_EQ(type, 0x82);
      uint32_t count = 0;
      std::memcpy(&count, bytes.data() + bytes.find("favs") + 9, 4);
      EXPECT_EQ(count, 3u);
    }
    EXPECT_EQ(tagOf(bytes, "glay").first, 0x87);
    EXPECT_EQ(tagOf(bytes, "vmr1").first, 0x86);

    ASSERT_TRUE(data.save(site()));
    LobbyUserData back(io_);
    ASSERT_TRUE(back.load(site()));
    EXPECT_EQ(bytesOf(back), bytes);
    EXPECT_EQ(back.getFavorites().getNumFavorites(), favorites);
    EXPECT_EQ(back.mapState().collapsed(), 0);
  }
}

TEST_F(LobbyUserDataTest, SectionsInAnotherOrderReadTheSame) {
  LobbyUserData data(io_);
  fill(data, 3);
  const std::string bytes = bytesOf(data);
  // Split the body into its four sections and write them back to front.
  std::vector<std::string> sections;
  size_t at = sitedata::HEADER_SIZE;
  // The length counts the payload alone, so each step adds the 9 bytes of tag header to it.
  while (at < bytes.size()) {
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 4, 4);
    sections.push_back(bytes.substr(at, 9 + length));
    at += 9 + length;
  }
  ASSERT_EQ(sections.size(), 4u);
  std::string reordered = bytes.substr(0, sitedata::HEADER_SIZE);
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) reordered += *it;
  LobbyUserData back(io_);
  ASSERT_TRUE(back.deserialize(reinterpret_cast<const uint8_t*>(reordered.data()), reordered.size()));
  // Writing puts the sections back in their fixed order, so the result matches the original bytes
  // if nothing was lost or mixed up.
  EXPECT_EQ(bytesOf(back), bytes);
}

// The bytes of one part alone (0 tree state, 1 favorites, 2 last session, 3 map state).
std::string partOf(LobbyUserData& data, int part, io::IOManager* io) {
  // The parts not chosen keep their defaults, so two results differ only where the chosen part
  // does.
  LobbyUserData only(io);
  // Gives the map state the same value for parts 0 to 2; for part 3 the assignment below replaces
  // it.
  only.mapState().setCollapsed(7);
  if (part == 0) only.getTreeState() = data.getTreeState();
  if (part == 1) only.getFavorites() = data.getFavorites();
  if (part == 2) only.lastSession() = data.lastSession();
  if (part == 3) only.mapState() = data.mapState();
  return bytesOf(only);
}

TEST_F(LobbyUserDataTest, TruncationNeverCrashesAndKeepsTheCompleteSections) {
  LobbyUserData data(io_);
  fill(data, 3);
  const std::string bytes = bytesOf(data);
  // Where each of the four sections ends.
  std::vector<size_t> ends;
  for (size_t at = sitedata::HEADER_SIZE; at < bytes.size();) {
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 4, 4);
    at += 9 + length;
    ends.push_back(at);
  }
  ASSERT_EQ(ends.size(), 4u);
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    LobbyUserData back(io_);
    // The copy sits in a heap buffer with one spare zero byte, so a read well past the cut leaves
    // the allocation, where a memory checker can notice it.
    auto exact = std::make_unique<uint8_t[]>(cut + 1);
    std::memcpy(exact.get(), bytes.data(), cut);
    // A whole header is enough for success, however little follows it; anything shorter is
    // refused.
    EXPECT_EQ(back.deserialize(exact.get(), cut), cut >= sitedata::HEADER_SIZE);
    for (int part = 0; part < 4; ++part) {
      // A section is compared only once its last byte is inside the cut. If sections ended at 100
      // and 160, a cut of 120 would check part 0 alone. This needs the sections to be written in
      // the order in which partOf numbers them.
      if (cut >= ends[static_cast<size_t>(part)]) {
        EXPECT_EQ(partOf(back, part, io_), partOf(data, part, io_)) << "cut " << cut << " part " << part;
      }
    }
    // A list cut short keeps no more records than the file announced.
    EXPECT_LE(back.getFavorites().getNumFavorites(), 3);
  }
}

TEST_F(LobbyUserDataTest, DamagedSectionsAreSkippedWithTheirDefaults) {
  LobbyUserData data(io_);
  fill(data, 2);
  const std::string bytes = bytesOf(data);
  struct Case {
    const char* name;
    const char* key;
    size_t offset;  // from the key
    uint8_t value;
    bool tree, favorites, session;  // the parts read
  };
  // Offset 4 hits a tag's length, 8 its type and 9 its payload, or the count of a counted tag. The
  // search finds the first match, so "str1", "glay" and "vmr1" damage the pane of the second
  // favorite, and the last session, which has the same tags, stays whole.
  const Case cases[] = {
      {"a one-record object announcing more", "str1", 8, 0x82, true, false, true},
      {"a fixed value of another length", "tiek", 4, 2, false, true, true},
      {"a cell of three values", "glay", 9, 3, true, false, true},
      {"a map rectangle of five values", "vmr1", 9, 5, true, false, true},
      {"a section announcing two entries", "luds", 8, 0x82, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = bytes;
    const size_t at = damaged.find(c.key);
    ASSERT_NE(at, std::string::npos);
    damaged[at + c.offset] = static_cast<char>(c.value);
    // What an earlier site left in the object is not kept for this one either.
    LobbyUserData back(io_);
    // Three favorites, group 99 and the name "Earlier" occur nowhere in the damaged bytes, so a
    // leftover cannot pass for something read.
    fill(back, 3);
    back.getTreeState().groupStates = {{99, 0, 0}};
    back.lastSession().setName(u"Earlier");
    ASSERT_TRUE(back.deserialize(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size()));
    if (c.tree) {
      ASSERT_EQ(back.getTreeState().groupStates.size(), 1u);
      EXPECT_EQ(back.getTreeState().groupStates[0].groupId, 3);
    } else {
      EXPECT_TRUE(back.getTreeState().groupStates.empty());
      EXPECT_TRUE(back.getTreeState().deviceStates.empty());
    }
    EXPECT_EQ(back.getFavorites().getNumFavorites(), c.favorites ? 2 : 0);
    EXPECT_EQ(back.lastSession().panes.size(), c.session ? 2u : 0u);
    // A skipped session loses its panes but not its name, which is why "Earlier" is expected here.
    EXPECT_EQ(std::u16string(back.lastSession().name), c.session ? u"Last session" : u"Earlier");
    EXPECT_EQ(back.mapState().collapsed(), 0);  // "ludm" is whole in every case
  }
}

TEST_F(LobbyUserDataTest, APaneWithoutItsStreamKeepsWhatCameBeforeAndTheNextPaneIsRead) {
  LobbyUserData data(io_);
  fill(data, 0);
  std::string bytes = bytesOf(data);
  const size_t session = bytes.find("luds");
  // The search starts at the session's own tag and so lands in its first pane.
  const size_t stream = bytes.find("str1", session);
  ASSERT_NE(stream, std::string::npos);
  // The new key has the same length as the old one, so the lengths of the enclosing tags still
  // hold and the reader meets an unknown tag in a sound file.
  bytes.replace(stream, 4, "xxxx");
  LobbyUserData back(io_);
  ASSERT_TRUE(back.deserialize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  const std::vector<FavoritePane>& panes = back.lastSession().panes;
  ASSERT_EQ(panes.size(), 2u);
  EXPECT_EQ(panes[0].kind, 0u);
  EXPECT_EQ(panes[0].deviceId.bytes[0], 9);
  EXPECT_EQ(panes[0].cell.bottom, 1);
  EXPECT_EQ(panes[0].streamModeCode, 0);  // not read: the default
  EXPECT_EQ(panes[1].kind, 1u);
  EXPECT_EQ(panes[1].streamModeCode, 2);
  EXPECT_EQ(panes[1].mapBounds[0], 47.5);
}

TEST_F(LobbyUserDataTest, ANameOfSeventyCharactersInAFileKeepsSixtyFour) {
  io::DynamicBufferRWStream stream(nullptr, 0, 1024);
  // Written by hand because the archiver below only adds the tags that follow the header.
  const uint8_t header[12] = {'r', 'l', 'u', 'd', 1, 0, 0, 0, 12, 0, 0, 0};
  stream.write(header, sizeof header);
  io::TaggedArchiver out(&stream);
  const std::u16string seventy(70, u'n');
  // The chain opens section, favorite and pane list and closes them in reverse; the first step
  // that fails ends both the chain and the test. The label goes in directly, so no limit in
  // setName can shorten it beforehand.
  ASSERT_TRUE(out.beginObject(sitedata::K_FAVORITES, 1) && out.beginObject(sitedata::K_FAVORITE_LIST, 1) &&
              out.writeWString(sitedata::K_LABEL, seventy.c_str()) && out.beginObject(sitedata::K_PANES, 0) &&
              out.endObject() && out.endObject() && out.endObject());
  LobbyUserData back(io_);
  ASSERT_TRUE(back.deserialize(stream.data(), stream.tell()));
  ASSERT_EQ(back.getFavorites().getNumFavorites(), 1);
  EXPECT_EQ(std::u16string(back.getFavorites().getFavorite(0).name), std::u16string(64, u'n'));
  EXPECT_TRUE(back.getFavorites().getFavorite(0).panes.empty());
}

TEST_F(LobbyUserDataTest, TwentyFavoritesInAFileGiveSixteen) {
  LobbyUserData data(io_);
  for (int i = 0; i < 20; ++i) {
    Favorite f;
    f.setName(u"F");
    // Goes straight to the vector and not through addFavorite, so no limit in that method can take
    // part in the result.
    data.getFavorites().favorites().push_back(f);
  }
  const std::string bytes = bytesOf(data);
  LobbyUserData back(io_);
  back.deserialize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(back.getFavorites().getNumFavorites(), 16);
}

TEST_F(LobbyUserDataTest, AFirstVisitStartsEmptyAndAFailedSaveKeepsTheOldFile) {
  LobbyUserData data(io_);
  fill(data, 1);
  // Without a file load reports false, yet it makes the folder and empties what fill() had put
  // into the object.
  EXPECT_FALSE(data.load(site()));
  EXPECT_TRUE(fs::is_directory(fs::path(siteFile()).parent_path()));
  EXPECT_EQ(data.getFavorites().getNumFavorites(), 0);
  EXPECT_TRUE(data.getTreeState().deviceStates.empty());
  EXPECT_TRUE(data.lastSession().panes.empty());
  EXPECT_EQ(std::u16string(data.lastSession().name), u"Last session");
  fill(data, 1);
  ASSERT_TRUE(data.save(site()));
  const std::string saved = lobbytest::readFile(siteFile());
  // A file size limit fails the write for root as well as for a user.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The content needs more than 64 bytes, so the write fails. SIGXFSZ is ignored meanwhile,
  // because its default action ends the process, whereas an ignored signal leaves an error for the
  // write to return. Only the soft limit is lowered, so the old one can be restored without
  // privileges.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  fill(data, 3);
  const bool savedAgain = data.save(site());
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);
  // Checked after the limit is lifted, since the limit holds for the whole process and could also
  // stop the test's own output to a file.
  EXPECT_FALSE(savedAgain);
  EXPECT_EQ(lobbytest::readFile(siteFile()), saved);
}

TEST_F(LobbyUserDataTest, RemoteSitesGetTheSelectedCameraTopLeft) {
  lobbytest::ScopedLobby lobby;
  lobby->getInfo().hasRemoteAccess = 1;
  for (uint16_t line : {1, 2}) {
    lby::LobbyDeviceEntry* entry = lobby->addDevice();
    entry->kind = lby::LDK_Cloud;
    entry->line = line;
    // The id's first byte repeats the line, so a pane tells which camera it got.
    entry->deviceId.bytes[0] = static_cast<uint8_t>(line);
  }
  LobbyUserData data(io_);
  fill(data, 2);
  CameraSelection byLine;
  byLine.line = 2;
  data.loadRemote(lobby.lobby, byLine);
  EXPECT_EQ(data.getFavorites().getNumFavorites(), 0);
  EXPECT_TRUE(data.getTreeState().favoriteStates.empty());
  // Two cameras still give four panes, a grid of two by two: the selected one comes first, and the
  // last pane lies in column 1, row 1.
  ASSERT_EQ(data.lastSession().panes.size(), 4u);
  EXPECT_EQ(data.lastSession().panes[0].deviceId.bytes[0], 2);
  EXPECT_EQ(data.lastSession().panes[3].cell.left, 1);
  EXPECT_EQ(data.lastSession().panes[3].cell.bottom, 1);
  EXPECT_EQ(data.mapState().collapsed(), 0);  // untouched

  CameraSelection byMac;
  const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
  std::memcpy(byMac.mac, mac, 6);
  byMac.line = 1;
  data.loadRemote(lobby.lobby, byMac);
  // With a MAC address in the selection, the expected id is the one DeviceKey derives from address
  // and line.
  EXPECT_EQ(data.lastSession().panes[0].deviceId, lby::DeviceKey(mac, 1).id);

  // Two cameras of kinds other than 1 and no selection: nothing to show.
  for (int i = 0; i < lobby->getDeviceCount(); ++i) lobby->getDevice(i).kind = lby::LDK_User;
  data.loadRemote(lobby.lobby, CameraSelection{});
  EXPECT_TRUE(data.lastSession().panes.empty());
}

}  // namespace
