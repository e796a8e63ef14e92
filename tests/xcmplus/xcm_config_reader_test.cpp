#include "xcmplus/xcm_config_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

using xcmplus::XcmInputStream;
using xcmplus::XcmOutputStream;

namespace {

// Two keys, two groups; the second group's last entry claims more bytes than remain.
XcmOutputStream groupedReply() {
  XcmOutputStream s;
  s.writeU32(0).writeU16(2).writeU64(0).writeU16(1).writeU16(37).writeU16(2).writeU16(0);
  s.writeU16(0).writeU16(1).writeU16(4).writeU32(7).writeU16(37).writeU16(2).writeBytes("ab", 2);
  s.writeU16(0).writeU16(1).writeU16(4).writeU32(8).writeU16(37).writeU16(50).writeBytes("xy", 2);
  return s;
}

TEST(XcmConfigReaderTest, WalksGroupsAndEntries) {
  XcmOutputStream reply = groupedReply();
  XcmInputStream in(reply.data(), reply.size());
  XcmConfigReader reader;
  ASSERT_TRUE(reader.open(in));
  EXPECT_EQ(reader.keyCount(), 2);
  EXPECT_EQ(reader.groupCount(), 2);
  std::vector<std::string> seen;
  while (reader.nextGroup()) {
    uint16_t tag, length;
    while (const uint8_t* data = reader.nextEntry(tag, length)) {
      seen.push_back(std::to_string(tag) + ":" + std::string(reinterpret_cast<const char*>(data), length));
    }
    seen.push_back("|" + std::to_string(length));
  }
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], std::string("1:\0\0\0\x07", 6));
  EXPECT_EQ(seen[1], "37:ab");
  EXPECT_EQ(seen[2], "|2");
  EXPECT_EQ(seen[3], std::string("1:\0\0\0\x08", 6));
  EXPECT_EQ(seen[4], "|0");   // the overlong entry: rest skipped, length 0
  EXPECT_EQ(in.unread(), 0u);
}

TEST(XcmConfigReaderTest, ShortRepliesGiveNothing) {
  const uint8_t tiny[13] = {};
  XcmInputStream small(tiny, sizeof tiny);
  XcmConfigReader reader;
  EXPECT_FALSE(reader.open(small));
  EXPECT_FALSE(reader.nextGroup());
  // A key count that the reply cannot hold becomes 0.
  XcmOutputStream s;
  s.writeU32(0).writeU16(100).writeU64(0).writeU16(1);
  XcmInputStream in(s.data(), s.size());
  ASSERT_TRUE(reader.open(in));
  EXPECT_EQ(reader.keyCount(), 0);
  EXPECT_FALSE(reader.nextGroup());
}

}  // namespace
