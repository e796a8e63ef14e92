/*
 * Compares the 32-, 64- and 128-bit SpookyHash functions, and the short-message variant, with a
 * table of expected values. One fixed byte pattern supplies the input, and each row hashes a
 * prefix of it from two differently aligned addresses. The expected values depend on that pattern
 * and on how the 128-bit seeds are derived, so changing either one invalidates the table.
 */
#include "foundation/utils/spooky_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Computed once with the published reference implementation of SpookyHash V2 over
// bytes[i] = i * 131 + 7. The 128-bit rows start from seed1 = 0x0123456789abcdef ^ seed and
// seed2 = 0xfedcba9876543210 + seed.
struct Vector {
  int length;
  uint32_t seed;
  // In each row this equals the low 32 bits of hash64; for length 1 and seed 0, 0x606842fc is the
  // tail of 0xc879fa09606842fc.
  uint32_t hash32;
  uint64_t hash64;
  uint64_t hash128a;
  uint64_t hash128b;
};
// The same 21 lengths appear once for each of two seeds. They crowd around the places where the
// algorithm changes path: multiples of 16 and 32 for the tail handling, 192 where the long form
// takes over from the short one, and 288, which is three 96-byte blocks.
const Vector VECTORS[] = {
{0, 0x00000000u, 0x6bf50919u, 0x232706fc6bf50919ull, 0x9650bc819f542799ull, 0xf0d126948b81e07full},
{1, 0x00000000u, 0x606842fcu, 0xc879fa09606842fcull, 0xb851b6c4f68816f2ull, 0x04e1b4a7351890e7ull},
{3, 0x00000000u, 0x5b77fdeeu, 0x7827b8f45b77fdeeull, 0x8858b2e542b10795ull, 0x9697e9195fdbc5e5ull},
{4, 0x00000000u, 0x68c8a5b2u, 0x491f880f68c8a5b2ull, 0x749ca7dcfa9446d6ull, 0x7d3b154a74c92676ull},
{8, 0x00000000u, 0x24a78cc2u, 0x040fa7e724a78cc2ull, 0x9bd74f2fd6e9171dull, 0x5e4f916fcdec3b37ull},
{12, 0x00000000u, 0x0adcb007u, 0xd2a1785a0adcb007ull, 0xdc10de98d6c188daull, 0x1e4296adf35bacaeull},
{15, 0x00000000u, 0xcda2cc21u, 0xdedbd959cda2cc21ull, 0xe0baa98f42067ed5ull, 0x934218a1211764b6ull},
{16, 0x00000000u, 0x54401cfcu, 0x20e6e04f54401cfcull, 0x562c5fb7d5bf9c80ull, 0x530fd1e7055e50e6ull},
{17, 0x00000000u, 0x25ae23b6u, 0x3ab1ea0325ae23b6ull, 0x354e4fdbe8623af1ull, 0xd0176d81d7e5c5fcull},
{31, 0x00000000u, 0x8ad92102u, 0x39996b108ad92102ull, 0x990d703e3a151ec1ull, 0x68510e6f37852169ull},
{32, 0x00000000u, 0xd11a2b4du, 0xce8ddf15d11a2b4dull, 0x0248d77a6707601cull, 0xfa57661baa0f6eadull},
{33, 0x00000000u, 0xf4e010b8u, 0x08683761f4e010b8ull, 0x310ba635217cb43dull, 0x9644c2e7f7b6f1d2ull},
{47, 0x00000000u, 0x24d11f52u, 0xf27fbba324d11f52ull, 0x53fa0b6b7ff6ecf6ull, 0xf2946535589cb81full},
{63, 0x00000000u, 0xaf9bfdd2u, 0xd94611d7af9bfdd2ull, 0x54d51eac68d72be9ull, 0xa57478acb1e11502ull},
{100, 0x00000000u, 0x71744b11u, 0x1cafeee771744b11ull, 0xeb4c3389faa059edull, 0x820366b608759c04ull},
{191, 0x00000000u, 0x5a346108u, 0x4edbfff25a346108ull, 0x5f8ec33e37e7b8cfull, 0x1488cf1af5ad804bull},
{192, 0x00000000u, 0xebebfde9u, 0x8918ba2eebebfde9ull, 0xe902918f80eb74e5ull, 0x9a94b7b8b63d0e5full},
{193, 0x00000000u, 0x9b2dcdc8u, 0x92ab6d979b2dcdc8ull, 0xd2435e9bb23bd1d4ull, 0xe5598711c92c5c1cull},
{287, 0x00000000u, 0x6dcc7e0cu, 0x41a4a78b6dcc7e0cull, 0x383aa1f3949761e2ull, 0xcd696a791591c503ull},
{288, 0x00000000u, 0xc387c1eau, 0xaa00415dc387c1eaull, 0x08737981141e5ae7ull, 0x6acb105c66237bfdull},
{1000, 0x00000000u, 0x1522401cu, 0x4d077add1522401cull, 0xc2494d1fb0ac9cbbull, 0xf4a8d841d477eb0aull},
{0, 0x9e3779b9u, 0xcfcc3fc9u, 0xb509bce8cfcc3fc9ull, 0x02afb3fbc474d5cbull, 0x548573125a9a4e81ull},
{1, 0x9e3779b9u, 0xeb975653u, 0x494d7074eb975653ull, 0x37529c00d0112810ull, 0x93af6ab39f3ae0caull},
{3, 0x9e3779b9u, 0xbec0576bu, 0x63679d14bec0576bull, 0x2e073d1e6017b468ull, 0xcf8a0e261c8127f2ull},
{4, 0x9e3779b9u, 0x9292af0eu, 0xd4eec7569292af0eull, 0xc2b77ee30b88b385ull, 0x575165e04df03a37ull},
{8, 0x9e3779b9u, 0xc06ab7f9u, 0xc2073690c06ab7f9ull, 0xd15dc1d09878035dull, 0x2fa0160b523ba06cull},
{12, 0x9e3779b9u, 0x28e4d5e9u, 0x81470bda28e4d5e9ull, 0xfd0e99c092c0214full, 0xa018d66863ada52cull},
{15, 0x9e3779b9u, 0xe1aef360u, 0x1df8bf9ce1aef360ull, 0x46ec46b0f0230186ull, 0xf14ee85f66bcfbe2ull},
{16, 0x9e3779b9u, 0x3e654cedu, 0x9101db413e654cedull, 0xe858fab3283b4393ull, 0x8f09bb106c24abfdull},
{17, 0x9e3779b9u, 0x1d56a2edu, 0x7c9a1cc81d56a2edull, 0x9956e2cc3f746d83ull, 0x42a6a67c993a7f46ull},
{31, 0x9e3779b9u, 0xf9c6d1bbu, 0x8483c2a4f9c6d1bbull, 0x5c1decb6f096b9ffull, 0xe711bffb52426fb9ull},
{32, 0x9e3779b9u, 0x9f92c2c3u, 0xab701a9d9f92c2c3ull, 0x107f2c4af7541ad8ull, 0xd5d8a7fe44596d96ull},
{33, 0x9e3779b9u, 0xe74dd9a3u, 0xac1af0eae74dd9a3ull, 0x06680ac7a2f5b2f0ull, 0xc8da589428f049fdull},
{47, 0x9e3779b9u, 0x1b22f1bbu, 0x4f5578f81b22f1bbull, 0xcf34a53d28f619a9ull, 0x7e3de779870f1432ull},
{63, 0x9e3779b9u, 0x2a4d5d4cu, 0xae76f6192a4d5d4cull, 0xb8dd97ee7d98f2dfull, 0x6885e688c81f7ec3ull},
{100, 0x9e3779b9u, 0x5072ac88u, 0xd3d764d25072ac88ull, 0x2e1154d630ac2d65ull, 0x881afb3c1850c3caull},
{191, 0x9e3779b9u, 0x89441d18u, 0x7b5a3bc489441d18ull, 0x645a5c73f54d0ed6ull, 0x3464ba4ad2e3831bull},
{192, 0x9e3779b9u, 0xdb320095u, 0x3d8723ffdb320095ull, 0xd5006b6ae7b86c5aull, 0xb4fa04f96c2fa9b5ull},
{193, 0x9e3779b9u, 0x68f62cf1u, 0x41ad60cb68f62cf1ull, 0x2ed8798041ee6759ull, 0x9ed3b5de025be64bull},
{287, 0x9e3779b9u, 0xc602ed79u, 0xcba9d405c602ed79ull, 0x804d2c704a595998ull, 0x599a8c9bf319ff3eull},
{288, 0x9e3779b9u, 0x060871c1u, 0x9e7e621d060871c1ull, 0x02bd0fb4542d1cc1ull, 0x929e24a06efd676dull},
{1000, 0x9e3779b9u, 0x84728ab0u, 0x3fbbe7df84728ab0ull, 0x062d1bd66b2908ebull, 0x370f6a04c9f52bdbull},
};

