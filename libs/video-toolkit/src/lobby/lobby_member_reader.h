#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/io/archive_types.h"

namespace lby {

// Reads the flat members of one archive object (the groups or the devices of a site), where every
// entry repeats the same keys. Each search goes forward from the previous tag and never wraps, so
// a member missing from one entry is never taken from an earlier one. Over bytes the caller keeps;
// the caller's thread.
class LobbyMemberReader {
 public:
  LobbyMemberReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

  // A value of exactly Width bytes (a raw, byte or integer tag).
  template <uint32_t Width>
  bool readExact(uint32_t key, void* destination) {
    uint32_t length = 0;
    uint8_t type = 0;
    const uint8_t* payload = find(key, &length, &type);
    if (!payload || length != Width || (type & (io::ADT_Compressed | io::ADT_Counted))) return false;
    std::memcpy(destination, payload, Width);
    return true;
  }
  // UTF-8 text, cut at a character boundary to fit and terminated.
  bool readText(uint32_t key, char* destination, uint32_t capacity);
  // UTF-16 text, cut between characters to fit and terminated.
  bool readWideText(uint32_t key, char16_t* destination, uint32_t capacityUnits);

  // The bytes from the position to the end of the object, their number in *size.
  const uint8_t* rest(uint64_t* size) const {
    *size = size_ - position_;
    return data_ + position_;
  }
  // Moves the position over bytes of the rest that the caller has read.
  void skip(uint64_t bytes) { position_ += bytes; }

  // Copies n bytes of a short text with a few wide moves, the last one overlapping the one before,
  // instead of a byte-counted string move, which costs more than the copy itself at these sizes.
  [[gnu::always_inline]] static void copyShort(void* destination, const void* source, uint32_t n) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    if (n >= 16) {
      for (uint32_t at = 0; at + 16 < n; at += 16) std::memcpy(d + at, s + at, 16);
      std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(d, s, 8);
      std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(d, s, 4);
      std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n) {
      d[0] = s[0];
      d[n / 2] = s[n / 2];
      d[n - 1] = s[n - 1];
    }
  }

 private:
  // The length of text[0, n) without a UTF-8 sequence that the cut at n left incomplete.
  static uint32_t completeUtf8Length(const char* text, uint32_t n);

  // The payload of the next tag with key, its length and type byte; null when there is none.
  // Entries are read in written order, so the tag at the position is nearly always the one.
  const uint8_t* find(uint32_t key, uint32_t* length, uint8_t* type) {
    while (size_ - position_ >= io::TAG_HEADER_SIZE) {
      const uint8_t* header = data_ + position_;
      uint32_t tagKey;
      uint32_t payload;
      std::memcpy(&tagKey, header, 4);
      std::memcpy(&payload, header + 4, 4);
      // A length past the object leaves nothing after it to trust.
      if (payload > size_ - position_ - io::TAG_HEADER_SIZE) {
        position_ = size_;
        return nullptr;
      }
      position_ += io::TAG_HEADER_SIZE + payload;
      if (tagKey == key) {
        *type = header[8];
        *length = payload;
        return header + io::TAG_HEADER_SIZE;
      }
    }
    return nullptr;
  }

  const uint8_t* data_;
  uint64_t size_;
  uint64_t position_ = 0;
};

inline bool LobbyMemberReader::readText(uint32_t key, char* destination, uint32_t capacity) {
  uint32_t length = 0;
  uint8_t type = 0;
  const uint8_t* payload = find(key, &length, &type);
  if (!payload || type != io::ADT_String || capacity == 0) return false;
  uint32_t n = length < capacity - 1 ? length : capacity - 1;
  copyShort(destination, payload, n);
  if (n < length) n = completeUtf8Length(destination, n);
  destination[n] = 0;
  return true;
}

inline bool LobbyMemberReader::readWideText(uint32_t key, char16_t* destination, uint32_t capacityUnits) {
  uint32_t length = 0;
  uint8_t type = 0;
  const uint8_t* payload = find(key, &length, &type);
  if (!payload || type != io::ADT_WString || capacityUnits == 0) return false;
  const uint32_t available = length / 2;
  uint32_t units = available < capacityUnits - 1 ? available : capacityUnits - 1;
  copyShort(destination, payload, units * 2);
  // A cut between the two halves of a pair drops the lone high half.
  if (units < available && units && destination[units - 1] >= 0xD800 &&
      destination[units - 1] <= 0xDBFF) {
    --units;
  }
  destination[units] = 0;
  return true;
}

}  // namespace lby
