/*
 * Feeds literal JSON replies to the readers for portal devices, groups, the relay URI and
 * peer-to-peer credentials, and compares the structures they fill. Each text is parsed into a tree
 * owned by a Reply object, whose root or child elements go to the reader under test. The table
 * tests set inputs that just meet a limit beside inputs that just miss it, and several check what
 * a refused input leaves in the outputs. The MAC parser, the bounded append and the substring
 * search take plain text and are called without a tree.
 */
#include "video/lobby/lobby_farlink_replies.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"
#include "video/lobby/portal_device.h"
#include "video/lobby/portal_group.h"

namespace {

// A parsed reply; the tree lives as long as the object.
class Reply {
 public:
  // The parser gets a writable buffer, so the text is copied and a zero appended; the length
  // passed is text.size(), which leaves that zero out. position, error and line are dropped after
  // the call, so a test judges the parse by root() alone.
  explicit Reply(const std::string& text) : text_(text.begin(), text.end()) {
    text_.push_back(0);
    char* position = nullptr;
    const char* error = nullptr;
    int line = 0;
    root_ = json::parse(text_.data(), &position, &error, &line, &heap_, text.size());
  }
  const json::Node* root() const { return root_; }
  // A null root gives null as well, so callers check the element before they use it.
  const json::Node* first() const { return root_ ? root_->firstChild : nullptr; }

