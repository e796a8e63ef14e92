/*
 * Decodes a binary line-information reply into RemoteLineInfo and recognises recorder products by
 * their product text. A bounds-checked cursor walks the reply strictly front to back, so the order
 * of the reads is the wire layout. A bad mandatory field fails the whole read, while the trailing
 * name may be absent.
 */
#include "video/lobby/lobby_remote_tc_replies.h"

#include <arpa/inet.h>

#include <cstring>

#include "foundation/net/net_address.h"
#include "foundation/utils/text_conversion.h"
#include "video/lobby/lobby_info.h"

namespace lby {

namespace {

// Bounds-checked big-endian reads over the reply.
class Cursor {
 public:
  Cursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  bool take(size_t count, const uint8_t** out) {
    // at_ never passes size_, so the subtraction cannot wrap; with size_ 10, at_ 8 and count 4, 2
    // < 4 refuses and the position stays.
    if (size_ - at_ < count) return false;
    *out = bytes_ + at_;
    at_ += count;
    return true;
  }
  bool u16(uint16_t* out) {
    const uint8_t* p = nullptr;
    if (!take(2, &p)) return false;
    *out = static_cast<uint16_t>(p[0] << 8 | p[1]);
    return true;
  }
  bool u32(uint32_t* out) {
    const uint8_t* p = nullptr;
    if (!take(4, &p)) return false;
    *out = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return true;
  }
  // A u16 length and that many bytes, copied and terminated when shorter than capacity.
  bool text(char* out, size_t capacity) {
    uint16_t length = 0;
    const uint8_t* p = nullptr;
    // An overlong text has already been consumed when this fails, but out stays unwritten.
    if (!u16(&length) || !take(length, &p) || length >= capacity) return false;
    std::memcpy(out, p, length);
    out[length] = 0;
    return true;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

bool readRemoteLineInfo(const uint8_t* bytes, size_t size, RemoteLineInfo* info) {
  std::memset(info, 0, sizeof(*info));
  Cursor cursor(bytes, size);
  const uint8_t* mac = nullptr;
  const uint8_t* skipped = nullptr;
  uint16_t unused = 0;
  uint32_t count = 0;
  // Unused fields must still be read to keep the later ones in place; a count below 2 rejects the
  // reply.
  if (!cursor.take(6, &mac) || !cursor.take(2, &skipped) || !cursor.u16(&unused) ||
      !cursor.u16(&unused) || !cursor.u32(&count) || count < 2) {
    return false;
  }
  std::memcpy(info->mac, mac, 6);
  if (!cursor.u16(&info->localHttpPort) || !cursor.u16(&info->externalHttpPort) ||
      !cursor.u16(&info->localHttpsPort) || !cursor.u16(&info->externalHttpsPort)) {
    return false;
  }
  char address[REMOTE_LINE_ADDRESS_BYTES];
  char extra[REMOTE_LINE_EXTRA_BYTES];
  if (!cursor.text(address, sizeof(address)) || !cursor.text(extra, sizeof(extra))) return false;
  // One address family is filled and the other stays zero. A text that is neither rejects the
  // reply, although the MAC and ports are already set.
  if (!net::isIPv4Address(address, info->ipv4, net::IPV4_RefuseBoth)) {
    std::memset(info->ipv4, 0, 4);
    if (::inet_pton(AF_INET6, address, info->ipv6) != 1 || !isValidIpv6(info->ipv6)) {
      std::memset(info->ipv6, 0, 16);
      return false;
    }
  }
  // The name is optional: a missing, short or overlong one leaves it empty.
  char name[REMOTE_LINE_NAME_BYTES];
  if (cursor.text(name, sizeof(name)) && std::strlen(name) >= 2) {
    utils::utf8ToWide(name, info->name, 65);
  }
  return true;
}

bool isRecorderProduct(const char* product) {
  // The length test keeps indexes 4 and 5 inside the text; "ABCDF8" passes, "ABCDF7" does not.
  if (std::strlen(product) < 6 || product[4] != 'F') return false;
  return product[5] == 'C' || product[5] == '8' || product[5] == '9';
}

}  // namespace lby
