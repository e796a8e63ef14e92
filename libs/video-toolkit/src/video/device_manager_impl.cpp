/*
 * Keeps the list of devices and turns what the protocol library reports on its callbacks into
 * events that listeners receive in batches on the main task queue. Callbacks only collect data
 * under a lock and post a task with the manager as context; the task then reads the devices again
 * by UUID or URL, since they may have changed or gone by then. Certificates wait as heap-owned
 * requests until the user approves or discards them, and address moves over plain transport wait
 * in the same way. Devices are created first and listed by a separate call. Teardown must end
 * timers, callbacks and tasks before the memory they point to is freed.
 */
#include "device_manager_impl.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "device_impl.h"
#include "foundation/net/certificate_approvals.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/wall_clock.h"
#include "foundation/utils/heap.h"
#include "video/configuration/device_discovery_manager.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

namespace {

// Bytes reserved up front in both certificate buffers, 524288 each. It is no limit: a larger
// backlog makes the vector grow.
constexpr size_t CERT_QUEUE_CAPACITY = 0x80000;
// Taken off the end of a route's validity on resume, so that a route about to end counts as
// expired already. It is in the unit of sys::utcTimeNow().
constexpr uint64_t RESUME_MARGIN_TICKS = 900000;

// Header of a record in the certificate check queue; the certificate bytes follow it.
struct CertRecord {
  // Sized like the request's own field, because certificateTask copies that many bytes from here
  // into the request.
  char url[sizeof(CertificateRequest::url)];
  uint32_t kind;
  // Number of certificate bytes behind this header. The reader steps by it, so a wrong count would
  // misplace every later record in the buffer.
  uint64_t count;
  uint8_t flag;
};

// Valid only for nodes that are devices. The list head devices_ is a bare node, so loops must stop
// at it before they cast.
DeviceImpl* asImpl(utils::intrusive_list_node* node) { return static_cast<DeviceImpl*>(node); }

// An all-zero address stands for a MAC that is not known. Such a device is neither looked up in
// discovery nor matched by findDeviceByMac.
bool isZeroMac(const uint8_t* mac) {
  static const uint8_t zero[6] = {};
  return std::memcmp(mac, zero, 6) == 0;
}

}  // namespace

// The certificate callback and the connect time-out are static settings of XcmClient, not of one
// manager. The callback holds a raw pointer to this object, which destroyDeviceManager takes back
// before it deletes the manager. The reconnect timer is not running yet; start() sets it.
DeviceManagerImpl::DeviceManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                     cfg::DeviceDiscoveryManager* discovery,
                                     uint32_t reconnectPeriodMs)
    : heap_(heap), mainQueue_(mainQueue), reconnectPeriodMs_(reconnectPeriodMs),
      discovery_(discovery) {
  events_.reserve(128);
  certWrite_.reserve(CERT_QUEUE_CAPACITY);
  certRead_.reserve(CERT_QUEUE_CAPACITY);
  // Every certificate goes to the user; nothing is approved on its own.
  xcmplus::XcmClient::setCertificateCheckingMode(1, false, &onCertificate, this);
  xcmplus::XcmClient::setConnectTimeout(10000);
}

// A listener may destroy the manager from inside drainTask. The flag lives on that drain's stack,
// so the drain can still read it afterwards and return without touching a member.
DeviceManagerImpl::~DeviceManagerImpl() {
  if (drainDestroyed_) *drainDestroyed_ = true;
  discardPendingCertificates();
}

void DeviceManagerImpl::start() {
  xcmplus::System::setTimer(reconnectPeriodMs_, reconnectPeriodMs_, &onReconnectTimer, this,
                            xcmplus::noPayload);
}

void DeviceManagerImpl::stop() {
  // The callback and context must be the same pair that start() passed, with both periods zero.
  xcmplus::System::setTimer(0, 0, &onReconnectTimer, this, xcmplus::noPayload);
}

void DeviceManagerImpl::onReconnectTimer(void* context, const xcmplus::XcmHeader&,
                                         xcmplus::XcmInputStream&) {
  auto* self = static_cast<DeviceManagerImpl*>(context);
  // The clients are taken under the lock and connected outside it: a connect may post events.
  std::vector<std::shared_ptr<xcmplus::XcmClient>> clients;
  // Set when a device counts as disconnected although its connection is open, which a plain
  // connect cannot repair.
  bool restart = false;
  {
    sys::ScopedLock lock(self->devicesMutex_);
    for (auto* n = self->devices_.next; n != &self->devices_; n = n->next) {
      // Only these two states are retried. A device that waits for a certificate decision or
      // answered with the wrong MAC is left alone until its state changes.
      uint32_t state = asImpl(n)->getState();
      if (state == DS_Connecting || state == DS_Disconnected) {
        // The shared pointer keeps the client alive for the connect below, even if its device is
        // destroyed once the lock is released.
        clients.push_back(asImpl(n)->client());
        restart = restart || (state == DS_Disconnected && clients.back()->isConnected());
      }
    }
  }
  for (auto& c : clients) {
    c->connect();
  }
  // A connect of an open connection does nothing: a run that failed on one (a request timed
  // out, the device stayed unready) starts again on the main thread, where devices go.
  if (restart && self->restartPosted_.exchange(1) == 0) {
    // The exchange lets one restart task wait at a time, however often the timer fires before the
    // main thread gets to it.
    sys::postTask(self->mainQueue_, &restartTask, self, nullptr, 0);
  }
}

