/*
 * Checks how UserSettings keeps its data in a file of tagged chunks: a round trip against a stored
 * golden file, the defaults, damaged and cut files, and the limits on lists and folder names. fill
 * and expectFilled are the two halves of the round trip, while buildFile writes the same chunks by
 * hand and FileParts picks the damage. Chunks are read in order, so the place of the damage
 * decides which later values keep their defaults. The last test saves in a child process under a
 * file size limit to show that a broken save leaves the existing file alone.
 */
#include "build_paths.h"

#include "app/user_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/io/archive_types.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// save must reproduce this file byte for byte, so a change to the values in fill needs a new
// golden file as well.
const std::string GOLDEN = std::string(VIRESKA_TEST_DATA_DIR) + "/app/user.settings";

// Gives sixteen consecutive byte values from the seed, so different seeds give different ids:
// uuidOf(1) holds 1 to 16, uuidOf(40) holds 40 to 55.
sys::UUID uuidOf(uint8_t seed) {
  sys::UUID id{};
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(seed + i);
  return id;
}

// A file that cannot be opened reads as an empty vector, just like an empty file.
Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  // Truncating matters in the loops: a shorter case must not keep the tail of a longer one written
  // before it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class UserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/user_settings_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Only the folder exists so far. The test of the missing file relies on nothing being created
    // at this path.
    path_ = folder_ + "/user.settings";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Every field away from its default, the way a user's file would hold them.
  static void fill(UserSettings& s) {
    app::AppSettings& g = s.generalSettings();
    g.windowState = 1;
    g.placement.length = app::WindowPlacement::LENGTH;
    g.placement.showCommand = app::WindowPlacement::SC_ShowMaximized;
    g.placement.normalPosition[0] = 10;
    g.placement.normalPosition[1] = 20;
    g.placement.normalPosition[2] = 1034;
    g.placement.normalPosition[3] = 620;
    g.usageMode = 2;
    std::snprintf(g.dateLocale, sizeof(g.dateLocale), "de-DE");
    g.hourFormat = 2;
    g.autoUpdate = 0;
    g.lastAutoCheck = 1'700'000'000;
    g.legalRevision = 7;
    // The entries are pushed directly because addRecentSite stamps the current time, and the saved
    // bytes would then differ from the golden file on each run.
    s.recentSites().push_back(RecentSiteEntry{uuidOf(1), 500'000'000, 0});
    s.recentSites().push_back(RecentSiteEntry{uuidOf(40), 600'000'000, 0});
    SharingSettings& sh = s.sharingSettings();
    // The names hold characters beyond ASCII on purpose; the € (0x20AC) in the second one fills
    // both bytes of its UTF-16 unit.
    sh.setSnapshotDirectory(u"/home/ana/Bilder/Schnappschüsse");
    sh.setExportDirectory(u"/media/€xport");
    // Zero is the value away from the default here, as it is for autoUpdate and exportTimeSpan:
    // all three start at 1.
    sh.setSaveSnapshotsToDirectory(0);
    sh.setSendSnapshotsByMail(1);
    sh.setExportTimeSpan(0);
    sh.setExportRelativeRange(1);
    sh.setExportAccount(3);
    sh.setSecondsBefore(120);
    sh.setSecondsAfter(300);
    SavedGridLayout layouts[2];
    layouts[0].count = 2;
    layouts[0].cells[0] = {0, 0, 1, 0};
    layouts[0].cells[1] = {0, 1, 1, 1};
    layouts[1].count = 1;
    layouts[1].cells[0] = {0, 0, 3, 3};
    s.setGridLayouts(layouts, 2);
    s.appSettings().set(app::AppSettingsKey{{0x7E, 0x60, 0xD4, 0xF0}}, 1);
    s.appSettings().set(app::AppSettingsKey{{0xF9, 0x86, 0xD1, 0x02}}, 2);
    // The eight bytes of the first value all differ, so a swapped or cut half would show after
    // loading.
    s.tileContingent() = {0x0102030405060708ull, 1234, 25000};
  }

  // Checks a sample of what fill set. In the lists it looks at later elements, such as the second
  // site, cell, layout and key, which come out right only if the elements before them were read
  // with the proper size.
  static void expectFilled(UserSettings& s) {
    const app::AppSettings& g = s.generalSettings();
    EXPECT_EQ(g.windowState, 1);
    EXPECT_EQ(g.placement.showCommand, uint32_t(app::WindowPlacement::SC_ShowMaximized));
    EXPECT_EQ(g.placement.normalPosition[2], 1034);
    EXPECT_EQ(g.usageMode, 2);
    EXPECT_STREQ(g.dateLocale, "de-DE");
    EXPECT_EQ(g.hourFormat, 2);
    EXPECT_EQ(g.autoUpdate, 0);
    EXPECT_EQ(g.lastAutoCheck, 1'700'000'000u);
    EXPECT_EQ(g.legalRevision, 7u);
    // The size is asserted, not just expected, because the next lines index the second entry.
    ASSERT_EQ(s.recentSites().size(), 2u);
    EXPECT_EQ(s.recentSites()[1].siteId, uuidOf(40));
    EXPECT_EQ(s.recentSites()[1].lastUsed, 600'000'000u);
    const SharingSettings& sh = s.sharingSettings();
    EXPECT_EQ(std::u16string(sh.snapshotDirectory()), u"/home/ana/Bilder/Schnappschüsse");
    EXPECT_EQ(std::u16string(sh.exportDirectory()), u"/media/€xport");
    EXPECT_EQ(sh.saveSnapshotsToDirectory(), 0);
    EXPECT_EQ(sh.sendSnapshotsByMail(), 1);
    EXPECT_EQ(sh.exportTimeSpan(), 0);
    EXPECT_EQ(sh.exportRelativeRange(), 1);
    EXPECT_EQ(sh.exportAccount(), 3u);
    EXPECT_EQ(sh.secondsBefore(), 120u);
    EXPECT_EQ(sh.secondsAfter(), 300u);
    ASSERT_EQ(UserSettings::gridLayoutCount(s.gridLayouts()), 2u);
    const SavedGridLayout& first = UserSettings::gridLayoutAt(s.gridLayouts(), 0);
    ASSERT_EQ(first.count, 2u);
    EXPECT_EQ(first.cells[1].top, 1);
    EXPECT_EQ(first.cells[1].right, 1);
    EXPECT_EQ(UserSettings::gridLayoutAt(s.gridLayouts(), 1).cells[0].bottom, 3);
    uint32_t value = 0;
    EXPECT_TRUE(s.appSettings().get(app::AppSettingsKey{{0xF9, 0x86, 0xD1, 0x02}}, &value));
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(s.tileContingent().periodStart, 0x0102030405060708ull);
    EXPECT_EQ(s.tileContingent().tilesUsed, 1234u);
    EXPECT_EQ(s.tileContingent().dailyLimit, 25000u);
  }

  std::string folder_;
  std::string path_;
};

