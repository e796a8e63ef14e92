/*
 * Serves portal accounts over REST: it fetches an account's groups and devices, turns them into
 * sites, and opens a site by asking for a relay and a peer-to-peer connection per device.
 * addAccount starts both list requests, onReply routes the replies, and listDone builds the sites
 * once both lists are in. connectLobby leads to requestConnections; replies pass through
 * onConnection until the last one calls buildLobby, which adds camera entries or hands a recorder
 * or transcoder to the remoteTC login on the task queue. Callers and replies share each
 * PortalAccount under its mutex, and results leave as events posted to the manager.
 */
#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/net/http_connection.h"
#include "foundation/net/net_address.h"
#include "foundation/net/rest_client.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/wall_clock.h"
#include "foundation/utils/heap.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_backend_ovt_farlink.h"
#include "video/lobby/lobby_backend_remote_tc.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_farlink_replies.h"
#include "video/lobby/lobby_farlink_sites.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/lobby/portal_device.h"
#include "video/lobby/portal_group.h"

namespace lby {

namespace {

constexpr uint32_t SERVER_URL_BYTES = 128;
constexpr uint32_t BASE_PATH_BYTES = 129;
constexpr uint32_t PORTAL_MAX_SITES = PORTAL_MAX_DEVICES;
// Connection requests in flight at once; the rest wait, so that the client's slots never run
// out (a request that finds none fails).
constexpr int MAX_CONNECTION_REQUESTS = 32;

// Travels in the low 8 bits of a request's context2, with a device index above it for RQ_Relay and
// RQ_Peer, so a value must stay below 256.
enum Request : uint64_t { RQ_Groups = 1, RQ_Devices = 2, RQ_Refresh = 3, RQ_Relay = 4, RQ_Peer = 5 };

// Maps a failed transfer to the account state shown for it; a result without a state of its own
// falls to PAS_Failed. onDevices calls it for results other than HR_Success, since success would
// also come out as PAS_Failed.
uint32_t failureState(net::HTTPResult result) {
  if (result == net::HR_AuthenticationFailed) return PAS_AuthenticationFailed;
  if (result == net::HR_TimedOut) return PAS_NotReachable;
  return PAS_Failed;
}

// A connection request of a site's device that waits for a free slot.
struct QueuedConnection {
  uint32_t index;  // into the account's devices
  uint64_t what;   // RQ_Relay or RQ_Peer
};

// The data of one account: its REST client and the lists of its last replies.
struct PortalAccount {
  // basePath is null when the server URL was found unusable; hasConnection is then false and the
  // client is sent no requests.
  PortalAccount(utils::IHeap* heap, const char* basePath) : client(heap, basePath, nullptr) {}

