/*
 * Logs in to a remote host by running an XCM+ workflow, and probes one by sending it a single
 * version request. startLogin ends the login before it, builds a host record, picks the workflow
 * items that suit the site's type and starts them; handle then turns the workflow's events into
 * lobby events. The outcome is decided once, and the workflow and its record go in a later task.
 * Generation counters tell such queued tasks that their login or probe is over. A probe's answer
 * goes to the barrier, which may call login from inside it.
 */
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/wall_clock.h"
#include "foundation/utils/heap.h"
#include "lobby_remote_tc_items.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_backend_probe_barrier.h"
#include "video/lobby/lobby_backend_remote_tc.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/lobby/lobby_remote_tc_outcome.h"
#include "video/lobby/remote_host_record.h"
#include "video/workflow/xcmworkflow.h"
#include "video/workflow/xcmworkflow_kyvo.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_header.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace lby {

namespace {

constexpr uint32_t CMD_VERSION = 0x002f1030;
constexpr uint32_t LOGIN_TIMEOUT_MS = 30000;
constexpr uint32_t PROBE_TIMEOUT_MS = 30000;
constexpr uint32_t TARGET_STORAGE_BYTES = 16384;
// A host that denies access has still answered the protocol, so probeAnswerTask counts this code
// as a successful probe.
constexpr uint32_t ERROR_ACCESS_DENIED = 160;
constexpr uint32_t PROBE_URL_BYTES = 256;
constexpr const char* WORKFLOW_FAILED = "XCM+ login workflow failed";

// Travels through the task queue as raw bytes and is read back with memcpy, so it must stay
// trivially copyable.
struct ProbeAnswer {
  uint32_t generation;
  uint32_t errorCode;
  uint32_t connectFailure;
};

// The barrier names a cause only when every answer was a refusal or an unknown host. One
// PF_Declined is enough for a timeout: with one refused, one not found and one declined, 1 + 1 is
// not 3, so it posts LEK_TimedOut.
uint32_t probeFailure(uint32_t connectFailure) {
  switch (connectFailure) {
    case xcmplus::protocol::CONNECT_FAILURE_REFUSED: return PF_Refused;
    case xcmplus::protocol::CONNECT_FAILURE_HOST_NOT_FOUND: return PF_HostNotFound;
    default: return PF_Declined;
  }
}

// The local address of a stored site's host as host text; false without one.
bool localHostText(const LobbyRemoteAccess& access, char* out, size_t size) {
  // IPv4 wins when both are stored; IPv6 is used only when the IPv4 address is not valid.
  if (isValidIpv4(access.localIpv4)) return net::ipv4ToString(access.localIpv4, out, static_cast<uint32_t>(size));
  if (isValidIpv6(access.localIpv6)) return ::inet_ntop(AF_INET6, access.localIpv6, out, static_cast<socklen_t>(size)) != nullptr;
  return false;
}

}  // namespace

// Main thread; the workflow's steps run on the protocol library's threads and touch only the
// record and their target, the probe's answer is handed over through the main task queue.
class LobbyBackendRemoteTCImpl final : public LobbyBackendRemoteTC {
 public:
  LobbyBackendRemoteTCImpl(utils::IHeap* heap, LobbyManager* manager, sys::TaskQueueManaged* queue)
      : heap_(heap), manager_(manager), queue_(queue) {
    loginAddress_.init();
  }

  // Goes with the manager, which takes no events any more: a lobby in progress is destroyed.
  ~LobbyBackendRemoteTCImpl() override {
    // The workflow stops before the record is freed, because its target points at the record.
    // Queued tasks carry this object as their context, so they are dropped before it goes.
    cancelProbe();
    stopWorkflow();
    freeRecord();
    if (lobby_) manager_->destroyLobby(lobby_);
    sys::cancelTasks(queue_, this, nullptr);
  }

  utils::IHeap* heap() const { return heap_; }

  // Takes effect with the next login, since startLogin copies it into the record's flags.
  void setCapabilityCheck(uint8_t check) override { capabilityCheck_ = check; }

