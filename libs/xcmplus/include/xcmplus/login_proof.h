#pragma once

#include <cstddef>
#include <cstdint>

namespace xcmplus {

// The login proof: HMAC-SHA-256 keyed with the password over the device's nonce and the user
// name. The password itself never crosses the wire.
void computeLoginProof(const char* user, const char* password, const uint8_t* nonce,
                       size_t nonceSize, uint8_t out[32]);

}  // namespace xcmplus
