#pragma once

#include <cstdint>

namespace io::detail {

// Room for a path of 255 UTF-16 units in UTF-8 (at most 3 bytes per unit) and a terminator.
constexpr uint32_t NATIVE_PATH_BYTES = 1024;

// Copies a UTF-8 path into out; false for null or a path longer than 255 characters.
bool nativePath(const char* path, char (&out)[NATIVE_PATH_BYTES]);
// Converts a UTF-16 path of at most 255 units to UTF-8.
bool nativePathW(const char16_t* path, char (&out)[NATIVE_PATH_BYTES]);

}  // namespace io::detail
