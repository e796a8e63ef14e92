/*
 * Feeds hand-built metadata blocks to VideoFrameInfo and checks the fields they fill. A block is a
 * run of items, each a 16-bit tag, a 16-bit length and its data in big-endian order. parseMetadata
 * turns them into groups marked by flag bits, with subviews nesting items of their own.
 * mergeMetadata then carries the groups of a newer block over into a tracked one. The tests cover
 * the scaling of values, short or overrunning items, the lens table's limits and the rules for
 * matching subviews.
 */
#include "video/video_frame_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/platform/wall_clock.h"
#include "stream_generator.h"

namespace {

using streamgen::appendBE16;
using streamgen::appendBE32;
using streamgen::appendBE64;
using streamgen::appendItem;
using streamgen::Bytes;
using video::FrameMetadata;
using video::VideoFrameInfo;

constexpr double PI = 3.14159265358979323846;

// Runs init before the first parse, so that flags and counts start from a known state. A block may
// be parsed again; the tests below rely on that.
struct Block {
  VideoFrameInfo info;
  Block() { VideoFrameInfo::init(info); }
  bool parse(const Bytes& b) { return VideoFrameInfo::parseMetadata(info, b.data(), b.size()); }
};

// Packs the values as consecutive big-endian 16-bit numbers, the form most item payloads here
// start with.
Bytes u16s(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) appendBE16(out, v);
  return out;
}

// Builds a lens item: entry count, angle scale, then pairs of angle and radius. Angles rise by 100
// from firstAngle and radii by 1000 from 1000, so the last entry has the largest radius. The two
// 32-bit centre values are optional.
Bytes lensItem(uint16_t n, uint16_t scale, uint16_t firstAngle, bool centre) {
  Bytes p = u16s({n, scale});
  for (uint16_t i = 0; i < n; ++i) {
    appendBE16(p, static_cast<uint16_t>(firstAngle + i * 100));
    appendBE16(p, static_cast<uint16_t>(1000 + i * 1000));
  }
  if (centre) {
    appendBE32(p, 32768);
    appendBE32(p, 16384);
  }
  return p;
}

// A subview's payload is its 16-bit id followed directly by complete nested items.
Bytes subview(uint16_t id, const Bytes& nested) {
  Bytes p;
  appendBE16(p, id);
  p.insert(p.end(), nested.begin(), nested.end());
  return p;
}

