/*
 * Turns parsed JSON replies of a portal into fixed-size records: groups, devices, a relay address
 * and peer-to-peer access data. The small child readers return null or false for a missing or
 * mistyped member, and the readers below decide whether that refuses the record or leaves a
 * default. readPortalDevice initialises its device, so it has to run before readPortalPeerToPeer
 * adds to the same one. The last two functions are plain C string helpers that need no JSON.
 */
#include "video/lobby/lobby_farlink_replies.h"

#include <algorithm>
#include <cstring>

#include "foundation/json/json.h"
#include "foundation/net/net_address.h"
#include "foundation/utils/text_conversion.h"
#include "video/lobby/portal_device.h"
#include "video/lobby/portal_group.h"

namespace lby {

namespace {

// Devices listed without a group belong to this one.
constexpr sys::UUID UNGROUPED_SITE = {{0x69, 0xE5, 0x9A, 0x7C, 0x05, 0xEF, 0xB2, 0x4C, 0x97, 0x55,
                                       0xA8, 0xA7, 0x2E, 0x90, 0xAC, 0xCD}};
constexpr uint32_t MAC_TEXT_LENGTH = 17;
constexpr uint32_t COOKIE_MIN_LENGTH = 17;
// 90,000 ticks a second times 60 seconds, so the 480 minutes of the default below make
// 2,592,000,000.
constexpr uint64_t TICKS_PER_MINUTE = 5400000;
constexpr uint64_t DEFAULT_PEER_LIFETIME = 2592000000;  // 8 hours

// The result points at the node's own string, not a copy, so it must not outlive the JSON tree.
const char* stringChild(const json::Node* node, const char* name) {
  const json::Node* child = json::findChild(node, name, json::JT_String);
  return child ? child->value.string : nullptr;
}

// An integer or a float as a double.
bool numberChild(const json::Node* node, const char* name, double* out) {
  const json::Node* child = json::findChild(node, name, json::JT_Any);
  if (!child) return false;
  if (child->type == json::JT_Float) {
    *out = child->value.number;
    return true;
  }
  if (child->type == json::JT_Integer) {
    *out = static_cast<double>(child->value.integer);
    return true;
  }
  // *out is left alone when the member is missing or not a number, so a caller can preload a
  // default.
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A 36-character UUID text; anything else reads as the zero UUID.
sys::UUID readUuidText(const char* text) {
  sys::UUID uuid{};
  if (std::strlen(text) != static_cast<size_t>(sys::UUID_STRING_LENGTH)) return uuid;
  sys::uuidFromString(&uuid, text);
  return uuid;
}

// Walks the group tree depth first, a parent before its children, with count and dropped shared by
// the whole recursion. A group with a valid id that finds no room adds to dropped; one without a
// valid id is passed over uncounted. Either way its children are still visited.
void readGroup(const json::Node* element, double parentLongitude, double parentLatitude,
               PortalGroup* groups, uint32_t max, uint32_t* count, uint32_t* dropped) {
  if (!element || element->type != json::JT_Object) return;
  double longitude = 0;
  double latitude = 0;
  // Coordinates are inherited as a pair: under a parent at 10, 50, a group with only longitude 12
  // gets 10, 50 and not 12, 50.
  if (!numberChild(element, "longitude", &longitude) ||
      !numberChild(element, "latitude", &latitude)) {
    longitude = parentLongitude;
    latitude = parentLatitude;
  }
  const char* id = stringChild(element, "id");
  const sys::UUID uuid = id ? readUuidText(id) : sys::UUID{};
  if (sys::isValidUUID(uuid)) {
    if (*count < max) {
      PortalGroup& group = groups[(*count)++];
      group.init();
      group.id = uuid;
      if (const char* name = stringChild(element, "name")) {
        utils::utf8ToWide(name, group.name, PORTAL_NAME_UNITS);
      }
      if (const char* address = stringChild(element, "address")) {
        utils::utf8ToWide(address, group.address, PORTAL_ADDRESS_UNITS);
      }
      group.longitude = longitude;
      group.latitude = latitude;
    } else {
      ++*dropped;
    }
  }
  const json::Node* children = json::findChild(element, "children", json::JT_Array);
  for (const json::Node* child = children ? children->firstChild : nullptr; child;
       child = child->nextSibling) {
    readGroup(child, longitude, latitude, groups, max, count, dropped);
  }
}

// The host of an address text with the given credentials; false when either does not fit.
bool setPeerAddress(const char* host, const char* user, const char* password,
                    net::NetAddress* address) {
  constexpr char SCHEME[] = "https://";
  // Holds the 8 scheme characters, up to MAX_HOSTNAME_LENGTH + 8 characters of host text and the
  // terminator; the check below refuses longer text before the copy.
  char url[sizeof(SCHEME) + net::MAX_HOSTNAME_LENGTH + 8];
  address->init();
  const size_t hostLength = std::strlen(host);
  if (hostLength >= sizeof(url) - (sizeof(SCHEME) - 1)) return false;
  std::memcpy(url, SCHEME, sizeof(SCHEME) - 1);
  std::memcpy(url + sizeof(SCHEME) - 1, host, hostLength + 1);
  address->parseURL(url);
  if (!address->isValid() || !address->setCredentials(user, password, true)) {
    address->init();
    return false;
  }
  return true;
}

}  // namespace

// Takes six pairs of hex digits, all split by the same character, either : or -. mac is written
// only after the whole text has passed, so it is unchanged on false.
bool parsePortalMac(const char* text, uint8_t mac[6]) {
  if (std::strlen(text) != MAC_TEXT_LENGTH) return false;
  const char separator = text[2];
  if (separator != ':' && separator != '-') return false;
  uint8_t bytes[6];
  for (int i = 0; i < 6; ++i) {
    const char* pair = text + 3 * i;
    const int high = hexDigit(pair[0]);
    const int low = hexDigit(pair[1]);
    if (high < 0 || low < 0) return false;
    if (i < 5 && pair[2] != separator) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  std::memcpy(mac, bytes, 6);
  return true;
}

bool readPortalDevice(const json::Node* element, PortalDevice* device) {
  device->init();
  const char* mac = stringChild(element, "macAddress");
  const json::Node* connected = json::findChild(element, "connected", json::JT_Boolean);
  if (!mac || !connected || !parsePortalMac(mac, device->mac)) return false;
  const char* status = stringChild(element, "remoteConnectStatus");
  if (status && (std::strcmp(status, "UNSUBSCRIBED") == 0 || std::strcmp(status, "EXPIRED") == 0)) {
    return false;
  }
  // A missing or unknown status still yields a device, only not marked as subscribed.
  device->subscribed = status && std::strcmp(status, "SUBSCRIBED") == 0;
  device->connected = connected->value.boolean ? 1 : 0;
  const char* name = stringChild(element, "friendlyName");
  utils::utf8ToWide(name ? name : mac, device->name, PORTAL_NAME_UNITS);
  const char* address = stringChild(element, "address");
  utils::utf8ToWide(address ? address : mac, device->address, PORTAL_ADDRESS_UNITS);
  const char* type = stringChild(element, "type");
  device->type = type && std::strcmp(type, "CAMERA") == 0 ? PDT_Camera : PDT_Site;
  const json::Node* group = json::findChild(element, "groupId", json::JT_Any);
  // No groupId puts the device in the shared ungrouped site, a string of the wrong length gives
  // the zero UUID, and a value of another type keeps what init set.
  if (!group) {
    device->siteId = UNGROUPED_SITE;
  } else if (group->type == json::JT_String) {
    device->siteId = readUuidText(group->value.string);
  }
  double value = 0;
  if (numberChild(element, "longitude", &value)) device->longitude = value;
  if (numberChild(element, "latitude", &value)) device->latitude = value;
  return true;
}

uint32_t readPortalGroups(const json::Node* root, PortalGroup* groups, uint32_t max,
                          uint32_t* dropped) {
  uint32_t count = 0;
  *dropped = 0;
  if (!root || (root->type != json::JT_Array && root->type != json::JT_Object)) return 0;
  // Its initial coordinates are what top-level groups without their own inherit.
  const PortalGroup unknown = [] {
    PortalGroup group;
    group.init();
    return group;
  }();
  // For an object root the member values are read as groups, not the root itself; readGroup passes
  // over values that are not objects.
  for (const json::Node* element = root->firstChild; element; element = element->nextSibling) {
    readGroup(element, unknown.longitude, unknown.latitude, groups, max, &count, dropped);
  }
  return count;
}

// On false the address is in its initial state and uri is empty, since the result is built in
// parsed and copied out last.
bool readPortalRelay(const json::Node* root, net::NetAddress* address,
                     char uri[PORTAL_RELAY_URI_BYTES]) {
  address->init();
  uri[0] = 0;
  const char* text = stringChild(root, "cloudAccessUri");
  if (!text) return false;
  const size_t length = std::strlen(text);
  if (length == 0 || length >= PORTAL_RELAY_URI_BYTES) return false;
  // The last "/" that is not the final character starts the cookie.
  const char* slash = nullptr;
  for (const char* at = text; at[0] && at[1]; ++at) {
    if (*at == '/') slash = at;
  }
  if (!slash) return false;
  const char* cookie = slash + 1;
  const char* end = std::strchr(cookie, '/');
  // The cookie stops before a final slash: host/a/0123456789abcdef0/ gives the 17 characters
  // between the last two slashes, the shortest length accepted.
  const size_t cookieLength = end ? static_cast<size_t>(end - cookie) : std::strlen(cookie);
  if (cookieLength < COOKIE_MIN_LENGTH || cookieLength > net::MAX_PASSWORD_STRING_LENGTH) {
    return false;
  }
  char password[net::MAX_PASSWORD_STRING_LENGTH + 1];
  std::memcpy(password, cookie, cookieLength);
  password[cookieLength] = 0;
  net::NetAddress parsed;
  parsed.init();
  parsed.parseURL(text);
  if (!parsed.isValid() || !parsed.setCredentials("cookie", password, parsed.isSecure())) {
    return false;
  }
  *address = parsed;
  std::memcpy(uri, text, length + 1);
  return true;
}

// Accepts a token or a user record, the token winning when both are there. A token sets
// peerTokenLifetime and leaves peerExpiry alone; a user record does the reverse. A missing or
// refused address does not make the result false.
bool readPortalPeerToPeer(const json::Node* root, uint64_t nowUtc, PortalDevice* device) {
  const char* user = nullptr;
  const char* password = nullptr;
  if (const char* token = stringChild(root, "p2pToken")) {
    user = "token";
    password = token;
    device->peerTokenLifetime = PORTAL_TOKEN_LIFETIME;
  } else {
    const json::Node* peer = json::findChild(root, "p2pUser", json::JT_Object);
    user = stringChild(peer, "username");
    password = stringChild(peer, "password");
    if (!stringChild(peer, "method") || !user || !password) return false;
    const json::Node* lifetime = json::findChild(peer, "lifetime", json::JT_Integer);
    uint64_t ticks = DEFAULT_PEER_LIFETIME;
    if (lifetime) {
      const int64_t minutes = lifetime->value.integer < 0 ? 0 : lifetime->value.integer;
      // Whole minutes left before PORTAL_NO_TIME. Comparing with them first keeps the product and
      // the sum below from overflowing: 60 minutes become 324,000,000 ticks, while a huge lifetime
      // ends exactly at PORTAL_NO_TIME. nowUtc must not be past that value, or the unsigned
      // subtraction wraps.
      const uint64_t limit = (PORTAL_NO_TIME - nowUtc) / TICKS_PER_MINUTE;
      ticks = static_cast<uint64_t>(minutes) > limit ? PORTAL_NO_TIME - nowUtc
                                                     : static_cast<uint64_t>(minutes) *
                                                           TICKS_PER_MINUTE;
    }
    device->peerExpiry = nowUtc + ticks;
  }
  if (const char* remote = stringChild(root, "remoteAccessIP")) {
    setPeerAddress(remote, user, password, &device->peerRemoteAddress);
  }
  if (const char* local = stringChild(root, "localAccessIP")) {
    setPeerAddress(local, user, password, &device->peerLocalAddress);
  }
  return true;
}

// Appends what fits and returns the new length; a cut is not reported. With length at
// PORTAL_BOUNDED_STRING_BYTES - 3, room is 2, so abcd adds ab and the result is
// PORTAL_BOUNDED_STRING_BYTES - 1.
uint32_t appendBoundedString(char buffer[PORTAL_BOUNDED_STRING_BYTES], uint32_t length,
                             const char* text) {
  if (length >= PORTAL_BOUNDED_STRING_BYTES) length = PORTAL_BOUNDED_STRING_BYTES - 1;
  const size_t room = PORTAL_BOUNDED_STRING_BYTES - 1 - length;
  const size_t add = std::min(std::strlen(text), room);
  std::memcpy(buffer + length, text, add);
  buffer[length + add] = 0;
  return static_cast<uint32_t>(length + add);
}

int32_t findSubstring(const char* haystack, const char* needle) {
  // strstr finds an empty needle at offset 0; here it counts as not found.
  if (!needle[0]) return -1;
  const char* found = std::strstr(haystack, needle);
  return found ? static_cast<int32_t>(found - haystack) : -1;
}

}  // namespace lby
