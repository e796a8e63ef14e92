#include "video/lobby/launch_uri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "video/lobby/lobby_info.h"

namespace {

struct UriCase {
  const char* uri;
  int result;
  const char* host;
  uint16_t port;
  uint32_t flags;
  uint32_t type;
  int32_t line;
  uint8_t mac[6];
};


TEST(LaunchUri, TheTableOfKeys) {
  const UriCase cases[] = {
      {"tavikvireska://10.0.0.7:8443/connect?ssl=on&type=mirt&line=2&mac=00-11-22-33-44-55",
       lby::LUR_Connect, "10.0.0.7", 8443, 1, lby::LOBBY_TYPE_DEVICES, 2, {0, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"tavikvireska://10.0.0.7:8443?ssl=on&type=mirt&line=2&mac=00-11-22-33-44-55",
       lby::LUR_NoConnect, "10.0.0.7", 8443, 1, lby::LOBBY_TYPE_DEVICES, 2, {0, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"tavikvireska://site.example.test/connect?ssl=off", lby::LUR_Connect, "site.example.test", 80, 0, 0, -1, {}},
      {"tavikvireska://site.example.test/connect", lby::LUR_Connect, "site.example.test", 443, 1, 0, -1, {}},
      {"tavikvireska://h/connect?ssl=maybe&ssl=off", lby::LUR_Connect, "h", 80, 0, 0, -1, {}},
      {"tavikvireska://h/connect?ssl=on&ssl=off", lby::LUR_Connect, "h", 443, 1, 0, -1, {}},
      {"tavikvireska://h?type=kyvo", lby::LUR_NoConnect, "h", 443, 1, lby::LOBBY_TYPE_RECORDER, -1, {}},
      {"tavikvireska://h?type=dorn", lby::LUR_NoConnect, "h", 443, 1, lby::LOBBY_TYPE_MANAGEMENT, -1, {}},
      {"tavikvireska://h?type=zorb", lby::LUR_NoConnect, "h", 443, 1, 0, -1, {}},
      {"tavikvireska://h?type=MIRT&type=mirt", lby::LUR_NoConnect, "h", 443, 1, 0, -1, {}},
      {"tavikvireska://h?line=7&line=9", lby::LUR_NoConnect, "h", 443, 1, 0, 7, {}},
      {"tavikvireska://h?line=abc", lby::LUR_NoConnect, "h", 443, 1, 0, 0, {}},
      {"tavikvireska://h?line=99999999999", lby::LUR_NoConnect, "h", 443, 1, 0, INT32_MAX, {}},
      {"tavikvireska://h?line=-99999999999", lby::LUR_NoConnect, "h", 443, 1, 0, INT32_MIN, {}},
      {"tavikvireska://h?mac=00%3A11%3A22%3A33%3A44", lby::LUR_NoConnect, "h", 443, 1, 0, -1, {0, 0x11, 0x22, 0x33, 0, 0}},
      {"tavikvireska://h?mac=01%3a11-22", lby::LUR_NoConnect, "h", 443, 1, 0, -1, {1, 0, 0, 0, 0, 0}},
      {"tavikvireska://h?mac=00%3A11-22&mac=AA-BB-CC-DD-EE-FF", lby::LUR_NoConnect, "h", 443, 1, 0, -1,
       {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
      {"tavikvireska://h?mac=0a-1b-2c-3d-4e-5f&mac=11-11-11-11-11-11", lby::LUR_NoConnect, "h", 443, 1, 0, -1,
       {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
      // A MAC ending in 0 is found as well: the first one found wins.
      {"tavikvireska://h?mac=01-02-03-04-05-00&mac=AA-BB-CC-DD-EE-FF", lby::LUR_NoConnect, "h", 443, 1, 0, -1,
       {1, 2, 3, 4, 5, 0}},
      {"tavikvireska://h?mac=001-22-33-44-55-66", lby::LUR_NoConnect, "h", 443, 1, 0, -1, {}},
      {"tavikvireska://h?mac=1%3A2%3A3%3A4%3A5%3A6", lby::LUR_NoConnect, "h", 443, 1, 0, -1, {1, 2, 3, 4, 5, 6}},
      {"tavikvireska://h/other/connect", lby::LUR_NoConnect, "h", 443, 1, 0, -1, {}},
      {"https://h/connect", lby::LUR_OtherScheme, nullptr, 0, 0, 0, 0, {}},
      {"tavikvireska://user@/connect", lby::LUR_BadAddress, nullptr, 0, 0, 0, 0, {}},
      {"tavikvireska://h w/connect", lby::LUR_Invalid, nullptr, 0, 0, 0, 0, {}},
      {"", lby::LUR_Invalid, nullptr, 0, 0, 0, 0, {}},
  };
  for (const UriCase& c : cases) {
    SCOPED_TRACE(c.uri);
    lby::LaunchUriState state(1);
    lby::LaunchRequest request;
    ASSERT_EQ(lby::parseLaunchUri(&state, c.uri, &request), c.result);
    if (!c.host) continue;
    EXPECT_STREQ(request.address.hostname, c.host);
    if (c.port != 80 && c.port != 443) {
      EXPECT_EQ(request.address.port, c.port);
    }
    EXPECT_EQ(request.address.flags, c.flags);
    EXPECT_EQ(request.siteType, c.type);
    EXPECT_EQ(request.line, c.line);
    EXPECT_EQ(std::memcmp(request.mac, c.mac, 6), 0);
    EXPECT_EQ(request.connect, c.result == lby::LUR_Connect ? 1u : 0u);
  }
}

TEST(LaunchUri, CredentialsReachTheRequestButThePasswordIsNotRemembered) {
  lby::LaunchUriState state(1);
  lby::LaunchRequest request;
  const char* uri = "tavikvireska://admin:S3cret@10.0.0.7:8443/connect?ssl=on";
  ASSERT_EQ(lby::parseLaunchUri(&state, uri, &request), lby::LUR_Connect);
  EXPECT_STREQ(request.address.user, "admin");
  EXPECT_STREQ(request.address.password, "S3cret");
  EXPECT_STREQ(request.address.hostname, "10.0.0.7");
  EXPECT_EQ(request.address.port, 8443);
  EXPECT_STREQ(state.lastUri(), "tavikvireska://admin@10.0.0.7:8443/connect?ssl=on");
  EXPECT_EQ(std::string(state.lastUri()).find("S3cret"), std::string::npos);
}

TEST(LaunchUri, RepeatsAreRefusedOnlyWithoutAcceptRepeatsUntilReset) {
  const char* uri = "tavikvireska://u:one@h/connect";
  lby::LaunchRequest request;
  lby::LaunchUriState strict(0);
  EXPECT_EQ(lby::parseLaunchUri(&strict, uri, &request), lby::LUR_Connect);
  EXPECT_EQ(lby::parseLaunchUri(&strict, uri, &request), lby::LUR_Invalid);
  // The remembered form has no password, so another password is still the same URI.
  EXPECT_EQ(lby::parseLaunchUri(&strict, "tavikvireska://u:two@h/connect", &request), lby::LUR_Invalid);
  strict.reset();
  EXPECT_EQ(lby::parseLaunchUri(&strict, uri, &request), lby::LUR_Connect);

  lby::LaunchUriState lenient(1);
  EXPECT_EQ(lby::parseLaunchUri(&lenient, uri, &request), lby::LUR_Connect);
  EXPECT_EQ(lby::parseLaunchUri(&lenient, uri, &request), lby::LUR_Connect);
}

TEST(LaunchUri, OverlongUrisAreInvalid) {
  lby::LaunchUriState state(1);
  lby::LaunchRequest request;
  const std::string base = "tavikvireska://h/connect?x=";
  const std::string fits = base + std::string(255 - base.size(), 'a');
  const std::string over = fits + "a";
  EXPECT_EQ(lby::parseLaunchUri(&state, over.c_str(), &request), lby::LUR_Invalid);
  // 255 characters pass the text check; the 30-character parameter limit then refuses it.
  EXPECT_EQ(lby::parseLaunchUri(&state, fits.c_str(), &request), lby::LUR_Invalid);
  const std::string longHost = "tavikvireska://" + std::string(200, 'h') + "/connect";
  EXPECT_EQ(lby::parseLaunchUri(&state, longHost.c_str(), &request), lby::LUR_BadAddress);
}

TEST(LaunchUri, StripPasswordLeavesUrisWithoutOneAlone) {
  struct Case {
    const char* in;
    uint32_t capacity;
    const char* out;
  };
  const Case cases[] = {
      {"tavikvireska://h/connect", 256, "tavikvireska://h/connect"},
      {"tavikvireska://u@h:1/connect", 256, "tavikvireska://u@h:1/connect"},
      {"tavikvireska://u:p@h", 256, "tavikvireska://u@h"},
      {"tavikvireska://h/x?mail=a@b", 256, "tavikvireska://h/x?mail=a@b"},
      {"tavikvireska://u:p@h/x", 8, "tavikvi"},
      {"tavikvireska://u:p@h/x", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // A canary after the capacity shows a write past it.
    char out[257];
    std::memset(out, '#', sizeof(out));
    lby::stripUriPassword(c.in, out, c.capacity);
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(out[c.capacity], '#') << c.capacity;
  }
}

}  // namespace
