#pragma once

#include <cstdint>

namespace sys {

// The only block cipher: AES with a 128-bit key in CBC mode with PKCS#7 padding.
enum CryptAlgorithm : uint32_t { CA_AES128 = 0 };

enum CryptStatus : uint32_t {
  CS_Success = 0,
  CS_Failed = 1,          // bad key, padding, digest or magic; the output is garbage
  CS_BufferTooSmall = 2,  // output capacity too small, or input shorter than a header
};

struct CryptResult {
  uint32_t status;
  uint64_t length;  // bytes produced
};

constexpr uint32_t CRYPT_BLOCK_SIZE = 16;

// Encrypts input into output. The key is the first 16 key bytes, zero-padded; the initial vector
// the first 16 bytes of iv, zero-padded (null gives 16 zero bytes). The output must hold the
// input and the padded result. Input and output may be the same buffer. Any thread.
CryptResult encrypt(CryptAlgorithm algo, const void* key, uint64_t keyLength, const void* iv,
                    uint64_t ivLength, const void* input, uint64_t inputSize, void* output,
                    uint64_t outputCapacity);

// Decrypts input into output with the same key and initial vector rules; the output must hold
// the input. The result length is the plain size with the padding removed. Any thread.
CryptResult decrypt(CryptAlgorithm algo, const void* key, uint64_t keyLength, const void* iv,
                    uint64_t ivLength, const void* input, uint64_t inputSize, void* output,
                    uint64_t outputCapacity);

// Fills the buffer from the system's cryptographic random generator; false when it has none.
// Any thread.
bool randomBytes(void* output, uint64_t size);

}  // namespace sys