  void login(Lobby* lobby, const net::NetAddress& address) override {
    startLogin(lobby, address, nullptr, 0);
  }

  // Quietly, but the lobby of a login in progress goes back to the manager with event 9.
  void cancel() override { endLoginInProgress(); }

  void probe(const net::NetAddress& address, LobbyBackendProbeBarrier* barrier) override {
    // A back-end does one thing at a time: a probe gives up the login in progress, whose lobby
    // gets its LEK_Finished.
    endLoginInProgress();
    cancelProbe();
    char url[PROBE_URL_BYTES];
    if (!address.toURL(url, sizeof url, true)) {
      // Answers inside the call, before barrier_ is set, so no later task can answer a second
      // time.
      barrier->probeFinished(this);
      return;
    }
    barrier_ = barrier;
    probeClient_ = std::make_shared<xcmplus::XcmClient>(url, 0, 0);
    // The generation goes out as the request's user value and comes back in header.user, which
    // ties the answer to this probe.
    probeClient_->sendRequest(PROBE_TIMEOUT_MS, CMD_VERSION, xcmplus::noPayload, &onProbeReply,
                              this, probeGeneration_);
  }

  void cancelProbe() override {
    // The answer only posts a task; waiting for one that runs cannot block on our callers' locks.
    xcmplus::System::unregisterCallback(&onProbeReply, this);
    // An answer that is already queued carries the old number and is ignored by probeAnswerTask.
    ++probeGeneration_;
    probeClient_.reset();
    barrier_ = nullptr;
  }

  void startLogin(Lobby* lobby, const net::NetAddress& address,
                  const LobbyRemoteAccess* remoteAccess, uint32_t typeCode) override {
    // Expects a lobby; remoteAccess may be null for a login by address alone. What is needed from
    // both addresses is copied into the record, the lobby and the target before the workflow
    // starts.
    FATAL_ASSERT(lobby);
    endLoginInProgress();
    record_ = utils::heapNew<RemoteHostRecord>(heap_);
    FATAL_ASSERT(record_);
    RemoteHostRecord& record = *record_;
    record.loginAddress = address;
    record.flags = capabilityCheck_ ? uint32_t{RHF_CapabilityCheck} : 0u;
    record.typeCode = typeCode;
    if (remoteAccess) {
      // The two stored ids lie side by side in the block: the first in bytes 0 to 15, the second
      // in bytes 16 to 31.
      std::memcpy(record.host.backendBlock, remoteAccess->reservedId0, 16);
      std::memcpy(record.host.backendBlock + 16, remoteAccess->reservedId1, 16);
    }
    // Dividing by 90 gives milliseconds: 180000 ticks are 2000 ms.
    record.startTimeMs = sys::utcTimeNow() / 90;  // ticks are 90 kHz
    lobby_ = lobby;
    loginAddress_ = address;
    lobby->setRemoteAccess(true);
    LobbyInfo& info = lobby->getInfo();
    info.hasRemoteAccess = 1;
    // Stands for a site with a local address; the branch without one sets its own zone below.
    info.remoteAccess.presetZone = LZ_Internet;

    char localHost[64] = {};
    // This one flag decides the host entry, the workflow's items and the target's address, so the
    // three always agree on whether the login starts locally.
    const bool local = remoteAccess && localHostText(*remoteAccess, localHost, sizeof localHost);
    fillHostEntry(record, address, local ? remoteAccess : nullptr);

    workflow_ = xcmworkflow::createWorkflow(heap_, queue_, &onWorkflowEvent, this, "RemoteTC");
    FATAL_ASSERT(workflow_);
    xcmworkflow::setDefaultTimeout(workflow_, LOGIN_TIMEOUT_MS);
    xcmworkflow::Item* first = xcmworkflow::getGroupFirstItem(xcmworkflow::createGroup(workflow_));
    const bool recorderType = typeCode == LOBBY_TYPE_RECORDER || typeCode == LOBBY_TYPE_CLOUD_ACCOUNT;
    // The check for local access must run first, so the login items are appended behind it. Which
    // ones follow depends on the stored type; a type not listed here has the host's type
    // determined first.
    if (local) {
      initCheckForLocalAccessItem(first, lobby);
      xcmworkflow::Item* next = xcmworkflow::appendItem(first);
      if (recorderType) {
        xcmworkflow::addKyvoLoginItems(next, lobby, 0);
      } else if (typeCode == LOBBY_TYPE_DEVICES) {
        initLoginTranscoderSiteItem(next, lobby);
      } else {
        initDetermineRemoteHostTypeItem(next, lobby);
      }
    } else {
      // Without a local address only a cloud account goes straight to its login items. A recorder,
      // too, has its type determined first.
      info.remoteAccess.presetZone = typeCode == LOBBY_TYPE_CLOUD_ACCOUNT ? LZ_Internet : LZ_None;
      if (typeCode == LOBBY_TYPE_CLOUD_ACCOUNT) {
        xcmworkflow::addKyvoLoginItems(first, lobby, 0);
      } else {
        initDetermineRemoteHostTypeItem(first, lobby);
      }
    }

    // The credentials come from the record and not from the address, because fillHostEntry may
    // have replaced them with the stored local ones.
    xcmworkflow::TargetInfo target;
    copyText(target.user, sizeof target.user, record.host.user);
    copyText(target.password, sizeof target.password, record.host.password);
    uint16_t port = address.port;
    // The login address decides between HTTP and HTTPS, the stored record only gives the port. A
    // secure login with a local address thus uses localHttpsPort, whatever port the login address
    // names.
    if (local) port = address.isSecure() ? remoteAccess->localHttpsPort : remoteAccess->localHttpPort;
    remoteTCTargetHost(local ? localHost : address.hostname, port, target.host, sizeof target.host);
    target.port = 0;
    target.secure = address.isSecure();
    // The workflow only borrows the record, so each place that frees it stops the workflow first.
    target.userData = record_;
    xcmworkflow::addTarget(workflow_, &target, 1, TARGET_STORAGE_BYTES);

    manager_->postEvent(makeLobbyEvent(LEK_Loading, lobby));
    // Opens the login for an outcome before the first step can report one; while done_ is set,
    // decide turns every outcome away.
    done_ = false;
    xcmworkflow::startNextGroup(workflow_);
  }

