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
#include "foundation/utils/heap.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_backend_ovt_farlink.h"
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

enum Request : uint64_t { RQ_Groups = 1, RQ_Devices = 2, RQ_Refresh = 3 };

uint32_t failureState(net::HTTPResult result) {
  if (result == net::HR_AuthenticationFailed) return PAS_AuthenticationFailed;
  if (result == net::HR_TimedOut) return PAS_NotReachable;
  return PAS_Failed;
}

// The data of one account: its REST client and the lists of its last replies.
struct PortalAccount {
  PortalAccount(utils::IHeap* heap, const char* basePath) : client(heap, basePath, nullptr) {}

  LobbyManager* manager = nullptr;
  bool hasConnection = false;
  LobbyAccount* lbyAccount = nullptr;
  net::HTTPCredentials* credentials = nullptr;
  char serverUrl[SERVER_URL_BYTES] = {};
  char user[64] = {};
  RESTClient client;
  sys::Mutex mutex{"LobbyBackendOvtFarlinkAccount"};
  // Guarded by mutex.
  std::vector<PortalGroup> groups;
  std::vector<PortalDevice> devices;
  std::vector<LobbyInfo> sites;
  bool groupsFailed = false;
  bool devicesFailed = false;
  std::atomic<int> listsPending{0};
};

}  // namespace

class LobbyBackendOvtFarlinkImpl : public LobbyBackendOvtFarlink {
 public:
  LobbyBackendOvtFarlinkImpl(utils::IHeap* heap, LobbyManager* manager, const char* apiEndpoint)
      : heap_(heap), manager_(manager) {
    copyText(apiEndpoint_, sizeof(apiEndpoint_), apiEndpoint ? apiEndpoint : "");
  }

  // Quietly: the manager that would take the events goes too.
  ~LobbyBackendOvtFarlinkImpl() override {
    for (PortalAccount* data : accounts_) {
      data->lbyAccount->backendData = nullptr;
      freeAccount(data);
    }
  }

  utils::IHeap* heap() const { return heap_; }

  void addAccount(LobbyAccount* account, const char* serverUrl, const char* user,
                  const char* password) override {
    FATAL_ASSERT(account->backendData == nullptr);
    const char* server = serverUrl && serverUrl[0] ? serverUrl : apiEndpoint_;
    setPortalAddress(account, server);
    char basePath[BASE_PATH_BYTES];
    std::snprintf(basePath, sizeof(basePath), "%s%s%s", server, "/rest/video/", "v1");
    // A server URL without a host gets no connection: its requests fail at once.
    net::NetAddress host;
    host.init();
    host.parseURL(server);
    auto* data = utils::heapNew<PortalAccount>(heap_, heap_, host.isValid() ? basePath : nullptr);
    data->manager = manager_;
    data->hasConnection = host.isValid();
    data->lbyAccount = account;
    copyText(data->serverUrl, sizeof(data->serverUrl), server);
    copyText(data->user, sizeof(data->user), user ? user : "");
    data->credentials = net::createHTTPCredentials(heap_, user ? user : "", password ? password : "");
    if (data->credentials && data->hasConnection) data->client.setCredentials(data->credentials);
    account->backendData = data;
    accounts_.push_back(data);
    postAccountState(data, PAS_LoggingIn);
    data->listsPending = 2;
    requestList(data, "/groups", RQ_Groups);
    requestList(data, "/devices?type=ALL", RQ_Devices);
  }

  void removeAccount(LobbyAccount* account) override {
    FATAL_ASSERT(account->backendData);
    auto* data = static_cast<PortalAccount*>(account->backendData);
    data->client.cancelAllRequests();
    LobbyEvent event = makeLobbyEvent(LEK_SitesRemoved, nullptr);
    event.payload.sitesRemoved.accountId = account->accountId;
    manager_->postEvent(event);
    for (size_t i = 0; i < accounts_.size(); ++i) {
      if (accounts_[i] == data) accounts_.erase(accounts_.begin() + static_cast<long>(i));
    }
    account->backendData = nullptr;
    freeAccount(data);
  }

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

  void refreshAllAccounts() override {
    for (PortalAccount* data : accounts_) requestList(data, "/devices?type=ALL", RQ_Refresh);
  }

 private:
  void freeAccount(PortalAccount* data) {
    data->client.cancelAllRequests();
    if (data->credentials) {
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
    if (data->hasConnection && data->client.request(path, &desc, nullptr, 0, net::HV_Get)) return;
    RESTResult rest{};
    rest.context1 = desc.context1;
    rest.context2 = what;
    rest.statusCode = -1;
    onReply(net::HR_Failed, &rest);
  }

  static void onReply(net::HTTPResult result, RESTResult* rest) {
    auto* data = reinterpret_cast<PortalAccount*>(rest->context1);
    sys::ScopedLock lock(data->mutex);
    switch (rest->context2) {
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
      postAccountState(data, result != net::HR_Success ? failureState(result) : PAS_Failed);
      data->devices.clear();
      data->devicesFailed = true;
      listDone(data);
      return;
    }
    postAccountState(data, PAS_ListsReceived);
    data->devicesFailed = false;
    data->devices.clear();
    for (const json::Node* element = list->firstChild; element; element = element->nextSibling) {
      if (data->devices.size() == PORTAL_MAX_DEVICES) break;
      PortalDevice device;
      if (readPortalDevice(element, &device)) data->devices.push_back(device);
    }
    listDone(data);
  }

  // Both lists in: the site list is built, unless one of them failed.
  static void listDone(PortalAccount* data) {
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

  static void onRefresh(PortalAccount* data, net::HTTPResult result, const json::Node* root) {
    const json::Node* list = json::findChild(root, "devices", json::JT_Array);
    if (result != net::HR_Success || !list) return;
    for (const json::Node* element = list->firstChild; element; element = element->nextSibling) {
      PortalDevice device;
      if (!readPortalDevice(element, &device)) continue;
      const sys::UUID id = DeviceKey(device.mac, LOBBY_TYPE_CLOUD_ACCOUNT).id;
      const uint32_t status = device.connected ? 0 : 1;
      for (LobbyInfo& site : data->sites) {
        if (site.siteId != id || site.status == status) continue;
        site.status = status;
        LobbyEvent event = makeLobbyEvent(LEK_AccountSiteStatus, nullptr);
        event.payload.siteStatus.siteId = id;
        event.payload.siteStatus.status = status;
        data->manager->postEvent(event);
      }
    }
  }

  utils::IHeap* heap_;
  LobbyManager* manager_;
  char apiEndpoint_[SERVER_URL_BYTES] = {};
  std::vector<PortalAccount*> accounts_;
};

LobbyBackendOvtFarlink* createLobbyBackendOvtFarlink(utils::IHeap* heap, LobbyManager* manager,
                                                     const char* apiEndpoint) {
  return utils::heapNew<LobbyBackendOvtFarlinkImpl>(heap, heap, manager, apiEndpoint);
}

void destroyLobbyBackendOvtFarlink(LobbyBackendOvtFarlink* backend) {
  if (!backend) return;
  auto* impl = static_cast<LobbyBackendOvtFarlinkImpl*>(backend);
  utils::IHeap* heap = impl->heap();
  utils::heapDelete(heap, impl);
}

}  // namespace lby
