/*
 * Encrypts and decrypts with AES-128 in CBC mode through OpenSSL, and draws random bytes. Both
 * directions check sizes first, move partly overlapping input onto the output, and then share
 * runCipher, which reports the bytes produced. The key material lives on the stack only for the
 * duration of a call.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

#include "foundation/platform/crypto.h"
#include "foundation/platform/fatal_assert.h"

namespace sys {

namespace {

// Frees the context on every return path; EVP_CIPHER_CTX_free accepts null.
struct CipherContext {
  CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
  EVP_CIPHER_CTX* ctx;
};

// Fixed-size key and initial vector from the caller's bytes, zero-padded. Wiped on release.
struct KeyMaterial {
  KeyMaterial(const void* key, uint64_t keyLength, const void* iv, uint64_t ivLength) {
    std::memset(bytes, 0, sizeof(bytes));
    // Bytes of the key or vector past the sixteenth are ignored.
    if (key) std::memcpy(bytes, key, keyLength < 16 ? keyLength : 16);
    if (iv) std::memcpy(bytes + 16, iv, ivLength < 16 ? ivLength : 16);
  }
  ~KeyMaterial() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
  const uint8_t* key() const { return bytes; }
  const uint8_t* iv() const { return bytes + 16; }
  uint8_t bytes[32];
};

// Equal pointers do not count, since OpenSSL can work in place. Input at 100 of 32 bytes and
// output at 108 of 48 do: 100 < 156 and 108 < 132.
bool overlapsPartly(const void* input, uint64_t inputSize, const void* output, uint64_t outputSize) {
  const auto in = reinterpret_cast<uintptr_t>(input);
  const auto out = reinterpret_cast<uintptr_t>(output);
  return in != out && in < out + outputSize && out < in + inputSize;
}

// Runs the cipher over the input; OpenSSL takes int lengths, so larger inputs go in pieces.
CryptResult runCipher(bool encrypting, const KeyMaterial& material, const void* input,
                      uint64_t inputSize, void* output) {
  CipherContext cipher;
  if (!cipher.ctx ||
      EVP_CipherInit_ex(cipher.ctx, EVP_aes_128_cbc(), nullptr, material.key(), material.iv(),
                        encrypting ? 1 : 0) != 1) {
    return {CS_Failed, 0};
  }
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  uint64_t produced = 0;
  // Fits an int and is a multiple of the block size.
  constexpr uint64_t CHUNK = 1u << 30;
  while (inputSize > 0) {
    const int take = static_cast<int>(inputSize < CHUNK ? inputSize : CHUNK);
    int written = 0;
    if (EVP_CipherUpdate(cipher.ctx, out + produced, &written, in, take) != 1) return {CS_Failed, 0};
    produced += static_cast<uint64_t>(written);
    in += take;
    inputSize -= static_cast<uint64_t>(take);
  }
  // Encrypting, this writes the padded last block; decrypting, it checks the padding and releases
  // the block held back until now. A failure here can leave earlier output in the buffer.
  int finalWritten = 0;
  if (EVP_CipherFinal_ex(cipher.ctx, out + produced, &finalWritten) != 1) return {CS_Failed, 0};
  return {CS_Success, produced + static_cast<uint64_t>(finalWritten)};
}

}  // namespace

CryptResult encrypt(CryptAlgorithm algo, const void* key, uint64_t keyLength, const void* iv,
                    uint64_t ivLength, const void* input, uint64_t inputSize, void* output,
                    uint64_t outputCapacity) {
  FATAL_ASSERT(algo == CA_AES128);
  // Padding adds 1 to 16 bytes, so 15 bytes become 16, 16 become 32, and empty input still yields
  // one block.
  const uint64_t padded = (inputSize / CRYPT_BLOCK_SIZE + 1) * CRYPT_BLOCK_SIZE;
  if (outputCapacity < padded) return {CS_BufferTooSmall, 0};
  if (inputSize > 0 && !input) return {CS_Failed, 0};
  if (overlapsPartly(input, inputSize, output, outputCapacity)) {
    // The capacity check above makes room for this; the caller's input is overwritten where the
    // two overlap.
    std::memmove(output, input, inputSize);
    input = output;
  }
  const KeyMaterial material(key, keyLength, iv, ivLength);
  return runCipher(true, material, input, inputSize, output);
}

CryptResult decrypt(CryptAlgorithm algo, const void* key, uint64_t keyLength, const void* iv,
                    uint64_t ivLength, const void* input, uint64_t inputSize, void* output,
                    uint64_t outputCapacity) {
  FATAL_ASSERT(algo == CA_AES128);
  if (outputCapacity < inputSize) return {CS_BufferTooSmall, 0};
  // Padded ciphertext is at least one block and a whole number of blocks.
  if (inputSize == 0 || inputSize % CRYPT_BLOCK_SIZE != 0 || !input) return {CS_Failed, 0};
  if (overlapsPartly(input, inputSize, output, outputCapacity)) {
    std::memmove(output, input, inputSize);
    input = output;
  }
  const KeyMaterial material(key, keyLength, iv, ivLength);
  return runCipher(false, material, input, inputSize, output);
}

bool randomBytes(void* output, uint64_t size) {
  auto* out = static_cast<uint8_t*>(output);
  while (size > 0) {
    // RAND_bytes takes an int length.
    const int take = static_cast<int>(size < INT_MAX ? size : INT_MAX);
    if (RAND_bytes(out, take) != 1) return false;
    out += take;
    size -= static_cast<uint64_t>(take);
  }
  return true;
}

}  // namespace sys
