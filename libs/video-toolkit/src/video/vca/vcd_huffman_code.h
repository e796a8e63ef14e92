#pragma once

#include <cstdint>

namespace video::vca {

// One of the four fixed canonical Huffman codes of the analytics metadata, read and written most
// significant bit first. The tables are built once by static initialisers and only read after,
// so any thread may use them.
class C_HuffmanCodeBase {
 public:
  virtual ~C_HuffmanCodeBase() = default;
  // Decodes exactly count symbols from startBit of the source; the bits used, or 0 when the start
  // lies beyond the source, count is 0, the source ends inside a code or a pattern is no code.
  virtual uint32_t decode(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                          uint32_t count, uint32_t startBit) const = 0;
  // Writes the codes of count symbols from startBit, keeping the bits before it; the bits written,
  // or 0 when the destination is too short or a symbol has no code.
  virtual uint32_t encode(uint8_t* destination, uint32_t destinationBytes, const uint8_t* symbols,
                          uint32_t count, uint32_t startBit) const = 0;
  // 0 for a symbol without a code.
  virtual uint32_t codeLength(uint32_t symbol) const = 0;
};

struct VCD_Code1_traits;
struct VCD_Code2_traits;
struct VCD_Code3_traits;
struct VCD_Code4_traits;

template <typename Traits>
class C_HuffmanCode;

// The code with the number 1..4; null for other numbers.
const C_HuffmanCodeBase* vcdHuffmanCode(uint32_t number);

// Decodes with the code of the given number; 0 for numbers other than 1..4.
uint32_t vcdHuffmanDecode(uint32_t number, const uint8_t* source, uint32_t sourceBytes,
                          uint8_t* destination, uint32_t count, uint32_t startBit);

}  // namespace video::vca
