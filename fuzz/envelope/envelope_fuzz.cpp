// Opens an envelope from outside bytes: the first byte is the passphrase length (at most 32),
// then the passphrase, then the envelope.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/platform/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t passLength = data[0] % 33;
  if (size < 1 + passLength) return 0;
  const uint8_t* pass = data + 1;
  const uint8_t* envelope = pass + passLength;
  const size_t envelopeSize = size - 1 - passLength;
  std::vector<uint8_t> out(envelopeSize + 1);
  const sys::CryptResult r = sys::decryptEnvelope(sys::CA_AES128, pass, passLength, envelope,
                                                  envelopeSize, out.data(), out.size());
  if (r.status == sys::CS_Success && r.length > envelopeSize) __builtin_trap();
  return 0;
}
