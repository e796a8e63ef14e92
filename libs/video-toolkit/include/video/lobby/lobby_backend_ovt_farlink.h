#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace sys {
struct TaskQueueManaged;
}
namespace utils {
class IHeap;
}

namespace lby {

class Lobby;
class LobbyInfo;
class LobbyBackendRemoteTC;
class LobbyManager;
struct LobbyAccount;

// Account states posted with lobby event 16.
enum PortalAccountState : uint32_t {
  PAS_LoggingIn = 1,
  PAS_ListsReceived = 2,
  PAS_AuthenticationFailed = 3,
  PAS_NotReachable = 4,
  PAS_Failed = 5,
};

// Cloud portal accounts: each lists its devices and groups as site records (lobby event 12).
// Owned by the lobby manager; main thread, its replies arrive on HTTP threads.
class LobbyBackendOvtFarlink {
 public:
  virtual ~LobbyBackendOvtFarlink() = default;
  // Starts the account's lists; an empty server URL means the portal's API endpoint.
  virtual void addAccount(LobbyAccount* account, const char* serverUrl, const char* user,
                          const char* password) = 0;
  virtual void removeAccount(LobbyAccount* account) = 0;
  // The account with that user at that server (empty: the API endpoint), or null.
  virtual LobbyAccount* findAccountData(const char* user, const char* serverUrl) = 0;
  // Connects the lobby to an account's site (connectLobby with the site's UUID).
  virtual bool openLobby(Lobby* lobby, const LobbyInfo& site) = 0;
  // Asks the portal for the connections of the site's cameras and fills the lobby (event 2, or
  // event 8 when none is connected); false when no account knows the site. A zero UUID means
  // the site opened last.
  virtual bool connectLobby(Lobby* lobby, const sys::UUID& siteId) = 0;
  // Cancels the connection requests of the account opened last.
  virtual void cancel() = 0;
  // Asks every account's devices again for their online state (lobby event 15).
  virtual void refreshAllAccounts() = 0;
};

// apiEndpoint: the portal's URL for accounts that name none. Sites that are one recorder or
// transcoder are logged in by remoteTC, on the main thread of queue.
LobbyBackendOvtFarlink* createLobbyBackendOvtFarlink(utils::IHeap* heap, LobbyManager* manager,
                                                     const char* apiEndpoint,
                                                     LobbyBackendRemoteTC* remoteTC,
                                                     sys::TaskQueueManaged* queue);
void destroyLobbyBackendOvtFarlink(LobbyBackendOvtFarlink* backend);

}  // namespace lby
