#include "foundation/json/json.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "foundation/utils/heap.h"
#include "net/json_kernels.h"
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

// The value of each hexadecimal digit, -1 for every other byte.
constexpr auto HEX_DIGITS = [] {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[size_t(c)] = c >= '0' && c <= '9'   ? int8_t(c - '0')
                       : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                                              : int8_t(-1);
  }
  return table;
}();

// The byte each one-letter escape stands for, 0 for the letters that are none.
constexpr auto SIMPLE_ESCAPES = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['/'] = '/';
  table['\\'] = '\\';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

// Four hexadecimal digits at p (p + 4 <= end checked by the caller); -1 when not. A byte that is
// not a digit makes the sum negative.
inline int32_t readHex4(const char* p) {
  const int32_t d0 = HEX_DIGITS[static_cast<unsigned char>(p[0])];
  const int32_t d1 = HEX_DIGITS[static_cast<unsigned char>(p[1])];
  const int32_t d2 = HEX_DIGITS[static_cast<unsigned char>(p[2])];
  const int32_t d3 = HEX_DIGITS[static_cast<unsigned char>(p[3])];
  if ((d0 | d1 | d2 | d3) < 0) return -1;
  return d0 << 12 | d1 << 8 | d2 << 4 | d3;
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

std::atomic<int32_t> g_scanKernel{-1};

bool hasKernel(ScanKernel kernel) {
  __builtin_cpu_init();
  return kernel != ScanKernel::Avx2 || __builtin_cpu_supports("avx2");
}

// The bytes that end a number token: blanks, separators, closers and NUL.
constexpr auto NUMBER_ENDS = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {' ', '\t', '\r', '\n', ',', ']', '}', '\0'}) table[c] = true;
  return table;
}();

inline bool endsNumber(char c) { return NUMBER_ENDS[static_cast<unsigned char>(c)]; }

// A scalar read before its node is made.
struct Scalar {
  int32_t type;
  decltype(Node::value) value;
};

