/*
 * Lower-cases UTF-8 and UTF-16 text and picks the language rules from locale names. The strict
 * converter decodes one code point at a time, maps it through tables to up to three others and
 * encodes those again, reporting errors through a code. The variants for terminated strings build
 * on it with a process-wide casing locale, and UTF-16 input first becomes a temporary UTF-8 copy.
 */
#include "foundation/utils/casing.h"

#include <atomic>
#include <clocale>
#include <cstring>
#include <initializer_list>

#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "utils/case_table.h"
#include "utils/utf8_codec.h"

namespace utils {

namespace {

// Relaxed order is enough: the value stands alone and no other data is published with it.
std::atomic<int> g_casingLocale{CL_Default};

void setError(int* error, int code) {
  if (error) *error = code;
}

// Writes the lower-case form of cp into out (up to 3 code points); returns the count.
uint32_t lowerCodePoint(uint32_t cp, int locale, uint32_t out[3]) {
  // These two come before the general paths: 'I' is ASCII and would become 'i' in the branch
  // below.
  if (locale == CL_Turkish) {
    if (cp == 'I') {
      out[0] = 0x0131;
      return 1;
    }
    if (cp == 0x0130) {
      out[0] = 'i';
      return 1;
    }
  }
  if (cp < 0x80) {
    out[0] = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return 1;
  }
  using detail::CASE_MULTIS;
  for (uint32_t i = 0; i < detail::CASE_MULTI_COUNT; ++i) {
    if (CASE_MULTIS[i].codePoint == cp) {
      std::memcpy(out, CASE_MULTIS[i].lower, sizeof(CASE_MULTIS[i].lower));
      return CASE_MULTIS[i].count;
    }
  }
  // The last run that starts at or before cp is the only one that can hold it.
  uint32_t lo = 0;
  uint32_t hi = detail::CASE_RUN_COUNT;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (detail::CASE_RUNS[mid].start <= cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  out[0] = cp;
  if (lo > 0) {
    const detail::CaseRun& run = detail::CASE_RUNS[lo - 1];
    const uint32_t offset = cp - run.start;
    // A run with start 0x100, count 3 and step 2 holds 0x100, 0x102 and 0x104: 0x101 leaves a
    // remainder, and 0x106 gives index 3, past the run.
    if (offset % run.step == 0 && offset / run.step < run.count) {
      out[0] = static_cast<uint32_t>(static_cast<int32_t>(cp) + run.delta);
    }
  }
  return 1;
}

}  // namespace

// Returns the bytes written and adds no terminator. Malformed input does not stop the conversion;
// it is reported at the end, along with the full length. Running out of space does stop it, and
// the result is then the length of the mappings that fit.
uint64_t utf8ToLowerWithLocale(const char* input, uint64_t inputBytes, char* output,
                               uint64_t outputBytes, int casingLocale, int* error) {
  setError(error, TE_None);
  if (casingLocale < 0 || casingLocale > CL_Turkish) {
    setError(error, TE_UnknownLocale);
    return 0;
  }
  if (!input) {
    setError(error, TE_InvalidInput);
    return 0;
  }
  if (!output || outputBytes == 0) {
    setError(error, TE_NoSpace);
    return 0;
  }
  if (detail::rangesOverlap(input, inputBytes, output, outputBytes)) {
    setError(error, TE_Overlap);
    return 0;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(input);
  const uint8_t* end = p + inputBytes;
  uint64_t written = 0;
  bool invalid = false;
  while (p < end) {
    uint32_t cp;
    const uint64_t used = detail::decodeUtf8(p, end, &cp, &invalid);
    uint32_t lower[3];
    const uint32_t count = lowerCodePoint(cp, casingLocale, lower);
    uint8_t encoded[12];
    uint32_t length = 0;
    for (uint32_t i = 0; i < count; ++i) length += detail::encodeUtf8(lower[i], encoded + length);
    // A mapping is written whole or not at all.
    if (outputBytes - written < length) {
      setError(error, TE_NoSpace);
      return written;
    }
    std::memcpy(output + written, encoded, length);
    written += length;
    p += used;
  }
  if (invalid) setError(error, TE_InvalidInput);
  return written;
}

// One byte is held back for the terminator. Text that does not fit is cut between mappings without
// notice, because no error pointer is passed.
uint64_t utf8ToLower(const char* text, char* destination, uint64_t capacityBytes) {
  if (capacityBytes == 0) return 0;
  destination[0] = 0;
  if (!text || capacityBytes == 1) return 0;
  const uint64_t n = utf8ToLowerWithLocale(text, std::strlen(text), destination, capacityBytes - 1,
                                           casingLocale(), nullptr);
  destination[n] = 0;
  return n;
}

uint64_t wideToUtf8Lower(const char16_t* text, char* destination, uint64_t capacityBytes) {
  if (capacityBytes == 0) return 0;
  destination[0] = 0;
  if (!text) return 0;
  const uint64_t units = wideLength(text);
  char inlineBuffer[256];
  char* buffer = inlineBuffer;
  // A call without a destination only measures; the extra byte is for the terminator. A need of
  // 256 still uses the stack buffer, 257 takes the heap.
  const uint64_t needed = utf16ToUtf8(text, 2 * units, nullptr, 0, nullptr) + 1;
  if (needed > sizeof(inlineBuffer)) {
    buffer = static_cast<char*>(defaultHeap()->allocate(needed, 1));
    if (!buffer) return 0;
  }
  wideToUtf8(text, buffer, needed);
  const uint64_t n = utf8ToLower(buffer, destination, capacityBytes);
  if (buffer != inlineBuffer) defaultHeap()->deallocate(buffer);
  return n;
}

// Tests whether name begins with pattern, ignoring ASCII case and treating '-' as '_':
// "tr-TR.UTF-8" matches "tr_tr", while "tr" is too short.
bool localeNameEquals(const char* name, const char* pattern) {
  if (!name || !pattern) return false;
  auto fold = [](char c) {
    if (c == '-') return '_';
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  };
  for (; *pattern; ++name, ++pattern) {
    if (!*name || fold(*name) != fold(*pattern)) return false;
  }
  return true;
}

CasingLocale casingLocaleFromName(const char* localeName) {
  if (!localeName) {
    // The C runtime's locale name ("tr_TR.UTF-8") carries the language.
    localeName = std::setlocale(LC_CTYPE, nullptr);
    if (!localeName) return CL_Default;
  }
  if (localeNameEquals(localeName, "lt_lt")) return CL_Lithuanian;
  if (localeNameEquals(localeName, "tr_tr") || localeNameEquals(localeName, "az_az")) {
    return CL_Turkish;
  }
  return CL_Default;
}

// Unlike casingLocaleFromName this looks at the language alone, so "tr_CY" is Turkish here and
// default there. Names that do not start with exactly two letters, such as "C" or "POSIX", give
// the default.
CasingLocale casingLocaleFromCodePage(const char* ctypeName) {
  if (!ctypeName) ctypeName = std::setlocale(LC_CTYPE, nullptr);
  if (!ctypeName) return CL_Default;
  // The language is the name's first letters ("tr" of "tr_TR.UTF-8").
  size_t length = 0;
  while ((ctypeName[length] >= 'a' && ctypeName[length] <= 'z') ||
         (ctypeName[length] >= 'A' && ctypeName[length] <= 'Z')) {
    ++length;
  }
  if (length != 2) return CL_Default;
  const char language[3] = {static_cast<char>(ctypeName[0] | 0x20),
                            static_cast<char>(ctypeName[1] | 0x20), 0};
  for (const char* turkic : {"tr", "az"}) {
    if (std::strcmp(language, turkic) == 0) return CL_Turkish;
  }
  for (const char* baltic : {"lt", "lv", "et"}) {
    if (std::strcmp(language, baltic) == 0) return CL_Lithuanian;
  }
  return CL_Default;
}

// A null name takes the C runtime's locale as it is at this call; a later setlocale has no effect
// until this is called again.
void setCasingLocale(const char* localeName) {
  g_casingLocale.store(casingLocaleFromName(localeName), std::memory_order_relaxed);
}

CasingLocale casingLocale() {
  return static_cast<CasingLocale>(g_casingLocale.load(std::memory_order_relaxed));
}

}  // namespace utils
