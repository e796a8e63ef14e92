#pragma once

#include <cstdint>

#include "foundation/platform/crypto.h"
#include "foundation/platform/hmac_sha1.h"

namespace sys {

// The "hs16" envelope: {magic "hs16", 16-byte salt, HMAC-SHA1 of the plain data keyed with the
// passphrase} followed by the AES-128-CBC encrypted data. Key = the first 16 passphrase bytes
// (zero-padded); initial vector = the first 16 bytes of SHA-1 over passphrase, salt, passphrase,
// salt, passphrase, salt. The passphrase is a byte string in the caller's encoding. Any thread.
constexpr uint32_t ENVELOPE_HEADER_SIZE = 40;
constexpr uint32_t ENVELOPE_SALT_SIZE = 16;

// 40 + the plain size rounded up to the next multiple of 16 (a whole block more when it already
// is one): the output capacity encryptEnvelope needs.
uint64_t encryptedSize(CryptAlgorithm algo, uint64_t plainSize);

// Length on success is 40 + the encrypted size.
CryptResult encryptEnvelope(CryptAlgorithm algo, const void* passphrase, uint64_t passphraseLength,
                            const void* plain, uint64_t plainSize, void* output,
                            uint64_t outputCapacity);

// Length on success is the plain size. The output must hold the envelope less its header.
// Status 2 for an envelope shorter than its header or a small output, 1 for anything that does
// not verify (wrong passphrase, damaged data, foreign magic).
CryptResult decryptEnvelope(CryptAlgorithm algo, const void* passphrase, uint64_t passphraseLength,
                            const void* envelope, uint64_t envelopeSize, void* output,
                            uint64_t outputCapacity);

// decryptEnvelope without the check of the plain data, for a caller that checks it piece by piece
// while it reads it: the HMAC the envelope holds in *stored, which the caller compares with the
// HMAC-SHA1 of the plain data keyed with the passphrase (HmacSha1) before it trusts any of it.
// Status 1 for a foreign magic and a decryption that fails (a wrong padding).
CryptResult decryptEnvelopeUnchecked(CryptAlgorithm algo, const void* passphrase,
                                     uint64_t passphraseLength, const void* envelope,
                                     uint64_t envelopeSize, void* output, uint64_t outputCapacity,
                                     Digest* stored);

}  // namespace sys
