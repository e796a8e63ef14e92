/*
 * Seals a value and its description with AES-256-GCM under a random key kept in a file of the
 * user's own. A blob is nonce, ciphertext and tag; the plaintext inside is the description's
 * length in two bytes, low byte first, its UTF-16 units in the same order, and then the value. The
 * key is loaded at first use and kept until destruction; protect may create the file, unprotect
 * does not. Temporary plaintext is wiped before returning.
 */
#include "foundation/platform/data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/platform/crypto.h"

namespace sys {

namespace {

constexpr uint32_t KEY_SIZE = 32;

bool readExactly(int fd, uint8_t* out, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    // The end of the file before size bytes counts as failure.
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool writeExactly(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads the key file; refuses one that is not a plain file of the user's own, readable by others,
// or of the wrong size.
bool readKeyFile(const std::string& path, uint8_t key[KEY_SIZE]) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // Checks the opened descriptor, not the path, so what is examined is the very file that is read.
  const bool sound = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
                     (info.st_mode & 077) == 0 && info.st_size == KEY_SIZE;
  const bool ok = sound && readExactly(fd, key, KEY_SIZE);
  close(fd);
  return ok;
}

// Makes the key in a private temporary file and links it into place, so a reader never sees a
// half-written key and two processes that race end with the same one.
bool createKeyFile(const std::string& path) {
  uint8_t key[KEY_SIZE];
  uint8_t suffix[8];
  if (!randomBytes(key, sizeof(key)) || !randomBytes(suffix, sizeof(suffix))) return false;
  std::string temporary = path + ".";
  // Each random byte gives one hex digit, so the suffix has eight.
  for (uint8_t b : suffix) temporary += "0123456789abcdef"[b & 0xf];
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    OPENSSL_cleanse(key, sizeof(key));
    return false;
  }
  // The key must be on disk before its final name appears, or a power loss could leave an empty
  // key file there.
  const bool written = writeExactly(fd, key, sizeof(key)) && fsync(fd) == 0;
  OPENSSL_cleanse(key, sizeof(key));
  close(fd);
  // Unlike rename, link does not replace an existing file. EEXIST means another process was first,
  // and its key is the one to use.
  const bool linked = written && (link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  unlink(temporary.c_str());
  return linked;
}

// Frees the context on every return path; null is accepted.
struct GcmContext {
  GcmContext() : ctx(EVP_CIPHER_CTX_new()) {}
  ~GcmContext() { EVP_CIPHER_CTX_free(ctx); }
  EVP_CIPHER_CTX* ctx;
};

}  // namespace

DataProtection::DataProtection(std::string keyFilePath)
    : keyFilePath_(std::move(keyFilePath)), key_{}, keyLoaded_(false) {}

DataProtection::~DataProtection() { OPENSSL_cleanse(key_, sizeof(key_)); }

// Creates a key only if no file is there. One that exists but was refused stays untouched, since
// replacing it would make everything sealed with it unreadable.
bool DataProtection::loadKey(bool create) {
  if (keyLoaded_) return true;
  if (readKeyFile(keyFilePath_, key_)) {
    keyLoaded_ = true;
  } else if (create && access(keyFilePath_.c_str(), F_OK) != 0 && createKeyFile(keyFilePath_)) {
    // Reads the key back from the file, which may hold another process's key.
    keyLoaded_ = readKeyFile(keyFilePath_, key_);
  }
  return keyLoaded_;
}

bool DataProtection::protect(const void* value, uint32_t valueSize, const char16_t* description,
                             const void* binding, uint32_t bindingLength, uint8_t* blob,
                             uint32_t blobCapacity, uint32_t* blobLength) {
  uint64_t units = 0;
  while (description && description[units]) ++units;
  // The length field has 16 bits, so a description has at most 65535 units; null counts as empty.
  // This comes before loadKey, so a refused call creates no key file.
  if (units > 0xffff || sealedSize(valueSize, units) > blobCapacity) return false;
  if (!loadKey(true)) return false;

  // A description "ab" with a 5-byte value takes 2 + 4 + 5 = 11 bytes.
  std::vector<uint8_t> plain(2 + 2 * units + valueSize);
  plain[0] = static_cast<uint8_t>(units);
  plain[1] = static_cast<uint8_t>(units >> 8);
  for (uint64_t i = 0; i < units; ++i) {
    plain[2 + 2 * i] = static_cast<uint8_t>(description[i]);
    plain[3 + 2 * i] = static_cast<uint8_t>(description[i] >> 8);
  }
  if (valueSize) std::memcpy(plain.data() + 2 + 2 * units, value, valueSize);

  uint8_t* nonce = blob;
  uint8_t* sealed = blob + NONCE_SIZE;
  uint8_t* tag = sealed + plain.size();
  // Each blob needs a new nonce: GCM loses its protection when one is repeated under the same key.
  bool ok = randomBytes(nonce, NONCE_SIZE);
  GcmContext gcm;
  int written = 0, finalWritten = 0;
  // The nonce length has to be set before key and nonce are given. The binding goes in without an
  // output buffer, as additional data: the tag covers it but the blob does not contain it, so
  // unprotect needs the same bytes again.
  ok = ok && gcm.ctx &&
       EVP_EncryptInit_ex(gcm.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
       EVP_CIPHER_CTX_ctrl(gcm.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) == 1 &&
       EVP_EncryptInit_ex(gcm.ctx, nullptr, nullptr, key_, nonce) == 1 &&
       (bindingLength == 0 ||
        EVP_EncryptUpdate(gcm.ctx, nullptr, &written, static_cast<const uint8_t*>(binding),
                          static_cast<int>(bindingLength)) == 1) &&
       EVP_EncryptUpdate(gcm.ctx, sealed, &written, plain.data(), static_cast<int>(plain.size())) == 1 &&
       EVP_EncryptFinal_ex(gcm.ctx, sealed + written, &finalWritten) == 1 &&
       EVP_CIPHER_CTX_ctrl(gcm.ctx, EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) == 1;
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!ok) return false;
  *blobLength = static_cast<uint32_t>(NONCE_SIZE + plain.size() + TAG_SIZE);
  return true;
}

bool DataProtection::unprotect(const uint8_t* blob, uint32_t blobLength, const void* binding,
                               uint32_t bindingLength, uint8_t* value, uint32_t valueCapacity,
                               uint32_t* valueSize, std::u16string* description) {
  // With a missing key this fails, as a new one could not open any existing blob.
  if (blobLength < OVERHEAD || !loadKey(false)) return false;
  const uint32_t sealedLength = blobLength - NONCE_SIZE - TAG_SIZE;
  std::vector<uint8_t> plain(sealedLength);
  GcmContext gcm;
  int written = 0, finalWritten = 0;
  uint8_t tag[TAG_SIZE];
  // Copied because the control call takes a pointer to non-const data.
  std::memcpy(tag, blob + blobLength - TAG_SIZE, TAG_SIZE);
  // The decrypted bytes count only after EVP_DecryptFinal_ex has matched the tag. A changed blob,
  // another binding or another key fails there, with the caller's outputs untouched.
  const bool ok =
      gcm.ctx && EVP_DecryptInit_ex(gcm.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(gcm.ctx, EVP_CTRL_GCM_SET_IVLEN, NONCE_SIZE, nullptr) == 1 &&
      EVP_DecryptInit_ex(gcm.ctx, nullptr, nullptr, key_, blob) == 1 &&
      (bindingLength == 0 ||
       EVP_DecryptUpdate(gcm.ctx, nullptr, &written, static_cast<const uint8_t*>(binding),
                         static_cast<int>(bindingLength)) == 1) &&
      EVP_DecryptUpdate(gcm.ctx, plain.data(), &written, blob + NONCE_SIZE,
                        static_cast<int>(sealedLength)) == 1 &&
      EVP_CIPHER_CTX_ctrl(gcm.ctx, EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag) == 1 &&
      EVP_DecryptFinal_ex(gcm.ctx, plain.data() + written, &finalWritten) == 1;
  bool result = false;
  if (ok) {
    const uint32_t units = plain[0] | static_cast<uint32_t>(plain[1]) << 8;
    // With 11 sealed bytes and 2 units, 11 - 2 - 4 leaves a value of 5. The first test keeps that
    // subtraction from wrapping, and the second refuses a value larger than the caller's buffer.
    if (2 + 2 * units <= sealedLength && sealedLength - 2 - 2 * units <= valueCapacity) {
      description->clear();
      for (uint32_t i = 0; i < units; ++i) {
        description->push_back(static_cast<char16_t>(plain[2 + 2 * i] | plain[3 + 2 * i] << 8));
      }
      *valueSize = sealedLength - 2 - 2 * units;
      if (*valueSize) std::memcpy(value, plain.data() + 2 + 2 * units, *valueSize);
      result = true;
    }
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  return result;
}

}  // namespace sys
