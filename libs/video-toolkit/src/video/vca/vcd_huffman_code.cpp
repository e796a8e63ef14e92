/*
 * Encodes and decodes bytes with four fixed canonical Huffman codes, addressed by number. Each
 * traits type gives just the count of codes per length and the symbol order; the C_HuffmanCode
 * constructor derives the code words and lookup tables from these. The four instances are constant
 * after construction, so callers share them without locking. Bits run from the top of each byte,
 * starting at any bit offset, and a return value of 0 means nothing was converted successfully.
 */
#include "video/vca/vcd_huffman_code.h"

#include <array>

namespace video::vca {

namespace {

// Keeps code words well within the 32-bit values that hold them.
constexpr uint32_t MAX_CODE_LENGTH = 24;

}  // namespace

// Symbols in code order, and the number of codes of each length from 1.
struct VCD_Code1_traits {
  static constexpr uint32_t SYMBOLS = 256;
  // Entry i counts the codes of i + 1 bits. The entries must add up to SYMBOLS: more would overrun
  // the tables, fewer would leave symbols without a code.
  static constexpr uint8_t COUNTS[] = {1, 0, 1, 2, 2, 2, 4, 16, 16, 16, 16, 16, 16,
                                       16, 16, 16, 16, 16, 16, 16, 16, 16, 4};
  static constexpr uint8_t symbol(uint32_t index) { return static_cast<uint8_t>(index); }
};

struct VCD_Code2_traits {
  static constexpr uint32_t SYMBOLS = 256;
  static constexpr uint8_t COUNTS[] = {0,  1,  0,  0,  8,  16, 16, 16, 16, 16, 16,
                                       16, 16, 16, 16, 16, 16, 16, 16, 16, 7};
  static constexpr uint8_t symbol(uint32_t index) { return static_cast<uint8_t>(index); }
};

struct VCD_Code3_traits {
  static constexpr uint32_t SYMBOLS = 32;
  static constexpr uint8_t COUNTS[] = {1, 0, 2, 2, 3, 1, 1, 1, 1, 0, 0, 0, 12, 8};
  // Must name each symbol exactly once, or one would overwrite another's code and some would have
  // none.
  static constexpr uint8_t ORDER[] = {16, 15, 9,  0,  17, 23, 8,  25, 24, 7,  1,
                                      31, 30, 29, 28, 27, 26, 22, 21, 20, 19, 18,
                                      14, 13, 12, 11, 10, 6,  5,  4,  3,  2};
  static constexpr uint8_t symbol(uint32_t index) { return ORDER[index]; }
};

struct VCD_Code4_traits {
  static constexpr uint32_t SYMBOLS = 5;
  static constexpr uint8_t COUNTS[] = {1, 1, 1, 2};
  static constexpr uint8_t ORDER[] = {2, 1, 0, 3, 4};
  static constexpr uint8_t symbol(uint32_t index) { return ORDER[index]; }
};

// Canonical decoding by length: a code of length n is valid when it lies within the n-bit codes
// that start at firstCode[n]; its symbol is found by its rank among them.
template <typename Traits>
class C_HuffmanCode final : public C_HuffmanCodeBase {
 public:
  // The size in bytes is the number of lengths because the counts are single bytes.
  static constexpr uint32_t LENGTHS = sizeof Traits::COUNTS;

  C_HuffmanCode() {
    uint32_t code = 0;
    uint32_t index = 0;
    // Codes of one length are consecutive, and the shift carries the next free code to the
    // following length. For VCD_Code4_traits this gives symbol 2 the code 0, 1 gets 10, 0 gets
    // 110, 3 gets 1110 and 4 gets 1111.
    for (uint32_t length = 1; length <= LENGTHS; ++length) {
      firstCode_[length] = code;
      firstIndex_[length] = index;
      for (uint32_t i = 0; i < Traits::COUNTS[length - 1]; ++i, ++index, ++code) {
        const uint8_t symbol = Traits::symbol(index);
        order_[index] = symbol;
        code_[symbol] = code;
        length_[symbol] = static_cast<uint8_t>(length);
      }
      code <<= 1;
    }
  }

