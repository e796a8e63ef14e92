/*
 * Sends scan and by-MAC datagrams over one UDP socket and hands replies to the callbacks recorded
 * under a 16-bit id. A request is recorded with its timer under the registry lock before the
 * datagram goes out; onIoEvent passes what comes back to handleDatagram, which finds the record by
 * id. A scan keeps its record for further replies until its window ends, while a by-MAC request is
 * closed by its first reply or its timeout. triggerScan locks the registry and then mutex_, so
 * locking them in the opposite order could deadlock.
 */
#include "scan_service.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "logger.h"
#include "xcmplus/scan_datagram.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

// The object is never deleted, so it outlives static destruction. The first call locks the
// registry, so a caller that also needs that lock calls get() before taking it, as
// System::unregisterCallback does.
ScanService& ScanService::get() {
  static ScanService* service = [] {
    auto* s = new ScanService();
    std::lock_guard lock(Runtime::get().registry());
    Runtime::get().addOwner(s);
    return s;
  }();
  return *service;
}

// The empty deleter matters because handle_ is a member of the object it points to: a normal one
// would delete the service from within itself.
ScanService::ScanService()
    : port_(protocol::PORT_SCAN), handle_(std::shared_ptr<ScanService>(this, [](ScanService*) {})) {}

void ScanService::setTargets(const std::vector<std::string>& addresses, uint16_t port) {
  std::lock_guard lock(mutex_);
  // The new list replaces the old one. Only dotted IPv4 text is accepted; host names and IPv6
  // addresses are dropped without notice.
  targets_.clear();
  for (const std::string& a : addresses) {
    in_addr addr;
    if (inet_pton(AF_INET, a.c_str(), &addr) == 1) {
      targets_.push_back(addr.s_addr);
    }
  }
  port_ = port ? port : protocol::PORT_SCAN;
}

void ScanService::setWindow(uint32_t milliseconds) {
  std::lock_guard lock(mutex_);
  windowMs_ = milliseconds ? milliseconds : 1;
}

bool ScanService::ensureSocket() {
  if (fd_ >= 0) {
    return true;
  }
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    return false;
  }
  int one = 1;
  // Without SO_BROADCAST the kernel refuses sends to broadcast addresses.
  setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  sockaddr_in any{};
  // The port stays 0, so the kernel picks a free one and replies arrive there.
  any.sin_family = AF_INET;
  ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any);
  Runtime::get().watch(fd_, EPOLLIN, handle_);
  return true;
}

void ScanService::sendToAll(const std::vector<uint8_t>& datagram) {
  std::lock_guard lock(mutex_);
  if (!ensureSocket()) {
    return;
  }
  std::vector<in_addr_t> destinations = targets_;
  // Devices on this machine answer the loopback network's broadcast, unless a target already
  // names a loopback address.
  const bool loopbackTarget = std::any_of(targets_.begin(), targets_.end(),
                                          [](in_addr_t a) { return (ntohl(a) >> 24) == 127; });
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
      if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
        destinations.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
      } else if ((i->ifa_flags & IFF_LOOPBACK) && i->ifa_netmask && !loopbackTarget) {
        const in_addr_t address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        const in_addr_t mask = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        destinations.push_back(address | ~mask);
      }
    }
    freeifaddrs(list);
  }
  // std::unique drops only neighbouring duplicates, hence the sort. A target equal to an
  // interface's broadcast address would otherwise get the datagram twice.
  std::sort(destinations.begin(), destinations.end());
  destinations.erase(std::unique(destinations.begin(), destinations.end()), destinations.end());
  for (in_addr_t d : destinations) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = d;
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
}

uint16_t ScanService::triggerScan(uint8_t code, uint8_t hops, MessageCallback callback,
                                  void* context) {
  uint16_t id;
  {
    std::lock_guard lock(Runtime::get().registry());
    // A new scan replaces any earlier one with the same context, whatever its callback. The old
    // scan gets no closing message, and later replies to its id are ignored.
    for (auto it = scans_.begin(); it != scans_.end();) {
      if (it->context == context) {
        Runtime::get().cancel(it->timer);
        it = scans_.erase(it);
      } else {
        ++it;
      }
    }
    do {
      id = nextId_++;
    } while (id == 0);
    uint32_t window;
    {
      std::lock_guard lock2(mutex_);
      window = windowMs_;
    }
    uint64_t timer = Runtime::get().schedule(window, [this, id] { endScan(id); });
    // The record exists before the datagram is sent, so even an immediate reply finds it.
    scans_.push_back(Scan{id, callback, context, timer});
  }
  sendToAll(encodeScanRequest(id, code, hops));
  return id;
}

