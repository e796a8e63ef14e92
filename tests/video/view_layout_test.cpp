/*
 * Tests how a view layout is stored, read back, compared, edited and built from presets. The
 * archive tests write through the real archiver or assemble tagged bytes by hand, then read them
 * into a layout that is often filled beforehand, so that leftovers or partial updates show. The
 * remaining tests work on layouts in memory: equality, the dewarped check, insertion, the preset
 * table, the availability of modes per lens, and menu text ids. The small helpers at the top build
 * entries and byte sequences for all of this.
 */
#include "video/view/view_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "video/view/dewarp_lens_state.h"
#include "video/view/dewarp_view_kind.h"
#include "video/view/dewarp_view_mode.h"
#include "video/view/preset_layout.h"
#include "video/view/view_layout_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The cell is column, row, width and height, here one by one. The last three view parameters are
// constant, so entries from this helper differ in mode, position and first parameter.
video::ViewLayoutEntry makeEntry(uint16_t mode, uint8_t column, uint8_t row, float p0) {
  return video::ViewLayoutEntry{mode, 0, {column, row, 1, 1}, {p0, 0.5f, 0.25f, 0}};
}

// Entry i sits in column i, which lets later checks recognise an entry by cell[0] after a move or
// a failed read. An ASSERT in here leaves just this helper, so the calling test carries on after a
// failure.
void fill(video::ViewLayout* layout, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(layout->entries.push_back(makeEntry(static_cast<uint16_t>(i % 3),
                                                    static_cast<uint8_t>(i), 0, 0.1f * i)));
  }
}

// The bytes are copied out because the stream that holds them ends with this function.
Bytes archive(const std::function<bool(io::Archiver*)>& write) {
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver archiver(&stream);
  EXPECT_TRUE(write(&archiver));
  return Bytes(stream.data(), stream.data() + stream.size());
}

bool unarchive(const Bytes& bytes, video::ViewLayout* layout) {
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver unarchiver(&stream);
  return video::unarchiveViewLayout(layout, &unarchiver);
}