// Reads up to limit decimal digits at q into the mantissa (mantissa * 10 + digit each) and moves q
// past them; returns their count. The first eight go in one word when the text has eight bytes
// left: the digits are found by their bytes' high bits and combined by three multiplications.
__attribute__((always_inline)) inline int64_t readDigits(char*& q, char* end, int64_t limit, uint64_t& mantissa) {
  static constexpr uint64_t SCALES[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  char* const start = q;
  if (end - q >= 8 && limit >= 8) {
    uint64_t word;
    std::memcpy(&word, q, 8);
    constexpr uint64_t ONES = 0x0101010101010101ull;
    // The lowest byte that is not a digit has its high bit set here: below '0' it borrows, above
    // '9' it carries; the digits below it do neither.
    const uint64_t other = ((word - ONES * '0') | (word + ONES * 0x46)) & (ONES * 0x80);
    const int count = other ? __builtin_ctzll(other) >> 3 : 8;
    if (count > 0) {
      // The digits move to the top bytes, zeros below, and pairs, quads and octets are summed.
      uint64_t value = ((word - ONES * '0') << (64 - 8 * count)) & (ONES * 0x0F);
      value = (value * (10 * 256 + 1)) >> 8;
      value = ((value & 0x00FF00FF00FF00FFull) * (100 * 65536 + 1)) >> 16;
      value = ((value & 0x0000FFFF0000FFFFull) * (10000 * (uint64_t(1) << 32) + 1)) >> 32;
      mantissa = mantissa * SCALES[count] + value;
      q += count;
    }
    if (count < 8) return count;
  }
  while (q < end && q - start < limit && isDigit(*q)) mantissa = mantissa * 10 + uint64_t(*q++ - '0');
  return q - start;
}

// Integers of up to 18 digits and decimals whose digits and power of ten make the double exactly
// (as std::from_chars would): the number's end, or null for other numbers and errors.
__attribute__((always_inline)) inline char* parseCommonNumber(char* p, char* end, Scalar* out) {
  static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  char* digits = q;
  uint64_t mantissa = 0;
  const int64_t integerDigits = readDigits(q, end, 19, mantissa);
  if (integerDigits == 0 || integerDigits > 18 || (*digits == '0' && integerDigits > 1)) return nullptr;
  if (q == end || endsNumber(*q)) {
    out->type = JT_Integer;
    out->value.integer = negative ? -static_cast<int64_t>(mantissa) : static_cast<int64_t>(mantissa);
    return q;
  }
  int64_t exponent = 0;
  if (*q == '.') {
    ++q;
    const int64_t fractionDigits = readDigits(q, end, 19 - integerDigits, mantissa);
    if (fractionDigits == 0 || (q < end && isDigit(*q))) return nullptr;
    exponent = -fractionDigits;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    const bool negativeExponent = q < end && *q == '-';
    if (q < end && (*q == '+' || *q == '-')) ++q;
    char* exponentDigits = q;
    int64_t value = 0;
    while (q < end && q - exponentDigits < 4 && isDigit(*q)) value = value * 10 + (*q++ - '0');
    if (q == exponentDigits || (q < end && isDigit(*q))) return nullptr;
    exponent += negativeExponent ? -value : value;
  }
  if (!(q == end || endsNumber(*q)) || mantissa > (uint64_t(1) << 53) || exponent < -22 || exponent > 22) {
    return nullptr;
  }
  double value = static_cast<double>(mantissa);
  value = exponent < 0 ? value / POWERS[-exponent] : value * POWERS[exponent];
  out->type = JT_Float;
  out->value.number = negative ? -value : value;
  return q;
}

// Nodes are taken from the heap a batch at a time: one heap call per batch, not per value.
struct NodeBatch {
  Node* next = nullptr;
  Node* limit = nullptr;
};

// Batches double from the first size to the largest, so that a long document calls the heap
// rarely and a short one wastes little; a heap that has no room for one gets asked for halves,
// down to a single node.
constexpr uint32_t FIRST_NODE_BATCH = 32;
constexpr uint32_t LARGEST_NODE_BATCH = 512;

__attribute__((noinline)) NodeBatch takeBatch(utils::IHeap* heap, uint32_t& batchSize) {
  for (uint32_t count = batchSize; count > 0; count /= 2) {
    if (void* memory = heap->allocate(sizeof(Node) * count, alignof(Node))) {
      Node* nodes = static_cast<Node*>(memory);
      batchSize = count < LARGEST_NODE_BATCH ? count * 2 : count;
      return {nodes, nodes + count};
    }
  }
  return {};
}

// The parse in two parts: a structured walk that takes the shapes documents have (members named,
// separated and closed in order) with one branch per token, and the token-by-token reader that
// the walk hands the rest to, at a token and with the same state, for the leniencies: separators
// anywhere, names without values, values without names, and every error.
template <typename Scan>
class Parser {
 public:
  Parser(char* text, uint64_t length, utils::IHeap* heap) : end_(text + length), heap_(heap) {}

  __attribute__((noinline)) Node* walk(char* text);
  Node* readTokens(char* p) { return readTokens(p, State{}, NodeBatch{}); }

  char* errorPosition_ = nullptr;
  const char* errorText_ = nullptr;
  // Escaped line feeds of finished strings: they are line-feed bytes in the text now.
  uint32_t escapedNewlines_ = 0;

 private:
  struct State {
    Node* current = nullptr;
    Node* root = nullptr;
    const char* pendingName = nullptr;
    uint32_t depth = 0;
  };

  Node* fail(char* at, const char* message) {
    errorPosition_ = at;
    errorText_ = message;
    return nullptr;
  }

  __attribute__((noinline)) Node* readTokens(char* p, State state, NodeBatch batch);

  // A node appended to the parent (none for the root), or null when the heap has no room.
  __attribute__((always_inline)) Node* newNode(NodeBatch& batch, int32_t type, Node* parent, const char* name) {
    if (batch.next == batch.limit) {
      batch = takeBatch(heap_, batchSize_);
      if (!batch.next) return nullptr;
    }
    Node* node = batch.next++;
    node->parent = parent;
    node->nextSibling = nullptr;
    node->firstChild = nullptr;
    node->lastChild = nullptr;
    node->name = name;
    node->type = type;
    if (parent) {
      if (parent->lastChild) {
        parent->lastChild->nextSibling = node;
      } else {
        parent->firstChild = node;
      }
      parent->lastChild = node;
    }
    return node;
  }

  // The string whose opening quote is at p, unescaped in place and terminated where it starts,
  // at p + 1; returns the position after it, or null on error.
  __attribute__((always_inline)) char* parseString(char* p, char* end) {
    char* r = Scan::stringStop(p + 1, end);
    if (r < end && *r == '"') {
      *r = 0;
      return r + 1;
    }
    return finishString(p, r);
  }
  // The string at p as a node: returns the position after it, or null on error.
  __attribute__((always_inline)) char* parseStringValue(char* p, char* end, NodeBatch& batch, Node* parent,
                                                        const char* name) {
    char* next = parseString(p, end);
    if (!next) return nullptr;
    Node* node = newNode(batch, JT_String, parent, name);
    if (!node) return (fail(p, ERR_MEMORY), nullptr);
    node->value.string = p + 1;
    return next;
  }
  // From the first byte at r that ends the plain run.
  __attribute__((noinline)) char* finishString(char* p, char* r);

  // The number at p as a node: returns the position after it, or null on error.
  __attribute__((always_inline)) char* parseNumber(char* p, char* end, NodeBatch& batch, Node* parent,
                                                   const char* name) {
    Scalar scalar;
    if (char* q = parseCommonNumber(p, end, &scalar)) {
      Node* node = newNode(batch, scalar.type, parent, name);
      if (!node) return (fail(p, ERR_MEMORY), nullptr);
      node->value = scalar.value;
      return q;
    }
    char* q = scanUncommonNumber(p, end);
    if (!q) return nullptr;
    Node* node = newNode(batch, JT_Integer, parent, name);
    if (!node) return (fail(p, ERR_MEMORY), nullptr);
    return readUncommonNumber(p, q, node) ? q : nullptr;
  }
  // The end of any other number token, or null when it breaks the grammar.
  __attribute__((noinline)) char* scanUncommonNumber(char* p, char* end);
  // The token [p, q) as an integer or, past 64 bits or with a fraction or exponent, a double.
  __attribute__((noinline)) bool readUncommonNumber(char* p, char* q, Node* node);

  // "null", "true" or "false" at p as a node: returns the position after it, or null on error.
  __attribute__((always_inline)) char* parseLiteral(char* p, char* end, NodeBatch& batch, Node* parent,
                                                    const char* name) {
    const char* word = *p == 'n' ? "null" : *p == 't' ? "true" : "false";
    const size_t length = *p == 'f' ? 5 : 4;
    if (static_cast<size_t>(end - p) < length || !sameWord(p, word, length)) {
      return (fail(p, ERR_IDENTIFIER), nullptr);
    }
    Node* node = newNode(batch, *p == 'n' ? JT_Null : JT_Boolean, parent, name);
    if (!node) return (fail(p, ERR_MEMORY), nullptr);
    node->value.integer = 0;
    node->value.boolean = *p == 't' ? 1 : 0;
    return p + length;
  }

  char* const end_;
  utils::IHeap* const heap_;
  uint32_t batchSize_ = FIRST_NODE_BATCH;
};

template <typename Scan>
char* Parser<Scan>::finishString(char* p, char* r) {
  char* const end = end_;
  char* w = r;
  uint32_t newlines = 0;
  while (r < end) {
    const char c = *r;
    if (c == '"') {
      *w = 0;
      escapedNewlines_ += newlines;
      return r + 1;
    }
    if (static_cast<unsigned char>(c) < 0x20) return (fail(p, ERR_CONTROL), nullptr);
    if (r + 1 >= end) break;
    if (r[1] == 'u') {
      if (end - r < 6) return (fail(p, ERR_CODEPOINT), nullptr);
      int32_t cp = readHex4(r + 2);
      if (cp < 0) return (fail(p, ERR_CODEPOINT), nullptr);
      r += 6;
      if (cp >= 0xD800 && cp <= 0xDBFF && end - r >= 6 && r[0] == '\\' && r[1] == 'u') {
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
      const char escaped = SIMPLE_ESCAPES[static_cast<unsigned char>(r[1])];
      if (!escaped) return (fail(p, ERR_ESCAPE), nullptr);
      *w++ = escaped;
      newlines += escaped == '\n';
      r += 2;
    }
    // The plain run up to the next quote, escape or control byte moves down behind the escape in
    // the same pass that finds its end.
    r = Scan::moveString(r, w, end);
  }
  return (fail(p, ERR_NOT_CLOSED), nullptr);
}

template <typename Scan>
char* Parser<Scan>::scanUncommonNumber(char* p, char* end) {
  char* q = p;
  bool isFloat = false;
  while (q < end && !endsNumber(*q)) {
    if (*q == '.' || *q == 'e' || *q == 'E') isFloat = true;
    ++q;
  }
  if (scanNumber(p, q) != q) return (fail(p, isFloat ? ERR_DOUBLE : ERR_INTEGER), nullptr);
  return q;
}

template <typename Scan>
bool Parser<Scan>::readUncommonNumber(char* p, char* q, Node* node) {
  // The grammar holds: digits after an optional sign, and a fraction or an exponent for a float.
  bool isFloat = false;
  for (const char* s = p; s < q; ++s) isFloat |= *s == '.' || *s == 'e' || *s == 'E';
  if (!isFloat) {
    const bool negative = *p == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    for (const char* s = negative ? p + 1 : p; s < q; ++s) {
      const unsigned digit = static_cast<unsigned>(*s - '0');
      if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
    }
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (!overflow && magnitude <= limit) {
      node->value.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
      return true;
    }
  }
  node->type = JT_Float;
  double value = 0;
  const auto result = std::from_chars(p, q, value);
  if (result.ptr != q) return (fail(p, ERR_DOUBLE), false);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small for a double becomes zero; too large is refused.
    const char* exponent = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(q - p)));
    if (!exponent) exponent = static_cast<const char*>(std::memchr(p, 'E', static_cast<size_t>(q - p)));
    if (!exponent || exponent[1] != '-') return (fail(p, ERR_DOUBLE), false);
    value = *p == '-' ? -0.0 : 0.0;
  } else if (result.ec != std::errc()) {
    return (fail(p, ERR_DOUBLE), false);
  }
  node->value.number = value;
  return true;
}