TEST_F(UserSettingsTest, SaveGivesTheGoldenFileWhichLoadsBackEqual) {
  {
    UserSettings settings(path_.c_str());
    fill(settings);
    ASSERT_TRUE(settings.save());
  }
  const Bytes saved = readBytes(path_);
  // Comparing bytes catches what a round trip cannot: a layout changed alike in save and load
  // would still load back equal, yet files already stored would no longer fit.
  ASSERT_EQ(saved, readBytes(GOLDEN)) << "the file layout changed";
  UserSettings loaded(path_.c_str());
  ASSERT_TRUE(loaded.load());
  expectFilled(loaded);
}

TEST_F(UserSettingsTest, MissingFileKeepsTheDefaults) {
  UserSettings settings(path_.c_str());
  // A failed load leaves the object usable, with each value below at its default.
  EXPECT_FALSE(settings.load());
  EXPECT_EQ(settings.generalSettings().autoUpdate, 1);
  EXPECT_EQ(settings.generalSettings().legalRevision, 0u);
  EXPECT_TRUE(settings.recentSites().empty());
  EXPECT_EQ(settings.sharingSettings().saveSnapshotsToDirectory(), 1);
  EXPECT_EQ(settings.sharingSettings().exportTimeSpan(), 1);
  EXPECT_EQ(settings.sharingSettings().exportAccount(), UINT32_MAX);
  EXPECT_EQ(settings.sharingSettings().secondsBefore(), 60u);
  EXPECT_EQ(settings.sharingSettings().secondsAfter(), 60u);
  ASSERT_EQ(UserSettings::gridLayoutCount(settings.gridLayouts()), 4u);
  // These are the cell counts of the four default layouts, in their stored order.
  const uint32_t counts[] = {4, 1, 3, 4};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(UserSettings::gridLayoutAt(settings.gridLayouts(), i).count, counts[i]);
  const GridCell large = UserSettings::gridLayoutAt(settings.gridLayouts(), 3).cells[0];
  EXPECT_EQ(large.right, 2);
  EXPECT_EQ(large.bottom, 2);
  EXPECT_TRUE(settings.appSettings().isEmpty());
  EXPECT_EQ(settings.tileContingent().dailyLimit, 0u);
}