  LobbyManager* manager = nullptr;
  LobbyBackendRemoteTC* remoteTC = nullptr;
  sys::TaskQueueManaged* queue = nullptr;
  // When false, requestList and requestConnection skip the client and answer HR_Failed themselves,
  // so the counters below still run down.
  bool hasConnection = false;
  LobbyAccount* lbyAccount = nullptr;
  net::HTTPCredentials* credentials = nullptr;
  char serverUrl[SERVER_URL_BYTES] = {};
  char user[64] = {};
  RESTClient client;
  sys::Mutex mutex{"LobbyBackendOvtFarlinkAccount"};
  // Guarded by mutex.
  std::vector<PortalGroup> groups;
  // Connection requests carry indexes into this vector, so it must not be reordered or resized
  // while any are waiting or in flight. It is filled by the RQ_Devices reply, not by refreshes.
  std::vector<PortalDevice> devices;
  // LEK_SitesAdded points into this storage. It is sized in listDone; later refreshes change the
  // status of its elements in place.
  std::vector<LobbyInfo> sites;
  // The site of the last attempt that got as far as buildLobby; connectLobby falls back to it when
  // it is given an invalid id.
  sys::UUID lastSite{};
  Lobby* connecting = nullptr;  // the lobby whose connections are asked, until it is built
  // Replies still to come plus one for requestConnections itself. It is atomic because
  // connectionDone counts it down before taking the mutex.
  std::atomic<int> connectionsPending{0};
  std::vector<QueuedConnection> queued;  // in the order asked
  // Requests sent and not yet answered, compared with MAX_CONNECTION_REQUESTS.
  int connectionsInFlight = 0;
  // Set while sendQueued loops, so that a nested call from a request failing at once returns
  // without touching the queue.
  bool sendingQueued = false;
  bool groupsFailed = false;
  bool devicesFailed = false;
  // Set to 2 in addAccount; a list reply takes one off whether it succeeded or not.
  std::atomic<int> listsPending{0};
};

// A site that is one recorder or transcoder, handed to the transcoder-site login on the main
// thread.
struct SiteHandOff {
  LobbyBackendRemoteTC* remoteTC;
  LobbyManager* manager;
  Lobby* lobby;
  net::NetAddress address;
  LobbyRemoteAccess access;
};

// The payload is the pointer to the SiteHandOff, not the record itself, hence the size check
// against a pointer. This function and the two below are alternative ends of one task: whichever
// runs owns the record and must free it to defaultHeap, where handOffSite allocated it.
void handOffTask(void*, void* payload, uint64_t size) {
  FATAL_ASSERT(size == sizeof(SiteHandOff*));
  SiteHandOff* handOff = nullptr;
  std::memcpy(&handOff, payload, sizeof handOff);
  handOff->remoteTC->startLogin(handOff->lobby, handOff->address, &handOff->access,
                                LOBBY_TYPE_CLOUD_ACCOUNT);
  utils::heapDelete(utils::defaultHeap(), handOff);
}

// A hand-off cancelled before it ran: its lobby ends with event 9.
void finishHandOffTask(void*, void* payload, uint64_t size) {
  FATAL_ASSERT(size == sizeof(SiteHandOff*));
  SiteHandOff* handOff = nullptr;
  std::memcpy(&handOff, payload, sizeof handOff);
  handOff->manager->postEvent(makeLobbyEvent(LEK_Finished, handOff->lobby));
  utils::heapDelete(utils::defaultHeap(), handOff);
}

// A hand-off dropped with the back-end: the manager takes no more events, so the lobby goes now.
void destroyHandOffTask(void*, void* payload, uint64_t size) {
  FATAL_ASSERT(size == sizeof(SiteHandOff*));
  SiteHandOff* handOff = nullptr;
  std::memcpy(&handOff, payload, sizeof handOff);
  // Destroys the lobby directly instead of posting LEK_Finished as finishHandOffTask does.
  handOff->manager->destroyLobby(handOff->lobby);
  utils::heapDelete(utils::defaultHeap(), handOff);
}

// The local address of a peer-to-peer connection as IPv4 or IPv6 bytes (an IPv6 host comes in
// brackets); both zero for a host name.
void copyLocalAddress(const net::NetAddress& local, uint8_t ipv4[4], uint8_t ipv6[16]) {
  // For an IPv4 host ipv6 is not written, so it keeps what the caller had there. Beyond this
  // return ipv4 is cleared.
  if (net::isIPv4Address(local.hostname, ipv4, net::IPV4_RefuseBoth)) return;
  std::memset(ipv4, 0, 4);
  char text[sizeof(local.hostname)];
  const char* begin = local.hostname[0] == '[' ? local.hostname + 1 : local.hostname;
  copyText(text, sizeof(text), begin);
  // A host written "[x]" has its first bracket skipped above and is cut at the closing one here,
  // leaving "x", since inet_pton does not accept brackets.
  if (char* end = std::strchr(text, ']')) *end = 0;
  // inet_pton returns 1 only for a valid address; 0 means malformed text, such as a host name.
  if (::inet_pton(AF_INET6, text, ipv6) != 1) std::memset(ipv6, 0, 16);
}

// The remote-access record of a portal device from the connections found for it.
LobbyRemoteAccess remoteAccessOf(const PortalDevice& device) {
  LobbyRemoteAccess access;
  access.init();
  std::memcpy(access.mac, device.mac, 6);
  // Four 8-byte values make 32 bytes: the first two fill reservedId0 and the last two reservedId1.
  // The order matches the times buildLobby puts in an entry's backendBlock, so both places must
  // change together.
  const uint64_t times[4] = {device.peerExpiry, device.reservedTime, device.peerTokenLifetime,
                             device.relayLifetime};
  static_assert(sizeof(times) == sizeof(access.reservedId0) + sizeof(access.reservedId1));
  std::memcpy(access.reservedId0, times, 16);
  std::memcpy(access.reservedId1, reinterpret_cast<const uint8_t*>(times) + 16, 16);
  const net::NetAddress& relay = device.relayAddress;
  if (relay.isValid()) {
    copyText(access.externalHost, LOBBY_HOST_BYTES, relay.hostname);
    access.useHttps = relay.isSecure();
    // A relay has one port, stored as HTTPS or HTTP by its scheme; the other field keeps its value
    // from init().
    if (relay.isSecure()) {
      access.externalHttpsPort = relay.port;
    } else {
      access.externalHttpPort = relay.port;
    }
  }
  const net::NetAddress& local = device.peerLocalAddress;
  if (local.isValid()) {
    copyLocalAddress(local, access.localIpv4, access.localIpv6);
    // The peer address has a single port as well, but here it goes to both fields.
    access.localHttpPort = local.port;
    access.localHttpsPort = local.port;
  }
  return access;
}

}  // namespace

class LobbyBackendOvtFarlinkImpl : public LobbyBackendOvtFarlink {
 public:
  // The manager, remoteTC and queue are kept as plain pointers and used again in the destructor,
  // so they must outlive this object. The endpoint is copied and serves accounts added without a
  // server URL.
  LobbyBackendOvtFarlinkImpl(utils::IHeap* heap, LobbyManager* manager, const char* apiEndpoint,
                             LobbyBackendRemoteTC* remoteTC, sys::TaskQueueManaged* queue)
      : heap_(heap), manager_(manager), remoteTC_(remoteTC), queue_(queue) {
    copyText(apiEndpoint_, sizeof(apiEndpoint_), apiEndpoint ? apiEndpoint : "");
  }