 private:
  // The host's entry from the login address and, when the stored site has a local address, its
  // stored record.
  static void fillHostEntry(RemoteHostRecord& record, const net::NetAddress& address,
                            const LobbyRemoteAccess* local) {
    LobbyDeviceEntry& host = record.host;
    const char16_t* name = u"Transcoder";
    copyText(host.name, LOBBY_LABEL_UNITS, name);
    copyText(host.user, sizeof host.user, address.user);
    copyText(host.password, sizeof host.password, address.password);
    copyText(host.externalHost, LOBBY_HOST_BYTES, address.hostname);
    const bool secure = address.isSecure();
    // The port belongs to one scheme and the other gets its default. A secure address with port
    // 8443 gives HTTPS 8443 and HTTP 80; a plain one with port 8080 gives HTTP 8080 and HTTPS 443.
    // Port 0 gives both defaults.
    host.externalHttpPort = secure ? 0 : address.port;
    host.externalHttpsPort = secure ? address.port : 0;
    if (host.externalHttpPort == 0) host.externalHttpPort = 80;
    if (host.externalHttpsPort == 0) host.externalHttpsPort = 443;
    copyText(host.externalUser, sizeof host.externalUser, address.user);
    copyText(host.externalPassword, sizeof host.externalPassword, address.password);
    if (record.typeCode == LOBBY_TYPE_CLOUD_ACCOUNT) {
      copyText(host.externalPasswordLong, sizeof host.externalPasswordLong, address.password);
    }
    host.useHttps = secure;
    host.line = 1;
    host.localHttpPort = 80;
    host.localHttpsPort = 443;
    // Without a local address the local ports stay at the defaults set above, and the login
    // credentials serve for both sides.
    if (!local) return;
    std::memcpy(host.localIpv4, local->localIpv4, 4);
    std::memcpy(host.localIpv6, local->localIpv6, 16);
    host.localHttpPort = local->localHttpPort;
    host.localHttpsPort = local->localHttpsPort;
    std::memcpy(host.mac, local->mac, 6);
    // User and password are replaced together, so a stored user is never paired with the password
    // of the login address. The external credentials keep those of the address.
    if (local->user[0]) {
      copyText(host.user, sizeof host.user, local->user);
      copyText(host.password, sizeof host.password, local->password);
    }
  }