// Lowest byte first: 3 becomes 03 00 00 00.
void appendU32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A tag is the key (4 bytes), the payload size (4), the type (1) and then the payload, so the
// payload starts at offset 9. The size leaves out the 9 header bytes. The array reference makes
// the compiler insist on a key of exactly four characters plus the terminator.
Bytes tag(const char (&key)[5], uint8_t type, const Bytes& payload) {
  Bytes out;
  appendU32(out, io::fourCC(key));
  appendU32(out, static_cast<uint32_t>(payload.size()));
  out.push_back(type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes zeros(size_t n) { return Bytes(n, 0); }

// A counted object: the count is the first four payload bytes.
Bytes countedObject(const char (&key)[5], uint32_t count, const Bytes& members) {
  Bytes payload;
  appendU32(payload, count);
  payload.insert(payload.end(), members.begin(), members.end());
  return tag(key, io::ADT_Object | io::ADT_Counted, payload);
}

// With the default sizes an entry takes three 9-byte headers plus 2 + 4 + 16 payload bytes, 49 in
// total. A caller changes one size to damage that member alone, while its header still states the
// true payload length.
Bytes storedEntry(size_t modeSize = 2, size_t cellSize = 4, size_t paramsSize = 16) {
  return concat({tag("mode", io::ADT_Integer, zeros(modeSize)),
                 tag("rect", io::ADT_Integer, zeros(cellSize)),
                 tag("vprm", io::ADT_Raw, zeros(paramsSize))});
}

TEST(ViewLayoutArchiveTest, RoundTripsOneAndFourEntries) {
  // One entry and several are stored in different forms, so both have to be covered.
  for (size_t count : {1u, 4u}) {
    SCOPED_TRACE(count);
    video::ViewLayout layout;
    fill(&layout, count);
    layout.mountType = video::DM_Ceiling;
    layout.flags = video::ViewLayout::Flag_Calibration;
    // Values set apart from the defaults show that the calibration really travels through the
    // archive.
    layout.calibration.lens.radius = 0.47f;
    layout.calibration.lens.cameraTransform[4] = -1;
    const Bytes bytes = archive([&](io::Archiver* a) { return video::archiveViewLayout(layout, a); });

    // The entries' object: a plain object for one entry, a counted one with the count otherwise.
    uint8_t type = bytes[8];
    if (count == 1) {
      EXPECT_EQ(type, io::ADT_Object);
    } else {
      EXPECT_EQ(type, io::ADT_Object | io::ADT_Counted);
      uint32_t stored;
      // Offset 9 is not aligned for a 32-bit read, hence the copy instead of a pointer cast.
      std::memcpy(&stored, bytes.data() + 9, 4);
      EXPECT_EQ(stored, count);
    }

    video::ViewLayout read;
    ASSERT_TRUE(unarchive(bytes, &read));
    ASSERT_EQ(read.entries.size(), count);
    // Compared byte by byte because ViewLayout::equals leaves out the view parameters, and a lost
    // parameter would go unnoticed.
    EXPECT_EQ(std::memcmp(read.entries.data(), layout.entries.data(),
                          count * sizeof(video::ViewLayoutEntry)),
              0);
    EXPECT_EQ(read.mountType, video::DM_Ceiling);
    EXPECT_EQ(read.flags, video::ViewLayout::Flag_Calibration);
    EXPECT_EQ(std::memcmp(&read.calibration, &layout.calibration, sizeof(layout.calibration)), 0);
  }
}

TEST(ViewLayoutArchiveTest, ReadingTwoEntriesIntoFourLeavesTwo) {
  video::ViewLayout stored;
  fill(&stored, 2);
  const Bytes bytes = archive([&](io::Archiver* a) { return video::archiveViewLayout(stored, a); });
  video::ViewLayout layout;
  // The target starts with more entries than the archive holds. Reading must replace them:
  // appending would give six, and overwriting in place would leave four.
  fill(&layout, 4);
  ASSERT_TRUE(unarchive(bytes, &layout));
  EXPECT_EQ(layout.entries.size(), 2u);
  EXPECT_TRUE(video::ViewLayout::equals(layout, stored));
}

// Stored flags of 3 announce a calibration, but no clb2 tag follows. The read still succeeds and
// drops that one bit, so a layout never claims a calibration it did not receive, while the other
// flag stays.
TEST(ViewLayoutArchiveTest, FlaggedCalibrationMissingClearsTheFlag) {
  const Bytes bytes = concat({tag("lyti", io::ADT_Object, storedEntry()),
                              tag("mout", io::ADT_Raw, {1}),
                              tag("cflg", io::ADT_Raw, {3, 0})});
  video::ViewLayout layout;
  ASSERT_TRUE(unarchive(bytes, &layout));
  EXPECT_EQ(layout.flags, video::ViewLayout::Flag_CalibrationMode);
  EXPECT_EQ(layout.mountType, 1);
  EXPECT_EQ(layout.entries.size(), 1u);
}

// Damaged or foreign archives fail and leave the caller's layout as it was.
TEST(ViewLayoutArchiveTest, DamagedArchivesFailAndLeaveTheLayout) {
  // A valid ending shared by the cases whose damage lies in the entries. Each case departs from a
  // readable archive in one respect, so a failure points at one check. The count cases cover three
  // entries announced with two stored, 17 entries at 49 bytes each, and a count whose product with
  // any entry size above one overflows 32 bits. Calibrations of 63 and 65 bytes fail on either
  // side of 64.
  const Bytes tail = concat({tag("mout", io::ADT_Raw, {1}), tag("cflg", io::ADT_Raw, {0, 0})});
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"no entries object", tail},
      {"short mode", concat({tag("lyti", io::ADT_Object, storedEntry(1)), tail})},
      {"long cell", concat({tag("lyti", io::ADT_Object, storedEntry(2, 8)), tail})},
      {"short params", concat({tag("lyti", io::ADT_Object, storedEntry(2, 4, 12)), tail})},
      {"long mount", concat({tag("lyti", io::ADT_Object, storedEntry()),
                             tag("mout", io::ADT_Raw, {1, 0}), tag("cflg", io::ADT_Raw, {0, 0})})},
      {"short flags", concat({tag("lyti", io::ADT_Object, storedEntry()),
                              tag("mout", io::ADT_Raw, {1}), tag("cflg", io::ADT_Raw, {0})})},
      {"no flags", concat({tag("lyti", io::ADT_Object, storedEntry()),
                           tag("mout", io::ADT_Raw, {1})})},
      {"count above the stored groups",
       concat({countedObject("lyti", 3, concat({storedEntry(), storedEntry()})), tail})},
      {"count above the limit",
       concat({countedObject("lyti", 17, Bytes(17 * 49, 0)), tail})},
      {"huge count", concat({countedObject("lyti", 0xFFFFFFFF, storedEntry()), tail})},
      {"short calibration", concat({tag("lyti", io::ADT_Object, storedEntry()),
                                    tag("mout", io::ADT_Raw, {1}), tag("cflg", io::ADT_Raw, {1, 0}),
                                    tag("clb2", io::ADT_Raw, zeros(63))})},
      {"long calibration", concat({tag("lyti", io::ADT_Object, storedEntry()),
                                   tag("mout", io::ADT_Raw, {1}), tag("cflg", io::ADT_Raw, {1, 0}),
                                   tag("clb2", io::ADT_Raw, zeros(65))})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefilled layout differs from what the archives hold: three entries against one. Several
    // cases break only after the entries have been read, so the reader may not touch the caller's
    // layout until everything has passed.
    video::ViewLayout layout;
    fill(&layout, 3);
    layout.mountType = video::DM_Floor;
    layout.flags = video::ViewLayout::Flag_CalibrationMode;
    EXPECT_FALSE(unarchive(c.bytes, &layout));
    EXPECT_EQ(layout.entries.size(), 3u);
    // Column 2 is what fill gave the third entry, so the contents survived as well as the count.
    EXPECT_EQ(layout.entries[2].cell[0], 2);
    EXPECT_EQ(layout.mountType, video::DM_Floor);
    EXPECT_EQ(layout.flags, video::ViewLayout::Flag_CalibrationMode);
  }
}

TEST(ViewLayoutArchiveTest, ShowVcaRoundTripsAndRejectsOtherSizes) {
  for (bool flag : {false, true}) {
    const Bytes bytes = archive([&](io::Archiver* a) { return video::archiveShowVca(flag, a); });
    EXPECT_EQ(bytes, tag("vca_", io::ADT_Byte, {static_cast<uint8_t>(flag)}));
    io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    io::TaggedUnarchiver unarchiver(&stream);
    // Starts as the opposite value, so a reader that returns true without storing anything is
    // caught.
    bool read = !flag;
    EXPECT_TRUE(video::unarchiveShowVca(&read, &unarchiver));
    EXPECT_EQ(read, flag);
  }
  // Two payload bytes where one is expected. The first byte is 1, so a reader that stored it
  // before checking the size would turn the flag to true.
  const Bytes wide = tag("vca_", io::ADT_Byte, {1, 0});
  io::BufferRWStream stream(static_cast<const void*>(wide.data()), wide.size());
  io::TaggedUnarchiver unarchiver(&stream);
  bool read = false;
  EXPECT_FALSE(video::unarchiveShowVca(&read, &unarchiver));
  EXPECT_FALSE(read);
}

TEST(ViewLayoutTest, EqualsAndIsDewarped) {
  video::ViewLayout a;
  video::ViewLayout b;
  fill(&a, 2);
  fill(&b, 2);
  b.entries[1].params[0] = 9;  // view parameters are not compared
  EXPECT_TRUE(video::ViewLayout::equals(a, b));
  // The cell does count: a height of 2 instead of 1 makes the layouts differ. After the pop below,
  // the sizes differ too.
  b.entries[1].cell[3] = 2;
  EXPECT_FALSE(video::ViewLayout::equals(a, b));
  b.entries.pop_back();
  EXPECT_FALSE(video::ViewLayout::equals(a, b));

  // A single entry is dewarped if its mode is not the original picture, unless the calibration
  // mode flag is set. Two entries count as dewarped even when both show the original and that flag
  // is set. An empty layout is not dewarped.
  const struct {
    std::vector<uint16_t> modes;
    uint16_t flags;
    bool dewarped;
  } cases[] = {
      {{}, 0, false},
      {{video::DVK_Original}, 0, false},
      {{video::DVK_VirtualPtz}, 0, true},
      {{video::DVK_VirtualPtz}, video::ViewLayout::Flag_CalibrationMode, false},
      {{video::DVK_Original, video::DVK_Original}, video::ViewLayout::Flag_CalibrationMode, true},
  };
  for (const auto& c : cases) {
    video::ViewLayout layout;
    for (uint16_t mode : c.modes) ASSERT_TRUE(layout.entries.push_back(makeEntry(mode, 0, 0, 0)));
    layout.flags = c.flags;
    EXPECT_EQ(layout.isDewarped(), c.dewarped) << c.modes.size() << " entries, flags " << c.flags;
  }
}

// Five copies go in at index 1 of four entries: entry 0 stays, the old entries 1 to 3 move to 6 to
// 8, and the size becomes 9. The second call inserts at index 9, equal to the size, which is
// allowed and appends.
TEST(ViewLayoutTest, InsertEntriesMovesTheRestUpAndGrowsPastTheInlineRoom) {
  video::ViewLayout layout;
  fill(&layout, 4);
  ASSERT_TRUE(layout.insertEntries(1, 5, makeEntry(video::DVK_Panorama, 9, 9, 0)));
  ASSERT_EQ(layout.entries.size(), 9u);
  const uint8_t columns[] = {0, 9, 9, 9, 9, 9, 1, 2, 3};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(layout.entries[i].cell[0], columns[i]) << i;
  ASSERT_TRUE(layout.insertEntries(9, 1, makeEntry(video::DVK_Original, 7, 0, 0)));
  EXPECT_EQ(layout.entries[9].cell[0], 7);
}

// Narrows to float first, so the exact comparisons below are between two floats rather than a
// float and a double.
float f32(double value) { return static_cast<float>(value); }

// Cells are in grid units whose extent follows from the entries. Mode 6 spans 4 columns and 3
// rows: a 4x1 strip on top and two 2x2 cells beneath it, starting at columns 0 and 2. Mode 8
// succeeds with no entries at all.
TEST(PresetLayoutTest, BuildsThePresetTable) {
  using E = video::ViewLayoutEntry;
  const float pi8 = 0.39269909f;
  const float pi4 = 0.78539818f;
  const struct {
    uint32_t mode;
    uint16_t flags;
    std::vector<E> entries;
  } cases[] = {
      {0, 0, {E{0, 0, {0, 0, 1, 1}, {1, 1, 1, 0}}}},
      {1, 0, {E{1, 0, {0, 0, 1, 1}, {0, 0.25f, 1, 0}}}},
      {2, 0, {E{1, 0, {0, 0, 1, 1}, {-0.45f, 0.45f, pi8, 0}}, E{1, 0, {1, 0, 1, 1}, {0.45f, 0.45f, pi8, 0}},
              E{1, 0, {0, 1, 1, 1}, {-0.45f, -0.45f, pi8, 0}}, E{1, 0, {1, 1, 1, 1}, {0.45f, -0.45f, pi8, 0}}}},
      {3, 0, {E{2, 0, {0, 0, 1, 1}, {0, 1, 1, 0}}}},
      {4, 0, {E{2, 0, {0, 0, 1, 1}, {0.25f, 0.5f, 0.5f, 0}}, E{2, 0, {0, 1, 1, 1}, {0.75f, 0.5f, 0.5f, 0}}}},
      {5, 0, {E{2, 0, {0, 0, 1, 1}, {0, 1, 1, 0}}, E{2, 0, {1, 0, 1, 1}, {0.5f, 1, 1, 0}}}},
      {6, 0, {E{2, 0, {0, 0, 4, 1}, {1, 1, 1, 0}}, E{1, 0, {0, 1, 2, 2}, {-0.45f, 0, pi4, 0}},
              E{1, 0, {2, 1, 2, 2}, {0.45f, 0, pi4, 0}}}},
      {7, 2, {E{0, 0, {0, 0, 2, 2}, {1, 1, 1, 0}}, E{2, 0, {2, 0, 1, 1}, {1, 1, 1, 0}},
              E{1, 0, {2, 1, 1, 1}, {1, 1, 1, 0}}}},
      {8, 0, {}},
  };
  EXPECT_EQ(pi8, f32(3.14159265358979 / 8));
  EXPECT_EQ(pi4, f32(3.14159265358979 / 4));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    video::ViewLayout layout;
    // Old entries and a set flag are left in place on purpose: the builder has to clear both, as
    // most rows expect flags of 0.
    fill(&layout, 2);
    layout.flags = 1;
    ASSERT_TRUE(video::buildPresetLayout(&layout, c.mode, video::DM_Floor));
    EXPECT_EQ(layout.mountType, video::DM_Floor);
    EXPECT_EQ(layout.flags, c.flags);
    ASSERT_EQ(layout.entries.size(), c.entries.size());
    if (!c.entries.empty()) {
      // A bytewise match is stricter than ==, since even 0 and -0 would differ. Preset constants
      // therefore have to be the same floats as in the table.
      EXPECT_EQ(std::memcmp(layout.entries.data(), c.entries.data(), c.entries.size() * sizeof(E)),
                0);
    }
  }
}