  // Quietly: the manager that would take the events goes too, so lobbies in progress are
  // destroyed here.
  ~LobbyBackendOvtFarlinkImpl() override {
    sys::cancelTasksMatching(queue_, remoteTC_, &handOffTask, &destroyHandOffTask);
    for (PortalAccount* data : accounts_) {
      // Writes to the LobbyAccount, so accounts that were not removed must still exist at this
      // point.
      data->lbyAccount->backendData = nullptr;
      stopRequests(data);
      if (Lobby* lobby = takeConnecting(data)) manager_->destroyLobby(lobby);
      freeAccount(data);
    }
  }

  utils::IHeap* heap() const { return heap_; }

  void addAccount(LobbyAccount* account, const char* serverUrl, const char* user,
                  const char* password) override {
    // An account may be added once; removeAccount clears backendData and so allows adding it
    // again.
    FATAL_ASSERT(account->backendData == nullptr);
    const char* server = serverUrl && serverUrl[0] ? serverUrl : apiEndpoint_;
    setPortalAddress(account, server);
    char basePath[BASE_PATH_BYTES];
    // The suffix takes 14 characters and the buffer holds 128 plus the terminator, so a server URL
    // of up to 114 characters fits. snprintf returns the length it needed, so a result of
    // sizeof(basePath) or more means the text was cut.
    const int length =
        std::snprintf(basePath, sizeof(basePath), "%s%s%s", server, "/rest/video/", "v1");
    // A server URL without a host, or too long for the base path, gets no connection: its
    // requests fail at once.
    net::NetAddress host;
    host.init();
    host.parseURL(server);
    const bool usable = host.isValid() && length > 0 && length < static_cast<int>(sizeof(basePath));
    auto* data = utils::heapNew<PortalAccount>(heap_, heap_, usable ? basePath : nullptr);
    FATAL_ASSERT(data);
    data->manager = manager_;
    data->remoteTC = remoteTC_;
    data->queue = queue_;
    data->hasConnection = usable;
    data->lbyAccount = account;
    copyText(data->serverUrl, sizeof(data->serverUrl), server);
    copyText(data->user, sizeof(data->user), user ? user : "");
    data->credentials = net::createHTTPCredentials(heap_, user ? user : "", password ? password : "");
    if (data->credentials && data->hasConnection) data->client.setCredentials(data->credentials);
    account->backendData = data;
    accounts_.push_back(data);
    // Posted before the requests, because a request that cannot be made reports its failure state
    // within requestList and would otherwise come ahead of PAS_LoggingIn.
    postAccountState(data, PAS_LoggingIn);
    // Must be set before the first request for the same reason. Without a connection the groups
    // reply brings it to 1 and the devices reply to 0, both inside the two calls below.
    data->listsPending = 2;
    requestList(data, "/groups", RQ_Groups);
    requestList(data, "/devices?type=ALL", RQ_Devices);
  }

  // Event order matters here: cancel() posts LEK_Finished for a lobby still connecting before
  // LEK_SitesRemoved goes out. stopRequests leaves connecting set, so cancel() still finds that
  // lobby.
  void removeAccount(LobbyAccount* account) override {
    FATAL_ASSERT(account->backendData);
    auto* data = static_cast<PortalAccount*>(account->backendData);
    stopRequests(data);
    // A site of it being opened ends first, then its sites go.
    if (opened_ == data) {
      cancel();
      // The account is about to be freed, and the next cancel() would otherwise look into it.
      opened_ = nullptr;
    }
    LobbyEvent event = makeLobbyEvent(LEK_SitesRemoved, nullptr);
    event.payload.sitesRemoved.accountId = account->accountId;
    manager_->postEvent(event);
    for (size_t i = 0; i < accounts_.size(); ++i) {
      if (accounts_[i] == data) accounts_.erase(accounts_.begin() + static_cast<long>(i));
    }
    account->backendData = nullptr;
    freeAccount(data);
  }

