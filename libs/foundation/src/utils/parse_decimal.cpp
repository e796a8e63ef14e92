#include "foundation/utils/parse_decimal.h"

namespace utils {

int32_t parseWideDecimalInt(const char16_t* start, const char16_t* end) {
  if (!start) return 0;
  const auto more = [&](const char16_t* p) { return (!end || p < end) && *p != 0; };
  const char16_t* p = start;
  bool negative = false;
  if (more(p) && (*p == u'+' || *p == u'-')) {
    negative = *p == u'-';
    ++p;
  }
  uint32_t value = 0;
  int digits = 0;
  for (; digits < 16 && more(p); ++digits, ++p) {
    if (*p < u'0' || *p > u'9') return 0;
    value = value * 10u + static_cast<uint32_t>(*p - u'0');
  }
  if (digits == 0) return 0;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace utils