TEST(VideoFrameInfo, ParsesEveryGroup) {
  Bytes time;
  appendBE32(time, 0xe8000000u);
  appendBE32(time, 0x80000000u);
  // The zone is a signed count of quarter hours: -4 x 900 s = -3600 s.
  time.push_back(static_cast<uint8_t>(-4));
  Bytes sensor = u16s({1, 2, 3});
  appendBE32(sensor, 10);
  appendBE32(sensor, 20);
  Bytes mount = u16s({16384, 32768, 0});
  appendBE32(mount, 65536 * 3);
  appendBE32(mount, 32768);
  appendBE32(mount, 0);
  // The values written so far take 18 bytes; the resize pads them with two zero bytes.
  mount.resize(20);  // the item's minimum length
  Bytes position;
  // These 64-bit values have 2^62 as their unit: 2^61 reads as 0.5 and 3 x 2^62 as 3.0. The 32-bit
  // value after them has 65536 as its unit.
  appendBE64(position, uint64_t{1} << 61);
  appendBE64(position, uint64_t{3} << 62);
  appendBE32(position, 65536 * 5);
  position.push_back(0);
  // Rectangle edges count 32768 as 1.0, so 8192 is 0.25. The order is x0, y0, x1, y1.
  Bytes rect = u16s({0, 8192, 16384, 32768});
  appendBE32(rect, 7);
  appendBE32(rect, 8);

  Bytes all;
  appendItem(all, 132, time);
  appendItem(all, 128, sensor);
  appendItem(all, 129, u16s({0, 9000}));
  appendItem(all, 130, mount);
  appendItem(all, 135, position);
  appendItem(all, 133, rect);
  appendItem(all, 136, u16s({1, 2, 3, 4}));
  appendItem(all, 134, lensItem(2, 256, 0, true));
  appendItem(all, 200, {9, 9, 9});  // unknown tags are skipped
  Block b;
  ASSERT_TRUE(b.parse(all));
  const FrameMetadata& m = b.info.metadata;
  // One bit for each of the eight known groups; the unknown tag 200 adds none.
  EXPECT_EQ(m.flags, 0xffu);
  EXPECT_EQ(m.ntpSeconds, 0xe8000000u);
  EXPECT_EQ(m.zoneOffset, -3600);
  // Local time is the NTP time in 90 kHz ticks plus the zone offset, here one hour less.
  EXPECT_EQ(m.localTime90k, sys::ntpToTicks(0xe800000080000000ull) - 3600ull * 90000);
  EXPECT_EQ(m.sensorValue3, 3.0f);
  EXPECT_EQ(m.sensorTime2, 20u);
  EXPECT_FLOAT_EQ(m.pan, 0.0f);
  EXPECT_FLOAT_EQ(m.tilt, static_cast<float>(-PI / 2));
  // 65536 is a full turn for mount angles, so 16384 is pi / 2.
  EXPECT_FLOAT_EQ(m.mountAngle1, static_cast<float>(PI / 2));
  EXPECT_FLOAT_EQ(m.mountValue1, 3.0f);
  EXPECT_FLOAT_EQ(m.mountValue2, 0.5f);
  EXPECT_DOUBLE_EQ(m.position1, 0.5);
  EXPECT_DOUBLE_EQ(m.position2, 3.0);
  EXPECT_DOUBLE_EQ(m.position3, 5.0);
  EXPECT_FLOAT_EQ(m.rectY0, 0.25f);
  EXPECT_FLOAT_EQ(m.rectY1, 1.0f);
  EXPECT_EQ(m.rectTime2, 8u);
  EXPECT_EQ(m.cropX1, 3);
  EXPECT_FLOAT_EQ(m.lensCentreX, 0.5f);
  // The item holds 32768 for x and 16384 for y. Both results fit value / 32768 - 0.5.
  EXPECT_FLOAT_EQ(m.lensCentreY, 0.0f);
  EXPECT_EQ(b.info.isNew, 1);
}

// Angles arrive in hundredths of a degree and change sign. Pan is then wrapped into 0 up to, but
// not including, a full turn: 9000 is 90 degrees, becomes -90 and so 270. Tilt 27000 becomes -270
// and so +90, while 18000 gives -pi, not +pi. Pan 45000 loses a full turn first and ends like
// 9000.
TEST(VideoFrameInfo, OrientationAngles) {
  struct Case {
    uint16_t pan, tilt;
    double expectedPan, expectedTilt;
  } cases[] = {
      {0, 0, 0, 0},
      {9000, 9000, 3 * PI / 2, -PI / 2},
      {27000, 27000, PI / 2, PI / 2},
      {18000, 18000, PI, -PI},
      {45000, 0, 3 * PI / 2, 0},  // above a full turn
  };
  for (const Case& c : cases) {
    Bytes item;
    appendItem(item, 129, u16s({c.pan, c.tilt}));
    Block b;
    ASSERT_TRUE(b.parse(item));
    EXPECT_NEAR(b.info.metadata.pan, c.expectedPan, 1e-5) << c.pan;
    EXPECT_NEAR(b.info.metadata.tilt, c.expectedTilt, 1e-5) << c.tilt;
    EXPECT_GE(b.info.metadata.pan, 0.0f);
    EXPECT_LT(b.info.metadata.pan, static_cast<float>(2 * PI));
  }
}

