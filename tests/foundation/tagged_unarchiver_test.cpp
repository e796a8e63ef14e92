/*
 * Checks that the tagged archive reader returns what the writer stored and refuses archives whose
 * headers or lengths do not hold. The input comes either from the real archiver, through
 * writeSample, or from byte blocks joined by hand with tag and concat, where a length, type or
 * count can disagree with the data. A tag is nine bytes of header (four of key, four of length,
 * one of type) followed by its payload. A reader starts at its stream's current position, keeps a
 * cursor that successful searches move, and confines each search to the object opened last.
 */
#include "foundation/io/tagged_unarchiver.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "archive_test_util.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/file_rw_stream.h"
#include "foundation/io/tagged_archiver.h"

namespace {

using archive_test::Bytes;
using archive_test::concat;
using archive_test::tag;
using io::fourCC;

// The members leave no padding: 16 bytes of id, then three doubles at offset 16, 40 bytes in all.
// The tests store an array of these as raw memory, so a pointer or a padded member would change
// what the stored bytes mean.
struct Record {
  uint8_t id[16];
  double position[3];
};

// One archive with every value type and nested objects.
Bytes writeSample() {
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver a(&stream);
  const uint8_t flag = 1;
  const int16_t i16 = -2;
  const int32_t i32 = 123456;
  // This value lies below the 32-bit minimum of -2147483648, so a path that kept only four bytes
  // would show up in the comparison.
  const int64_t i64 = -9000000000LL;
  const float f = 1.25f;
  const double d = -3.5;
  const double vector[3] = {1, 2, 3};
  Record records[2] = {};
  for (int i = 0; i < 16; ++i) records[0].id[i] = records[1].id[i] = static_cast<uint8_t>(i);
  records[1].position[2] = 7.5;
  a.beginObject(fourCC("root"), 11);
  // The first byte is zero, so the length has to be passed as 3; measuring the literal as a C
  // string would give 0.
  a.writeData(fourCC("raw_"), "\x00\x01\x02", 3, io::ADT_Raw);
  // The literal is split before the e because a hex escape swallows every hex digit after it:
  // \x9Fe would be read as one escape, not as the byte 9F and a letter.
  a.writeString(fourCC("utf8"), "Gr\xC3\xBC\xC3\x9F" "e");
  // Three 16-bit units: one letter and the surrogate pair D83D DE00, which encodes the single code
  // point U+1F600.
  a.writeWString(fourCC("utf6"), u"\u00c4\xD83D\xDE00");
  a.writeString8(fourCC("path"), "/var/tmp/x");
  a.writeData(fourCC("flag"), &flag, 1, io::ADT_Byte);
  a.writeData(fourCC("i16_"), &i16, 2, io::ADT_Integer);
  a.writeData(fourCC("i32_"), &i32, 4, io::ADT_Integer);
  a.writeData(fourCC("i64_"), &i64, 8, io::ADT_Integer);
  a.writeData(fourCC("flt_"), &f, 4, io::ADT_Float);
  a.writeData(fourCC("dbl_"), vector, sizeof(vector), io::ADT_Float);
  a.writeArray(fourCC("recs"), 2, records, sizeof(records), io::ADT_Raw);
  // The child's dbl_ has 8 bytes and the one in root has 24, so the value read back tells which of
  // the two a search reached.
  a.beginObject(fourCC("chld"), 2);
  a.writeData(fourCC("dbl_"), &d, 8, io::ADT_Float);  // the same key as outside
  a.beginObject(fourCC("gchd"), 0);
  a.endObject();
  a.endObject();
  a.endObject();
  // Root is closed by now, so this tag lies at the top level, outside the range that a reader
  // still inside root searches.
  a.writeString(fourCC("tail"), "after");
  // The bytes are copied out because the stream, and the buffer it owns, end with this function.
  Bytes out(stream.data(), stream.data() + stream.size());
  archive_test::saveSeed("all_types", out);
  return out;
}

TEST(TaggedUnarchiver, RoundTripOfEveryValueTypeAndNestedObjects) {
  const Bytes bytes = writeSample();
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver r(&stream);
  uint32_t count = 0;
  ASSERT_TRUE(r.beginObject(fourCC("root"), &count));
  EXPECT_EQ(count, 11u);

  uint8_t raw[8];
  uint64_t size = 0;
  // The limit is 8 bytes and the payload has 3. A shorter payload is accepted, and its real length
  // comes back in size.
  ASSERT_TRUE(r.readData(fourCC("raw_"), raw, sizeof(raw), &size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(raw, "\x00\x01\x02", 3), 0);
  char text[32];
  ASSERT_TRUE(r.readString(fourCC("utf8"), text, sizeof(text)));
  EXPECT_STREQ(text, "Gr\xC3\xBC\xC3\x9F" "e");
  char16_t wide[8];
  // The limit counts 16-bit units, not bytes: eight units hold the three of the text and the
  // terminator.
  ASSERT_TRUE(r.readWString(fourCC("utf6"), wide, 8));
  EXPECT_EQ(std::u16string(wide), u"\u00c4\xD83D\xDE00");
  ASSERT_TRUE(r.readString8(fourCC("path"), text, sizeof(text)));
  EXPECT_STREQ(text, "/var/tmp/x");

  uint8_t flag = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  int64_t i64 = 0;
  float f = 0;
  double vector[3] = {};
  EXPECT_TRUE(r.readData(fourCC("flag"), &flag, 1, &size));
  EXPECT_TRUE(r.readData(fourCC("i16_"), &i16, 2, &size));
  EXPECT_TRUE(r.readData(fourCC("i32_"), &i32, 4, &size));
  EXPECT_TRUE(r.readData(fourCC("i64_"), &i64, 8, &size));
  EXPECT_TRUE(r.readData(fourCC("flt_"), &f, 4, &size));
  EXPECT_TRUE(r.readData(fourCC("dbl_"), vector, sizeof(vector), &size));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(i32, 123456);
  EXPECT_EQ(i64, -9000000000LL);
  EXPECT_EQ(f, 1.25f);
  EXPECT_EQ(vector[2], 3.0);

  Record records[4];
  uint32_t elements = 0;
  // The buffer has room for four records, 160 bytes, of which two were stored. The reported size
  // is 80, so the element count kept in front of the data is not part of it.
  ASSERT_TRUE(r.readArray(fourCC("recs"), records, sizeof(records), &size, &elements));
  EXPECT_EQ(elements, 2u);
  EXPECT_EQ(size, 2 * sizeof(Record));
  EXPECT_EQ(records[1].id[15], 15);
  EXPECT_EQ(records[1].position[2], 7.5);

  ASSERT_TRUE(r.beginObject(fourCC("chld"), &count));
  EXPECT_EQ(count, 2u);
  double d = 0;
  EXPECT_TRUE(r.readData(fourCC("dbl_"), &d, 8, &size));  // the inner one
  EXPECT_EQ(d, -3.5);
  EXPECT_FALSE(r.readData(fourCC("i32_"), &i32, 4, &size));  // only outside this object
  ASSERT_TRUE(r.beginObject(fourCC("gchd"), &count));
  EXPECT_EQ(count, 0u);
  // Each beginObject that succeeded needs its own endObject. These three leave gchd, chld and root
  // in turn, and only after the last one does the search cover the level where tail was written.
  r.endObject();
  r.endObject();
  r.endObject();
  ASSERT_TRUE(r.readString(fourCC("tail"), text, sizeof(text)));
  EXPECT_STREQ(text, "after");
}

TEST(TaggedUnarchiver, KeysInAnyOrder) {
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver a(&stream);
  for (int i = 0; i < 3; ++i) {
    // The key is built in an array of five characters, four plus the terminator, the same shape as
    // the literals passed to fourCC elsewhere.
    const char key[5] = {'k', 'e', 'y', static_cast<char>('0' + i), 0};
    a.writeData(fourCC(key), &i, 4, io::ADT_Integer);
  }
  a.writeData(fourCC("key1"), "\x09\x00\x00\x00", 4, io::ADT_Integer);  // a second key1
  stream.seek(0, io::SO_Start);
  io::TaggedUnarchiver r(&stream);
  int value = -1;
  uint64_t size;
  // The archive holds key0, key1, key2 and a second key1 with the value 9. A search runs from the
  // cursor to the end, then from the start. After key2 the next key1 ahead is the one with 9,
  // which leaves the cursor at the end; key0 is therefore found by wrapping, and the two key1
  // reads that follow give 1 and then 9. Reordering the rows changes the expected values.
  const struct {
    const char* key;
    bool found;
    int value;
  } reads[] = {
      {"key2", true, 2},   // forward from the start
      {"none", false, -1}, // leaves the cursor where it was
      {"key1", true, 9},   // forward from the cursor: the second key1 comes first
      {"key0", true, 0},   // wraps to the start
      {"key1", true, 1},
      {"key1", true, 9},
      {"none", false, -1},
      {"key2", true, 2},
  };
  for (const auto& read : reads) {
    // Resetting the value makes the rows for a missing key check something: they expect -1, so a
    // failed read must leave the destination untouched.
    value = -1;
    char key[5];
    std::memcpy(key, read.key, 5);
    EXPECT_EQ(r.readData(fourCC(key), &value, 4, &size), read.found) << read.key;
    EXPECT_EQ(value, read.value) << read.key;
  }
}

TEST(TaggedUnarchiver, UnknownKeysAndTypesAreSkipped) {
  // The first tag has a type the typed readers here do not ask for, yet its length of 5 is enough
  // to step over it. The others carry types that do not match the call made on them: arr_ lacks
  // the 0x80 bit of a counted tag, and obj_ has type 1, not 2.
  const Bytes bytes = concat({tag("new_", 5, 0x09, {1, 2, 3, 4, 5}), tag("str8", 2, 0x08, {'a', 'b'}),
                              tag("arr_", 4, 0x01, {1, 0, 0, 0}), tag("obj_", 0, 0x01)});
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver r(&stream);
  char text[8];
  uint8_t buffer[8];
  uint64_t size;
  uint32_t count;
  EXPECT_FALSE(r.readString(fourCC("str8"), text, sizeof(text)));  // type 8 is not type 3
  EXPECT_FALSE(r.readWString(fourCC("str8"), reinterpret_cast<char16_t*>(buffer), 4));
  EXPECT_FALSE(r.readArray(fourCC("arr_"), buffer, sizeof(buffer), &size, &count));
  EXPECT_FALSE(r.beginObject(fourCC("obj_"), &count));
  // The earlier calls with the wrong type must not have used up the tag; the matching reader still
  // finds it.
  EXPECT_TRUE(r.readString8(fourCC("str8"), text, sizeof(text)));
  EXPECT_FALSE(r.readData(fourCC("new_"), buffer, 4, &size));  // larger than the maximum
  EXPECT_TRUE(r.readData(fourCC("new_"), buffer, 5, &size));
}

TEST(TaggedUnarchiver, TextsThatDoNotFit) {
  const Bytes bytes = concat({tag("six_", 6, 0x03, {'a', 'b', 'c', 'd', 'e', 'f'}),
                              tag("umlt", 4, 0x03, {'a', 0xC3, 0xBC, 'b'}),
                              tag("path", 6, 0x08, {'/', 'a', '/', 'b', 'c', 'd'}),
                              tag("pair", 6, 0x04, {'a', 0, 0x3D, 0xD8, 0x00, 0xDE})});
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver r(&stream);
  char text[4];
  ASSERT_TRUE(r.readString(fourCC("six_"), text, 4));
  EXPECT_STREQ(text, "abc");
  // Three bytes leave room for two of text. The second would be C3, the first half of a two-byte
  // UTF-8 character, so it is dropped as well and only the a remains.
  char three[3];
  ASSERT_TRUE(r.readString(fourCC("umlt"), three, 3));  // never half a character
  EXPECT_STREQ(three, "a");
  EXPECT_FALSE(r.readString8(fourCC("path"), text, 4));  // a cut path names another file
  // The same rule for 16-bit text: two units fit before the terminator, but the second is the high
  // half D83D without its partner, so the result ends after the a. With four units, below, the
  // whole pair fits.
  char16_t wide[3];
  ASSERT_TRUE(r.readWString(fourCC("pair"), wide, 3));
  EXPECT_EQ(std::u16string(wide), u"a");
  char16_t full[4];
  ASSERT_TRUE(r.readWString(fourCC("pair"), full, 4));
  EXPECT_EQ(std::u16string(full), u"a\xD83D\xDE00");
}

// Each malformed archive sits in a heap block of its exact size, so that ASan sees any read past it.
TEST(TaggedUnarchiver, LyingLengthsFailWithoutReadingOutside) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool dataReads;  // readData takes any type as raw bytes
    // Tells whether mapData returns a pointer. The two compressed cases map although readData
    // refuses them, because mapping does not depend on the payload being decodable.
    bool maps;
  };
  // Each row breaks one length rule. For the length near 2^32, adding the nine header bytes to
  // 0xFFFFFFF7 gives exactly 2^32, which is 0 in 32 bits, so the end of the tag has to be compared
  // without wrapping. In the last row the stated decoded size is 0, for which LZ4 needs at most 16
  // bytes, while 200 follow the eight-byte prefix. In the row with the long object, the data tag
  // inside stays unreachable, since its container cannot be entered or stepped over.
  const Case cases[] = {
      {"payload past the end", tag("data", 100, 0x01, {1, 2, 3}), false, false},
      {"header cut short", Bytes{'d', 'a', 't', 'a', 4, 0, 0}, false, false},
      {"object longer than the archive", concat({tag("outr", 500, 0x02), tag("data", 1, 0x01, {7})}),
       false, false},
      {"length near 2^32", tag("data", 0xFFFFFFF7u, 0x01, {1}), false, false},
      {"counted without room for its count", tag("data", 2, 0x81, {1, 0}), true, false},
      {"compressed without its prefix", tag("data", 4, 0x41, {0, 0, 0, 0}), false, true},
      {"compressed size larger than LZ4 can need", tag("data", 8 + 200, 0x41, Bytes(8 + 200, 0)),
       false, true},
  };
  for (const Case& c : cases) {
    // The index is the distance of c from the start of the table. That works only because c is a
    // reference to the element; a copy would have an unrelated address.
    archive_test::saveSeed(std::string("malformed_") + std::to_string(&c - cases), c.bytes);
    auto exact = std::make_unique<uint8_t[]>(c.bytes.size());
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    io::BufferRWStream stream(static_cast<const void*>(exact.get()), c.bytes.size());
    io::TaggedUnarchiver r(&stream);
    uint8_t buffer[64];
    uint64_t size;
    uint32_t count = 0;
    // Just one row has an outr tag; in the others the key is absent. The call must fail in both
    // situations and leave the reader at the top level for the reads below.
    EXPECT_FALSE(r.beginObject(fourCC("outr"), &count)) << c.name;
    EXPECT_EQ(r.readData(fourCC("data"), buffer, sizeof(buffer), &size), c.dataReads) << c.name;
    EXPECT_FALSE(r.readArray(fourCC("data"), buffer, sizeof(buffer), &size, &count)) << c.name;
    EXPECT_EQ(r.mapData(fourCC("data"), nullptr, nullptr, nullptr) != nullptr, c.maps) << c.name;
  }
}

