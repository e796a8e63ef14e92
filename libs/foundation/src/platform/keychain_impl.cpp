/*
 * Keeps the whole keychain in memory with its values sealed, and mirrors each change to disk. set
 * and remove alter the list, save the complete file and put the old list back if saving fails. get
 * unseals a value just for the time of the call. The methods take no lock.
 */
#include "platform/keychain_impl.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "foundation/io/file_functions.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/spooky_hash.h"
#include "foundation/utils/text_conversion.h"

namespace sys {

namespace {

// The key file shares the keychain's folder: "a/b.dat" gives "a/user.keychain.key", and a path
// without a slash gives a name relative to the working directory.
std::string keyFileBeside(const std::string& path) {
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "user.keychain.key";
}

}  // namespace

// path has been moved from by the time protection_ is built, so path_ is used and must stay
// declared before protection_.
KeychainImpl::KeychainImpl(utils::IHeap* heap, std::string path)
    : heap_(heap), path_(std::move(path)), protection_(keyFileBeside(path_)) {
  load();
}

KeychainEntry* KeychainImpl::find(const void* key, uint32_t keyLength) {
  const uint32_t hash = utils::spookyHash32(key, keyLength, 0);
  for (KeychainEntry& entry : entries_) {
    // The hash and length rule out most entries cheaply; the byte comparison settles hash
    // collisions.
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
  // Sealing comes before any change to the list, so a failure here leaves nothing to undo. The
  // entry key goes in as well, and get passes the same one to unprotect.
  if (!protection_.protect(value, valueSize, description, key, keyLength, blob, sizeof(blob),
                           &blobLength)) {
    return false;
  }
  // Copied before find, whose result points into entries_.
  const std::vector<KeychainEntry> before = entries_;
  KeychainEntry* entry = find(key, keyLength);
  if (!entry) {
    KeychainEntry added;
    std::memcpy(added.key, key, keyLength);
    added.keyLength = keyLength;
    added.keyHash = utils::spookyHash32(key, keyLength, 0);
    entries_.push_back(added);
    // Fetched after push_back, which may move the whole list.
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
  // A value too large for the destination still counts as found, but its size is reported as 0 and
  // nothing is copied.
  KeychainResult result{1, 0};
  if (plainSize <= destinationCapacity) {
    if (plainSize) std::memcpy(destination, plain, plainSize);
    result.valueSize = plainSize;
    // The terminator must fit too: 5 units need a capacity of 6. Otherwise the description is left
    // untouched.
    if (description && storedDescription.size() < descriptionCapacity) {
      std::memcpy(description, storedDescription.c_str(),
                  (storedDescription.size() + 1) * sizeof(char16_t));
    }
  }
  // Unlike a plain memset, this wipe is not optimised away before the buffer goes out of use.
  OPENSSL_cleanse(plain, sizeof(plain));
  return result;
}

bool KeychainImpl::remove(const void* key, uint32_t keyLength) {
  if (keyLength > MAX_KEY_LENGTH) return false;
  const KeychainEntry* entry = find(key, keyLength);
  if (!entry) return false;
  const std::vector<KeychainEntry> before = entries_;
  // The pointer from find is turned back into an index for erase.
  entries_.erase(entries_.begin() + (entry - entries_.data()));
  if (save()) return true;
  entries_ = before;
  return false;
}

void KeychainImpl::visitKeys(KeyVisitor visit, void* context) {
  // The visitor must not call set or remove, as changing entries_ would break this loop. Keys
  // carry a length and no terminator.
  for (const KeychainEntry& entry : entries_) visit(context, entry.key, entry.keyLength);
}

void KeychainImpl::load() {
  // A temporary of a killed save can hold values that later saves replaced or removed.
  io::removeStaleTemporaries(path_.c_str());
  FILE* file = io::openFile(path_.c_str(), "rb");
  // A file that cannot be opened leaves the keychain empty and raises no error.
  if (!file) return;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  entries_ = parseKeychainFile(bytes.data(), bytes.size());
}

bool KeychainImpl::save() const {
  // Writes the full list each time; undoing the change in memory after a failure is left to the
  // caller.
  const std::vector<uint8_t> bytes = serializeKeychainFile(entries_);
  io::removeStaleTemporaries(path_.c_str());
  return io::writeFileAtomically(path_.c_str(), bytes.data(), bytes.size());
}

Keychain* createKeychain(utils::IHeap* heap, const char* path) {
  // The first heap allocates the object; the second is the constructor's argument, kept for
  // destroyKeychain.
  return utils::heapNew<KeychainImpl>(heap, heap, std::string(path));
}

Keychain* createKeychain(utils::IHeap* heap, const char16_t* path) {
  const uint64_t units = utils::wideLength(path);
  // The first call, without a destination, yields the size and the second fills the string. Input
  // lengths are in bytes, hence units * 2.
  std::string utf8(utils::utf16ToUtf8(path, units * 2, nullptr, 0, nullptr), '\0');
  utils::utf16ToUtf8(path, units * 2, utf8.data(), utf8.size(), nullptr);
  return utils::heapNew<KeychainImpl>(heap, heap, std::move(utf8));
}

void destroyKeychain(Keychain* keychain) {
  if (!keychain) return;
  auto* impl = static_cast<KeychainImpl*>(keychain);
  // The object remembers the heap it came from, so the caller need not pass it again.
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace sys
