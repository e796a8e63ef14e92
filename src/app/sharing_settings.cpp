/*
 * Copies wide strings into fixed 256-unit buffers, refusing directory paths that do not fit.
 */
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

bool SharingSettings::setDirectory(char16_t destination[DIRECTORY_CAPACITY], const char16_t* path) {
  uint32_t n = 0;
  while (path && path[n] && n < DIRECTORY_CAPACITY) ++n;
  // 255 units pass; at 256 the destination stays untouched.
  if (n >= DIRECTORY_CAPACITY) return false;
  copyWideStringMax255(destination, path);
  return true;
}