 private:
  // A member and not a local, so that the buffer handed to the parser lives as long as the tree
  // made from it.
  std::vector<char> text_;
  utils::LinearHeap heap_{utils::defaultHeap(), 4096, 4096};
  const json::Node* root_ = nullptr;
};

// Makes an owning string so that EXPECT_EQ compares characters; two plain pointers would be
// compared by address.
std::u16string wide(const char16_t* text) { return std::u16string(text); }

TEST(FarlinkReplies, MacTextsParseWithOneSeparatorKind) {
  struct Case {
    const char* text;
    bool parses;
  };
  // Hex digits of either case are taken, but colons and dashes may not be mixed.
  // "0011:22:aa:BB:ff:" has the right length of 17 and the right five separators, just in the
  // wrong places, so counting them would not be enough.
  const Case cases[] = {
      {"00:11:22:aa:BB:ff", true},  {"00-11-22-AA-BB-FF", true},  {"00:11:22:aa-BB:ff", false},
      {"00:11:22:aa:BB:f", false},  {"00:11:22:aa:BB:fff", false}, {"0011:22:aa:BB:ff:", false},
      {"00:11:22:aa:BB:fG", false}, {"00.11.22.aa.BB.ff", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // None of the expected bytes is 9, so a refused text that had already stored its first byte
    // would show in mac[0].
    uint8_t mac[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(lby::parsePortalMac(c.text, mac), c.parses);
    if (c.parses) {
      const uint8_t expected[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xFF};
      EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    } else {
      EXPECT_EQ(mac[0], 9);
    }
  }
}

TEST(FarlinkReplies, DeviceElementsNeedMacAndConnectedAndAnOpenSubscription) {
  struct Case {
    const char* json;
    bool kept;
    uint32_t type, subscribed, connected;
  };
  // A missing type reads as PDT_Site and a missing remoteConnectStatus as subscribed 0. PENDING is
  // kept with subscribed 0, while EXPIRED and UNSUBSCRIBED refuse the device. A wrong JSON kind
  // refuses the element for the two required fields, but for the optional ones it counts as
  // absent: the last case, with type 7 and status 1, gives the same result as the first.
  const Case cases[] = {
      {R"({"macAddress":"00:11:22:33:44:55","connected":true})", true, lby::PDT_Site, 0, 1},
      {R"({"macAddress":"00:11:22:33:44:55","connected":false,"type":"CAMERA",
           "remoteConnectStatus":"SUBSCRIBED"})", true, lby::PDT_Camera, 1, 0},
      {R"({"macAddress":"00:11:22:33:44:55","connected":true,"type":"CAMERA",
           "remoteConnectStatus":"PENDING"})", true, lby::PDT_Camera, 0, 1},
      {R"({"macAddress":"00:11:22:33:44:55","connected":true,"remoteConnectStatus":"EXPIRED"})",
       false, 0, 0, 0},
      {R"({"macAddress":"00:11:22:33:44:55","connected":true,
           "remoteConnectStatus":"UNSUBSCRIBED"})", false, 0, 0, 0},
      {R"({"macAddress":"00:11:22:33:44:55","connected":"yes"})", false, 0, 0, 0},
      {R"({"macAddress":"00:11:22:33:44:55"})", false, 0, 0, 0},
      {R"({"macAddress":17,"connected":true})", false, 0, 0, 0},
      {R"({"macAddress":"00:11:22:33:44-55","connected":true})", false, 0, 0, 0},
      {R"({"macAddress":"00:11:22:33:44:55","connected":true,"type":7,"remoteConnectStatus":1})",
       true, lby::PDT_Site, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Reply reply(c.json);
    ASSERT_NE(reply.root(), nullptr);
    lby::PortalDevice device;
    EXPECT_EQ(lby::readPortalDevice(reply.root(), &device), c.kept);
    // What a refused element leaves in device is not tested.
    if (!c.kept) continue;
    EXPECT_EQ(device.type, c.type);
    EXPECT_EQ(device.subscribed, c.subscribed);
    EXPECT_EQ(device.connected, c.connected);
    // The element says nothing about peer-to-peer or relay access, so both times must read as not
    // set.
    EXPECT_EQ(device.peerExpiry, lby::PORTAL_NO_TIME);
    EXPECT_EQ(device.relayLifetime, 0u);
  }
  lby::PortalDevice device;
  EXPECT_FALSE(lby::readPortalDevice(nullptr, &device));
}

TEST(FarlinkReplies, DeviceNamesSitesAndLocations) {
  const std::string longName(100, 'n');
  // Four elements: one with just the required fields, one with a name beyond the limit and a full
  // location, one whose group id is too short, and one whose group id and longitude have the wrong
  // JSON kind.
  Reply reply(R"([{"macAddress":"0a:0b:0c:0d:0e:0f","connected":true},
    {"macAddress":"0a:0b:0c:0d:0e:0f","connected":true,"friendlyName":")" + longName +
              R"(","address":"Main St","groupId":"00112233-4455-6677-8899-aabbccddeeff",
     "longitude":7.5,"latitude":-3},
    {"macAddress":"0a:0b:0c:0d:0e:0f","connected":true,"groupId":"0011"},
    {"macAddress":"0a:0b:0c:0d:0e:0f","connected":true,"groupId":12,"longitude":"7"}])");
  lby::PortalDevice devices[4];
  const json::Node* element = reply.first();
  // The elements are siblings in array order, so devices[i] belongs to the element at index i. The
  // ASSERT ends the test before a missing element could be followed.
  for (lby::PortalDevice& device : devices) {
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(lby::readPortalDevice(element, &device));
    element = element->nextSibling;
  }
  // No name or address: the MAC text; no group: the fixed site of ungrouped devices.
  EXPECT_EQ(wide(devices[0].name), u"0a:0b:0c:0d:0e:0f");
  EXPECT_EQ(wide(devices[0].address), u"0a:0b:0c:0d:0e:0f");
  const uint8_t ungrouped[16] = {0x69, 0xE5, 0x9A, 0x7C, 0x05, 0xEF, 0xB2, 0x4C,
                                 0x97, 0x55, 0xA8, 0xA7, 0x2E, 0x90, 0xAC, 0xCD};
  EXPECT_EQ(std::memcmp(devices[0].siteId.bytes, ungrouped, 16), 0);
  EXPECT_EQ(devices[0].longitude, DBL_MAX);
  // The name is cut at 64 characters.
  EXPECT_EQ(wide(devices[1].name), std::u16string(64, u'n'));
  EXPECT_EQ(wide(devices[1].address), u"Main St");
  // The first and last digit pairs of the id text, 00 and ff, land in bytes 0 and 15.
  EXPECT_EQ(devices[1].siteId.bytes[0], 0x00);
  EXPECT_EQ(devices[1].siteId.bytes[15], 0xFF);
  EXPECT_DOUBLE_EQ(devices[1].longitude, 7.5);
  EXPECT_DOUBLE_EQ(devices[1].latitude, -3);
  // A group id that is no UUID text, or no text at all, gives the zero UUID.
  EXPECT_FALSE(sys::isValidUUID(devices[2].siteId));
  EXPECT_FALSE(sys::isValidUUID(devices[3].siteId));
  // The text "7" is not converted to a number: the longitude counts as not given, which is
  // DBL_MAX.
  EXPECT_EQ(devices[3].longitude, DBL_MAX);
}

