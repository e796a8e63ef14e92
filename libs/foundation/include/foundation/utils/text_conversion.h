#pragma once

#include <cstdint>

namespace utils {

// Codes the transcoders write to their optional error out-parameter.
enum TranscodeError : int {
  TE_None = 0,
  TE_InvalidInput = -1,  // null input, unpaired surrogate, malformed UTF-8, odd trailing byte
  TE_NoSpace = -3,       // the output holds what fitted
  TE_Overlap = -4,       // input and output overlap; nothing produced
  TE_UnknownLocale = -5, // casing locale not known (lower-casing only)
};

// UTF-16 (native byte order, size in bytes; an odd last byte becomes U+FFFD) to UTF-8. Returns
// the bytes written, or the bytes needed when output is null. Invalid input becomes U+FFFD.
uint64_t utf16ToUtf8(const char16_t* input, uint64_t inputBytes, char* output,
                     uint64_t outputBytes, int* error);

// UTF-8 to UTF-16; sizes in bytes. Returns the bytes written, or needed when output is null.
uint64_t utf8ToUtf16(const char* input, uint64_t inputBytes, char16_t* output, uint64_t outputBytes,
                     int* error);

// The terminating forms: the text is cut when the destination is full and always terminated
// (when the capacity is not 0).
// True when at least one unit was written.
bool utf8ToWide(const char* text, char16_t* destination, uint64_t capacityUnits);
// Bytes written, terminator not counted.
uint64_t wideToUtf8(const char16_t* text, char* destination, uint64_t capacityBytes);

// Bytes to units one by one (bytes above 127 are taken as Latin-1); reads at most capacity bytes.
bool widenASCII(const char* text, char16_t* destination, uint64_t capacityUnits);
// Units to bytes; every unit of 128 or more becomes '?'.
bool narrowToASCII(const char16_t* text, char* destination, uint64_t capacityBytes);

// Number of UTF-16 units before the terminator.
uint64_t wideLength(const char16_t* text);

}  // namespace utils
