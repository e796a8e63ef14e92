#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace cfg {
class DeviceDiscoveryManager;
}
namespace io {
class IOManager;
}
namespace net {
struct NetAddress;
}
namespace sys {
class Keychain;
struct TaskQueueManaged;
}  // namespace sys
namespace utils {
class IHeap;
}

namespace lby {

class Lobby;
class LobbyInfo;
struct LobbyAccount;
struct LobbyEvent;
class LobbyManager;

using LobbyListener = void (*)(void* context, LobbyManager* manager, const LobbyEvent& event);

constexpr uint32_t LOBBY_MAX_LISTENERS = 16;

// Knows every site (the local site files and the sites of cloud accounts) and the cloud accounts,
// opens sites and reports what happens to them as lobby events on the main thread. One instance,
// made by the application's services after the device discovery manager and destroyed before it.
// Main thread only, except postEvent.
class LobbyManager {
 public:
  virtual ~LobbyManager() = default;

  // Whether the transcoder-site back-end checks a site's capabilities at logon.
  virtual void setRemoteSiteCheck(bool check) = 0;

  // A second add with the same context replaces its callback; false when 16 listeners exist.
  virtual bool addListener(LobbyListener listener, void* context) = 0;
  // The context's entry when its listener matches (any when null); during a dispatch it is only
  // marked, is not called again, and goes when the dispatch ends.
  virtual void removeListener(LobbyListener listener, void* context) = 0;

  // Null when the 5 slots are used or the type is not a cloud account's. The password goes to
  // the keychain under the account id, never to the accounts file.
  virtual LobbyAccount* addAccount(uint32_t type, const char* user, const char* password,
                                   const char* serverUrl) = 0;
  virtual void removeAccount(LobbyAccount* account) = 0;
  // The cloud portal back-end's object of the account of that type, user and server URL; null
  // for other types and for accounts it does not know.
  virtual void* findAccountData(uint32_t type, const char* user, const char* serverUrl) = 0;
  virtual LobbyAccount* getLobbyAccount(const sys::UUID& siteId) = 0;
  virtual int getAccountCount() const = 0;
  // In the order added; null past the end.
  virtual LobbyAccount* getAccount(int index) = 0;

  // Local sites, then the sites of accounts.
  virtual int getLobbyCount() const = 0;
  virtual bool isLobbyAvailable(const sys::UUID& siteId) = 0;
  // False while cloud accounts are stored whose index of sites could not be read: their sites are
  // then unknown, not gone.
  virtual bool isAccountIndexLoaded() const { return true; }
  virtual const LobbyInfo& getLobbyInfo(int index) = 0;
  virtual const LobbyInfo* findLobbyInfo(const sys::UUID& siteId) = 0;
  virtual const char* getLobbyFilePath(const sys::UUID& siteId) = 0;
  virtual int setLobbyDeviceCount(const sys::UUID& siteId, int count) = 0;

  // A new site with a new id and the password (UTF-8 or null); posts event 2 and saves it.
  virtual int createLobby(const char16_t* name, const char* password) = 0;
  // Opens a site by its address (type code 0: determined by probing, event 0 first); the
  // outcome arrives as events. 0.
  virtual int openRemoteSite(const char* address, const char* user, const char* password,
                             uint32_t typeCode) = 0;
  // Cancels the probes, remote logons and zone detection under way.
  virtual void cancelRemoteLogins() = 0;
  virtual int importLobbyFile(const void* bytes, uint64_t size, bool overwrite) = 0;
  // Opens a stored site: the local back-end's status (3 for a site that no back-end can open).
  virtual int openLobby(const sys::UUID& siteId, const char* user, const char* password) = 0;
  // Turns an opened site into a new local one (a new id, name when given); posts event 14.
  virtual int convertToLocalLobby(Lobby* lobby, int deviceIndex, const char16_t* name) = 0;
  virtual void saveLobby(Lobby* lobby) = 0;
  virtual Lobby* allocLobby(bool newId, const char* password) = 0;
  virtual void destroyLobby(Lobby* lobby) = 0;
  virtual int deleteLobby(const sys::UUID& siteId) = 0;
  virtual int renameLobby(const sys::UUID& siteId, const char16_t* name) = 0;
  virtual int changeLobbyPassword(const sys::UUID& siteId, const char* oldPassword,
                                  const char* newPassword) = 0;
  virtual int setLobbyThumbnail(const sys::UUID& siteId, const void* bytes, uint32_t size,
                                uint32_t format) = 0;
  virtual int setLobbyLocation(const sys::UUID& siteId, double latitude, double longitude) = 0;
  virtual int setLobbyUrl(const sys::UUID& siteId, const net::NetAddress& address,
                          bool clearLocal) = 0;
  virtual int setLobbyFlags(const sys::UUID& siteId, uint32_t flags) = 0;
  virtual int setLobbyColorIndex(const sys::UUID& siteId, int32_t colorIndex) = 0;
  // Decides whether the opened site's devices are reached locally or over the internet; ends
  // with event 11.
  virtual void detectZone(Lobby* lobby) = 0;
  // Asks every cloud account for its site list again.
  virtual void refreshCloudAccounts() = 0;

  // Copies the event into a task of the main task queue, with the site list of event 12, so the
  // poster's buffers may go at once; any thread.
  virtual void postEvent(const LobbyEvent& event) = 0;
};

// Reads the site folder, the accounts file and its index. keychain and discovery may be null.
LobbyManager* createLobbyManager(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                 io::IOManager* ioManager, cfg::DeviceDiscoveryManager* discovery,
                                 sys::Keychain* keychain);
// Writes the index file; posts nothing and tells no listener of the events still queued. From a
// listener, the listeners after it are not called and the manager goes when the dispatch ends.
void destroyLobbyManager(LobbyManager* manager);

}  // namespace lby