// Each reader at its size limit and one past it, over archives in blocks of their exact size.
TEST(TaggedUnarchiver, SizeLimits) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<bool(io::TaggedUnarchiver&)> read;
    bool ok;
  };
  // The lambdas in the table capture these three by reference, so they must be declared before it
  // and are shared by all rows.
  uint32_t count = 0;
  uint64_t size = 0;
  uint8_t buffer[8];
  // The rows come mostly in pairs around a limit. A counted tag spends four bytes on its count, so
  // a length of 12 leaves 8 bytes, which fill the buffer, and 13 leaves 9, which do not fit. Those
  // arrays hold only ones, making the count 0x01010101: the limit applies to bytes, not to
  // elements. A string8 needs one byte for its terminator, so 3 characters fit into 4 bytes and 4
  // do not. An empty tag may end exactly with the archive, as nine bytes of header are complete.
  const Case cases[] = {
      {"counted of length 4", tag("cntd", 4, 0x81, {2, 0, 0, 0}),
       [&](io::TaggedUnarchiver& r) {
         return r.readArray(fourCC("cntd"), buffer, 8, &size, &count) && size == 0 && count == 2;
       },
       true},
      {"counted of length 3", tag("cntd", 3, 0x81, {2, 0, 0}),
       [&](io::TaggedUnarchiver& r) {
         // The row expects false, so joining the calls with || makes it fail if either of them
         // accepts the tag.
         return r.readArray(fourCC("cntd"), buffer, 8, &size, &count) ||
                r.findTag(fourCC("cntd"), nullptr, nullptr, &count);
       },
       false},
      // The count must not be taken from the header of the tag that follows.
      {"counted of length 3 before another tag",
       concat({tag("cntd", 3, 0x81, {2, 0, 0}), tag("next", 0, 0x01)}),
       [&](io::TaggedUnarchiver& r) { return r.findTag(fourCC("cntd"), nullptr, nullptr, &count); },
       false},
      {"counted object of length 3 before another tag",
       concat({tag("cntd", 3, 0x82, {2, 0, 0}), tag("next", 0, 0x01)}),
       [&](io::TaggedUnarchiver& r) { return r.beginObject(fourCC("cntd"), &count); },
       false},
      {"string8 one shorter than the buffer", tag("path", 3, 0x08, {'/', 'a', 'b'}),
       [&](io::TaggedUnarchiver& r) {
         char text[4];
         return r.readString8(fourCC("path"), text, 4) && std::string(text) == "/ab";
       },
       true},
      {"string8 as long as the buffer", tag("path", 4, 0x08, {'/', 'a', 'b', 'c'}),
       [&](io::TaggedUnarchiver& r) {
         char text[4];
         return r.readString8(fourCC("path"), text, 4);
       },
       false},
      {"array as large as the buffer", tag("arry", 12, 0x81, Bytes(12, 1)),
       [&](io::TaggedUnarchiver& r) { return r.readArray(fourCC("arry"), buffer, 8, &size, &count); },
       true},
      {"array one past the buffer", tag("arry", 13, 0x81, Bytes(13, 1)),
       [&](io::TaggedUnarchiver& r) { return r.readArray(fourCC("arry"), buffer, 8, &size, &count); },
       false},
      {"data as large as the buffer", tag("data", 8, 0x01, Bytes(8, 1)),
       [&](io::TaggedUnarchiver& r) { return r.readData(fourCC("data"), buffer, 8, &size); },
       true},
      {"data one past the buffer", tag("data", 9, 0x01, Bytes(9, 1)),
       [&](io::TaggedUnarchiver& r) { return r.readData(fourCC("data"), buffer, 8, &size); },
       false},
      {"empty tag ending the archive", tag("last", 0, 0x01),
       [&](io::TaggedUnarchiver& r) { return r.findTag(fourCC("last"), nullptr, nullptr, nullptr); },
       true},
      {"header one byte short", Bytes{'l', 'a', 's', 't', 0, 0, 0, 0},
       [&](io::TaggedUnarchiver& r) { return r.findTag(fourCC("last"), nullptr, nullptr, nullptr); },
       false},
  };
  for (const Case& c : cases) {
    auto exact = std::make_unique<uint8_t[]>(c.bytes.size());
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    io::BufferRWStream stream(static_cast<const void*>(exact.get()), c.bytes.size());
    io::TaggedUnarchiver r(&stream);
    EXPECT_EQ(c.read(r), c.ok) << c.name;
  }
}

