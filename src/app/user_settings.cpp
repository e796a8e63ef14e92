/*
 * Loads and saves the user's preferences as one binary file: a 12-byte header, then a tagged
 * archive of six chunks. load and writeArchive go through the chunks in the same order, and the
 * readers and writers share keys and record sizes, so a change on one side needs its counterpart
 * on the other. load fills the members in place, so whatever it read before it stopped stays. save
 * builds the whole file in memory and hands it over in one atomic write, so a failure while
 * building it leaves the disk alone.
 */
#include "app/user_settings.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/io/archive_types.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_functions.h"
#include "foundation/io/file_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/platform/fatal_assert.h"

namespace {

constexpr char MAGIC[4] = {'r', 'x', 'u', 's'};
// Stored at offset 4; load decides by the magic and the header size alone.
constexpr uint32_t VERSION = 1;
// Magic, version and this size, 4 bytes each. The size is stored too, and load starts the archive
// at the stored value.
constexpr uint32_t HEADER_SIZE = 12;
// 30 years with 7 leap days are 10957 days of 86400 seconds.
constexpr uint32_t SECONDS_1970_TO_2000 = 946684800;

// Only the first count cells mean anything. A preset with more than four cells needs a larger
// array here.
struct DefaultLayout {
  uint32_t count;
  GridCell cells[4];
};
// Spans are inclusive: in the third preset {0, 0, 1, 1} covers two columns and two rows, and the
// small cells fill column 2 beside it. The list type holds eight layouts at most.
constexpr DefaultLayout DEFAULT_LAYOUTS[] = {
    {4, {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}}},  // 2 x 2
    {1, {{0, 0, 0, 0}}},                                             // single
    {3, {{0, 0, 1, 1}, {2, 0, 2, 0}, {2, 1, 2, 1}}},                 // one large, two small
    {4, {{0, 0, 2, 2}, {0, 3, 0, 4}, {1, 3, 1, 4}, {2, 3, 2, 4}}},   // one large, three tall
};

