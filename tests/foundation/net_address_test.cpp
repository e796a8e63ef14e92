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
      {"http://[FE80::1]", "[]", 80, "", "", 32 | 2, "E80::1]"},
      {"http:// 192.168.000.010/x", "192.168.0.10", 80, "", "", 32 | 4, "/x"},
      {"http://host:", "host", 80, "", "", 32 | 8, ":"},
      {"http://host:ab", "host", 80, "", "", 32 | 8 | 64, "ab"},
      {"HTTP://host", "HTTP", 0, "", "", 8 | 64, "//host"},
      {"plainhost:99", "plainhost", 99, "", "", 8 | 64, ""},
      {"http://admin:@h", "h", 80, "admin", "", 32 | 16 | 8, ""},
      // An "@" in the path is not user information.
      {"http://good/x@evil", "good", 80, "", "", 32 | 8, "/x@evil"},
      // A dotted text with a number above 255 is a name.
      {"http://1.2.3.999/", "1.2.3.999", 80, "", "", 32 | 8, "/"},
      // Refused: 20-character user, port beyond 16 bits.
      {"http://abcdefghijklmnopqrst:pw@h/x", "", 0, "", "", 0, ""},
      {"http://h:65536/x", "", 0, "", "", 0, ""},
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
}

}  // namespace
