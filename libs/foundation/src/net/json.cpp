#include "foundation/json/json.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "foundation/utils/heap.h"
#include "net/json_scan.h"

namespace json {

namespace {

constexpr const char* ERR_UNEXPECTED = "Unexpected character";
constexpr const char* ERR_CONTROL = "Control characters not allowed in strings";
constexpr const char* ERR_ESCAPE = "Unrecognized escape sequence";
constexpr const char* ERR_CODEPOINT = "Bad unicode codepoint";
constexpr const char* ERR_INTEGER = "Bad integer number";
constexpr const char* ERR_DOUBLE = "Bad double number";
constexpr const char* ERR_SECOND_ROOT = "Second root. Only one root allowed";
constexpr const char* ERR_MISMATCH = "Mismatch closing brace/bracket";
constexpr const char* ERR_IDENTIFIER = "Unknown identifier";
constexpr const char* ERR_NOT_CLOSED = "Not all objects/arrays have been properly closed";
constexpr const char* ERR_TOO_DEEP = "Nesting too deep";
constexpr const char* ERR_MEMORY = "Out of memory";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at p (p + 4 <= end checked by the caller); -1 when not.
int32_t readHex4(const char* p) {
  int32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexDigit(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

char* writeUtf8(char* w, uint32_t cp) {
  if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return w;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* p, const char* end) {
  while (p < end && isDigit(*p)) ++p;
  return p;
}

// The end of the number at p by the grammar of RFC 8259: -? (0 | [1-9][0-9]*) (.[0-9]+)?
// ([eE][+-]?[0-9]+)?; null when none starts there. Keeps "nan", "inf" and hexadecimal forms,
// which std::from_chars would take, out of the tree.
const char* scanNumber(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  if (p == end || !isDigit(*p)) return nullptr;
  p = *p == '0' ? p + 1 : skipDigits(p, end);
  if (p < end && *p == '.') {
    const char* fraction = skipDigits(p + 1, end);
    if (fraction == p + 1) return nullptr;
    p = fraction;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* exponent = skipDigits(p, end);
    if (exponent == p) return nullptr;
    p = exponent;
  }
  return p;
}

// The four or five bytes of a literal, compared a word at a time.
inline bool sameWord(const char* p, const char* word, size_t length) {
  uint32_t have;
  uint32_t want;
  std::memcpy(&have, p + length - 4, 4);
  std::memcpy(&want, word + length - 4, 4);
  return have == want && p[0] == word[0];
}

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool endsNumber(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ']' || c == '}' ||
         c == 0;
}

// The plain kernels: the first byte of a string that ends its plain run (a quote, a backslash or
// a control byte), and the first byte that is not a blank.
struct PlainScan {
  static char* stringStop(char* r, char* end) {
    // Eight bytes at a time while none of them is a quote, a backslash or a control byte.
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t HIGHS = 0x8080808080808080ull;
    while (end - r >= 8) {
      uint64_t word;
      std::memcpy(&word, r, 8);
      const uint64_t quote = word ^ (ONES * '"');
      const uint64_t backslash = word ^ (ONES * '\\');
      const uint64_t special = ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) |
                               ((word - ONES * 0x20) & ~word);
      if (special & HIGHS) break;
      r += 8;
    }
    while (r < end && *r != '"' && *r != '\\' && static_cast<unsigned char>(*r) >= 0x20) ++r;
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
  static char* skipBlanks(char* p, char* end) {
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
__attribute__((target("avx2"))) char* stringStopAvx2(char* r, char* end) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control = _mm256_set1_epi8(0x1F);
  for (; end - r >= 32; r += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
    const __m256i stop = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, backslash)),
                                         _mm256_cmpeq_epi8(_mm256_max_epu8(v, control), control));
    if (uint32_t mask = static_cast<uint32_t>(_mm256_movemask_epi8(stop))) return r + __builtin_ctz(mask);
  }
  return Sse2Scan::stringStop(r, end);
}

__attribute__((target("avx2"))) char* skipBlanksAvx2(char* p, char* end) {
  for (; end - p >= 32; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i blank =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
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
  static char* skipBlanks(char* p, char* end) {
    if (p == end || !isBlank(*p)) return p;
    if (end - p >= 2 && !isBlank(p[1])) return p + 1;
    if (end - p < 16) return PlainScan::skipBlanks(p, end);
    uint32_t other = ~blankMask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & 0xFFFFu;
    if (other) return p + __builtin_ctz(other);
    return skipBlanksAvx2(p + 16, end);
  }
};

std::atomic<int32_t> g_scanKernel{-1};

bool hasKernel(ScanKernel kernel) {
  __builtin_cpu_init();
  return kernel != ScanKernel::Avx2 || __builtin_cpu_supports("avx2");
}

template <typename Scan>
class Parser {
 public:
  Parser(char* text, uint64_t length, utils::IHeap* heap)
      : text_(text), end_(text + length), heap_(heap) {}

  Node* run();

  char* errorPosition_ = nullptr;
  const char* errorText_ = nullptr;
  // Escaped line feeds of finished strings: they are line-feed bytes in the text now.
  uint32_t escapedNewlines_ = 0;

 private:
  Node* fail(char* at, const char* message) {
    errorPosition_ = at;
    errorText_ = message;
    return nullptr;
  }
  Node* newNode(int32_t type) {
    if (nodesLeft_ == 0 && !refillNodes()) return nullptr;
    Node* node = nextNode_++;
    --nodesLeft_;
    node->parent = current_;
    node->nextSibling = nullptr;
    node->firstChild = nullptr;
    node->lastChild = nullptr;
    node->name = pendingName_;
    node->type = type;
    pendingName_ = nullptr;
    if (current_) {
      if (current_->lastChild) {
        current_->lastChild->nextSibling = node;
      } else {
        current_->firstChild = node;
      }
      current_->lastChild = node;
    }
    return node;
  }
  // Unescapes the string whose opening quote is at p; returns the position after it or null.
  char* parseString(char* p, const char** begin);
  char* parseNumber(char* p);
  // Integers of up to 18 digits and decimals whose digits and power of ten make the double exactly
  // (as std::from_chars would): the node's end, p on failure, null for other numbers.
  char* parseCommonNumber(char* p);

  // Nodes are taken from the heap a few at a time: one heap call per batch, not per value.
  bool refillNodes() {
    for (uint32_t count : {NODE_BATCH, 1u}) {
      if (void* memory = heap_->allocate(sizeof(Node) * count, alignof(Node))) {
        nextNode_ = static_cast<Node*>(memory);
        nodesLeft_ = count;
        return true;
      }
    }
    return false;
  }

  static constexpr uint32_t NODE_BATCH = 32;

  char* text_;
  char* end_;
  utils::IHeap* heap_;
  Node* nextNode_ = nullptr;
  uint32_t nodesLeft_ = 0;
  Node* current_ = nullptr;
  Node* root_ = nullptr;
  const char* pendingName_ = nullptr;
  uint32_t depth_ = 0;
};

template <typename Scan>
char* Parser<Scan>::parseString(char* p, const char** begin) {
  char* start = p + 1;
  // Until the first escape nothing moves.
  char* r = Scan::stringStop(start, end_);
  char* w = r;
  uint32_t newlines = 0;
  while (r < end_) {
    const char c = *r;
    if (c == '"') {
      *w = 0;
      *begin = start;
      escapedNewlines_ += newlines;
      return r + 1;
    }
    if (static_cast<unsigned char>(c) < 0x20) return (fail(p, ERR_CONTROL), nullptr);
    if (r + 1 >= end_) break;
    if (r[1] == 'u') {
      if (end_ - r < 6) return (fail(p, ERR_CODEPOINT), nullptr);
      int32_t cp = readHex4(r + 2);
      if (cp < 0) return (fail(p, ERR_CODEPOINT), nullptr);
      r += 6;
      if (cp >= 0xD800 && cp <= 0xDBFF && end_ - r >= 6 && r[0] == '\\' && r[1] == 'u') {
        const int32_t low = readHex4(r + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          r += 6;
        }
      }
      // Lone surrogates and U+0000 would give invalid UTF-8 or cut the string.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      w = writeUtf8(w, static_cast<uint32_t>(cp));
    } else {
      switch (r[1]) {
        case '"': *w++ = '"'; break;
        case '/': *w++ = '/'; break;
        case '\\': *w++ = '\\'; break;
        case 'b': *w++ = '\b'; break;
        case 'f': *w++ = '\f'; break;
        case 'n': *w++ = '\n'; ++newlines; break;
        case 'r': *w++ = '\r'; break;
        case 't': *w++ = '\t'; break;
        default: return (fail(p, ERR_ESCAPE), nullptr);
      }
      r += 2;
    }
    // The plain run up to the next quote, escape or control byte moves down behind the escape.
    char* stop = Scan::stringStop(r, end_);
    std::memmove(w, r, static_cast<size_t>(stop - r));
    w += stop - r;
    r = stop;
  }
  return (fail(p, ERR_NOT_CLOSED), nullptr);
}

template <typename Scan>
char* Parser<Scan>::parseCommonNumber(char* p) {
  static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  char* digits = q;
  uint64_t mantissa = 0;
  while (q < end_ && q - digits < 19 && isDigit(*q)) mantissa = mantissa * 10 + uint64_t(*q++ - '0');
  const int64_t integerDigits = q - digits;
  if (integerDigits == 0 || integerDigits > 18 || (*digits == '0' && integerDigits > 1)) return nullptr;
  if (q == end_ || endsNumber(*q)) {
    Node* node = newNode(JT_Integer);
    if (!node) return (fail(p, ERR_MEMORY), p);
    node->value.integer = negative ? -static_cast<int64_t>(mantissa) : static_cast<int64_t>(mantissa);
    return q;
  }
  int64_t exponent = 0;
  if (*q == '.') {
    char* fraction = ++q;
    while (q < end_ && integerDigits + (q - fraction) < 19 && isDigit(*q)) {
      mantissa = mantissa * 10 + uint64_t(*q++ - '0');
    }
    if (q == fraction || (q < end_ && isDigit(*q))) return nullptr;
    exponent = -(q - fraction);
  }
  if (q < end_ && (*q == 'e' || *q == 'E')) {
    ++q;
    const bool negativeExponent = q < end_ && *q == '-';
    if (q < end_ && (*q == '+' || *q == '-')) ++q;
    char* exponentDigits = q;
    int64_t value = 0;
    while (q < end_ && q - exponentDigits < 4 && isDigit(*q)) value = value * 10 + (*q++ - '0');
    if (q == exponentDigits || (q < end_ && isDigit(*q))) return nullptr;
    exponent += negativeExponent ? -value : value;
  }
  if (!(q == end_ || endsNumber(*q)) || mantissa > (uint64_t(1) << 53) || exponent < -22 || exponent > 22) {
    return nullptr;
  }
  Node* node = newNode(JT_Float);
  if (!node) return (fail(p, ERR_MEMORY), p);
  double value = static_cast<double>(mantissa);
  value = exponent < 0 ? value / POWERS[-exponent] : value * POWERS[exponent];
  node->value.number = negative ? -value : value;
  return q;
}

template <typename Scan>
char* Parser<Scan>::parseNumber(char* p) {
  if (char* end = parseCommonNumber(p)) return end == p ? nullptr : end;
  char* q = p;
  bool isFloat = false;
  while (q < end_ && !endsNumber(*q)) {
    if (*q == '.' || *q == 'e' || *q == 'E') isFloat = true;
    ++q;
  }
  if (scanNumber(p, q) != q) return (fail(p, isFloat ? ERR_DOUBLE : ERR_INTEGER), nullptr);
  Node* node = newNode(JT_Integer);
  if (!node) return (fail(p, ERR_MEMORY), nullptr);
  if (!isFloat) {
    const char* d = p;
    const bool negative = *d == '-';
    if (negative) ++d;
    if (d == q) return (fail(p, ERR_INTEGER), nullptr);
    uint64_t magnitude = 0;
    bool overflow = false;
    for (const char* s = d; s < q; ++s) {
      const unsigned digit = static_cast<unsigned>(*s - '0');
      if (digit > 9) return (fail(p, ERR_INTEGER), nullptr);
      if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
    }
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (!overflow && magnitude <= limit) {
      node->value.integer = negative ? static_cast<int64_t>(0 - magnitude)
                                     : static_cast<int64_t>(magnitude);
      return q;
    }
  }
  node->type = JT_Float;
  double value = 0;
  const auto result = std::from_chars(p, q, value);
  if (result.ptr != q) return (fail(p, ERR_DOUBLE), nullptr);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small for a double becomes zero; too large is refused.
    const char* exponent = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(q - p)));
    if (!exponent) exponent = static_cast<const char*>(std::memchr(p, 'E', static_cast<size_t>(q - p)));
    if (!exponent || exponent[1] != '-') return (fail(p, ERR_DOUBLE), nullptr);
    value = *p == '-' ? -0.0 : 0.0;
  } else if (result.ec != std::errc()) {
    return (fail(p, ERR_DOUBLE), nullptr);
  }
  node->value.number = value;
  return q;
}