  // Applies the same default server as addAccount, so an account added without a URL is found
  // without one. Returns null when no account has both the user and the server.
  LobbyAccount* findAccountData(const char* user, const char* serverUrl) override {
    const char* server = serverUrl && serverUrl[0] ? serverUrl : apiEndpoint_;
    for (PortalAccount* data : accounts_) {
      if (std::strcmp(data->user, user ? user : "") == 0 &&
          std::strcmp(data->serverUrl, server) == 0) {
        return data->lbyAccount;
      }
    }
    return nullptr;
  }

  // Uses nothing but the id: connectLobby copies its own record of the site into the lobby, not
  // the one passed in.
  bool openLobby(Lobby* lobby, const LobbyInfo& site) override {
    return connectLobby(lobby, site.siteId);
  }

  // Returns false, posting no event for this lobby, when no account has the site; by then the
  // earlier attempt has already been cancelled. Accounts are searched in the order added and the
  // first with the site is used.
  bool connectLobby(Lobby* lobby, const sys::UUID& siteId) override {
    FATAL_ASSERT(lobby);
    cancel();
    for (PortalAccount* data : accounts_) {
      // Evaluated per account, so with an invalid id the first account whose last site is still in
      // its list wins.
      const sys::UUID id = sys::isValidUUID(siteId) ? siteId : data->lastSite;
      {
        sys::ScopedLock lock(data->mutex);
        const LobbyInfo* site = nullptr;
        for (const LobbyInfo& info : data->sites) {
          if (info.siteId == id) site = &info;
        }
        if (!site) continue;
        // Copied while the lock is held, since site points into data->sites.
        lobby->getInfo() = *site;
      }
      opened_ = data;
      // Outside the account's lock: a reply in progress may be waiting for it.
      stopRequests(data);
      requestConnections(data, lobby);
      return true;
    }
    return false;
  }

  // A site being connected ends with event 9, whether its connections are still asked, its
  // hand-off to the transcoder-site login is queued or that login runs.
  void cancel() override {
    // The account's other requests (lists, refreshes) go on when no site of it is connecting.
    if (opened_ && isConnecting(opened_)) {
      // Waits for a reply in progress, which may build the lobby.
      stopRequests(opened_);
      if (Lobby* lobby = takeConnecting(opened_)) {
        manager_->postEvent(makeLobbyEvent(LEK_Finished, lobby));
      }
    }
    sys::cancelTasksMatching(queue_, remoteTC_, &handOffTask, &finishHandOffTask);
    // Runs on every cancel, also when nothing was opened here, because this class keeps no record
    // of whether a handed-over login is still running.
    remoteTC_->cancel();
  }

  void refreshAllAccounts() override {
    // Uses RQ_Refresh rather than RQ_Devices, so the reply updates site states without counting
    // down listsPending or replacing the devices.
    for (PortalAccount* data : accounts_) requestList(data, "/devices?type=ALL", RQ_Refresh);
  }

 private:
  // Ends the account's requests; connection requests still waiting are not sent. A reply in
  // progress that sends the next one does so under the lock, before the queue is emptied, so
  // the cancel that follows ends it too.
  static void stopRequests(PortalAccount* data) {
    {
      sys::ScopedLock lock(data->mutex);
      data->queued.clear();
    }
    data->client.cancelAllRequests();
  }

  static bool isConnecting(PortalAccount* data) {
    sys::ScopedLock lock(data->mutex);
    return data->connecting != nullptr;
  }

  // The lobby whose connections were asked and not built; its devices forget it.
  static Lobby* takeConnecting(PortalAccount* data) {
    sys::ScopedLock lock(data->mutex);
    Lobby* lobby = data->connecting;
    data->connecting = nullptr;
    for (PortalDevice& device : data->devices) device.lobby = nullptr;
    return lobby;
  }

  void freeAccount(PortalAccount* data) {
    data->client.cancelAllRequests();
    if (data->credentials) {
      // The client was given this pointer in addAccount, so it has to let go of it before the
      // credentials are destroyed.
      if (data->hasConnection) data->client.setCredentials(nullptr);
      net::destroyHTTPCredentials(data->credentials);
    }
    utils::heapDelete(heap_, data);
  }

