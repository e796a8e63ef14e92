#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/platform/keychain.h"

namespace sys {

// One entry of the keychain: the key, its 32-bit SpookyHash (seed 0) and the sealed value.
struct KeychainEntry {
  uint8_t key[MAX_KEY_LENGTH];
  uint32_t keyLength;
  uint32_t keyHash;
  uint8_t value[MAX_ENCRYTPED_DATA_SIZE];
  uint32_t valueLength;
};

// "user.keychain", little-endian: {"vrkc", u32 version 1, u32 entry count, u32 offset of the first
// entry (16)}, then per entry {u32 key hash, u32 key length, key, u32 value length, value}.
constexpr uint32_t KEYCHAIN_HEADER_SIZE = 16;
constexpr uint32_t KEYCHAIN_VERSION = 1;

// Reads entries from file bytes. A short or foreign header gives none; reading stops at the first
// entry that is cut or over the limits, keeping the ones before it.
std::vector<KeychainEntry> parseKeychainFile(const uint8_t* data, size_t size);
std::vector<uint8_t> serializeKeychainFile(const std::vector<KeychainEntry>& entries);

}  // namespace sys