TEST(TaggedUnarchiver, WideTextCutBetweenThePairHalvesOnly) {
  // The middle unit is the last that fits. High halves run from D800 to DBFF, so the rows test
  // both ends of that range and the neighbours D7FF and DC00, which must be kept.
  struct {
    char16_t second;
    char16_t third;
    std::u16string expected;  // read into 3 units: room for two and the terminator
  } cases[] = {
      {0xDBFF, 0xDFFF, u"a"},  // the last high half
      {0xD800, 0xDC00, u"a"},  // the first high half
      {0xD7FF, u'x', std::u16string(u"a") + char16_t(0xD7FF)},
      {0xDC00, u'x', std::u16string(u"a") + char16_t(0xDC00)},  // a low half is not held back
  };
  for (const auto& c : cases) {
    // Each unit is stored low byte first, so D83D would become 3D D8.
    const Bytes bytes = tag("wide", 6, 0x04,
                            {'a', 0, static_cast<uint8_t>(c.second), static_cast<uint8_t>(c.second >> 8),
                             static_cast<uint8_t>(c.third), static_cast<uint8_t>(c.third >> 8)});
    io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    io::TaggedUnarchiver r(&stream);
    char16_t wide[3];
    ASSERT_TRUE(r.readWString(fourCC("wide"), wide, 3));
    EXPECT_EQ(std::u16string(wide), c.expected) << std::hex << static_cast<int>(c.second);
  }
}

