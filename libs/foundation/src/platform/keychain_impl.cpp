#include "platform/keychain_impl.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/utils/heap.h"
#include "foundation/utils/spooky_hash.h"

namespace sys {

namespace {

std::string keyFileBeside(const std::string& path) {
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "user.keychain.key";
}

}  // namespace

KeychainImpl::KeychainImpl(utils::IHeap* heap, std::string path)
    : heap_(heap), path_(std::move(path)), protection_(keyFileBeside(path_)) {
  load();
}

KeychainEntry* KeychainImpl::find(const void* key, uint32_t keyLength) {
  const uint32_t hash = utils::spookyHash32(key, keyLength, 0);
  for (KeychainEntry& entry : entries_) {
    if (entry.keyHash == hash && entry.keyLength == keyLength &&
        std::memcmp(entry.key, key, keyLength) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

bool KeychainImpl::set(const void* key, uint32_t keyLength, const void* value, uint32_t valueSize,
                       const char16_t* description) {
  if (keyLength > MAX_KEY_LENGTH || valueSize > MAX_VALUE_LENGTH) return false;
  uint8_t blob[MAX_ENCRYTPED_DATA_SIZE];
  uint32_t blobLength = 0;
  if (!protection_.protect(value, valueSize, description, key, keyLength, blob, sizeof(blob),
                           &blobLength)) {
    return false;
  }
  const std::vector<KeychainEntry> before = entries_;
  KeychainEntry* entry = find(key, keyLength);
  if (!entry) {
    KeychainEntry added;
    std::memcpy(added.key, key, keyLength);
    added.keyLength = keyLength;
    added.keyHash = utils::spookyHash32(key, keyLength, 0);
    entries_.push_back(added);
    entry = &entries_.back();
  }
  std::memcpy(entry->value, blob, blobLength);
  entry->valueLength = blobLength;
  if (save()) return true;
  entries_ = before;  // memory keeps matching the file
  return false;
}

KeychainResult KeychainImpl::get(const void* key, uint32_t keyLength, void* destination,
                                 uint32_t destinationCapacity, char16_t* description,
                                 uint32_t descriptionCapacity) {
  if (keyLength > MAX_KEY_LENGTH) return {0, 0};
  const KeychainEntry* entry = find(key, keyLength);
  if (!entry) return {0, 0};
  uint8_t plain[MAX_ENCRYTPED_DATA_SIZE];
  uint32_t plainSize = 0;
  std::u16string storedDescription;
  if (!protection_.unprotect(entry->value, entry->valueLength, key, keyLength, plain, sizeof(plain),
                             &plainSize, &storedDescription)) {
    return {0, 0};
  }
  KeychainResult result{1, 0};
  if (plainSize <= destinationCapacity) {
    if (plainSize) std::memcpy(destination, plain, plainSize);
    result.valueSize = plainSize;
    if (description && storedDescription.size() < descriptionCapacity) {
      std::memcpy(description, storedDescription.c_str(),
                  (storedDescription.size() + 1) * sizeof(char16_t));
    }
  }
  OPENSSL_cleanse(plain, sizeof(plain));
  return result;
}

bool KeychainImpl::remove(const void* key, uint32_t keyLength) {
  if (keyLength > MAX_KEY_LENGTH) return false;
  const KeychainEntry* entry = find(key, keyLength);
  if (!entry) return false;
  const std::vector<KeychainEntry> before = entries_;
  entries_.erase(entries_.begin() + (entry - entries_.data()));
  if (save()) return true;
  entries_ = before;
  return false;
}

void KeychainImpl::load() {
  FILE* file = std::fopen(path_.c_str(), "rb");
  if (!file) return;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  entries_ = parseKeychainFile(bytes.data(), bytes.size());
}

bool KeychainImpl::save() const {
  const std::vector<uint8_t> bytes = serializeKeychainFile(entries_);
  const std::string temporary = path_ + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  const bool written = at == bytes.size() && fsync(fd) == 0;
  close(fd);
  if (!written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

Keychain* createKeychain(utils::IHeap* heap, const char* path) {
  return utils::heapNew<KeychainImpl>(heap, heap, std::string(path));
}

void destroyKeychain(Keychain* keychain) {
  if (!keychain) return;
  auto* impl = static_cast<KeychainImpl*>(keychain);
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace sys