// Counts UTF-16 units without the terminator; callers double the result to get bytes.
uint32_t wideLength(const char16_t* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Opens a chunk that must hold exactly one entry; a chunk of another count is unreadable.
bool beginChunk(io::TaggedUnarchiver& reader, const char (&key)[5]) {
  uint32_t count = 0;
  if (!reader.beginObject(io::fourCC(key), &count)) return false;
  if (count == 1) return true;
  // Callers close a chunk only after true, so one that was opened and then refused is closed here.
  reader.endObject();
  return false;
}

// The next counted array of the key, holding exactly count fixed-size records, no more than maximum.
template <typename T>
bool readRecords(io::TaggedUnarchiver& reader, const char (&key)[5], T* out, uint32_t maximum,
                 uint32_t* outCount) {
  uint32_t length = 0;
  uint8_t type = 0;
  uint32_t count = 0;
  // Everything is checked before a byte reaches out: the count must fit the caller's array, and
  // the length must match it exactly. Three recent sites of 24 bytes need a length of 72.
  if (!reader.findTag(io::fourCC(key), &length, &type, &count) || !(type & io::ADT_Counted) ||
      count > maximum || uint64_t(length) != uint64_t(count) * sizeof(T)) {
    return false;
  }
  // The payload follows the tag just found; a second search would go on to the next one of
  // the same key.
  if (!reader.readRaw(out, length, 0)) return false;
  *outCount = count;
  return true;
}

// A missing or unfit array leaves the list empty and still counts as success, since having no
// recent sites is no reason to stop loading.
bool readRecentSites(io::TaggedUnarchiver& reader, RecentSiteList& list) {
  list.clear();
  RecentSiteEntry entries[UserSettings::MAX_RECENT_SITES];
  uint32_t count = 0;
  if (!readRecords(reader, "rvse", entries, UserSettings::MAX_RECENT_SITES, &count)) return true;
  for (uint32_t i = 0; i < count; ++i) list.push_back(entries[i]);
  return true;
}

// Each value is set as soon as it is read, so a failure halfway leaves the earlier ones changed.
// The keys are asked for in the order writeArchive writes them.
bool readSharing(io::TaggedUnarchiver& reader, SharingSettings& sharing) {
  char16_t text[SharingSettings::DIRECTORY_CAPACITY];
  if (!reader.readWString(io::fourCC("stpa"), text, SharingSettings::DIRECTORY_CAPACITY)) return false;
  sharing.setSnapshotDirectory(text);
  if (!reader.readWString(io::fourCC("svpa"), text, SharingSettings::DIRECTORY_CAPACITY)) return false;
  sharing.setExportDirectory(text);
  uint8_t flag = 0;
  if (!reader.read(io::fourCC("sasn"), &flag)) return false;
  sharing.setSaveSnapshotsToDirectory(flag);
  if (!reader.read(io::fourCC("sema"), &flag)) return false;
  sharing.setSendSnapshotsByMail(flag);
  if (!reader.read(io::fourCC("exst"), &flag)) return false;
  sharing.setExportTimeSpan(flag);
  if (!reader.read(io::fourCC("exrr"), &flag)) return false;
  sharing.setExportRelativeRange(flag);
  uint32_t value = 0;
  if (!reader.read(io::fourCC("exac"), &value)) return false;
  sharing.setExportAccount(value);
  if (!reader.read(io::fourCC("prer"), &value)) return false;
  sharing.setSecondsBefore(value);
  if (!reader.read(io::fourCC("posr"), &value)) return false;
  sharing.setSecondsAfter(value);
  return true;
}

void fillDefaultLayouts(GridLayoutList& list) {
  list.clear();
  for (const DefaultLayout& preset : DEFAULT_LAYOUTS) {
    SavedGridLayout layout;
    layout.count = preset.count;
    // Cells beyond count stay uninitialised, so readers of a layout must stop at count.
    std::memcpy(layout.cells, preset.cells, preset.count * sizeof(GridCell));
    list.push_back(layout);
  }
}

bool readLayouts(io::TaggedUnarchiver& reader, GridLayoutList& list) {
  uint32_t count = 0;
  if (!reader.beginObject(io::fourCC("layo"), &count)) return false;
  // Too many layouts make the whole list unreadable; it is not cut to the first eight.
  bool ok = count <= UserSettings::MAX_GRID_LAYOUTS;
  for (uint32_t i = 0; ok && i < count; ++i) {
    SavedGridLayout layout;
    // Each search goes on to the next "ldat", so the loop meets the layouts in file order.
    ok = readRecords(reader, "ldat", layout.cells, SavedGridLayout::MAX_CELLS, &layout.count);
    if (ok) list.push_back(layout);
  }
  reader.endObject();
  return ok;
}

bool readTileContingent(io::TaggedUnarchiver& reader, TileContingent& contingent) {
  // A local copy makes this all or nothing: the caller's contingent changes only when all three
  // values were read.
  TileContingent read;
  if (!reader.read(io::fourCC("msts"), &read.periodStart) || !reader.read(io::fourCC("msct"), &read.tilesUsed) ||
      !reader.read(io::fourCC("mstl"), &read.dailyLimit)) {
    return false;
  }
  contingent = read;
  return true;
}

}  // namespace

// A std::string must not be built from a null pointer, hence the empty text.
UserSettings::UserSettings(const char* path) : path_(path ? path : "") {}

UserSettings::~UserSettings() = default;

// The result points into the list, so don't hold it across addRecentSite, which erases and appends
// entries.
const RecentSiteEntry* UserSettings::findRecentSite(const RecentSiteList& list, const sys::UUID& siteId) {
  for (const RecentSiteEntry& entry : list) {
    if (entry.siteId == siteId) return &entry;
  }
  return nullptr;
}