void DeviceManagerImpl::restartTask(void* context, void*, uint64_t) {
  auto* self = static_cast<DeviceManagerImpl*>(context);
  // Cleared before the scan, so a timer run that finds another stalled device from here on can
  // post a new task.
  self->restartPosted_.store(0);
  std::vector<DeviceImpl*> stalled;
  {
    sys::ScopedLock lock(self->devicesMutex_);
    for (auto* n = self->devices_.next; n != &self->devices_; n = n->next) {
      // Tested again because the state may have changed between the timer and this task.
      if (asImpl(n)->getState() == DS_Disconnected && asImpl(n)->client()->isConnected()) {
        stalled.push_back(asImpl(n));
      }
    }
  }
  // Runs with the list unlocked, as a device's mutex comes before devices_ in the lock order. The
  // raw pointers hold because devices are destroyed on this same thread.
  for (DeviceImpl* d : stalled) {
    d->connect(true);
  }
}

// The event carries the device pointer, which unlistEvents takes out of the queue before the
// device is freed. The lookup task cannot be filtered that way, so it gets the UUID and finds the
// device anew.
void DeviceManagerImpl::postStateChange(DeviceImpl* device, uint32_t state) {
  if (state == DS_Disconnected || state == DS_MacMismatch) {
    // The lookup runs on the main thread, where no device lock is held.
    sys::postTask(mainQueue_, &lookupTask, this, device->getId(), sizeof(sys::UUID));
  }
  DeviceEvent e{};
  e.kind = DE_StateChanged;
  e.device = device;
  e.payload.state = state;
  postEvent(e);
}

void DeviceManagerImpl::postEvent(const DeviceEvent& event) {
  {
    sys::ScopedLock lock(eventMutex_);
    events_.push_back(event);
  }
  // Only the first event after a drain posts a task. Three events in a row make one task: the
  // first exchange gives 0, the next two give 1, and the single drain hands out all three.
  if (drainPosted_.exchange(1) == 0) {
    sys::postTask(mainQueue_, &drainTask, this, nullptr, 0);
  }
}

void DeviceManagerImpl::drainTask(void* context, void*, uint64_t) {
  auto* self = static_cast<DeviceManagerImpl*>(context);
  {
    sys::ScopedLock lock(self->eventMutex_);
    // Reset under the same lock as the swap. An event added after it finds 0 and posts a new
    // drain, so none is left in the queue without a task. An event added just before it may post
    // one drain too many, which then finds an empty queue.
    self->drainPosted_.store(0);
    self->batch_.swap(self->events_);
    self->events_.clear();
  }
  // Listeners run without the lock; events they cause arrive with the next drain. A listener
  // may destroy the manager: the drain ends there.
  bool destroyed = false;
  self->drainDestroyed_ = &destroyed;
  // A copy, since a callback may add or remove listeners while the loop runs. One added now gets
  // its first events with the next drain.
  std::vector<Listener> listeners = self->listeners_;
  for (const Listener& l : listeners) {
    if (!self->isListening(l)) {
      continue;
    }
    // Read anew for each listener: an earlier one may have destroyed a device, which takes that
    // device's events out of batch_. Listeners must therefore accept a null pointer with a count
    // of 0.
    const DeviceEvent* events = self->batch_.empty() ? nullptr : self->batch_.data();
    l.callback(l.context, events, static_cast<uint32_t>(self->batch_.size()));
    if (destroyed) return;
  }
  self->drainDestroyed_ = nullptr;
  self->batch_.clear();
}

void DeviceManagerImpl::lookupTask(void* context, void* payload, uint64_t) {
  auto* self = static_cast<DeviceManagerImpl*>(context);
  sys::UUID uuid;
  std::memcpy(&uuid, payload, sizeof uuid);
  // The device may have been destroyed, or have reconnected, since the task was posted; both end
  // the lookup here.
  Device* device = self->findDevice(uuid);
  if (!device || !self->discovery_) {
    return;
  }
  uint32_t state = device->getState();
  if (state != DS_Disconnected && state != DS_MacMismatch) {
    return;
  }
  const uint8_t* mac = device->getMacAddress();
  // The MAC is the search key, so a device that never told its own cannot be looked up.
  if (isZeroMac(mac)) {
    return;
  }
  // A record of an earlier scan at the address the device no longer answers at tells nothing new
  // and would be the answer for good: it goes, so that the lookup scans again.
  const NetworkAccess access = static_cast<DeviceImpl*>(device)->accessSnapshot();
  cfg::DiscoveredDevice known;
  // Repeats because discovery may hold several records for one MAC. It ends when no record is
  // left, when the record names a different address, or when the removal fails, so it cannot spin
  // on a record that stays.
  while (self->discovery_->findDevice(mac, known) && known.ipv4 == access.localIPv4 &&
         std::memcmp(known.ipv6, access.localIPv6, 16) == 0 && self->discovery_->removeDevice(mac)) {
  }
  // The device goes along as a raw pointer. freeDevice cancels lookups by the same callback and
  // context before it frees the device.
  self->discovery_->lookupDevice(mac, &onLookup, device);
}

