#include "app/lobby/lobby_user_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "foundation/io/io_manager.h"
#include "foundation/utils/uuid.h"
#include "video/lobby/lobby_manager.h"

namespace {

constexpr size_t NAME_LENGTH = 41;  // 36 characters of UUID and ".data"
constexpr uint32_t PATH_CAPACITY = 1020;

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.data" with hexadecimal digits.
bool isSiteFolderName(const char* name) {
  if (std::strlen(name) != NAME_LENGTH || std::strcmp(name + 36, ".data") != 0) return false;
  for (size_t i = 0; i < 36; ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace

void LobbyUserData::removeOrphanedSiteFolders(io::IOManager* ioManager, lby::LobbyManager* lobbyManager) {
  const char* folder = ioManager->folderPath(io::FID_ApplicationData);
  if (!folder || !*folder) return;
  DIR* directory = opendir(folder);
  if (!directory) return;
  const int folderFd = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    if (!isSiteFolderName(entry->d_name)) continue;
    struct stat info;
    if (fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
    sys::UUID siteId;
    sys::uuidFromString(&siteId, std::string_view(entry->d_name, 36));
    if (lobbyManager->isLobbyAvailable(siteId)) continue;
    char path[PATH_CAPACITY];
    if (ioManager->buildPath(io::FID_ApplicationData, entry->d_name, path, sizeof(path))) ioManager->removeTree(path);
  }
  closedir(directory);
}
