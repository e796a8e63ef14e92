#pragma once

#include <string>
#include <vector>

#include "foundation/platform/data_protection.h"
#include "foundation/platform/keychain.h"
#include "platform/keychain_file.h"

namespace utils {
class IHeap;
}

namespace sys {

// The keychain over "user.keychain": entries in file order, each value sealed by the user's
// data protection with the entry's key as binding. Main thread only; made and freed through the
// heap it holds.
class KeychainImpl final : public Keychain {
 public:
  KeychainImpl(utils::IHeap* heap, std::string path);

  bool set(const void* key, uint32_t keyLength, const void* value, uint32_t valueSize,
           const char16_t* description) override;
  KeychainResult get(const void* key, uint32_t keyLength, void* destination,
                     uint32_t destinationCapacity, char16_t* description,
                     uint32_t descriptionCapacity) override;
  bool remove(const void* key, uint32_t keyLength) override;
  void visitKeys(KeyVisitor visit, void* context) override;

  utils::IHeap* heap() const { return heap_; }

 private:
  void load();
  bool save() const;
  KeychainEntry* find(const void* key, uint32_t keyLength);

  utils::IHeap* heap_;
  std::string path_;
  std::vector<KeychainEntry> entries_;
  DataProtection protection_;
};

}  // namespace sys