TEST(TaggedUnarchiver, TypedReadTakesExactlyItsSize) {
  const Bytes bytes = concat({tag("four", 4, 0x07, {1, 2, 0, 0}), tag("thre", 3, 0x07, {1, 2, 3}),
                              tag("five", 5, 0x07, {1, 2, 3, 4, 5})});
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver r(&stream);
  uint32_t value = 7;
  EXPECT_TRUE(r.read(fourCC("four"), &value));
  EXPECT_EQ(value, 0x0201u);
  // The value is set once more and then has to survive three failures: a payload of 3 bytes, one
  // of 5 and a missing key. Unlike readData, the typed read refuses a payload shorter than its
  // destination.
  value = 7;
  EXPECT_FALSE(r.read(fourCC("thre"), &value));
  EXPECT_FALSE(r.read(fourCC("five"), &value));
  EXPECT_FALSE(r.read(fourCC("none"), &value));
  EXPECT_EQ(value, 7u);
}

TEST(TaggedUnarchiver, NestedLengthPastItsParentStaysInside) {
  // The object holds 13 bytes; its member claims 40. The tag after the object is still found.
  const Bytes bytes = concat({tag("outr", 13, 0x02), tag("data", 40, 0x01, {1, 2, 3, 4}),
                              tag("late", 1, 0x05, {5})});
  archive_test::saveSeed("nested_lie", bytes);
  auto exact = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  io::BufferRWStream stream(static_cast<const void*>(exact.get()), bytes.size());
  io::TaggedUnarchiver r(&stream);
  uint32_t count = 0;
  uint8_t buffer[64];
  uint64_t size;
  ASSERT_TRUE(r.beginObject(fourCC("outr"), &count));
  // The object ends 13 bytes after its header: 9 for the member's header and 4 of payload. The
  // member's length is measured against that end, so a claim of 40 is refused.
  EXPECT_FALSE(r.readData(fourCC("data"), buffer, sizeof(buffer), &size));
  EXPECT_FALSE(r.readData(fourCC("late"), buffer, sizeof(buffer), &size));  // outside the object
  r.endObject();
  ASSERT_TRUE(r.readData(fourCC("late"), buffer, sizeof(buffer), &size));
  EXPECT_EQ(buffer[0], 5);
}