void DeviceManagerImpl::onLookup(void* context, const cfg::LookupEntry*,
                                 const cfg::DiscoveredDevice* record) {
  // No record means no new address, so the device stays where it is.
  if (!record) {
    return;
  }
  // Runs under the discovery lock: only a task is posted, the device is read on the main thread.
  auto* device = static_cast<DeviceImpl*>(context);
  AddressMove move{};
  // The UUID is sent instead of the pointer, as the device may be destroyed before addressTask
  // runs.
  move.uuid = *device->getId();
  move.ipv4 = record->ipv4;
  std::memcpy(move.ipv6, record->ipv6, 16);
  sys::postTask(device->manager()->mainQueue_, &addressTask, device->manager(), &move, sizeof move);
}

void DeviceManagerImpl::addressTask(void* context, void* payload, uint64_t) {
  auto* self = static_cast<DeviceManagerImpl*>(context);
  AddressMove move;
  std::memcpy(&move, payload, sizeof move);
  auto* device = static_cast<DeviceImpl*>(self->findDevice(move.uuid));
  if (!device) {
    return;
  }
  NetworkAccess access = device->accessSnapshot();
  // Both addresses must be equal to count as no move. A change of the IPv6 address alone is still
  // reported and followed.
  if (access.localIPv4 == move.ipv4 && std::memcmp(access.localIPv6, move.ipv6, 16) == 0) {
    return;
  }
  DeviceEvent e{};
  e.kind = DE_AddressChanged;
  e.device = device;
  e.payload.address.ipv4 = move.ipv4;
  std::memcpy(e.payload.address.ipv6, move.ipv6, 16);
  // Queued before the decision below, so listeners hear of the new address also when the device
  // keeps its old one or the move is held.
  self->postEvent(e);
  if (device->flags() & DF_KeepAddresses) {
    return;
  }
  if (device->secure() == 1) {
    // Over TLS the new peer must present a certificate approved for that address, or the user
    // approves it, before any credentials are sent.
    device->followAddress(move.ipv4, move.ipv6);
    return;
  }
  // Plain transport: held until the user confirms the move.
  std::erase_if(self->heldMoves_, [&](const HeldMove& h) { return h.device == device; });
  // The erase above leaves at most one held move per device: a newer address replaces an older one
  // that was not confirmed.
  HeldMove held{device, move.ipv4, {}};
  std::memcpy(held.ipv6, move.ipv6, 16);
  self->heldMoves_.push_back(held);
}

// Gives true only if a move was held for the device. The move is used up, so a second call gives
// false until discovery reports another one. Main thread only, like heldMoves_.
bool DeviceManagerImpl::approveAddressChange(Device* device) {
  for (size_t i = 0; i < heldMoves_.size(); ++i) {
    if (heldMoves_[i].device == device) {
      // Copied out first, since the erase invalidates the element.
      HeldMove held = heldMoves_[i];
      heldMoves_.erase(heldMoves_.begin() + static_cast<ptrdiff_t>(i));
      held.device->followAddress(held.ipv4, held.ipv6);
      return true;
    }
  }
  return false;
}

// Called by the library while a connection waits for the check. It only appends the record and the
// certificate bytes to certWrite_; parsing, device lookup and events are left to certificateTask
// on the main thread.
void DeviceManagerImpl::onCertificate(void* context, const xcmplus::XcmHeader& header,
                                      xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<DeviceManagerImpl*>(context);
  CertRecord record{};
  // The last digit of the command gives the flag and the rest the kind: 0x00601021 becomes kind 1
  // with flag 1. Other commands queue nothing.
  switch (header.command) {
    case 0x00600c20: record.kind = 0; record.flag = 0; break;
    case 0x00600c21: record.kind = 0; record.flag = 1; break;
    case 0x00601020: record.kind = 1; record.flag = 0; break;
    case 0x00601021: record.kind = 1; record.flag = 1; break;
    default: return;
  }
  // A null URL becomes an empty one, and a URL that is too long is cut to the field and still
  // terminated.
  std::snprintf(record.url, sizeof record.url, "%s", header.url ? header.url : "");
  record.count = payload.unread();
  bool wasEmpty;
  {
    sys::ScopedLock lock(self->certQueueMutex_);
    // certificateTask takes the whole buffer in one swap, so a buffer that is not empty already
    // has a task on its way.
    wasEmpty = self->certWrite_.empty();
    const auto* h = reinterpret_cast<const uint8_t*>(&record);
    self->certWrite_.insert(self->certWrite_.end(), h, h + sizeof record);
    self->certWrite_.insert(self->certWrite_.end(), payload.current(),
                            payload.current() + payload.unread());
  }
  if (wasEmpty) {
    sys::postTask(self->mainQueue_, &certificateTask, self, nullptr, 0);
  }
}

