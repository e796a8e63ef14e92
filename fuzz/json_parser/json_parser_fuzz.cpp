// Parses outside bytes as JSON and walks the tree it gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"

namespace {

size_t walk(const json::Node* node) {
  size_t count = 0;
  for (const json::Node* child = node->firstChild; child; child = child->nextSibling) {
    if (child->parent != node) __builtin_trap();
    if (child->type == json::JT_String && std::strlen(child->value.string) > (1u << 24)) __builtin_trap();
    // Numbers are decimal: never a NaN or an infinity.
    if (child->type == json::JT_Float && !std::isfinite(child->value.number)) __builtin_trap();
    if (child->name) json::findChild(node, child->name, json::JT_Any);
    count += 1 + walk(child);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  utils::LinearHeap heap(utils::defaultHeap(), 4096, 4096);
  char* errorPosition = nullptr;
  const char* errorText = nullptr;
  int errorLine = 0;
  const json::Node* root = json::parse(text.data(), &errorPosition, &errorText, &errorLine, &heap,
                                       text.size());
  if (root) {
    // Nesting is bounded, so the recursive walk is too.
    walk(root);
  } else if (errorText) {
    if (errorPosition < text.data() || errorPosition > text.data() + text.size()) __builtin_trap();
    if (errorLine < 1) __builtin_trap();
  }
  double value;
  const char* end = json::parseDouble(text.data(), text.data() + text.size(), &value);
  if (end < text.data() || end > text.data() + text.size() || std::isnan(value)) __builtin_trap();
  return 0;
}