template <typename Scan>
Node* Parser<Scan>::run() {
  char* p = text_;
  while (p < end_ && *p) {
    switch (*p) {
      case '{':
      case '[': {
        if (!current_ && root_) return fail(p, ERR_SECOND_ROOT);
        if (depth_ == MAX_NESTING_DEPTH) return fail(p, ERR_TOO_DEEP);
        Node* node = newNode(*p == '{' ? JT_Object : JT_Array);
        if (!node) return fail(p, ERR_MEMORY);
        if (!root_) root_ = node;
        current_ = node;
        ++depth_;
        ++p;
        break;
      }
      case '}':
      case ']':
        if (!current_ || current_->type != (*p == '}' ? JT_Object : JT_Array)) {
          return fail(p, ERR_MISMATCH);
        }
        current_ = current_->parent;
        pendingName_ = nullptr;
        --depth_;
        ++p;
        break;
      case ':':
        if (!current_ || current_->type != JT_Object) return fail(p, ERR_UNEXPECTED);
        ++p;
        break;
      case ',':
        if (!current_) return fail(p, ERR_UNEXPECTED);
        ++p;
        break;
      case '"': {
        if (!current_) return fail(p, ERR_UNEXPECTED);
        const char* string = nullptr;
        char* next = parseString(p, &string);
        if (!next) return nullptr;
        if (current_->type == JT_Object && !pendingName_) {
          pendingName_ = string;
        } else {
          Node* node = newNode(JT_String);
          if (!node) return fail(p, ERR_MEMORY);
          node->value.string = string;
        }
        p = next;
        break;
      }
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        if (!current_) return fail(p, ERR_UNEXPECTED);
        char* next = parseNumber(p);
        if (!next) return nullptr;
        p = next;
        break;
      }
      case 'n':
      case 't':
      case 'f': {
        if (!current_) return fail(p, ERR_UNEXPECTED);
        const char* word = *p == 'n' ? "null" : *p == 't' ? "true" : "false";
        const size_t length = *p == 'f' ? 5 : 4;
        if (static_cast<size_t>(end_ - p) < length || !sameWord(p, word, length)) {
          return fail(p, ERR_IDENTIFIER);
        }
        Node* node = newNode(*p == 'n' ? JT_Null : JT_Boolean);
        if (!node) return fail(p, ERR_MEMORY);
        node->value.integer = 0;
        node->value.boolean = *p == 't' ? 1 : 0;
        p += length;
        break;
      }
      default:
        return fail(p, ERR_UNEXPECTED);
    }
    p = Scan::skipBlanks(p, end_);
    // A separator where the cases above would take it is taken here, saving a dispatch.
    if (p < end_ && current_ && (*p == ',' || (*p == ':' && current_->type == JT_Object))) {
      p = Scan::skipBlanks(p + 1, end_);
    }
  }
  if (current_) return fail(p, ERR_NOT_CLOSED);
  return root_;
}