void DeviceManagerImpl::certificateTask(void* context, void*, uint64_t) {
  auto* self = static_cast<DeviceManagerImpl*>(context);
  {
    sys::ScopedLock lock(self->certQueueMutex_);
    self->certRead_.swap(self->certWrite_);
  }
  size_t at = 0;
  // Walks the records one after another. A record with 1000 certificate bytes moves the offset by
  // sizeof(CertRecord) + 1000.
  while (at + sizeof(CertRecord) <= self->certRead_.size()) {
    CertRecord record;
    // Copied out rather than read in place: a record that follows a certificate of odd length is
    // not aligned.
    std::memcpy(&record, self->certRead_.data() + at, sizeof record);
    const uint8_t* bytes = self->certRead_.data() + at + sizeof record;
    // Moved on before the checks below, so that a record skipped by continue does not hold up the
    // loop.
    at += sizeof record + record.count;
    record.url[sizeof record.url - 1] = 0;
    char host[128] = {};
    uint16_t port = 0;
    uint32_t flags = 0;
    net::parseAddress(record.url, host, &port, nullptr, 0, nullptr, 0, &flags);
    CertificateRequest* request = nullptr;
    {
      sys::ScopedLock lock(self->pendingMutex_);
      // One request stands for a host and port. Repeated connection attempts to the same device do
      // not ask the user again while the first request is open.
      bool known = std::any_of(self->pending_.begin(), self->pending_.end(), [&](auto* r) {
        return r->port == port && std::strcmp(r->host, host) == 0;
      });
      if (known || self->pending_.size() >= MAX_PENDING_CERTIFICATES) {
        continue;
      }
      request = utils::heapNew<CertificateRequest>(self->heap_);
      request->kind = record.kind;
      std::memcpy(request->url, record.url, sizeof request->url);
      std::memcpy(request->host, host, sizeof request->host);
      request->port = port;
      request->certificate.assign(bytes, bytes + record.count);
      self->pending_.push_back(request);
    }
    // May find nothing, when the device is not listed yet. The event then goes out with a null
    // device, and addDevice sets the waiting state later from the pending request.
    DeviceImpl* device = self->findByUrl(record.url);
    if (device) {
      device->setState(DS_CertificatePending);
    }
    DeviceEvent e{};
    e.kind = DE_CertificateRequested;
    e.device = device;
    e.payload.certificate.flag = record.flag;
    // The event only borrows the request; pending_ owns it until it is approved or discarded.
    e.payload.certificate.request = request;
    self->postEvent(e);
  }
  self->certRead_.clear();
}

// Both callers hold pendingMutex_, and findByUrl takes devicesMutex_ inside it, which is the
// documented order. The request itself stays in pending_; freeing it is up to the caller.
DeviceImpl* DeviceManagerImpl::approve(CertificateRequest* request, bool changeState) {
  DeviceImpl* device = findByUrl(request->url);
  // The reconnect timer passes over a device that waits for a certificate. Setting it to
  // connecting makes the next timer run take it up again.
  if (changeState && device && device->getState() != DS_Connecting) {
    device->setState(DS_Connecting);
  }
  // This client exists only to hand the approval for the URL to the library; it is not the
  // device's own.
  xcmplus::XcmClient client(request->url, 0, 0);
  client.approved(request->certificate);
  // The device's web server shows the same certificate on its HTTPS port: requests there (the
  // snapshots among them) are checked against this approval, by fingerprint.
  uint8_t fingerprint[net::CERTIFICATE_FINGERPRINT_SIZE];
  if (!net::certificateFingerprint(request->certificate.data(), request->certificate.size(),
                                   fingerprint)) {
    return device;
  }
  net::approveCertificate(request->host, request->port, fingerprint);
  // Without a listed device the HTTPS port is unknown and only the request's port is approved.
  // With request port 322 and HTTPS port 443 both are approved; if both are 443, one call is
  // enough.
  const uint16_t httpsPort = device ? device->httpsPort() : 0;
  if (httpsPort && httpsPort != request->port) {
    net::approveCertificate(request->host, httpsPort, fingerprint);
  }
  return device;
}

// Notes what the device held while its client can still be read. The values are copied, since the
// device is freed before revocationTask runs. The device must be out of the list by then, or
// revokeUnused would find it and keep the approval.
void DeviceManagerImpl::revokeApprovals(DeviceImpl* device) {
  std::shared_ptr<xcmplus::XcmClient> client = device->client();
  net::NetAddress address;
  address.init();
  address.parseURL(client->getUrl());
  // A device that got no usable URL has no host an approval could belong to.
  if (!address.hostname[0]) return;
  {
    // Another line of the same device keeps the approval.
    sys::ScopedLock lock(devicesMutex_);
    for (auto* n = devices_.next; n != &devices_; n = n->next) {
      if (asImpl(n) != device && std::strcmp(asImpl(n)->client()->getUrl(), client->getUrl()) == 0) {
        return;
      }
    }
  }
  // One task handles every entry added until it runs. Posting before the push is in order, because
  // the task runs on this same main thread and so only later.
  if (revocations_.empty()) sys::postTask(mainQueue_, &revocationTask, this, nullptr, 0);
  revocations_.push_back({client->getUrl(), address.hostname, address.port, device->httpsPort()});
}

void DeviceManagerImpl::revocationTask(void* context, void*, uint64_t) {
  static_cast<DeviceManagerImpl*>(context)->revokeUnused();
}

