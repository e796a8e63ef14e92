#include "thread_heap.h"

#include <cstdlib>

namespace mmx {

namespace {

// Below the least threshold from which glibc maps a block of its own (128 KB), so that every
// piece comes from the arena; the arena then grows by one piece per call.
constexpr size_t PIECE_BYTES = 120 * 1024;
constexpr size_t MAX_PIECES = 256;

}  // namespace

void reserveThreadHeap(size_t bytes) {
  void* pieces[MAX_PIECES];
  size_t count = 0;
  for (size_t reserved = 0; reserved < bytes && count < MAX_PIECES; reserved += PIECE_BYTES) {
    void* piece = std::malloc(PIECE_BYTES);
    if (!piece) break;
    pieces[count++] = piece;
  }
  // Freed in the order made, each piece merges with the one before it, so that the last merges
  // the whole run with the arena's top and the arena gives its pages back once.
  for (size_t i = 0; i < count; ++i) std::free(pieces[i]);
}

}  // namespace mmx
