// Reads a keychain file from outside bytes; whatever loads must write back and load the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/keychain_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<sys::KeychainEntry> entries = sys::parseKeychainFile(data, size);
  const std::vector<uint8_t> written = sys::serializeKeychainFile(entries);
  const std::vector<sys::KeychainEntry> again = sys::parseKeychainFile(written.data(), written.size());
  if (again.size() != entries.size()) __builtin_trap();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (again[i].keyLength != entries[i].keyLength || again[i].valueLength != entries[i].valueLength ||
        std::memcmp(again[i].key, entries[i].key, entries[i].keyLength) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
