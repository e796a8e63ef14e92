/*
 * Runs a tagged archiver over a temporary file to show that a stream can write, jump back to patch
 * earlier bytes and read the result again. It then checks the position, end-of-file, partial-read
 * and refusal rules of the stream itself.
 */
#include "foundation/io/file_rw_stream.h"

#include <gtest/gtest.h>

#include "foundation/io/tagged_archiver.h"

namespace {

TEST(FileRWStream, WritesPatchesAndReadsBack) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  io::FileRWStream stream(file, true);
  {
    io::TaggedArchiver archiver(&stream);
    ASSERT_TRUE(archiver.beginObject(io::fourCC("obj1"), 1));
    ASSERT_TRUE(archiver.writeString(io::fourCC("txt1"), "ab"));
    ASSERT_TRUE(archiver.endObject());  // seeks back into the file to patch the length
  }
  // Twenty bytes: a 9-byte object header and 11 bytes of contents. The position is back at the end
  // after the patch.
  EXPECT_EQ(stream.tell(), 9u + 11u);
  // True as soon as the position is at the end, without a read having failed first.
  EXPECT_TRUE(stream.eof());
  ASSERT_TRUE(stream.seek(4, io::SO_Start));
  EXPECT_FALSE(stream.eof());
  uint8_t length[4];
  ASSERT_EQ(stream.read(length, 4), 4u);
  // The length at offset 4 counts the contents and leaves out the 9-byte header.
  EXPECT_EQ(length[0], 11);
  ASSERT_TRUE(stream.seek(-2, io::SO_End));
  char tail[8];
  // A read across the end returns the two bytes that are there, not an error.
  EXPECT_EQ(stream.read(tail, sizeof(tail)), 2u);
  EXPECT_EQ(std::string(tail, 2), "ab");
  EXPECT_TRUE(stream.eof());
  EXPECT_EQ(stream.map(1), nullptr);
  EXPECT_FALSE(stream.seek(0, 3));
}

}  // namespace
