/*
 * Checks an incremental SHA-1 context against known digests and pins down its state rules. sha1Of
 * streams a message through one context, repeated and cut into pieces, then hex turns the 20 raw
 * bytes into 40 lowercase digits for comparison. The last test drives a single context through
 * result, refused input and reset, so each of its checks depends on the state left by the one
 * before.
 */
#include "foundation/platform/sha1_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string hex(const uint8_t* bytes, size_t size) {
  std::string text;
  // Two digits plus the terminator that snprintf adds; byte 0x0a gives "0a", keeping the leading
  // zero.
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string sha1Of(const std::string& message, size_t repeat, size_t pieceSize) {
  sys::Sha1Context context;
  for (size_t r = 0; r < repeat; ++r) {
    // pieceSize must be above zero or the loop never advances. Pieces restart with each repeat: 64
    // bytes in sevens are nine full pieces and one of 1. An empty message makes no input call.
    for (size_t at = 0; at < message.size(); at += pieceSize) {
      const size_t take = std::min(pieceSize, message.size() - at);
      EXPECT_TRUE(context.input(message.data() + at, take));
    }
  }
  uint8_t digest[20];
  EXPECT_TRUE(context.result(digest));
  return hex(digest, sizeof(digest));
}

TEST(Sha1Context, PublishedVectors) {
  struct Case {
    std::string message;
    size_t repeat;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"0123456701234567012345670123456701234567012345670123456701234567", 10,
       "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
      {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Case& c : cases) {
    // Whole, byte by byte and in odd pieces must all agree.
    for (size_t piece : {c.message.size() ? c.message.size() : 1, size_t{1}, size_t{7}}) {
      EXPECT_EQ(sha1Of(c.message, c.repeat, piece), c.digest) << c.message.substr(0, 8) << " piece " << piece;
    }
  }
}

TEST(Sha1Context, ResultIsStableAndFurtherInputCorrupts) {
  sys::Sha1Context context;
  ASSERT_TRUE(context.input("abc", 3));
  uint8_t first[20], second[20];
  ASSERT_TRUE(context.result(first));
  ASSERT_TRUE(context.result(second));
  EXPECT_EQ(hex(first, 20), hex(second, 20));

  // A refused null leaves the state at SS_Fine, but real input after a result changes it and makes
  // later results fail until reset.
  EXPECT_FALSE(context.input(nullptr, 3));
  EXPECT_EQ(context.state(), sys::Sha1Context::SS_Fine);
  EXPECT_FALSE(context.input("d", 1));
  EXPECT_EQ(context.state(), sys::Sha1Context::SS_InputAfterResult);
  EXPECT_FALSE(context.result(first));

  context.reset();
  ASSERT_TRUE(context.input("abc", 3));
  ASSERT_TRUE(context.result(first));
  EXPECT_EQ(hex(first, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
