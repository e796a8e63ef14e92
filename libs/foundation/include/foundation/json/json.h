#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace json {

enum NodeType : int32_t {
  JT_Null = 0,
  JT_Object = 1,
  JT_Array = 2,
  JT_String = 3,
  JT_Integer = 4,
  JT_Float = 5,
  JT_Boolean = 6,
  JT_Any = 7,  // lookups only
};

// Deepest nesting of objects and arrays that parse accepts.
constexpr uint32_t MAX_NESTING_DEPTH = 512;

// One value of a parsed tree. Names and strings point into the parsed text, nodes into the heap
// that parse was given; both must outlive the tree. Integers that do not fit 64 bits are floats.
struct Node {
  Node* parent;
  Node* nextSibling;
  Node* firstChild;
  Node* lastChild;
  const char* name;
  union {
    const char* string;
    int64_t integer;
    double number;
    int32_t boolean;
  } value;
  int32_t type;
};

// Parses length bytes of text in place (strings are unescaped into the text and terminated),
// stopping early at a NUL. Returns the root, or null: on error the position, the message and the
// line are set; an empty text gives null with no error (message null). Nodes come from the heap
// and are not freed on error. Any thread; the tree belongs to the caller.
Node* parse(char* text, char** errorPosition, const char** errorText, int* errorLine,
            utils::IHeap* heap, uint64_t length);

// The first child with that name (an unnamed child matches "") and type (JT_Any for any).
const Node* findChild(const Node* node, const char* name, int32_t type);
// Follows names (ended by a null entry) from child to child; the last must have the type.
const Node* findPath(const Node* node, const char* const* names, int32_t type);
// Scans an optionally signed decimal number (digits, fraction, exponent; never "nan" or "inf")
// in [begin, end); returns the position after it
// (begin and 0 when none).
const char* parseDouble(const char* begin, const char* end, double* out);

}  // namespace json
