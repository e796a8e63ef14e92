/*
 * Checks the reading of a line information reply and the recognition of recorder products by name.
 * lineReply assembles a reply byte by byte, and a table varies its count, address and texts to
 * show which replies name a device and what is then filled in. The same reply is afterwards cut at
 * each shorter length.
 */
#include "video/lobby/lobby_remote_tc_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A line information reply with the given count, address and name texts.
std::vector<uint8_t> lineReply(uint32_t count, const std::string& address, const std::string& name,
                               const std::string& extra = "x") {
  // The first six bytes are the MAC whose last byte, 0x55, is checked below. The numbers appended
  // after these twelve bytes go high byte first.
  std::vector<uint8_t> out = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0, 1, 0, 2};
  auto u16 = [&out](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  // A text is a 16-bit length and its characters without a terminator, so "Hall" becomes 00 04 48
  // 61 6C 6C.
  auto text = [&](const std::string& t) {
    u16(static_cast<uint16_t>(t.size()));
    out.insert(out.end(), t.begin(), t.end());
  };
  // Shifts of 24, 16, 8 and 0 put the high byte first: a count of 2 is 00 00 00 02.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(count >> shift));
  u16(80);
  u16(8080);
  u16(443);
  u16(8443);
  text(address);
  text(extra);
  text(name);
  return out;
}

TEST(RemoteTcReplies, LineInformationNamesADeviceOnlyWhenWhole) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool device;
    bool ipv6;
    std::u16string name;
  };
  // Too long both as a name and as an address, with different results: the name is dropped and the
  // device kept, while the address refuses the reply.
  const std::string longText(64, 'a');
  const Case cases[] = {
      {"IPv4 and a name", lineReply(2, "10.0.0.7", "Entrance"), true, false, u"Entrance"},
      {"IPv6", lineReply(3, "fe80::1", "Hall"), true, true, u"Hall"},
      {"a one-character name", lineReply(2, "10.0.0.7", "E"), true, false, u""},
      {"an overlong name", lineReply(2, "10.0.0.7", longText), true, false, u""},
      {"a count below 2", lineReply(1, "10.0.0.7", "Entrance"), false, false, u""},
      {"no valid address", lineReply(2, "255.255.255.255", "Entrance"), false, false, u""},
      {"a zero IPv6 address", lineReply(2, "::", "Entrance"), false, false, u""},
      {"an overlong address", lineReply(2, longText, "Entrance"), false, false, u""},
      {"an overlong middle text", lineReply(2, "10.0.0.7", "Entrance", std::string(104, 'b')),
       false, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lby::RemoteLineInfo info;
    EXPECT_EQ(lby::readRemoteLineInfo(c.bytes.data(), c.bytes.size(), &info), c.device);
    // After a refusal the contents of info are not looked at.
    if (!c.device) continue;
    EXPECT_EQ(info.mac[5], 0x55);
    EXPECT_EQ(info.localHttpPort, 80);
    EXPECT_EQ(info.externalHttpsPort, 8443);
    EXPECT_EQ(info.ipv4[3], c.ipv6 ? 0 : 7);
    EXPECT_EQ(info.ipv6[15], c.ipv6 ? 1 : 0);
    EXPECT_EQ(std::u16string(info.name), c.name);
  }
  // Every cut of a whole reply is refused or read without reading past its end.
  const std::vector<uint8_t> whole = lineReply(2, "10.0.0.7", "Entrance");
  for (size_t size = 0; size < whole.size(); ++size) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    lby::RemoteLineInfo info;
    const bool device = lby::readRemoteLineInfo(cut.data(), cut.size(), &info);
    if (device) {
      // The name is the last text, so a cut reply that is still accepted has lost part of it. It
      // must then be empty, not shortened.
      EXPECT_EQ(std::u16string(info.name), u"");
    }
  }
}

TEST(RemoteTcReplies, RecorderProductsByTheirFifthAndSixthCharacters) {
  struct Case {
    const char* product;
    bool recorder;
  };
  // With F in fifth place, C, 8 and 9 in sixth are accepted and A is not. "ABCDCF" has the two
  // characters swapped, and "ABCDF" ends before the sixth.
  const Case cases[] = {{"ABCDFC", true},  {"ABCDF8-x", true}, {"ABCDF9", true}, {"ABCDFA", false},
                        {"ABCDCF", false}, {"ABCDF", false},   {"", false}};
  for (const Case& c : cases) EXPECT_EQ(lby::isRecorderProduct(c.product), c.recorder) << c.product;
}

}  // namespace
