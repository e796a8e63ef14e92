#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace sys {

constexpr uint32_t MAX_KEY_LENGTH = 64;
constexpr uint32_t MAX_VALUE_LENGTH = 256;
constexpr uint32_t MAX_ENCRYTPED_DATA_SIZE = 512;

struct KeychainResult {
  uint32_t found;      // 1 when the entry exists and could be opened
  uint32_t valueSize;  // bytes copied; 0 when the value did not fit
};

// Small secrets of the current user (site and account passwords), each sealed for this user and
// bound to its key, in the file "user.keychain". Keys are byte strings compared exactly. Main
// thread only; made by createKeychain and destroyed through destroyKeychain.
class Keychain {
 public:
  virtual ~Keychain() = default;
  // Stores or replaces the key's value with the description sealed inside it and saves the file.
  // False, with nothing changed, for a key over 64 bytes, a value over 256 bytes, a sealed value
  // over 512 bytes or a refused sealing; false too when the save fails.
  virtual bool set(const void* key, uint32_t keyLength, const void* value, uint32_t valueSize,
                   const char16_t* description) = 0;
  // Copies the value when it fits the destination, and then the description (terminated) when it
  // is shorter than its capacity in units; {0, 0} when the key is unknown or its value does not
  // open for this user.
  virtual KeychainResult get(const void* key, uint32_t keyLength, void* destination,
                             uint32_t destinationCapacity, char16_t* description,
                             uint32_t descriptionCapacity) = 0;
  // Removes the key's entry and saves the file; false for an unknown key or a failed save (the
  // entry then stays).
  virtual bool remove(const void* key, uint32_t keyLength) = 0;
  // Calls visit with every key in file order. The keychain must not change during the visit.
  using KeyVisitor = void (*)(void* context, const void* key, uint32_t keyLength);
  virtual void visitKeys(KeyVisitor visit, void* context) = 0;
};

// Loads the keychain from the file at path (an empty keychain when it is missing or foreign),
// after removing the temporaries that writers killed while saving it left behind. The
// per-user sealing key lives beside it in "user.keychain.key" (mode 0600, made on first use).
Keychain* createKeychain(utils::IHeap* heap, const char* path);
// The same for a UTF-16 path.
Keychain* createKeychain(utils::IHeap* heap, const char16_t* path);
void destroyKeychain(Keychain* keychain);

}  // namespace sys
