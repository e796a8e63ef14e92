#pragma once

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

// The JSON reader's scanning kernels, one struct per width, each with the same three loops:
// stringStop finds the first byte of a string that ends its plain run (a quote, a backslash or a
// control byte), moveString does the same while moving the run down to a write position behind
// an escape, and skipBlanks finds the first byte that is not a blank. Each reads only below end.
namespace json::kernels {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool endsPlainRun(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// The high bit of each byte of the word that is a quote, a backslash or a control byte (and
// possibly of bytes above one that is: the lowest set bit is exact).
inline uint64_t stopBits8(uint64_t word) {
  constexpr uint64_t ONES = 0x0101010101010101ull;
  constexpr uint64_t HIGHS = 0x8080808080808080ull;
  const uint64_t quote = word ^ (ONES * '"');
  const uint64_t backslash = word ^ (ONES * '\\');
  return (((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) | ((word - ONES * 0x20) & ~word)) & HIGHS;
}

// Copies count bytes (below 16) from r down to w < r; every byte is read before any is written.
inline void moveShort(char* w, const char* r, size_t count) {
  if (count >= 8) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, r, 8);
    std::memcpy(&tail, r + count - 8, 8);
    std::memcpy(w, &head, 8);
    std::memcpy(w + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, r, 4);
    std::memcpy(&tail, r + count - 4, 4);
    std::memcpy(w, &head, 4);
    std::memcpy(w + count - 4, &tail, 4);
  } else if (count > 0) {
    const char first = r[0];
    const char middle = r[count / 2];
    const char last = r[count - 1];
    w[0] = first;
    w[count / 2] = middle;
    w[count - 1] = last;
  }
}

struct PlainScan {
  // Eight bytes at a time while none of them ends the run, then byte by byte.
  static char* stringStop(char* r, char* end) {
    while (end - r >= 8) {
      uint64_t word;
      std::memcpy(&word, r, 8);
      if (stopBits8(word)) break;
      r += 8;
    }
    while (r < end && !endsPlainRun(*r)) ++r;
    return r;
  }
  // w < r: a whole word of the run is written only below the bytes already read.
  static char* moveString(char* r, char*& w, char* end) {
    while (end - r >= 8) {
      uint64_t word;
      std::memcpy(&word, r, 8);
      if (stopBits8(word)) break;
      std::memcpy(w, &word, 8);
      r += 8;
      w += 8;
    }
    while (r < end && !endsPlainRun(*r)) *w++ = *r++;
    return r;
  }
  static char* skipBlanks(char* p, char* end) {
    while (p < end && isBlank(*p)) ++p;
    return p;
  }
};

inline uint32_t stopMask16(__m128i v) {
  const __m128i control = _mm_set1_epi8(0x1F);
  const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                    _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
  return static_cast<uint32_t>(_mm_movemask_epi8(stop));
}

inline uint32_t blankMask16(__m128i v) {
  const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
  return static_cast<uint32_t>(_mm_movemask_epi8(blank));
}

// Sixteen bytes at a time; the last fewer than sixteen go through the plain loops.
struct Sse2Scan {
  static char* stringStop(char* r, char* end) {
    for (; end - r >= 16; r += 16) {
      if (uint32_t mask = stopMask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)))) {
        return r + __builtin_ctz(mask);
      }
    }
    return PlainScan::stringStop(r, end);
  }
  static char* moveString(char* r, char*& w, char* end) {
    for (; end - r >= 16; r += 16, w += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
      if (uint32_t mask = stopMask16(v)) {
        const uint32_t run = static_cast<uint32_t>(__builtin_ctz(mask));
        moveShort(w, r, run);
        w += run;
        return r + run;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
    }
    return PlainScan::moveString(r, w, end);
  }
  static char* skipBlanks(char* p, char* end) {
    // Most runs are one blank or none.
    if (p == end || !isBlank(*p)) return p;
    if (end - p >= 2 && !isBlank(p[1])) return p + 1;
    for (; end - p >= 16; p += 16) {
      uint32_t other = ~blankMask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & 0xFFFFu;
      if (other) return p + __builtin_ctz(other);
    }
    return PlainScan::skipBlanks(p, end);
  }
};

// Runs longer than sixteen bytes go on thirty-two at a time.
__attribute__((target("avx2"))) inline uint32_t stopMask32(__m256i v) {
  const __m256i control = _mm256_set1_epi8(0x1F);
  const __m256i stop = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
      _mm256_cmpeq_epi8(_mm256_max_epu8(v, control), control));
  return static_cast<uint32_t>(_mm256_movemask_epi8(stop));
}

__attribute__((target("avx2"), noinline)) inline char* stringStopAvx2(char* r, char* end) {
  for (; end - r >= 32; r += 32) {
    const uint32_t mask = stopMask32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)));
    if (mask) return r + __builtin_ctz(mask);
  }
  return Sse2Scan::stringStop(r, end);
}

__attribute__((target("avx2"), noinline)) inline char* moveStringAvx2(char* r, char*& w, char* end) {
  for (; end - r >= 32; r += 32, w += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
    if (uint32_t mask = stopMask32(v)) {
      uint32_t run = static_cast<uint32_t>(__builtin_ctz(mask));
      if (run >= 16) {
        // Two overlapping halves, both read before either is written.
        const __m128i head = _mm256_castsi256_si128(v);
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + run - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + run - 16), tail);
      } else {
        moveShort(w, r, run);
      }
      w += run;
      return r + run;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), v);
  }
  return Sse2Scan::moveString(r, w, end);
}

__attribute__((target("avx2"), noinline)) inline char* skipBlanksAvx2(char* p, char* end) {
  for (; end - p >= 32; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i blank = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'))));
    if (uint32_t other = ~static_cast<uint32_t>(_mm256_movemask_epi8(blank))) return p + __builtin_ctz(other);
  }
  return Sse2Scan::skipBlanks(p, end);
}

// The first sixteen bytes inline, as most keys, values and indents are shorter; the rest in the
// 32-byte loops.
struct Avx2Scan {
  static char* stringStop(char* r, char* end) {
    if (end - r < 16) return PlainScan::stringStop(r, end);
    if (uint32_t mask = stopMask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)))) {
      return r + __builtin_ctz(mask);
    }
    return stringStopAvx2(r + 16, end);
  }
  static char* moveString(char* r, char*& w, char* end) {
    if (end - r < 16) return PlainScan::moveString(r, w, end);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    if (uint32_t mask = stopMask16(v)) {
      const uint32_t run = static_cast<uint32_t>(__builtin_ctz(mask));
      moveShort(w, r, run);
      w += run;
      return r + run;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
    w += 16;
    return moveStringAvx2(r + 16, w, end);
  }
  static char* skipBlanks(char* p, char* end) {
    if (p == end || !isBlank(*p)) return p;
    if (end - p >= 2 && !isBlank(p[1])) return p + 1;
    if (end - p < 16) return PlainScan::skipBlanks(p, end);
    uint32_t other = ~blankMask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & 0xFFFFu;
    if (other) return p + __builtin_ctz(other);
    return skipBlanksAvx2(p + 16, end);
  }
};

}  // namespace json::kernels
