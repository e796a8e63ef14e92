#include "lobby/lobby_member_reader.h"

#include <cstring>

#include "foundation/io/archive_types.h"

namespace lby {

namespace {

uint32_t getU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// The length of text[0, n) without a UTF-8 sequence that the cut at n left incomplete.
uint32_t completeUtf8Length(const char* text, uint32_t n) {
  uint32_t start = n;
  while (start > 0 && n - start < 4 && (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start == 0) return n;
  const auto lead = static_cast<uint8_t>(text[start - 1]);
  const uint32_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return n - (start - 1) < length ? start - 1 : n;
}

}  // namespace

const uint8_t* LobbyMemberReader::find(uint32_t key, uint32_t* length, uint8_t* type) {
  while (size_ - position_ >= io::TAG_HEADER_SIZE) {
    const uint8_t* header = data_ + position_;
    const uint32_t payload = getU32(header + 4);
    // A length past the object leaves nothing after it to trust.
    if (payload > size_ - position_ - io::TAG_HEADER_SIZE) {
      position_ = size_;
      return nullptr;
    }
    position_ += io::TAG_HEADER_SIZE + payload;
    if (getU32(header) == key) {
      *type = header[8];
      *length = payload;
      return header + io::TAG_HEADER_SIZE;
    }
  }
  return nullptr;
}

bool LobbyMemberReader::readExact(uint32_t key, void* destination, uint32_t width) {
  uint32_t length = 0;
  uint8_t type = 0;
  const uint8_t* payload = find(key, &length, &type);
  // Raw, byte and integer tags alike; the width is what counts.
  if (!payload || length != width || (type & (io::ADT_Compressed | io::ADT_Counted))) return false;
  std::memcpy(destination, payload, width);
  return true;
}

bool LobbyMemberReader::readText(uint32_t key, char* destination, uint32_t capacity) {
  uint32_t length = 0;
  uint8_t type = 0;
  const uint8_t* payload = find(key, &length, &type);
  if (!payload || type != io::ADT_String || capacity == 0) return false;
  uint32_t n = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(destination, payload, n);
  if (n < length) n = completeUtf8Length(destination, n);
  destination[n] = 0;
  return true;
}

bool LobbyMemberReader::readWideText(uint32_t key, char16_t* destination, uint32_t capacityUnits) {
  uint32_t length = 0;
  uint8_t type = 0;
  const uint8_t* payload = find(key, &length, &type);
  if (!payload || type != io::ADT_WString || capacityUnits == 0) return false;
  const uint32_t available = length / 2;
  uint32_t units = available < capacityUnits - 1 ? available : capacityUnits - 1;
  std::memcpy(destination, payload, units * 2);
  // A cut between the two halves of a pair drops the lone high half.
  if (units < available && units && destination[units - 1] >= 0xD800 &&
      destination[units - 1] <= 0xDBFF) {
    --units;
  }
  destination[units] = 0;
  return true;
}

}  // namespace lby