TEST(SpookyHash, MatchesReferenceVectors) {
  // Must be at least as long as the longest row, now 1000 bytes, because the rows read prefixes
  // straight from this buffer.
  std::vector<uint8_t> data(1200);
  // The cast keeps the low 8 bits: the bytes start 7, 138, 13, since 2 * 131 + 7 = 269 wraps to
  // 13. As 131 is odd, the pattern repeats only after 256 bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  for (const Vector& v : VECTORS) {
    // An unaligned copy must hash the same.
    std::vector<uint8_t> shifted(v.length + 1);
    // Starting at index 1 moves the text one byte off the vector's own alignment. The extra byte
    // in the size makes room for this, and with length 0 it keeps data() + 1 a valid
    // one-past-the-end pointer.
    std::copy(data.begin(), data.begin() + v.length, shifted.begin() + 1);
    for (const uint8_t* p : {data.data(), shifted.data() + 1}) {
      EXPECT_EQ(utils::spookyHash32(p, v.length, v.seed), v.hash32) << v.length << " seed " << v.seed;
      EXPECT_EQ(utils::spookyHash64(p, v.length, v.seed), v.hash64) << v.length;
      // a and b carry the seeds in and the hash out, so they must be set afresh for each pointer.
      // The 32-bit seed is widened without sign: 0x9e3779b9 turns a into 0x01234567179cb456,
      // changing only its low half, while the addition carries upwards and makes b
      // 0xfedcba99148babc9.
      uint64_t a = 0x0123456789abcdefull ^ v.seed, b = 0xfedcba9876543210ull + v.seed;
      utils::spookyHash128(p, v.length, &a, &b);
      EXPECT_EQ(a, v.hash128a) << v.length;
      EXPECT_EQ(b, v.hash128b) << v.length;
    }
    // Below 192 bytes the general function and the short variant must agree, so the same column
    // serves both. From 192 on the long form uses a different mixing scheme, and the short variant
    // would no longer match the table.
    if (v.length < 192) {
      // The calls above overwrote their own copies, so the short variant needs the original seeds
      // again.
      uint64_t a = 0x0123456789abcdefull ^ v.seed, b = 0xfedcba9876543210ull + v.seed;
      utils::spookyHashShort(data.data(), v.length, &a, &b);
      EXPECT_EQ(a, v.hash128a) << v.length;
    }
  }
}

}  // namespace
