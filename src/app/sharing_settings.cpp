#include "app/sharing_settings.h"

void copyWideStringMax255(char16_t destination[256], const char16_t* source) {
  uint32_t n = 0;
  if (source) {
    while (n < 255 && source[n]) {
      destination[n] = source[n];
      ++n;
    }
  }
  destination[n] = 0;
}
