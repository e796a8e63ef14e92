#pragma once

#include "video/lobby/lobby_backend_remote.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace lby {

class LobbyManager;

// Sites served by a management system: its REST service names the folders and cameras, its
// recorder the cameras it really records. One login at a time; reports through lobby events.
// Owned by the lobby manager; main thread, its replies arrive on HTTP and protocol threads.
class LobbyBackendZorb : public ILobbyBackendRemote {
 public:
  // Logs on to a stored site at its local, then its external address; the lobby holds the
  // site's record.
  virtual void loginWithCredentials(Lobby* lobby, const char* user, const char* password) = 0;
};

LobbyBackendZorb* createLobbyBackendZorb(utils::IHeap* heap, LobbyManager* manager,
                                         sys::TaskQueueManaged* queue);
void destroyLobbyBackendZorb(LobbyBackendZorb* backend);

}  // namespace lby
