/*
 * Exercises the store that maps 16-byte keys to 32-bit values, first in memory and then through a
 * tagged archive. archive() turns a writer function into bytes and readBack() passes bytes to the
 * store's read, so a test can use the output of write() or arrays damaged by hand. Keys and values
 * lie in two parallel arrays, and the tests check that these still match after removals, a round
 * trip and refused reads.
 */
#include "app/settings/app_settings_key_values.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"

namespace {

using io::fourCC;

// Keys made here differ in their first byte alone; the last byte is the same 0xA5 in each and the
// rest are zero.
app::AppSettingsKey key(uint8_t first) {
  app::AppSettingsKey k{};
  k.bytes[0] = first;
  k.bytes[15] = 0xA5;
  return k;
}

template <typename Write>
std::vector<uint8_t> archive(Write write) {
  io::DynamicBufferRWStream stream;
  io::TaggedArchiver writer(&stream);
  write(writer);
  // The bytes are copied out because the stream, and its buffer with it, ends with this function.
  return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

bool readBack(const std::vector<uint8_t>& bytes, app::AppSettingsKeyValues* out) {
  io::BufferRWStream stream(static_cast<const void*>(bytes.data()), bytes.size());
  io::TaggedUnarchiver reader(&stream);
  return out->read(reader);
}

// Returns 0xDEAD for a missing key, so no test may store that number as a value.
uint32_t valueOf(const app::AppSettingsKeyValues& kv, uint8_t k) {
  uint32_t value = 0xDEAD;
  return kv.get(key(k), &value) ? value : 0xDEAD;
}

TEST(AppSettingsKeyValuesTest, SetGetRemoveKeepTheArraysParallel) {
  app::AppSettingsKeyValues kv;
  EXPECT_TRUE(kv.isEmpty());
  kv.set(key('A'), 1);
  kv.set(key('B'), 2);
  kv.set(key('C'), 1);
  kv.set(key('B'), 2);  // an existing key keeps its place
  EXPECT_EQ(kv.size(), 3u);
  kv.remove(key('C'));
  // This key was never set; removing it must leave the other entries and the size alone.
  kv.remove(key('Z'));
  EXPECT_EQ(kv.size(), 2u);
  EXPECT_EQ(valueOf(kv, 'A'), 1u);
  EXPECT_EQ(valueOf(kv, 'B'), 2u);
  EXPECT_EQ(valueOf(kv, 'C'), 0xDEADu);
  kv.remove(key('A'));
  EXPECT_EQ(valueOf(kv, 'B'), 2u);  // the value moved with its key
  kv.clear();
  EXPECT_TRUE(kv.isEmpty());
}

TEST(AppSettingsKeyValuesTest, WritesBothArraysAndReadsThemBackPastTheInlineStorage) {
  app::AppSettingsKeyValues kv;
  // Values start at 1000, so a key paired with a neighbour's value is noticed.
  for (uint8_t i = 0; i < 40; ++i) kv.set(key(i), 1000u + i);
  const std::vector<uint8_t> bytes = archive([&](io::TaggedArchiver& w) { ASSERT_TRUE(kv.write(w)); });
  // "deke": 40 blocks of 16 bytes and "deva": 40 of 4, both arrays of raw blocks (type 129).
  ASSERT_EQ(bytes.size(), 9u + 4 + 40 * 16 + 9 + 4 + 40 * 4);
  // The type follows four bytes of key and four of length. The first array takes 9 + 4 + 640 = 653
  // bytes, so the second type lies at 653 + 8 = 661.
  EXPECT_EQ(bytes[8], 129);
  EXPECT_EQ(bytes[9 + 4 + 40 * 16 + 8], 129);
  app::AppSettingsKeyValues back;
  // An entry from before the read must be gone afterwards: reading replaces the contents and does
  // not merge.
  back.set(key(200), 5);
  ASSERT_TRUE(readBack(bytes, &back));
  EXPECT_EQ(back.size(), 40u);
  for (uint8_t i = 0; i < 40; ++i) EXPECT_EQ(valueOf(back, i), 1000u + i);
  EXPECT_EQ(valueOf(back, 200), 0xDEADu);
}

// Whatever the file holds, the two arrays come out with the same length: both or none.
TEST(AppSettingsKeyValuesTest, DamagedArraysLeaveBothEmpty) {
  const uint8_t keys[3][16] = {{1}, {2}, {3}};
  const uint32_t values[3] = {1, 2, 3};
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture and get both arrays as
    // arguments.
    void (*write)(io::TaggedArchiver&, const uint8_t (*)[16], const uint32_t*);
  };
  const Case cases[] = {
      {"three keys and two values",
       [](io::TaggedArchiver& w, const uint8_t (*k)[16], const uint32_t* v) {
         w.writeArray(fourCC("deke"), 3, k, 48, io::ADT_Raw);
         w.writeArray(fourCC("deva"), 2, v, 8, io::ADT_Raw);
       }},
      {"no values",
       [](io::TaggedArchiver& w, const uint8_t (*k)[16], const uint32_t*) {
         w.writeArray(fourCC("deke"), 3, k, 48, io::ADT_Raw);
       }},
      {"a count the payload does not hold",
       [](io::TaggedArchiver& w, const uint8_t (*k)[16], const uint32_t* v) {
         // 0x10000000 blocks of 16 bytes make 2^32 bytes, which wraps to 0 in 32-bit arithmetic,
         // while only 48 bytes follow.
         w.writeArray(fourCC("deke"), 0x10000000, k, 48, io::ADT_Raw);
         w.writeArray(fourCC("deva"), 3, v, 12, io::ADT_Raw);
       }},
      {"keys that are not an array",
       [](io::TaggedArchiver& w, const uint8_t (*k)[16], const uint32_t* v) {
         // The same 48 bytes written as plain data, without a count in front of them.
         w.writeData(fourCC("deke"), k, 48, io::ADT_Raw);
         w.writeArray(fourCC("deva"), 3, v, 12, io::ADT_Raw);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = archive([&](io::TaggedArchiver& w) { c.write(w, keys, values); });
    app::AppSettingsKeyValues back;
    // With an entry present beforehand, the emptiness checked below shows that a refused read also
    // drops the old contents.
    back.set(key(9), 9);
    EXPECT_FALSE(readBack(bytes, &back));
    EXPECT_TRUE(back.isEmpty());
  }
}

}  // namespace