TEST(TaggedUnarchiver, ReadingDepthIsBounded) {
  // One level more than the reader opens: an empty object inside 256 nested ones.
  Bytes bytes = tag("nest", 0, 0x02);
  // The nesting is built from the inside out, because each header states the size of everything
  // within it: the first wrapper has length 9, the next 18, and so on.
  for (uint32_t i = 0; i < io::MAX_OBJECT_DEPTH; ++i) {
    bytes = concat({tag("nest", static_cast<uint32_t>(bytes.size()), 0x02), bytes});
  }
  auto exact = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  io::BufferRWStream stream(static_cast<const void*>(exact.get()), bytes.size());
  io::TaggedUnarchiver r(&stream);
  uint32_t count;
  for (uint32_t i = 0; i < io::MAX_OBJECT_DEPTH; ++i) {
    ASSERT_TRUE(r.beginObject(fourCC("nest"), &count)) << i;
  }
  // The refused call opens nothing, so exactly as many endObject calls follow as there were
  // successful opens. One more would be fatal, as the death test shows.
  EXPECT_FALSE(r.beginObject(fourCC("nest"), &count));
  for (uint32_t i = 0; i < io::MAX_OBJECT_DEPTH; ++i) r.endObject();
}

// Builds a tag whose payload is a zero word, the stated decoded size and one LZ4 block; 0x41 is
// the raw type with the bit for compression. The stated size is written as given, so a caller can
// make it differ from what the block really decodes to.
Bytes compressedTag(const char (&key)[5], const Bytes& plain, uint32_t statedSize) {
  // The bound is LZ4's worst case for this input size, so compression has enough room; afterwards
  // the buffer is cut to the n bytes written.
  Bytes packed(LZ4_compressBound(static_cast<int>(plain.size())));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()),
                                     reinterpret_cast<char*>(packed.data()),
                                     static_cast<int>(plain.size()), static_cast<int>(packed.size()));
  packed.resize(static_cast<size_t>(n));
  Bytes payload;
  archive_test::appendU32(payload, 0);
  archive_test::appendU32(payload, statedSize);
  payload.insert(payload.end(), packed.begin(), packed.end());
  return tag(key, static_cast<uint32_t>(payload.size()), 0x41, payload);
}