void DeviceManagerImpl::revokeUnused() {
  std::vector<Revocation> revocations;
  // Taken out whole, so that a removal after this point finds the list empty and posts a task of
  // its own.
  revocations.swap(revocations_);
  for (const Revocation& r : revocations) {
    bool used = false;
    {
      sys::ScopedLock lock(devicesMutex_);
      for (auto* n = devices_.next; n != &devices_ && !used; n = n->next) {
        net::NetAddress address;
        address.init();
        address.parseURL(asImpl(n)->client()->getUrl());
        const uint16_t httpsPort = asImpl(n)->httpsPort();
        // Host names compare without regard to case. An entry with port 322 and HTTPS port 443 is
        // kept by a device at that host on port 322, and also by one on another port whose HTTPS
        // port is 443.
        used = strcasecmp(address.hostname, r.host.c_str()) == 0 &&
               (address.port == r.port || (httpsPort && httpsPort == r.httpsPort));
      }
    }
    if (used) continue;
    xcmplus::XcmClient client(r.url.c_str(), 0, 0);
    client.revokeApproval();
    net::revokeCertificate(r.host.c_str(), r.port);
    if (r.httpsPort && r.httpsPort != r.port) net::revokeCertificate(r.host.c_str(), r.httpsPort);
  }
}

void DeviceManagerImpl::approveCertificate(CertificateRequest* request) {
  sys::ScopedLock lock(pendingMutex_);
  // The pointer is compared with the pending ones before it is read, so a request that was already
  // approved or discarded does nothing here.
  auto it = std::find(pending_.begin(), pending_.end(), request);
  if (it == pending_.end()) {
    return;
  }
  approve(request, true);
  pending_.erase(it);
  // Must come before the delete: an event still in the queue would otherwise hand listeners a
  // pointer to freed memory.
  unlistCertificateEvents(request);
  utils::heapDelete(heap_, request);
}

void DeviceManagerImpl::approveAllCertificates() {
  // The devices keep their state, which the reconnect timer passes over: a device whose waiting
  // connection has ended in the meantime (the connect time-out) is connected here. A connection
  // that still waits goes on with the approval; its connect does nothing.
  std::vector<std::shared_ptr<xcmplus::XcmClient>> clients;
  {
    sys::ScopedLock lock(pendingMutex_);
    for (CertificateRequest* r : pending_) {
      // A certificate whose URL belongs to no listed device is approved all the same; there is
      // just nothing to connect.
      if (DeviceImpl* device = approve(r, false)) clients.push_back(device->client());
    }
    // A request whose event has not reached the listeners yet goes with the event.
    unlistCertificateEvents(nullptr);
    for (CertificateRequest* r : pending_) utils::heapDelete(heap_, r);
    pending_.clear();
  }
  for (auto& c : clients) {
    c->connect();
  }
}

// Frees the requests without approving them. Device states are not touched here.
void DeviceManagerImpl::discardPendingCertificates() {
  sys::ScopedLock lock(pendingMutex_);
  // A request whose event has not reached the listeners yet goes with the event.
  unlistCertificateEvents(nullptr);
  for (CertificateRequest* r : pending_) {
    utils::heapDelete(heap_, r);
  }
  pending_.clear();
}

bool DeviceManagerImpl::hasPendingCertificates() const {
  sys::ScopedLock lock(pendingMutex_);
  return !pending_.empty();
}

void DeviceManagerImpl::setNetworkMode(uint32_t mode) {
  // The check interval is set again only when the mode really changes, while the time-outs below
  // are set on every call. Going from 0 to 1 raises the interval from 3 to 10, the connect
  // time-out to 10000 and the default one to 30000. Another mode gets interval 3 and leaves the
  // time-outs as they are.
  if (networkMode_.exchange(mode) != mode) {
    sys::ScopedLock lock(devicesMutex_);
    for (auto* n = devices_.next; n != &devices_; n = n->next) {
      asImpl(n)->client()->setLiveCheckInterval(mode == 1 ? 10 : 3);
    }
  }
  if (mode == 0) {
    xcmplus::XcmClient::setConnectTimeout(3000);
    xcmplus::XcmClient::setDefaultTimeout(3000);
  } else if (mode == 1) {
    xcmplus::XcmClient::setConnectTimeout(10000);
    xcmplus::XcmClient::setDefaultTimeout(30000);
  }
}

void DeviceManagerImpl::suspend() {
  uint64_t now = sys::utcTimeNow();
  {
    sys::ScopedLock lock(devicesMutex_);
    for (auto* n = devices_.next; n != &devices_; n = n->next) {
      DeviceImpl* d = asImpl(n);
      // Devices reached through a managing device are left out. resume() skips the same ones, so
      // the two conditions must stay alike.
      if (d->getManagementInfo()->type != DeviceManagementInfo::MST_None) continue;
      d->stampRoutes(now);
    }
  }
  // The timer ends before the library is suspended, so that no new round of connects is started in
  // between.
  stop();
  xcmplus::System::setSuspendState(2);
}

void DeviceManagerImpl::resume() {
  // Tells only about the latest resume, so it is cleared before the routes are checked.
  stale_ = 0;
  uint64_t now = sys::utcTimeNow();
  std::vector<DeviceImpl*> expired;
  {
    sys::ScopedLock lock(devicesMutex_);
    for (auto* n = devices_.next; n != &devices_; n = n->next) {
      DeviceImpl* d = asImpl(n);
      if (d->getManagementInfo()->type != DeviceManagementInfo::MST_None) continue;
      NetworkAccess a = d->accessSnapshot();
      bool local = networkMode_.load() == 0;
      // The mode decides which route counts: mode 0 checks the local one, any other mode the
      // remote one.
      uint64_t stamp = local ? a.localTimeStamp : a.remoteTimeStamp;
      uint64_t validity = local ? a.localValidity : a.remoteValidity;
      // Unsigned: a route never stamped (all ones, validity 0) stays far above now.
      if (stamp + validity - RESUME_MARGIN_TICKS < now) {
        // With stamp 5000000 and validity 2000000 the limit is 6100000, so the route counts as
        // expired once now is above that.
        expired.push_back(d);
      }
    }
  }
  for (DeviceImpl* d : expired) {
    stale_ = 1;
    DeviceEvent e{};
    e.kind = DE_RouteExpired;
    e.device = d;
    postEvent(e);
  }
  // Undoes suspend() in reverse: first the library, then the timer that makes it connect.
  xcmplus::System::setSuspendState(0);
  start();
}