// Writes a header and the chunks a case chooses, each the way save writes it unless the case
// damages it.
struct FileParts {
  // Four characters and the terminator; buildFile writes only the four.
  char magic[5] = "rxus";
  uint32_t version = 1;
  bool stup = true;
  bool rcnt = true;
  uint32_t rvseCount = 1;        // the count the array declares
  // One byte is the proper size. The source array in buildFile has two, so a larger value would
  // read past it.
  uint32_t sasnSize = 1;
  int32_t layoutCount = 1;       // -1: no "vlay" chunk
  uint32_t chunkEntries = 1;     // the entry count of the "shar" object
};

// Writes the chunks in the order stup, rcnt, shar, vlay, ovdd, mase. It goes to the archiver
// directly and not through UserSettings::save, because it must also produce files that save would
// not write.
Bytes buildFile(const FileParts& parts) {
  io::DynamicBufferRWStream buffer;
  buffer.write(parts.magic, 4);
  buffer.write(&parts.version, 4);
  // The header counts itself: four bytes of magic, four of version and four for this size.
  const uint32_t headerSize = 12;
  buffer.write(&headerSize, 4);
  io::TaggedArchiver w(&buffer);
  if (parts.stup) {
    app::AppSettings general;
    general.legalRevision = 9;
    w.beginObject(io::fourCC("stup"), 1);
    general.write(w);
    w.endObject();
  }
  if (parts.rcnt) {
    const RecentSiteEntry entry{uuidOf(5), 77, 0};
    w.beginObject(io::fourCC("rcnt"), 1);
    // The payload is one entry whatever count is declared, so a rvseCount of a million promises
    // far more than the chunk holds.
    w.writeArray(io::fourCC("rvse"), parts.rvseCount, &entry, sizeof(entry), io::ADT_Raw);
    w.endObject();
  }
  const uint8_t flags[2] = {0, 0};
  // 90 differs from the default of 60, which is how a test tells a chunk that was read from one
  // that was not.
  const uint32_t seconds = 90;
  w.beginObject(io::fourCC("shar"), parts.chunkEntries);
  // Sizes are in bytes without a terminator: "/snaps" has 6 UTF-16 units, which makes 12, and
  // "/exports" has 8, which makes 16.
  w.writeData(io::fourCC("stpa"), u"/snaps", 12, io::ADT_WString);
  w.writeData(io::fourCC("svpa"), u"/exports", 16, io::ADT_WString);
  w.writeData(io::fourCC("sasn"), flags, parts.sasnSize, io::ADT_Byte);
  w.writeData(io::fourCC("sema"), flags, 1, io::ADT_Byte);
  w.writeData(io::fourCC("exst"), flags, 1, io::ADT_Byte);
  w.writeData(io::fourCC("exrr"), flags, 1, io::ADT_Byte);
  w.writeData(io::fourCC("exac"), &seconds, 4, io::ADT_Integer);
  w.writeData(io::fourCC("prer"), &seconds, 4, io::ADT_Integer);
  w.writeData(io::fourCC("posr"), &seconds, 4, io::ADT_Integer);
  w.endObject();
  if (parts.layoutCount >= 0) {
    const GridCell cell{0, 0, 4, 4};
    w.beginObject(io::fourCC("vlay"), 1);
    // The declared entry count and the arrays written below agree, so a count of 9 is a
    // well-formed list that is merely too long, and 0 leaves the object present but empty.
    w.beginObject(io::fourCC("layo"), static_cast<uint32_t>(parts.layoutCount));
    for (int32_t i = 0; i < parts.layoutCount; ++i) w.writeArray(io::fourCC("ldat"), 1, &cell, sizeof(cell), io::ADT_Raw);
    w.endObject();
    w.endObject();
  }
  app::AppSettingsKeyValues decisions;
  decisions.set(app::AppSettingsKey{{1}}, 2);
  w.beginObject(io::fourCC("ovdd"), 1);
  decisions.write(w);
  w.endObject();
  const uint64_t start = 42;
  const uint32_t used = 5, limit = 6;
  w.beginObject(io::fourCC("mase"), 1);
  w.writeData(io::fourCC("msts"), &start, 8, io::ADT_Integer);
  w.writeData(io::fourCC("msct"), &used, 4, io::ADT_Integer);
  w.writeData(io::fourCC("mstl"), &limit, 4, io::ADT_Integer);
  w.endObject();
  return Bytes(buffer.data(), buffer.data() + buffer.size());
}

