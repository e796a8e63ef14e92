/*
 * Seals and opens passphrase-protected envelopes and pins down their byte layout: a 4-byte magic,
 * a 16-byte salt at 4, a 20-byte HMAC-SHA1 of the plain data at 20 and the AES-128-CBC part from
 * 40 on. The helpers seal and open wrap the library calls with buffer handling, and bytes supplies
 * repeatable content. Some tests go round trip through both helpers; others rebuild the IV, the
 * HMAC or the decryption from lower-level calls, so a format change made alike on both sides still
 * shows. The rest covers damage, size limits, in-place use and an envelope read from a file.
 */
#include "build_paths.h"

#include "foundation/platform/envelope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/platform/hmac_sha1.h"
#include "foundation/platform/sha1_context.h"

namespace {

// At 28 characters it is longer than the 16-byte AES key, so the cut to the key's size is
// exercised wherever it is used.
const std::string PASSPHRASE = "correct horse battery staple";

// Gives encryptEnvelope a buffer of exactly encryptedSize bytes, so the two functions have to
// agree on the size. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::vector<uint8_t> seal(const std::string& passphrase, const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> out(sys::encryptedSize(sys::CA_AES128, plain.size()));
  const sys::CryptResult r = sys::encryptEnvelope(sys::CA_AES128, passphrase.data(), passphrase.size(),
                                                  plain.data(), plain.size(), out.data(), out.size());
  EXPECT_EQ(r.status, sys::CS_Success);
  EXPECT_EQ(r.length, out.size());
  return out;
}

// Returns the result so that callers can test failures too. The plain vector is cut to the content
// on success; after a failure it keeps the envelope's size, so its length means nothing then.
sys::CryptResult open(const std::string& passphrase, const std::vector<uint8_t>& envelope,
                      std::vector<uint8_t>* plain) {
  // The envelope's size is more than enough: decryptEnvelope wants room for the whole encrypted
  // part, padding included, and that part is 40 bytes shorter than the envelope.
  plain->assign(envelope.size(), 0);
  const sys::CryptResult r = sys::decryptEnvelope(sys::CA_AES128, passphrase.data(), passphrase.size(),
                                                  envelope.data(), envelope.size(), plain->data(),
                                                  plain->size());
  if (r.status == sys::CS_Success) plain->resize(r.length);
  return r;
}

// Repeatable content without equal neighbours: 3, 10, 17 and so on, wrapping at 256 (index 36
// gives 255, index 37 gives 6). The pattern repeats after 256 bytes.
std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(Envelope, SizesAndRoundTrip) {
  // The sealed size is 40 header bytes plus the content padded to the next multiple of 16, with at
  // least one byte of padding. So 15 bytes give 40 + 16 = 56, while 16 bytes need a further block:
  // 40 + 32 = 72.
  const struct {
    uint64_t plain;
    uint64_t sealed;
  } cases[] = {{0, 56}, {1, 56}, {15, 56}, {16, 72}, {17, 72}, {100, 152}, {4096, 4152}};
  for (const auto& c : cases) {
    EXPECT_EQ(sys::encryptedSize(sys::CA_AES128, c.plain), c.sealed) << c.plain;
    const std::vector<uint8_t> plain = bytes(c.plain);
    const std::vector<uint8_t> sealed = seal(PASSPHRASE, plain);
    ASSERT_EQ(sealed.size(), c.sealed);
    EXPECT_EQ(std::memcmp(sealed.data(), "hs16", 4), 0);
    std::vector<uint8_t> opened;
    ASSERT_EQ(open(PASSPHRASE, sealed, &opened).status, sys::CS_Success) << c.plain;
    EXPECT_EQ(opened, plain);
  }
}