template <typename Scan>
Node* parseWith(char* text, char** errorPosition, const char** errorText, int* errorLine,
                utils::IHeap* heap, uint64_t length) {
  Parser<Scan> parser(text, length, heap);
  Node* root = parser.run();
  if (parser.errorText_) {
    int line = 1 - static_cast<int>(parser.escapedNewlines_);
    for (const char* s = text; s < parser.errorPosition_; ++s) line += *s == '\n';
    if (errorPosition) *errorPosition = parser.errorPosition_;
    if (errorText) *errorText = parser.errorText_;
    if (errorLine) *errorLine = line;
    return nullptr;
  }
  return root;
}

}  // namespace

Node* parse(char* text, char** errorPosition, const char** errorText, int* errorLine,
            utils::IHeap* heap, uint64_t length) {
  if (errorPosition) *errorPosition = nullptr;
  if (errorText) *errorText = nullptr;
  if (errorLine) *errorLine = 0;
  if (!text || length == 0) return nullptr;
  switch (scanKernel()) {
    case ScanKernel::Plain: return parseWith<PlainScan>(text, errorPosition, errorText, errorLine, heap, length);
    case ScanKernel::Sse2: return parseWith<Sse2Scan>(text, errorPosition, errorText, errorLine, heap, length);
    case ScanKernel::Avx2: return parseWith<Avx2Scan>(text, errorPosition, errorText, errorLine, heap, length);
  }
  return nullptr;
}