TEST_F(UserSettingsTest, DamagedFilesGiveWhatWasReadBeforeTheDamage) {
  // What each part of the file ends up as: read from the file, or its default.
  struct Expect {
    // The last flag stands for ovdd and mase together, the two chunks behind the layouts.
    bool loaded, general, recent, sharing, layouts, later;
  };
  struct Case {
    const char* name;
    FileParts parts;
    Expect expect;
  };
  // Each variant changes a single field of an intact file, so a failing case points at one cause.
  FileParts wrongMagic;
  std::snprintf(wrongMagic.magic, 5, "rxuS");
  FileParts version7;
  // Another version number is no reason to refuse the file: this case expects everything to be
  // read.
  version7.version = 7;
  FileParts noRecent;
  // The chunks after the gap are intact in the file but stay unread, because reading ends where
  // the expected chunk is absent.
  noRecent.rcnt = false;
  FileParts noLayouts;
  noLayouts.layoutCount = 0;
  FileParts millionRecent;
  millionRecent.rvseCount = 1'000'000;
  FileParts shortFlag;
  // posr stands behind sasn in the same chunk, so a refused sasn leaves secondsAfter at 60 and the
  // later chunks unread.
  shortFlag.sasnSize = 2;
  FileParts twoEntryChunk;
  twoEntryChunk.chunkEntries = 2;
  FileParts nineLayouts;
  // One more than the eight that setGridLayouts keeps. Loading does not cut the list to eight; it
  // falls back to the four defaults and reads no further.
  nineLayouts.layoutCount = 9;
  const Case cases[] = {
      {"intact", {}, {true, true, true, true, true, true}},
      {"wrong magic", wrongMagic, {false, false, false, false, false, false}},
      {"version 7", version7, {true, true, true, true, true, true}},
      {"no rcnt", noRecent, {true, true, false, false, false, false}},
      // No layouts stored: the defaults, and the chunks after it still count.
      {"empty layo", noLayouts, {true, true, true, true, false, true}},
      // A count the payload does not back leaves the list empty and reading goes on.
      {"rvse count of a million", millionRecent, {true, true, false, true, true, true}},
      {"sasn of 2 bytes", shortFlag, {true, true, true, false, false, false}},
      {"shar of two entries", twoEntryChunk, {true, true, true, false, false, false}},
      {"9 layouts", nineLayouts, {true, true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path_, buildFile(c.parts));
    // A new object for each case, so no value read earlier can pass for one read now.
    UserSettings s(path_.c_str());
    // The result tells only whether the header was accepted. Of these cases the wrong magic alone
    // gives false; damaged chunks still give true.
    EXPECT_EQ(s.load(), c.expect.loaded);
    EXPECT_EQ(s.generalSettings().legalRevision, c.expect.general ? 9u : 0u);
    EXPECT_EQ(s.recentSites().size(), c.expect.recent ? 1u : 0u);
    if (c.expect.recent) {
      EXPECT_EQ(s.recentSites()[0].lastUsed, 77u);
    }
    EXPECT_EQ(s.sharingSettings().secondsAfter(), c.expect.sharing ? 90u : 60u);
    const uint32_t layouts = UserSettings::gridLayoutCount(s.gridLayouts());
    EXPECT_EQ(layouts, c.expect.layouts ? 1u : 4u);
    EXPECT_EQ(s.appSettings().size(), c.expect.later ? 1u : 0u);
    EXPECT_EQ(s.tileContingent().dailyLimit, c.expect.later ? 6u : 0u);
  }
}

TEST_F(UserSettingsTest, EveryTruncationOfAFileLoadsWithoutHarm) {
  const Bytes whole = buildFile({});
  // The loop stops one short of the full size, so each file lacks at least its last byte.
  for (size_t length = 0; length < whole.size(); ++length) {
    writeBytes(path_, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    UserSettings s(path_.c_str());
    // 12 is the length of the header: 11 bytes fail, while 12 bytes are a header with no chunks
    // and load with the defaults.
    EXPECT_EQ(s.load(), length >= 12) << length;
    EXPECT_LE(s.recentSites().size(), 1u);
    // Either the one stored layout or the four defaults are there; the list must not end up empty.
    EXPECT_GE(UserSettings::gridLayoutCount(s.gridLayouts()), 1u);
    // The contingent is the last chunk: only the whole file gives it.
    EXPECT_EQ(s.tileContingent().dailyLimit, 0u) << length;
  }
}

TEST_F(UserSettingsTest, RecentSitesMoveToTheEndAndTheOldestGoes) {
  UserSettings s(path_.c_str());
  // lastUsed counts seconds from the start of 2000, and 946684800 is the distance from 1970 to
  // that date. The time is taken before the sites are added, so it is a lower bound.
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr)) - 946684800u;
  for (uint8_t i = 0; i < 32; ++i) s.addRecentSite(uuidOf(i));
  s.addRecentSite(uuidOf(0));  // already there: moves to the end
  ASSERT_EQ(s.recentSites().size(), 32u);
  // The seeds now run 1 to 31 and then 0: the repeated site moved and did not take a second place.
  EXPECT_EQ(s.recentSites()[0].siteId, uuidOf(1));
  EXPECT_EQ(s.recentSites()[31].siteId, uuidOf(0));
  s.addRecentSite(uuidOf(100));  // the 33rd different site
  ASSERT_EQ(s.recentSites().size(), 32u);
  // The front entry, seed 1, made room. Seed 0 was added first but used again since, so it stays.
  EXPECT_EQ(s.recentSites()[0].siteId, uuidOf(2));
  EXPECT_EQ(UserSettings::findRecentSite(s.recentSites(), uuidOf(1)), nullptr);
  const RecentSiteEntry* newest = UserSettings::findRecentSite(s.recentSites(), uuidOf(100));
  ASSERT_NE(newest, nullptr);
  EXPECT_GE(newest->lastUsed, before);
  // A minute of slack keeps a slow run from failing.
  EXPECT_LE(newest->lastUsed, before + 60);
  EXPECT_EQ(newest->reserved, 0u);
}