template <typename Scan>
Node* Parser<Scan>::walk(char* p) {
  char* const end = end_;
  if (*p != '{' && *p != '[') return readTokens(p);
  NodeBatch batch;
  Node* current = newNode(batch, *p == '{' ? JT_Object : JT_Array, nullptr, nullptr);
  if (!current) return fail(p, ERR_MEMORY);
  Node* const root = current;
  const char* name = nullptr;
  uint32_t depth = 1;
  p = Scan::skipBlanks(p + 1, end);
  if (current->type == JT_Array) goto element;

// Objects and arrays have their own copies of the value dispatch and of the step after a value, so
// that the kind of the current container is known without reading it and each dispatch is
// predicted by its own history.
member:  // In an object, at what should be a name or its end.
  if (p == end) goto tokens;
  if (*p == '"') {
    char* next = parseString(p, end);
    if (!next) return nullptr;
    name = p + 1;
    p = next;
    // The colon most often follows the name directly.
    if (p == end || *p != ':') {
      p = Scan::skipBlanks(p, end);
      if (p == end || *p != ':') goto tokens;
    }
    p = Scan::skipBlanks(p + 1, end);
    if (p == end) goto tokens;
    switch (*p) {
      case '"': p = parseStringValue(p, end, batch, current, name); break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        p = parseNumber(p, end, batch, current, name);
        break;
      case 'n':
      case 't':
      case 'f':
        p = parseLiteral(p, end, batch, current, name);
        break;
      case '{':
      case '[':
        goto open;
      default:
        goto tokens;
    }
    if (!p) return nullptr;
    name = nullptr;
    goto objectNext;
  }
  if (*p == '}') goto close;
  goto tokens;

objectNext:  // After a member's value.
  p = Scan::skipBlanks(p, end);
  if (p == end) goto tokens;
  if (*p == ',') {
    p = Scan::skipBlanks(p + 1, end);
    goto member;
  }
  if (*p == '}') goto close;
  goto tokens;

element:  // In an array, at what should be a value or its end.
  if (p == end) goto tokens;
  if (*p == ']') goto close;

arrayValue:  // At a value of an array.
  if (p == end) goto tokens;
  switch (*p) {
    case '"': p = parseStringValue(p, end, batch, current, nullptr); break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      p = parseNumber(p, end, batch, current, nullptr);
      break;
    case 'n':
    case 't':
    case 'f':
      p = parseLiteral(p, end, batch, current, nullptr);
      break;
    case '{':
    case '[':
      goto open;
    default:
      goto tokens;
  }
  if (!p) return nullptr;

arrayNext:  // After a value of an array.
  p = Scan::skipBlanks(p, end);
  if (p == end) goto tokens;
  if (*p == ',') {
    p = Scan::skipBlanks(p + 1, end);
    goto arrayValue;
  }
  if (*p == ']') goto close;
  goto tokens;

open:  // At an object or array that is a value of the current container, with its name.
  {
    if (depth == MAX_NESTING_DEPTH) return fail(p, ERR_TOO_DEEP);
    Node* node = newNode(batch, *p == '{' ? JT_Object : JT_Array, current, name);
    if (!node) return fail(p, ERR_MEMORY);
    current = node;
    name = nullptr;
    ++depth;
    p = Scan::skipBlanks(p + 1, end);
    if (node->type == JT_Object) goto member;
    goto element;
  }

close:  // At the end of the current container, which is of its kind.
  current = current->parent;
  --depth;
  ++p;
  if (!current) {
    p = Scan::skipBlanks(p, end);
    goto tokens;
  }
  if (current->type == JT_Object) goto objectNext;
  goto arrayNext;

tokens:
  return readTokens(p, State{current, root, name, depth}, batch);
}