Bytes sampleText(size_t size) {
  Bytes plain(size);
  // The text repeats every 13 bytes, which LZ4 compresses well, and the XOR changes the pattern
  // every 977 bytes, so data taken from the wrong distance does not compare equal.
  for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>("surveillance "[i % 13] ^ (i / 977));
  return plain;
}

TEST(TaggedUnarchiver, CompressedPayloadsFromMemoryAndFile) {
  const Bytes small = sampleText(100);
  const Bytes large = sampleText(300000);  // far beyond one ring of the block decoder
  const Bytes archive = concat({compressedTag("smal", small, 100), compressedTag("larg", large, 300000),
                                compressedTag("lies", small, 120)});
  archive_test::saveSeed("compressed", Bytes(archive.begin(), archive.begin() + 200));

  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(archive.data(), 1, archive.size(), file);
  // Rewinding is needed twice over: C requires repositioning between writing and reading one FILE,
  // and the reader takes the current position as the start of the archive.
  std::rewind(file);
  io::FileRWStream fileStream(file, true);
  io::BufferRWStream memoryStream(static_cast<const void*>(archive.data()), archive.size());
  for (io::IReadStream* stream : {static_cast<io::IReadStream*>(&memoryStream),
                                  static_cast<io::IReadStream*>(&fileStream)}) {
    io::TaggedUnarchiver r(stream);
    Bytes out(300000);
    uint64_t size = 0;
    // The limit is checked against the decoded size of 100, not the smaller stored size, so 99
    // must fail, and the same tag must still be readable afterwards.
    EXPECT_FALSE(r.readData(fourCC("smal"), out.data(), 99, &size));
    ASSERT_TRUE(r.readData(fourCC("smal"), out.data(), 100, &size));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), small);
    ASSERT_TRUE(r.readData(fourCC("larg"), out.data(), out.size(), &size));
    EXPECT_EQ(size, 300000u);
    EXPECT_EQ(out, large);
    EXPECT_FALSE(r.readData(fourCC("lies"), out.data(), out.size(), &size));  // decodes to 100
  }
}