TEST_F(UserSettingsTest, LayoutsAreCappedAndADirectoryIsKeptWholeOrNotAtAll) {
  UserSettings s(path_.c_str());
  SavedGridLayout layouts[10];
  for (uint32_t i = 0; i < 10; ++i) {
    layouts[i].count = 1;
    // Each layout carries its own index, so finding 7 at position 7 proves that the first eight
    // were kept; the last eight would give 9 there.
    layouts[i].cells[0] = {0, 0, int32_t(i), int32_t(i)};
  }
  s.setGridLayouts(layouts, 10);
  ASSERT_EQ(UserSettings::gridLayoutCount(s.gridLayouts()), 8u);
  EXPECT_EQ(UserSettings::gridLayoutAt(s.gridLayouts(), 7).cells[0].right, 7);

  // A folder is kept whole or not at all: a cut one would name another folder.
  const std::u16string longPath(300, u'x');
  // 255 characters is the longest name accepted, and 256 is the first length refused.
  EXPECT_TRUE(s.sharingSettings().setExportDirectory(longPath.substr(0, 255).c_str()));
  EXPECT_EQ(std::u16string(s.sharingSettings().exportDirectory()), longPath.substr(0, 255));
  EXPECT_FALSE(s.sharingSettings().setExportDirectory(longPath.substr(0, 256).c_str()));
  EXPECT_FALSE(s.sharingSettings().setSnapshotDirectory(longPath.c_str()));
  // The refused call must leave the name set before it untouched.
  EXPECT_EQ(std::u16string(s.sharingSettings().exportDirectory()), longPath.substr(0, 255));
  EXPECT_TRUE(s.sharingSettings().setSnapshotDirectory(u"/pictures"));
  EXPECT_FALSE(s.sharingSettings().setSnapshotDirectory(longPath.c_str()));
  EXPECT_EQ(std::u16string(s.sharingSettings().snapshotDirectory()), u"/pictures");
  // A null pointer is accepted and clears the folder, unlike a name that is too long, which
  // changes nothing.
  EXPECT_TRUE(s.sharingSettings().setSnapshotDirectory(nullptr));
  EXPECT_EQ(s.sharingSettings().snapshotDirectory()[0], 0);
}

