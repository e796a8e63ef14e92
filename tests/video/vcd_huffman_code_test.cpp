#include "video/vca/vcd_huffman_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bit_writer.h"

namespace {

using video::vca::vcdHuffmanCode;
using video::vca::vcdHuffmanDecode;

TEST(VcdHuffmanCodeTest, SpelledOutCodes) {
  const struct {
    uint32_t code;
    uint8_t symbol;
    uint32_t length;
    uint32_t bits;
  } cases[] = {
      {4, 2, 1, 0b0},    {4, 1, 2, 0b10},   {4, 0, 3, 0b110}, {4, 3, 4, 0b1110},
      {4, 4, 4, 0b1111}, {1, 0, 1, 0b0},    {1, 1, 3, 0b100}, {3, 16, 1, 0b0},
      {2, 0, 2, 0b00},   {2, 1, 5, 0b01000},
  };
  for (const auto& c : cases) {
    const auto* code = vcdHuffmanCode(c.code);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->codeLength(c.symbol), c.length) << c.code << "/" << int(c.symbol);
    uint8_t out[4] = {};
    ASSERT_EQ(code->encode(out, sizeof out, &c.symbol, 1, 0), c.length);
    EXPECT_EQ(uint32_t(out[0] >> (8 - c.length)), c.bits) << c.code << "/" << int(c.symbol);
  }
}

TEST(VcdHuffmanCodeTest, EverySymbolRoundTripsFromAnyStartBit) {
  const uint32_t symbolCounts[] = {256, 256, 32, 5};
  for (uint32_t number = 1; number <= 4; ++number) {
    const auto* code = vcdHuffmanCode(number);
    std::vector<uint8_t> symbols;
    for (uint32_t s = 0; s < symbolCounts[number - 1]; ++s) {
      symbols.push_back(static_cast<uint8_t>(s));
    }
    EXPECT_EQ(code->codeLength(symbolCounts[number - 1]), 0u);
    for (uint32_t start : {0u, 3u, 7u}) {
      std::vector<uint8_t> bytes(1024, 0xff);
      const uint32_t bits = code->encode(bytes.data(), uint32_t(bytes.size()), symbols.data(),
                                         uint32_t(symbols.size()), start);
      ASSERT_GT(bits, 0u);
      EXPECT_EQ(bytes[0] >> (8 - start), (1u << start) - 1) << "bits before the start are kept";
      std::vector<uint8_t> decoded(symbols.size());
      EXPECT_EQ(vcdHuffmanDecode(number, bytes.data(), uint32_t(bytes.size()), decoded.data(),
                                 uint32_t(decoded.size()), start),
                bits);
      EXPECT_EQ(decoded, symbols) << "code " << number << " from bit " << start;
    }
  }
}

TEST(VcdHuffmanCodeTest, InvalidInputsGiveZero) {
  const uint8_t ones[] = {0xff, 0xff, 0xff, 0xff};
  const uint8_t zero[] = {0x00};
  // Code 4: six codes 1110 and a 0 end at bit 25; given 3 bytes, the last code lacks its bit.
  // Once alone in a heap block of 3 bytes, once with the missing bit in the byte after the length.
  const uint8_t sevenSymbols[] = {3, 3, 3, 3, 3, 3, 2};
  uint8_t longer[4] = {};
  ASSERT_EQ(vcdHuffmanCode(4)->encode(longer, sizeof longer, sevenSymbols, 7, 0), 25u);
  uint8_t check[7];
  ASSERT_EQ(vcdHuffmanDecode(4, longer, 4, check, 7, 0), 25u);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[3]);
  std::memcpy(exact.get(), longer, 3);
  uint8_t out[8];
  const struct {
    uint32_t number;
    const uint8_t* source;
    uint32_t bytes;
    uint32_t count;
    uint32_t start;
  } cases[] = {
      {1, ones, 4, 1, 0},    // all ones is no code of code 1
      {2, ones, 4, 1, 0},    // nor of code 2 (codes 3 and 4 are complete)
      {4, ones, 1, 3, 0},    // the source ends inside the third code
      {1, zero, 1, 1, 8},    // the start bit lies beyond the source
      {4, zero, 1, 0, 0},    // nothing to decode
      {0, zero, 1, 1, 0},    // no such code
      {5, zero, 1, 1, 0},
      {4, exact.get(), 3, 7, 0},   // the source ends one bit short of the last code
      {4, longer, 3, 7, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vcdHuffmanDecode(c.number, c.source, c.bytes, out, c.count, c.start), 0u)
        << c.number << " " << c.count << "@" << c.start;
  }
  const auto* code = vcdHuffmanCode(1);
  const uint8_t symbols[] = {255, 255};   // 23 bits each
  uint8_t small[5];
  EXPECT_EQ(code->encode(small, sizeof small, symbols, 2, 0), 0u);
  const uint8_t noSymbol[] = {5};
  EXPECT_EQ(vcdHuffmanCode(4)->encode(small, sizeof small, noSymbol, 1, 0), 0u);
}

}  // namespace
