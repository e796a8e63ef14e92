/*
 * Turns the JSON and binary replies of a Zorb server into fixed-size records for the lobby. A
 * login reply yields a session id, and the source list yields an array whose elements
 * readZorbSource reads one at a time; a camera element also fills a device entry and perhaps a
 * recorder. Kinds and has-flags are set only once the checks behind them pass, so test them before
 * using the fields they cover.
 */
#include "video/lobby/lobby_zorb_replies.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "foundation/json/json.h"
#include "foundation/net/uri.h"
#include "foundation/utils/text_conversion.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"

namespace lby {

namespace {

constexpr const char* PROXY_SOURCE = "GCA.Hux.DeviceProxy";

const char* stringChild(const json::Node* node, const char* name) {
  const json::Node* child = json::findChild(node, name, json::JT_String);
  return child ? child->value.string : nullptr;
}

const json::Node* firstElement(const json::Node* node, const char* name) {
  const json::Node* array = json::findChild(node, name, json::JT_Array);
  return array ? array->firstChild : nullptr;
}

bool isSuccess(const json::Node* result) {
  const json::Node* code = json::findChild(result, "ErrorCode", json::JT_Integer);
  return code && code->value.integer == 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes exactly 12 hex digits without separators; a first pair "1a" gives 1 << 4 | 10 = 26. A bad
// digit leaves the earlier bytes written, so mac counts only on true.
bool parseMac(const char* text, uint8_t mac[6]) {
  if (std::strlen(text) != 12) return false;
  for (int i = 0; i < 6; ++i) {
    const int high = hexDigit(text[2 * i]);
    const int low = hexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    mac[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// Copies a text that must fit whole.
bool copyWhole(char* destination, size_t capacity, const char* text) {
  const size_t length = std::strlen(text);
  if (length >= capacity) return false;
  std::memcpy(destination, text, length + 1);
  return true;
}

// A connection string as an address; false when it names no host.
bool parseConnection(const char* text, net::NetAddress* address) {
  address->init();
  address->parseURL(text);
  return address->isValid();
}

// A remote connection string arrives percent-encoded.
bool parseRemoteConnection(const char* text, net::NetAddress* address) {
  char decoded[ZORB_CONNECTION_BYTES];
  // Percent-decoding cannot lengthen a text, so one that fits encoded also fits decoded; a longer
  // one is refused whole.
  if (std::strlen(text) >= sizeof(decoded)) return false;
  net::percentDecode(text, decoded, sizeof(decoded));
  return parseConnection(decoded, address);
}

// The host as the device's IPv4 or IPv6 address.
void setLocalAddress(const char* host, LobbyDeviceEntry* device) {
  if (net::isIPv4Address(host, device->localIpv4, net::IPV4_RefuseBoth)) return;
  std::memset(device->localIpv4, 0, 4);
  char text[net::MAX_HOSTNAME_LENGTH + 1];
  // inet_pton takes no brackets: "[fe80::1]" loses the first here and the closing one below,
  // leaving "fe80::1".
  const char* begin = host[0] == '[' ? host + 1 : host;
  if (!copyWhole(text, sizeof(text), begin)) return;
  if (char* end = std::strchr(text, ']')) *end = 0;
  if (::inet_pton(AF_INET6, text, device->localIpv6) != 1) std::memset(device->localIpv6, 0, 16);
}

uint32_t readRights(const json::Node* element) {
  struct Right {
    const char* name;
    uint32_t bits;
  };
  static const Right rights[] = {
      {"AllowLive", 0x80001},     {"AllowPlayback", 4},          {"AllowExport", 16},
      {"AllowLiveAudio", 2},      {"AllowPlaybackAudio", 8},     {"AllowPTZ", 0x10000},
      {"AllowSetPreset", 0x60000},
  };
  // Only flags that are present and true add bits; AllowLive with AllowPlayback gives 0x80001 | 4
  // = 0x80005.
  uint32_t bits = 0;
  for (const Right& right : rights) {
    const json::Node* value = json::findChild(element, right.name, json::JT_Boolean);
    if (value && value->value.boolean) bits |= right.bits;
  }
  return bits;
}

void readRecorder(const json::Node* element, ZorbSource* source) {
  const json::Node* recorder = json::findChild(element, "Recorder", json::JT_Object);
  const char* type = stringChild(recorder, "TypeName");
  if (!type || std::strcmp(type, "Kyvo") != 0) return;
  const json::Node* info = json::findChild(recorder, "ConnectionInformation", json::JT_Object);
  const char* local = stringChild(info, "ConnectionString");
  const char* remote = stringChild(info, "RemoteConnectionString");
  if (!local || !remote) return;
  if (!copyWhole(source->recorderConnection, sizeof(source->recorderConnection), local)) return;
  if (!parseConnection(local, &source->recorderLocal)) return;
  if (!parseRemoteConnection(remote, &source->recorderExternal)) return;
  // Set last, since an earlier return can leave the connection text or the local address already
  // filled.
  source->hasRecorder = true;
}

void readCamera(const json::Node* element, ZorbSource* source, LobbyDeviceEntry* device) {
  const json::Node* info = json::findChild(element, "ConnectionInformationCamera", json::JT_Object);
  const char* type = stringChild(info, "SourceType");
  // The camera's own connection is used when it comes from the proxy source; otherwise the
  // encoder's is tried, and the check further down rejects that too if its source type differs.
  if (!type || std::strcmp(type, PROXY_SOURCE) != 0) {
    const char* const path[] = {"Encoder", "ConnectionInformation", nullptr};
    info = json::findPath(element, path, json::JT_Object);
    type = stringChild(info, "SourceType");
  }
  const char* local = stringChild(info, "ConnectionString");
  const char* remote = stringChild(info, "RemoteConnectionString");
  const json::Node* line = json::findChild(info, "VideoInputNumber", json::JT_Integer);
  if (!local || !remote || !line || !type || std::strcmp(type, PROXY_SOURCE) != 0) return;
  if (line->value.integer < 0 || line->value.integer > 0xFFFF) return;
  net::NetAddress address;
  // The last check that can reject the camera; device is first written below, so a rejected
  // element leaves it as it was.
  if (!parseConnection(local, &address)) return;
  setLocalAddress(address.hostname, device);
  copyText(device->user, sizeof(device->user), address.user);
  copyText(device->password, sizeof(device->password), address.password);
  // The ports are fixed here; one given in the local connection string is not taken over.
  device->localHttpPort = 80;
  device->localHttpsPort = 443;
  device->useHttps = 1;
  device->line = static_cast<uint16_t>(line->value.integer);
  utils::utf8ToWide(source->name, device->name, LOBBY_LABEL_UNITS);
  net::NetAddress external;
  // An unusable remote string does not reject the camera; the external fields just keep their
  // values.
  if (parseRemoteConnection(remote, &external)) {
    copyText(device->externalHost, sizeof(device->externalHost), external.hostname);
    device->externalHttpPort = 0;
    device->externalHttpsPort = external.port;
  }
  source->rights = readRights(element);
  source->needsPortQuery = std::strncmp(local, "https://", 8) != 0 &&
                           copyWhole(source->cameraUrl, sizeof(source->cameraUrl), local);
  source->kind = ZSK_Camera;
  readRecorder(element, source);
}

}  // namespace

void readZorbServerInfo(const json::Node* root, ZorbServerInfo* info) {
  std::memset(info, 0, sizeof(*info));
  const json::Node* interface = firstElement(root, "interfaces");
  const char* mac = stringChild(interface, "mac");
  info->hasMac = mac && parseMac(mac, info->mac);
  const char* address = stringChild(firstElement(interface, "ipv4"), "address");
  info->hasIpv4 = address && net::isIPv4Address(address, info->ipv4, net::IPV4_RefuseBoth);
}

uint32_t readZorbLogin(const json::Node* root, char sessionId[ZORB_SESSION_BYTES]) {
  sessionId[0] = 0;
  const json::Node* result = json::findChild(root, "ResultString", json::JT_Object);
  // A missing ResultString or an overlong id is malformed; a nonzero or missing ErrorCode, or a
  // missing or empty Value, is refused.
  if (!result) return ZLO_Malformed;
  const char* value = stringChild(result, "Value");
  if (!isSuccess(result) || !value || !value[0]) return ZLO_Refused;
  // A session id cut short would never be accepted.
  return copyWhole(sessionId, ZORB_SESSION_BYTES, value) ? ZLO_Success : ZLO_Malformed;
}

const json::Node* zorbSourceList(const json::Node* root) {
  const json::Node* result = json::findChild(root, "ResultSourceInformations", json::JT_Object);
  if (!isSuccess(result)) return nullptr;
  return json::findChild(result, "Value", json::JT_Array);
}

void readZorbSource(const json::Node* element, ZorbSource* source, LobbyDeviceEntry* device) {
  // This also wipes the two embedded addresses, so their init() must follow. The zeroed kind
  // remains for entries that are rejected or of another type.
  std::memset(source, 0, sizeof(*source));
  source->recorderLocal.init();
  source->recorderExternal.init();
  const char* id = stringChild(element, "Id");
  const char* name = stringChild(element, "Name");
  const char* type = stringChild(element, "TypeName");
  if (!id || !name || !type || !copyWhole(source->id, sizeof(source->id), id)) return;
  copyText(source->name, sizeof(source->name), name);
  if (std::strcmp(type, "Folder") == 0) {
    source->kind = ZSK_Folder;
  } else if (std::strcmp(type, "Camera") == 0) {
    readCamera(element, source, device);
  }
}

// Walks length-prefixed big-endian entries: bytes 0-1 length, 2-3 camera number, 4-7 IPv4 address
// in wire order, 9 line. With 22 bytes and a first length of 12, at becomes 12 and the remaining
// 10 just hold a second entry.
uint32_t readZorbTracks(const uint8_t* bytes, size_t size, ZorbTrack* tracks, uint32_t max) {
  constexpr size_t ENTRY_MIN = 10;
  uint32_t count = 0;
  size_t at = 0;
  while (size - at >= ENTRY_MIN && count < max) {
    const uint8_t* entry = bytes + at;
    const size_t length = static_cast<size_t>(entry[0]) << 8 | entry[1];
    ZorbTrack& track = tracks[count++];
    track.cameraNumber = static_cast<uint32_t>(entry[2]) << 8 | entry[3];
    std::memcpy(&track.ipv4, entry + 4, 4);
    track.line = entry[9];
    track.flags = 0;
    // An entry shorter than its fields, or longer than what is left, ends the list.
    if (length < ENTRY_MIN || length > size - at) break;
    at += length;
  }
  return count;
}

}  // namespace lby