TEST_F(UserSettingsTest, AnEmptyLayoutListIsSavedAsTheDefaults) {
  UserSettings s(path_.c_str());
  // The values set here lie on both sides of the layouts in the file, shar before them and ovdd
  // and mase behind, so their return shows that the empty list did not break off the reading.
  s.tileContingent().dailyLimit = 11;
  s.sharingSettings().setSecondsAfter(5);
  s.appSettings().set(app::AppSettingsKey{{1}}, 1);
  s.setGridLayouts(nullptr, 0);
  ASSERT_TRUE(s.save());
  UserSettings loaded(path_.c_str());
  ASSERT_TRUE(loaded.load());
  EXPECT_EQ(loaded.sharingSettings().secondsAfter(), 5u);
  EXPECT_EQ(UserSettings::gridLayoutCount(loaded.gridLayouts()), 4u);
  EXPECT_EQ(loaded.appSettings().size(), 1u);
  EXPECT_EQ(loaded.tileContingent().dailyLimit, 11u);
}

TEST_F(UserSettingsTest, ASaveThatFailsHalfwayLeavesTheOldFileWhole) {
  {
    UserSettings old(path_.c_str());
    old.tileContingent().dailyLimit = 1;
    ASSERT_TRUE(old.save());
  }
  // Taken before the fork, as the state that the file must still have at the end.
  const Bytes before = readBytes(path_);
  // The child may write no more than 100 bytes to any file: the save breaks off mid-way.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error, so save can return its result.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both set, in the child only, so the parent can go on writing its own
    // files.
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    UserSettings s(path_.c_str());
    fill(s);
    // _exit leaves the child without running exit handlers or the rest of the test run. The code
    // is inverted: 0 means that save returned false, as it should.
    _exit(s.save() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by itself and not through a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
  EXPECT_EQ(readBytes(path_), before);
}

}  // namespace
