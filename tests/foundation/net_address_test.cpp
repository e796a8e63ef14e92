#include "foundation/net/net_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AddressCase {
  const char* url;
  const char* host;
  uint16_t port;
  const char* user;
  const char* password;
  uint32_t flags;
  const char* rest;
};

TEST(ParseAddress, Table) {
  const AddressCase cases[] = {
      {"https://host", "host", 443, "", "", net::NAF_Secure | net::NAF_HttpScheme | net::NAF_HostName, ""},
      {"http://host:8080/a", "host", 8080, "", "", 32 | 8 | 64, "/a"},
      {"xcmp://10.0.0.5", "10.0.0.5", 1756, "", "", net::NAF_IPv4, ""},
      {"http://us%40er:pa%3Ass@cam/p", "cam", 80, "us@er", "pa:ss", 32 | 16 | 8, "/p"},
      {"http://[fe80::1]:81/x", "[fe80::1]", 81, "", "", 32 | 2 | 64, "/x"},
      {"http://[FE80::1]", "[FE80::1]", 80, "", "", 32 | 2, ""},
      {"http:// 192.168.000.010/x", "192.168.0.10", 80, "", "", 32 | 4, "/x"},
      {"http://host:", "host", 80, "", "", 32 | 8, ":"},
      {"http://host:ab", "host", 80, "", "", 32 | 8 | 64, "ab"},
      {"HTTP://host", "host", 80, "", "", 32 | 8, ""},
      {"Https://h/", "h", 443, "", "", 33 | 8, "/"},
      {"plainhost:99", "plainhost", 99, "", "", 8 | 64, ""},
      {"http://admin:@h", "h", 80, "admin", "", 32 | 16 | 8, ""},
      // An "@" in the path is not user information.
      {"http://good/x@evil", "good", 80, "", "", 32 | 8, "/x@evil"},
      // A dotted text with a number above 255 is a name.
      {"http://1.2.3.999/", "1.2.3.999", 80, "", "", 32 | 8, "/"},
      // An IPv4 literal needs a delimiter after it; otherwise the text is a name.
      {"http://192.168.1.1.example.com/", "192.168.1.1.example.com", 80, "", "", 32 | 8, "/"},
      {"http://192.168.1.1:8080?q", "192.168.1.1", 8080, "", "", 32 | 4 | 64, "?q"},
      {"http://192.168.1.1#f", "192.168.1.1", 80, "", "", 32 | 4, "#f"},
      // Bracketed IPv6 runs to its closing bracket, zone included.
      {"http://[::ffff:192.0.2.1]:8443/", "[::ffff:192.0.2.1]", 8443, "", "", 32 | 2 | 64, "/"},
      {"http://[fe80::1%25eth0]:81/", "[fe80::1%25eth0]", 81, "", "", 32 | 2 | 64, "/"},
      {"http://[FE80::1]/", "[FE80::1]", 80, "", "", 32 | 2, "/"},
      {"http://[::1]?q", "[::1]", 80, "", "", 32 | 2, "?q"},
      // The user information ends at the last "@" of the authority.
      {"http://user:p@ss@host/", "host", 80, "user", "p@ss", 32 | 16 | 8, "/"},
      {"http://a@b@c:81/", "c", 81, "a@b", "", 32 | 16 | 8 | 64, "/"},
      // Refused: 20-character user, port beyond 16 bits.
      {"http://abcdefghijklmnopqrst:pw@h/x", "", 0, "", "", 0, ""},
      {"http://h:65536/x", "", 0, "", "", 0, ""},
      // Refused: a port followed by anything but a delimiter.
      {"http://host:80:90/", "", 0, "", "", 0, ""},
      {"http://host:80x", "", 0, "", "", 0, ""},
      // Refused: unclosed, empty or malformed brackets.
      {"http://[::1/x", "", 0, "", "", 0, ""},
      {"http://[::1", "", 0, "", "", 0, ""},
      {"http://[]/", "", 0, "", "", 0, ""},
      {"http://[%25eth0]/", "", 0, "", "", 0, ""},
      {"http://[fe80::1%25]/", "", 0, "", "", 0, ""},
      {"http://[fe80::1%eth0]/", "", 0, "", "", 0, ""},
      {"http://[fe80::1%25e/h]/", "", 0, "", "", 0, ""},
      {"http://[fe80::1%25e!]/", "", 0, "", "", 0, ""},
      {"http://[g::1]/", "", 0, "", "", 0, ""},
      {"http://[::1]x/", "", 0, "", "", 0, ""},
  };
  for (const AddressCase& c : cases) {
    char host[128] = "junk";
    char user[64] = "junk";
    char password[44] = "junk";
    uint16_t port = 7;
    uint32_t flags = 99;
    const char* rest = net::parseAddress(c.url, host, &port, user, sizeof(user), password,
                                         sizeof(password), &flags);
    EXPECT_STREQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_STREQ(user, c.user) << c.url;
    EXPECT_STREQ(password, c.password) << c.url;
    EXPECT_EQ(flags, c.flags) << c.url;
    EXPECT_STREQ(rest, c.rest) << c.url;
  }
}