TEST(TaggedUnarchiver, MapDataFromMemoryOnly) {
  const Bytes bytes = concat({tag("blob", 4, 0x01, {9, 8, 7, 6}), tag("next", 1, 0x05, {1})});
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver r(&stream);
  uint32_t length = 0;
  uint8_t type = 0;
  uint32_t count = 1;
  const void* data = r.mapData(fourCC("blob"), &length, &type, &count);
  // The pointer leads straight into the archive, just behind the nine header bytes, so no copy was
  // made.
  ASSERT_EQ(data, bytes.data() + 9);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(type, io::ADT_Raw);
  // The count was set to 1 beforehand, so this shows that an uncounted tag writes 0 and does not
  // leave the variable alone.
  EXPECT_EQ(count, 0u);
  r.unmapData(data);
  EXPECT_TRUE(r.findTag(fourCC("next"), &length, &type, &count));
  uint8_t value = 0;
  EXPECT_TRUE(r.readRaw(&value, 1, 0));
  EXPECT_EQ(value, 1);

  FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  io::FileRWStream fileStream(file, true);
  io::TaggedUnarchiver fromFile(&fileStream);
  // A file stream offers no memory to map, so the result is null and the caller has to fall back
  // on findTag and readRaw, as the next lines do.
  EXPECT_EQ(fromFile.mapData(fourCC("blob"), &length, &type, &count), nullptr);
  uint8_t tail[2];
  ASSERT_TRUE(fromFile.findTag(fourCC("blob"), &length, &type, &count));
  // Of the payload 9, 8, 7, 6 the bytes from offset 2 on are expected, 7 and 6, which is all that
  // tail has room for.
  ASSERT_TRUE(fromFile.readRaw(tail, 4, 2));
  EXPECT_EQ(tail[0], 7);
  EXPECT_EQ(tail[1], 6);
}