TEST(FarlinkReplies, GroupTreeInheritsCoordinatesAndStopsAtItsLimit) {
  // Four groups come out, in document order: North, Gate, the child of the zero group and the last
  // root element. An element with the zero id gives no group, yet its children are still read,
  // which is how the id ending in 3 gets in. A short, numeric or missing id and the bare 5 are
  // passed over and do not count as dropped.
  Reply reply(R"([{"id":"10000000-0000-0000-0000-000000000001","name":"North","address":"Hill",
      "longitude":1.5,"latitude":2.5,"children":[
        {"id":"10000000-0000-0000-0000-000000000002","name":"Gate"},
        {"id":"00000000-0000-0000-0000-000000000000","name":"zero","children":[
          {"id":"10000000-0000-0000-0000-000000000003","longitude":9,"latitude":8}]},
        {"id":"short","name":"bad"}, 5, {"id":7}]},
      {"name":"no id","longitude":4,"latitude":4},
      {"id":"10000000-0000-0000-0000-000000000004","longitude":6}])");
  lby::PortalGroup groups[8];
  uint32_t dropped = 0;
  ASSERT_EQ(lby::readPortalGroups(reply.root(), groups, 8, &dropped), 4u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(wide(groups[0].name), u"North");
  EXPECT_EQ(wide(groups[0].address), u"Hill");
  EXPECT_EQ(groups[1].id.bytes[15], 2);
  EXPECT_EQ(wide(groups[1].name), u"Gate");
  // Gate has no coordinates of its own and takes those of its parent, North.
  EXPECT_DOUBLE_EQ(groups[1].longitude, 1.5);
  EXPECT_DOUBLE_EQ(groups[1].latitude, 2.5);
  EXPECT_EQ(groups[2].id.bytes[15], 3);
  // A group's own coordinates win over the inherited 1.5 and 2.5.
  EXPECT_DOUBLE_EQ(groups[2].longitude, 9);
  // Only one coordinate: neither is known at the root.
  EXPECT_EQ(groups[3].id.bytes[15], 4);
  EXPECT_EQ(groups[3].longitude, DBL_MAX);
  EXPECT_EQ(groups[3].latitude, DBL_MAX);

  // More groups than room: the rest are counted.
  std::string many = "[";
  for (int i = 0; i < 130; ++i) {
    // The longest element has 46 characters: a comma, 7 up to the id, 36 for the UUID and 2 to
    // close, so 64 bytes hold it with its zero.
    char id[64];
    std::snprintf(id, sizeof(id), "%s{\"id\":\"20000000-0000-0000-0000-%012d\"}", i ? "," : "",
                  i + 1);
    many += id;
  }
  many += "]";
  Reply big(many);
  std::vector<lby::PortalGroup> room(lby::PORTAL_MAX_GROUPS);
  EXPECT_EQ(lby::readPortalGroups(big.root(), room.data(), lby::PORTAL_MAX_GROUPS, &dropped),
            lby::PORTAL_MAX_GROUPS);
  // 130 groups were offered and 2 are left over, so the room was for 128.
  EXPECT_EQ(dropped, 2u);
  // A root that is no array, or a null root, gives 0 groups.
  for (const char* text : {"null", "\"x\"", "17"}) {
    Reply odd(text);
    EXPECT_EQ(lby::readPortalGroups(odd.root(), groups, 8, &dropped), 0u) << text;
  }
  EXPECT_EQ(lby::readPortalGroups(nullptr, groups, 8, &dropped), 0u);
}

