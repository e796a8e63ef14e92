// Parses outside bytes as JSON with the plain kernel and the widest vector kernel, and with the
// token-by-token reader alone, walks the tree and requires all three to give the same tree or the
// same error, and the same text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"
#include "net/json_scan.h"

namespace {

// Counts the nodes below the given one, itself excluded, checking each on the way down. Called on
// the array node of [1,[2]] it gives 3: one for the 1, one for the inner array and one for the 2.
size_t walk(const json::Node* node) {
  size_t count = 0;
  for (const json::Node* child = node->firstChild; child; child = child->nextSibling) {
    if (child->parent != node) __builtin_trap();
    if (child->type == json::JT_String && std::strlen(child->value.string) > (1u << 24)) __builtin_trap();
    // Numbers are decimal: never a NaN or an infinity.
    if (child->type == json::JT_Float && !std::isfinite(child->value.number)) __builtin_trap();
    // Only the lookup itself is exercised: its result is dropped, so with duplicate names it does
    // not matter which child is found.
    if (child->name) json::findChild(node, child->name, json::JT_Any);
    count += 1 + walk(child);
  }
  return count;
}

// Two null trees count as equal, so readers that both refuse a text still agree.
bool sameTree(const json::Node* a, const json::Node* b) {
  if (!a || !b) return a == b;
  if (a->type != b->type || (a->name == nullptr) != (b->name == nullptr)) return false;
  if (a->name && std::strcmp(a->name, b->name) != 0) return false;
  switch (a->type) {
    case json::JT_String:
      if (std::strcmp(a->value.string, b->value.string) != 0) return false;
      break;
    case json::JT_Integer:
      if (a->value.integer != b->value.integer) return false;
      break;
    case json::JT_Float:
      // Compares the bits rather than the values, so 0.0 and -0.0 count as different.
      if (std::memcmp(&a->value.number, &b->value.number, sizeof(double)) != 0) return false;
      break;
    case json::JT_Boolean:
      if (a->value.boolean != b->value.boolean) return false;
      break;
    default:
      break;
  }
  const json::Node* x = a->firstChild;
  const json::Node* y = b->firstChild;
  for (; x && y; x = x->nextSibling, y = y->nextSibling) {
    if (!sameTree(x, y)) return false;
  }
  // Equal only if both lists ended together: for [1,2] against [1,2,3], x is null while y is at
  // the 3.
  return x == y;
}

using Reader = json::Node* (*)(char*, char**, const char**, int*, utils::IHeap*, uint64_t);

struct Result {
  // Each run owns its buffer and heap, because the reader takes mutable text and the error
  // position points into it. The members below get their null defaults before this body runs, so
  // what the reader stores stays.
  Result(const uint8_t* data, size_t size, Reader read = json::parse)
      : text(data, data + size), heap(utils::defaultHeap(), 4096, 4096) {
    root = read(text.data(), &errorPosition, &errorText, &errorLine, &heap, text.size());
  }
  std::vector<char> text;
  utils::LinearHeap heap;
  const json::Node* root = nullptr;
  char* errorPosition = nullptr;
  const char* errorText = nullptr;
  int errorLine = 0;
};

// Remembers the kernel reported on the first call. That call must come before Plain is selected,
// or Plain would be kept as the widest.
json::ScanKernel widestKernel() {
  static const json::ScanKernel widest = json::scanKernel();
  return widest;
}

// Also compares the buffers as the readers left them. Error positions are compared as offsets,
// since each result has its own buffer.
bool sameResult(const Result& a, const Result& b) {
  return sameTree(a.root, b.root) && a.errorLine == b.errorLine && a.text == b.text &&
         (a.errorText == nullptr) == (b.errorText == nullptr) &&
         (!a.errorText || (std::strcmp(a.errorText, b.errorText) == 0 &&
                           a.errorPosition - a.text.data() == b.errorPosition - b.text.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const json::ScanKernel widest = widestKernel();
  json::selectScanKernel(json::ScanKernel::Plain);
  Result plain(data, size);
  json::selectScanKernel(widest);
  Result vector(data, size);
  Result tokens(data, size, json::parseTokenByToken);
  const std::vector<char>& text = vector.text;
  if (!sameResult(plain, vector) || !sameResult(tokens, vector)) __builtin_trap();
  if (vector.root) {
    // Nesting is bounded, so the recursive walk is too.
    walk(vector.root);
  } else if (vector.errorText) {
    // One past the last byte is allowed, for an error found at the end of the text.
    if (vector.errorPosition < text.data() || vector.errorPosition > text.data() + text.size()) __builtin_trap();
    if (vector.errorLine < 1) __builtin_trap();
  }
  double value;
  const char* end = json::parseDouble(text.data(), text.data() + text.size(), &value);
  if (end < text.data() || end > text.data() + text.size() || std::isnan(value)) __builtin_trap();
  return 0;
}
