#include "foundation/utils/uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

sys::UUID sequence() {
  sys::UUID id;
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(i);
  return id;
}

TEST(UUID, PrintsBytesInMemoryOrder) {
  char text[37];
  sys::uuidToString(text, sequence(), true);
  EXPECT_STREQ(text, "00010203-0405-0607-0809-0a0b0c0d0e0f");
  sys::UUID high;
  std::memset(high.bytes, 0xab, 16);
  sys::uuidToString(text, high, false);
  EXPECT_STREQ(text, "ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB");
}

TEST(UUID, ParsesEveryWrittenForm) {
  const char* forms[] = {
      "00010203-0405-0607-0809-0a0b0c0d0e0f",
      "00010203-0405-0607-0809-0A0B0C0D0E0F",
      "{00010203-0405-0607-0809-0a0b0c0d0e0f}",
      "000102030405060708090a0b0c0d0e0f",
      "{000102030405060708090a0b0c0d0e0f}",
      "00010203-0405-0607-0809-0a0b0c0d0e0f-ff",  // digits after the 32nd are ignored
  };
  for (const char* form : forms) {
    sys::UUID id;
    std::memset(id.bytes, 0xee, 16);
    sys::uuidFromString(&id, form);
    EXPECT_EQ(id, sequence()) << form;
  }
}

TEST(UUID, ShortTextKeepsTheRestAndAnOddDigitFillsTheHighHalf) {
  sys::UUID id;
  std::memset(id.bytes, 0xee, 16);
  sys::uuidFromString(&id, "12-3");
  EXPECT_EQ(id.bytes[0], 0x12);
  EXPECT_EQ(id.bytes[1], 0x30);
  for (int i = 2; i < 16; ++i) EXPECT_EQ(id.bytes[i], 0xee) << i;
}

TEST(UUID, CreatedIdentifiersAreVersion4AndRoundTrip) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    sys::UUID id;
    ASSERT_TRUE(sys::createUUID(&id));
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] & 0xc0, 0x80);
    char text[37];
    sys::uuidToString(text, id, i % 2 == 0);
    EXPECT_EQ(std::strlen(text), 36u);
    sys::UUID back;
    sys::uuidFromString(&back, text);
    EXPECT_EQ(back, id);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UUID, EqualityAndValidity) {
  struct {
    int changedByte;  // -1: none
    bool valid;
  } cases[] = {{-1, false}, {0, true}, {7, true}, {8, true}, {15, true}};
  for (const auto& c : cases) {
    sys::UUID id{};
    if (c.changedByte >= 0) id.bytes[c.changedByte] = 0x80;
    EXPECT_EQ(sys::isValidUUID(id), c.valid) << c.changedByte;
    sys::UUID other = id;
    EXPECT_TRUE(sys::uuidEquals(id, other));
    EXPECT_TRUE(id == other);
    // A difference in any one byte, in either half, tells them apart.
    for (int byte = 0; byte < 16; ++byte) {
      for (uint8_t bit : {uint8_t{0x01}, uint8_t{0x80}}) {
        other = id;
        other.bytes[byte] ^= bit;
        EXPECT_FALSE(sys::uuidEquals(id, other)) << byte;
        EXPECT_FALSE(other == id) << byte;
      }
    }
  }
}

}  // namespace