template <typename Scan>
Node* Parser<Scan>::readTokens(char* p, State state, NodeBatch batch) {
  char* const end = end_;
  Node* current = state.current;
  Node* root = state.root;
  const char* pendingName = state.pendingName;
  uint32_t depth = state.depth;
  while (p < end && *p) {
    switch (*p) {
      case '{':
      case '[': {
        if (!current && root) return fail(p, ERR_SECOND_ROOT);
        if (depth == MAX_NESTING_DEPTH) return fail(p, ERR_TOO_DEEP);
        Node* node = newNode(batch, *p == '{' ? JT_Object : JT_Array, current, pendingName);
        if (!node) return fail(p, ERR_MEMORY);
        pendingName = nullptr;
        if (!root) root = node;
        current = node;
        ++depth;
        ++p;
        break;
      }
      case '}':
      case ']':
        if (!current || current->type != (*p == '}' ? JT_Object : JT_Array)) {
          return fail(p, ERR_MISMATCH);
        }
        current = current->parent;
        pendingName = nullptr;
        --depth;
        ++p;
        break;
      case ':':
        if (!current || current->type != JT_Object) return fail(p, ERR_UNEXPECTED);
        ++p;
        break;
      case ',':
        if (!current) return fail(p, ERR_UNEXPECTED);
        ++p;
        break;
      case '"': {
        if (!current) return fail(p, ERR_UNEXPECTED);
        char* next = parseString(p, end);
        if (!next) return nullptr;
        if (current->type == JT_Object && !pendingName) {
          pendingName = p + 1;
        } else {
          Node* node = newNode(batch, JT_String, current, pendingName);
          if (!node) return fail(p, ERR_MEMORY);
          pendingName = nullptr;
          node->value.string = p + 1;
        }
        p = next;
        break;
      }
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!current) return fail(p, ERR_UNEXPECTED);
        p = parseNumber(p, end, batch, current, pendingName);
        if (!p) return nullptr;
        pendingName = nullptr;
        break;
      case 'n':
      case 't':
      case 'f':
        if (!current) return fail(p, ERR_UNEXPECTED);
        p = parseLiteral(p, end, batch, current, pendingName);
        if (!p) return nullptr;
        pendingName = nullptr;
        break;
      default:
        return fail(p, ERR_UNEXPECTED);
    }
    p = Scan::skipBlanks(p, end);
    // A separator where the cases above would take it is taken here, saving a dispatch.
    if (p < end && current && (*p == ',' || (*p == ':' && current->type == JT_Object))) {
      p = Scan::skipBlanks(p + 1, end);
    }
  }
  if (current) return fail(p, ERR_NOT_CLOSED);
  return root;
}

