/*
 * Converts text between UTF-16 and UTF-8, and between UTF-16 and plain ASCII. The two main
 * converters take byte counts, write no terminator, and with a null output just measure the size
 * needed. Malformed input does not stop them: they report it through the optional error and go on,
 * whereas lack of space ends the conversion. The bounded string helpers build on them or copy
 * directly, keeping room for a terminating zero.
 */
#include "foundation/utils/text_conversion.h"

#include <cstring>

#include "utils/utf8_codec.h"

namespace utils {

using detail::REPLACEMENT_CHARACTER;

namespace {

void setError(int* error, int code) {
  if (error) *error = code;
}

}  // namespace

uint64_t utf16ToUtf8(const char16_t* input, uint64_t inputBytes, char* output,
                     uint64_t outputBytes, int* error) {
  setError(error, TE_None);
  if (!input) {
    setError(error, TE_InvalidInput);
    return 0;
  }
  if (output && outputBytes == 0) {
    setError(error, TE_NoSpace);
    return 0;
  }
  if (output && detail::rangesOverlap(input, inputBytes, output, outputBytes)) {
    setError(error, TE_Overlap);
    return 0;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(input);
  const uint64_t units = inputBytes / 2;
  uint64_t written = 0;
  auto emit = [&](uint32_t cp) {
    uint8_t encoded[4];
    const uint32_t n = detail::encodeUtf8(cp, encoded);
    if (output) {
      // Checked for the whole character, so output never ends in the middle of a sequence. written
      // never exceeds outputBytes, so the subtraction cannot wrap.
      if (outputBytes - written < n) return false;
      std::memcpy(output + written, encoded, n);
    }
    written += n;
    return true;
  };
  auto unitAt = [&](uint64_t i) {
    char16_t u;
    // Copied bytewise, so the input need not be aligned for char16_t.
    std::memcpy(&u, bytes + 2 * i, 2);
    return static_cast<uint32_t>(u);
  };
  for (uint64_t i = 0; i < units; ++i) {
    uint32_t cp = unitAt(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
        unitAt(i + 1) <= 0xDFFF) {
      // Each half carries 10 bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner is replaced alone; the unit after it is read afresh.
      cp = REPLACEMENT_CHARACTER;
      setError(error, TE_InvalidInput);
    }
    if (!emit(cp)) {
      // Replaces an earlier TE_InvalidInput, so a caller sees just the lack of space.
      setError(error, TE_NoSpace);
      return written;
    }
  }
  // An odd byte count leaves half a unit at the end, which becomes one replacement character.
  if (inputBytes % 2) {
    setError(error, TE_InvalidInput);
    if (!emit(REPLACEMENT_CHARACTER)) setError(error, TE_NoSpace);
  }
  return written;
}

uint64_t utf8ToUtf16(const char* input, uint64_t inputBytes, char16_t* output, uint64_t outputBytes,
                     int* error) {
  setError(error, TE_None);
  if (!input) {
    setError(error, TE_InvalidInput);
    return 0;
  }
  if (output && outputBytes < 2) {
    setError(error, TE_NoSpace);
    return 0;
  }
  if (output && detail::rangesOverlap(input, inputBytes, output, outputBytes)) {
    setError(error, TE_Overlap);
    return 0;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(input);
  const uint8_t* end = p + inputBytes;
  auto* out = reinterpret_cast<uint8_t*>(output);
  uint64_t written = 0;
  bool invalid = false;
  while (p < end) {
    uint32_t cp;
    // The loop moves on by this count alone, so it must be at least 1 for the loop to end.
    const uint64_t used = detail::decodeUtf8(p, end, &cp, &invalid);
    char16_t units[2];
    uint32_t count = 1;
    if (cp >= 0x10000) {
      // Splits the 20 bits left after subtracting 0x10000: 0x1F600 becomes 0xD83D and 0xDE00.
      units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      count = 2;
    } else {
      units[0] = static_cast<char16_t>(cp);
    }
    if (output) {
      if (outputBytes - written < 2u * count) {
        setError(error, TE_NoSpace);
        return written;
      }
      std::memcpy(out + written, units, 2u * count);
    }
    written += 2u * count;
    p += used;
    if (invalid) setError(error, TE_InvalidInput);
  }
  return written;
}

uint64_t wideLength(const char16_t* text) {
  uint64_t n = 0;
  while (text[n]) ++n;
  return n;
}

bool utf8ToWide(const char* text, char16_t* destination, uint64_t capacityUnits) {
  if (capacityUnits == 0) return false;
  destination[0] = 0;
  if (!text || capacityUnits == 1) return false;
  const uint64_t bytes =
      utf8ToUtf16(text, std::strlen(text), destination, 2 * (capacityUnits - 1), nullptr);
  destination[bytes / 2] = 0;
  return bytes > 0;
}

uint64_t wideToUtf8(const char16_t* text, char* destination, uint64_t capacityBytes) {
  if (capacityBytes == 0) return 0;
  destination[0] = 0;
  if (!text || capacityBytes == 1) return 0;
  // Plain ASCII, the usual case, is copied unit by unit; it gives what the encoder gives.
  uint64_t units = 0;
  while (text[units] != 0 && text[units] < 0x80) ++units;
  if (text[units] == 0 && !detail::rangesOverlap(text, 2 * units, destination, capacityBytes - 1)) {
    const uint64_t bytes = units < capacityBytes - 1 ? units : capacityBytes - 1;
    for (uint64_t i = 0; i < bytes; ++i) destination[i] = static_cast<char>(text[i]);
    destination[bytes] = 0;
    return bytes;
  }
  const uint64_t bytes =
      utf16ToUtf8(text, 2 * (units + wideLength(text + units)), destination, capacityBytes - 1, nullptr);
  destination[bytes] = 0;
  return bytes;
}

bool widenASCII(const char* text, char16_t* destination, uint64_t capacityUnits) {
  if (capacityUnits == 0) return false;
  uint64_t n = 0;
  if (text) {
    while (n + 1 < capacityUnits && text[n]) {
      // Without the unsigned cast, a byte such as 0xE9 could be sign-extended to 0xFFE9 where char
      // is signed.
      destination[n] = static_cast<unsigned char>(text[n]);
      ++n;
    }
  }
  destination[n] = 0;
  return n > 0;
}

bool narrowToASCII(const char16_t* text, char* destination, uint64_t capacityBytes) {
  if (capacityBytes == 0) return false;
  uint64_t n = 0;
  if (text) {
    while (n + 1 < capacityBytes && text[n]) {
      // Works per unit, so a surrogate pair becomes two question marks.
      destination[n] = text[n] < 128 ? static_cast<char>(text[n]) : '?';
      ++n;
    }
  }
  destination[n] = 0;
  return n > 0;
}

}  // namespace utils
