#pragma once

#include <cstdint>
#include <string>

namespace sys {

// Seals small values for the current user, in place of the platform's data protection: AES-256-GCM
// under a 32-byte per-user key kept in a file of mode 0600 (made on first sealing). A blob holds
// {12-byte nonce, sealed {u16 description length, UTF-16LE description, value}, 16-byte tag}; the
// caller's binding bytes are authenticated with it, so a blob opens only with the same binding and
// the same key. Used by the thread that owns it; owned by its user (the keychain).
class DataProtection {
 public:
  static constexpr uint32_t NONCE_SIZE = 12;
  static constexpr uint32_t TAG_SIZE = 16;
  static constexpr uint32_t OVERHEAD = NONCE_SIZE + 2 + TAG_SIZE;

  explicit DataProtection(std::string keyFilePath);
  ~DataProtection();
  DataProtection(const DataProtection&) = delete;
  DataProtection& operator=(const DataProtection&) = delete;

  // The blob's size for a value and a description of that many UTF-16 units.
  static uint64_t sealedSize(uint64_t valueSize, uint64_t descriptionUnits) {
    return OVERHEAD + valueSize + 2 * descriptionUnits;
  }

  // Writes the blob; false when it does not fit the capacity, the description is longer than
  // 65535 units or the key is unavailable. A null description is an empty one.
  bool protect(const void* value, uint32_t valueSize, const char16_t* description,
               const void* binding, uint32_t bindingLength, uint8_t* blob, uint32_t blobCapacity,
               uint32_t* blobLength);

  // Opens a blob into the value and description (terminated); false when it does not verify
  // (another key or binding, damage) or a destination is too small.
  bool unprotect(const uint8_t* blob, uint32_t blobLength, const void* binding,
                 uint32_t bindingLength, uint8_t* value, uint32_t valueCapacity, uint32_t* valueSize,
                 std::u16string* description);

 private:
  bool loadKey(bool create);

  std::string keyFilePath_;
  uint8_t key_[32];
  bool keyLoaded_;
};

}  // namespace sys