  // The portal's address is the server URL without its first "api.".
  static void setPortalAddress(LobbyAccount* account, const char* server) {
    account->backendText[0] = 0;
    const int32_t at = findSubstring(server, "api.");
    if (at < 0) return;
    uint32_t length = 0;
    std::string head(server, static_cast<size_t>(at));
    length = appendBoundedString(account->backendText, length, head.c_str());
    appendBoundedString(account->backendText, length, server + at + 4);
  }

  void requestList(PortalAccount* data, const char* path, uint64_t what) {
    RESTRequestDesc desc{};
    desc.flags = net::HRF_VerifyCertificate;
    desc.callback = &LobbyBackendOvtFarlinkImpl::onReply;
    desc.context1 = reinterpret_cast<uint64_t>(data);
    desc.context2 = what;
    // When the client does not take the request, the callback is called by hand below with
    // HR_Failed, so that listDone still gets its count.
    if (data->hasConnection && data->client.request(path, &desc, nullptr, 0, net::HV_Get)) return;
    RESTResult rest{};
    rest.context1 = desc.context1;
    rest.context2 = what;
    rest.statusCode = -1;
    onReply(net::HR_Failed, &rest);
  }

  // Single entry point for replies, real or made up locally; context1 is the account and the low
  // byte of context2 the request kind. Connection replies branch off before the lock because
  // onConnection takes it in separate steps, while list replies are handled wholly under it.
  static void onReply(net::HTTPResult result, RESTResult* rest) {
    auto* data = reinterpret_cast<PortalAccount*>(rest->context1);
    const uint64_t what = rest->context2 & 0xFF;
    if (what == RQ_Relay || what == RQ_Peer) {
      onConnection(data, what, static_cast<uint32_t>(rest->context2 >> 8), result, rest->root);
      return;
    }
    sys::ScopedLock lock(data->mutex);
    switch (what) {
      case RQ_Groups:
        onGroups(data, result, rest->root);
        break;
      case RQ_Devices:
        onDevices(data, result, rest->root);
        break;
      case RQ_Refresh:
        onRefresh(data, result, rest->root);
        break;
      default:
        break;
    }
  }

  static void postAccountState(PortalAccount* data, uint32_t state) {
    LobbyEvent event = makeLobbyEvent(LEK_AccountState, nullptr);
    event.payload.accountState.state = state;
    event.payload.accountState.account = data->lbyAccount;
    data->manager->postEvent(event);
  }

  // A failure posts no account state; it sets groupsFailed, which keeps listDone from building
  // sites. On success the vector is first made as large as the reader may fill, then shrunk to the
  // number read.
  static void onGroups(PortalAccount* data, net::HTTPResult result, const json::Node* root) {
    data->groups.clear();
    data->groupsFailed = result != net::HR_Success || !root;
    if (!data->groupsFailed) {
      data->groups.resize(PORTAL_MAX_GROUPS);
      uint32_t dropped = 0;
      data->groups.resize(readPortalGroups(root, data->groups.data(), PORTAL_MAX_GROUPS, &dropped));
    }
    listDone(data);
  }

  static void onDevices(PortalAccount* data, net::HTTPResult result, const json::Node* root) {
    const json::Node* list = json::findChild(root, "devices", json::JT_Array);
    if (result != net::HR_Success || !root || !list) {
      // A reply that arrived but has no device array counts as PAS_Failed; failureState is for
      // transfers that failed.
      postAccountState(data, result != net::HR_Success ? failureState(result) : PAS_Failed);
      data->devices.clear();
      data->devicesFailed = true;
      listDone(data);
      return;
    }
    // Posted before listDone so that the manager gets this state ahead of LEK_SitesAdded.
    postAccountState(data, PAS_ListsReceived);
    data->devicesFailed = false;
    data->devices.clear();
    for (const json::Node* element = list->firstChild; element; element = element->nextSibling) {
      // The limit counts the devices kept; elements that cannot be read are skipped and take no
      // place.
      if (data->devices.size() == PORTAL_MAX_DEVICES) break;
      PortalDevice device;
      if (readPortalDevice(element, &device)) data->devices.push_back(device);
    }
    listDone(data);
  }