TEST(ParseAddress, HostLengthLimit) {
  struct {
    std::string host;
    bool accepted;
  } cases[] = {
      {std::string(127, 'h'), true},
      {std::string(128, 'h'), false},
      {"[0:0:0:0:0:0:0:1%25" + std::string(107, 'z') + "]", true},  // 127 characters
      {"[0:0:0:0:0:0:0:1%25" + std::string(108, 'z') + "]", false},
  };
  for (const auto& c : cases) {
    const std::string url = "http://" + c.host + "/p";
    char host[128] = "junk";
    uint16_t port = 0;
    const char* rest = net::parseAddress(url.c_str(), host, &port, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(std::string(host), c.accepted ? c.host : "") << c.host.size();
    EXPECT_STREQ(rest, c.accepted ? "/p" : "") << c.host.size();
  }
}

TEST(ParseAddress, LongestCredentialsKeptWhole) {
  const std::string user19(19, 'u');
  const std::string password43 = "p%3A" + std::string(41, 'x');  // decodes to 43 characters
  const std::string url = "https://" + user19 + ":" + password43 + "@h";
  net::NetAddress address;
  address.parseURL(url.c_str());
  EXPECT_STREQ(address.hostname, "h");
  EXPECT_EQ(std::string(address.user), user19);
  EXPECT_EQ(std::string(address.password), "p:" + std::string(41, 'x'));
  EXPECT_EQ(std::string(address.password).size(), 43u);

  const std::string tooLong = "https://u:" + std::string(44, 'x') + "@h";
  address.parseURL(tooLong.c_str());
  EXPECT_FALSE(address.isValid());
  EXPECT_STREQ(address.password, "");
}

TEST(NetAddress, RecordOperations) {
  net::NetAddress address;
  EXPECT_EQ(address.parseURL(nullptr), nullptr);
  EXPECT_EQ(address.flags, 0u);
  EXPECT_STREQ(address.parseURL("https://host:8443/p?q"), "/p?q");
  EXPECT_TRUE(address.isSecure());
  EXPECT_EQ(address.port, 8443);

  EXPECT_FALSE(address.setCredentials(std::string(64, 'u').c_str(), "pw", false));
  EXPECT_TRUE(address.isSecure());  // unchanged by the refusal
  EXPECT_TRUE(address.setCredentials("us er", "p@ss:", true));
  char url[128];
  ASSERT_TRUE(address.toURL(url, sizeof(url), true));
  EXPECT_STREQ(url, "https://us%20er:p%40ss%3A@host:8443");
  ASSERT_TRUE(address.toURL(url, sizeof(url), false));
  EXPECT_STREQ(url, "https://host:8443");
  // Holds the URL but not its port suffix.
  EXPECT_FALSE(address.toURL(url, sizeof("https://host"), false));
  EXPECT_STREQ(url, "https://host");

  address.parseURL("xcmp://10.0.0.5");
  ASSERT_TRUE(address.toURL(url, sizeof(url), true));
  EXPECT_STREQ(url, "http://10.0.0.5:1756");

  EXPECT_TRUE(address.setHost("camera", 0));
  EXPECT_STREQ(address.user, "");
  ASSERT_TRUE(address.toURL(url, sizeof(url), false));
  EXPECT_STREQ(url, "http://camera");
  EXPECT_FALSE(address.setHost(std::string(128, 'h').c_str(), 1));
  EXPECT_FALSE(address.isValid());
  EXPECT_FALSE(address.toURL(url, sizeof(url), false));
  EXPECT_STREQ(url, "");
}

TEST(NetAddress, RecordLimits) {
  net::NetAddress address;
  address.init();
  EXPECT_TRUE(address.setHost(std::string(127, 'h').c_str(), 1));
  EXPECT_EQ(std::string(address.hostname), std::string(127, 'h'));

  struct {
    size_t user;
    size_t password;
    bool accepted;
  } credentials[] = {{63, 43, true}, {64, 0, false}, {0, 44, false}, {0, 0, true}};
  for (const auto& c : credentials) {
    address.init();
    const std::string user(c.user, 'u');
    const std::string password(c.password, 'p');
    EXPECT_EQ(address.setCredentials(user.c_str(), password.c_str(), true), c.accepted) << c.user;
    EXPECT_EQ(std::string(address.user), c.accepted ? user : "") << c.user;
    EXPECT_EQ(std::string(address.password), c.accepted ? password : "") << c.user;
    EXPECT_EQ(address.isSecure(), c.accepted) << c.user;
  }
  EXPECT_TRUE(address.setCredentials("u", "p", true));
  EXPECT_TRUE(address.setCredentials("u", "p", false));
  EXPECT_FALSE(address.isSecure());

  // The record keeps the secure flag only.
  address.parseURL("http://10.0.0.1:80/");
  EXPECT_EQ(address.flags, 0u);
  address.parseURL("https://[::1]:80/");
  EXPECT_EQ(address.flags, uint32_t(net::NAF_Secure));
  EXPECT_STREQ(address.hostname, "[::1]");
}

TEST(IPv4, CheckAndFormat) {
  struct {
    const char* text;
    int mode;
    bool ok;
    uint8_t bytes[4];
  } cases[] = {
      {"192.168.1.2", 0, true, {192, 168, 1, 2}},
      {"1.2.3.4.5", 0, true, {1, 2, 3, 4}},
      {"0.0.0.0", 0, false, {}},
      {"0.0.0.0", 2, true, {0, 0, 0, 0}},
      {"255.255.255.255", 0, false, {}},
      {"255.255.255.255", 1, true, {255, 255, 255, 255}},
      {"1.2.3", 0, false, {}},
      {"1.2.3.256", 0, false, {}},
      {"1.2.3.4x", 0, false, {}},
      {"1..2.3", 0, false, {}},
      {"99999999999999999999.1.1.1", 0, false, {}},
      {"10.0.0.0", net::IPV4_RefuseAny, true, {10, 0, 0, 0}},
      {"0.0.0.1", net::IPV4_RefuseAny, true, {0, 0, 0, 1}},
      {"0.0.0.0", net::IPV4_RefuseAny, false, {}},
      {"255.255.255.254", net::IPV4_RefuseBroadcast, true, {255, 255, 255, 254}},
      {"255.255.255.255", net::IPV4_RefuseBroadcast, false, {}},
  };
  for (const auto& c : cases) {
    uint8_t out[4] = {};
    EXPECT_EQ(net::isIPv4Address(c.text, out, c.mode), c.ok) << c.text;
    if (c.ok) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.text;
    }
  }
  const uint8_t bytes[4] = {10, 0, 255, 1};
  char text[16];
  EXPECT_TRUE(net::ipv4ToString(bytes, text, sizeof(text)));
  EXPECT_STREQ(text, "10.0.255.1");
  const uint8_t broadcast[4] = {255, 255, 255, 255};
  EXPECT_FALSE(net::ipv4ToString(broadcast, text, 15));
  EXPECT_TRUE(net::ipv4ToString(broadcast, text, 16));
  EXPECT_STREQ(text, "255.255.255.255");
}

}  // namespace
