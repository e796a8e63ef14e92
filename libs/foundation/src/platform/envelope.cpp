/*
 * Wraps data in an encrypted envelope that can be opened with the passphrase alone. The layout is
 * the magic at 0, a random salt at 4, an HMAC of the plain data at 20 and the AES-128 ciphertext
 * behind the header. The IV is not stored; both directions derive it from passphrase and salt.
 * decryptEnvelope compares the HMAC after decrypting, while decryptEnvelopeUnchecked hands the
 * stored one to its caller.
 */
#include "foundation/platform/envelope.h"

#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/hmac_sha1.h"
#include "foundation/platform/sha1_context.h"

namespace sys {

namespace {

constexpr uint8_t MAGIC[4] = {'h', 's', '1', '6'};

void deriveIv(const void* passphrase, uint64_t passphraseLength, const uint8_t* salt,
              uint8_t iv[CRYPT_BLOCK_SIZE]) {
  Sha1Context context;
  // Passphrase and salt enter a single SHA-1 run three times over. Another order or count gives
  // another IV, and existing envelopes would no longer decrypt correctly.
  for (int i = 0; i < 3; ++i) {
    context.input(passphrase, passphraseLength);
    context.input(salt, ENVELOPE_SALT_SIZE);
  }
  uint8_t digest[SHA1_DIGEST_SIZE];
  context.result(digest);
  // A SHA-1 digest has 20 bytes; the IV takes the first 16.
  std::memcpy(iv, digest, CRYPT_BLOCK_SIZE);
}

}  // namespace

uint64_t encryptedSize(CryptAlgorithm algo, uint64_t plainSize) {
  FATAL_ASSERT(algo == CA_AES128);
  // Padding is always added, so an exact multiple grows by a whole block: besides the header, 15
  // bytes take 16, 16 take 32 and 0 take 16.
  return ENVELOPE_HEADER_SIZE + (plainSize / CRYPT_BLOCK_SIZE + 1) * CRYPT_BLOCK_SIZE;
}

CryptResult encryptEnvelope(CryptAlgorithm algo, const void* passphrase, uint64_t passphraseLength,
                            const void* plain, uint64_t plainSize, void* output,
                            uint64_t outputCapacity) {
  FATAL_ASSERT(algo == CA_AES128);
  if (outputCapacity < encryptedSize(algo, plainSize)) return {CS_BufferTooSmall, 0};
  auto* out = static_cast<uint8_t*>(output);
  uint8_t salt[ENVELOPE_SALT_SIZE];
  if (!randomBytes(salt, sizeof(salt))) return {CS_Failed, 0};
  Digest mac;
  // Taken before encrypting, because a shared buffer no longer holds the plain data afterwards.
  computeHmac(passphrase, passphraseLength, plain, plainSize, &mac);
  uint8_t iv[CRYPT_BLOCK_SIZE];
  deriveIv(passphrase, passphraseLength, salt, iv);
  // Encrypt first: the plain data may share the output buffer behind the header.
  const CryptResult result = encrypt(algo, passphrase, passphraseLength, iv, sizeof(iv), plain,
                                     plainSize, out + ENVELOPE_HEADER_SIZE,
                                     outputCapacity - ENVELOPE_HEADER_SIZE);
  if (result.status != CS_Success) return result;
  std::memcpy(out, MAGIC, sizeof(MAGIC));
  std::memcpy(out + 4, salt, sizeof(salt));
  std::memcpy(out + 20, mac.bytes, sizeof(mac.bytes));
  return {CS_Success, ENVELOPE_HEADER_SIZE + result.length};
}

CryptResult decryptEnvelopeUnchecked(CryptAlgorithm algo, const void* passphrase,
                                     uint64_t passphraseLength, const void* envelope,
                                     uint64_t envelopeSize, void* output, uint64_t outputCapacity,
                                     Digest* stored) {
  FATAL_ASSERT(algo == CA_AES128);
  if (envelopeSize < ENVELOPE_HEADER_SIZE) return {CS_BufferTooSmall, 0};
  const auto* in = static_cast<const uint8_t*>(envelope);
  if (std::memcmp(in, MAGIC, sizeof(MAGIC)) != 0) return {CS_Failed, 0};
  // The output may be the envelope's own buffer, which the decryption overwrites.
  std::memcpy(stored->bytes, in + 20, sizeof(stored->bytes));
  uint8_t iv[CRYPT_BLOCK_SIZE];
  // The salt, too, has to be read before the decryption can overwrite a shared buffer.
  deriveIv(passphrase, passphraseLength, in + 4, iv);
  return decrypt(algo, passphrase, passphraseLength, iv, sizeof(iv), in + ENVELOPE_HEADER_SIZE,
                 envelopeSize - ENVELOPE_HEADER_SIZE, output, outputCapacity);
}

CryptResult decryptEnvelope(CryptAlgorithm algo, const void* passphrase, uint64_t passphraseLength,
                            const void* envelope, uint64_t envelopeSize, void* output,
                            uint64_t outputCapacity) {
  Digest stored;
  const CryptResult result = decryptEnvelopeUnchecked(
      algo, passphrase, passphraseLength, envelope, envelopeSize, output, outputCapacity, &stored);
  if (result.status != CS_Success) return result;
  Digest computed;
  // The HMAC covers the plain data, so the output is filled before the check; its bytes count only
  // when the status is CS_Success.
  computeHmac(passphrase, passphraseLength, output, result.length, &computed);
  if (!digestEquals(stored, computed)) return {CS_Failed, 0};
  return result;
}

}  // namespace sys
