// Opening a 1 MiB envelope against the bare OpenSSL work it consists of: AES-128-CBC decryption
// and HMAC-SHA1 of the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

#include "foundation/platform/envelope.h"

namespace {

constexpr char PASSPHRASE[] = "a benchmark passphrase";
// Leaves out the terminator. The passphrase must keep at least 16 characters, because the baseline
// copies its first 16 as the key.
constexpr size_t PASSPHRASE_LENGTH = sizeof(PASSPHRASE) - 1;

// Seals plainSize bytes of a repeating pattern, so both benchmarks open an envelope of the same
// plain data.
std::vector<uint8_t> sealedMiB(size_t plainSize) {
  std::vector<uint8_t> plain(plainSize);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> sealed(sys::encryptedSize(sys::CA_AES128, plain.size()));
  sys::encryptEnvelope(sys::CA_AES128, PASSPHRASE, PASSPHRASE_LENGTH, plain.data(), plain.size(),
                       sealed.data(), sealed.size());
  return sealed;
}

void BM_EnvelopeOpen_Ours(benchmark::State& state) {
  const std::vector<uint8_t> sealed = sealedMiB(static_cast<size_t>(state.range(0)));
  // The sealed size is larger than the plain text, so it is enough room for the output.
  std::vector<uint8_t> out(sealed.size());
  for (auto _ : state) {
    const sys::CryptResult r = sys::decryptEnvelope(sys::CA_AES128, PASSPHRASE, PASSPHRASE_LENGTH,
                                                    sealed.data(), sealed.size(), out.data(), out.size());
    if (r.status != sys::CS_Success) state.SkipWithError("envelope did not open");
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the plain bytes, not the envelope's extra ones; the baseline does the same.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_EnvelopeOpen_Baseline(benchmark::State& state) {
  const std::vector<uint8_t> sealed = sealedMiB(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(sealed.size());
  uint8_t key[16] = {};
  std::memcpy(key, PASSPHRASE, 16);
  // The initial vector is derived once, outside the loop: the baseline is the bulk work only.
  std::vector<uint8_t> ivInput;
  // Three rounds of the passphrase and the 16 bytes at offset 4 of the envelope: 3 * (22 + 16) =
  // 114 bytes to hash.
  for (int i = 0; i < 3; ++i) {
    ivInput.insert(ivInput.end(), PASSPHRASE, PASSPHRASE + PASSPHRASE_LENGTH);
    ivInput.insert(ivInput.end(), sealed.data() + 4, sealed.data() + 20);
  }
  uint8_t iv[EVP_MAX_MD_SIZE];
  // SHA-1 yields 20 bytes, of which AES in CBC mode uses the first 16 as its initial vector.
  EVP_Digest(ivInput.data(), ivInput.size(), iv, nullptr, EVP_sha1(), nullptr);
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    int written = 0, finalWritten = 0;
    // The encrypted part starts at byte 40. Update holds back the last block until the final call,
    // which checks and removes its padding.
    EVP_DecryptUpdate(ctx, out.data(), &written, sealed.data() + 40, static_cast<int>(sealed.size() - 40));
    if (EVP_DecryptFinal_ex(ctx, out.data() + written, &finalWritten) != 1) {
      state.SkipWithError("baseline did not decrypt");
    }
    EVP_CIPHER_CTX_free(ctx);
    uint8_t mac[20];
    unsigned int macLength = 0;
    // The HMAC runs over the decrypted bytes, so it has to follow the decryption and use the
    // length that came out of it.
    HMAC(EVP_sha1(), PASSPHRASE, static_cast<int>(PASSPHRASE_LENGTH), out.data(),
         static_cast<size_t>(written + finalWritten), mac, &macLength);
    benchmark::DoNotOptimize(mac);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_EnvelopeOpen_Ours)->Arg(1 << 20);
// The size must match the case above for the two rates to be comparable.
BENCHMARK(BM_EnvelopeOpen_Baseline)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