// The layout other installations write: the IV is SHA-1 over (passphrase, salt) x 3 and the
// encrypted part is plain AES-128-CBC under the zero-padded passphrase.
TEST(Envelope, HeaderFieldsFollowTheFormat) {
  // Five characters, so eleven zero bytes have to fill up the key. The 33 content bytes become 48
  // encrypted ones and an envelope of 88.
  const std::string pass = "short";
  const std::vector<uint8_t> plain = bytes(33);
  const std::vector<uint8_t> sealed = seal(pass, plain);

  uint8_t mac[20];
  sys::hmacSha1(pass.data(), pass.size(), plain.data(), plain.size(), mac, sizeof(mac));
  // The HMAC is keyed with the unpadded passphrase and taken over the plain data, not over the
  // encrypted part.
  EXPECT_EQ(std::memcmp(sealed.data() + 20, mac, 20), 0);

  // One running hash takes all six pieces in turn: passphrase, salt, passphrase, salt, passphrase,
  // salt. It is not a hash of a hash.
  sys::Sha1Context sha;
  for (int i = 0; i < 3; ++i) {
    sha.input(pass.data(), pass.size());
    sha.input(sealed.data() + 4, 16);
  }
  // SHA-1 yields 20 bytes, of which the first 16 serve as the IV.
  uint8_t iv[20];
  sha.result(iv);
  std::vector<uint8_t> decrypted(sealed.size() - 40);
  // The initializer names five bytes; the language sets the other eleven to zero, which is the
  // padding the format asks for.
  const uint8_t key[16] = {'s', 'h', 'o', 'r', 't'};
  const sys::CryptResult r = sys::decrypt(sys::CA_AES128, key, sizeof(key), iv, 16, sealed.data() + 40,
                                          sealed.size() - 40, decrypted.data(), decrypted.size());
  ASSERT_EQ(r.status, sys::CS_Success);
  // Drops the 15 padding bytes: 48 decrypted bytes become the 33 of the content.
  decrypted.resize(r.length);
  EXPECT_EQ(decrypted, plain);
}

// With passphrase and content fixed, the salt is what varies. It feeds the IV, so the encrypted
// parts differ as well, but it does not enter the HMAC, which therefore stays equal for equal
// content.
TEST(Envelope, TwoSealingsDifferAndBothOpen) {
  const std::vector<uint8_t> plain = bytes(64);
  const std::vector<uint8_t> a = seal(PASSPHRASE, plain);
  const std::vector<uint8_t> b = seal(PASSPHRASE, plain);
  EXPECT_NE(std::memcmp(a.data() + 4, b.data() + 4, 16), 0) << "salt";
  EXPECT_EQ(std::memcmp(a.data() + 20, b.data() + 20, 20), 0) << "HMAC of the same content";
  EXPECT_NE(std::memcmp(a.data() + 40, b.data() + 40, a.size() - 40), 0) << "encrypted part";
  std::vector<uint8_t> out;
  EXPECT_EQ(open(PASSPHRASE, a, &out).status, sys::CS_Success);
  EXPECT_EQ(out, plain);
  EXPECT_EQ(open(PASSPHRASE, b, &out).status, sys::CS_Success);
  EXPECT_EQ(out, plain);
}

// AES sees the first 16 characters, whereas the IV and the HMAC use the whole passphrase. In CBC a
// wrong IV garbles just the first block and leaves the padding at the end intact, so it is the
// HMAC that turns the prefix away.
TEST(Envelope, SixteenCharacterPrefixSharesTheKeyButDoesNotOpen) {
  const std::string longPass = "abcdefghijklmnopqrst";
  const std::string prefix = longPass.substr(0, 16);
  const std::vector<uint8_t> plain = bytes(48);
  const std::vector<uint8_t> sealed = seal(longPass, plain);
  // The prefix is the same AES key: with the long passphrase's IV it decrypts the content.
  sys::Sha1Context sha;
  for (int i = 0; i < 3; ++i) {
    sha.input(longPass.data(), longPass.size());
    sha.input(sealed.data() + 4, 16);
  }
  uint8_t iv[20];
  sha.result(iv);
  std::vector<uint8_t> out(sealed.size());
  const sys::CryptResult direct = sys::decrypt(sys::CA_AES128, prefix.data(), prefix.size(), iv, 16,
                                               sealed.data() + 40, sealed.size() - 40, out.data(), out.size());
  ASSERT_EQ(direct.status, sys::CS_Success);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + direct.length), plain);
  // But its own IV and HMAC differ, so the envelope does not open with it.
  EXPECT_EQ(open(prefix, sealed, &out).status, sys::CS_Failed);
  EXPECT_EQ(open("wrong", sealed, &out).status, sys::CS_Failed);
  EXPECT_EQ(open(longPass, sealed, &out).status, sys::CS_Success);
}