  // Both lists in: the site list is built, unless one of them failed.
  static void listDone(PortalAccount* data) {
    // Whichever list comes second gets past this line. The flags are read after that, when both
    // hold the outcome of their own reply.
    if (--data->listsPending != 0) return;
    if (data->groupsFailed || data->devicesFailed) return;
    data->sites.assign(PORTAL_MAX_SITES, LobbyInfo());
    uint32_t dropped = 0;
    const uint32_t count = buildPortalSites(
        data->devices.data(), static_cast<uint32_t>(data->devices.size()), data->groups.data(),
        static_cast<uint32_t>(data->groups.size()), data->lbyAccount->accountId,
        data->sites.data(), PORTAL_MAX_SITES, &dropped);
    data->sites.resize(count);
    LobbyEvent event = makeLobbyEvent(LEK_SitesAdded, nullptr);
    event.payload.sitesAdded.account = data->lbyAccount;
    event.payload.sitesAdded.sites = data->sites.data();
    event.payload.sitesAdded.count = count;
    data->manager->postEvent(event);
  }

  // Matches devices to known sites by the id derived from the MAC address. It adds and removes no
  // sites, and a failed refresh leaves the states as they were. Before the site list is built
  // there is nothing to match, so the reply has no effect.
  static void onRefresh(PortalAccount* data, net::HTTPResult result, const json::Node* root) {
    const json::Node* list = json::findChild(root, "devices", json::JT_Array);
    if (result != net::HR_Success || !list) return;
    for (const json::Node* element = list->firstChild; element; element = element->nextSibling) {
      PortalDevice device;
      if (!readPortalDevice(element, &device)) continue;
      const sys::UUID id = DeviceKey(device.mac, LOBBY_TYPE_CLOUD_ACCOUNT).id;
      const uint32_t status = device.connected ? 0 : 1;
      for (LobbyInfo& site : data->sites) {
        // Status 0 means connected and 1 not connected; an unchanged site posts no event.
        if (site.siteId != id || site.status == status) continue;
        site.status = status;
        LobbyEvent event = makeLobbyEvent(LEK_AccountSiteStatus, nullptr);
        event.payload.siteStatus.siteId = id;
        event.payload.siteStatus.status = status;
        data->manager->postEvent(event);
      }
    }
  }

  void requestConnections(PortalAccount* data, Lobby* lobby) {
    lobby->setRemoteAccess(true);
    manager_->postEvent(makeLobbyEvent(LEK_Loading, lobby));
    std::vector<uint32_t> wanted;
    {
      sys::ScopedLock lock(data->mutex);
      data->connecting = lobby;
      data->queued.clear();
      // Starts from zero because replies lost to a cancel never took themselves off the count.
      data->connectionsInFlight = 0;
      for (uint32_t i = 0; i < data->devices.size(); ++i) {
        PortalDevice& device = data->devices[i];
        device.lobby = nullptr;
        if (device.siteId != lobby->getInfo().siteId) continue;
        device.lobby = lobby;
        // Addresses from an earlier attempt must go, or a request that fails now would leave the
        // old address looking like a found connection.
        device.relayAddress.init();
        device.peerRemoteAddress.init();
        device.peerLocalAddress.init();
        wanted.push_back(i);
      }
    }
    // Two requests per device plus one held by this function: 3 devices give 7, of which 6 go with
    // the replies and 1 with the connectionDone call below. With no devices it is 1, and that call
    // builds the lobby at once. It is set before anything is sent, as replies count it down.
    data->connectionsPending = static_cast<int>(wanted.size() * 2) + 1;
    {
      sys::ScopedLock lock(data->mutex);
      for (uint32_t index : wanted) {
        data->queued.push_back({index, RQ_Relay});
        data->queued.push_back({index, RQ_Peer});
      }
    }
    sendQueued(data);
    // The count started one higher so that no reply builds the lobby before all were asked.
    connectionDone(data, lobby);
  }

  // Sends waiting connection requests while fewer than the limit are in flight. A request that
  // cannot be made answers at once and comes back here: the outer call goes on.
  static void sendQueued(PortalAccount* data) {
    // Held across the loop, and a request failing at once takes it again on the same thread in
    // onConnection, so this relies on the mutex being re-entrant.
    sys::ScopedLock lock(data->mutex);
    if (data->sendingQueued) return;
    data->sendingQueued = true;
    size_t next = 0;
    // With 20 devices 40 requests wait: 32 are sent, 8 stay, and a reply then frees a slot for the
    // next. A request that fails at once gives its slot back inside the loop, so without a
    // connection all 40 are answered in one pass.
    while (next < data->queued.size() && data->connectionsInFlight < MAX_CONNECTION_REQUESTS) {
      const QueuedConnection request = data->queued[next++];
      ++data->connectionsInFlight;
      const uint8_t* bytes = data->devices[request.index].mac;
      char path[64];
      // The longest path, for relay_connections, has 44 characters and fits the 64 bytes.
      std::snprintf(path, sizeof(path), "/devices/%02X-%02X-%02X-%02X-%02X-%02X/%s",
                    bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5],
                    request.what == RQ_Relay ? "relay_connections" : "p2p_connections");
      requestConnection(data, path, request.what, request.index);
    }
    // Sent entries are removed after the loop, not one by one, so that next stays a valid position
    // while requests are made.
    data->queued.erase(data->queued.begin(), data->queued.begin() + static_cast<long>(next));
    data->sendingQueued = false;
  }

