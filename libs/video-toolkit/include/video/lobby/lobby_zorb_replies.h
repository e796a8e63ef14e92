#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/net/net_address.h"

namespace json {
struct Node;
}

namespace lby {

struct LobbyDeviceEntry;

constexpr uint32_t ZORB_SESSION_BYTES = 129;
constexpr uint32_t ZORB_URL_BYTES = 128;
constexpr uint32_t ZORB_CONNECTION_BYTES = 256;
constexpr uint32_t ZORB_MAX_TRACKS = 128;

// The recorder's MAC and IPv4 address from the management system's server information.
struct ZorbServerInfo {
  uint8_t mac[6];
  uint8_t ipv4[4];
  bool hasMac;
  bool hasIpv4;
};

// What one element of a source list stands for.
enum ZorbSourceKind : uint32_t { ZSK_Skipped = 0, ZSK_Folder = 1, ZSK_Camera = 2 };

// One element of a source list, read whole before the lobby is touched.
struct ZorbSource {
  uint32_t kind;
  char id[ZORB_URL_BYTES];  // the folder's node id
  char name[65];            // UTF-8, cut at 64 characters' worth of bytes
  // A camera: the entry to add (group left to the caller), its rights bits and, when it is
  // reached over plain HTTP, the URL its HTTPS port is asked at.
  uint32_t rights;
  bool needsPortQuery;
  char cameraUrl[ZORB_URL_BYTES];
  // The camera's recorder, when the element names a usable one.
  bool hasRecorder;
  char recorderConnection[ZORB_CONNECTION_BYTES];
  net::NetAddress recorderLocal;
  net::NetAddress recorderExternal;
};

// One camera the recorder records.
struct ZorbTrack {
  uint32_t ipv4;  // network byte order, as the address bytes read
  uint32_t line;
  uint32_t cameraNumber;
  uint32_t flags;
};

// Outcomes of the login reply, as lobby event kinds.
enum ZorbLoginOutcome : uint32_t { ZLO_Success = 0, ZLO_Refused = 3, ZLO_Malformed = 8 };

// The replies of the management system and its recorder; every field is checked for type and
// length before use. Any thread.
void readZorbServerInfo(const json::Node* root, ZorbServerInfo* info);
// The session id on success.
uint32_t readZorbLogin(const json::Node* root, char sessionId[ZORB_SESSION_BYTES]);
// The "Value" array of a source list, or null when the reply is not a successful one.
const json::Node* zorbSourceList(const json::Node* root);
// Reads one element; a camera fills device (which the caller has initialised).
void readZorbSource(const json::Node* element, ZorbSource* source, LobbyDeviceEntry* device);
// Reads the recorder's camera list; returns the number of tracks written (at most max).
uint32_t readZorbTracks(const uint8_t* bytes, size_t size, ZorbTrack* tracks, uint32_t max);

}  // namespace lby
