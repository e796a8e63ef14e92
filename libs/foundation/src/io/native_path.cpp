/*
 * Turns UTF-8 or UTF-16 paths into bounded, terminated UTF-8 buffers, refusing null and overlong
 * ones.
 */
#include "io/native_path.h"

#include <cstring>

#include "foundation/io/file_functions.h"
#include "foundation/utils/text_conversion.h"

namespace io::detail {

bool nativePath(const char* path, char (&out)[NATIVE_PATH_BYTES]) {
  if (!path) return false;
  const uint64_t bytes = std::strlen(path);
  // Counted in UTF-16 units, the form the limit is given in.
  if (bytes >= NATIVE_PATH_BYTES ||
      utils::utf8ToUtf16(path, bytes, nullptr, 0, nullptr) / 2 > MAX_PATH_CHARS) {
    return false;
  }
  std::memcpy(out, path, bytes + 1);
  return true;
}

bool nativePathW(const char16_t* path, char (&out)[NATIVE_PATH_BYTES]) {
  if (!path) return false;
  const uint64_t units = utils::wideLength(path);
  if (units > MAX_PATH_CHARS) return false;
  // Cannot run out of room: 255 units need at most 255 * 3 = 765 bytes of the 1023 offered, which
  // also keeps the terminator inside out.
  const uint64_t bytes = utils::utf16ToUtf8(path, 2 * units, out, NATIVE_PATH_BYTES - 1, nullptr);
  out[bytes] = 0;
  return true;
}

}  // namespace io::detail