  static void requestConnection(PortalAccount* data, const char* path, uint64_t what,
                                uint32_t index) {
    RESTRequestDesc desc{};
    desc.flags = net::HRF_VerifyCertificate;
    desc.callback = &LobbyBackendOvtFarlinkImpl::onReply;
    desc.context1 = reinterpret_cast<uint64_t>(data);
    // Kind in the low byte, device index above it: index 3 with RQ_Peer gives 3 * 256 + 5 = 773,
    // which onReply splits back into 5 and 3.
    desc.context2 = what | static_cast<uint64_t>(index) << 8;
    if (data->hasConnection && data->client.request(path, &desc, nullptr, 0, net::HV_Post)) return;
    RESTResult rest{};
    rest.context1 = desc.context1;
    rest.context2 = desc.context2;
    rest.statusCode = -1;
    onReply(net::HR_Failed, &rest);
  }

  // A failed or unreadable reply is not an error of the site: the address stays invalid and the
  // reply still counts, so one of the two connections is enough for a device.
  static void onConnection(PortalAccount* data, uint64_t what, uint32_t index,
                           net::HTTPResult result, const json::Node* root) {
    Lobby* lobby = nullptr;
    {
      sys::ScopedLock lock(data->mutex);
      if (index >= data->devices.size()) return;
      PortalDevice& device = data->devices[index];
      lobby = device.lobby;
      // The device is no longer part of an attempt. Neither counter is touched, since
      // requestConnections sets both anew.
      if (!lobby) return;
      --data->connectionsInFlight;
      if (result == net::HR_Success && what == RQ_Relay) {
        if (readPortalRelay(root, &device.relayAddress, device.relayUri)) {
          device.relayLifetime = PORTAL_RELAY_LIFETIME;
        }
      } else if (result == net::HR_Success) {
        readPortalPeerToPeer(root, sys::utcTimeNow(), &device);
      }
    }
    // The slot was freed above, so a waiting request can take it. This reply is still in
    // connectionsPending until the next call, so the lobby cannot be built while sendQueued runs.
    sendQueued(data);
    connectionDone(data, lobby);
  }

  // The call that brings the count to zero builds the lobby; the order in which replies arrive
  // does not matter.
  static void connectionDone(PortalAccount* data, Lobby* lobby) {
    if (--data->connectionsPending != 0) return;
    sys::ScopedLock lock(data->mutex);
    buildLobby(data, lobby);
  }

  // The lobby's cameras from the connections found; event 2, or event 8 without any.
  static void buildLobby(PortalAccount* data, Lobby* lobby) {
    LobbyInfo& info = lobby->getInfo();
    data->lastSite = info.siteId;
    data->connecting = nullptr;
    // A reachable recorder or transcoder takes the whole lobby, even when the site also has
    // cameras; no entries are added then.
    if (handOffSite(data, lobby)) return;
    for (PortalDevice& device : data->devices) {
      if (device.lobby != lobby) continue;
      device.lobby = nullptr;
      // Connections were asked for all devices of the site; offline ones, those that are not
      // cameras and those without a subscription drop out here.
      if (!device.connected || device.type != PDT_Camera || !device.subscribed) continue;
      const net::NetAddress& relay = device.relayAddress;
      const net::NetAddress& local = device.peerLocalAddress;
      if (!relay.isValid() && !local.isValid()) continue;
      info.type = LOBBY_TYPE_CLOUD_ACCOUNT;
      info.hasRemoteAccess = 1;
      // One camera reachable through the relay alone is enough to set the Internet zone for the
      // whole lobby.
      if (!local.isValid()) info.remoteAccess.presetZone = LZ_Internet;
      LobbyDeviceEntry* entry = lobby->addDevice();
      // No room for another entry: the lobby goes on with the cameras added so far.
      if (!entry) break;
      entry->kind = 1;
      copyText(entry->user, sizeof(entry->user), local.user);
      copyText(entry->password, sizeof(entry->password), local.password);
      if (local.isValid()) {
        entry->localHttpPort = local.port;
        entry->localHttpsPort = local.port;
        copyLocalAddress(local, entry->localIpv4, entry->localIpv6);
      }
      copyText(entry->externalUser, sizeof(entry->externalUser), relay.user);
      copyText(entry->externalPassword, sizeof(entry->externalPassword), relay.password);
      copyText(entry->externalPasswordLong, sizeof(entry->externalPasswordLong), device.relayUri);
      if (relay.isValid()) {
        if (relay.isSecure()) {
          entry->externalHttpsPort = relay.port;
        } else {
          entry->externalHttpPort = relay.port;
        }
        copyText(entry->externalHost, sizeof(entry->externalHost), relay.hostname);
      }
      const uint64_t times[4] = {device.peerExpiry, device.reservedTime, device.peerTokenLifetime,
                                 device.relayLifetime};
      static_assert(sizeof(times) == sizeof(entry->backendBlock));
      std::memcpy(entry->backendBlock, times, sizeof(times));
      entry->line = 1;
      // Follows the relay's scheme when there is one; a camera with just a local address gets
      // HTTPS.
      entry->useHttps = relay.isValid() ? relay.isSecure() : 1;
      std::memcpy(entry->mac, device.mac, 6);
      copyText(entry->name, LOBBY_LABEL_UNITS, device.name);
      entry->deviceId = DeviceKey(device.mac, 1).id;
    }
    if (lobby->getDeviceCount() > 0) {
      data->manager->postEvent(makeLobbyEvent(LEK_Loaded, lobby));
      return;
    }
    LobbyEvent event = makeLobbyEvent(LEK_InternalError, lobby);
    event.payload.internalError.message = "No device connected";
    data->manager->postEvent(event);
    // The lobby goes with the end of the attempt.
    data->manager->postEvent(makeLobbyEvent(LEK_Finished, lobby));
  }

