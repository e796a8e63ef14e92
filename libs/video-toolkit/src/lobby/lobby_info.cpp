/*
 * Implements the site record and its helpers: address checks, bounded text copies, the URLs of a
 * remote site, and the ownership of the thumbnail. The thumbnail is a block from the default heap
 * that grows when needed and is reused when a smaller picture follows, so size and capacity are
 * tracked apart. Copying a record copies the thumbnail too, through setThumbnail.
 */
#include "video/lobby/lobby_info.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"

namespace lby {

bool isValidIpv4(const uint8_t address[4]) {
  const bool zero = !address[0] && !address[1] && !address[2] && !address[3];
  const bool broadcast =
      address[0] == 255 && address[1] == 255 && address[2] == 255 && address[3] == 255;
  return !zero && !broadcast;
}

bool isValidIpv6(const uint8_t address[16]) {
  for (int i = 0; i < 16; ++i) {
    if (address[i]) return true;
  }
  return false;
}

// Copies at most capacity - 1 characters and ends the text with a zero; null counts as empty. With
// capacity 4, "lobby" stops at n = 3 and gives "lob". memmove allows text to overlap the
// destination.
void copyText(char* destination, uint32_t capacity, const char* text) {
  FATAL_ASSERT(capacity > 0);
  uint32_t n = 0;
  if (text) {
    while (n + 1 < capacity && text[n]) ++n;
    // Empty texts, the usual case for credentials, need no call.
    if (n) std::memmove(destination, text, n);
  }
  destination[n] = 0;
}

// Capacity counts 16-bit units, not bytes. With capacity 4 and the units a, b, D83D, DE00, the
// loop stops at n = 3; D83D is the first half of a pair that was cut, so n becomes 2 and the
// result is "ab".
void copyText(char16_t* destination, uint32_t capacityUnits, const char16_t* text) {
  FATAL_ASSERT(capacityUnits > 0);
  uint32_t n = 0;
  if (text) {
    while (n + 1 < capacityUnits && text[n]) ++n;
    // A cut between the halves of a surrogate pair drops the first half too.
    if (n > 0 && text[n] && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::memmove(destination, text, n * sizeof(char16_t));
  }
  destination[n] = 0;
}

void LobbyRemoteAccess::init() {
  std::memset(this, 0, sizeof(*this));
  std::memset(reservedId0, 0xFF, sizeof(reservedId0));
}

bool LobbyRemoteAccess::hasLocalAddress() const {
  return isValidIpv4(localIpv4) || isValidIpv6(localIpv6);
}

// out is reset first, so it holds nothing of an earlier address even when false is returned. The
// port and the secure flag both follow useHttps and must be chosen together.
bool LobbyRemoteAccess::getExternalUrl(net::NetAddress* out) const {
  out->init();
  if (!out->setHost(externalHost, useHttps ? externalHttpsPort : externalHttpPort)) return false;
  if (useHttps) out->flags |= net::NAF_Secure;
  return true;
}

// Builds the URL from the IPv4 address alone: a site with just a local IPv6 address passes
// hasLocalAddress but gets false here.
bool LobbyRemoteAccess::getLocalUrl(net::NetAddress* out) const {
  out->init();
  if (!isValidIpv4(localIpv4)) return false;
  char host[16];
  net::ipv4ToString(localIpv4, host, sizeof(host));
  if (!out->setHost(host, useHttps ? localHttpsPort : localHttpPort)) return false;
  if (useHttps) out->flags |= net::NAF_Secure;
  return true;
}

// DBL_MAX stands for "no location": it lies outside the ranges hasValidLocation accepts.
LobbyInfo::LobbyInfo() : longitude(DBL_MAX), latitude(DBL_MAX) { remoteAccess.init(); }

LobbyInfo::~LobbyInfo() {
  if (thumbnail_) utils::defaultHeap()->deallocate(thumbnail_);
}

LobbyInfo::LobbyInfo(const LobbyInfo& other) : LobbyInfo() { *this = other; }

LobbyInfo& LobbyInfo::operator=(const LobbyInfo& other) {
  if (this == &other) return *this;
  revision = other.revision;
  siteId = other.siteId;
  accountId = other.accountId;
  type = other.type;
  flags = other.flags;
  colorIndex = other.colorIndex;
  status = other.status;
  std::memcpy(label, other.label, sizeof(label));
  thumbnailFormat = other.thumbnailFormat;
  longitude = other.longitude;
  latitude = other.latitude;
  remoteAccess = other.remoteAccess;
  hasPassword = other.hasPassword;
  hasRemoteAccess = other.hasRemoteAccess;
  deviceCount = other.deviceCount;
  // A copy that cannot get memory keeps no thumbnail rather than a wrong one.
  if (!setThumbnail(other.thumbnail_, other.thumbnailSize_)) {
    thumbnailSize_ = 0;
    thumbnailFormat = 0;
  }
  return *this;
}

bool LobbyInfo::isPersistent() const {
  return type != LOBBY_TYPE_CLOUD && type != LOBBY_TYPE_CLOUD_ACCOUNT &&
         !(flags & LOBBY_FLAG_NOT_PERSISTENT);
}

bool LobbyInfo::hasValidLocation() const {
  // NaN fails both comparisons.
  return std::fabs(latitude) <= 90.0 && std::fabs(longitude) <= 180.0;
}

// Returns false, with the old thumbnail untouched, when memory runs out: the new block is obtained
// before the old one is freed. After sizes 100 and 40, a size of 80 still fits the first block.
// Apart from the exact current thumbnail, bytes must not point into the present block, which may
// be freed before the copy.
bool LobbyInfo::setThumbnail(const void* bytes, uint32_t size) {
  if (bytes == thumbnail_ && size == thumbnailSize_) return true;
  if (size > thumbnailCapacity_) {
    auto* block = static_cast<uint8_t*>(utils::defaultHeap()->allocate(size, 8));
    if (!block) return false;
    if (thumbnail_) utils::defaultHeap()->deallocate(thumbnail_);
    thumbnail_ = block;
    thumbnailCapacity_ = size;
  }
  if (size) std::memcpy(thumbnail_, bytes, size);
  thumbnailSize_ = size;
  return true;
}

// Gives the caller a block to fill; earlier contents are not carried over. The size drops to 0
// first, so a failed allocation leaves an empty thumbnail. Null is returned for size 0 as well as
// for failure.
uint8_t* LobbyInfo::resizeThumbnail(uint32_t size) {
  thumbnailSize_ = 0;
  if (size > thumbnailCapacity_) {
    auto* block = static_cast<uint8_t*>(utils::defaultHeap()->allocate(size, 8));
    if (!block) return nullptr;
    if (thumbnail_) utils::defaultHeap()->deallocate(thumbnail_);
    thumbnail_ = block;
    thumbnailCapacity_ = size;
  }
  thumbnailSize_ = size;
  return size ? thumbnail_ : nullptr;
}

void LobbyInfo::setLabel(const char16_t* text) { copyText(label, LOBBY_LABEL_UNITS, text); }

}  // namespace lby
