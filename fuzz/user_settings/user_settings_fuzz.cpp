// Loads arbitrary bytes as the user settings file: nothing read may end the process, and the
// lists stay within their limits.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One in-memory file serves all inputs of the process, so its descriptor is never closed.
  static const int fd = memfd_create("user.settings", 0);
  if (fd < 0) return 0;
  // Emptying the file first keeps the tail of a longer earlier input from following a shorter one.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  // The memory file has no name in the file system; this path lets the settings open it like an
  // ordinary file.
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  UserSettings settings(path);
  settings.load();
  if (settings.recentSites().size() > UserSettings::MAX_RECENT_SITES) std::abort();
  const uint32_t layouts = UserSettings::gridLayoutCount(settings.gridLayouts());
  // Zero layouts fails too: whatever was loaded, at least one must remain.
  if (layouts == 0 || layouts > UserSettings::MAX_GRID_LAYOUTS) std::abort();
  for (uint32_t i = 0; i < layouts; ++i) {
    if (UserSettings::gridLayoutAt(settings.gridLayouts(), i).count > SavedGridLayout::MAX_CELLS) std::abort();
  }
  if (settings.sharingSettings().snapshotDirectory()[255] != 0 || settings.sharingSettings().exportDirectory()[255] != 0) {
    std::abort();
  }
  settings.addRecentSite(sys::UUID{});
  return 0;
}