uint16_t ScanService::sendByMac(uint32_t timeoutMs, const uint8_t mac[6], uint8_t kind,
                                uint32_t command, uint32_t value, uint16_t line,
                                const uint8_t* payload, size_t size, MessageCallback callback,
                                void* context) {
  uint16_t id;
  {
    std::lock_guard lock(Runtime::get().registry());
    do {
      id = nextId_++;
    } while (id == 0 || requests_.count(id));
    // Without a callback nothing is recorded, so a reply to this id is ignored. A timeout of 0
    // means 5000 ms.
    if (callback) {
      uint64_t timer =
          Runtime::get().schedule(timeoutMs ? timeoutMs : 5000, [this, id] { timeoutRequest(id); });
      requests_[id] = Request{callback, context, command, line, timer};
    }
  }
  ByMacDatagram d;
  d.id = id;
  d.kind = kind;
  std::memcpy(d.mac, mac, 6);
  d.line = line;
  d.command = command;
  d.value = value;
  sendToAll(encodeByMac(d, payload, size));
  return id;
}

// Runs when the window timer expires and closes the scan with ERROR_TIMEOUT, which here is the
// normal end, even after replies. The record may already be gone if a new scan or removeCallbacks
// took it first.
void ScanService::endScan(uint16_t id) {
  std::unique_lock lk(Runtime::get().registry());
  auto it = std::find_if(scans_.begin(), scans_.end(), [&](const Scan& s) { return s.id == id; });
  if (it == scans_.end()) {
    return;
  }
  Scan scan = *it;
  scans_.erase(it);
  XcmHeader header;
  header.command = protocol::CMD_SCAN_REPLY;
  header.requestId = id;
  header.errorCode = protocol::ERROR_TIMEOUT;
  XcmInputStream empty;
  Runtime::get().dispatch(lk, scan.callback, scan.context, header, empty);
}

void ScanService::timeoutRequest(uint16_t id) {
  std::unique_lock lk(Runtime::get().registry());
  auto it = requests_.find(id);
  if (it == requests_.end()) {
    return;
  }
  Request r = it->second;
  requests_.erase(it);
  XcmHeader header;
  header.command = r.command;
  header.requestId = id;
  header.line = r.line;
  header.errorCode = protocol::ERROR_TIMEOUT;
  XcmInputStream empty;
  Runtime::get().dispatch(lk, r.callback, r.context, header, empty);
}

void ScanService::onIoEvent(uint32_t) {
  uint8_t buffer[65536];
  // The cap stops steady traffic from keeping the thread here. A zero-length datagram is still
  // passed on; only a negative result, such as an empty queue, ends the loop early.
  for (int i = 0; i < 1024; ++i) {
    int fd;
    {
      std::lock_guard lock(mutex_);
      fd = fd_;
    }
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      return;
    }
    handleDatagram(buffer, static_cast<size_t>(n));
  }
}

void ScanService::handleDatagram(const uint8_t* data, size_t size) {
  ScanReplyView reply;
  if (decodeScanReply(data, size, reply)) {
    std::unique_lock lk(Runtime::get().registry());
    auto it = std::find_if(scans_.begin(), scans_.end(), [&](const Scan& s) { return s.id == reply.id; });
    if (it == scans_.end()) {
      return;
    }
    XcmHeader header;
    header.command = protocol::CMD_SCAN_REPLY;
    header.requestId = reply.id;
    XcmInputStream payload(reply.payload, reply.payloadSize);
    // The record stays in scans_, as several devices may answer one scan.
    Runtime::get().dispatch(lk, it->callback, it->context, header, payload);
    return;
  }
  ByMacDatagram d;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
  if (decodeByMac(data, size, d, payload, payloadSize) && d.kind == BY_MAC_REPLY) {
    std::unique_lock lk(Runtime::get().registry());
    auto it = requests_.find(d.id);
    if (it == requests_.end()) {
      return;
    }
    Request r = it->second;
    requests_.erase(it);
    Runtime::get().cancel(r.timer);
    XcmHeader header;
    header.command = d.command;
    header.requestId = d.id;
    header.line = d.line;
    header.errorCode = d.value;
    XcmInputStream in(payload, payloadSize);
    Runtime::get().dispatch(lk, r.callback, r.context, header, in);
    return;
  }
  Runtime::get().countDropped();
}

// Takes no lock itself, so the caller must hold the registry. A callback of 0 matches every
// callback registered with the context.
void ScanService::removeCallbacks(uintptr_t callback, void* context) {
  auto matches = [&](MessageCallback cb, void* ctx) {
    return ctx == context && (callback == 0 || callbackId(cb) == callback);
  };
  for (auto it = scans_.begin(); it != scans_.end();) {
    if (matches(it->callback, it->context)) {
      Runtime::get().cancel(it->timer);
      it = scans_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (matches(it->second.callback, it->second.context)) {
      Runtime::get().cancel(it->second.timer);
      it = requests_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace xcmplus
