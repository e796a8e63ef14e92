#pragma once

#include <cstdint>

namespace utils {

// Decodes standard Base64 (RFC 4648; "=" and any other character count as absent, which only the
// last one or two characters of the text may be). Returns the bytes written, or 0 when length is
// 0 or not a multiple of 4, an absent character stands elsewhere, or the output may not hold it.
uint32_t base64Decode(const char* text, uint32_t length, uint8_t* output, uint32_t capacity);

}  // namespace utils