void UserSettings::addRecentSite(const sys::UUID& siteId) {
  // Unsigned arithmetic wraps, so the difference stays right when the 32-bit count from 1970
  // overflows in 2106; the result itself lasts until 2136.
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr)) - SECONDS_1970_TO_2000;
  for (size_t i = 0; i < recentSites_.size(); ++i) {
    if (recentSites_[i].siteId == siteId) {
      recentSites_.erase(i);
      break;
    }
  }
  // Entry 0 is the oldest. Removing the site's earlier entry first means that using a known site
  // again in a full list pushes out no other.
  if (recentSites_.size() >= recentSites_.capacity()) recentSites_.erase(0);
  FATAL_ASSERT(recentSites_.push_back(RecentSiteEntry{siteId, now, 0}));
}

// layouts must not point into this object's own list, which is emptied before the copying starts.
void UserSettings::setGridLayouts(const SavedGridLayout* layouts, uint32_t count) {
  gridLayouts_.clear();
  for (uint32_t i = 0; i < count && i < MAX_GRID_LAYOUTS; ++i) gridLayouts_.push_back(layouts[i]);
}

void UserSettings::createDefaultGridLayouts() { fillDefaultLayouts(gridLayouts_); }

bool UserSettings::load() {
  // The layouts are set up before anything can fail, so every early return leaves a usable set.
  createDefaultGridLayouts();
  FILE* file = std::fopen(path_.c_str(), "rb");
  if (!file) return false;
  io::FileRWStream stream(file, true);
  uint8_t header[HEADER_SIZE];
  // A file shorter than the header counts as a mismatch too.
  if (stream.read(header, HEADER_SIZE) != HEADER_SIZE || std::memcmp(header, MAGIC, 4) != 0) return false;
  uint32_t headerSize = 0;
  std::memcpy(&headerSize, header + 8, 4);
  if (!stream.seek(headerSize, io::SO_Start)) return true;
  io::TaggedUnarchiver reader(&stream);

  if (!beginChunk(reader, "stup")) return true;
  bool ok = general_.read(reader);
  // The chunk is closed before the result is judged, so the reader leaves it on both paths.
  reader.endObject();
  if (!ok || !beginChunk(reader, "rcnt")) return true;
  readRecentSites(reader, recentSites_);
  reader.endObject();
  if (!beginChunk(reader, "shar")) return true;
  ok = readSharing(reader, sharing_);
  reader.endObject();
  if (!ok || !beginChunk(reader, "vlay")) return true;
  // The defaults from the start must go first, or the stored layouts would be appended behind
  // them.
  gridLayouts_.clear();
  ok = readLayouts(reader, gridLayouts_);
  reader.endObject();
  // A half-read list is no layout set the user made.
  if (!ok || gridLayouts_.empty()) createDefaultGridLayouts();
  if (!ok || !beginChunk(reader, "ovdd")) return true;
  ok = decisions_.read(reader);
  reader.endObject();
  if (!ok || !beginChunk(reader, "mase")) return true;
  readTileContingent(reader, tileContingent_);
  reader.endObject();
  return true;
}

