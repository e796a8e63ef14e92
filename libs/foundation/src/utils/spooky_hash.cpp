/*
 * Computes a seeded, non-cryptographic 128-bit hash, with 64-bit and 32-bit results cut from it.
 * Inputs under 192 bytes go through a four-word state, longer ones through a twelve-word state fed
 * 96 bytes at a time. Both paths absorb whole blocks, add the tail together with its length, and
 * finish with extra mixing. The two seed pointers carry the seeds in and the hash out, so callers
 * must set them before each call. Changing a rotation, a constant or the order of steps changes
 * the resulting hashes.
 */
#include "foundation/utils/spooky_hash.h"

#include <cstring>

namespace utils {

namespace {

// Fills the state words that take no seed, and stands in for tail data when the short path has
// none left.
constexpr uint64_t SPOOKY_CONST = 0xdeadbeefdeadbeefull;
constexpr int NUM_VARS = 12;
constexpr uint64_t BLOCK_SIZE = NUM_VARS * 8;  // 96
constexpr uint64_t BUFFER_SIZE = 2 * BLOCK_SIZE;  // inputs below this take the short path

// k must lie between 1 and 63, since 0 would shift by the full 64 bits, which is undefined.
inline uint64_t rot(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Little-endian loads that need no alignment.
inline uint64_t load64(const uint8_t* p) {
  // Starting from p[7] puts p[0] in the lowest byte whatever the host's byte order: bytes 01 02
  // followed by zeros give 0x0201.
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline uint64_t load32(const uint8_t* p) {
  return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
         static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 24;
}

// Each step rotates one word, adds the next and folds the sum into the one after that, going round
// the four words three times. Each step can be undone, so no two states merge into one.
inline void shortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
  h2 = rot(h2, 50); h2 += h3; h0 ^= h2;
  h3 = rot(h3, 52); h3 += h0; h1 ^= h3;
  h0 = rot(h0, 30); h0 += h1; h2 ^= h0;
  h1 = rot(h1, 41); h1 += h2; h3 ^= h1;
  h2 = rot(h2, 54); h2 += h3; h0 ^= h2;
  h3 = rot(h3, 48); h3 += h0; h1 ^= h3;
  h0 = rot(h0, 38); h0 += h1; h2 ^= h0;
  h1 = rot(h1, 37); h1 += h2; h3 ^= h1;
  h2 = rot(h2, 62); h2 += h3; h0 ^= h2;
  h3 = rot(h3, 34); h3 += h0; h1 ^= h3;
  h0 = rot(h0, 5);  h0 += h1; h2 ^= h0;
  h1 = rot(h1, 36); h1 += h2; h3 ^= h1;
}

// The last two steps write h1 and h0 after the other words have fed into them; these are the two
// words the caller keeps.
inline void shortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
  h3 ^= h2; h2 = rot(h2, 15); h3 += h2;
  h0 ^= h3; h3 = rot(h3, 52); h0 += h3;
  h1 ^= h0; h0 = rot(h0, 26); h1 += h0;
  h2 ^= h1; h1 = rot(h1, 51); h2 += h1;
  h3 ^= h2; h2 = rot(h2, 28); h3 += h2;
  h0 ^= h3; h3 = rot(h3, 9);  h0 += h3;
  h1 ^= h0; h0 = rot(h0, 47); h1 += h0;
  h2 ^= h1; h1 = rot(h1, 54); h2 += h1;
  h3 ^= h2; h2 = rot(h2, 32); h3 += h2;
  h0 ^= h3; h3 = rot(h3, 25); h0 += h3;
  h1 ^= h0; h0 = rot(h0, 63); h1 += h0;
}

// Row i adds input word i to state word i and spreads it to its neighbours, with indexes wrapping
// at 12. The rows depend on each other's results and cannot be reordered.
inline void mix(const uint8_t* block, uint64_t* s) {
  uint64_t d[NUM_VARS];
  for (int i = 0; i < NUM_VARS; ++i) d[i] = load64(block + 8 * i);
  s[0] += d[0];   s[2] ^= s[10];  s[11] ^= s[0];  s[0] = rot(s[0], 11);   s[11] += s[1];
  s[1] += d[1];   s[3] ^= s[11];  s[0] ^= s[1];   s[1] = rot(s[1], 32);   s[0] += s[2];
  s[2] += d[2];   s[4] ^= s[0];   s[1] ^= s[2];   s[2] = rot(s[2], 43);   s[1] += s[3];
  s[3] += d[3];   s[5] ^= s[1];   s[2] ^= s[3];   s[3] = rot(s[3], 31);   s[2] += s[4];
  s[4] += d[4];   s[6] ^= s[2];   s[3] ^= s[4];   s[4] = rot(s[4], 17);   s[3] += s[5];
  s[5] += d[5];   s[7] ^= s[3];   s[4] ^= s[5];   s[5] = rot(s[5], 28);   s[4] += s[6];
  s[6] += d[6];   s[8] ^= s[4];   s[5] ^= s[6];   s[6] = rot(s[6], 39);   s[5] += s[7];
  s[7] += d[7];   s[9] ^= s[5];   s[6] ^= s[7];   s[7] = rot(s[7], 57);   s[6] += s[8];
  s[8] += d[8];   s[10] ^= s[6];  s[7] ^= s[8];   s[8] = rot(s[8], 55);   s[7] += s[9];
  s[9] += d[9];   s[11] ^= s[7];  s[8] ^= s[9];   s[9] = rot(s[9], 54);   s[8] += s[10];
  s[10] += d[10]; s[0] ^= s[8];   s[9] ^= s[10];  s[10] = rot(s[10], 22); s[9] += s[11];
  s[11] += d[11]; s[1] ^= s[9];   s[10] ^= s[11]; s[11] = rot(s[11], 46); s[10] += s[0];
}

// Takes in no new input; it spreads the state among its words, so that the final data words reach
// h[0] and h[1], the two that are returned.
inline void endPartial(uint64_t* h) {
  h[11] += h[1]; h[2] ^= h[11];  h[1] = rot(h[1], 44);
  h[0] += h[2];  h[3] ^= h[0];   h[2] = rot(h[2], 15);
  h[1] += h[3];  h[4] ^= h[1];   h[3] = rot(h[3], 34);
  h[2] += h[4];  h[5] ^= h[2];   h[4] = rot(h[4], 21);
  h[3] += h[5];  h[6] ^= h[3];   h[5] = rot(h[5], 38);
  h[4] += h[6];  h[7] ^= h[4];   h[6] = rot(h[6], 33);
  h[5] += h[7];  h[8] ^= h[5];   h[7] = rot(h[7], 10);
  h[6] += h[8];  h[9] ^= h[6];   h[8] = rot(h[8], 13);
  h[7] += h[9];  h[10] ^= h[7];  h[9] = rot(h[9], 38);
  h[8] += h[10]; h[11] ^= h[8];  h[10] = rot(h[10], 53);
  h[9] += h[11]; h[0] ^= h[9];   h[11] = rot(h[11], 42);
  h[10] += h[0]; h[1] ^= h[10];  h[0] = rot(h[0], 54);
}

}  // namespace

void spookyHashShort(const void* data, uint64_t length, uint64_t* seed1, uint64_t* seed2) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t remainder = length % 32;
  uint64_t a = *seed1, b = *seed2, c = SPOOKY_CONST, d = SPOOKY_CONST;
  if (length > 15) {
    // A length of 55 takes one 32-byte round here, then the 16-byte step below, and leaves 7 bytes
    // for the switch.
    const uint8_t* end = p + (length / 32) * 32;
    for (; p < end; p += 32) {
      c += load64(p);
      d += load64(p + 8);
      shortMix(a, b, c, d);
      a += load64(p + 16);
      b += load64(p + 24);
    }
    // Brings the remainder down to at most 15, the highest case the switch handles.
    if (remainder >= 16) {
      c += load64(p);
      d += load64(p + 8);
      shortMix(a, b, c, d);
      p += 16;
      remainder -= 16;
    }
  }
  // The last 0 to 15 bytes, with the length in the top byte.
  d += length << 56;
  // Bytes 0 to 7 go into c and bytes 8 to 14 into d, which leaves the top byte of d to the length.
  // Cases fall through to collect the lower bytes until a wider load takes the rest at once.
  switch (remainder) {
    case 15: d += static_cast<uint64_t>(p[14]) << 48; [[fallthrough]];
    case 14: d += static_cast<uint64_t>(p[13]) << 40; [[fallthrough]];
    case 13: d += static_cast<uint64_t>(p[12]) << 32; [[fallthrough]];
    case 12: d += load32(p + 8); c += load64(p); break;
    case 11: d += static_cast<uint64_t>(p[10]) << 16; [[fallthrough]];
    case 10: d += static_cast<uint64_t>(p[9]) << 8; [[fallthrough]];
    case 9: d += p[8]; [[fallthrough]];
    case 8: c += load64(p); break;
    case 7: c += static_cast<uint64_t>(p[6]) << 48; [[fallthrough]];
    case 6: c += static_cast<uint64_t>(p[5]) << 40; [[fallthrough]];
    case 5: c += static_cast<uint64_t>(p[4]) << 32; [[fallthrough]];
    case 4: c += load32(p); break;
    case 3: c += static_cast<uint64_t>(p[2]) << 16; [[fallthrough]];
    case 2: c += static_cast<uint64_t>(p[1]) << 8; [[fallthrough]];
    case 1: c += p[0]; break;
    // Also reached for a length of 0, where nothing is read through data.
    case 0: c += SPOOKY_CONST; d += SPOOKY_CONST; break;
  }
  shortEnd(a, b, c, d);
  *seed1 = a;
  *seed2 = b;
}

