/*
 * Prints messages to standard output, thinned out by a counter the caller owns.
 */
#include "video/deencap/diagnostics.h"

#include <cstdio>

namespace video::deencap {

void reportDiagnostic(std::atomic<uint32_t>& count, const char* condition, const char* message) {
  const uint32_t n = count.fetch_add(1, std::memory_order_relaxed);
  // n is the count before this call, so calls 1 to 8, 1001 and 2001 print.
  if (n >= 8 && n % 1000 != 0) return;
  if (condition) {
    std::fprintf(stdout, "%s (%s), %u times\n", message, condition, n + 1);
  } else {
    std::fprintf(stdout, "%s, %u times\n", message, n + 1);
  }
}

}  // namespace video::deencap
