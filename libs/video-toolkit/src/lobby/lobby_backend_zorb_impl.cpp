/*
 * Logs in to a management server over REST, walks its tree of sources and then asks the recorder
 * behind it which cameras it has. startLogin sends the first request, and each reply sends the
 * next; once the client is idle, onIdle logs off and starts the recorder queries, from
 * onRecorderMac to onFlags. Each way to the end queues finishing on the main thread, which hands
 * the lobby on or lets cancel report the failure. Callbacks run on other threads and share the
 * login's state under mutex_. Calls that wait for callbacks must therefore be made without that
 * lock.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/net/http_connection.h"
#include "foundation/net/net_address.h"
#include "foundation/net/rest_client.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_backend_probe_barrier.h"
#include "video/lobby/lobby_backend_zorb.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/lobby/lobby_zorb_replies.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_config_reader.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcmutils.h"

namespace lby {

// Declared ahead because PortQuery keeps a pointer to it.
class LobbyBackendZorbImpl;

namespace {

constexpr uint32_t CMD_MAC_ADDRESS = 0x00bc0c30;
constexpr uint32_t CMD_HTTPS_PORT = 0x0a0e0230;
constexpr uint32_t CMD_CAMERA_LIST = 0xd0070c30;
constexpr uint32_t CMD_CONFIG_QUERY = 0xd02a0c30;
// Short, since a local address that does not answer only delays the move to the external one.
constexpr uint32_t LOCAL_TIMEOUT_MS = 3000;
constexpr uint32_t EXTERNAL_TIMEOUT_MS = 30000;
constexpr uint16_t ERROR_ACCESS_DENIED = 160;
// From a recorder asked locally, this and the connection error mean that it is out of reach, and
// the login goes on externally. When the camera list itself fails with either, the login has timed
// out.
constexpr uint16_t ERROR_TIMED_OUT = 257;
constexpr uint16_t ERROR_CONNECTION = 263;
constexpr const char* SOURCE_DETAIL = "RI+EI+CC+RC+EC";
// Source lists asked at once; further folders wait, so that the client's slots never run out.
constexpr uint32_t MAX_SOURCE_REQUESTS = 32;

// What a REST reply answers; the folder's group rides in the upper bits.
enum Request : uint64_t { RQ_ServerInfo = 1, RQ_Login = 2, RQ_Sources = 3, RQ_Logoff = 4 };

// Only AT_Local can be followed by a second attempt. AT_External also makes onIdle skip the
// recorder's local address.
enum Attempt : uint32_t { AT_Single = 0, AT_Local = 1, AT_External = 2 };

// Holds its own copy of the id, because the source it comes from lives only as long as the loop in
// onSources.
struct PendingFolder {
  char id[ZORB_URL_BYTES];
  uint32_t group;
};

// Sent through the task queue as bytes, so it must stay trivially copyable.
struct ProbeAnswer {
  uint32_t generation;
  bool succeeded;
  uint32_t failure;  // ProbeFailure
};

// A status code other than -1 means that a server did answer, so the cause of a failed connection
// is looked at only for -1.
uint32_t probeFailure(const RESTResult& rest) {
  if (rest.statusCode != -1) return PF_Declined;
  if (rest.failure == net::HF_ConnectionRefused) return PF_Refused;
  if (rest.failure == net::HF_HostNotFound) return PF_HostNotFound;
  return PF_Declined;
}

// Each query is allocated on its own because its address is the callback's context: it must not
// move while the vector grows, and cancel unregisters by it before freeing it.
struct PortQuery {
  char url[ZORB_URL_BYTES];
  sys::UUID deviceId;
  std::shared_ptr<xcmplus::XcmClient> client;
  LobbyBackendZorbImpl* backend;
};

}  // namespace

// Main thread, except the REST replies and the idle callback (HTTP threads) and the protocol
// answers (library threads); every field they share is guarded by mutex_.
class LobbyBackendZorbImpl final : public LobbyBackendZorb {
 public:
  LobbyBackendZorbImpl(utils::IHeap* heap, LobbyManager* manager, sys::TaskQueueManaged* queue)
      : heap_(heap),
        manager_(manager),
        queue_(queue),
        loginClient_(heap, nullptr, nullptr),
        probeClient_(heap, nullptr, nullptr) {
    address_.init();
    localUrl_.init();
    externalUrl_.init();
    recorderLocal_.init();
    recorderExternal_.init();
  }

  ~LobbyBackendZorbImpl() override {
    // Both cancels wait for running callbacks, after which no new task can be queued; only then
    // are the queued ones dropped. A lobby still in progress gets its events here, so the manager
    // must still exist.
    cancelProbe();
    cancel();
    sys::cancelTasks(queue_, this, nullptr);
  }

  utils::IHeap* heap() const { return heap_; }

  void login(Lobby* lobby, const net::NetAddress& address) override {
    // Comes before the lock, because cancel takes mutex_ itself and waits for callbacks that take
    // it.
    cancel();
    sys::ScopedLock lock(mutex_);
    attempt_ = AT_Single;
    startLogin(lobby, address, true);
  }

  void loginWithCredentials(Lobby* lobby, const char* user, const char* password) override {
    cancel();
    sys::ScopedLock lock(mutex_);
    const LobbyRemoteAccess& record = lobby->getInfo().remoteAccess;
    // The addresses come from the lobby's stored record, the credentials from the caller. An
    // address that cannot take them counts as missing.
    localValid_ = record.getLocalUrl(&localUrl_) &&
                  localUrl_.setCredentials(user, password, localUrl_.isSecure());
    externalValid_ = record.getExternalUrl(&externalUrl_) && externalUrl_.isValid() &&
                     externalUrl_.setCredentials(user, password, externalUrl_.isSecure());
    // The local address goes first. The external one is kept in externalUrl_ for retryExternally,
    // should the local one time out or turn out to be another recorder.
    if (localValid_) {
      attempt_ = AT_Local;
      startLogin(lobby, localUrl_, true);
    } else if (externalValid_) {
      attempt_ = AT_External;
      startLogin(lobby, externalUrl_, true);
    } else {
      // No address to log in at.
      attempt_ = AT_Single;
      // The lobby is taken over although nothing is sent, so that the queued end has one to report
      // the error for.
      lobby_ = lobby;
      finishLocked(LEK_InternalError);
      postFinishing();
    }
  }

  void cancel() override {
    // Ends every request and the connection, which holds the credentials.
    loginClient_.setBaseURL(nullptr, nullptr);
    std::vector<PortQuery*> queries;
    {
      // The requests that use the credentials have ended by now, so they can be destroyed.
      sys::ScopedLock lock(mutex_);
      loginClient_.setIdleCallback(nullptr, nullptr);
      net::destroyHTTPCredentials(credentials_);
      credentials_ = nullptr;
      // Taken out under the lock but freed at the end, once no answer can refer to them.
      queries.swap(portQueries_);
    }
    // Recorder answers are registered with this object as context. The lock is not held, because a
    // running answer may be waiting for it.
    xcmplus::System::unregisterCallback(nullptr, this);
    Lobby* lobby = nullptr;
    {
      sys::ScopedLock lock(mutex_);
      lobby = lobby_;
      // From here on a callback that still gets the lock finds no lobby and returns.
      lobby_ = nullptr;
      if (lobby) {
        postLeftOutLocked();
        // A login given up before its outcome was known reports LEK_InternalError, the value that
        // result_ starts with. A lobby already handed on by completeLocked is null here and gets
        // no events.
        LobbyEvent outcome = makeLobbyEvent(result_, lobby);
        if (result_ == LEK_Unsupported) outcome.payload.unsupported.reason = resultValue_;
        manager_->postEvent(outcome);
        manager_->postEvent(makeLobbyEvent(LEK_Finished, lobby));
      }
      clearLoginLocked();
    }
    // Every query is unregistered before the first one is freed, so no answer runs on a deleted
    // context.
    for (PortQuery* query : queries) xcmplus::System::unregisterCallback(nullptr, query);
    for (PortQuery* query : queries) utils::heapDelete(heap_, query);
  }

  void probe(const net::NetAddress& address, LobbyBackendProbeBarrier* barrier) override {
    cancel();
    cancelProbe();
    net::NetAddress base = address;
    // A probe sends no credentials. That is why onProbeReply also takes a failed authentication as
    // a sign that the server is there.
    base.setCredentials(nullptr, nullptr, true);
    char url[net::MAX_HOSTNAME_LENGTH + 32];
    {
      sys::ScopedLock lock(mutex_);
      barrier_ = barrier;
    }
    RESTRequestDesc desc{};
    desc.flags = net::HRF_VerifyCertificate;  // the server's certificate is checked by its name
    desc.callback = &LobbyBackendZorbImpl::onProbeReply;
    desc.context1 = reinterpret_cast<uint64_t>(this);
    // Read after cancelProbe has raised it, so answers to earlier probes no longer match.
    desc.context2 = probeGeneration_;
    if (!base.toURL(url, sizeof(url), false)) {
      barrier->probeFinished(this);
      return;
    }
    probeClient_.setBaseURL(url, nullptr);
    if (!probeClient_.request("/srvinfo.aspx", &desc, nullptr, 0, net::HV_Get)) {
      barrier->probeFinished(this);
    }
  }

  void cancelProbe() override {
    // The reply only posts a task, so waiting for one that runs cannot block on our callers' locks.
    probeClient_.cancelAllRequests();
    // Turns away an answer that was queued before the requests were cancelled.
    ++probeGeneration_;
    sys::ScopedLock lock(mutex_);
    barrier_ = nullptr;
  }

 private:
  // The caller holds mutex_.
  void startLogin(Lobby* lobby, const net::NetAddress& address, bool fresh) {
    // A fresh login follows a cancel, which left no request and no lobby.
    if (fresh) {
      // A retry keeps these as they are: the lobby, its host entry and the outcome belong to one
      // login, whichever address it uses.
      recorderFound_ = false;
      done_ = false;
      result_ = LEK_InternalError;
      resultValue_ = 0;
    }
    lobby_ = lobby;
    address_ = address;
    lobby->getInfo().deviceCount = 0;
    // One byte shorter than baseUrl_, which leaves room for the slash added below.
    char base[ZORB_URL_BYTES - 1];
    if (!address.toURL(base, sizeof(base), false)) {
      finishLocked(LEK_InternalError);
      postFinishing();
      return;
    }
    std::snprintf(baseUrl_, sizeof(baseUrl_), "%s/", base);
    sessionId_[0] = 0;
    // On a retry the client already has its new address and the credentials from retryTask, and
    // the host entry exists, so nothing in this block may be done twice.
    if (fresh) {
      credentials_ = net::createHTTPCredentials(heap_, address.user, address.password);
      loginClient_.setBaseURL(baseUrl_, nullptr);
      loginClient_.setCredentials(credentials_);
      manager_->postEvent(makeLobbyEvent(LEK_Loading, lobby));
      // Set before the first request, since onIdle is what carries the login on once the replies
      // are in.
      loginClient_.setIdleCallback(&LobbyBackendZorbImpl::onIdle, this);
      LobbyDeviceEntry* host = lobby->addDevice();
      FATAL_ASSERT(host);
      host->kind = 3;
      host->siteHost = 1;
      host->groupId = 0;
      // Cameras stay without identity until they are matched: the host needs one of its own.
      if (!sys::createUUID(&host->deviceId)) host->deviceId.bytes[0] = 1;
      // Lets takeRecorder and onRecorderPort find the host again among the cameras; matchTracks
      // replaces it with the recorder's id.
      hostId_ = host->deviceId;
      // The host's own entry is not counted as a device of the site.
      lobby->getInfo().deviceCount -= 1;
    }
    // Without a request in flight no idle callback would end the login.
    if (!requestServerInfo()) postFinishing();
  }

  bool requestServerInfo() {
    net::HTTPHeader headers[2] = {{"LogOnID", sessionId_}, {nullptr, nullptr}};
    // startLogin clears the session just before, so the first request of an attempt goes out
    // without this header.
    if (!sessionId_[0]) headers[0] = {nullptr, nullptr};
    return send("srvinfo.aspx", RQ_ServerInfo, headers,
                attempt_ == AT_Local ? LOCAL_TIMEOUT_MS : 0);
  }

  bool send(const char* path, uint64_t what, const net::HTTPHeader* headers, uint32_t timeout) {
    RESTRequestDesc desc{};
    desc.flags = net::HRF_VerifyCertificate;
    desc.callback = &LobbyBackendZorbImpl::onReply;
    desc.context1 = reinterpret_cast<uint64_t>(this);
    desc.context2 = what;
    if (loginClient_.request(path, &desc, headers, timeout, net::HV_Get)) return true;
    // Records the failure but does not end the login. Inside a reply the idle callback does that;
    // startLogin, which has no request running, queues the end itself.
    finishLocked(LEK_InternalError);
    return false;
  }

  // Records the outcome once; the caller holds mutex_.
  void finishLocked(uint32_t result, uint32_t value = 0) {
    // The first outcome wins. If one source list fails and another reply fails after it, the lobby
    // still gets the first reason.
    if (done_) return;
    done_ = true;
    result_ = result;
    resultValue_ = value;
  }

  // The client moves to the external address on the main thread, outside its own callbacks.
  bool retryExternally() {
    // Since attempt_ changes here, a login moves at most once, and never without a usable external
    // address.
    if (attempt_ != AT_Local || !externalValid_) return false;
    attempt_ = AT_External;
    // The client falls idle after the failed reply; this flag keeps onIdle from taking that for
    // the end of the login.
    retrying_ = true;
    sys::postTask(queue_, &LobbyBackendZorbImpl::retryTask, this, nullptr, 0);
    return true;
  }

  static void retryTask(void* context, void*, uint64_t) {
    auto* self = static_cast<LobbyBackendZorbImpl*>(context);
    char base[ZORB_URL_BYTES - 1];
    char url[ZORB_URL_BYTES];
    {
      sys::ScopedLock lock(self->mutex_);
      // The login may have been cancelled while the task was queued.
      if (!self->lobby_ || !self->retrying_) return;
      if (!self->externalUrl_.toURL(base, sizeof(base), false)) {
        self->retrying_ = false;
        self->finishLocked(LEK_InternalError);
        return self->postFinishing();
      }
    }
    std::snprintf(url, sizeof(url), "%s/", base);
    // Waits for running replies, which take the lock: not held meanwhile.
    self->loginClient_.setBaseURL(url, nullptr);
    // The new connection needs the credentials again; they are those made for the first attempt,
    // which startLogin does not create anew.
    self->loginClient_.setCredentials(self->credentials_);
    sys::ScopedLock lock(self->mutex_);
    // The lock was released in between, so the state has to be checked again before it is used.
    if (!self->lobby_ || !self->retrying_) return;
    self->retrying_ = false;
    self->startLogin(self->lobby_, self->externalUrl_, false);
  }

  static void onReply(net::HTTPResult result, RESTResult* rest) {
    auto* self = reinterpret_cast<LobbyBackendZorbImpl*>(rest->context1);
    sys::ScopedLock lock(self->mutex_);
    // Once an outcome is recorded, the remaining replies are dropped and the client simply runs
    // idle.
    if (!self->lobby_ || self->done_) return;
    // The low 8 bits name the request and the rest is the group: 0x503 is RQ_Sources (3) for group
    // 5.
    const uint64_t what = rest->context2 & 0xFF;
    const uint32_t group = static_cast<uint32_t>(rest->context2 >> 8);
    switch (what) {
      case RQ_ServerInfo:
        self->onServerInfo(result, rest->root);
        break;
      case RQ_Login:
        self->onLogin(result, rest->root);
        break;
      case RQ_Sources:
        self->onSources(result, rest->root, group);
        break;
      default:
        break;
    }
  }

  void onServerInfo(net::HTTPResult result, const json::Node* root) {
    if (result != net::HR_Success) {
      // Only a timeout leads to the external address. Any other failure, or a timeout without a
      // second address, ends the login.
      if (result != net::HR_TimedOut || !retryExternally()) finishLocked(LEK_InternalError);
      return;
    }
    readZorbServerInfo(root, &server_);
    static const uint8_t zero[6] = {};
    const uint8_t* known = lobby_->getInfo().remoteAccess.mac;
    // A stored MAC address of zeros means that the recorder is not known yet, and then any server
    // is accepted.
    const bool otherRecorder =
        std::memcmp(known, zero, 6) != 0 && std::memcmp(known, server_.mac, 6) != 0;
    // MAC and IPv4 address are both required, because completeLocked builds the site's id from the
    // one and stores the other.
    const bool mismatch = !server_.hasMac || !server_.hasIpv4 || otherRecorder;
    if (mismatch) {
      // At a local address another device may have answered, so the external one still gets its
      // chance.
      if (!retryExternally()) finishLocked(LEK_StoredDataCorrupt);
      return;
    }
    // The credentials travel in headers, so only over an encrypted connection.
    if (!address_.isSecure()) {
      finishLocked(LEK_AuthenticationFailed);
      return;
    }
    const net::HTTPHeader headers[] = {
        {"Username", address_.user}, {"Password", address_.password}, {nullptr, nullptr}};
    send("Dorn/DirectCall/Login", RQ_Login, headers, 0);
  }

  void onLogin(net::HTTPResult result, const json::Node* root) {
    if (result == net::HR_AuthenticationFailed) return finishLocked(LEK_AuthenticationFailed);
    if (result == net::HR_TimedOut) return finishLocked(LEK_TimedOut);
    if (result != net::HR_Success) return finishLocked(LEK_InternalError);
    // Fills in the session id and returns either success or the event kind to report, which goes
    // to finishLocked unchanged.
    const uint32_t outcome = readZorbLogin(root, sessionId_);
    if (outcome != ZLO_Success) return finishLocked(outcome);
    // Group 0 is also the host's group, so cameras in this first list end up beside the host.
    requestSources("", 0);
  }

  void requestSources(const char* nodeId, uint32_t group) {
    // At the limit the folder is stored and onSources sends it when a slot is free. The id must
    // fit ZORB_URL_BYTES including its terminator.
    if (sourcesInFlight_ >= MAX_SOURCE_REQUESTS) {
      PendingFolder folder;
      std::memcpy(folder.id, nodeId, std::strlen(nodeId) + 1);
      folder.group = group;
      pendingFolders_.push_back(folder);
      return;
    }
    ++sourcesInFlight_;
    const net::HTTPHeader headers[] = {{"LogOnID", sessionId_},
                                       {"NodeID", nodeId},
                                       {"Detail", SOURCE_DETAIL},
                                       {nullptr, nullptr}};
    // Packs the group above the request's 8 bits: group 5 gives 5 * 256 + 3 = 1283, which onReply
    // takes apart again.
    send("Dorn/DirectCall/Sources", RQ_Sources | static_cast<uint64_t>(group) << 8, headers, 0);
  }

  void onSources(net::HTTPResult result, const json::Node* root, uint32_t parent) {
    // The slot is freed before the folders are read, so they can use it. With 32 requests running,
    // a reply with three folders brings the count to 31, sends the first folder and stores the
    // other two.
    --sourcesInFlight_;
    const json::Node* list = result == net::HR_Success ? zorbSourceList(root) : nullptr;
    if (!list) return finishLocked(LEK_InternalError);
    // Stops as soon as done_ is set, since a request made for a folder may fail inside the loop.
    for (const json::Node* element = list->firstChild; element && !done_;
         element = element->nextSibling) {
      ZorbSource source;
      LobbyDeviceEntry device;
      device.init();
      readZorbSource(element, &source, &device);
      if (source.kind == ZSK_Folder) {
        addFolder(source, parent);
      } else if (source.kind == ZSK_Camera) {
        addCamera(source, device, parent);
      }
    }
    while (!done_ && sourcesInFlight_ < MAX_SOURCE_REQUESTS && !pendingFolders_.empty()) {
      // The folder stored last goes first. The order does not matter, because each one carries the
      // group it belongs to.
      const PendingFolder folder = pendingFolders_.back();
      pendingFolders_.pop_back();
      requestSources(folder.id, folder.group);
    }
  }

  void addFolder(const ZorbSource& source, uint32_t parent) {
    LobbyGroupEntry* group = lobby_->addGroup();
    // A site full of folders keeps what it holds; the rest is left out and counted.
    if (!group) {
      // The content of such a folder is never asked for, so it counts as one, however many cameras
      // it holds.
      ++leftOut_;
      return;
    }
    utils::utf8ToWide(source.name, group->name, LOBBY_LABEL_UNITS);
    group->parentId = parent;
    requestSources(source.id, group->groupId);
  }

  void addCamera(const ZorbSource& source, const LobbyDeviceEntry& device, uint32_t group) {
    // The first camera that names a recorder decides for the whole login, even if the camera
    // itself no longer fits into the lobby.
    if (!recorderFound_ && source.hasRecorder) takeRecorder(source);
    LobbyDeviceEntry* entry = lobby_->addDevice();
    if (!entry) {
      ++leftOut_;
      return;
    }
    // The assignment below overwrites the whole entry, so the id given by addDevice is saved and
    // put back. Port queries find the camera by it until matchTracks sets the final one.
    const sys::UUID id = entry->deviceId;
    *entry = device;
    entry->deviceId = id;
    entry->groupId = group;
    // The management system's grants are the camera's rights and all it may be given.
    entry->reserved2 = source.rights;
    entry->reserved3 = static_cast<int32_t>(source.rights);
    // Only noted here. finishing sends the query later, and only if the recorder was reached
    // locally.
    if (source.needsPortQuery) {
      auto* query = utils::heapNew<PortQuery>(heap_);
      FATAL_ASSERT(query);
      std::memcpy(query->url, source.cameraUrl, sizeof(query->url));
      query->deviceId = id;
      query->backend = this;
      portQueries_.push_back(query);
    }
  }

  void takeRecorder(const ZorbSource& source) {
    std::memcpy(recorderConnection_, source.recorderConnection, sizeof(recorderConnection_));
    recorderLocal_ = source.recorderLocal;
    recorderExternal_ = source.recorderExternal;
    // startLogin added this entry before the first request, so it must be there.
    LobbyDeviceEntry* host = lobby_->findDevice(hostId_);
    FATAL_ASSERT(host);
    copyText(host->user, sizeof(host->user), recorderExternal_.user);
    copyText(host->password, sizeof(host->password), recorderExternal_.password);
    host->useHttps = 1;
    copyText(host->externalHost, sizeof(host->externalHost), recorderExternal_.hostname);
    host->externalHttpPort = 0;
    host->externalHttpsPort = recorderExternal_.port;
    host->localHttpPort = 80;
    host->localHttpsPort = 443;
    // A host name instead of an IPv4 address leaves no usable bytes, so the field is cleared.
    if (!net::isIPv4Address(recorderLocal_.hostname, host->localIpv4, net::IPV4_RefuseBoth)) {
      std::memset(host->localIpv4, 0, 4);
    }
    recorderFound_ = true;
  }

  static void onIdle(RESTClient*, void* context) {
    auto* self = static_cast<LobbyBackendZorbImpl*>(context);
    sys::ScopedLock lock(self->mutex_);
    // During a move to the external address the idle client is expected, and retryTask sends the
    // next request.
    if (!self->lobby_ || self->retrying_) return;
    if (self->sessionId_[0] && !self->done_) {
      // The session ends first; the client is idle again once the logoff answered.
      char session[ZORB_SESSION_BYTES];
      std::memcpy(session, self->sessionId_, sizeof(session));
      // Cleared before the logoff is sent, so that the next idle call finds no session and goes on
      // below instead of logging off again.
      std::memset(self->sessionId_, 0, sizeof(self->sessionId_));
      const net::HTTPHeader headers[] = {{"LogOnID", session}, {nullptr, nullptr}};
      RESTRequestDesc desc{};
      desc.flags = net::HRF_VerifyCertificate;
      desc.callback = &LobbyBackendZorbImpl::onReply;
      desc.context1 = reinterpret_cast<uint64_t>(self);
      desc.context2 = RQ_Logoff;
      const bool sent =
          self->loginClient_.request("Dorn/DirectCall/Logoff", &desc, headers, 0, net::HV_Get);
      std::memset(session, 0, sizeof(session));
      // If the logoff could not be sent, no further idle call would come, so the login goes on at
      // once.
      if (sent) return;
    }
    // The REST part is over; from here on the recorder's answers drive the login.
    self->loginClient_.setIdleCallback(nullptr, nullptr);
    std::memset(self->sessionId_, 0, sizeof(self->sessionId_));
    if (self->done_) return self->postFinishing();
    if (!self->recorderFound_) {
      // No camera named a recorder, so there is nothing to ask for tracks. The 1 becomes the
      // reason in the event.
      self->finishLocked(LEK_Unsupported, 1);
      return self->postFinishing();
    }
    // A login that needed the external address does not try the recorder's local one.
    if (self->attempt_ == AT_External) return self->askCameraList(false);
    // A local address may belong to a different device, so the recorder is first asked for its MAC
    // address.
    self->askRecorder(CMD_MAC_ADDRESS, recorderConnection(self), LOCAL_TIMEOUT_MS,
                      &LobbyBackendZorbImpl::onRecorderMac, xcmplus::noPayload);
  }

  static const char* recorderConnection(LobbyBackendZorbImpl* self) {
    return self->recorderConnection_;
  }

  void askRecorder(uint32_t command, const char* url, uint32_t timeout,
                   xcmplus::MessageCallback answer, const xcmplus::XcmOutputStream& payload) {
    // Only one recorder request runs at a time. Its context is this object, which is what cancel
    // unregisters.
    recorder_ = std::make_shared<xcmplus::XcmClient>(url, 0, 0);
    recorder_->sendRequest(timeout, command, payload, answer, this);
  }

  static void onRecorderMac(void* context, const xcmplus::XcmHeader& header,
                            xcmplus::XcmInputStream& payload) {
    auto* self = static_cast<LobbyBackendZorbImpl*>(context);
    sys::ScopedLock lock(self->mutex_);
    if (!self->lobby_ || self->done_) return;
    // The recorder was reached and refused the credentials, so the external address is not tried.
    if (header.errorCode == ERROR_ACCESS_DENIED) {
      self->finishLocked(LEK_AuthenticationFailed);
      return self->postFinishing();
    }
    // Out of reach locally is no failure of the login: the camera list is asked for externally
    // instead.
    if (header.errorCode == ERROR_TIMED_OUT || header.errorCode == ERROR_CONNECTION) {
      return self->askCameraList(false);
    }
    if (header.errorCode != 0) {
      self->finishLocked(LEK_InternalError);
      return self->postFinishing();
    }
    uint8_t mac[6];
    // Too short an answer proves no identity and is treated like another recorder.
    if (payload.unread() < 6) return self->askCameraList(false);
    payload.readBytes(mac, 6);
    // The address must lead to the recorder that the server described. Any other device there is
    // left alone and the external address is used.
    if (std::memcmp(mac, self->server_.mac, 6) != 0) return self->askCameraList(false);
    self->askRecorder(CMD_HTTPS_PORT, self->recorderConnection_, LOCAL_TIMEOUT_MS,
                      &LobbyBackendZorbImpl::onRecorderPort, xcmplus::noPayload);
  }

  static void onRecorderPort(void* context, const xcmplus::XcmHeader& header,
                             xcmplus::XcmInputStream& payload) {
    auto* self = static_cast<LobbyBackendZorbImpl*>(context);
    sys::ScopedLock lock(self->mutex_);
    if (!self->lobby_ || self->done_) return;
    if (header.errorCode != 0) {
      self->finishLocked(LEK_InternalError);
      return self->postFinishing();
    }
    // An answer without a port stands for the default, 443.
    const uint16_t port = payload.unread() >= 2 ? payload.readU16() : 443;
    net::NetAddress& local = self->recorderLocal_;
    // askCameraList builds its URL from this address, so port and security must be set before it
    // is called.
    local.port = port;
    local.flags |= net::NAF_Secure;
    if (LobbyDeviceEntry* host = self->lobby_->findDevice(self->hostId_)) {
      host->localHttpsPort = port;
      host->useHttps = 1;
    }
    // finishing asks the cameras for their ports only in this zone, and completeLocked uses it to
    // choose which addresses to store.
    self->lobby_->getInfo().remoteAccess.presetZone = LZ_Local;
    self->askCameraList(true);
  }

  void askCameraList(bool local) {
    const net::NetAddress& address = local ? recorderLocal_ : recorderExternal_;
    char url[ZORB_CONNECTION_BYTES];
    if (!address.toURL(url, sizeof(url), true)) {
      finishLocked(LEK_InternalError);
      return postFinishing();
    }
    if (!local) lobby_->getInfo().remoteAccess.presetZone = LZ_Internet;
    // The flags query that follows uses the same route, and this tells it which timeout fits.
    listedLocally_ = local;
    xcmplus::XcmOutputStream payload;
    payload.writeU8(1).writeU8(0).writeU8(0).writeU8(0);
    askRecorder(CMD_CAMERA_LIST, url, local ? LOCAL_TIMEOUT_MS : EXTERNAL_TIMEOUT_MS,
                &LobbyBackendZorbImpl::onCameraList, payload);
  }

  static void onCameraList(void* context, const xcmplus::XcmHeader& header,
                           xcmplus::XcmInputStream& payload) {
    auto* self = static_cast<LobbyBackendZorbImpl*>(context);
    sys::ScopedLock lock(self->mutex_);
    if (!self->lobby_ || self->done_) return;
    // The list is the last chance: there is no change from the local to the external address any
    // more.
    if (header.errorCode != 0) {
      const uint16_t code = header.errorCode;
      uint32_t result = LEK_InternalError;
      if (code == ERROR_ACCESS_DENIED) result = LEK_AuthenticationFailed;
      if (code == ERROR_TIMED_OUT || code == ERROR_CONNECTION) result = LEK_TimedOut;
      self->finishLocked(result);
      return self->postFinishing();
    }
    // Sized by what is left to read. An empty answer gives no tracks, and matchTracks then removes
    // every camera.
    std::vector<uint8_t> bytes(payload.unread());
    if (!bytes.empty()) payload.readBytes(bytes.data(), bytes.size());
    self->trackCount_ = readZorbTracks(bytes.data(), bytes.size(), self->tracks_, ZORB_MAX_TRACKS);
    xcmplus::XcmOutputStream query;
    static const uint16_t keys[] = {1, 37};
    writeConfigQuery(query, 0xffffffff, keys, 2);
    // A copy, because askRecorder replaces the client that the text comes from.
    const std::string url = self->recorder_->getUrl();
    self->askRecorder(CMD_CONFIG_QUERY, url.c_str(),
                      self->listedLocally_ ? LOCAL_TIMEOUT_MS : EXTERNAL_TIMEOUT_MS,
                      &LobbyBackendZorbImpl::onFlags, query);
  }

  static void onFlags(void* context, const xcmplus::XcmHeader& header,
                      xcmplus::XcmInputStream& payload) {
    auto* self = static_cast<LobbyBackendZorbImpl*>(context);
    sys::ScopedLock lock(self->mutex_);
    if (!self->lobby_ || self->done_) return;
    XcmConfigReader reader;
    // The flags are an extra: if the answer is an error or cannot be read, the login still
    // completes, with the tracks unflagged.
    if (header.errorCode == 0 && reader.open(payload)) {
      while (reader.nextGroup()) {
        uint32_t camera = 0;
        bool hasCamera = false;
        bool flagged = false;
        uint16_t tag = 0;
        uint16_t length = 0;
        while (const uint8_t* entry = reader.nextEntry(tag, length)) {
          if (tag == 1 && length >= 4) {
            // The number is stored with its highest byte first: the bytes 0, 0, 1, 2 give 258.
            camera = static_cast<uint32_t>(entry[0]) << 24 | entry[1] << 16 | entry[2] << 8 |
                     entry[3];
            hasCamera = true;
          } else if (tag == 37 && length >= 1) {
            flagged = entry[0] != 0;
          }
        }
        // Applied after the whole group has been read, so the two entries may come in either
        // order. A group without a camera number changes nothing.
        for (uint32_t i = 0; hasCamera && flagged && i < self->trackCount_; ++i) {
          // matchTracks copies the track's flags into the camera's entry.
          if (self->tracks_[i].cameraNumber == camera) self->tracks_[i].flags |= 1;
        }
      }
    }
    self->postFinishing();
  }

  // The caller holds mutex_.
  void postFinishing() {
    // Taken when the end is queued. If the login is cancelled before the task runs,
    // clearLoginLocked has raised the counter and finishing returns.
    const uint32_t generation = loginGeneration_;
    sys::postTask(queue_, &LobbyBackendZorbImpl::finishingTask, this, &generation,
                  sizeof(generation));
  }

  static void finishingTask(void* context, void* payload, uint64_t size) {
    FATAL_ASSERT(size == sizeof(uint32_t));
    uint32_t generation = 0;
    std::memcpy(&generation, payload, sizeof(generation));
    static_cast<LobbyBackendZorbImpl*>(context)->finishing(generation);
  }

  // Main thread. The end of a login given up meanwhile is not the next one's.
  void finishing(uint32_t generation) {
    // Runs once or twice for a login: the first time it may send the port queries, and the last of
    // their answers queues it again to complete.
    std::vector<PortQuery*> queries;
    {
      sys::ScopedLock lock(mutex_);
      if (!lobby_ || generation != loginGeneration_) return;
      // Camera ports matter only on the local network. portQueriesRun_ makes the second call skip
      // this branch and complete the lobby.
      if (!done_ && !portQueriesRun_ && lobby_->getInfo().remoteAccess.presetZone == LZ_Local &&
          !portQueries_.empty()) {
        portQueriesRun_ = true;
        // Set in full before the first query is sent, so that an early answer cannot bring the
        // count to zero while others are still to go.
        portQueriesOutstanding_ = static_cast<uint32_t>(portQueries_.size());
        for (PortQuery* query : portQueries_) {
          query->client = std::make_shared<xcmplus::XcmClient>(query->url, 0, 0);
          // Collected here and sent after the lock is released, because the answers take the same
          // lock.
          queries.push_back(query);
        }
      } else if (!done_) {
        completeLocked();
      }
    }
    for (PortQuery* query : queries) {
      query->client->sendRequest(LOCAL_TIMEOUT_MS, CMD_HTTPS_PORT, xcmplus::noPayload,
                                 &LobbyBackendZorbImpl::onCameraPort, query);
    }
    // A failed or finished login: cancel reports the outcome (none once the lobby is handed on).
    // Outside the lock, since cancel waits for the answers that take it.
    if (queries.empty()) cancel();
  }

  static void onCameraPort(void* context, const xcmplus::XcmHeader& header,
                           xcmplus::XcmInputStream& payload) {
    auto* query = static_cast<PortQuery*>(context);
    LobbyBackendZorbImpl* self = query->backend;
    sys::ScopedLock lock(self->mutex_);
    if (!self->lobby_) return;
    // A camera that does not answer keeps the port from its source entry; it does not fail the
    // login.
    if (header.errorCode == 0) {
      if (LobbyDeviceEntry* device = self->lobby_->findDevice(query->deviceId)) {
        device->localHttpsPort = payload.unread() >= 2 ? payload.readU16() : 443;
      }
    }
    // Failed answers count too, otherwise the login would never complete.
    if (--self->portQueriesOutstanding_ == 0) self->postFinishing();
  }

  void completeLocked() {
    LobbyInfo& info = lobby_->getInfo();
    const DeviceKey recorderKey(server_.mac);
    info.type = LOBBY_TYPE_MANAGEMENT;
    info.hasRemoteAccess = 1;
    char16_t label[LOBBY_LABEL_UNITS];
    utils::utf8ToWide(address_.hostname, label, LOBBY_LABEL_UNITS);
    info.setLabel(label);
    lobby_->setRemoteAccess(true);
    LobbyRemoteAccess& access = info.remoteAccess;
    // Saved because a known site's record may replace the whole access block below; the zone of
    // this login has to survive that.
    const uint32_t zone = access.presetZone;
    if (const LobbyInfo* known = manager_->findLobbyInfo(recorderKey.id)) {
      // Stored access data is taken over only from a site of the same type.
      if (known->type == LOBBY_TYPE_MANAGEMENT) {
        access = known->remoteAccess;
        info.hasPassword = known->hasPassword;
        access.presetZone = zone;
      }
    }
    uint8_t loginIpv4[4];
    bool keepExternal = false;
    // After a local login at an IPv4 address that address and port are stored, and a known
    // external host is kept. Otherwise the server's own IPv4 address is used; its port falls back
    // to 443 only if the stored address was a different one.
    if (zone == LZ_Local &&
        net::isIPv4Address(address_.hostname, loginIpv4, net::IPV4_RefuseBoth)) {
      std::memcpy(access.localIpv4, loginIpv4, 4);
      access.localHttpsPort = address_.port;
      keepExternal = access.externalHost[0] != 0;
    } else if (std::memcmp(access.localIpv4, server_.ipv4, 4) != 0) {
      std::memcpy(access.localIpv4, server_.ipv4, 4);
      access.localHttpsPort = 443;
    }
    // Without a stored external host, or after a login from outside, the login address becomes the
    // external one.
    if (!keepExternal) {
      copyText(access.externalHost, sizeof(access.externalHost), address_.hostname);
      access.externalHttpsPort = address_.port;
    }
    access.useHttps = 1;
    std::memcpy(access.reservedId0, &recorderKey.id, sizeof(access.reservedId0));
    std::memcpy(access.mac, server_.mac, 6);
    access.localHttpPort = 80;
    info.siteId = recorderKey.id;
    matchTracks(recorderKey);
    Lobby* lobby = lobby_;
    // Hands the lobby over: the cancel that finishing calls next finds none and only clears the
    // state.
    lobby_ = nullptr;
    postLeftOutLocked();
    manager_->postEvent(makeLobbyEvent(LEK_Loaded, lobby));
  }

  // Keeps the cameras the recorder records, by (IPv4 address, line).
  void matchTracks(const DeviceKey& recorderKey) {
    // Goes from the last entry to the first, so that removing one does not shift those still to be
    // visited.
    for (int i = lobby_->getDeviceCount() - 1; i >= 0; --i) {
      LobbyDeviceEntry& device = lobby_->getDevice(i);
      // The host has no track. It takes the recorder's id and stays.
      if (device.deviceId == hostId_) {
        device.deviceId = recorderKey.id;
        hostId_ = recorderKey.id;
        continue;
      }
      uint32_t found = trackCount_;
      // Ends at the first match; found keeps the value trackCount_ when there is none.
      for (uint32_t t = 0; t < trackCount_ && found == trackCount_; ++t) {
        if (std::memcmp(&tracks_[t].ipv4, device.localIpv4, 4) == 0 &&
            tracks_[t].line == device.line) {
          found = t;
        }
      }
      if (found == trackCount_) {
        lobby_->removeDeviceAt(i);
        continue;
      }
      // Copied before the slot is reused by the next line.
      const ZorbTrack track = tracks_[found];
      // Each track serves one camera only. With 3 tracks and a match at 0, track 2 moves to slot 0
      // and 2 remain, so a second camera with the same address and line is removed.
      tracks_[found] = tracks_[--trackCount_];
      // The id comes from the recorder's MAC address and the camera number, so it is the same at
      // every login.
      device.deviceId = DeviceKey(server_.mac, track.cameraNumber).id;
      device.hostNumber = static_cast<uint16_t>(track.cameraNumber);
      std::memcpy(device.localIpv4, &track.ipv4, 4);
      device.reserved4 = track.flags;
    }
    trackCount_ = 0;
  }

  // The barrier is answered on the main thread, where probes start and are cancelled.
  static void onProbeReply(net::HTTPResult result, RESTResult* rest) {
    auto* self = reinterpret_cast<LobbyBackendZorbImpl*>(rest->context1);
    // Runs on an HTTP thread and only packs the answer. A server that asks for authentication
    // exists, and so counts as found.
    const ProbeAnswer answer{static_cast<uint32_t>(rest->context2),
                             result == net::HR_Success || result == net::HR_AuthenticationFailed,
                             probeFailure(*rest)};
    sys::postTask(self->queue_, &LobbyBackendZorbImpl::probeAnswerTask, self, &answer,
                  sizeof(answer));
  }

  static void probeAnswerTask(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<LobbyBackendZorbImpl*>(context);
    FATAL_ASSERT(size == sizeof(ProbeAnswer));
    ProbeAnswer answer;
    std::memcpy(&answer, payload, sizeof(answer));
    // Needs no lock, since the counter is used on the main thread only.
    if (answer.generation != self->probeGeneration_) return;
    LobbyBackendProbeBarrier* barrier = nullptr;
    {
      sys::ScopedLock lock(self->mutex_);
      barrier = self->barrier_;
      // Taken out under the lock and called without it, because probeSucceeded leads to login,
      // which takes the lock itself.
      self->barrier_ = nullptr;
    }
    if (!barrier) return;
    if (answer.succeeded) barrier->probeSucceeded(self);
    // Follows a success too, since the winner's finish is what ends the barrier's round.
    barrier->probeFinished(self, answer.failure);
  }

  // Sources that did not fit into the site are reported before the outcome, with their number.
  void postLeftOutLocked() {
    if (leftOut_ == 0) return;
    LobbyEvent event = makeLobbyEvent(LEK_DeviceLimit, nullptr);
    event.payload.deviceLimit.leftOut = leftOut_;
    manager_->postEvent(event);
    // Reset so that the same sources are not reported twice.
    leftOut_ = 0;
  }

  void clearLoginLocked() {
    // Ends queued for this login no longer match from here on.
    ++loginGeneration_;
    leftOut_ = 0;
    std::memset(sessionId_, 0, sizeof(sessionId_));
    recorder_.reset();
    trackCount_ = 0;
    portQueriesRun_ = false;
    portQueriesOutstanding_ = 0;
    retrying_ = false;
    pendingFolders_.clear();
    sourcesInFlight_ = 0;
    // Leaves the state ready for the next login: no outcome yet, and an internal error if it is
    // given up early.
    done_ = false;
    result_ = LEK_InternalError;
  }

  utils::IHeap* heap_;
  LobbyManager* manager_;
  sys::TaskQueueManaged* queue_;
  sys::Mutex mutex_{"LobbyBackendZorb"};
  // Everything below is guarded by mutex_.
  Lobby* lobby_ = nullptr;
  net::NetAddress address_{};
  net::NetAddress localUrl_{};
  net::NetAddress externalUrl_{};
  bool localValid_ = false;
  bool externalValid_ = false;
  uint32_t attempt_ = AT_Single;
  RESTClient loginClient_;
  RESTClient probeClient_;
  // Made by a fresh login, shared with the client and kept through a retry; cancel destroys them.
  net::HTTPCredentials* credentials_ = nullptr;
  LobbyBackendProbeBarrier* barrier_ = nullptr;
  uint32_t probeGeneration_ = 0;  // main thread
  char baseUrl_[ZORB_URL_BYTES] = {};
  char sessionId_[ZORB_SESSION_BYTES] = {};
  ZorbServerInfo server_{};
  bool recorderFound_ = false;
  bool retrying_ = false;  // the login moves to the external address
  char recorderConnection_[ZORB_CONNECTION_BYTES] = {};
  net::NetAddress recorderLocal_{};
  net::NetAddress recorderExternal_{};
  std::shared_ptr<xcmplus::XcmClient> recorder_;
  bool listedLocally_ = false;
  // The host entry's id: a made-up one during the login, the recorder's after matchTracks.
  sys::UUID hostId_{};
  std::vector<PendingFolder> pendingFolders_;
  uint32_t sourcesInFlight_ = 0;
  uint32_t leftOut_ = 0;  // folders and cameras that found the site full
  // Owned here until cancel takes the list over and frees the queries.
  std::vector<PortQuery*> portQueries_;
  bool portQueriesRun_ = false;
  uint32_t portQueriesOutstanding_ = 0;
  // The recorder's cameras that are not matched yet; only the first trackCount_ entries count.
  ZorbTrack tracks_[ZORB_MAX_TRACKS] = {};
  uint32_t trackCount_ = 0;
  bool done_ = false;
  uint32_t loginGeneration_ = 0;  // counts the logins ended, for their queued ends
  uint32_t result_ = LEK_InternalError;
  uint32_t resultValue_ = 0;
};

LobbyBackendZorb* createLobbyBackendZorb(utils::IHeap* heap, LobbyManager* manager,
                                         sys::TaskQueueManaged* queue) {
  return utils::heapNew<LobbyBackendZorbImpl>(heap, heap, manager, queue);
}

void destroyLobbyBackendZorb(LobbyBackendZorb* backend) {
  if (!backend) return;
  auto* impl = static_cast<LobbyBackendZorbImpl*>(backend);
  // Read before the deletion, since the object knows the heap it came from and is gone afterwards.
  utils::IHeap* heap = impl->heap();
  utils::heapDelete(heap, impl);
}

}  // namespace lby
