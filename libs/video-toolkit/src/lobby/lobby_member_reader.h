#pragma once

#include <cstdint>

namespace lby {

// Reads the flat members of one archive object (the groups or the devices of a site), where every
// entry repeats the same keys. Each search goes forward from the previous tag and never wraps, so
// a member missing from one entry is never taken from an earlier one. Over bytes the caller keeps;
// the caller's thread.
class LobbyMemberReader {
 public:
  LobbyMemberReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

  // A value of exactly width bytes.
  bool readExact(uint32_t key, void* destination, uint32_t width);
  // UTF-8 text, cut at a character boundary to fit and terminated.
  bool readText(uint32_t key, char* destination, uint32_t capacity);
  // UTF-16 text, cut between characters to fit and terminated.
  bool readWideText(uint32_t key, char16_t* destination, uint32_t capacityUnits);

 private:
  // The payload of the next tag with key, its length and type byte; null when there is none.
  const uint8_t* find(uint32_t key, uint32_t* length, uint8_t* type);

  const uint8_t* data_;
  uint64_t size_;
  uint64_t position_ = 0;
};

}  // namespace lby