  // A new login, a probe or a cancel ends the one in progress; its lobby is given up.
  void endLoginInProgress() {
    // Kept aside because lobby_ is cleared before the event is posted. With no login in progress
    // this is null and nothing is posted.
    Lobby* lobby = lobby_;
    stopWorkflow();
    lobby_ = nullptr;
    freeRecord();
    done_ = true;
    if (lobby) manager_->postEvent(makeLobbyEvent(LEK_Finished, lobby));
  }

  void stopWorkflow() {
    if (!workflow_) return;
    xcmworkflow::stop(workflow_);
    workflow_ = nullptr;
    // Makes the finishTask of the stopped login stale. If it was queued with generation 4 and a
    // new login stops the workflow first, the counter is 5 and the task leaves the new login
    // alone.
    ++loginGeneration_;
  }

  void freeRecord() {
    if (!record_) return;
    utils::heapDelete(heap_, record_);
    record_ = nullptr;
  }

  // Decides the outcome once; false when it was decided before.
  bool decide() {
    if (done_) return false;
    done_ = true;
    return true;
  }

  // Reports on the current lobby, so it has to run before lobby_ is cleared.
  void post(uint32_t kind) { manager_->postEvent(makeLobbyEvent(kind, lobby_)); }

  // The login's end: the workflow and the record go once the current event has been handled.
  void finishLater() {
    // The workflow is not stopped here because the caller is still inside that workflow's own
    // event callback.
    const uint32_t generation = loginGeneration_;
    sys::postTask(queue_, &LobbyBackendRemoteTCImpl::finishTask, this, &generation, sizeof generation);
  }

  static void finishTask(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<LobbyBackendRemoteTCImpl*>(context);
    FATAL_ASSERT(size == sizeof(uint32_t));
    uint32_t generation = 0;
    std::memcpy(&generation, payload, sizeof generation);
    if (generation != self->loginGeneration_) return;
    self->stopWorkflow();
    self->freeRecord();
    self->lobby_ = nullptr;
  }

  static void onWorkflowEvent(void* context, xcmworkflow::Workflow* workflow,
                              const xcmworkflow::WorkflowEvent& event) {
    auto* self = static_cast<LobbyBackendRemoteTCImpl*>(context);
    // An event of a workflow that has been stopped or replaced must not touch the current login.
    if (workflow != self->workflow_) return;
    self->handle(event);
  }

  // The outcome is decided once; a login whose outcome was a failure ends with event 9 however
  // its workflow ends.
  void handle(const xcmworkflow::WorkflowEvent& event) {
    switch (event.kind) {
      case xcmworkflow::XWE_WorkflowDone:
        // If a step has already reported the outcome, a workflow that runs to its end does not
        // load the lobby; it only gets LEK_Finished.
        if (decide() && lobby_) {
          // Lines that found the site full are reported, as the cameras of a cut list are.
          const uint32_t leftOut = fillRemoteTCLobby(lobby_, *record_, loginAddress_.isSecure());
          if (leftOut) {
            LobbyEvent limit = makeLobbyEvent(LEK_DeviceLimit, nullptr);
            limit.payload.deviceLimit.leftOut = leftOut;
            manager_->postEvent(limit);
          }
          post(LEK_Loaded);
        } else if (lobby_) {
          post(LEK_Finished);
        }
        // The lobby now belongs to whoever handles the event. Clearing the pointer keeps a cancel
        // that comes before finishTask from posting a second LEK_Finished for it.
        lobby_ = nullptr;
        finishLater();
        break;
      case xcmworkflow::XWE_TargetFailed:
        // The general error is posted only when no step gave a more exact reason before.
        // LEK_Finished follows in both cases.
        if (decide()) {
          LobbyEvent failed = makeLobbyEvent(LEK_InternalError, lobby_);
          failed.payload.internalError.message = WORKFLOW_FAILED;
          manager_->postEvent(failed);
        }
        if (lobby_) post(LEK_Finished);
        lobby_ = nullptr;
        finishLater();
        break;
      default: {
        const RemoteTCReport report = remoteTCReport(event.kind, event.code);
        if (report.kind == RTC_NO_REPORT) break;
        // A report that does not decide is passed on without a lobby and the login goes on. A
        // deciding one names the lobby but keeps lobby_, since the workflow's end still has to
        // post LEK_Finished.
        if (!report.decides) {
          manager_->postEvent(makeLobbyEvent(report.kind, nullptr));
        } else if (decide()) {
          LobbyEvent outcome = makeLobbyEvent(report.kind, lobby_);
          if (report.kind == LEK_Unsupported) outcome.payload.unsupported.reason = report.reason;
          manager_->postEvent(outcome);
        }
        break;
      }
    }
  }