// The 40 content bytes make an envelope of 88, and the loop damages each position once: magic,
// salt, HMAC and encrypted part. A changed salt is noticed because it changes the IV and with it
// the first plain block, which no longer matches the HMAC.
TEST(Envelope, EveryFlippedByteFails) {
  const std::vector<uint8_t> sealed = seal(PASSPHRASE, bytes(40));
  for (size_t at = 0; at < sealed.size(); ++at) {
    // A new copy for each round, so that exactly one byte differs from the sealed envelope.
    std::vector<uint8_t> damaged = sealed;
    damaged[at] ^= 0x20;
    std::vector<uint8_t> out;
    const sys::CryptResult r = open(PASSPHRASE, damaged, &out);
    EXPECT_EQ(r.status, sys::CS_Failed) << "byte " << at;
    EXPECT_EQ(r.length, 0u);
  }
}

// Unchecked, an envelope opens as decryptEnvelope opens it and hands over its HMAC, which matches
// the plain data; a changed HMAC or content byte still opens and leaves the caller's check to fail,
// a changed last block (its padding) or magic does not open.
TEST(Envelope, UncheckedOpeningLeavesTheCheckToTheCaller) {
  const std::vector<uint8_t> plain = bytes(100);
  const std::vector<uint8_t> sealed = seal(PASSPHRASE, plain);
  // Counterpart of the open helper for the unchecked call; stored receives the envelope's HMAC for
  // the caller to compare. PASSPHRASE needs no capture because it has namespace scope.
  const auto openUnchecked = [](const std::vector<uint8_t>& envelope, std::vector<uint8_t>* out,
                                sys::Digest* stored) {
    out->assign(envelope.size(), 0);
    const sys::CryptResult r = sys::decryptEnvelopeUnchecked(
        sys::CA_AES128, PASSPHRASE.data(), PASSPHRASE.size(), envelope.data(), envelope.size(),
        out->data(), out->size(), stored);
    if (r.status == sys::CS_Success) out->resize(r.length);
    return r;
  };
  const auto hmacOf = [](const std::vector<uint8_t>& data) {
    sys::Digest digest;
    sys::computeHmac(PASSPHRASE.data(), PASSPHRASE.size(), data.data(), data.size(), &digest);
    return digest;
  };
  std::vector<uint8_t> out;
  sys::Digest stored;
  ASSERT_EQ(openUnchecked(sealed, &out, &stored).status, sys::CS_Success);
  EXPECT_EQ(out, plain);
  EXPECT_TRUE(sys::digestEquals(stored, hmacOf(plain)));

  // Offsets follow the layout. A changed salt garbles the first 16 plain bytes and a changed byte
  // 40 affects the first two blocks; neither reaches the padding in the last block, so the opening
  // succeeds with wrong content.
  const struct {
    const char* name;
    size_t at;
    uint32_t status;
  } cases[] = {
      {"magic", 0, sys::CS_Failed},
      {"salt", 4, sys::CS_Success},
      {"HMAC", 20, sys::CS_Success},
      {"HMAC's last byte", 39, sys::CS_Success},
      {"first block", 40, sys::CS_Success},
      {"last block", sealed.size() - 1, sys::CS_Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = sealed;
    damaged[c.at] ^= 0x20;
    const sys::CryptResult r = openUnchecked(damaged, &out, &stored);
    ASSERT_EQ(r.status, c.status);
    if (r.status == sys::CS_Success) {
      // Either the content or the stored HMAC is damaged here, so a caller that compares the two
      // notices it in both cases.
      EXPECT_FALSE(sys::digestEquals(stored, hmacOf(out)));
    }
    std::vector<uint8_t> checked;
    EXPECT_EQ(open(PASSPHRASE, damaged, &checked).status, sys::CS_Failed);
  }

  // Opened into the envelope's own buffer, which the plain data overwrites from its start.
  std::vector<uint8_t> buffer = sealed;
  // Plain byte i lands at offset i while its encrypted byte sits at 40 + i, so writing trails
  // reading. The plain data also overwrites the header, yet stored must still hold the HMAC that
  // was at offset 20.
  const sys::CryptResult r = sys::decryptEnvelopeUnchecked(
      sys::CA_AES128, PASSPHRASE.data(), PASSPHRASE.size(), buffer.data(), buffer.size(),
      buffer.data(), buffer.size(), &stored);
  ASSERT_EQ(r.status, sys::CS_Success);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + r.length), plain);
  EXPECT_TRUE(sys::digestEquals(stored, hmacOf(plain)));

  // An envelope of 39 bytes is one short of the header. The status is about that input, since 64
  // bytes of output would hold more than the envelope has.
  uint8_t small[64];
  EXPECT_EQ(sys::decryptEnvelopeUnchecked(sys::CA_AES128, PASSPHRASE.data(), PASSPHRASE.size(),
                                          sealed.data(), 39, small, sizeof(small), &stored)
                .status,
            sys::CS_BufferTooSmall);
}

