#pragma once

#include <cstdint>

namespace utils {

// SpookyHash V2: a fast non-cryptographic 128-bit hash. Any thread; no state.

// The 128-bit hash: seed1 and seed2 go in, the two 64-bit halves come out in them.
void spookyHash128(const void* data, uint64_t length, uint64_t* seed1, uint64_t* seed2);
// The same for inputs shorter than 192 bytes (spookyHash128 takes this path itself).
void spookyHashShort(const void* data, uint64_t length, uint64_t* seed1, uint64_t* seed2);
// The first half of the 128-bit hash with the seed in both halves.
uint64_t spookyHash64(const void* data, uint64_t length, uint64_t seed);
// Its low 32 bits.
uint32_t spookyHash32(const void* data, uint64_t length, uint32_t seed);

}  // namespace utils
