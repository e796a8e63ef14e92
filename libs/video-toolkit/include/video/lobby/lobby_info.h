#pragma once

#include <cstdint>

#include "foundation/io/archive_types.h"
#include "foundation/utils/uuid.h"

namespace net {
struct NetAddress;
}

namespace lby {

// Site type codes: FourCCs whose bytes in memory spell the code.
constexpr uint32_t LOBBY_TYPE_DEVICES = io::fourCC("mirt");
constexpr uint32_t LOBBY_TYPE_RECORDER = io::fourCC("kyv_");
constexpr uint32_t LOBBY_TYPE_MANAGEMENT = io::fourCC("zorb");
constexpr uint32_t LOBBY_TYPE_CLOUD_ACCOUNT = io::fourCC("ovfl");
constexpr uint32_t LOBBY_TYPE_CLOUD = io::fourCC("ovt_");
constexpr uint32_t LOBBY_TYPE_INVALID = io::fourCC("ivld");

// Site flags.
constexpr uint32_t LOBBY_FLAG_INTERNET_ZONE = 2;   // a preset zone reports the internet zone
constexpr uint32_t LOBBY_FLAG_NOT_PERSISTENT = 4;  // never kept in a site file

constexpr uint32_t LOBBY_LABEL_UNITS = 65;  // 64 characters and a terminator
constexpr uint32_t LOBBY_HOST_BYTES = 128;

// Preset network zones of a remote-access record.
enum LobbyZone : uint32_t { LZ_None = 0, LZ_Local = 1, LZ_Internet = 2 };

// True for an IPv4 address other than 0.0.0.0 and 255.255.255.255.
bool isValidIpv4(const uint8_t address[4]);
// True for an IPv6 address that is not all zero.
bool isValidIpv6(const uint8_t address[16]);
// Copies text into a fixed field of capacity bytes, cut at capacity - 1 and terminated.
void copyText(char* destination, uint32_t capacity, const char* text);
// A cut never leaves the first half of a surrogate pair without its second.
void copyText(char16_t* destination, uint32_t capacityUnits, const char16_t* text);

// Addresses under which a site's host is reached. A value type.
struct LobbyRemoteAccess {
  char externalHost[LOBBY_HOST_BYTES];
  uint16_t localHttpPort;
  uint16_t externalHttpPort;
  uint16_t localHttpsPort;
  uint16_t externalHttpsPort;
  uint8_t useHttps;
  uint8_t mac[6];
  uint8_t localIpv4[4];
  uint8_t localIpv6[16];
  // Kept and copied with the record, never archived.
  char user[64];
  char password[44];
  uint32_t presetZone;
  uint8_t reservedId0[16];
  uint8_t reservedId1[16];

  void init();
  // A valid IPv4 address or a non-zero IPv6 address.
  bool hasLocalAddress() const;
  // The external host with the port of the chosen scheme; false when the host does not fit.
  bool getExternalUrl(net::NetAddress* out) const;
  // The local IPv4 address as host; false without one (IPv6 is not turned into host text).
  bool getLocalUrl(net::NetAddress* out) const;
};

// The record of one site. Owns its thumbnail bytes (default heap); copies copy them. Used on the
// main thread; back-ends fill records they own before handing them over.
class LobbyInfo {
 public:
  LobbyInfo();
  ~LobbyInfo();
  LobbyInfo(const LobbyInfo& other);
  LobbyInfo& operator=(const LobbyInfo& other);

  bool isPersistent() const;
  bool hasValidLocation() const;
  // Replaces the thumbnail bytes (size 0: none); false when memory is short (nothing changed).
  bool setThumbnail(const void* bytes, uint32_t size);
  // Sizes the thumbnail to size bytes for the caller to fill; null when memory is short (the
  // thumbnail is then empty) or for size 0.
  uint8_t* resizeThumbnail(uint32_t size);
  const uint8_t* thumbnail() const { return thumbnail_; }
  uint32_t thumbnailSize() const { return thumbnailSize_; }
  void setLabel(const char16_t* label);

  uint32_t revision = 1;
  sys::UUID siteId{};
  sys::UUID accountId{};
  uint32_t type = 0;
  uint32_t flags = 0;
  int32_t colorIndex = -1;
  uint32_t status = 0;
  char16_t label[LOBBY_LABEL_UNITS]{};
  uint32_t thumbnailFormat = 0;
  double longitude;
  double latitude;
  LobbyRemoteAccess remoteAccess;
  uint8_t hasPassword = 0;
  uint8_t hasRemoteAccess = 0;
  int32_t deviceCount = 0;

 private:
  uint8_t* thumbnail_ = nullptr;
  uint32_t thumbnailSize_ = 0;
  uint32_t thumbnailCapacity_ = 0;
};

}  // namespace lby