TEST(VideoFrameInfo, ShortItemsClearTheirGroup) {
  // The minimum is the shortest payload a group accepts, and flag is the group's bit. The lens
  // payload announces zero entries, so its nine bytes suffice.
  struct Case {
    uint16_t tag;
    Bytes full;
    uint16_t minimum;
    uint32_t flag;
  } cases[] = {
      {128, Bytes(6, 1), 6, 2},    {129, Bytes(4, 1), 4, 4},    {130, Bytes(20, 1), 20, 8},
      {132, Bytes(9, 1), 9, 1},    {133, Bytes(8, 1), 8, 32},   {134, Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0}, 9, 64},
      {135, Bytes(21, 1), 21, 16}, {136, Bytes(8, 1), 8, 128},
  };
  for (const Case& c : cases) {
    Bytes data;
    appendItem(data, c.tag, c.full);
    Block b;
    ASSERT_TRUE(b.parse(data)) << c.tag;
    EXPECT_EQ(b.info.metadata.flags & c.flag, c.flag) << c.tag;
    // The second item follows the valid one in the same data and is one byte too short. It clears
    // the flag the first one set, yet the parse goes on and returns true.
    appendItem(data, c.tag, Bytes(c.full.begin(), c.full.begin() + (c.minimum - 1)));
    ASSERT_TRUE(b.parse(data)) << c.tag;
    EXPECT_EQ(b.info.metadata.flags & c.flag, 0u) << c.tag;
  }
}

// At most 31 entries are taken from the item. When the first angle is not 0, an entry at angle 0
// is put in front, so 31 or 40 entries off the axis both end as 32 and 3 become 4. A table that
// announces more than it holds is dropped whole, though the lens flag stays set.
TEST(VideoFrameInfo, LensTable) {
  struct Case {
    const char* name;
    Bytes item;
    uint32_t count;
    float firstAngle;
  } cases[] = {
      {"40 entries from the axis", lensItem(40, 256, 0, false), 31, 0.0f},
      {"40 entries off the axis", lensItem(40, 256, 100, false), 32, 0.0f},
      {"31 entries off the axis", lensItem(31, 256, 100, false), 32, 0.0f},
      {"3 entries", lensItem(3, 1 << 12, 4096, true), 4, 0.0f},
      {"announces more than it holds", [] {
         Bytes p = lensItem(5, 256, 0, false);
         // Removes the last angle and radius pair, leaving four entries where five are announced.
         p.resize(p.size() - 4);
         return p;
       }(), 0, 0.0f},
  };
  for (const Case& c : cases) {
    Bytes data;
    appendItem(data, 134, c.item);
    Block b;
    ASSERT_TRUE(b.parse(data)) << c.name;
    const FrameMetadata& m = b.info.metadata;
    EXPECT_TRUE(m.flags & video::FMD_Lens) << c.name;
    EXPECT_EQ(m.lensCount, c.count) << c.name;
    if (c.count) {
      EXPECT_EQ(m.lensTable[0].angle, c.firstAngle) << c.name;
      EXPECT_GT(m.lensMaxRadius, 0.0f) << c.name;
      // The maximum radius comes from the last stored entry, so it follows the cut to 31 entries.
      EXPECT_FLOAT_EQ(m.lensMaxRadius, m.lensTable[m.lensCount - 1].radius) << c.name;
    }
  }
  Bytes three;
  appendItem(three, 134, lensItem(3, 1 << 12, 4096, true));
  Block b;
  ASSERT_TRUE(b.parse(three));
  // 4096 x 4096 x 2^-24 = 1 radian at radius 1000 / 65536.
  EXPECT_FLOAT_EQ(b.info.metadata.lensTable[1].angle, 1.0f);
  // Index 1 is the item's first entry, because index 0 holds the added one at angle 0.
  EXPECT_FLOAT_EQ(b.info.metadata.lensTable[1].radius, 1000.0f / 65536);
}

