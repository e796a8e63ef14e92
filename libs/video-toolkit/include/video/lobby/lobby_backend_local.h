#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace io {
class IOManager;
}
namespace net {
struct NetAddress;
}
namespace utils {
class IHeap;
}

namespace lby {

class Lobby;
class LobbyInfo;
class LobbyManager;
struct LobbyRemoteAccess;

constexpr uint32_t LOBBY_PATH_BYTES = 256;

// The persistent sites: one site file per site in the application-data folder, and one record
// {site record; path} per file in memory. Owned by the lobby manager; main thread. Statuses are
// those of LobbyStatus.
class LobbyBackendLocal {
 public:
  virtual ~LobbyBackendLocal() = default;

  virtual bool scanLobbyFiles() = 0;
  virtual int addLobby(Lobby* lobby, const char16_t* name) = 0;
  // Writes the site file whole (the old file stays on failure) and updates its record.
  virtual int saveLobby(Lobby* lobby, const char* password) = 0;
  virtual int getLobbyCount() const = 0;
  virtual const LobbyInfo& getLobbyInfoAt(int index) const = 0;
  virtual const LobbyInfo* findLobbyInfo(const sys::UUID& siteId) const = 0;
  virtual const char* findLobbyFilePath(const sys::UUID& siteId) const = 0;
  virtual int setDeviceCount(const sys::UUID& siteId, int count) = 0;
  virtual int importLobbyFile(const void* bytes, uint64_t size, bool overwrite) = 0;
  virtual int loadLobby(Lobby* lobby, const sys::UUID& siteId, const char* password) = 0;
  virtual int removeLobby(const sys::UUID& siteId) = 0;
  virtual int renameLobby(const sys::UUID& siteId, const char16_t* name) = 0;
  virtual int changePassword(const sys::UUID& siteId, const char* oldPassword,
                             const char* newPassword) = 0;
  virtual int setThumbnail(const sys::UUID& siteId, const void* bytes, uint32_t size,
                           uint32_t format) = 0;
  virtual int setLocation(const sys::UUID& siteId, double latitude, double longitude) = 0;
  virtual int setFlags(const sys::UUID& siteId, uint32_t flags) = 0;
  virtual int setColorIndex(const sys::UUID& siteId, int32_t colorIndex) = 0;
  virtual int setRemoteAccess(const sys::UUID& siteId, const LobbyRemoteAccess& remoteAccess) = 0;
  virtual int setUrl(const sys::UUID& siteId, const net::NetAddress& address, bool clearLocal) = 0;
};

// manager receives the events and must outlive the back-end.
LobbyBackendLocal* createLobbyBackendLocal(utils::IHeap* heap, io::IOManager* ioManager,
                                           LobbyManager* manager);
void destroyLobbyBackendLocal(LobbyBackendLocal* backend);

}  // namespace lby
