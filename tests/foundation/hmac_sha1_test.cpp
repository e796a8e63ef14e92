/*
 * Checks HMAC-SHA1 against published vectors and then checks the interfaces against each other:
 * the one-call functions and the incremental HmacSha1 object, which takes input in pieces and ends
 * with result. The vectors establish the correct digests, and the piecewise test relies on the
 * one-call result as its reference. Truncated output, comparison of digests and input after the
 * end are covered as well.
 */
#include "foundation/platform/hmac_sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Two digits per byte with the leading zero kept, so 0x0b becomes "0b"; pair has a third place for
// the terminator.
std::string hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// RFC 2202, section 3.
TEST(HmacSha1, Rfc2202Vectors) {
  struct Case {
    std::string key;
    std::string data;
    const char* digest;
  };
  // The 80-byte keys are longer than SHA-1's 64-byte block, so HMAC hashes them to 20 bytes before
  // use.
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13"
                   "\x14\x15\x16\x17\x18\x19",
                   25),
       std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    uint8_t digest[20];
    sys::hmacSha1(c.key.data(), c.key.size(), c.data.data(), c.data.size(), digest, sizeof(digest));
    EXPECT_EQ(hex(digest, 20), c.digest) << c.data;

    // The second interface fills a Digest record and must give the same bytes.
    sys::Digest record;
    sys::computeHmac(c.key.data(), c.key.size(), c.data.data(), c.data.size(), &record);
    EXPECT_EQ(hex(record.bytes, 20), c.digest);
  }
}

// Pieces of every size around the 64-byte block, under keys shorter than, as long as and longer
// than a block, and the empty key, give the digest of the joined data.
TEST(HmacSha1, PiecesGiveTheDigestOfTheWhole) {
  std::string data(300, '\0');
  // A pattern without equal neighbours, so that a piece taken twice, lost or swapped changes the
  // digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 5);
  const std::string keys[] = {"", "Jefe", std::string(64, 'k'), std::string(65, 'k'),
                              std::string(200, 'k')};
  for (const std::string& key : keys) {
    for (const size_t length : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65},
                                data.size()}) {
      sys::Digest whole;
      sys::computeHmac(key.data(), key.size(), data.data(), length, &whole);
      for (const size_t piece : {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65},
                                 size_t{128}}) {
        SCOPED_TRACE(testing::Message() << "key " << key.size() << ", data " << length
                                        << ", pieces of " << piece);
        // A new object per combination, since one that has given its result takes no further
        // input.
        sys::HmacSha1 hmac(key.data(), key.size());
        // With length 0 the loop does not run, and the result is the digest of empty data with no
        // input call made.
        for (size_t at = 0; at < length; at += piece) {
          // The last piece is cut to what is left: 65 bytes in pieces of 64 go in as 64 and 1. The
          // empty input after each piece must change nothing, wherever in a block it falls.
          hmac.input(data.data() + at, std::min(piece, length - at));
          hmac.input(data.data() + at, 0);
        }
        sys::Digest pieces;
        hmac.result(&pieces);
        EXPECT_EQ(hex(pieces.bytes, 20), hex(whole.bytes, 20));
      }
    }
  }
}

TEST(HmacSha1DeathTest, InputAfterTheResultIsFatal) {
  EXPECT_DEATH(
      {
        sys::HmacSha1 hmac("k", 1);
        sys::Digest digest;
        hmac.result(&digest);
        hmac.input("data", 4);
      },
      "done");
}

TEST(HmacSha1, TruncatedOutputAndDigestEquality) {
  // The output size selects how many leading bytes are given: these 12 are the start of the digest
  // of the second vector above.
  uint8_t shortDigest[12] = {};
  sys::hmacSha1("Jefe", 4, "what do ya want for nothing?", 28, shortDigest, sizeof(shortDigest));
  EXPECT_EQ(hex(shortDigest, 12), "effcdf6ae5eb2fa2d27416d5");

  sys::Digest a, b;
  sys::computeHmac("k", 1, "data", 4, &a);
  b = a;
  EXPECT_TRUE(sys::digestEquals(a, b));
  // First, middle and last byte, so a comparison that stops early or starts late is noticed; b is
  // restored each time so that one bit differs.
  for (int at : {0, 10, 19}) {
    b = a;
    b.bytes[at] ^= 0x01;
    EXPECT_FALSE(sys::digestEquals(a, b)) << at;
  }
}

}  // namespace