  // A connected site device (a recorder or transcoder) is logged in by the transcoder-site
  // back-end through the connection found; false when the lobby has none.
  static bool handOffSite(PortalAccount* data, Lobby* lobby) {
    for (PortalDevice& device : data->devices) {
      if (device.lobby != lobby || !device.connected || device.type != PDT_Site) continue;
      const bool relay = device.relayAddress.isValid();
      if (!relay && !device.peerLocalAddress.isValid()) continue;
      auto* handOff = utils::heapNew<SiteHandOff>(utils::defaultHeap());
      FATAL_ASSERT(handOff);
      handOff->remoteTC = data->remoteTC;
      handOff->manager = data->manager;
      handOff->lobby = lobby;
      handOff->address = relay ? device.relayAddress : device.peerLocalAddress;
      handOff->access = remoteAccessOf(device);
      // The lobby's info gets the same access record as the login, replacing what was copied from
      // the site list.
      lobby->getInfo().remoteAccess = handOff->access;
      for (PortalDevice& other : data->devices) {
        if (other.lobby == lobby) other.lobby = nullptr;
      }
      // Passes the pointer's own bytes as payload. remoteTC and handOffTask together are what
      // cancelTasksMatching looks for in cancel() and the destructor, so all three places must use
      // the same pair.
      sys::postTask(data->queue, &handOffTask, data->remoteTC, &handOff, sizeof handOff);
      return true;
    }
    return false;
  }

  utils::IHeap* heap_;
  LobbyManager* manager_;
  LobbyBackendRemoteTC* remoteTC_;
  sys::TaskQueueManaged* queue_;
  // The account of the last site opened; it stays set after the lobby is built, so cancel() asks
  // isConnecting before stopping anything.
  PortalAccount* opened_ = nullptr;
  char apiEndpoint_[SERVER_URL_BYTES] = {};
  std::vector<PortalAccount*> accounts_;
};

// The result is allocated from heap and must be released with destroyLobbyBackendOvtFarlink, which
// returns it there.
LobbyBackendOvtFarlink* createLobbyBackendOvtFarlink(utils::IHeap* heap, LobbyManager* manager,
                                                     const char* apiEndpoint,
                                                     LobbyBackendRemoteTC* remoteTC,
                                                     sys::TaskQueueManaged* queue) {
  FATAL_ASSERT(remoteTC && queue);
  return utils::heapNew<LobbyBackendOvtFarlinkImpl>(heap, heap, manager, apiEndpoint, remoteTC,
                                                    queue);
}

void destroyLobbyBackendOvtFarlink(LobbyBackendOvtFarlink* backend) {
  if (!backend) return;
  auto* impl = static_cast<LobbyBackendOvtFarlinkImpl*>(backend);
  // Read before the delete, because the heap pointer lives in the object being freed.
  utils::IHeap* heap = impl->heap();
  utils::heapDelete(heap, impl);
}

}  // namespace lby