void spookyHash128(const void* data, uint64_t length, uint64_t* seed1, uint64_t* seed2) {
  if (length < BUFFER_SIZE) {
    spookyHashShort(data, length, seed1, seed2);
    return;
  }
  uint64_t h[NUM_VARS];
  h[0] = h[3] = h[6] = h[9] = *seed1;
  h[1] = h[4] = h[7] = h[10] = *seed2;
  h[2] = h[5] = h[8] = h[11] = SPOOKY_CONST;
  const auto* p = static_cast<const uint8_t*>(data);
  // A length of 200 gives two whole blocks and a remainder of 8.
  const uint8_t* end = p + (length / BLOCK_SIZE) * BLOCK_SIZE;
  for (; p < end; p += BLOCK_SIZE) mix(p, h);

  // The last partial block, zero-filled, with its length in the last byte.
  const uint64_t remainder = length - static_cast<uint64_t>(end - static_cast<const uint8_t*>(data));
  uint8_t last[BLOCK_SIZE];
  std::memcpy(last, end, remainder);
  std::memset(last + remainder, 0, BLOCK_SIZE - remainder);
  // The remainder is at most 95, so this byte never holds input. It tells a short tail from the
  // same tail followed by real zero bytes.
  last[BLOCK_SIZE - 1] = static_cast<uint8_t>(remainder);
  for (int i = 0; i < NUM_VARS; ++i) h[i] += load64(last + 8 * i);
  endPartial(h);
  endPartial(h);
  endPartial(h);
  *seed1 = h[0];
  *seed2 = h[1];
}

// The one seed fills both halves, and the second half of the result is dropped.
uint64_t spookyHash64(const void* data, uint64_t length, uint64_t seed) {
  uint64_t a = seed, b = seed;
  spookyHash128(data, length, &a, &b);
  return a;
}

uint32_t spookyHash32(const void* data, uint64_t length, uint32_t seed) {
  uint64_t a = seed, b = seed;
  spookyHash128(data, length, &a, &b);
  // Keeps the low half of what spookyHash64 returns for the same seed.
  return static_cast<uint32_t>(a);
}

}  // namespace utils
