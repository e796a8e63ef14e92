/*
 * Checks how the application settings are written to a tagged archive, read back, applied to a
 * window and captured from one. walk() lists the raw tags, so the stored layout is judged without
 * the reader, while archive() and readBack() serve round trips and archives made by hand.
 * writeReplacing() swaps one value of a full sample for damage to show what else survives.
 * SettingsWindow records what apply() does and supplies the frame and view mode that capture()
 * reads.
 */
#include "app/settings/app_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/platform/date_locale.h"
#include "ui/core/view/ui_window.h"

namespace {

using io::fourCC;

struct Tag {
  std::string key;
  uint32_t length;
  uint8_t type;
};

// The tags of an archive in stored order, stepping into objects.
std::vector<Tag> walk(const uint8_t* data, size_t size) {
  std::vector<Tag> tags;
  // Goes on only while a whole header fits, so a shorter rest at the end is ignored and never read
  // past.
  for (size_t at = 0; at + io::TAG_HEADER_SIZE <= size;) {
    // The four key characters have no terminator, hence the explicit length; the type is the byte
    // behind key and length.
    Tag tag{std::string(reinterpret_cast<const char*>(data + at), 4), 0, data[at + 8]};
    // Copied with memcpy because a tag can start at any offset, where a direct 32-bit read could
    // be misaligned.
    std::memcpy(&tag.length, data + at + 4, 4);
    tags.push_back(tag);
    const bool object = (tag.type & io::ADT_TypeMask) == io::ADT_Object;
    // For an object only the header is stepped over, and its count if it has one, so the next
    // round reads the first entry inside. Any other value is skipped whole by its length.
    at += io::TAG_HEADER_SIZE + (object ? ((tag.type & io::ADT_Counted) ? 4 : 0) : tag.length);
  }
  return tags;
}

// Gives the fields values that a reader cannot produce by leaving defaults in place; autoUpdate is
// 0, for example, because its default is 1.
app::AppSettings sample() {
  app::AppSettings s;
  s.windowState = 1;
  s.usageMode = 2;
  // 44 is the size of the placement's eleven 32-bit values. The last four are left, top, right and
  // bottom, not a width and height: 100 to 1124 is 1024 wide, 50 to 650 is 600 high.
  s.placement = {44, 0, 3, {-1, -1}, {-8, -8}, {100, 50, 1124, 650}};
  std::strcpy(s.dateLocale, "de-DE");
  s.hourFormat = 2;
  s.autoUpdate = 0;
  s.lastAutoCheck = 1700000000;
  s.legalRevision = 7;
  return s;
}

// The bytes a writer function leaves in an archive of its own.
template <typename Write>
std::vector<uint8_t> archive(Write write) {
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver writer(&stream);
  write(writer);
  // A copy, since the stream's buffer does not outlive this function.
  return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

bool readBack(const std::vector<uint8_t>& bytes, app::AppSettings* out) {
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver reader(&stream);
  return out->read(reader);
}

void expectSame(const app::AppSettings& a, const app::AppSettings& b) {
  EXPECT_EQ(a.windowState, b.windowState);
  EXPECT_EQ(a.usageMode, b.usageMode);
  // Compares the placement as raw bytes, so its numbers and arrays are all covered at once.
  EXPECT_EQ(0, std::memcmp(&a.placement, &b.placement, sizeof(a.placement)));
  EXPECT_STREQ(a.dateLocale, b.dateLocale);
  EXPECT_EQ(a.hourFormat, b.hourFormat);
  EXPECT_EQ(a.autoUpdate, b.autoUpdate);
  EXPECT_EQ(a.lastAutoCheck, b.lastAutoCheck);
  EXPECT_EQ(a.legalRevision, b.legalRevision);
}

TEST(AppSettingsTest, WritesEveryValueInOrderWithItsType) {
  const app::AppSettings s = sample();
  std::vector<uint8_t> bytes = archive([&](io::TaggedArchiver& w) { ASSERT_TRUE(s.write(w)); });
  // The placement's length spans its six entries: 6 headers of 9 bytes, 3 integers of 4, and
  // arrays of 12, 12 and 20 bytes with their counts, which makes 54 + 12 + 44 = 110.
  const std::vector<Tag> tags = walk(bytes.data(), bytes.size());
  // Arrays carry their count in front of the entries, which the length includes.
  const Tag expected[] = {{"wnst", 1, 0x01},  {"winm", 1, 0x01},  {"wipl", 9 * 6 + 3 * 4 + 12 + 12 + 20, 0x02},
                          {"wple", 4, 0x07},  {"wpfl", 4, 0x07},  {"wpsc", 4, 0x07},
                          {"wpmi", 12, 0x87}, {"wpma", 12, 0x87}, {"wpnp", 20, 0x87},
                          {"dtls", 5, 0x08},  {"dthf", 1, 0x01},  {"aupd", 1, 0x05},
                          {"laup", 4, 0x07},  {"lrev", 4, 0x07}};
  // Fatal on a mismatch, because the loop below indexes the expected tags by the number found.
  ASSERT_EQ(tags.size(), std::size(expected));
  for (size_t i = 0; i < tags.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(tags[i].key, expected[i].key);
    EXPECT_EQ(tags[i].length, expected[i].length);
    EXPECT_EQ(tags[i].type, expected[i].type);
  }
  app::AppSettings back;
  ASSERT_TRUE(readBack(bytes, &back));
  expectSame(back, s);
}

TEST(AppSettingsTest, ReadsTheKeysInAnyOrder) {
  const app::AppSettings s = sample();
  // The same values written backwards.
  const std::vector<uint8_t> bytes = archive([&](io::TaggedArchiver& w) {
    // The entries inside the placement object are reversed as well, so neither level may rely on
    // stored order. They still have to stand between beginObject and endObject, which makes them
    // part of the object.
    const auto& p = s.placement;
    w.writeData(fourCC("lrev"), &s.legalRevision, 4, io::ADT_Integer);
    w.writeData(fourCC("laup"), &s.lastAutoCheck, 4, io::ADT_Integer);
    w.writeData(fourCC("aupd"), &s.autoUpdate, 1, io::ADT_Byte);
    w.writeData(fourCC("dthf"), &s.hourFormat, 1, io::ADT_Raw);
    w.writeString8(fourCC("dtls"), s.dateLocale);
    w.beginObject(fourCC("wipl"), 1);
    w.writeArray(fourCC("wpnp"), 4, p.normalPosition, 16, io::ADT_Integer);
    w.writeArray(fourCC("wpma"), 2, p.maxPosition, 8, io::ADT_Integer);
    w.writeArray(fourCC("wpmi"), 2, p.minPosition, 8, io::ADT_Integer);
    w.writeData(fourCC("wpsc"), &p.showCommand, 4, io::ADT_Integer);
    w.writeData(fourCC("wpfl"), &p.flags, 4, io::ADT_Integer);
    w.writeData(fourCC("wple"), &p.length, 4, io::ADT_Integer);
    w.endObject();
    w.writeData(fourCC("winm"), &s.usageMode, 1, io::ADT_Raw);
    w.writeData(fourCC("wnst"), &s.windowState, 1, io::ADT_Raw);
  });
  app::AppSettings back;
  ASSERT_TRUE(readBack(bytes, &back));
  expectSame(back, s);
}

TEST(AppSettingsTest, AnArchiveWithoutTheKeysKeepsTheDefaults) {
  const std::vector<uint8_t> bytes = archive([](io::TaggedArchiver& w) {
    // An archive that is well formed but holds only a foreign key: read reports false, yet the
    // settings stay usable with their defaults.
    const uint32_t other = 5;
    w.writeData(fourCC("othr"), &other, 4, io::ADT_Integer);
  });
  app::AppSettings back;
  EXPECT_FALSE(readBack(bytes, &back));
  expectSame(back, app::AppSettings());
  // Checked as a number of its own, since the comparison with a fresh object would accept whatever
  // the default happens to be.
  EXPECT_EQ(back.autoUpdate, 1);
}

// The sample in the written order, with the value of one key replaced by damage.
void writeReplacing(io::TaggedArchiver& w, const app::AppSettings& s, const char* replaced,
                    void (*damage)(io::TaggedArchiver&, const app::AppSettings&)) {
  const auto& p = s.placement;
  // Writes either the regular value or the damage in the same place, so the tags around it keep
  // their order. The replaced key must be one of the eight names passed to put; an inner key such
  // as "wple" would match nothing and leave the sample undamaged.
  auto put = [&](const char* key, auto write) {
    if (std::strcmp(key, replaced) == 0) {
      damage(w, s);
    } else {
      write();
    }
  };
  put("wnst", [&] { w.writeData(fourCC("wnst"), &s.windowState, 1, io::ADT_Raw); });
  put("winm", [&] { w.writeData(fourCC("winm"), &s.usageMode, 1, io::ADT_Raw); });
  // The placement is one unit here: its damage function has to write the whole object, from
  // beginObject to endObject.
  put("wipl", [&] {
    w.beginObject(fourCC("wipl"), 1);
    w.writeData(fourCC("wple"), &p.length, 4, io::ADT_Integer);
    w.writeData(fourCC("wpfl"), &p.flags, 4, io::ADT_Integer);
    w.writeData(fourCC("wpsc"), &p.showCommand, 4, io::ADT_Integer);
    w.writeArray(fourCC("wpmi"), 2, p.minPosition, 8, io::ADT_Integer);
    w.writeArray(fourCC("wpma"), 2, p.maxPosition, 8, io::ADT_Integer);
    w.writeArray(fourCC("wpnp"), 4, p.normalPosition, 16, io::ADT_Integer);
    w.endObject();
  });
  put("dtls", [&] { w.writeString8(fourCC("dtls"), s.dateLocale); });
  put("dthf", [&] { w.writeData(fourCC("dthf"), &s.hourFormat, 1, io::ADT_Raw); });
  put("aupd", [&] { w.writeData(fourCC("aupd"), &s.autoUpdate, 1, io::ADT_Byte); });
  put("laup", [&] { w.writeData(fourCC("laup"), &s.lastAutoCheck, 4, io::ADT_Integer); });
  put("lrev", [&] { w.writeData(fourCC("lrev"), &s.legalRevision, 4, io::ADT_Integer); });
}

// A damaged file is refused value by value: read says false, the damaged value keeps its default
// and the independent values are still read.
TEST(AppSettingsTest, DamagedValuesAreRefusedWithoutAssertions) {
  const app::AppSettings s = sample();
  struct Case {
    const char* name;
    const char* key;
    // A plain function pointer, so the damage cannot capture the sample and receives it as an
    // argument.
    void (*damage)(io::TaggedArchiver&, const app::AppSettings&);
    uint32_t placementLength;  // 44 when the placement was read
    uint32_t lastAutoCheck;
  };
  const Case cases[] = {
      {"a window state of four bytes", "wnst",
       [](io::TaggedArchiver& w, const app::AppSettings&) {
         // Four bytes where one is expected. The placement's own tags are intact in this case, but
         // a length of 0 is expected: a refused window state takes the placement with it.
         const uint32_t v = 1;
         w.writeData(fourCC("wnst"), &v, 4, io::ADT_Integer);
       },
       0, 1700000000},
      {"a placement object with two entries", "wipl",
       [](io::TaggedArchiver& w, const app::AppSettings& s) {
         // The object claims two entries where the regular one has 1, and is refused although its
         // content is readable.
         w.beginObject(fourCC("wipl"), 2);
         w.writeData(fourCC("wple"), &s.placement.length, 4, io::ADT_Integer);
         w.writeData(fourCC("wple"), &s.placement.length, 4, io::ADT_Integer);
         w.endObject();
       },
       0, 1700000000},
      {"a normal rectangle of three entries", "wipl",
       [](io::TaggedArchiver& w, const app::AppSettings& s) {
         const auto& p = s.placement;
         w.beginObject(fourCC("wipl"), 1);
         w.writeData(fourCC("wple"), &p.length, 4, io::ADT_Integer);
         w.writeData(fourCC("wpfl"), &p.flags, 4, io::ADT_Integer);
         w.writeData(fourCC("wpsc"), &p.showCommand, 4, io::ADT_Integer);
         w.writeArray(fourCC("wpmi"), 2, p.minPosition, 8, io::ADT_Integer);
         w.writeArray(fourCC("wpma"), 2, p.maxPosition, 8, io::ADT_Integer);
         // Three numbers cannot describe a rectangle. The whole placement falls back, including
         // the length of 44 that was stored correctly in front of it.
         w.writeArray(fourCC("wpnp"), 3, p.normalPosition, 12, io::ADT_Integer);
         w.endObject();
       },
       0, 1700000000},
      {"an update time of eight bytes", "laup",
       [](io::TaggedArchiver& w, const app::AppSettings&) {
         // Eight bytes for a four-byte field. Only this value returns to its default of 0; the
         // placement is independent of it and keeps its 44.
         const uint64_t v = 1;
         w.writeData(fourCC("laup"), &v, 8, io::ADT_Integer);
       },
       44, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes =
        archive([&](io::TaggedArchiver& w) { writeReplacing(w, s, c.key, c.damage); });
    app::AppSettings back;
    EXPECT_FALSE(readBack(bytes, &back));
    EXPECT_EQ(back.placement.length, c.placementLength);
    EXPECT_EQ(back.lastAutoCheck, c.lastAutoCheck);
    EXPECT_STREQ(back.dateLocale, "de-DE");
    // The legal revision is the last tag written, so it lies behind the damage in each case and
    // shows that reading did not stop there.
    EXPECT_EQ(back.legalRevision, 7u);
  }
}

// A window that remembers what the settings did to it.
class SettingsWindow : public UIWindow {
 public:
  // The counter tells a frame that was never set from one that was set to some value.
  bool setFrame(int32_t x, int32_t y, int32_t width, int32_t height) override {
    frame = {x, y, width, height};
    ++frameSets;
    return true;
  }
  Frame getFrame() override { return frame; }
  // The parameter hides the member of the same name, and the number goes to usage instead.
  // getViewMode therefore keeps returning what the test put into mode, whatever was set here.
  bool setViewMode(uint32_t mode) override {
    usage = mode;
    return true;
  }
  ViewMode getViewMode() override { return mode; }

  Frame frame;
  int frameSets = 0;
  // 99 is a number that no test expects, so a missing call to setViewMode shows up.
  uint32_t usage = 99;
  ViewMode mode;
};

TEST(AppSettingsTest, ApplyRestoresPlacementUsageAndDateFormat) {
  // Date locale and clock are shared by the whole process; the checks below do not abort the test,
  // so the lines that restore them are reached.
  const uint32_t savedLocale = sys::dateLocaleIndex();
  const bool saved24 = sys::uses24HourClock();
  struct Case {
    const char* name;
    uint32_t length;
    uint32_t showCommand;
    uint8_t usage;
    const char* locale;
    uint8_t hour;
    int frameSets;
    // The window numbers its modes differently from the store: 0 stays 0, but a stored 1 becomes 2
    // and a stored 2 becomes 1.
    uint32_t windowUsage;
    // "de-DE" is 0, "en-GB" is 1 and "en-US" is 2, which is also where an unknown tag ends up.
    uint32_t localeIndex;
    // A stored hour format of 2 means the 24-hour clock and 1 the 12-hour clock.
    bool use24;
  };
  const Case cases[] = {
      {"a minimised placement opens at its normal frame", 44, app::WindowPlacement::SC_ShowMinimized, 0, "de-DE",
       1, 1, 0, 0, false},
      {"stored desktop is the window's desktop mode 2", 44, app::WindowPlacement::SC_Normal, 1, "en-GB", 2, 1, 2, 1,
       true},
      {"stored tablet is the window's tablet mode 1; an unknown tag is en-US", 0, 0, 2, "fr-XX", 2, 0, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::setDateLocaleIndex(0);
    // Starts from the opposite of the expected clock, so apply() has to change it in each case.
    sys::setUses24HourClock(!c.use24);
    app::AppSettings s;
    // A length of 0, as in the last case, marks a placement that was never stored, and the frame
    // is then not touched.
    s.placement = {c.length, 0, c.showCommand, {-1, -1}, {-1, -1}, {100, 50, 1124, 650}};
    s.usageMode = c.usage;
    std::strcpy(s.dateLocale, c.locale);
    s.hourFormat = c.hour;
    SettingsWindow window;
    s.apply(window);
    EXPECT_EQ(window.frameSets, c.frameSets);
    if (c.frameSets) {
      EXPECT_EQ(window.frame.x, 100);
      EXPECT_EQ(window.frame.y, 50);
      // The store keeps edges while the window takes sizes: 1124 - 100 = 1024, and 650 - 50 = 600
      // for the height.
      EXPECT_EQ(window.frame.width, 1024);
      EXPECT_EQ(window.frame.height, 600);
    }
    EXPECT_EQ(window.usage, c.windowUsage);
    EXPECT_EQ(sys::dateLocaleIndex(), c.localeIndex);
    EXPECT_EQ(sys::uses24HourClock(), c.use24);
  }
  sys::setDateLocaleIndex(savedLocale);
  sys::setUses24HourClock(saved24);
}

TEST(AppSettingsTest, CaptureRecordsTheNormalFrameAndTheViewMode) {
  SettingsWindow window;
  // The reverse conversion: the right edge is 10 + 1200 = 1210 and the bottom 20 + 800 = 820.
  window.frame = {10, 20, 1200, 800};
  window.mode = {1, false};
  app::AppSettings s;
  s.capture(window);
  // Capture has to fill in the length, because apply() takes 0 to mean that there is no placement.
  EXPECT_EQ(s.placement.length, 44u);
  EXPECT_EQ(s.placement.showCommand, app::WindowPlacement::SC_ShowMaximized);
  EXPECT_EQ(s.placement.normalPosition[0], 10);
  EXPECT_EQ(s.placement.normalPosition[1], 20);
  EXPECT_EQ(s.placement.normalPosition[2], 1210);
  EXPECT_EQ(s.placement.normalPosition[3], 820);
  EXPECT_EQ(s.windowState, 1);
  // The second capture goes into the same settings, so the maximised state from the first must be
  // overwritten, not kept.
  window.mode = {0, false};
  s.capture(window);
  EXPECT_EQ(s.placement.showCommand, app::WindowPlacement::SC_Normal);
  EXPECT_EQ(s.windowState, 0);
}

}  // namespace

namespace {

// Uses SettingsWindow from above, which works because the unnamed namespaces of one source file
// are the same namespace.
TEST(AppSettingsTest, ADamagedNormalRectangleIsNotRestored) {
  const int32_t big = std::numeric_limits<int32_t>::max();
  const int32_t small = std::numeric_limits<int32_t>::min();
  // The first two differences are 100 - 100 = 0 and 40 - 50 = -10. In the others the largest minus
  // the smallest 32-bit number is 4294967295, which a signed 32-bit subtraction cannot hold, so
  // the size has to be worked out in a wider type.
  const int32_t rects[][4] = {
      {100, 50, 100, 650},      // no width
      {100, 50, 1124, 40},      // bottom above top
      {small, 0, big, 600},     // a width past 32 bits
      {0, small, 1024, big},    // a height past 32 bits
  };
  for (const auto& r : rects) {
    SCOPED_TRACE(testing::Message() << r[0] << ", " << r[1] << ", " << r[2] << ", " << r[3]);
    app::AppSettings s;
    s.placement = {44, 0, app::WindowPlacement::SC_Normal, {-1, -1}, {-1, -1}, {r[0], r[1], r[2], r[3]}};
    // Stored mode 1 reaches the window as 2, which differs from the initial 99 and proves that
    // apply() carried on after refusing the rectangle.
    s.usageMode = 1;
    SettingsWindow window;
    s.apply(window);
    EXPECT_EQ(window.frameSets, 0);
    EXPECT_EQ(window.usage, 2u);  // the rest of the settings still applies
  }
}

}  // namespace