bool UserSettings::writeArchive(io::Archiver& writer) const {
  if (!writer.beginObject(io::fourCC("stup"), 1) || !general_.write(writer) || !writer.endObject()) return false;

  if (!writer.beginObject(io::fourCC("rcnt"), 1)) return false;
  const auto recentCount = static_cast<uint32_t>(recentSites_.size());
  if (!writer.writeArray(io::fourCC("rvse"), recentCount, recentSites_.data(),
                         uint64_t(recentCount) * sizeof(RecentSiteEntry), io::ADT_Raw) ||
      !writer.endObject()) {
    return false;
  }

  const SharingSettings& s = sharing_;
  const uint8_t flags[4] = {s.saveSnapshotsToDirectory(), s.sendSnapshotsByMail(), s.exportTimeSpan(),
                            s.exportRelativeRange()};
  // writeData takes addresses, so the getters' results are gathered in local arrays first.
  const uint32_t values[3] = {s.exportAccount(), s.secondsBefore(), s.secondsAfter()};
  // Strings are stored without a terminator at two bytes a unit: "D:" takes 4 bytes.
  if (!writer.beginObject(io::fourCC("shar"), 1) ||
      !writer.writeData(io::fourCC("stpa"), s.snapshotDirectory(), 2 * wideLength(s.snapshotDirectory()),
                        io::ADT_WString) ||
      !writer.writeData(io::fourCC("svpa"), s.exportDirectory(), 2 * wideLength(s.exportDirectory()),
                        io::ADT_WString) ||
      !writer.writeData(io::fourCC("sasn"), &flags[0], 1, io::ADT_Byte) ||
      !writer.writeData(io::fourCC("sema"), &flags[1], 1, io::ADT_Byte) ||
      !writer.writeData(io::fourCC("exst"), &flags[2], 1, io::ADT_Byte) ||
      !writer.writeData(io::fourCC("exrr"), &flags[3], 1, io::ADT_Byte) ||
      !writer.writeData(io::fourCC("exac"), &values[0], 4, io::ADT_Integer) ||
      !writer.writeData(io::fourCC("prer"), &values[1], 4, io::ADT_Integer) ||
      !writer.writeData(io::fourCC("posr"), &values[2], 4, io::ADT_Integer) || !writer.endObject()) {
    return false;
  }

  // An empty list would read back as one layout without cells: the defaults stand in for it.
  GridLayoutList defaults;
  const GridLayoutList* layouts = &gridLayouts_;
  if (gridLayouts_.empty()) {
    fillDefaultLayouts(defaults);
    layouts = &defaults;
  }
  // The outer chunk has the count 1 that beginChunk demands; the inner one carries the number of
  // layouts, which readLayouts uses as its loop limit.
  if (!writer.beginObject(io::fourCC("vlay"), 1) ||
      !writer.beginObject(io::fourCC("layo"), static_cast<uint32_t>(layouts->size()))) {
    return false;
  }
  for (const SavedGridLayout& layout : *layouts) {
    // Only the used cells are written: three cells make 48 bytes, the length readRecords expects
    // for a count of 3.
    if (!writer.writeArray(io::fourCC("ldat"), layout.count, layout.cells, uint64_t(layout.count) * sizeof(GridCell),
                           io::ADT_Raw)) {
      return false;
    }
  }
  if (!writer.endObject() || !writer.endObject()) return false;

  if (!writer.beginObject(io::fourCC("ovdd"), 1) || !decisions_.write(writer) || !writer.endObject()) return false;

  const TileContingent& t = tileContingent_;
  return writer.beginObject(io::fourCC("mase"), 1) &&
         writer.writeData(io::fourCC("msts"), &t.periodStart, 8, io::ADT_Integer) &&
         writer.writeData(io::fourCC("msct"), &t.tilesUsed, 4, io::ADT_Integer) &&
         writer.writeData(io::fourCC("mstl"), &t.dailyLimit, 4, io::ADT_Integer) && writer.endObject();
}

bool UserSettings::save() const {
  io::DynamicBufferRWStream buffer;
  uint8_t header[HEADER_SIZE];
  std::memcpy(header, MAGIC, 4);
  std::memcpy(header + 4, &VERSION, 4);
  std::memcpy(header + 8, &HEADER_SIZE, 4);
  if (buffer.write(header, HEADER_SIZE) != HEADER_SIZE) return false;
  io::TaggedArchiver writer(&buffer);
  // On failure the half-built buffer is dropped and the old file stays as it was.
  if (!writeArchive(writer)) return false;
  return io::writeFileAtomically(path_.c_str(), buffer.data(), buffer.size());
}
