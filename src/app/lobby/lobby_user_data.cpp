/*
 * Holds one site's arrangement in memory and ties it to a file in a folder named after the site's
 * UUID. load and save both derive that folder, create it and join the file name to it; load then
 * passes the bytes to deserialize, while save takes them from serialize. loadRemote fills the same
 * members from the lobby's device list instead of a file. The orphan cleanup uses no object state
 * but relies on the same folder naming, so its name test has to match what getSiteDataFolder
 * produces.
 */
#include "app/lobby/lobby_user_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/io/file_functions.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/uuid.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace {

constexpr size_t NAME_LENGTH = 41;  // 36 characters of UUID and ".data"
constexpr uint32_t PATH_CAPACITY = 1020;

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.data" with hexadecimal digits.
bool isSiteFolderName(const char* name) {
  // The length comes first: it keeps name + 36 and the 36 reads below inside the string.
  if (std::strlen(name) != NAME_LENGTH || std::strcmp(name + 36, ".data") != 0) return false;
  for (size_t i = 0; i < 36; ++i) {
    const char c = name[i];
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

// "<folder>/user.sitedata" into a PATH_MAX buffer; false when it does not fit.
bool filePath(const char* folder, char (&path)[PATH_MAX]) {
  const int n = std::snprintf(path, sizeof path, "%s/%s", folder, LobbyUserData::FILE_NAME);
  // snprintf returns the length it wanted to write, so a result equal to the buffer size already
  // means a cut path.
  return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// The whole file, or false when it cannot be read.
bool readWholeFile(const char* path, std::vector<uint8_t>* out) {
  FILE* file = io::openFile(path, "rb");
  if (!file) return false;
  uint8_t block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) out->insert(out->end(), block, block + n);
  // fread returns 0 both at the end and on an error; ferror tells them apart. An empty file counts
  // as read, and deserialize then rejects it as shorter than the header.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

LobbyUserData::LobbyUserData(io::IOManager* ioManager) : ioManager_(ioManager) {}

bool LobbyUserData::getSiteDataFolder(const sys::UUID& siteId, char* out, uint64_t size) const {
  if (!out || size == 0) return false;
  out[0] = 0;
  char uuid[sys::UUID_STRING_LENGTH + 1];
  sys::uuidToString(uuid, siteId, false);
  char name[64];
  std::snprintf(name, sizeof name, "%s.data", uuid);
  if (ioManager_->buildPath(io::FID_ApplicationData, name, out, size)) return true;
  out[0] = 0;
  return false;
}

// The last session's name and the map state are left as they were.
void LobbyUserData::resetForMissingFile() {
  treeState_.clear();
  favorites_.clear();
  lastSession_.panes.clear();
}

bool LobbyUserData::load(const sys::UUID& siteId) {
  char folder[PATH_MAX];
  if (!getSiteDataFolder(siteId, folder, sizeof folder)) return false;
  ioManager_->createDirectory(folder);
  char path[PATH_MAX];
  std::vector<uint8_t> bytes;
  if (!filePath(folder, path) || !readWholeFile(path, &bytes)) {
    resetForMissingFile();
    return false;
  }
  return deserialize(bytes.data(), bytes.size());
}

bool LobbyUserData::save(const sys::UUID& siteId) {
  char folder[PATH_MAX];
  if (!getSiteDataFolder(siteId, folder, sizeof folder)) return false;
  ioManager_->createDirectory(folder);
  char path[PATH_MAX];
  std::vector<uint8_t> bytes;
  return filePath(folder, path) && serialize(&bytes) && io::writeFileAtomically(path, bytes.data(), bytes.size());
}

void LobbyUserData::loadRemote(lby::Lobby* lobby, const CameraSelection& selection) {
  treeState_.clear();
  favorites_.clear();
  FATAL_ASSERT_MSG(lobby->getInfo().hasRemoteAccess != 0, "lobby->getInfo().isRemoteSite");
  uint32_t line = selection.line;
  // Without a chosen line, a site with exactly one entry that is not a cloud entry uses that one.
  // With none or several, line stays 0xFFFFFFFF and the lookup below asks for 0xFFFF.
  if (line == 0xFFFFFFFF) {
    const lby::LobbyDeviceEntry* only = nullptr;
    int cameras = 0;
    for (int i = 0; i < lobby->getDeviceCount(); ++i) {
      const lby::LobbyDeviceEntry& entry = lobby->getDevice(i);
      if (entry.kind != lby::LDK_Cloud) {
        only = &entry;
        ++cameras;
      }
    }
    if (cameras == 1) line = only->line;
  }
  static const uint8_t zero[6] = {};
  sys::UUID camera{};
  // An all-zero MAC means the camera is found by the low 16 bits of its line; otherwise its id is
  // derived from MAC and line, without consulting the device list.
  if (std::memcmp(selection.mac, zero, 6) == 0) {
    const lby::LobbyDeviceEntry* entry = lobby->findDeviceByLine(line & 0xFFFF);
    if (!entry) {
      lastSession_.panes.clear();
      return;
    }
    camera = entry->deviceId;
  } else {
    camera = lby::DeviceKey(selection.mac, line).id;
  }
  lastSession_ = Favorite();
  lastSession_.panes.resize(4);
  // Each rectangle is left, top, right, bottom with both ends included: {1, 0, 1, 0} is the single
  // cell in the right column of the top row.
  const UIGridCellRect cells[4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}};
  for (size_t i = 0; i < 4; ++i) lastSession_.panes[i].cell = cells[i];
  lastSession_.panes[0].deviceId = camera;
}

void LobbyUserData::removeOrphanedSiteFolders(io::IOManager* ioManager, lby::LobbyManager* lobbyManager) {
  // A cloud site is known only from its account's index: without it every such site would look
  // orphaned.
  if (!lobbyManager->isAccountIndexLoaded()) return;
  const char* folder = ioManager->folderPath(io::FID_ApplicationData);
  if (!folder || !*folder) return;
  DIR* directory = opendir(folder);
  if (!directory) return;
  // The descriptor belongs to the directory stream and is closed with it by closedir.
  const int folderFd = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    if (!isSiteFolderName(entry->d_name)) continue;
    struct stat info;
    // With AT_SYMLINK_NOFOLLOW a link to a directory is reported as a link, so it fails S_ISDIR
    // and is skipped.
    if (fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
    sys::UUID siteId;
    sys::uuidFromString(&siteId, std::string_view(entry->d_name, 36));
    if (lobbyManager->isLobbyAvailable(siteId)) continue;
    char path[PATH_CAPACITY];
    if (ioManager->buildPath(io::FID_ApplicationData, entry->d_name, path, sizeof(path))) ioManager->removeTree(path);
  }
  closedir(directory);
}