ScanKernel scanKernel() {
  int32_t kernel = g_scanKernel.load(std::memory_order_relaxed);
  if (kernel < 0) {
    kernel = int32_t(hasKernel(ScanKernel::Avx2) ? ScanKernel::Avx2 : ScanKernel::Sse2);
    g_scanKernel.store(kernel, std::memory_order_relaxed);
  }
  return ScanKernel(kernel);
}

bool selectScanKernel(ScanKernel kernel) {
  if (!hasKernel(kernel)) return false;
  g_scanKernel.store(int32_t(kernel), std::memory_order_relaxed);
  return true;
}

const Node* findChild(const Node* node, const char* name, int32_t type) {
  if (!node) return nullptr;
  for (const Node* child = node->firstChild; child; child = child->nextSibling) {
    const bool nameMatches = child->name ? std::strcmp(child->name, name) == 0 : name[0] == 0;
    if (nameMatches && (type == JT_Any || type == child->type)) return child;
  }
  return nullptr;
}

const Node* findPath(const Node* node, const char* const* names, int32_t type) {
  if (!names || !names[0]) return nullptr;
  for (; node && *names; ++names) node = findChild(node, *names, names[1] ? JT_Any : type);
  return node;
}

const char* parseDouble(const char* begin, const char* end, double* out) {
  *out = 0;
  // std::from_chars takes no "+" but would take "nan", "inf" and "infinity": only the decimal
  // span, without a "+", goes in.
  const char* from = begin < end && *begin == '+' ? begin + 1 : begin;
  const char* mantissa = from < end && *from == '-' ? from + 1 : from;
  const char* integer = skipDigits(mantissa, end);
  const char* q = integer;
  if (q < end && *q == '.') q = skipDigits(q + 1, end);
  if (integer == mantissa && q - mantissa <= 1) return begin;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* exponent = q + 1;
    if (exponent < end && (*exponent == '+' || *exponent == '-')) ++exponent;
    const char* afterExponent = skipDigits(exponent, end);
    if (afterExponent != exponent) q = afterExponent;
  }
  double value = 0;
  const auto result = std::from_chars(from, q, value);
  if (result.ec == std::errc::invalid_argument) return begin;
  *out = value;
  return result.ptr;
}

}  // namespace json