TEST(Envelope, ShortInputsAndSmallBuffers) {
  const std::vector<uint8_t> sealed = seal(PASSPHRASE, bytes(20));
  uint8_t out[64];
  // The 20 content bytes are padded to 32, so the envelope has 72. The output must hold all 32
  // although the content needs 20: a capacity of 31 is refused and 32 is enough. An input below 40
  // bytes counts as too small, while a header without whole blocks behind it counts as failed.
  const struct {
    uint64_t envelopeSize;
    uint64_t capacity;
    uint32_t status;
  } cases[] = {
      {0, sizeof(out), sys::CS_BufferTooSmall},
      {39, sizeof(out), sys::CS_BufferTooSmall},
      {40, sizeof(out), sys::CS_Failed},          // header only, no encrypted block
      {50, sizeof(out), sys::CS_Failed},          // not a whole block
      {sealed.size(), 31, sys::CS_BufferTooSmall},  // cannot hold the encrypted part
      {sealed.size(), 32, sys::CS_Success},
  };
  for (const auto& c : cases) {
    const sys::CryptResult r = sys::decryptEnvelope(sys::CA_AES128, PASSPHRASE.data(), PASSPHRASE.size(),
                                                    sealed.data(), c.envelopeSize, out, c.capacity);
    EXPECT_EQ(r.status, c.status) << c.envelopeSize << "/" << c.capacity;
  }

  const std::vector<uint8_t> plain = bytes(16);
  // Sixteen bytes of content need 72, so this is one byte short.
  std::vector<uint8_t> small(71);
  EXPECT_EQ(sys::encryptEnvelope(sys::CA_AES128, "p", 1, plain.data(), plain.size(), small.data(),
                                 small.size())
                .status,
            sys::CS_BufferTooSmall);
}