template <typename Scan>
Node* parseWith(char* text, char** errorPosition, const char** errorText, int* errorLine,
                utils::IHeap* heap, uint64_t length, bool tokenByToken) {
  Parser<Scan> parser(text, length, heap);
  Node* root = tokenByToken ? parser.readTokens(text) : parser.walk(text);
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

Node* parseWithKernel(char* text, char** errorPosition, const char** errorText, int* errorLine,
                      utils::IHeap* heap, uint64_t length, bool tokenByToken) {
  if (errorPosition) *errorPosition = nullptr;
  if (errorText) *errorText = nullptr;
  if (errorLine) *errorLine = 0;
  if (!text || length == 0) return nullptr;
  switch (scanKernel()) {
    case ScanKernel::Plain:
      return parseWith<kernels::PlainScan>(text, errorPosition, errorText, errorLine, heap, length, tokenByToken);
    case ScanKernel::Sse2:
      return parseWith<kernels::Sse2Scan>(text, errorPosition, errorText, errorLine, heap, length, tokenByToken);
    case ScanKernel::Avx2:
      return parseWith<kernels::Avx2Scan>(text, errorPosition, errorText, errorLine, heap, length, tokenByToken);
  }
  return nullptr;
}

}  // namespace

Node* parse(char* text, char** errorPosition, const char** errorText, int* errorLine,
            utils::IHeap* heap, uint64_t length) {
  return parseWithKernel(text, errorPosition, errorText, errorLine, heap, length, false);
}

Node* parseTokenByToken(char* text, char** errorPosition, const char** errorText, int* errorLine,
                        utils::IHeap* heap, uint64_t length) {
  return parseWithKernel(text, errorPosition, errorText, errorLine, heap, length, true);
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