// The context identifies a listener. Adding the same context again replaces its callback instead
// of calling it twice.
void DeviceManagerImpl::addListener(DeviceEventCallback callback, void* context) {
  for (Listener& l : listeners_) {
    if (l.context == context) {
      l.callback = callback;
      return;
    }
  }
  listeners_.push_back({context, callback});
}

// A null callback removes the context's listener whatever its callback is.
void DeviceManagerImpl::removeListener(DeviceEventCallback callback, void* context) {
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.context == context && (!callback || l.callback == callback);
  });
}

// Makes the device and starts its connection but does not list it; searches and the reconnect
// timer see it only after addDevice. Gives null when a listed device already has the UUID. A
// missing network access or an all-zero UUID fails the assertion.
Device* DeviceManagerImpl::createDevice(const DeviceDesc& desc) {
  FATAL_ASSERT_MSG(desc.networkAccess != nullptr, "deviceDesc.networkAccess");
  uint64_t halves[2];
  std::memcpy(halves, desc.deviceId.bytes, sizeof halves);
  FATAL_ASSERT_MSG(halves[0] != 0 || halves[1] != 0, "sys::isValidUUID(deviceDesc.deviceId)");
  if (findDevice(desc.deviceId)) {
    return nullptr;
  }
  DeviceImpl* device;
  {
    sys::ScopedLock lock(devicesMutex_);
    uint32_t mode = networkMode_.load();
    net::NetAddress address;
    // An address that has no URL of its own fails the connection rather than reaching another.
    char url[DEVICE_URL_BYTES] = {};
    if (!DeviceImpl::urlRecord(*desc.networkAccess, desc.secure, mode, address) ||
        !address.toURL(url, sizeof url, true)) {
      url[0] = 0;
    }
    device = utils::heapNew<DeviceImpl>(heap_, this, url, mode, desc);
    device->setVerification(verification_);
    // The same rule as in setNetworkMode, which reaches listed devices only; the two must be
    // changed together.
    device->client()->setLiveCheckInterval(mode == 1 ? 10 : 3);
  }
  device->connect(true);
  return device;
}

void DeviceManagerImpl::addDevice(Device* device) {
  auto* d = static_cast<DeviceImpl*>(device);
  uint8_t reported = 0;
  {
    sys::ScopedLock lock(devicesMutex_);
    // Inserting before the head puts the device at the end, so the list keeps the order of adding
    // and searches give the device added first.
    utils::intrusive_list_node::insertBefore(d, &devices_);
    d->subscribeMessages();
    // A camera added after its recorder reported its switch starts with that state.
    const DeviceManagementInfo* info = d->getManagementInfo();
    if (info->type == DeviceManagementInfo::MST_Kyvo) {
      for (const ReportedSwitch& r : reportedSwitches_) {
        if (r.id == info->id) reported = r.state;
      }
      // Stored states are 1 for on and 2 for off, so 0 means that no recorder has reported this
      // camera.
      if (reported) d->setSwitchState(reported);
    }
  }
  DeviceEvent e{};
  e.kind = DE_DeviceAdded;
  e.device = d;
  std::memcpy(e.payload.uuid, d->getId()->bytes, 16);
  // Handed over within this call, so listeners know the device before the switch event queued
  // below reaches them.
  giveAtOnce(e);
  if (reported) {
    DeviceEvent changed{};
    changed.kind = DE_SwitchChanged;
    changed.device = d;
    changed.payload.on = reported == 1;
    postEvent(changed);
  }
  // The certificate may have arrived before the device was listed, when certificateTask could not
  // find it by URL. The state is made up for here.
  bool pending = false;
  {
    sys::ScopedLock lock(pendingMutex_);
    std::shared_ptr<xcmplus::XcmClient> c = d->client();
    for (CertificateRequest* r : pending_) {
      if (std::strcmp(r->url, c->getUrl()) == 0) pending = true;
    }
  }
  if (pending) {
    d->setState(DS_CertificatePending);
  }
}

// A listener an earlier one removed is not called: its context may be gone.
bool DeviceManagerImpl::isListening(const Listener& listener) const {
  // Both fields must match: a listener whose callback was replaced during the round counts as gone
  // too.
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& x) {
    return x.context == listener.context && x.callback == listener.callback;
  });
}

// Calls the listeners directly instead of through the queue. The event lives on the caller's
// stack, so a listener must not keep the pointer. Main thread only, and with no lock held.
void DeviceManagerImpl::giveAtOnce(const DeviceEvent& event) {
  std::vector<Listener> listeners = listeners_;
  for (const Listener& l : listeners) {
    if (isListening(l)) {
      l.callback(l.context, &event, 1);
    }
  }
}