  // Returns the number of bits read. It gives 0 if the data ends inside a code or no code matches;
  // destination may then hold the symbols decoded so far.
  uint32_t decode(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination, uint32_t count,
                  uint32_t startBit) const override {
    // Computed in 64 bits, since the bit count of a large buffer exceeds 32.
    const uint64_t totalBits = uint64_t{sourceBytes} * 8;
    if (!source || !destination || count == 0 || startBit >= totalBits) {
      return 0;
    }
    uint64_t bit = startBit;
    for (uint32_t n = 0; n < count; ++n) {
      uint32_t code = 0;
      bool found = false;
      for (uint32_t length = 1; length <= LENGTHS; ++length) {
        if (bit >= totalBits) {
          return 0;
        }
        code = code << 1 | ((source[bit >> 3] >> (7 - (bit & 7))) & 1);
        ++bit;
        // Reading 110 with code4: 1 has rank 1 of 1 code, 11 again rank 1 of 1, and 110 has rank
        // 0, so entry 2 of the order gives symbol 0. The comparison with firstCode_ rejects a rank
        // that wrapped below zero.
        const uint32_t rank = code - firstCode_[length];
        if (code >= firstCode_[length] && rank < Traits::COUNTS[length - 1]) {
          destination[n] = order_[firstIndex_[length] + rank];
          found = true;
          break;
        }
      }
      if (!found) {
        return 0;
      }
    }
    return static_cast<uint32_t>(bit - startBit);
  }

  uint32_t encode(uint8_t* destination, uint32_t destinationBytes, const uint8_t* symbols,
                  uint32_t count, uint32_t startBit) const override {
    if (!destination || !symbols) {
      return 0;
    }
    // The first pass checks the symbols and the room, so a failure leaves destination untouched
    // and the second pass can index the tables directly.
    uint64_t bits = 0;
    for (uint32_t n = 0; n < count; ++n) {
      const uint32_t length = codeLength(symbols[n]);
      if (length == 0) {
        return 0;
      }
      bits += length;
    }
    if (uint64_t{startBit} + bits > uint64_t{destinationBytes} * 8) {
      return 0;
    }
    uint64_t bit = startBit;
    for (uint32_t n = 0; n < count; ++n) {
      const uint32_t length = length_[symbols[n]];
      // Writes the highest code bit first, setting or clearing single bits so that neighbours
      // outside the range survive. With code4, symbols 1 and 3 from bit 0 write 101110 and return
      // 6.
      for (uint32_t i = length; i-- > 0; ++bit) {
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
        if ((code_[symbols[n]] >> i) & 1) {
          destination[bit >> 3] |= mask;
        } else {
          destination[bit >> 3] &= static_cast<uint8_t>(~mask);
        }
      }
    }
    return static_cast<uint32_t>(bits);
  }

  // A symbol outside the code has length 0, which encode() takes as a reason to refuse.
  uint32_t codeLength(uint32_t symbol) const override {
    return symbol < Traits::SYMBOLS ? length_[symbol] : 0;
  }

 private:
  static_assert(LENGTHS <= MAX_CODE_LENGTH);
  std::array<uint32_t, Traits::SYMBOLS> code_{};
  std::array<uint8_t, Traits::SYMBOLS> length_{};
  std::array<uint8_t, Traits::SYMBOLS> order_{};   // symbols in code order
  // Indexed by length, so entry 0 stays unused.
  std::array<uint32_t, LENGTHS + 1> firstCode_{};
  std::array<uint32_t, LENGTHS + 1> firstIndex_{};
};

namespace {

const C_HuffmanCode<VCD_Code1_traits> code1;
const C_HuffmanCode<VCD_Code2_traits> code2;
const C_HuffmanCode<VCD_Code3_traits> code3;
const C_HuffmanCode<VCD_Code4_traits> code4;

}  // namespace

// The returned object is static and not owned by the caller; numbers outside 1 to 4 give null.
const C_HuffmanCodeBase* vcdHuffmanCode(uint32_t number) {
  switch (number) {
    case 1: return &code1;
    case 2: return &code2;
    case 3: return &code3;
    case 4: return &code4;
    default: return nullptr;
  }
}

uint32_t vcdHuffmanDecode(uint32_t number, const uint8_t* source, uint32_t sourceBytes,
                          uint8_t* destination, uint32_t count, uint32_t startBit) {
  const C_HuffmanCodeBase* code = vcdHuffmanCode(number);
  // An unknown number gives 0, the same answer as failed decoding.
  return code ? code->decode(source, sourceBytes, destination, count, startBit) : 0;
}

}  // namespace video::vca