// The headers are read in the stream's memory when it maps the archive and through the stream
// otherwise; both find the same tags and leave the same cursor for every search.
TEST(TaggedUnarchiver, MappedAndUnmappedStreamsSearchAlike) {
  const Bytes sample = writeSample();
  const Bytes keys = concat({tag("key0", 1, 0x05, {0}), tag("key1", 1, 0x05, {1}),
                             tag("obj_", 21, 0x02, concat({tag("key1", 1, 0x05, {5}),
                                                           tag("key2", 2, 0x05, {6, 6})})),
                             tag("key1", 1, 0x05, {9}), tag("lies", 50, 0x01, {1, 2})});
  // Three bytes in front make positions in the stream differ from positions in the archive, so
  // mixing up the two changes the trace.
  const Bytes prefix = {'h', 'd', 'r'};
  for (const Bytes* archive : {&sample, &keys}) {
    const Bytes bytes = concat({prefix, *archive});
    // Turns a whole series of searches into one string: + and the count for an opened object, -
    // for one that did not open, the raw bytes for a read, and ! for a failed read. Opened objects
    // stay open, so later keys are looked up inside them.
    auto trace = [&](io::IReadStream* stream) {
      stream->seek(static_cast<int64_t>(prefix.size()), io::SO_Start);
      io::TaggedUnarchiver r(stream);
      std::string out;
      uint8_t buffer[64];
      uint64_t size = 0;
      uint32_t count = 0;
      // The order matters because each search starts where the last one ended. One list serves
      // both archives; a key that exists in only one of them tests a failed search in the other.
      for (const char* key : {"key1", "none", "key1", "key0", "root", "i32_", "dbl_", "chld", "dbl_",
                              "i32_", "obj_", "key2", "key1", "key1", "lies", "key0", "tail",
                              "utf8", "none", "recs"}) {
        char k[5];
        std::memcpy(k, key, 5);
        if (std::strcmp(key, "root") == 0 || std::strcmp(key, "chld") == 0 ||
            std::strcmp(key, "obj_") == 0) {
          out += r.beginObject(fourCC(k), &count) ? "+" + std::to_string(count) : "-";
        } else if (r.readData(fourCC(k), buffer, sizeof(buffer), &size)) {
          // The length is passed explicitly because payloads may contain zero bytes, which would
          // otherwise cut the text short.
          out += std::string(reinterpret_cast<const char*>(buffer), size);
        } else {
          out += "!";
        }
        out += '|';
      }
      return out;
    };
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    io::FileRWStream fileStream(file, true);
    io::BufferRWStream memoryStream(static_cast<const void*>(bytes.data()), bytes.size());
    EXPECT_EQ(trace(&memoryStream), trace(&fileStream));
  }
}

TEST(TaggedUnarchiver, ArchiveStartsAtTheStreamsPosition) {
  Bytes bytes = {'h', 'd', 'r', '!'};
  const Bytes body = tag("vers", 1, 0x05, {3});
  bytes.insert(bytes.end(), body.begin(), body.end());
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  stream.seek(4, io::SO_Start);
  io::TaggedUnarchiver r(&stream);
  uint8_t version = 0;
  uint64_t size;
  ASSERT_TRUE(r.readData(fourCC("vers"), &version, 1, &size));
  // Wrapping has to return to offset 4, where the reader was created. From offset 0, hdr! would be
  // taken for a key and the letters vers for its length.
  EXPECT_TRUE(r.readData(fourCC("vers"), &version, 1, &size));  // found again by wrapping
  EXPECT_EQ(version, 3);
}

TEST(TaggedUnarchiverDeathTest, ProgrammingErrors) {
  EXPECT_DEATH(io::TaggedUnarchiver(nullptr), "Condition \"stream\" failed");
  // The inner braces let several statements run in the child process. Closing an object when none
  // is open is a caller's error and ends the program, unlike bad archive data, which only makes a
  // read return false.
  EXPECT_DEATH(
      {
        io::DynamicBufferRWStream stream;
        io::TaggedUnarchiver r(&stream);
        r.endObject();
      },
      "!tagFrameStack_.empty\\(\\)");
}

}  // namespace