// The last table angle decides, with the limit between 1.30 and 1.31 radians. An empty table is
// never wide.
TEST(VideoFrameInfo, WideFieldOfView) {
  struct Case {
    float lastAngle;
    uint32_t count;
    bool wide;
  } cases[] = {{1.31f, 2, true}, {1.30f, 2, false}, {3.0f, 0, false}};
  for (const Case& c : cases) {
    FrameMetadata m{};
    m.lensCount = c.count;
    // With a count of 0 the unsigned index would wrap around and write far outside the table.
    if (c.count) m.lensTable[c.count - 1].angle = c.lastAngle;
    EXPECT_EQ(VideoFrameInfo::hasWideFieldOfView(m), c.wide) << c.lastAngle;
  }
}

TEST(VideoFrameInfo, SubviewsAndTruncation) {
  Bytes rect;
  appendItem(rect, 133, u16s({0, 0, 16384, 16384}));
  Bytes data;
  // Seventeen subviews meet sixteen slots: ids 0 to 15 are kept and the last is dropped without
  // failing the parse.
  for (uint16_t i = 0; i < 17; ++i) appendItem(data, 137, subview(i, rect));
  // The empty item with tag 255 marks the subview list as complete, which later decides how a
  // merge treats it.
  appendItem(data, 255, {});
  Block b;
  ASSERT_TRUE(b.parse(data));
  EXPECT_EQ(b.info.numSubViews, 16);
  EXPECT_EQ(b.info.subViews[15].subviewID, 15);
  EXPECT_TRUE(b.info.subViews[15].metadata.flags & video::FMD_Rectangle);
  EXPECT_TRUE(b.info.metadata.flags & video::FMD_SubViewsComplete);

  // A nested item running past its subview stops that subview, not the parse.
  Bytes overrun = rect;
  // Byte 3 is the low byte of the nested item's length. It now claims 40 bytes where 8 follow.
  overrun[3] = 40;
  Bytes cut;
  appendItem(cut, 137, subview(0, overrun));
  appendItem(cut, 136, u16s({1, 2, 3, 4}));
  Block c;
  ASSERT_TRUE(c.parse(cut));
  EXPECT_EQ(c.info.numSubViews, 1);
  EXPECT_FALSE(c.info.subViews[0].metadata.flags & video::FMD_Rectangle);
  EXPECT_TRUE(c.info.metadata.flags & video::FMD_Crop);

  // A short subview item ends the parse with false, keeping what came before.
  Bytes shortSub;
  appendItem(shortSub, 136, u16s({1, 2, 3, 4}));
  appendItem(shortSub, 137, {0, 1, 2});
  appendItem(shortSub, 132, Bytes(9, 1));
  Block d;
  // The time item behind the short subview is never reached, so its flag stays clear.
  EXPECT_FALSE(d.parse(shortSub));
  EXPECT_TRUE(d.info.metadata.flags & video::FMD_Crop);
  EXPECT_FALSE(d.info.metadata.flags & video::FMD_Time);

  // An item past the end stops the parse as a success.
  Bytes past;
  appendItem(past, 136, u16s({1, 2, 3, 4}));
  appendBE16(past, 132);
  // Claims 100 bytes of data where a single one follows.
  appendBE16(past, 100);
  past.push_back(1);
  Block e;
  EXPECT_TRUE(e.parse(past));
  EXPECT_EQ(e.info.metadata.flags, uint32_t{video::FMD_Crop});
}

