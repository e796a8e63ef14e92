// Reads arbitrary UTF-16 as a typed decimal number and as a signed integer, and its bytes as an
// 8-bit integer. The readers never produce NaN, the two integer readers agree on ASCII text, and
// no input takes longer than a keystroke may (a huge exponent once ran a multiplication loop).
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/utils/parse_decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr auto kBound = std::chrono::milliseconds(50);
  const auto start = std::chrono::steady_clock::now();

  std::vector<char16_t> units(size / 2 + 1, 0);
  std::memcpy(units.data(), data, (size / 2) * sizeof(char16_t));
  double value = 0.0;
  const bool ok = utils::parseWideDecimal(units.data(), &value);
  if (std::isnan(value) || (!ok && value != 0.0)) std::abort();

  const int32_t wide = utils::parseWideDecimalInt(units.data(), units.data() + size / 2);
  std::vector<char> bytes(data, data + size);
  bytes.push_back(0);
  const int32_t narrow = utils::parseDecimalInt(bytes.data(), bytes.data() + size);

  // The same text in both widths reads the same.
  std::vector<char16_t> widened(bytes.begin(), bytes.end());
  for (char16_t& c : widened) c = static_cast<unsigned char>(c);
  if (utils::parseWideDecimalInt(widened.data(), widened.data() + size) != narrow) std::abort();
  (void)wide;

  if (std::chrono::steady_clock::now() - start > kBound) std::abort();
  return 0;
}