// A caller can avoid a second buffer by placing the content at offset 40, where the encrypted part
// goes. The HMAC has to cover the content as it was before encryption replaced it, which the
// opening at the end confirms.
TEST(Envelope, SealsInPlaceBehindTheHeader) {
  const std::vector<uint8_t> plain = bytes(100);
  std::vector<uint8_t> buffer(sys::encryptedSize(sys::CA_AES128, plain.size()));
  std::memcpy(buffer.data() + 40, plain.data(), plain.size());
  const sys::CryptResult r = sys::encryptEnvelope(sys::CA_AES128, "pw", 2, buffer.data() + 40, plain.size(),
                                                  buffer.data(), buffer.size());
  ASSERT_EQ(r.status, sys::CS_Success);
  std::vector<uint8_t> out;
  ASSERT_EQ(open("pw", buffer, &out).status, sys::CS_Success);
  EXPECT_EQ(out, plain);
}

TEST(Crypt, CbcKnownAnswerAndBufferRules) {
  // NIST SP 800-38A F.2.1, first block.
  const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                           0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  uint8_t iv[16];
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i);
  const uint8_t plain[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                             0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
  const uint8_t expected[16] = {0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46,
                                0xce, 0xe9, 0x8e, 0x9b, 0x12, 0xe9, 0x19, 0x7d};
  // Sixteen bytes of content fill a block, so padding adds a whole second one.
  uint8_t out[32];
  sys::CryptResult r = sys::encrypt(sys::CA_AES128, key, 16, iv, 16, plain, 16, out, sizeof(out));
  ASSERT_EQ(r.status, sys::CS_Success);
  EXPECT_EQ(r.length, 32u);
  // The known answer covers the first block; the second holds padding, which the published vector
  // does not have.
  EXPECT_EQ(std::memcmp(out, expected, 16), 0);

  // This refused call must leave out as it was, because the decryptions below still read the 32
  // bytes sealed above.
  EXPECT_EQ(sys::encrypt(sys::CA_AES128, key, 16, iv, 16, plain, 16, out, 31).status, sys::CS_BufferTooSmall);
  uint8_t small[16] = {};
  uint8_t untouched[16] = {};
  // The 16 plain bytes would fit, but the capacity is measured against the 32 encrypted bytes. The
  // refusal comes before anything is written, as the comparison with the zeroed array shows.
  EXPECT_EQ(sys::decrypt(sys::CA_AES128, key, 16, iv, 16, out, 32, small, 16).status, sys::CS_BufferTooSmall);
  EXPECT_EQ(std::memcmp(small, untouched, 16), 0);

  uint8_t back[32];
  r = sys::decrypt(sys::CA_AES128, key, 16, iv, 16, out, 32, back, sizeof(back));
  ASSERT_EQ(r.status, sys::CS_Success);
  EXPECT_EQ(r.length, 16u);
  EXPECT_EQ(std::memcmp(back, plain, 16), 0);
}

// An unsupported algorithm ends the process instead of returning a status; the pattern is looked
// for in what the dying child prints to standard error.
TEST(CryptDeathTest, OtherAlgorithmIsFatal) {
  EXPECT_DEATH(sys::encryptedSize(static_cast<sys::CryptAlgorithm>(1), 0), "algo == CA_AES128");
}

}  // namespace

namespace {

// Sealed outside this code (Python hmac/hashlib and the openssl command) with the passphrase "pw".
TEST(Envelope, OpensAnEnvelopeSealedElsewhere) {
  FILE* file = std::fopen(VIRESKA_TEST_DATA_DIR "/envelope/site_content_pw.hs16", "rb");
  ASSERT_NE(file, nullptr);
  // More room than needed: 12 characters of content make an envelope of 56 bytes. The vector is
  // then cut to the number of bytes fread delivered.
  std::vector<uint8_t> sealed(256);
  sealed.resize(std::fread(sealed.data(), 1, sealed.size(), file));
  std::fclose(file);
  std::vector<uint8_t> out;
  ASSERT_EQ(open("pw", sealed, &out).status, sys::CS_Success);
  EXPECT_EQ(std::string(out.begin(), out.end()), "site content");
  // One letter in the other case is a different key, so the passphrase is case-sensitive.
  EXPECT_EQ(open("pW", sealed, &out).status, sys::CS_Failed);
}

}  // namespace
