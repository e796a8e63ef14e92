#pragma once

#include <cstdint>

#include "video/lobby/lobby_backend_remote.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace lby {

class LobbyManager;
struct LobbyRemoteAccess;

// Sites reached at one address where a device of the family answers: a transcoder or encoder
// whose video lines become the site's cameras, or a recorder that manages them. One login at a
// time, run as a protocol workflow; reports through lobby events. Owned by the lobby manager;
// main thread.
class LobbyBackendRemoteTC : public ILobbyBackendRemote {
 public:
  // Whether the host's capabilities and firmware are checked before it is logged in (default on).
  virtual void setCapabilityCheck(uint8_t check) = 0;
  // Logs on to the host at address; remoteAccess (may be null) is the stored site's record, whose
  // local address is tried first; typeCode 0 lets the host's answers decide its kind.
  virtual void startLogin(Lobby* lobby, const net::NetAddress& address,
                          const LobbyRemoteAccess* remoteAccess, uint32_t typeCode) = 0;
};

LobbyBackendRemoteTC* createLobbyBackendRemoteTC(utils::IHeap* heap, LobbyManager* manager,
                                                 sys::TaskQueueManaged* queue);
void destroyLobbyBackendRemoteTC(LobbyBackendRemoteTC* backend);

}  // namespace lby