// Clears the three places that keep a device pointer: the queue, the batch a drain is handing out,
// and the held moves. Only the queue needs the lock, as the other two belong to the main thread.
void DeviceManagerImpl::unlistEvents(const Device* device) {
  {
    sys::ScopedLock lock(eventMutex_);
    std::erase_if(events_, [&](const DeviceEvent& e) { return e.device == device; });
  }
  std::erase_if(batch_, [&](const DeviceEvent& e) { return e.device == device; });
  std::erase_if(heldMoves_, [&](const HeldMove& h) { return h.device == device; });
}

void DeviceManagerImpl::unlistCertificateEvents(const CertificateRequest* request) {
  sys::ScopedLock lock(eventMutex_);
  std::erase_if(events_, [&](const DeviceEvent& e) {
    // A null request matches every certificate event; events of other kinds stay in the queue.
    return e.kind == DE_CertificateRequested && (!request || e.payload.certificate.request == request);
  });
}

// Expects a device that is already out of the list and has its own callbacks removed. The steps
// are ordered so that whatever could still reach the device ends before the delete.
void DeviceManagerImpl::freeDevice(DeviceImpl* d, bool disconnect) {
  if (discovery_) {
    // onLookup reads the device through its raw context pointer, so no lookup may be left open.
    discovery_->cancelLookups(&onLookup, d);
  }
  if (disconnect) {
    d->client()->disconnect();
  }
  DeviceEvent e{};
  e.kind = DE_DeviceDestroyed;
  e.device = d;
  std::memcpy(e.payload.uuid, d->getId()->bytes, 16);
  // Listeners can still use the device here. It has to be given at once: a queued event would be
  // removed by unlistEvents just below.
  giveAtOnce(e);
  // Every library callback of the device ends before its events are taken out and it is freed.
  xcmplus::System::unregisterCallback(nullptr, d);
  unlistEvents(d);
  utils::heapDelete(heap_, d);
}

void DeviceManagerImpl::destroyDevice(Device* device, bool disconnect) {
  auto* d = static_cast<DeviceImpl*>(device);
  d->removeCallbacks();
  {
    sys::ScopedLock lock(devicesMutex_);
    // A device that was created but never added is not in the list and can be destroyed all the
    // same.
    if (d->isLinked()) {
      utils::intrusive_list_node::unlink(d);
    }
  }
  // After the unlink, so that the device does not count as a holder of its own approval, and
  // before the free, since its client and ports are read.
  revokeApprovals(d);
  freeDevice(d, disconnect);
}

// Unlike destroyDevice, this notes no revocations, so the approvals of these devices stay in
// force.
void DeviceManagerImpl::destroyAllDevices(bool disconnect) {
  // The list is taken whole under the lock; callbacks are removed and devices freed outside it,
  // since a running callback of a device may wait for that lock.
  std::vector<DeviceImpl*> all;
  {
    sys::ScopedLock lock(devicesMutex_);
    reportedSwitches_.clear();
    while (devices_.next != &devices_) {
      DeviceImpl* d = asImpl(devices_.next);
      utils::intrusive_list_node::unlink(d);
      all.push_back(d);
    }
  }
  // Two passes, so that no device is freed while another one of the list still has its callbacks.
  for (DeviceImpl* d : all) {
    d->removeCallbacks();
  }
  for (DeviceImpl* d : all) {
    freeDevice(d, disconnect);
  }
  sys::ScopedLock lock(eventMutex_);
  // Takes out what is left, such as events that belong to no device.
  events_.clear();
}

uint32_t DeviceManagerImpl::getDeviceCount() const {
  sys::ScopedLock lock(devicesMutex_);
  return static_cast<uint32_t>(utils::intrusive_list_node::count(&devices_));
}

Device* DeviceManagerImpl::findDeviceByMac(const uint8_t mac[6], uint32_t line) const {
  sys::ScopedLock lock(devicesMutex_);
  for (auto* n = devices_.next; n != &devices_; n = n->next) {
    DeviceImpl* d = asImpl(n);
    const uint8_t* m = d->getMacAddress();
    if ((line == 0 || d->getLine() == line) && !isZeroMac(m) && std::memcmp(m, mac, 6) == 0) {
      return d;
    }
  }
  return nullptr;
}

// The lock is released on return, so the pointer stays good only on the main thread, where devices
// are destroyed.
Device* DeviceManagerImpl::findDevice(const sys::UUID& uuid) const {
  sys::ScopedLock lock(devicesMutex_);
  for (auto* n = devices_.next; n != &devices_; n = n->next) {
    if (*asImpl(n)->getId() == uuid) {
      return asImpl(n);
    }
  }
  return nullptr;
}

DeviceImpl* DeviceManagerImpl::findByUrl(const char* url) const {
  sys::ScopedLock lock(devicesMutex_);
  for (auto* n = devices_.next; n != &devices_; n = n->next) {
    // An exact comparison of text: the URL must be spelled as the client gives it.
    if (std::strcmp(asImpl(n)->client()->getUrl(), url) == 0) {
      return asImpl(n);
    }
  }
  return nullptr;
}

Device* DeviceManagerImpl::getManagementHandle(const Device* device) const {
  const DeviceManagementInfo* info = device->getManagementInfo();
  return info->type != DeviceManagementInfo::MST_None ? info->manager : nullptr;
}