// On ceiling and floor the radius decides: at 0.52 both panoramas are offered, at 0.53 the
// corridor replaces them. On a wall the single panorama is available at both radii and the other
// two are not. The table brackets the limit without fixing its exact value.
TEST(PresetLayoutTest, AvailabilityByMountAndRadius) {
  const struct {
    int32_t mount;
    float radius;
    bool panorama, doublePanorama, corridor;
  } cases[] = {
      {video::DM_Ceiling, 0.52f, true, true, false},
      {video::DM_Ceiling, 0.53f, false, false, true},
      {video::DM_Floor, 0.52f, true, true, false},
      {video::DM_Floor, 0.53f, false, false, true},
      {video::DM_Wall, 0.52f, true, false, false},
      {video::DM_Wall, 0.53f, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mount " << c.mount << " radius " << c.radius);
    video::DewarpLensState lens{};
    lens.mountType = c.mount;
    lens.calibration.radius = c.radius;
    EXPECT_EQ(video::isDewarpModeAvailable(video::DVM_Panorama, lens), c.panorama);
    EXPECT_EQ(video::isDewarpModeAvailable(video::DVM_DoublePanorama, lens), c.doublePanorama);
    EXPECT_EQ(video::isDewarpModeAvailable(video::DVM_Corridor, lens), c.corridor);
    for (uint32_t mode : {0u, 1u, 2u, 6u, 7u}) EXPECT_TRUE(video::isDewarpModeAvailable(mode, lens));
  }
}

// An id of 0 is the answer for a value that has no menu text, such as mount 4 or the calibration
// mode.
TEST(PresetLayoutTest, MenuTexts) {
  EXPECT_EQ(video::dewarpMountTextId(video::DM_Wall), 513u);
  EXPECT_EQ(video::dewarpMountTextId(video::DM_Automatic), 509u);
  EXPECT_EQ(video::dewarpMountTextId(4), 0u);
  EXPECT_EQ(video::dewarpViewModeTextId(video::DVM_Corridor), 514u);
  EXPECT_EQ(video::dewarpViewModeTextId(video::DVM_Combination), 517u);
  EXPECT_EQ(video::dewarpViewModeTextId(video::DVM_Calibration), 0u);
}

}  // namespace