TEST(FarlinkReplies, RelayNeedsACookieOfMoreThanSixteenCharacters) {
  struct Case {
    std::string json;
    bool usable;
    const char* host;
    uint16_t port;
    const char* cookie;
  };
  const std::string tooLong(44, 'c');
  // The table below keeps longest.c_str(), so this string has to outlive the cases.
  const std::string longest(43, 'c');
  // URIs of the given length whose last segment is a good cookie.
  const auto uriOf = [](size_t length) {
    const std::string head = "https://relay.test/";
    const std::string cookie = "/abcdefghijklmnopq";
    const std::string filler(length - head.size() - cookie.size(), 's');
    return R"({"cloudAccessUri":")" + head + filler + cookie + R"("})";
  };
  // The cookie is the last path segment, and a slash behind it is ignored. 17 letters are enough
  // and 16 are not; 43 still fit and 44 do not. Without a port in the URI the port is 443.
  // PORTAL_RELAY_URI_BYTES includes the terminating zero, so a URI of that many characters is
  // refused and one character less is taken. A text without scheme or host is refused however long
  // its last segment is.
  const Case cases[] = {
      {R"({"cloudAccessUri":"https://relay.test:8443/c/abcdefghijklmnopq"})", true, "relay.test",
       8443, "abcdefghijklmnopq"},
      {R"({"cloudAccessUri":"https://relay.test/c/abcdefghijklmnopq/"})", true, "relay.test", 443,
       "abcdefghijklmnopq"},
      {R"({"cloudAccessUri":"https://relay.test/c/abcdefghijklmnop"})", false, "", 0, ""},
      {R"({"cloudAccessUri":"https://relay.test/c/)" + tooLong + R"("})", false, "", 0, ""},
      {R"({"cloudAccessUri":"https://relay.test/c/)" + longest + R"("})", true, "relay.test", 443,
       longest.c_str()},
      {uriOf(lby::PORTAL_RELAY_URI_BYTES - 1), true, "relay.test", 443, "abcdefghijklmnopq"},
      {uriOf(lby::PORTAL_RELAY_URI_BYTES), false, "", 0, ""},
      {R"({"cloudAccessUri":"abcdefghijklmnopqrstuvwxyz"})", false, "", 0, ""},
      {R"({"cloudAccessUri":"https:///abcdefghijklmnopqrstuvwxyz"})", false, "", 0, ""},
      {R"({"cloudAccessUri":17})", false, "", 0, ""},
      {R"({"relay":"https://relay.test/c/abcdefghijklmnopq"})", false, "", 0, ""},
      {R"({"cloudAccessUri":"https://relay.test/)" + std::string(300, 'x') + R"("})", false, "", 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Reply reply(c.json);
    net::NetAddress address;
    // A canary after the capacity shows a write past it.
    char uri[lby::PORTAL_RELAY_URI_BYTES + 1];
    uri[lby::PORTAL_RELAY_URI_BYTES] = '#';
    EXPECT_EQ(lby::readPortalRelay(reply.root(), &address, uri), c.usable);
    EXPECT_EQ(uri[lby::PORTAL_RELAY_URI_BYTES], '#');
    EXPECT_STREQ(address.hostname, c.host);
    if (!c.usable) {
      // A refused reply leaves host and URI as empty strings, so no half-read relay remains in
      // them.
      EXPECT_STREQ(uri, "");
      continue;
    }
    EXPECT_EQ(address.port, c.port);
    // The user is a fixed word; the cookie itself travels as the password.
    EXPECT_STREQ(address.user, "cookie");
    EXPECT_STREQ(address.password, c.cookie);
    EXPECT_TRUE(address.isSecure());
    EXPECT_NE(std::strstr(uri, c.cookie), nullptr);
  }
}

TEST(FarlinkReplies, PeerToPeerCredentialsAndExpiry) {
  // A peer address text of the given length: host and port, then a path.
  const auto peerOf = [](size_t length) {
    const std::string host = "192.0.2.4:4433/";
    return host + std::string(length - host.size(), 'p');
  };
  constexpr uint64_t NOW = 1000000000;
  constexpr uint64_t TICKS_PER_SECOND = 90000;
  struct Case {
    std::string json;
    bool usable;
    const char* user;
    const char* password;
    uint64_t expiry, tokenLifetime;
    const char* remoteHost;
    const char* localHost;
  };
  // NOW and the expiry are in ticks, and the JSON lifetime is in minutes: 10 gives 600 s, or
  // 54,000,000 ticks, so the expiry is 1,054,000,000. A missing lifetime means 8 hours, and one
  // too large to add gives PORTAL_NO_TIME. A token sets peerTokenLifetime and leaves the expiry
  // unset. Good credentials make the reply usable even if no address can be read: a peer text of
  // 136 characters loses the address, not the reply.
  const Case cases[] = {
      {R"({"p2pToken":"t0k","remoteAccessIP":"192.0.2.4:4433","localAccessIP":"10.1.2.3"})", true,
       "token", "t0k", lby::PORTAL_NO_TIME, lby::PORTAL_TOKEN_LIFETIME, "192.0.2.4", "10.1.2.3"},
      {R"({"p2pUser":{"method":"basic","username":"u","password":"p@:/","lifetime":10},
           "localAccessIP":"10.1.2.3"})", true, "u", "p@:/", NOW + 600 * TICKS_PER_SECOND, 0, "",
       "10.1.2.3"},
      {R"({"p2pUser":{"method":"basic","username":"u","password":"p"}})", true, "u", "p",
       NOW + 8 * 3600 * TICKS_PER_SECOND, 0, "", ""},
      {R"({"p2pUser":{"method":"basic","username":"u","password":"p",
           "lifetime":9223372036854775807}})", true, "u", "p", lby::PORTAL_NO_TIME, 0, "", ""},
      {R"({"p2pUser":{"username":"u","password":"p"}})", false, "", "", lby::PORTAL_NO_TIME, 0,
       "", ""},
      {R"({"p2pUser":{"method":"basic","username":"u","password":5}})", false, "", "",
       lby::PORTAL_NO_TIME, 0, "", ""},
      {R"({"p2pToken":5,"localAccessIP":"10.1.2.3"})", false, "", "", lby::PORTAL_NO_TIME, 0, "",
       ""},
      {R"({"p2pToken":"t","localAccessIP":7})", true, "", "", lby::PORTAL_NO_TIME,
       lby::PORTAL_TOKEN_LIFETIME, "", ""},
      // Peer addresses at the length the reader copies and one past it.
      {R"({"p2pToken":"t","remoteAccessIP":")" + peerOf(135) + R"(","localAccessIP":")" + peerOf(135) +
           R"("})", true, "token", "t", lby::PORTAL_NO_TIME, lby::PORTAL_TOKEN_LIFETIME, "192.0.2.4",
       "192.0.2.4"},
      {R"({"p2pToken":"t","remoteAccessIP":")" + peerOf(136) + R"("})", true, "", "",
       lby::PORTAL_NO_TIME, lby::PORTAL_TOKEN_LIFETIME, "", ""},
      {R"({"p2pToken":"t","localAccessIP":")" + peerOf(136) + R"("})", true, "", "",
       lby::PORTAL_NO_TIME, lby::PORTAL_TOKEN_LIFETIME, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Reply reply(c.json);
    lby::PortalDevice device;
    // The refused cases expect PORTAL_NO_TIME and empty hosts, so the device has to start from its
    // initial state.
    device.init();
    EXPECT_EQ(lby::readPortalPeerToPeer(reply.root(), NOW, &device), c.usable);
    EXPECT_EQ(device.peerExpiry, c.expiry);
    EXPECT_EQ(device.peerTokenLifetime, c.tokenLifetime);
    EXPECT_STREQ(device.peerRemoteAddress.hostname, c.remoteHost);
    EXPECT_STREQ(device.peerLocalAddress.hostname, c.localHost);
    // With both addresses present the local one is examined. With neither there is nothing that
    // carries the credentials, so the user and password of such a case are not compared.
    const net::NetAddress& used =
        device.peerLocalAddress.isValid() ? device.peerLocalAddress : device.peerRemoteAddress;
    if (used.isValid()) {
      EXPECT_STREQ(used.user, c.user);
      EXPECT_STREQ(used.password, c.password);
      EXPECT_TRUE(used.isSecure());
    }
  }
}