  static void onProbeReply(void* context, const xcmplus::XcmHeader& header,
                           xcmplus::XcmInputStream&) {
    // Runs on a library thread, so it reads nothing of the object but the queue and leaves barrier
    // and generation to the task.
    auto* self = static_cast<LobbyBackendRemoteTCImpl*>(context);
    const ProbeAnswer answer{static_cast<uint32_t>(header.user), header.errorCode, header.connectFailure};
    sys::postTask(self->queue_, &LobbyBackendRemoteTCImpl::probeAnswerTask, self, &answer, sizeof answer);
  }

  static void probeAnswerTask(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<LobbyBackendRemoteTCImpl*>(context);
    FATAL_ASSERT(size == sizeof(ProbeAnswer));
    ProbeAnswer answer;
    std::memcpy(&answer, payload, sizeof answer);
    LobbyBackendProbeBarrier* barrier = self->barrier_;
    // No barrier means the probe was cancelled or answered; another generation means the answer
    // belongs to an earlier probe.
    if (!barrier || answer.generation != self->probeGeneration_) return;
    // Cleared before the barrier is called, because the barrier can call back into this object.
    self->barrier_ = nullptr;
    // Success is followed by probeFinished as well: the barrier ends its round only when the
    // winner has finished.
    if (answer.errorCode == 0 || answer.errorCode == ERROR_ACCESS_DENIED) barrier->probeSucceeded(self);
    barrier->probeFinished(self, probeFailure(answer.connectFailure));
  }

  utils::IHeap* heap_;
  LobbyManager* manager_;
  sys::TaskQueueManaged* queue_;
  xcmworkflow::Workflow* workflow_ = nullptr;
  // Set while a login still owes this lobby an event, and null once the lobby is handed on or
  // given up.
  Lobby* lobby_ = nullptr;
  LobbyBackendProbeBarrier* barrier_ = nullptr;
  std::shared_ptr<xcmplus::XcmClient> probeClient_;
  net::NetAddress loginAddress_;
  // True between logins, so that a late event finds nothing to decide.
  bool done_ = true;
  // Owned here and allocated from heap_; the workflow's target holds a plain pointer to it.
  RemoteHostRecord* record_ = nullptr;
  uint8_t capabilityCheck_ = 1;
  uint32_t loginGeneration_ = 0;
  uint32_t probeGeneration_ = 0;
};

LobbyBackendRemoteTC* createLobbyBackendRemoteTC(utils::IHeap* heap, LobbyManager* manager,
                                                 sys::TaskQueueManaged* queue) {
  FATAL_ASSERT(heap && manager && queue);
  return utils::heapNew<LobbyBackendRemoteTCImpl>(heap, heap, manager, queue);
}

void destroyLobbyBackendRemoteTC(LobbyBackendRemoteTC* backend) {
  if (!backend) return;
  // The cast relies on the back-end having come from createLobbyBackendRemoteTC.
  auto* impl = static_cast<LobbyBackendRemoteTCImpl*>(backend);
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace lby
