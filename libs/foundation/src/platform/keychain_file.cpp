/*
 * Converts between the bytes of the keychain file and a list of entries, leaving the values
 * sealed. The parser checks each length before it copies, and the serializer writes the same
 * layout back.
 */
#include "platform/keychain_file.h"

#include <cstring>

namespace sys {

namespace {

constexpr uint8_t MAGIC[4] = {'v', 'r', 'k', 'c'};

// Built byte by byte, so neither host byte order nor alignment matters: 10 00 00 00 reads as 16.
uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<KeychainEntry> parseKeychainFile(const uint8_t* data, size_t size) {
  std::vector<KeychainEntry> entries;
  // The size test comes first, so null data with size 0 is never read.
  if (size < KEYCHAIN_HEADER_SIZE || std::memcmp(data, MAGIC, 4) != 0 ||
      readU32(data + 4) != KEYCHAIN_VERSION) {
    return entries;
  }
  const uint32_t count = readU32(data + 8);
  size_t at = readU32(data + 12);
  for (uint32_t i = 0; i < count; ++i) {
    KeychainEntry entry;
    // at is compared first because size - at would wrap around once at had passed size.
    if (at > size || size - at < 8) break;
    entry.keyHash = readU32(data + at);
    entry.keyLength = readU32(data + at + 4);
    at += 8;
    // Two limits apply: the fixed array in the entry and the bytes left in the file.
    if (entry.keyLength > MAX_KEY_LENGTH || size - at < entry.keyLength) break;
    std::memcpy(entry.key, data + at, entry.keyLength);
    at += entry.keyLength;
    if (size - at < 4) break;
    entry.valueLength = readU32(data + at);
    at += 4;
    if (entry.valueLength > MAX_ENCRYTPED_DATA_SIZE || size - at < entry.valueLength) break;
    std::memcpy(entry.value, data + at, entry.valueLength);
    at += entry.valueLength;
    entries.push_back(entry);
  }
  return entries;
}

std::vector<uint8_t> serializeKeychainFile(const std::vector<KeychainEntry>& entries) {
  std::vector<uint8_t> out(MAGIC, MAGIC + 4);
  appendU32(out, KEYCHAIN_VERSION);
  appendU32(out, static_cast<uint32_t>(entries.size()));
  appendU32(out, KEYCHAIN_HEADER_SIZE);
  for (const KeychainEntry& entry : entries) {
    appendU32(out, entry.keyHash);
    appendU32(out, entry.keyLength);
    // Just the used part of the array is written: a 3-byte key with a 20-byte value takes 35 bytes
    // in all.
    out.insert(out.end(), entry.key, entry.key + entry.keyLength);
    appendU32(out, entry.valueLength);
    out.insert(out.end(), entry.value, entry.value + entry.valueLength);
  }
  return out;
}

}  // namespace sys