TEST(VideoFrameInfo, MergeKeepsGroupsTheNewerBlockLacks) {
  Bytes first;
  appendItem(first, 132, Bytes(9, 1));
  appendItem(first, 136, u16s({1, 2, 3, 4}));
  appendItem(first, 134, lensItem(3, 256, 100, false));
  Block tracked;
  ASSERT_TRUE(tracked.parse(first));
  // A copy by value, because the merge writes into tracked.info itself.
  const FrameMetadata before = tracked.info.metadata;

  Bytes onlyTime;
  Bytes time;
  appendBE32(time, 5);
  appendBE32(time, 6);
  time.push_back(8);
  appendItem(onlyTime, 132, time);
  Block newer;
  ASSERT_TRUE(newer.parse(onlyTime));
  // The first argument is updated from the second. Time is in both blocks, so the newer values
  // win; crop and lens are missing from the newer one and must survive.
  VideoFrameInfo::mergeMetadata(tracked.info, newer.info);
  const FrameMetadata& m = tracked.info.metadata;
  EXPECT_EQ(m.ntpSeconds, 5u);
  EXPECT_EQ(m.ntpFraction, 6u);
  // 8 quarter hours x 900 s = 7200 s.
  EXPECT_EQ(m.zoneOffset, 7200);
  EXPECT_EQ(m.flags, before.flags);
  EXPECT_EQ(m.cropX1, before.cropX1);
  EXPECT_EQ(m.lensCount, before.lensCount);
  EXPECT_EQ(std::memcmp(m.lensTable, before.lensTable, sizeof(m.lensTable)), 0);
  // Parsing had set isNew to 1; the merged block ends with 0.
  EXPECT_EQ(tracked.info.isNew, 0);
}

TEST(VideoFrameInfo, MergeOfSubviews) {
  Bytes rect;
  appendItem(rect, 133, u16s({0, 0, 16384, 16384}));
  Bytes crop;
  appendItem(crop, 136, u16s({1, 2, 3, 4}));

  Bytes complete;
  for (uint16_t i = 0; i < 3; ++i) appendItem(complete, 137, subview(i, rect));
  appendItem(complete, 255, {});
  Block tracked;
  Block newer;
  ASSERT_TRUE(newer.parse(complete));
  // The tracked block has no subviews yet, so the complete list sets its count to 3.
  VideoFrameInfo::mergeMetadata(tracked.info, newer.info);
  EXPECT_EQ(tracked.info.numSubViews, 3);

  // An incomplete list updates the subviews it names, group by group; an id without a slot
  // (or a slot that holds another id) is skipped.
  Bytes partial;
  appendItem(partial, 137, subview(1, crop));
  appendItem(partial, 137, subview(7, crop));
  appendItem(partial, 137, subview(60000, crop));
  // Reusing the block starts a new subview list, so the three subviews parsed before do not take
  // part in this merge.
  ASSERT_TRUE(newer.parse(partial));
  VideoFrameInfo::mergeMetadata(tracked.info, newer.info);
  EXPECT_EQ(tracked.info.numSubViews, 3);
  // The mask keeps the eight group bits. Subview 1 gains the crop group and keeps its rectangle;
  // subview 0, not named in the partial list, is unchanged.
  EXPECT_EQ(tracked.info.subViews[1].metadata.flags & 0xff, uint32_t{video::FMD_Rectangle | video::FMD_Crop});
  EXPECT_EQ(tracked.info.subViews[0].metadata.flags & 0xff, uint32_t{video::FMD_Rectangle});

  tracked.info.subViews[2].subviewID = 9;  // a slot that no longer matches its position
  Bytes sub2;
  // An id doubles as a slot index. Id 2 leads to slot 2, which now holds id 9, so the update is
  // skipped.
  appendItem(sub2, 137, subview(2, crop));
  ASSERT_TRUE(newer.parse(sub2));
  VideoFrameInfo::mergeMetadata(tracked.info, newer.info);
  EXPECT_FALSE(tracked.info.subViews[2].metadata.flags & video::FMD_Crop);

  // A complete list whose ids lie beyond its own count places nothing there.
  Bytes stray;
  appendItem(stray, 137, subview(5, crop));
  appendItem(stray, 255, {});
  ASSERT_TRUE(newer.parse(stray));
  VideoFrameInfo::mergeMetadata(tracked.info, newer.info);
  // A complete list also sets the count, here from 3 down to 1. Id 5 lies beyond that count and
  // finds no slot.
  EXPECT_EQ(tracked.info.numSubViews, 1);
}

}  // namespace