TEST(FarlinkReplies, BoundedAppendAndSubstringSearch) {
  char buffer[lby::PORTAL_BOUNDED_STRING_BYTES];
  uint32_t length = lby::appendBoundedString(buffer, 0, "ab");
  length = lby::appendBoundedString(buffer, length, "cd");
  EXPECT_EQ(length, 4u);
  EXPECT_STREQ(buffer, "abcd");
  const std::string filler(300, 'x');
  // 4 + 300 characters do not fit: 251 of the filler are taken, the length stops at 255 and index
  // 255 holds the zero.
  length = lby::appendBoundedString(buffer, length, filler.c_str());
  EXPECT_EQ(length, 255u);
  EXPECT_EQ(buffer[255], 0);
  // Appending to a full buffer changes nothing and returns the same length, so calls can be
  // chained without a check between them.
  EXPECT_EQ(lby::appendBoundedString(buffer, length, "more"), 255u);

  struct Case {
    const char* haystack;
    const char* needle;
    int32_t index;
  };
  // An empty needle is not found, unlike with strstr, which would match at the start. In "aaab"
  // the search has to start again after a partial match to find "ab" at 2.
  const Case cases[] = {
      {"api.portal.test", "api.", 0}, {"https://api.portal", "api.", 8}, {"portal", "api.", -1},
      {"portal", "", -1},             {"", "a", -1},                     {"aaab", "ab", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lby::findSubstring(c.haystack, c.needle), c.index) << c.haystack << " " << c.needle;
  }
}

}  // namespace