uint32_t DeviceManagerImpl::getTotalLineCount() const {
  sys::ScopedLock lock(devicesMutex_);
  uint32_t total = 0;
  DeviceDetails details;
  for (auto* n = devices_.next; n != &devices_; n = n->next) {
    // A device whose details are not gathered yet adds nothing, so the total can grow as devices
    // report.
    if (asImpl(n)->getGatheredDetails(details)) {
      total += details.countA;
    }
  }
  return total;
}

void DeviceManagerImpl::rememberSwitch(uint32_t id, uint8_t state) {
  // One entry per id, with the latest state winning, so repeated reports do not make the list
  // longer.
  auto it = std::find_if(reportedSwitches_.begin(), reportedSwitches_.end(),
                         [id](const ReportedSwitch& r) { return r.id == id; });
  if (it != reportedSwitches_.end()) {
    it->state = state;
  } else {
    reportedSwitches_.push_back({id, state});
  }
}

// Stores the state only if the report is marked valid, but queues an event for each matching
// camera either way. The id is remembered even when no camera matches, for one that is added
// later.
void DeviceManagerImpl::findDeviceForMessage(uint32_t id, const SwitchReport& report) {
  if (report.kind != 1) {
    return;
  }
  std::vector<DeviceImpl*> matched;
  {
    sys::ScopedLock lock(devicesMutex_);
    if (report.valid == 1) rememberSwitch(id, report.on ? 1 : 2);
    for (auto* n = devices_.next; n != &devices_; n = n->next) {
      DeviceImpl* d = asImpl(n);
      const DeviceManagementInfo* info = d->getManagementInfo();
      if (info->type == DeviceManagementInfo::MST_Kyvo && info->id == id) {
        if (report.valid == 1) d->setSwitchState(report.on ? 1 : 2);
        matched.push_back(d);
      }
    }
  }
  for (DeviceImpl* d : matched) {
    DeviceEvent e{};
    e.kind = DE_SwitchChanged;
    e.device = d;
    e.payload.on = report.on != 0;
    postEvent(e);
  }
}

// Reads a 4-byte lead, then blocks with a 12-byte header and 12 bytes per entry. A message with
// one block of two entries takes 4 + 12 + 24 = 40 bytes. Input that ends early stops the loops
// without reading past the end.
void DeviceManagerImpl::onRecorderStatus(xcmplus::XcmInputStream& in) {
  if (in.unread() < 4) {
    return;
  }
  in.readU32();
  std::vector<std::pair<DeviceImpl*, uint8_t>> changes;
  while (in.unread() >= 12) {
    uint16_t type = in.readU16();
    uint32_t id = in.readU32();
    in.skip(2);
    uint16_t count = in.readU16();
    in.skip(2);
    if (type != 1) {
      // Blocks of other types are stepped over by their size. The minimum keeps the skip within
      // the message when the count promises more than is there.
      in.skip(std::min<size_t>(static_cast<size_t>(count) * 12, in.unread()));
      continue;
    }
    for (uint16_t i = 0; i < count && in.unread() >= 12; ++i) {
      uint16_t a = in.readU16();
      uint16_t b = in.readU16();
      uint32_t value = in.readU32();
      in.skip(4);
      // Tested only after the whole entry is read, so that a skipped entry leaves the stream at
      // the next one.
      if (a != 3 || b != 1) continue;
      sys::ScopedLock lock(devicesMutex_);
      rememberSwitch(id, value ? 1 : 2);
      for (auto* n = devices_.next; n != &devices_; n = n->next) {
        DeviceImpl* d = asImpl(n);
        const DeviceManagementInfo* info = d->getManagementInfo();
        if (info->type == DeviceManagementInfo::MST_Kyvo && info->id == id) {
          d->setSwitchState(value ? 1 : 2);
          // Here 1 means on and 0 off, as the event needs it, unlike the 1 and 2 of the stored
          // switch state.
          changes.push_back({d, value != 0});
        }
      }
    }
  }
  // Posted after the locks are released. A camera that is named twice in the message gets two
  // events, in message order.
  for (auto& [d, on] : changes) {
    DeviceEvent e{};
    e.kind = DE_SwitchChanged;
    e.device = d;
    e.payload.on = on;
    postEvent(e);
  }
}

DeviceManager* createDeviceManager(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                   cfg::DeviceDiscoveryManager* discovery,
                                   uint32_t reconnectPeriodMs) {
  auto* manager = utils::heapNew<DeviceManagerImpl>(heap, heap, mainQueue, discovery,
                                                    reconnectPeriodMs);
  manager->start();
  return manager;
}

// The order matters. The timer and library callbacks end first, so nothing new comes in while the
// devices are destroyed. A null manager is ignored.
void destroyDeviceManager(DeviceManager* manager) {
  if (!manager) {
    return;
  }
  auto* impl = static_cast<DeviceManagerImpl*>(manager);
  impl->stop();
  xcmplus::System::unregisterCallback(nullptr, impl);
  impl->destroyAllDevices(true);
  // What removed devices held goes with them, also when their removal was not handled yet.
  impl->revokeUnused();
  xcmplus::XcmClient::setCertificateCheckingMode(1, false, nullptr, nullptr);
  // Last before the delete, because the steps above can still post tasks, and each task holds the
  // manager as a raw pointer.
  sys::cancelTasks(impl->mainQueue(), impl, nullptr);
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace video
