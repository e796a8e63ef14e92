/*
 * Pins down the byte layout that the tagged archiver writes, and the ways it fails. Each item is a
 * 4-byte tag, a 4-byte little-endian payload length and a type byte, 9 bytes in all, followed by
 * the payload. Objects nest by enclosing their members between beginObject and endObject, and
 * their length covers everything inside. The tests write into memory streams and compare whole
 * buffers, so any change to the format shows up here.
 */
#include "foundation/io/tagged_archiver.h"

#include <gtest/gtest.h>

#include "archive_test_util.h"
#include "foundation/io/buffer_rw_stream.h"

namespace {

using archive_test::Bytes;
using io::fourCC;

Bytes bytesOf(const io::DynamicBufferRWStream& stream) {
  return Bytes(stream.data(), stream.data() + stream.size());
}

TEST(TaggedArchiver, WritesTheDocumentedExampleExactly) {
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver archiver(&stream);
  const int32_t five = 5;
  ASSERT_TRUE(archiver.beginObject(fourCC("obj1"), 2));
  ASSERT_TRUE(archiver.writeData(fourCC("int1"), &five, 4, io::ADT_Integer));
  ASSERT_TRUE(archiver.writeString(fourCC("txt1"), "ab"));
  ASSERT_TRUE(archiver.endObject());
  // The object length 0x1C is 28: 4 bytes of member count, 9 + 4 for the integer and 9 + 2 for the
  // text. Type 0x82 is the object type 0x02 with bit 0x80 set, which marks that a count follows
  // the header.
  const Bytes expected = {0x6F, 0x62, 0x6A, 0x31, 0x1C, 0x00, 0x00, 0x00, 0x82, 0x02, 0x00, 0x00, 0x00,
                          0x69, 0x6E, 0x74, 0x31, 0x04, 0x00, 0x00, 0x00, 0x07, 0x05, 0x00, 0x00, 0x00,
                          0x74, 0x78, 0x74, 0x31, 0x02, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62};
  EXPECT_EQ(bytesOf(stream), expected);
  archive_test::saveSeed("example", bytesOf(stream));
}

TEST(TaggedArchiver, HeaderForms) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*write)(io::TaggedArchiver&);
    Bytes expected;
  };
  const Case cases[] = {
      {"empty object", [](io::TaggedArchiver& a) { a.beginObject(fourCC("emty"), 0); a.endObject(); },
       archive_test::tag("emty", 0, 0x02)},
      {"one member, no count",
       [](io::TaggedArchiver& a) {
         // With one member the count is left out: the type stays 0x02 and the length is 9 + 1 =
         // 10.
         a.beginObject(fourCC("one_"), 1);
         const uint8_t v = 1;
         a.writeData(fourCC("bool"), &v, 1, io::ADT_Byte);
         a.endObject();
       },
       archive_test::concat({archive_test::tag("one_", 10, 0x02), archive_test::tag("bool", 1, 0x05, {1})})},
      {"three members, counted",
       [](io::TaggedArchiver& a) {
         // Three empty members take 9 bytes each, so the length is 27 plus 4 for the count.
         a.beginObject(fourCC("thre"), 3);
         a.writeData(fourCC("m1__"), "", 0, io::ADT_Raw);
         a.writeData(fourCC("m2__"), "", 0, io::ADT_Raw);
         a.writeData(fourCC("m3__"), "", 0, io::ADT_Raw);
         a.endObject();
       },
       archive_test::concat({archive_test::tag("thre", 4 + 27, 0x82, {3, 0, 0, 0}),
                             archive_test::tag("m1__", 0, 1), archive_test::tag("m2__", 0, 1),
                             archive_test::tag("m3__", 0, 1)})},
      {"UTF-16 of 5 units: 10 bytes, no terminator",
       [](io::TaggedArchiver& a) { a.writeWString(fourCC("name"), u"Hall\u00e9"); },
       archive_test::tag("name", 10, 0x04, {'H', 0, 'a', 0, 'l', 0, 'l', 0, 0xE9, 0})},
      {"array of 3 records of 16 bytes",
       [](io::TaggedArchiver& a) {
         uint8_t records[48];
         for (int i = 0; i < 48; ++i) records[i] = static_cast<uint8_t>(i);
         a.writeArray(fourCC("arr_"), 3, records, 48, io::ADT_Raw);
       },
       [] {
         // Only the element count precedes the data. The record size is not stored but follows
         // from the length: (52 - 4) / 3 = 16.
         Bytes payload = {3, 0, 0, 0};
         for (int i = 0; i < 48; ++i) payload.push_back(static_cast<uint8_t>(i));
         return archive_test::tag("arr_", 52, 0x81, payload);
       }()},
      {"8-bit text", [](io::TaggedArchiver& a) { a.writeString8(fourCC("path"), "/x"); },
       archive_test::tag("path", 2, 0x08, {'/', 'x'})},
  };
  for (const Case& c : cases) {
    io::DynamicBufferRWStream stream;
    io::TaggedArchiver archiver(&stream);
    c.write(archiver);
    EXPECT_EQ(bytesOf(stream), c.expected) << c.name;
  }
}

TEST(TaggedArchiver, ReportsAStreamThatIsFull) {
  // The first string takes 9 + 2 = 11 bytes, leaving one, so the second cannot fit.
  uint8_t buffer[12];
  io::BufferRWStream stream(buffer, sizeof(buffer));
  io::TaggedArchiver archiver(&stream);
  EXPECT_TRUE(archiver.writeString(fourCC("abcd"), "ab"));
  EXPECT_FALSE(archiver.writeString(fourCC("efgh"), "cd"));
  uint8_t readOnly[32] = {};
  // The cast to a const pointer picks the read-only form of the stream, so the write fails
  // although 32 bytes would be enough.
  io::BufferRWStream constStream(static_cast<const void*>(readOnly), sizeof(readOnly));
  io::TaggedArchiver constArchiver(&constStream);
  EXPECT_FALSE(constArchiver.writeString(fourCC("abcd"), "ab"));
}

TEST(TaggedArchiverDeathTest, NestingBeyondTheMarkerStackIsFatal) {
  // Each object left open keeps a marker on the stack, and 257 open ones exceed its limit.
  EXPECT_DEATH(
      {
        io::DynamicBufferRWStream stream;
        io::TaggedArchiver archiver(&stream);
        for (int i = 0; i < 257; ++i) archiver.beginObject(fourCC("nest"), 1);
      },
      "Marker stack exceeded, too many encapsulation levels!");
  // Ending an object that was never begun finds no marker. The expected message is a regular
  // expression, hence the escaped parentheses.
  EXPECT_DEATH(
      {
        io::DynamicBufferRWStream stream;
        io::TaggedArchiver archiver(&stream);
        archiver.endObject();
      },
      "markerStack_.size\\(\\) > 0");
}

}  // namespace
