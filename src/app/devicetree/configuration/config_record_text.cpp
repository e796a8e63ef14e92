/*
 * Converts text between the UTF-16 of the pages and the bounded 8-bit fields of a record. The
 * writers leave the destination untouched when the capacity is zero. The readers take null as
 * empty text and stop at maxBytes, so a field filled to its last byte without a terminator can
 * still be read.
 */
#include "app/devicetree/configuration/config_record_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/utils/text_conversion.h"

namespace configrecord {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void putUtf8(char* destination, size_t capacity, const std::u16string& text) {
  if (capacity == 0) return;
  utils::wideToUtf8(text.c_str(), destination, capacity);
}

// With capacity 3 and the bytes 61 C3 A9, n starts at 2; text[2] is the continuation byte A9, so n
// falls to 1 and only the 61 is kept.
void copyUtf8(char* destination, size_t capacity, const char* text) {
  if (capacity == 0) return;
  size_t n = text ? strnlen(text, capacity - 1) : 0;
  // A cut inside a character drops the whole character.
  if (text && text[n] != 0) {
    while (n > 0 && isContinuation(static_cast<unsigned char>(text[n]))) --n;
  }
  if (n) std::memcpy(destination, text, n);
  destination[n] = 0;
}

void putNarrow(char* destination, size_t capacity, const std::u16string& text) {
  if (capacity == 0) return;
  utils::narrowToASCII(text.c_str(), destination, capacity);
}

std::u16string fromUtf8(const char* text, size_t maxBytes) {
  if (!text) return {};
  const std::string bytes(text, strnlen(text, maxBytes));
  // UTF-8 needs at least one byte per UTF-16 unit, so the byte count is room enough; the extra
  // unit holds the terminator.
  std::u16string out(bytes.size() + 1, u'\0');
  utils::utf8ToWide(bytes.c_str(), out.data(), out.size());
  out.resize(utils::wideLength(out.c_str()));
  return out;
}

std::u16string widen(const char* text, size_t maxBytes) {
  std::u16string out;
  for (size_t i = 0; text && i < maxBytes && text[i]; ++i) out.push_back(static_cast<unsigned char>(text[i]));
  return out;
}

std::u16string ipv4Text(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255u, (address >> 8) & 255u,
                address & 255u);
  return widen(text, sizeof text);
}

}  // namespace configrecord
