#include "app/platform/launch_channel.h"

#include <cstdio>
#include <cstdlib>

namespace app::launch {

bool folderPath(char* out, size_t capacity) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return false;
  const int n = std::snprintf(out, capacity, "%s/%s", runtime, FOLDER_NAME);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

bool filePath(const char* name, char* out, size_t capacity) {
  char folder[256];
  if (!folderPath(folder, sizeof(folder))) return false;
  const int n = std::snprintf(out, capacity, "%s/%s", folder, name);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

}  // namespace app::launch
